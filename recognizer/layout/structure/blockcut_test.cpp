/*
 * Checks the block cuts on small areas whose results can be worked out by hand, with rectangles
 * written as top, bottom, left, right and both ends included. The fixture creates the pools and,
 * where a test needs ink, a raster that the layout routines read through their shared state. Tests
 * set the page transform before cutting, since the cut line depends on it; a slope of 1, 0 is
 * level, and 10, 1 shifts the line by one row in ten columns. Pool block counts taken before and
 * after a cut show whether it left anything allocated.
 */
#include "recognizer/layout/structure/blockcut.h"

#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/image/rasterfixture.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/deskewcut.h"
#include "recognizer/testks/recenv.h"

namespace {

constexpr int kCells = 40;

class BlockCutTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
    PoolGlobals().lastPool = PoolGlobals().utilPool;
  }
  void TearDown() override {
    // The shared state must stop pointing at the fixture's raster before its runs are freed.
    LayoutRoutines().raster = nullptr;
    if (rasterMade_) raster_.FreeRuns();
    RecTest::TearDown();
  }
  // A working raster of kCells x kCells cells with ink where given.
  void Ink(const std::vector<kwRect>& inked) {
    ASSERT_EQ(raster_.SetupBilevel(kCells * 8, kCells * 8, 300, 300, false), kStatusOk);
    rasterMade_ = true;
    // One byte per cell, row after row: row 2, column 1 is at 2 * 40 + 1 = 81. The raster is set
    // up with 8 pixels per cell in each direction.
    RasterCells cells(kCells * kCells, 0);
    for (const kwRect& r : inked)
      for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) cells[size_t(y) * kCells + x] = 1;
    FillRasterTables(raster_, raster_.black, cells);
    LayoutRoutines().raster = &raster_;
  }
  static kwLayoutBlock* Block(std::initializer_list<kwRect> rects) {
    auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
    for (const kwRect& r : rects) EXPECT_EQ(kwLayoutBlock::AddRect(b, r), kStatusOk);
    return b;
  }
  kwPageRaster raster_;
  bool rasterMade_ = false;
};

TEST_F(BlockCutTest, CutsThatFindNothing) {
  struct Row {
    const char* name;
    kwSlope slope;
    std::vector<kwRect> rects;
    int32_t direction;
    int16_t position;
  } rows[] = {
      {"at the top edge", {1, 0}, {{0, 19, 0, 9}}, 1, 0},
      {"at the bottom edge", {1, 0}, {{0, 19, 0, 9}}, 1, 19},
      {"at the left edge", {1, 0}, {{0, 19, 0, 9}}, 0, 0},
      // Rows 0-19 over columns 0-9 are deskewed rows -1 to 19 at 10:1.
      {"at the deskewed top edge", {10, 1}, {{0, 19, 0, 9}}, 1, -1},
      {"outside", {10, 1}, {{0, 19, 0, 9}}, 1, 30},
      {"two separate parts", {10, 1}, {{0, 9, 0, 9}, {12, 19, 0, 9}}, 1, 11},
      {"the line misses the area", {10, 1}, {{0, 1, 0, 89}, {2, 10, 90, 100}}, 1, 5},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(SetPageTransform(row.slope), 3);
    auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
    for (const kwRect& r : row.rects) ASSERT_EQ(kwLayoutBlock::AddRect(b, r), kStatusOk);
    const int32_t blocks = PoolBlockCount(PoolGlobals().ksPool);
    // Both outputs start out non-null, so the null checks below prove that a refused cut clears
    // them.
    kwLayoutBlock* first = b;
    kwLayoutBlock* second = b;
    EXPECT_EQ(SplitBlockAt(b, row.direction, row.position, &first, &second, true, true), 5) << row.name;
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    // The connectivity scratch is kept in the shared state after the call, so it is released here
    // to keep it out of the leak count.
    FreeAreaScratch(&LayoutRoutines().cutScratch, &LayoutRoutines().cutScratchCapacity);
    EXPECT_EQ(PoolBlockCount(PoolGlobals().ksPool), blocks) << row.name;
    PoolDelete(b);
  }
}

TEST_F(BlockCutTest, CutGivesTwoBlocksWithTheParentsFields) {
  // Ink lies in both halves of the row cut and on both sides of the column cut, so a count of 0 in
  // the second block can only mean that it was not measured.
  Ink({{2, 5, 1, 8}, {12, 15, 1, 8}});
  ASSERT_EQ(SetPageTransform(kwSlope{1, 0}), 3);
  kwLayoutBlock* b = Block({{0, 19, 0, 9}});
  b->number = 9;
  b->parentAttribute = 2;
  b->lineClass = 3;
  b->textHeight = 5;
  b->heightH = 4;
  b->countB = 1;
  b->hasColour = 1;
  b->colour = 0x102030;
  b->foreColour = 0x405060;
  b->slant = kwSlope{20, -1};
  // The last two rows cut at the same column in different ways: in each, direction equals
  // vertical. The block can be reused for all three because a cut leaves it unchanged.
  struct Row {
    int32_t vertical, direction;
    bool columns;
    kwRect first, second;
  } rows[] = {
      {0, 1, false, {0, 9, 0, 9}, {10, 19, 0, 9}},
      {0, 0, true, {0, 19, 0, 4}, {0, 19, 5, 9}},
      {1, 1, true, {0, 19, 0, 4}, {0, 19, 5, 9}},
  };
  for (const Row& row : rows) {
    b->vertical = row.vertical;
    kwLayoutBlock* first = nullptr;
    kwLayoutBlock* second = nullptr;
    ASSERT_EQ(SplitBlockAt(b, row.direction, row.columns ? 5 : 10, &first, &second, true, false), 3);
    EXPECT_EQ(LayoutRoutines().CutAlongColumns, row.columns ? 1 : 0);
    EXPECT_EQ(LayoutRoutines().CutSlopeSign, -1);
    ASSERT_EQ(first->area->Count(), 1);
    ASSERT_EQ(second->area->Count(), 1);
    EXPECT_TRUE(first->area->GetAt(0)->SameEdges(row.first));
    EXPECT_TRUE(second->area->GetAt(0)->SameEdges(row.second));
    for (kwLayoutBlock* p : {first, second}) {
      EXPECT_EQ(p->parentNumber, 9);
      EXPECT_EQ(p->parentAttribute, 2);
      EXPECT_EQ(p->parentClass, 3);
      EXPECT_EQ(p->parentTextHeight, 5);
      EXPECT_EQ(p->parentHeightH, 4);
      EXPECT_EQ(p->parentCountB, 1);
      EXPECT_EQ(p->vertical, row.vertical);
      EXPECT_EQ(p->colour, 0x102030u);
      EXPECT_EQ(p->foreColour, 0x405060u);
    }
    // Only the first was measured.
    EXPECT_GT(first->blackPixels, 0);
    EXPECT_EQ(second->blackPixels, 0);
    PoolDelete(first);
    PoolDelete(second);
  }
  EXPECT_EQ(b->area->Count(), 1);
  PoolDelete(b);
}

TEST_F(BlockCutTest, SlantedCutKeepsOnlyTheArea) {
  ASSERT_EQ(SetPageTransform(kwSlope{10, 1}), 3);
  // An L shape of 300 + 100 = 400 cells. Its bounding box also covers rows 10 to 19 of columns 10
  // to 29, which neither half may keep.
  kwLayoutBlock* b = Block({{0, 9, 0, 29}, {10, 19, 0, 9}});
  kwLayoutBlock* first = nullptr;
  kwLayoutBlock* second = nullptr;
  ASSERT_EQ(SplitBlockAt(b, 1, 8, &first, &second, false, false), 3);
  // Together the two hold the block's pixels, each once.
  kwRectSet* both = CopyArea(*first->area);
  bool changed = false;
  ASSERT_EQ(AreaUnite(both, *second->area, &changed), kStatusOk);
  kwRectSet* rest = CopyArea(*b->area);
  ASSERT_EQ(AreaSubtract(rest, *both, &changed), kStatusOk);
  // Nothing remaining shows that the halves cover the whole block. Being disjoint with areas that
  // add up to the block's shows that no cell is held twice or added.
  EXPECT_EQ(rest->Count(), 0);
  EXPECT_TRUE(AreasDisjoint(*first->area, *second->area));
  EXPECT_EQ(first->area->SummedArea() + second->area->SummedArea(), b->area->SummedArea());
  for (kwRectSet* a : {both, rest}) PoolDelete(a);
  PoolDelete(first);
  PoolDelete(second);
  PoolDelete(b);
}

TEST_F(BlockCutTest, ProfileMargins) {
  struct Row {
    const char* name;
    std::vector<int16_t> values;
    int32_t result;
    int16_t lead, trail;
    bool wideLead, wideTrail;
  } rows[] = {
      {"all 0 and 1", {0, 1, 1, 0, 1}, 5, 0, 0, false, false},
      {"no margins", {3, 4, 5}, 3, -1, 3, false, false},
      {"lead of 4 stays", {0, 0, 1, 0, 7, 7}, 3, 3, 6, false, false},
      {"lead of 5 is wide", {0, 0, 1, 0, 1, 7, 7}, 3, 4, 7, true, false},
      {"trail of 4 stays", {7, 7, 0, 1, 0, 0}, 3, -1, 2, false, false},
      {"trail of 5 is wide", {7, 7, 0, 1, 0, 0, 1}, 3, -1, 2, false, true},
  };
  for (const Row& row : rows) {
    // Starting values that no row expects expose an output that was not written. The row with
    // result 5 is not compared further, as its outputs are left alone.
    int16_t lead = 99, trail = 99;
    bool wl = true, wt = true;
    EXPECT_EQ(FindProfileMargins(row.values.data(), int16_t(row.values.size()), &lead, &trail, &wl, &wt), row.result)
        << row.name;
    if (row.result != 3) continue;
    EXPECT_EQ(lead, row.lead) << row.name;
    EXPECT_EQ(trail, row.trail) << row.name;
    EXPECT_EQ(wl, row.wideLead) << row.name;
    EXPECT_EQ(wt, row.wideTrail) << row.name;
  }
}

TEST_F(BlockCutTest, MarginsTrimmed) {
  // The two ends keep different amounts: a leading cut falls on the last blank row, which stays,
  // while a trailing cut falls on the first blank row, which goes. Ink in rows 5 to 25 keeps 4 to
  // 29, but ink in rows 0 to 24 keeps exactly 0 to 24.
  struct Row {
    const char* name;
    kwRect ink;
    kwRect kept;
  } rows[] = {
      // Block rows 0-29, columns 0-19; ink rows 4-25 (a lead of 4) stays.
      {"a margin of 4 stays", {4, 25, 2, 17}, {0, 29, 0, 19}},
      // A lead of 5 rows: cut at its last position, which stays with the ink.
      {"a lead of 5 is cut", {5, 25, 0, 19}, {4, 29, 0, 19}},
      {"a trail of 5 is cut", {0, 24, 0, 19}, {0, 24, 0, 19}},
      {"columns too", {0, 29, 7, 19}, {0, 29, 6, 19}},
  };
  for (const Row& row : rows) {
    Ink({row.ink});
    ASSERT_EQ(SetPageTransform(kwSlope{1, 0}), 3);
    kwLayoutBlock* b = Block({{0, 29, 0, 19}});
    b->number = 4;
    kwLayoutBlock::AdjustPercent(b, 3, 90);
    kwLayoutBlock* list = b;
    kwLayoutBlock* block = b;
    ASSERT_EQ(TrimBlockMargins(&block, &list, false), 3) << row.name;
    // Where a cut was made the block is a new one, so the list head must have been moved to it,
    // and its type and number must have been put back from the saved parameters.
    EXPECT_EQ(list, block) << row.name;
    EXPECT_EQ(block->profileSplitDone, 1);
    EXPECT_EQ(block->type, 3) << row.name;
    EXPECT_EQ(block->number, 4) << row.name;
    ASSERT_EQ(block->area->Count(), 1) << row.name;
    EXPECT_TRUE(block->area->GetBoxRef().SameEdges(row.kept)) << row.name;
    // Done once: a second call leaves it.
    kwLayoutBlock* again = block;
    EXPECT_EQ(TrimBlockMargins(&again, &list, false), 3);
    EXPECT_EQ(again, block);
    PoolDelete(block);
    // The next row builds its own raster, so this one is released here, and clearing the flag
    // keeps TearDown from freeing it a second time.
    LayoutRoutines().raster = nullptr;
    raster_.FreeRuns();
    rasterMade_ = false;
  }
  // Nothing but single pixels: no trimming, not marked done.
  Ink({{0, 0, 0, 0}, {20, 20, 10, 10}});
  kwLayoutBlock* b = Block({{0, 29, 0, 19}});
  kwLayoutBlock* block = b;
  // A null list is enough here, because no cut is made and so no entry has to be replaced.
  ASSERT_EQ(TrimBlockMargins(&block, nullptr, false), 3);
  EXPECT_EQ(block, b);
  EXPECT_EQ(b->profileSplitDone, 0);
  EXPECT_EQ(b->area->GetBoxRef().bottom, 29);
  PoolDelete(b);
}

TEST_F(BlockCutTest, PendingAreasTakenOut) {
  // Ink over the full block leaves no wide margin, so only the pending step can change the area.
  // It edits the area in place, and the block pointer therefore stays the same.
  Ink({{0, 29, 0, 19}});
  kwLayoutBlock* b = Block({{0, 29, 0, 19}});
  kwLayoutBlock* pending = Block({{0, 9, 0, 19}});
  LayoutRoutines().pendingList = pending;
  kwLayoutBlock* block = b;
  ASSERT_EQ(TrimBlockMargins(&block, nullptr, true), 3);
  EXPECT_EQ(block, b);
  EXPECT_TRUE(b->area->GetBoxRef().SameEdges(kwRect(10, 29, 0, 19)));
  // Rows 10 to 29 by columns 0 to 19 make 400; the value shows that the block was measured again
  // after the subtraction.
  EXPECT_EQ(b->areaPixels, 20 * 20);
  LayoutRoutines().pendingList = nullptr;
  PoolDelete(pending);
  PoolDelete(b);
}

TEST_F(BlockCutTest, RulePortionsByShape) {
  ASSERT_EQ(SetPageTransform(kwSlope{1, 0}), 3);
  LayoutRoutines().typicalTextHeight = 4;
  LayoutRoutines().frameNumber = 3;
  // The height is 4, and edges are subtracted without adding 1. A cut at 2 leaves rows 0 to 1, so
  // 1 thin and 39 long: a rule. A cut at 20 is 19 thick, beyond both tests. A cut at column 27
  // with the second side taken leaves columns 27 to 29, so 2 thin and 39 long: a rule again.
  struct Row {
    const char* name;
    kwRect area;
    int32_t direction, orientation;
    int16_t position;
    bool takeFirst;
    int32_t type;
  } rows[] = {
      {"a thin strip across: rule", {0, 29, 0, 39}, 1, 0, 2, true, 8},
      {"a thick strip across: picture", {0, 29, 0, 39}, 1, 0, 20, true, 6},
      {"a thin strip down: rule", {0, 39, 0, 29}, 0, 0, 27, false, 8},
  };
  for (const Row& row : rows) {
    kwLayoutBlock* b = Block({row.area});
    kwLayoutBlock* rest = nullptr;
    ASSERT_EQ(CutOffRulePortion(b, row.position, row.direction, row.takeFirst, row.orientation, &rest), 3)
        << row.name;
    ASSERT_NE(rest, nullptr);
    kwLayoutBlock* portion = LayoutRoutines().doneList;
    ASSERT_NE(portion, nullptr);
    EXPECT_EQ(portion->type, row.type) << row.name;
    EXPECT_EQ(portion->originCode, 21);
    EXPECT_EQ(portion->frameGroup, 3);
    // The portion is unlinked before it is destroyed, so the shared list does not keep a dangling
    // head for the next row.
    LayoutRoutines().doneList = portion->next;
    PoolDelete(portion);
    PoolDelete(rest);
    PoolDelete(b);
  }
  kwLayoutBlock* b = Block({{0, 29, 0, 39}});
  kwLayoutBlock* rest = nullptr;
  // Position 0 is the block's top edge, so the cut is refused and no portion is filed.
  EXPECT_EQ(CutOffRulePortion(b, 0, 1, true, 0, &rest), 5);
  EXPECT_EQ(rest, nullptr);
  PoolDelete(b);
}

TEST_F(BlockCutTest, OutOfMemoryLeavesNoBlocks) {
  ASSERT_EQ(SetPageTransform(kwSlope{10, 1}), 3);
  Pool* pool = PoolGlobals().ksPool;
  bool succeeded = false;
  int failures = 0;
  // Each round makes a later allocation fail, until n is beyond the number the cut needs and it
  // succeeds. Analysis is off, so a failing cut has to return null outputs and the same block
  // count as before.
  for (int32_t n = 1; n < 300 && !succeeded; ++n) {
    kwLayoutBlock* b = Block({{0, 9, 0, 29}, {10, 19, 0, 9}});
    const int32_t blocks = PoolBlockCount(pool);
    kwLayoutBlock* first = nullptr;
    kwLayoutBlock* second = nullptr;
    PoolFailNthAllocation(pool, n);
    const int32_t r = SplitBlockAt(b, 1, 8, &first, &second, false, false);
    PoolFailNthAllocation(pool, 0);
    // Releasing the scratch keeps it out of the count and makes the next round allocate it again,
    // so that its failure is covered as well.
    FreeAreaScratch(&LayoutRoutines().cutScratch, &LayoutRoutines().cutScratchCapacity);
    if (r == 3) {
      succeeded = true;
      PoolDelete(first);
      PoolDelete(second);
    } else {
      ++failures;
      EXPECT_EQ(r, 6) << n;
      EXPECT_EQ(first, nullptr);
      EXPECT_EQ(PoolBlockCount(pool), blocks) << n;
    }
    PoolDelete(b);
  }
  EXPECT_TRUE(succeeded);
  // At least one failure must have been seen, or the loop would have passed without testing any
  // error path.
  EXPECT_GT(failures, 0);
}

}  // namespace
