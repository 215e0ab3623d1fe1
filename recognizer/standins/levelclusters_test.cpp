/*
 * Checks the level clustering on small hand-made histograms with exact expected values, then on
 * generated pairs of noisy groups where only the separation is checked.
 */
#include "recognizer/standins/levelclusters.h"

#include <gtest/gtest.h>

#include <vector>

// In the uneven case the centres settle at 11 and 245, so the first value is their midpoint, 128;
// the last class's value is 255.
TEST(LevelClusters, TwoClassesSplitDarkFromLight) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> bins;
    int classes;
    std::vector<int16_t> values;
  } cases[] = {
      {"empty", {}, 2, {}},
      {"one level", {{90, 7}}, 2, {255}},
      {"ink and paper", {{20, 50}, {200, 50}}, 2, {110, 255}},
      {"uneven masses", {{10, 5}, {12, 5}, {240, 100}, {250, 100}}, 2, {128, 255}},
      {"light text on a dark ground", {{40, 72}, {230, 72}}, 2, {135, 255}},
      {"one class asked", {{20, 50}, {200, 50}}, 1, {255}},
      {"three groups in three", {{10, 10}, {100, 10}, {200, 10}}, 3, {55, 150, 255}},
  };
  for (const Case& c : cases) {
    int32_t h[256] = {};
    for (auto [level, count] : c.bins) h[level] = count;
    kwLevelClusters k;
    ASSERT_EQ(k.Cluster(h, c.classes), kStatusOk);
    ASSERT_EQ(k.Count(), int32_t(c.values.size())) << c.name;
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(k.Values()[i], c.values[i]) << c.name << " class " << i;
  }
}

TEST(LevelClusters, TheSplitPointSeparatesEveryLevelFromTheOtherClass) {
  // Two noisy groups: every level of the dark group at or below the first
  // value, every level of the light one above it.
  uint32_t s = 5;
  for (int round = 0; round < 20; ++round) {
    int32_t h[256] = {};
    // Over the 20 rounds the centres run from 10 to 67 and from 150 to 226, so with noise of -10
    // to 10 every level stays within 0 to 236 and the groups never meet.
    int dark = 10 + round * 3, light = 150 + round * 4;
    for (int i = 0; i < 400; ++i) {
      // The fixed seed makes the noise the same on each run.
      s = s * 1103515245u + 12345u;
      int noise = int(s >> 16) % 21 - 10;
      ++h[(i % 2 ? dark : light) + noise];
    }
    kwLevelClusters k;
    ASSERT_EQ(k.Cluster(h, 2), kStatusOk);
    ASSERT_EQ(k.Count(), 2);
    EXPECT_GE(k.Values()[0], dark + 10);
    EXPECT_LT(k.Values()[0], light - 10);
  }
}
