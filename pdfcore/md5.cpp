// MD5 per RFC 1321: four rounds of sixteen steps over 64-byte blocks.
#include "pdfcore/md5.h"

#include <cstring>

namespace {

// Computes a digest in three steps that must run in order: MD5Init sets the state and the byte
// map, MD5Update fills the 64-byte buffer and runs Transform whenever it is full, MD5Final pads
// and writes out the state. The fill level is not stored but derived from the bit count. Final
// feeds its padding through Update, so the context needs a new MD5Init before another digest.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One row per round, one column per step modulo 4.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1 to 31, since a shift by 32 is undefined; kShift stays within 4 to 23.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Transform(MD5Context* ctx) {
  const uint32_t* x = ctx->buffer;
  uint32_t a = ctx->a;
  uint32_t b = ctx->b;
  uint32_t c = ctx->c;
  uint32_t d = ctx->d;
  for (int i = 0; i < 64; ++i) {
    int round = i / 16;
    uint32_t f;
    int word;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        word = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        // Each round visits all sixteen words in its own order: i = 16, 17, 18 give words 1, 6, 11
        // here.
        word = (5 * i + 1) & 15;
        break;
      case 2:
        f = b ^ c ^ d;
        word = (3 * i + 5) & 15;
        break;
      default:
        f = c ^ (b | ~d);
        word = (7 * i) & 15;
        break;
    }
    // The four variables change roles each step, so only b receives a newly computed value.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + RotateLeft(a + f + x[word] + kSine[i], kShift[round][i & 3]);
    a = t;
  }
  ctx->a += a;
  ctx->b += b;
  ctx->c += c;
  ctx->d += d;
}

}  // namespace

void MD5Init(MD5Context* ctx, bool fast) {
  // Little-endian word assembly, whatever the host's order: byte i of the
  // input is byte (i & 3) of word i / 4 by significance.
  for (uint32_t w = 0; w < 16; ++w) {
    uint32_t v = 0;
    // Word 0 becomes 0x03020100, so each memory byte of the buffer tells which input byte belongs
    // there. The pattern needs no clearing, as a block is filled completely before Transform reads
    // it.
    for (uint32_t k = 0; k < 4; ++k) v |= (4 * w + k) << (8 * k);
    ctx->buffer[w] = v;
  }
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(ctx->buffer);
  bool identity = true;
  for (int i = 0; i < 64; ++i) {
    // Inverts the pattern. On a big-endian host raw[0] is 3, so input byte 3 goes to memory byte
    // 0; on a little-endian host the map is the identity.
    ctx->position[raw[i]] = static_cast<uint8_t>(i);
    if (raw[i] != i) identity = false;
  }
  ctx->fast = fast && identity;
  ctx->a = 0x67452301;
  ctx->b = 0xefcdab89;
  ctx->c = 0x98badcfe;
  ctx->d = 0x10325476;
  ctx->countLow = 0;
  ctx->countHigh = 0;
  std::memset(ctx->digest, 0, sizeof ctx->digest);
}

void MD5Update(MD5Context* ctx, const void* bytes, int32_t length) {
  if (length <= 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  // Must be read before countLow grows; the low three bits are dropped because the count is in
  // bits.
  uint32_t used = (ctx->countLow >> 3) & 63;
  uint32_t bits = static_cast<uint32_t>(length) << 3;
  ctx->countLow += bits;
  // A sum smaller than what was added means the low word wrapped, so carry one.
  if (ctx->countLow < bits) ++ctx->countHigh;
  // These are the top bits that the shift by 3 pushed out of the low word.
  ctx->countHigh += static_cast<uint32_t>(length) >> 29;

  uint8_t* raw = reinterpret_cast<uint8_t*>(ctx->buffer);
  // With length and fill level both multiples of 4, each piece copied below is whole words as
  // well.
  bool words = ctx->fast && (length & 3) == 0 && (reinterpret_cast<uintptr_t>(in) & 3) == 0 && (used & 3) == 0;
  uint32_t left = static_cast<uint32_t>(length);
  while (left > 0) {
    uint32_t take = 64 - used < left ? 64 - used : left;
    if (words) {
      std::memcpy(raw + used, in, take);
    } else {
      for (uint32_t i = 0; i < take; ++i) raw[ctx->position[used + i]] = in[i];
    }
    used += take;
    in += take;
    left -= take;
    if (used == 64) {
      Transform(ctx);
      used = 0;
    }
  }
}

void MD5Final(MD5Context* ctx) {
  // Saved first, because hashing the padding advances the counters and the digest must hold the
  // message's own length.
  uint32_t low = ctx->countLow;
  uint32_t high = ctx->countHigh;
  uint32_t used = (low >> 3) & 63;
  static const uint8_t kPadding[64] = {0x80};
  // Fills up to byte 56, leaving 8 for the count: 55 used bytes take 1 byte of padding, while 56
  // take 64 and spill into a second block.
  uint32_t pad = used < 56 ? 56 - used : 120 - used;
  MD5Update(ctx, kPadding, static_cast<int32_t>(pad));
  uint8_t count[8];
  for (int i = 0; i < 4; ++i) {
    count[i] = static_cast<uint8_t>(low >> (8 * i));
    count[4 + i] = static_cast<uint8_t>(high >> (8 * i));
  }
  MD5Update(ctx, count, 8);
  const uint32_t state[4] = {ctx->a, ctx->b, ctx->c, ctx->d};
  for (int w = 0; w < 4; ++w) {
    // Low byte first, whatever the host's order.
    for (int k = 0; k < 4; ++k) ctx->digest[4 * w + k] = static_cast<uint8_t>(state[w] >> (8 * k));
  }
}
