/*
 * Runs the grid search with a callback that selects listed cells and records each cell it is asked
 * about. The recorded cells show which part of the grid was visited, and the returned area shows
 * how selected runs were joined. Each test builds its own area in the pool and deletes it, along
 * with the result when there is one.
 */
#include "recognizer/layout/regionfind/gridselect.h"

#include <gtest/gtest.h>

#include <vector>

#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/structure/areaalgebra.h"

namespace {

struct Cells {
  std::vector<kwRect> selected;
  std::vector<kwRect> seen;
};

// Compares top and left only, so the listed rectangles below leave bottom and right at 0.
bool SelectListed(const kwRect& cell, void* context) {
  auto* c = static_cast<Cells*>(context);
  c->seen.push_back(cell);
  for (const kwRect& r : c->selected)
    if (r.top == cell.top && r.left == cell.left) return true;
  return false;
}

class GridSelectTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine(10, 10);
  }
};

TEST_F(GridSelectTest, CellsAlignToThePageAndAreCutAtTheBox) {
  kwRectSet* area = NewArea(true);
  area->AddEdges(5, 24, 3, 21);
  Cells c;
  kwRectSet* out = nullptr;
  bool single = false;
  // Rows 5..24 touch bands 0 to 2 and columns 3..21 touch grid columns 0 to 2, which makes nine
  // cells.
  ASSERT_EQ(GridSelectArea(*area, 10, 10, SelectListed, &c, &out, &single), kStatusOk);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(c.seen.size(), 9u);
  // The first cell reaches above and left of the box; the last is cut at it.
  EXPECT_EQ(c.seen[0].top, 0);
  EXPECT_EQ(c.seen[0].left, 0);
  EXPECT_EQ(c.seen[8].bottom, 24);
  EXPECT_EQ(c.seen[8].right, 21);
  PoolDelete(area);
}

TEST_F(GridSelectTest, RunsJoinDownAndSingleRunFlag) {
  struct Row {
    std::vector<kwRect> selected;
    int32_t rects;
    bool single;
  } rows[] = {
      // A column of equal runs in three bands: one rectangle.
      {{{0, 0, 10, 0}, {10, 0, 10, 0}, {20, 0, 10, 0}}, 1, true},
      // Two runs in one band.
      {{{0, 0, 0, 0}, {0, 0, 20, 0}}, 2, false},
      // Runs in different bands only.
      {{{0, 0, 0, 0}, {10, 0, 20, 0}}, 2, true},
  };
  // In the first row the run at columns 10..19 repeats in three bands and grows to rows 0..29. In
  // the last, the runs differ in their columns, so two rectangles remain although no band holds
  // two runs.
  for (const Row& r : rows) {
    kwRectSet* area = NewArea(true);
    area->AddEdges(0, 29, 0, 29);
    Cells c;
    c.selected = r.selected;
    kwRectSet* out = nullptr;
    bool single = false;
    ASSERT_EQ(GridSelectArea(*area, 10, 10, SelectListed, &c, &out, &single), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Count(), r.rects);
    EXPECT_EQ(single, r.single);
    PoolDelete(out);
    PoolDelete(area);
  }
}

TEST_F(GridSelectTest, ZeroCellSizeAndCellsOutsideAnArea) {
  kwRectSet* area = NewArea(true);
  area->AddEdges(0, 9, 0, 9);
  area->AddEdges(20, 29, 20, 29);
  Cells c;
  kwRectSet* out = nullptr;
  // The zero height returns before the callback runs, so the count below comes from the second
  // call alone.
  EXPECT_EQ(GridSelectArea(*area, 0, 10, SelectListed, &c, &out, nullptr), kStatusWrongObject);
  ASSERT_EQ(GridSelectArea(*area, 10, 10, SelectListed, &c, &out, nullptr), kStatusOk);
  // Only the two cells over the area's rectangles are tested.
  EXPECT_EQ(c.seen.size(), 2u);
  PoolDelete(area);
}

TEST_F(GridSelectTest, ExclusiveAreaKeepsItsConvention) {
  kwRectSet* area = NewArea(false);
  area->AddEdges(0, 20, 0, 20);
  Cells c;
  c.selected = {{0, 0, 0, 0}};
  kwRectSet* out = nullptr;
  ASSERT_EQ(GridSelectArea(*area, 10, 10, SelectListed, &c, &out, nullptr), kStatusOk);
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(out->IsInclusive());
  // The selected cell covers rows 0..9, whose exclusive bottom is 10.
  EXPECT_EQ(out->GetBox().bottom, 10);
  PoolDelete(out);
  PoolDelete(area);
}

TEST_F(GridSelectTest, AllocationFailureLeavesNoArea) {
  kwRectSet* area = NewArea(true);
  area->AddEdges(0, 29, 0, 29);
  Cells c;
  c.selected = {{0, 0, 0, 0}, {0, 0, 20, 0}};
  kwRectSet* out = nullptr;
  // Armed after the area is built, so that the count starts with the search's own allocations.
  PoolFailNthAllocation(PoolGlobals().ksPool, 2);
  const Status s = GridSelectArea(*area, 10, 10, SelectListed, &c, &out, nullptr);
  PoolFailNthAllocation(PoolGlobals().ksPool, 0);
  EXPECT_EQ(s, kStatusNoMemory);
  EXPECT_EQ(out, nullptr);
  PoolDelete(area);
}

}  // namespace
