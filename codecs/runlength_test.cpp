// Tests of the run-length coder: round trips, the end mark, the source left right after it.
#include "codecs/runlength.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace codecs {
namespace {
namespace QUOR_UNITY_ID {

// Checks the run-length coder's exact output for small inputs, then round trips over several
// record sizes, source windows and read sizes, and last a missing end mark and a bad record size.
// Bytes turns text into a byte vector, and Encode runs a fresh encoder over a whole input.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Encode(const std::vector<uint8_t>& in, int32_t record = 0) {
  VectorSink sink;
  RunLengthEncoder e(&sink, record);
  EncodeAll(e, in);
  return sink.bytes;
}

TEST(RunLength, EncodedForms) {
  EXPECT_EQ(Encode(Bytes("")), Bytes("\x80"));
  // The literal is split because a hex escape would otherwise swallow the following a as another
  // digit.
  EXPECT_EQ(Encode(Bytes("aaaa")), Bytes("\xfd" "a\x80"));
  EXPECT_EQ(Encode(Bytes("abc")), Bytes("\x02" "abc\x80"));
  // Written as a vector, since a zero byte would end the string given to Bytes.
  EXPECT_EQ(Encode(Bytes("abbbbc")), (std::vector<uint8_t>{0, 'a', 0xfd, 'b', 0, 'c', 0x80}));
  // Records end runs: two records of "aa".
  EXPECT_EQ(Encode(Bytes("aaaa"), 2), Bytes("\xff" "a\xff" "a\x80"));
  std::vector<uint8_t> longRun(300, 'x');
  // 300 splits into 128 + 128 + 44, with length bytes 257 - 128 = 0x81 and 257 - 44 = 0xd5.
  EXPECT_EQ(Encode(longRun), Bytes("\x81x\x81x\xd5x\x80"));
}

TEST(RunLength, RoundTripsReadInAnyPieces) {
  std::vector<uint8_t> in;
  // Each 700 bytes hold six runs of 50 and then 400 bytes whose neighbours differ, longer than one
  // literal can be.
  for (int32_t i = 0; i < 5000; ++i) in.push_back(static_cast<uint8_t>(i % 700 < 300 ? i / 50 : i * 37 >> 3));
  // Size 1 makes each byte a literal of its own; 77 leaves a last record of 72 bytes for Finish to
  // write.
  for (int32_t record : {0, 1, 77}) {
    std::vector<uint8_t> coded = Encode(in, record);
    coded.insert(coded.end(), {'r', 'e', 's', 't'});
    for (size_t window : {size_t{0}, size_t{1}, size_t{5}, SIZE_MAX}) {
      // Whole runs only: a read of at least 128 bytes always makes progress.
      for (size_t piece : {size_t{128}, size_t{129}, size_t{4096}}) {
        SCOPED_TRACE(testing::Message() << "record " << record << " window " << window << " piece " << piece);
        MemorySource src(coded, window);
        RunLengthDecoder d(&src);
        std::vector<uint8_t> out, buf(piece);
        while (!d.AtEnd() && !d.Failed()) {
          size_t n = d.Read(buf.data(), piece);
          out.insert(out.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n));
        }
        EXPECT_EQ(out, in);
        // The decoder must stop right after the end mark and leave the four appended bytes unread.
        EXPECT_EQ(src.Left(), 4u);
      }
    }
  }
}

TEST(RunLength, EndOfSourceBeforeTheMarkEndsTheData) {
  // 0xfe repeats d 257 - 254 = 3 times, and no 0x80 follows.
  std::vector<uint8_t> coded = Bytes("\x02" "abc\xfe" "d");
  MemorySource src(coded);
  RunLengthDecoder d(&src);
  EXPECT_EQ(DecodeAll(d), Bytes("abcddd"));
  EXPECT_FALSE(d.Failed());
}

TEST(RunLength, RecordSizeOutOfRangeFails) {
  VectorSink sink;
  RunLengthEncoder e(&sink, 65536);
  EXPECT_FALSE(e.Write(reinterpret_cast<const uint8_t*>("a"), 1));
  EXPECT_EQ(e.error().kind(), ErrorKind::kRange);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
}  // namespace codecs
