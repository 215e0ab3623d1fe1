// Tests of the TIFF and PNG predictors.
#include "codecs/predictors.h"

#include <gtest/gtest.h>

#include <vector>

namespace codecs {
namespace {

// Checks the TIFF and PNG predictors against rows worked out by hand, then checks that PNG
// encoding followed by decoding gives the input back. The TIFF test drives the state struct
// directly and splits a row over two calls, so that carried state counts. The PNG test runs a
// table of coded rows through a decoder, then one encoder and decoder pair per predictor number,
// and ends with settings that Setup must refuse.
TEST(PredictorTest, TIFFPredictorDifferencesSamplesPerColour) {
  // Needs no initial values: position 0 makes the first run zero the accumulators.
  uint32_t acc[2];
  TIFFPredictor p{};
  p.colors = 2;
  p.bitsPerComponent = 8;
  p.rowBytes = 6;
  p.samplesPerRow = 6;
  p.accumulators = acc;
  uint8_t row[12] = {10, 100, 11, 90, 13, 80, 1, 2, 3, 4, 5, 6};
  TIFFPredictorRun(row, 5, &p, true);  // split across two calls
  TIFFPredictorRun(row + 5, 7, &p, true);
  // The first colour goes 10, 11, 13 and gives 10, 1, 2; the second goes 100, 90, 80 and gives
  // 100, 246, 246, as -10 wraps to 246. The second row starts afresh.
  const uint8_t expected[12] = {10, 100, 1, 246, 2, 246, 1, 2, 2, 2, 2, 2};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(row[i], expected[i]) << i;
  p.position = 0;
  TIFFPredictorRun(row, 12, &p, false);
  const uint8_t original[12] = {10, 100, 11, 90, 13, 80, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(row[i], original[i]) << i;
  // 2-bit samples, three per row: the two padding bits pass untouched.
  uint32_t one[1];
  TIFFPredictor q{1, 2, 1, 3, 0, 0, 0, one};
  uint8_t packed[2] = {0b01101111, 0b11100001};
  TIFFPredictorRun(packed, 2, &q, true);
  EXPECT_EQ(packed[0], 0b01010111);
  // Samples 3, 2, 0 become 3, then 2 - 3 = 3 and 0 - 2 = 2 modulo 4; the padding bits 01 stay.
  EXPECT_EQ(packed[1], 0b11111001);
}

TEST(PredictorTest, PNGPredictorsFollowEachRowsTag) {
  struct Row {
    const char* name;
    int predictor, colors, bpc, columns;
    std::vector<uint8_t> coded, expected;
    int result;
  };
  // Decoding obeys the tag in the data, so predictor 10 serves for each filter. In the average
  // case the second row is 1 + (0 + 4) / 2 = 3, then 1 + (3 + 8) / 2 = 6, rounded down.
  const Row rows[] = {
      {"none", 10, 1, 8, 3, {0, 1, 2, 3, 0, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 0},
      {"sub", 10, 1, 8, 3, {1, 1, 1, 1}, {1, 2, 3}, 0},
      {"up", 10, 1, 8, 2, {0, 5, 6, 2, 1, 1}, {5, 6, 6, 7}, 0},
      {"average", 10, 1, 8, 2, {0, 4, 8, 3, 1, 1}, {4, 8, 3, 6}, 0},
      {"paeth", 10, 1, 8, 2, {0, 10, 20, 4, 1, 1}, {10, 20, 11, 21}, 0},
      {"sub with 2 colours", 10, 2, 8, 2, {1, 10, 20, 1, 1}, {10, 20, 11, 21}, 0},
      {"bad tag", 15, 1, 8, 2, {0, 1, 2, 5, 1, 1}, {1, 2}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // PredictorParams takes the bits before the colours, the reverse of Row's order.
    PredictorParams pp{row.predictor, row.bpc, row.colors, row.columns};
    RowPredictor p;
    ASSERT_TRUE(p.Setup(false, pp, 4096, nullptr));
    std::vector<uint8_t> data = row.coded;
    uint8_t* d = data.data();
    int32_t n = static_cast<int32_t>(data.size());
    EXPECT_EQ(p.Run(&d, &n) ? 0 : -1, row.result);
    EXPECT_EQ(std::vector<uint8_t>(d, d + n), row.expected);
  }
  // Encoding writes the tag of the predictor; 15 writes Sub.
  for (int pred = 10; pred <= 15; ++pred) {
    SCOPED_TRACE(pred);
    PredictorParams enc{pred, 8, 1, 4};
    PredictorParams dec{pred, 8, 1, 4};
    RowPredictor e, dp;
    ASSERT_TRUE(e.Setup(true, enc, 64, nullptr));
    ASSERT_TRUE(dp.Setup(false, dec, 64, nullptr));
    std::vector<uint8_t> data = {9, 200, 3, 77, 1, 2, 250, 4, 8, 8, 8, 8};
    uint8_t* d = data.data();
    int32_t n = 12;
    ASSERT_TRUE(e.Run(&d, &n));
    // Three rows of 4 bytes gain one tag each, so the second tag is at index 5.
    ASSERT_EQ(n, 15);
    int tag = pred == 15 ? 1 : pred - 10;
    EXPECT_EQ(d[0], tag);
    EXPECT_EQ(d[5], tag);
    // After encoding, d points into the encoder's own block, so the bytes are copied before
    // decoding changes them in place.
    std::vector<uint8_t> coded(d, d + n);
    uint8_t* c = coded.data();
    ASSERT_TRUE(dp.Run(&c, &n));
    EXPECT_EQ(std::vector<uint8_t>(c, c + n), (std::vector<uint8_t>{9, 200, 3, 77, 1, 2, 250, 4, 8, 8, 8, 8}));
  }
  for (int pred : {3, 9, 16, 20}) {
    PredictorParams pp{pred, 8, 1, 1};
    RowPredictor p;
    EXPECT_FALSE(p.Setup(false, pp, 4096, nullptr)) << pred;
  }
  PredictorParams tiff16{2, 16, 1, 1};
  RowPredictor p16;
  EXPECT_FALSE(p16.Setup(false, tiff16, 4096, nullptr));
  PredictorParams bpc3{10, 3, 1, 1};
  RowPredictor p3;
  EXPECT_FALSE(p3.Setup(false, bpc3, 4096, nullptr));
}

}  // namespace
}  // namespace codecs
