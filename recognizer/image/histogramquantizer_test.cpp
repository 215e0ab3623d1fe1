/*
 * Runs the quantizer on small histograms and compares the level bounds it returns. A fixture
 * helper turns bin and count pairs into a full histogram, quantizes it and hands the bounds back
 * as a vector. The cases cover separate peaks, noisy peaks, a missing or empty histogram, bad
 * ranges for the mean and a failed allocation.
 */
#include "recognizer/image/histogramquantizer.h"

#include <gtest/gtest.h>

#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

class HistogramQuantizerTest : public RecTest {
 protected:
  // The bounds of a quantization into at most levels levels.
  std::vector<int16_t> Bounds(const std::vector<std::pair<int, int>>& bins, int16_t levels, int16_t size = 256) {
    std::vector<int32_t> h(static_cast<size_t>(size), 0);
    for (auto [bin, count] : bins) h[static_cast<size_t>(bin)] = count;
    kwHistogramQuantizer q;
    EXPECT_EQ(q.SetMaxLevels(levels), kStatusOk);
    q.SetHistogram(h.data(), size);
    EXPECT_EQ(q.Quantize(), kStatusOk);
    const int16_t* bounds = nullptr;
    int16_t count = 0;
    q.GetBounds(&bounds, &count);
    // The bounds are copied out because q frees its arrays when the helper returns.
    return bounds ? std::vector<int16_t>(bounds, bounds + count) : std::vector<int16_t>{};
  }
};

TEST_F(HistogramQuantizerTest, LevelsFallBetweenThePeaks) {
  struct Row {
    const char* name;
    std::vector<std::pair<int, int>> bins;
    int16_t levels;
    std::vector<int16_t> bounds;
  };
  const std::vector<Row> rows = {
      {"one bin keeps one level", {{90, 7}}, 2, {256}},
      {"ink and paper", {{20, 50}, {200, 50}}, 2, {110, 256}},
      {"uneven masses", {{10, 5}, {12, 5}, {240, 100}, {250, 100}}, 2, {128, 256}},
      {"light text on a dark ground", {{40, 72}, {230, 72}}, 2, {135, 256}},
      {"one level asked", {{20, 50}, {200, 50}}, 1, {256}},
      {"three groups in three", {{10, 10}, {100, 10}, {200, 10}}, 3, {55, 150, 256}},
      {"three groups, room for more", {{10, 10}, {100, 10}, {200, 10}}, 16, {55, 150, 256}},
  };
  // Each inner bound is the rounded middle of two centers: the uneven masses settle at 11 and 245,
  // so (11 + 245 + 1) / 2 = 128. With room for 16 levels the three groups still stop at three,
  // since the error is then zero.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Bounds(row.bins, row.levels), row.bounds);
  }
}

TEST_F(HistogramQuantizerTest, NoisyPeaksAreSplitApart) {
  uint32_t s = 5;
  for (int round = 0; round < 20; ++round) {
    int dark = 10 + round * 3, light = 150 + round * 4;
    std::vector<std::pair<int, int>> bins;
    std::vector<int32_t> h(256, 0);
    for (int i = 0; i < 400; ++i) {
      s = s * 1103515245u + 12345u;
      // The noise runs from -10 to 10, so bins stay between 0 and 236 over all 20 rounds.
      int noise = int(s >> 16) % 21 - 10;
      ++h[static_cast<size_t>((i % 2 ? dark : light) + noise)];
    }
    for (int b = 0; b < 256; ++b)
      if (h[static_cast<size_t>(b)]) bins.push_back({b, h[static_cast<size_t>(b)]});
    const std::vector<int16_t> bounds = Bounds(bins, 2);
    ASSERT_EQ(bounds.size(), 2u);
    EXPECT_GT(bounds[0], dark + 10);
    // Equality is allowed here because the bound is exclusive: bin light - 10 still falls into the
    // upper level.
    EXPECT_LE(bounds[0], light - 10);
  }
}

TEST_F(HistogramQuantizerTest, WithoutAHistogramNothingHappens) {
  kwHistogramQuantizer q;
  EXPECT_EQ(q.Quantize(), kStatusOk);
  // The odd starting values show that GetBounds overwrites both outputs when there are no levels.
  const int16_t* bounds = reinterpret_cast<const int16_t*>(1);
  int16_t count = -1;
  q.GetBounds(&bounds, &count);
  EXPECT_EQ(bounds, nullptr);
  EXPECT_EQ(count, 0);
  const int32_t h[4] = {1, 2, 3, 4};
  q.SetHistogram(h, 4);
  EXPECT_EQ(q.Mean(0, 4), 2);
  EXPECT_EQ(q.Mean(3, 3), -1);
  EXPECT_EQ(q.Mean(-1, 2), -1);
  EXPECT_EQ(q.Mean(0, 5), -1);
  const int32_t empty[4] = {};
  q.SetHistogram(empty, 4);
  // An empty range gives its middle, (1 + 4) / 2 = 2.
  EXPECT_EQ(q.Mean(1, 4), 2);
  EXPECT_EQ(q.Quantize(), kStatusOk);
  q.GetBounds(&bounds, &count);
  EXPECT_EQ(count, 1);
}

TEST_F(HistogramQuantizerTest, MemoryRunsOut) {
  kwHistogramQuantizer q;
  // MakeArrays asks for bounds_ and then centers_, so the failure comes with one array already in
  // hand.
  PoolFailNthAllocation(GetDefaultPool(), 2);
  EXPECT_EQ(q.SetMaxLevels(2), kStatusNoMemory);
  PoolFailNthAllocation(GetDefaultPool(), 0);
  const int16_t* bounds = nullptr;
  int16_t count = -1;
  q.GetBounds(&bounds, &count);
  EXPECT_EQ(count, 0);
}

}  // namespace
