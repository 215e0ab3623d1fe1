// Tests of the LZW coder: round trips at every code width, EarlyChange, the TIFF predictor, the source left right after the end code.
#include "codecs/lzw.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace codecs {
namespace {
namespace QUOR_UNITY_ID {

// Builds repeatable input and checks the LZW encoder and decoder against each other and against
// one fixed code sequence. Inputs alternates 2500 bytes of any value with 2500 bytes of 0 to 2, so
// that poorly and highly repetitive stretches both occur. Encode feeds the encoder in pieces, and
// its result is complete only because Finish has run before the sink's bytes are returned. The
// tests then decode those bytes whole or cut short.
std::vector<uint8_t> Inputs(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = i % 5000 < 2500 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(rng() % 3);
  return out;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& in, const LZWParams& p, size_t piece = 997) {
  VectorSink sink;
  LZWEncoder e(&sink, p);
  EXPECT_TRUE(e.started());
  for (size_t at = 0; at < in.size(); at += piece) EXPECT_TRUE(e.Write(in.data() + at, std::min(piece, in.size() - at)));
  EXPECT_TRUE(e.Finish());
  return sink.bytes;
}

TEST(LZW, RoundTripsThroughEveryCodeWidthAndClear) {
  std::vector<uint8_t> in = Inputs(60000, 1);  // fills the table several times
  LZWParams late;
  late.earlyChange = 0;
  LZWParams tiff;
  tiff.predictor = 2;
  tiff.colors = 3;
  // Rows are 3 * 50 = 150 bytes, and the 997-byte writes end inside a row, so the predictor's
  // state must carry over between writes.
  tiff.columns = 50;
  LZWParams full;
  full.keepFullTable = 1;
  for (const LZWParams& p : {LZWParams{}, late, tiff, full}) {
    std::vector<uint8_t> coded = Encode(in, p);
    coded.insert(coded.end(), {'e', 'n', 'd'});
    for (size_t window : {size_t{0}, size_t{1}, size_t{9}, SIZE_MAX}) {
      // 8 is the least room in which Read still takes codes; with a smaller piece the loop below
      // would not end.
      for (size_t piece : {size_t{8}, size_t{100}, size_t{65536}}) {
        SCOPED_TRACE(testing::Message() << "early " << p.earlyChange << " predictor " << p.predictor << " keep "
                                        << p.keepFullTable << " window " << window << " piece " << piece);
        MemorySource src(coded, window);
        LZWDecoder d(&src, p);
        ASSERT_TRUE(d.started());
        std::vector<uint8_t> out, buf(piece);
        while (!d.AtEnd() && !d.Failed()) {
          size_t n = d.Read(buf.data(), piece);
          out.insert(out.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n));
        }
        EXPECT_FALSE(d.Failed());
        EXPECT_TRUE(out == in);
        EXPECT_EQ(src.Left(), 3u);
      }
    }
  }
}

TEST(LZW, KnownCodes) {
  // "-----A---B" with EarlyChange 1: the classic example's codes, 9 bits each.
  std::string text = "-----A---B";
  std::vector<uint8_t> in(text.begin(), text.end());
  // The 9-bit codes are 256, 45, 258, 258, 65, 259, 66 and 257: 8 * 9 = 72 bits, exactly 9 bytes
  // without padding.
  EXPECT_EQ(Encode(in, LZWParams{}), (std::vector<uint8_t>{0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}));
}

TEST(LZW, DamageAndParameters) {
  std::vector<uint8_t> coded = Encode(Inputs(3000, 4), LZWParams{});
  // The random first 2500 bytes alone need more than 1000 bytes of codes, so the cut falls before
  // the end code.
  std::vector<uint8_t> cut(coded.begin(), coded.begin() + 1000);
  MemorySource src(cut);
  LZWDecoder d(&src, LZWParams{});
  EXPECT_THROW(DecodeAll(d), Error);
  EXPECT_EQ(d.error().kind(), ErrorKind::kData);
  LZWParams bad;
  bad.earlyChange = 2;
  EXPECT_FALSE(LZWParamsInRange(bad));
  LZWDecoder refused(&src, bad);
  EXPECT_FALSE(refused.started());
  EXPECT_EQ(refused.error().kind(), ErrorKind::kRange);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
}  // namespace codecs
