/*
 * Checks the step tables that describe a slope as the coordinates at which a line rises by one
 * more cell, and the geometry built on them. PrepareTransformTables fills slot 0 for the page
 * slope or slot 1 for another slope in the shared engine state. StepIndex, TransformRect and the
 * box and extent functions are then tested against small figures that can be worked by hand. A
 * rectangle is written top, bottom, left, right, with both ends included.
 */
#include "recognizer/layout/regionfind/steptables.h"

#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/structure/deskewcut.h"

namespace {

class StepTableTest : public EngineTest {
 protected:
  // The larger raster side is 400 cells.
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine(100, 400);
  }
};

TEST_F(StepTableTest, RiseOneInRunFiftyStepsEveryFiftyCells) {
  PrepareTransformTables(1, kwSlope{50, 1});
  const RegionEngineState& e = RegionEngine();
  // 400 cells at one step every 50 give 400 / 50 = 8 entries, the last of them at 400.
  ASSERT_EQ(e.explicitStepCount, 8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(e.explicitSteps[k], 50 * (k + 1)) << "entry " << k;
  EXPECT_EQ(LayoutRoutines().engineSlopeSteps, e.explicitSteps) << "the layout routines' second slot";
  EXPECT_EQ(LayoutRoutines().engineSlopeStepCount, 8);
}

// The page table and the table of another slope are two slots: preparing a
// second slope leaves the layout routines' page table the page's.
TEST_F(StepTableTest, TheLayoutRoutinesCutAlongThePageTable) {
  PrepareTransformTables(0, kwSlope{100, 1});
  PrepareTransformTables(1, kwSlope{50, 1});
  const RegionEngineState& e = RegionEngine();
  const kwLayoutRoutineState& r = LayoutRoutines();
  EXPECT_EQ(r.explicitSteps, e.pageSteps);
  ASSERT_EQ(r.explicitStepCount, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r.explicitSteps[k], 100 * (k + 1)) << "entry " << k;
  EXPECT_EQ(r.engineSlopeStepCount, 8);
}

// Inside its table the engine's index of a coordinate is the deskewed
// cuts' shift.
TEST_F(StepTableTest, StepIndexIsTheShiftInsideTheTable) {
  PrepareTransformTables(1, kwSlope{50, 1});
  const RegionEngineState& e = RegionEngine();
  // The loop stops one short of the last entry, because from that entry on StepIndex falls back to
  // 0, as the next test shows.
  for (int32_t v = -1; v < e.explicitSteps[e.explicitStepCount - 1]; ++v)
    ASSERT_EQ(StepIndex(e.explicitSteps, e.explicitStepCount, v), StepShift(e.explicitSteps, e.explicitStepCount, v))
        << "v " << v;
}

TEST_F(StepTableTest, StepIndexOfACoordinate) {
  const int16_t q[] = {50, 100, 150};
  struct Row {
    int32_t v, k;
  } rows[] = {{-2, 0}, {-1, 0}, {0, 0}, {49, 0}, {50, 1}, {99, 1}, {100, 2}, {149, 2}, {150, 0}, {400, 0}};
  for (const Row& r : rows) EXPECT_EQ(StepIndex(q, 3, r.v), r.k) << "v " << r.v;
}

// Rows move against the step index of their column, columns with the index of their row. In the
// first row 120 / 50 and 130 / 50 are both 2, so rows 10..20 become 8..18. In the second, row 60
// adds 1 to the left edge and row 160 adds 3 to the right. With a negative rise the left edge
// takes the larger shift, 120 - 3 = 117, so that the result still encloses the sheared shape. A
// run of 0 or less leaves the rectangle unchanged.
TEST_F(StepTableTest, ShearOfARectangle) {
  struct Row {
    const char* name;
    kwSlope slope;
    kwRect source, expected;
  } rows[] = {
      {"rise 1 in 50", {50, 1}, {10, 20, 120, 130}, {8, 18, 120, 130}},
      {"rows sheared too", {50, 1}, {60, 160, 10, 20}, {60, 160, 11, 23}},
      {"negative rise", {50, -1}, {60, 160, 120, 130}, {62, 162, 117, 129}},
      {"level", {1, 0}, {10, 20, 120, 130}, {10, 20, 120, 130}},
      {"run 0", {0, 1}, {10, 20, 120, 130}, {10, 20, 120, 130}},
      {"negative run", {-5, 1}, {10, 20, 120, 130}, {10, 20, 120, 130}},
  };
  for (const Row& r : rows) {
    kwRect out;
    TransformRect(r.source, &r.slope, true, &out);
    EXPECT_TRUE(out.SameEdges(r.expected)) << r.name << ": " << out.top << " " << out.bottom << " " << out.left
                                           << " " << out.right;
  }
}

TEST_F(StepTableTest, NoSlopeMeansThePageSlope) {
  RegionEngine().pageSlope = kwSlope{50, 1};
  PrepareTransformTables(0, RegionEngine().pageSlope);
  // The explicit table holds another slope: the page table must be used.
  PrepareTransformTables(1, kwSlope{10, 1});
  // With the page table column 120 shifts by 2, giving top 8; the table of slope 10 would shift it
  // by 12.
  kwRect out;
  TransformRect(kwRect(10, 20, 120, 130), nullptr, false, &out);
  EXPECT_TRUE(out.SameEdges(kwRect(8, 18, 120, 130)));
}

TEST_F(StepTableTest, ASlopeSteeperThanTheTablesIsClamped) {
  // 400 x 10 steps would be needed; the tables hold 600.
  PrepareTransformTables(1, kwSlope{1, 10});
  const RegionEngineState& e = RegionEngine();
  EXPECT_EQ(e.explicitStepCount, e.stepCapacity);
  EXPECT_EQ(e.stepCapacity, 600);
  EXPECT_EQ(e.explicitSteps[0], 0);
  // Entry k is (k + 1) / 10 rounded down, so entry 0 is 0 and entry 599 is 60.
  EXPECT_EQ(e.explicitSteps[599], 60);
}

TEST_F(StepTableTest, BoxOfARectSet) {
  kwLayoutBlock* empty = Block({});
  kwRect box(5, 5, 5, 5);
  GetRectSetBox(*empty->area, nullptr, false, &box);
  EXPECT_TRUE(box.SameEdges(kwRect(0, -1, 0, -1))) << "the empty set's box";
  kwLayoutBlock* b = Block({{10, 20, 120, 130}, {30, 40, 5, 8}});
  const kwSlope slope{50, 1};
  GetRectSetBox(*b->area, &slope, true, &box);
  // The first rectangle shears to rows 8..18, while the second lies before the first step and
  // keeps its place. The box spans both.
  EXPECT_TRUE(box.SameEdges(kwRect(8, 40, 5, 130)));
  PoolDelete(b);
  PoolDelete(empty);
}

TEST_F(StepTableTest, ExtentsFollowTheLineDirection) {
  kwLayoutBlock* b = Block({{10, 19, 100, 149}});
  kwRect box;
  EXPECT_EQ(ComputeBlockExtent(b, nullptr, false, &box), 50);
  EXPECT_EQ(b->thickness, 10);
  // The flag swaps which side counts as length: 50 columns by 10 rows reads as length 10 and
  // thickness 50.
  b->vertical = 1;
  EXPECT_EQ(ComputeBlockExtent(b, nullptr, false, &box), 10);
  EXPECT_EQ(b->thickness, 50);
  EXPECT_EQ(b->length, 10);
  PoolDelete(b);
}

TEST_F(StepTableTest, InkExtentOfABlock) {
  Paint(12, 14, 103, 120);
  Paint(16, 16, 130, 131);
  Refill();
  kwLayoutBlock* inked = Block({{10, 19, 100, 149}});
  kwRect r;
  FindBlockInkExtent(inked, &r);
  // Rows 12..14 hold 18 cells each, row 16 only 2; columns 130 and 131 hold 1 each.
  EXPECT_TRUE(r.SameEdges(kwRect(12, 16, 103, 120))) << r.top << " " << r.bottom << " " << r.left << " " << r.right;
  kwLayoutBlock* bare = Block({{30, 39, 200, 249}});
  FindBlockInkExtent(bare, &r);
  EXPECT_TRUE(r.SameEdges(kwRect(40, 30, 250, 200))) << "inverted: origin + n, origin";
  PoolDelete(inked);
  PoolDelete(bare);
}

}  // namespace
