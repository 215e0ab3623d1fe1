// Tests of the TIFF and PNG predictors.
#include "interp/stream/filters/predictors.h"

#include <gtest/gtest.h>

#include <vector>

#include "interp/stream/filters/lzw.h"
#include "tests/filtertools.h"
#include "tests/memtest.h"

namespace {

// Checks the predictors on plain byte arrays, with no LZW or Flate coding in between. The TIFF
// predictor runs on a structure the test fills in itself, while the PNG predictors are set up on
// blocks taken from an open filter record. That record must therefore stay open until the
// predictors are freed.
struct PredictorTest : ::testing::Test {
  void SetUp() override { StartTestMemory(); }
};

TEST_F(PredictorTest, TIFFPredictorDifferencesSamplesPerColour) {
  uint32_t acc[2];
  TIFFPredictor p{};
  p.colors = 2;
  p.bitsPerComponent = 8;
  p.rowBytes = 6;
  p.samplesPerRow = 6;
  p.accumulators = acc;
  uint8_t row[12] = {10, 100, 11, 90, 13, 80, 1, 2, 3, 4, 5, 6};
  // The position in the row and the last samples are kept in p between calls, so a split after
  // five bytes, in the middle of a row, must not change the result.
  TIFFPredictorRun(row, 5, &p, true);  // split across two calls
  TIFFPredictorRun(row + 5, 7, &p, true);
  // Differences wrap at 8 bits: 90 - 100 is -10, stored as 246. The second row starts afresh, so
  // its first two samples, 1 and 2, stay as they are.
  const uint8_t expected[12] = {10, 100, 1, 246, 2, 246, 1, 2, 2, 2, 2, 2};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(row[i], expected[i]) << i;
  p.position = 0;
  TIFFPredictorRun(row, 12, &p, false);
  const uint8_t original[12] = {10, 100, 11, 90, 13, 80, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(row[i], original[i]) << i;
  // 2-bit samples, three per row: the two padding bits pass untouched.
  uint32_t one[1];
  TIFFPredictor q{1, 2, 1, 3, 0, 0, 0, one};
  // The first byte holds the samples 1, 2, 3 and padding 11; the differences 1, 1, 1 give
  // 01010111. The second holds 3, 2, 0 and padding 01; modulo 4 the differences are 3, 3, 2.
  uint8_t packed[2] = {0b01101111, 0b11100001};
  TIFFPredictorRun(packed, 2, &q, true);
  EXPECT_EQ(packed[0], 0b01010111);
  EXPECT_EQ(packed[1], 0b11111001);
}

TEST_F(PredictorTest, PNGPredictorsFollowEachRowsTag) {
  ByteSource src;
  OpenByteSource(&src, "");
  // A filter record to take the predictors' blocks from.
  LZWParams lzw;
  DefaultLZWParams(&lzw);
  StreamRecord* s = OpenLZWDecode(LinkToStream(src.stream), &lzw);
  struct Row {
    const char* name;
    int predictor, colors, bpc, columns;
    std::vector<uint8_t> coded, expected;
    int result;
  };
  // Each coded row starts with its tag. In the average case the second row decodes as 1 + (0 + 4)
  // / 2 = 3, then 1 + (3 + 8) / 2 = 6 with the half rounded down. A bad tag gives -1 but keeps the
  // rows before it.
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
    PredictorParams pp{row.predictor, row.bpc, row.colors, row.columns};
    FlatePredictor* p = PredictorSetup(s, false, &pp, 4096);
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> data = row.coded;
    uint8_t* d = data.data();
    int32_t n = static_cast<int32_t>(data.size());
    // Both arguments are updated: afterwards d and n describe the decoded bytes, without the tags.
    EXPECT_EQ(PredictorRun(&d, &n, p), row.result);
    EXPECT_EQ(std::vector<uint8_t>(d, d + n), row.expected);
    FilterFree(p, s);
  }
  // Encoding writes the tag of the predictor; 15 writes Sub.
  for (int pred = 10; pred <= 15; ++pred) {
    SCOPED_TRACE(pred);
    PredictorParams enc{pred, 8, 1, 4};
    PredictorParams dec{pred, 8, 1, 4};
    FlatePredictor* e = PredictorSetup(s, true, &enc, 64);
    FlatePredictor* dp = PredictorSetup(s, false, &dec, 64);
    std::vector<uint8_t> data = {9, 200, 3, 77, 1, 2, 250, 4, 8, 8, 8, 8};
    uint8_t* d = data.data();
    int32_t n = 12;
    ASSERT_EQ(PredictorRun(&d, &n, e), 0);
    // Three rows of four bytes gain a tag each, so 12 bytes become 15 and the second tag is at
    // index 5.
    ASSERT_EQ(n, 15);
    int tag = pred == 15 ? 1 : pred - 10;
    EXPECT_EQ(d[0], tag);
    EXPECT_EQ(d[5], tag);
    std::vector<uint8_t> coded(d, d + n);
    uint8_t* c = coded.data();
    // n still holds the 15 coded bytes from the encoding run and serves as the input length here.
    ASSERT_EQ(PredictorRun(&c, &n, dp), 0);
    EXPECT_EQ(std::vector<uint8_t>(c, c + n), (std::vector<uint8_t>{9, 200, 3, 77, 1, 2, 250, 4, 8, 8, 8, 8}));
    FilterFree(e, s);
    FilterFree(dp, s);
  }
  for (int pred : {3, 9, 16, 20}) {
    PredictorParams pp{pred, 8, 1, 1};
    EXPECT_EQ(PredictorSetup(s, false, &pp, 4096), nullptr) << pred;
  }
  PredictorParams tiff16{2, 16, 1, 1};
  EXPECT_EQ(PredictorSetup(s, false, &tiff16, 4096), nullptr);
  PredictorParams bpc3{10, 3, 1, 1};
  EXPECT_EQ(PredictorSetup(s, false, &bpc3, 4096), nullptr);
  s->procs->Close(s);
}

}  // namespace
