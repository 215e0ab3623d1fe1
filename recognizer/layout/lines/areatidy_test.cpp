/*
 * Checks TidyAreaChain against a page raster held as 40 by 40 cells. Each test puts ink into the
 * raster, builds an area or a chain from the pool, tidies it and compares the covered cells as a
 * set, so a different split into rectangles does not matter. The fixture hands its raster to
 * LayoutRoutines before a test runs, and Ink has to come before the tidying, whose result depends
 * on it. The last test makes one allocation after another fail and counts pool blocks to show that
 * nothing is kept.
 */
#include "recognizer/layout/lines/areatidy.h"

#include "recognizer/layout/lines/outline.h"

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/image/rasterfixture.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/testks/recenv.h"

namespace {

using Cells = std::set<std::pair<int, int>>;

class AreaTidyTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
    PoolGlobals().lastPool = PoolGlobals().utilPool;
    // A cell is 8 pixels a side, so the 320 by 320 pixels give the 40 by 40 cells that Ink
    // addresses.
    ASSERT_EQ(raster_.SetupBilevel(40 * 8, 40 * 8, 300, 300, false), kStatusOk);
    LayoutRoutines().raster = &raster_;
  }
  void TearDown() override {
    raster_.FreeRuns();
    RecTest::TearDown();
  }
  // Passes a value for all 1600 cells, so cells not named are handed over as 0. Cell (6, 13) lands
  // at index 6 * 40 + 13 = 253; both coordinates must stay below 40, as nothing checks them.
  void Ink(const Cells& cells) {
    RasterCells values(40 * 40, 0);
    for (auto [y, x] : cells) values[size_t(y) * 40 + x] = 1;
    FillRasterTables(raster_, raster_.black, values);
  }
  kwPageRaster raster_;
};

kwRectSet* AreaOf(const std::vector<kwRect>& rects) {
  kwRectSet* a = NewArea(true);
  for (const kwRect& r : rects) EXPECT_EQ(a->AddCopy(r), kStatusOk);
  return a;
}

// Edges are inclusive on all four sides. Cells shared by overlapping rectangles appear once, which
// the random test uses to detect overlap.
Cells CellsOf(const kwRectSet& a) {
  Cells out;
  for (int32_t i = 0; i < a.Count(); ++i) {
    const kwRect& r = *a.GetAt(i);
    for (int y = r.top; y <= r.bottom; ++y)
      for (int x = r.left; x <= r.right; ++x) out.insert({y, x});
  }
  return out;
}

Cells Box(int top, int bottom, int left, int right) {
  Cells out;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) out.insert({y, x});
  return out;
}

TEST_F(AreaTidyTest, ChainsAreMergedAndEmptyNotchesFilled) {
  // A body with a notch from the top, its parts in a chain of two areas.
  const std::vector<kwRect> left{{5, 8, 5, 11}, {9, 14, 5, 24}}, right{{5, 8, 16, 24}};
  Cells body = Box(5, 14, 5, 24);
  Cells notch = Box(5, 8, 12, 15);
  Cells inked;
  for (auto c : body)
    if (!notch.count(c)) inked.insert(c);
  struct Row {
    const char* name;
    bool inkInNotch;
    Cells expected;
  } rows[] = {{"empty notch filled", false, body}, {"notch with ink kept", true, {}}};
  for (const Row& row : rows) {
    Cells ink = inked;
    // One inked cell inside the 4 by 4 notch must be enough to keep the whole notch open.
    if (row.inkInNotch) ink.insert({6, 13});
    Ink(ink);
    kwRectSet* a = AreaOf(left);
    kwRectSet* b = AreaOf(right);
    // TidyAreaChain unlinks through both pointers, so the chain is joined both ways. Its
    // rectangles end up in a, and b is not used after the call.
    a->nextArea = b;
    b->prevArea = a;
    ASSERT_EQ(TidyAreaChain(&a), 3) << row.name;
    EXPECT_EQ(a->nextArea, nullptr) << row.name;
    Cells expected = row.expected;
    // The expected cells are the body's 200 less the notch's 16, leaving 184.
    if (row.inkInNotch) {
      expected = body;
      for (auto c : notch) expected.erase(c);
    }
    EXPECT_EQ(CellsOf(*a), expected) << row.name;
    AreaDeleteChain(&a);
  }
}

// Neither row gets as far as an outline: the single rectangle returns at once, and the two apart,
// with columns 3 and 4 empty between them, return after the connectivity test.
TEST_F(AreaTidyTest, SingleAndBrokenAreasKeepTheirCells) {
  Ink({});
  struct Row {
    const char* name;
    std::vector<kwRect> rects;
  } rows[] = {
      {"one rectangle", {{2, 6, 3, 9}}},
      {"two apart", {{0, 2, 0, 2}, {0, 2, 5, 7}}},
  };
  for (const Row& row : rows) {
    kwRectSet* a = AreaOf(row.rects);
    const Cells before = CellsOf(*a);
    ASSERT_EQ(TidyAreaChain(&a), 3) << row.name;
    EXPECT_EQ(CellsOf(*a), before) << row.name;
    AreaDeleteChain(&a);
  }
}

TEST_F(AreaTidyTest, TidyingKeepsTheInkOfRandomAreas) {
  // The fixed seed repeats the same areas in each run, so a round named in a failure can be found
  // again.
  std::mt19937 rng(1106);
  int tested = 0;
  for (int round = 0; round < 400; ++round) {
    kwRectSet* a = NewArea(true);
    int t = 5 + int(rng() % 10), l = 5 + int(rng() % 10);
    for (int i = 0, n = 2 + int(rng() % 8); i < n; ++i) {
      int h = 1 + int(rng() % 6), w = 1 + int(rng() % 6);
      ASSERT_EQ(a->AddNew(int16_t(t), int16_t(t + h - 1), int16_t(l), int16_t(l + w - 1)), kStatusOk);
      // The next rectangle starts between 2 before this one's top and 2 before the row after its
      // bottom, so the two often touch. The cap of 30 and sizes up to 6 keep cells at 35 or less,
      // inside the raster.
      t = std::max(0, std::min(30, t + int(rng() % (h + 1)) - 2));
      l = std::max(0, std::min(30, l + int(rng() % (w + 1)) - 2));
    }
    ASSERT_EQ(AreaMerge(a, nullptr), kStatusOk);
    int16_t* scratch = nullptr;
    int32_t capacity = 0;
    bool connected = false;
    ASSERT_EQ(AreaIsConnected(*a, &connected, &scratch, &capacity), kStatusOk);
    FreeAreaScratch(&scratch, &capacity);
    // TidyAreaChain would return such an area without smoothing it, so the round would prove
    // nothing.
    if (!connected) {
      PoolDelete(a);
      continue;
    }
    ++tested;
    Cells ink;
    for (auto c : CellsOf(*a))
      if (rng() % 3 == 0) ink.insert(c);
    Ink(ink);
    const std::string name = "round " + std::to_string(round);
    ASSERT_EQ(TidyAreaChain(&a), 3) << name;
    const Cells after = CellsOf(*a);
    for (auto c : ink) EXPECT_TRUE(after.count(c)) << name << " loses ink at " << c.first << "," << c.second;
    // Disjoint members.
    size_t total = 0;
    // The summed cell counts equal the set's size only if no cell is covered twice: two 2 by 2
    // rectangles sharing a cell sum to 8 but cover 7.
    for (int32_t i = 0; i < a->Count(); ++i) {
      const kwRect& r = *a->GetAt(i);
      total += size_t(r.bottom - r.top + 1) * (r.right - r.left + 1);
    }
    EXPECT_EQ(total, after.size()) << name;
    PoolDelete(a);
  }
  // Guards against the test passing because nearly all rounds were skipped as unconnected.
  EXPECT_GT(tested, 100);
}

TEST_F(AreaTidyTest, OutOfMemoryGivesSix) {
  Ink({{6, 6}});
  bool done = false;
  int32_t failures = 0;
  for (int32_t n = 1; n < 300 && !done; ++n) {
    // The vertex pool is emptied before both block counts, so blocks it holds for reuse cannot
    // pass for a leak.
    OutlineVertexPool().FreeAll();
    const int32_t blocks = PoolBlockCount(PoolGlobals().ksPool);
    kwRectSet* a = AreaOf({{5, 8, 5, 11}, {9, 14, 5, 24}});
    kwRectSet* b = AreaOf({{5, 8, 16, 24}});
    a->nextArea = b;
    b->prevArea = a;
    // Armed after the areas are built, so that the failure falls into the tidying and not into
    // AreaOf.
    PoolFailNthAllocation(PoolGlobals().ksPool, n);
    const int32_t r = TidyAreaChain(&a);
    PoolFailNthAllocation(PoolGlobals().ksPool, 0);
    if (r == 3) {
      done = true;
      EXPECT_EQ(CellsOf(*a), Box(5, 14, 5, 24));
    } else {
      ++failures;
      EXPECT_EQ(r, 6) << "failing allocation " << n;
    }
    AreaDeleteChain(&a);
    OutlineVertexPool().FreeAll();
    EXPECT_EQ(PoolBlockCount(PoolGlobals().ksPool), blocks) << "a block kept, failing allocation " << n;
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failures, 0);
}

}  // namespace
