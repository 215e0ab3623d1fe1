// Tests of the MD5 digest: the published vectors, fed in pieces, from any alignment, with and without whole-word copies.
#include "pdfcore/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Checks the digest code against known results, whatever way the input is fed. Vectors supplies
// texts with their expected digests, Digest runs Init, Update and Final over one text in pieces of
// a chosen size and alignment, and DigestHex makes the result comparable as text. The last two
// tests drive the context directly, for lengths that hash nothing and for the fast flag.
std::string DigestHex(const uint8_t* digest) {
  std::string s;
  char two[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    s += two;
  }
  return s;
}

// Digest of data fed in pieces of the given size, from an offset into a
// buffer (to vary the alignment).
std::string Digest(const std::string& data, bool fast, size_t piece, size_t offset = 0) {
  // The extra byte keeps the buffer from being empty when both the text and the offset are.
  std::vector<uint8_t> buf(offset + data.size() + 1);
  std::copy(data.begin(), data.end(), buf.begin() + offset);
  MD5Context ctx;
  MD5Init(&ctx, fast);
  const uint8_t* p = buf.data() + offset;
  size_t left = data.size();
  // An empty text makes no Update call at all, so only the padding is hashed. A piece of 0 would
  // never end the loop.
  while (left > 0) {
    size_t n = piece < left ? piece : left;
    MD5Update(&ctx, p, static_cast<int32_t>(n));
    p += n;
    left -= n;
  }
  MD5Final(&ctx);
  return DigestHex(ctx.digest);
}

// The text is a std::string because one of the inputs contains NUL bytes.
struct Vector {
  std::string text;
  const char* digest;
};

std::vector<Vector> Vectors() {
  std::string digits;
  for (int i = 0; i < 8; ++i) digits += "1234567890";
  std::string bytes;
  for (int r = 0; r < 5; ++r) {
    // Every byte value five times, 1280 bytes or exactly 20 blocks, so the padding gets a block of
    // its own.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  }
  // The run lengths matter: 55 bytes still pad within one block, 56 and 63 need a second, 64
  // leaves the buffer empty before padding, and 65 starts a new block with one byte.
  return {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {digits, "57edf4a22be3c955ac49da2e2107b67a"},
      // Lengths around the padding boundary.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
      {bytes, "82829f1f3f2bb0f18b25f278e5bba8bd"},
  };
}

TEST(MD5, PublishedDigests) {
  for (const auto& v : Vectors()) {
    SCOPED_TRACE(v.text.substr(0, 20) + " (" + std::to_string(v.text.size()) + " bytes)");
    // The size plus one feeds the text in a single call and stays above 0 for the empty text.
    EXPECT_EQ(Digest(v.text, true, v.text.size() + 1), v.digest);
  }
}

TEST(MD5, PiecesAlignmentAndFastFlagGiveTheSameDigest) {
  // Each row steers Update differently: pieces of 4 at offset 0 allow word copies, offset 1 or
  // pieces of 7 force the byte path, and pieces of 60 or 68 cross block ends inside a call. A
  // 65-byte text in pieces of 4 ends with a single byte, so both paths can meet in one digest.
  const struct {
    bool fast;
    size_t piece;
    size_t offset;
  } ways[] = {
      {false, 1000000, 0}, {true, 1, 0}, {false, 1, 0}, {true, 4, 0}, {true, 4, 1}, {true, 8, 2},
      {true, 7, 0},        {true, 64, 3}, {false, 60, 0}, {true, 68, 0},
  };
  for (const auto& v : Vectors()) {
    for (const auto& w : ways) {
      SCOPED_TRACE(testing::Message() << v.text.size() << " bytes, fast " << w.fast << ", pieces of " << w.piece
                                      << ", offset " << w.offset);
      EXPECT_EQ(Digest(v.text, w.fast, w.piece, w.offset), v.digest);
    }
  }
}

TEST(MD5, NonPositiveLengthHashesNothing) {
  MD5Context ctx;
  MD5Init(&ctx, true);
  // Had either of these calls changed the count or the buffer, the result would differ from the
  // plain digest of "abc".
  MD5Update(&ctx, "abc", 0);
  MD5Update(&ctx, "abc", -5);
  MD5Update(&ctx, "abc", 3);
  MD5Final(&ctx);
  EXPECT_EQ(DigestHex(ctx.digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5, FastFlagFollowsHostByteOrder) {
  MD5Context ctx;
  MD5Init(&ctx, false);
  EXPECT_FALSE(ctx.fast);
  MD5Init(&ctx, true);
  uint32_t one = 1;
  // The first byte in memory of the value 1 is 1 only on a little-endian host, the same condition
  // MD5Init finds through its byte map.
  EXPECT_EQ(ctx.fast, *reinterpret_cast<uint8_t*>(&one) == 1);
}

}  // namespace
