/*
 * Checks the cost tables, the joining and the three penalties at the points where their behaviour
 * changes: clamps, range ends, half the tolerance and the full tolerance. The expected penalties
 * are mostly built as a cost sum and passed through CostToConfidence, so they follow the range
 * table if it changes.
 */
#include "recognizer/recog/core/confidence.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfidenceTest, CostTableIsClampedAndNonIncreasing) {
  EXPECT_EQ(ConfidenceToCost(-5), 255);
  EXPECT_EQ(ConfidenceToCost(0), 255);
  EXPECT_EQ(ConfidenceToCost(60), 37);
  EXPECT_EQ(ConfidenceToCost(95), 4);
  EXPECT_EQ(ConfidenceToCost(100), 0);
  EXPECT_EQ(ConfidenceToCost(300), 0);
  // Less-or-equal is needed because some neighbours share a cost, such as 98 and 99 with 1 each.
  for (int16_t c = 1; c <= 100; ++c) EXPECT_LE(ConfidenceToCost(c), ConfidenceToCost(c - 1)) << c;
}

TEST(ConfidenceTest, CostRangesAndRoundTrips) {
  // The rows sit on both sides of range ends, such as 12 and 13. The negative costs wrap to large
  // unsigned values and land in the open last range.
  struct Row {
    int16_t cost, conf;
  } rows[] = {{0, 99},   {1, 98},   {3, 95},   {4, 94},    {9, 88},    {10, 85},  {12, 85}, {13, 81},
              {16, 81},  {17, 78},  {29, 70},  {30, 62},   {64, 45},   {65, 32},  {99, 32}, {100, 16},
              {164, 16}, {165, 7},  {214, 7},  {215, 1},   {415, 1},   {-1, 1},   {-300, 1}};
  for (const Row& r : rows) EXPECT_EQ(CostToConfidence(r.cost), r.conf) << r.cost;
  // A round trip may lose a point: 95 costs 4, and 4 reads back as 94.
  EXPECT_EQ(CostToConfidence(ConfidenceToCost(95)), 94);
  EXPECT_EQ(CostToConfidence(ConfidenceToCost(99)), 98);
  EXPECT_EQ(CostToConfidence(ConfidenceToCost(100)), 99);
}

TEST(ConfidenceTest, Combining) {
  struct Row {
    int16_t a, b, joined;
  } rows[] = {{60, 60, 78}, {0, 57, 57}, {57, 0, 57}, {100, 3, 100}, {3, 100, 100}, {99, 99, 99},
              {-4, 40, 40}, {40, -4, 40}, {0, 0, 0},  {150, 0, 100},  {60, 70, 81}};
  // For 60 and 60 the cost is 37 * 37 / 74 = 18, which gives 78; for 60 and 70 it is 37 * 26 / 63
  // = 15, which gives 81.
  for (const Row& r : rows) EXPECT_EQ(CombineConfidences(r.a, r.b), r.joined) << r.a << " " << r.b;
  // Joining never loses belief.
  for (int16_t a = 1; a < 100; a += 7)
    for (int16_t b = 1; b < 100; b += 5) EXPECT_GE(CombineConfidences(a, b), std::max(a, b) - 1) << a << " " << b;
}

TEST(ConfidenceTest, PenaltiesAtTheirLimits) {
  const int16_t conf = 80;
  // This is 16, the base to which the expected extra costs are added.
  const int16_t d = ConfidenceToCost(conf);
  // Greater: at the limit unchanged, at limit + tol the full excess cost, beyond it nothing.
  EXPECT_EQ(PenalizeGreater(50, 50, 10, conf), conf);
  EXPECT_EQ(PenalizeGreater(60, 50, 10, conf), CostToConfidence(d + 160));
  EXPECT_EQ(PenalizeGreater(61, 50, 10, conf), 0);
  EXPECT_EQ(PenalizeGreater(55, 50, 10, conf), CostToConfidence(d + 32));
  EXPECT_EQ(PenalizeGreater(51, 50, 0, conf), 0);
  // Less: a shortfall costs eight steps per sixty-fourth past half.
  EXPECT_EQ(PenalizeLess(50, 50, 10, conf), conf);
  // At exactly half the tolerance the step is 32, where the gentle and the steep formula agree.
  EXPECT_EQ(PenalizeLess(45, 50, 10, conf), CostToConfidence(d + 32));
  // A shortfall of 8 in 10 is step 8 * 64 / 10 = 51.
  EXPECT_EQ(PenalizeLess(42, 50, 10, conf), CostToConfidence(d + 8 * 51 - 224));
  EXPECT_EQ(PenalizeLess(40, 50, 10, conf), 0);
  EXPECT_EQ(PenalizeLess(49, 50, -1, conf), 0);
  // Outside with tol 1: the band is center ± 1.
  for (int16_t v = 99; v <= 101; ++v) EXPECT_EQ(PenalizeOutside(v, 100, 1, conf), conf) << v;
  // Here e is 1, so one unit past the band is already the full 64 steps, costing 160.
  EXPECT_EQ(PenalizeOutside(102, 100, 1, conf), CostToConfidence(d + 160));
  EXPECT_EQ(PenalizeOutside(103, 100, 1, conf), 0);
  // The same distance on the low side gives 0, because that edge is excluded.
  EXPECT_EQ(PenalizeOutside(98, 100, 1, conf), 0);
  // tol 0: only the centre keeps conf.
  EXPECT_EQ(PenalizeOutside(100, 100, 0, conf), conf);
  EXPECT_EQ(PenalizeOutside(101, 100, 0, conf), 0);
  // tol 10, e = 5: just outside above and below the band.
  EXPECT_EQ(PenalizeOutside(106, 100, 10, conf), CostToConfidence(d + 12));
  EXPECT_EQ(PenalizeOutside(94, 100, 10, conf), CostToConfidence(d + 12));
  // The band ends at 95, so 92 is 3 short: 3 * 64 / 5 = 38.
  EXPECT_EQ(PenalizeOutside(92, 100, 10, conf), CostToConfidence(d + 8 * 38 - 224));
}

}  // namespace
