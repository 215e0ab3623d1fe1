// Tests of subsampling: the centre sample of each box, depth conversion and interleaving.
#include "pdfout/images/samples/subsample.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Subsample, CentreSampleOfEachBox) {
  struct Case {
    uint32_t S, T;
    std::vector<uint32_t> picked;
  };
  // From 4 to 2 the picks are 4 div 4 = 1 and 12 div 4 = 3: a centre that falls between two pixels
  // takes the right one.
  const Case cases[] = {
      {9, 8, {0, 1, 2, 3, 5, 6, 7, 8}},
      {4, 2, {1, 3}},
      {5, 5, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> row(c.S);
    // Each value tells its own index, so an output of 15 means that pixel 5 was taken.
    for (uint32_t j = 0; j < c.S; ++j) row[j] = uint8_t(10 + j);
    std::vector<uint8_t> out(c.T + 1, 0xEE);
    SelectSubsampler(8, 8, 1, true)(int32_t(c.S), int32_t(c.T), RowPlanes{{row.data()}}, out.data());
    for (uint32_t k = 0; k < c.T; ++k) EXPECT_EQ(out[k], 10 + c.picked[k]) << c.S << " to " << c.T << " k " << k;
    EXPECT_EQ(out[c.T], 0xEE) << "nothing past the row";
  }
  // These are the first and last targets of an uneven ratio: 37 div 22 = 1 and 777 div 22 = 35.
  EXPECT_EQ(SubsampleSource(0, 37, 11), 1u);
  EXPECT_EQ(SubsampleSource(10, 37, 11), 35u);
}

TEST(Subsample, DepthConversionTable) {
  struct Case {
    int32_t sourceDepth, targetDepth;
    std::vector<uint8_t> row;
    uint8_t first;
  };
  // The 12-bit sample is 0xABC. At 4 bits it becomes 0xA in the high nibble, at 2 bits binary 10,
  // giving 0x80. The pairs 1 to 4 and 1 to 2 work here, unlike in the repack selectors, because
  // each sample passes through 8 bits.
  const Case cases[] = {
      {12, 8, {0xAB, 0xC0, 0x00}, 0xAB}, {12, 4, {0xAB, 0xC0, 0x00}, 0xA0}, {12, 2, {0xAB, 0xC0, 0x00}, 0x80},
      {12, 1, {0xAB, 0xC0, 0x00}, 0x80}, {1, 8, {0x80}, 255},                {1, 4, {0x80}, 0xF0},
      {1, 2, {0x80}, 0xC0},             {8, 2, {0x7F}, 0x40},                {2, 8, {0x40}, 85},
  };
  for (const Case& c : cases) {
    // One pixel fills at most one byte, so the second must keep its 0x33.
    uint8_t out[2] = {0x33, 0x33};
    SelectSubsampler(c.sourceDepth, c.targetDepth, 1, true)(1, 1, RowPlanes{{c.row.data()}}, out);
    EXPECT_EQ(out[0], c.first) << c.sourceDepth << " to " << c.targetDepth;
    EXPECT_EQ(out[1], 0x33);
  }
  EXPECT_EQ(SelectSubsampler(16, 8, 1, true), nullptr);
  EXPECT_EQ(SelectSubsampler(8, 12, 1, true), nullptr);
}

TEST(Subsample, PlanarSourceGivesInterleavedRows) {
  const uint8_t p0[] = {1, 2, 3, 4}, p1[] = {5, 6, 7, 8}, p2[] = {9, 10, 11, 12};
  uint8_t out[7] = {};
  SelectSubsampler(8, 8, 3, false)(4, 2, RowPlanes{{p0, p1, p2}}, out);
  // Pixels 1 and 3 are taken from each plane, and the three components of a pixel then stand
  // together.
  const uint8_t expected[6] = {2, 6, 10, 4, 8, 12};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  // 11 samples at 4 bits fill 6 bytes, the last low nibble zero, from every source depth.
  for (int32_t depth : {12, 8, 4, 2, 1}) {
    // 33 bytes of ones cover 11 samples at any of these depths; at 12 bits they need 17.
    std::vector<uint8_t> row(33, 0xFF);
    uint8_t o[7] = {0, 0, 0, 0, 0, 0, 0x99};
    SelectSubsampler(depth, 4, 1, true)(11, 11, RowPlanes{{row.data()}}, o);
    EXPECT_EQ(o[5], 0xF0) << depth;
    EXPECT_EQ(o[6], 0x99) << depth;
  }
}

}  // namespace
