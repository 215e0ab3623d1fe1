/*
 * Exercises trimming, splitting, subtracting and tidying on a page of 40 by 40 cells where each
 * test inks a few cells, then compares the surviving rectangles and result codes. The fixture sets
 * up the pools and publishes its raster globally, which is where the code under test looks for
 * ink. No hooks are set here, so list work takes the fallback path. Tests own their blocks and
 * must free both the list, through next, and any group, through nextSibling.
 */
#include "recognizer/layout/lines/blockarea.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/image/rasterfixture.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/testks/recenv.h"

namespace {

using Rects = std::vector<std::vector<int16_t>>;  // {top, bottom, left, right}

class BlockAreaTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
    PoolGlobals().lastPool = PoolGlobals().utilPool;
    // 320 pixels a side at 8 per cell give the 40 by 40 cells that Ink fills; the rectangles in
    // the tests count in cells.
    ASSERT_EQ(raster_.SetupBilevel(40 * 8, 40 * 8, 300, 300, false), kStatusOk);
    // Without this pointer RectHasInk would report every rectangle as empty.
    LayoutRoutines().raster = &raster_;
  }
  void TearDown() override {
    raster_.FreeRuns();
    RecTest::TearDown();
  }
  // Each pair is row, then column: {1, 21} sets index 1 * 40 + 21 = 61. Cells not named are 0.
  void Ink(const std::vector<std::pair<int, int>>& cells) {
    RasterCells values(40 * 40, 0);
    for (auto [y, x] : cells) values[size_t(y) * 40 + x] = 1;
    FillRasterTables(raster_, raster_.black, values);
  }
  static kwLayoutBlock* BlockOf(const Rects& rects) {
    auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
    for (const auto& r : rects) EXPECT_EQ(kwLayoutBlock::AddRect(b, kwRect(r[0], r[1], r[2], r[3])), kStatusOk);
    return b;
  }
  // A block without an area reads as an empty list.
  static Rects RectsOf(const kwLayoutBlock* b) {
    Rects out;
    for (int32_t i = 0; b->area && i < b->area->Count(); ++i) {
      const kwRect& r = *b->area->GetAt(i);
      out.push_back({r.top, r.bottom, r.left, r.right});
    }
    return out;
  }
  // Follows nextSibling only, so blocks linked through next have to be freed separately.
  static void FreeGroup(kwLayoutBlock* b) {
    while (b) {
      kwLayoutBlock* next = b->nextSibling;
      PoolDelete(b);
      b = next;
    }
  }
  kwPageRaster raster_;
};

TEST_F(BlockAreaTest, TrimmingEmptyRectangles) {
  // Ink in the first and the third of three rectangles in a row.
  Ink({{1, 1}, {1, 21}});
  // In the unforced row, the empty rectangle at columns 10 to 19 is the only link between its
  // neighbours and stays, while the empty one at rows 3 to 5 hangs on the end and goes. The broken
  // area has a gap at row 3 as well as one between columns 9 and 20, so nothing in it is touched.
  struct Row {
    const char* name;
    Rects area;
    bool force;
    int32_t result;
    bool changed;
    Rects left;
  } rows[] = {
      {"forced: every empty one goes", {{0, 2, 0, 9}, {0, 2, 10, 19}, {0, 2, 20, 29}, {3, 5, 20, 29}}, true, 3, true,
       {{0, 2, 0, 9}, {0, 2, 20, 29}}},
      {"unforced: the bridge stays, the end goes", {{0, 2, 0, 9}, {0, 2, 10, 19}, {0, 2, 20, 29}, {3, 5, 20, 29}},
       false, 3, true, {{0, 2, 0, 9}, {0, 2, 10, 19}, {0, 2, 20, 29}}},
      {"unforced on a broken area", {{0, 2, 0, 9}, {0, 2, 20, 29}, {4, 5, 0, 9}}, false, 4, false,
       {{0, 2, 0, 9}, {0, 2, 20, 29}, {4, 5, 0, 9}}},
      {"forced, nothing inked: the last one stays", {{10, 12, 0, 9}, {10, 12, 10, 19}}, true, 3, true,
       {{10, 12, 10, 19}}},
      {"one rectangle", {{10, 12, 0, 9}}, true, 3, false, {{10, 12, 0, 9}}},
  };
  for (const Row& row : rows) {
    kwLayoutBlock* b = BlockOf(row.area);
    // Starts as the opposite of the expected value, so the check fails if the call never writes
    // it.
    bool changed = !row.changed;
    EXPECT_EQ(TrimEmptyBlockRects(b, row.force, &changed), row.result) << row.name;
    EXPECT_EQ(changed, row.changed) << row.name;
    EXPECT_EQ(RectsOf(b), row.left) << row.name;
    PoolDelete(b);
  }
}

TEST_F(BlockAreaTest, SplitGivesOneBlockPerPartInAGroup) {
  Ink({{1, 1}, {1, 21}, {11, 1}});
  // Four rectangles make three parts: the last one starts at row 3, directly below the first, and
  // belongs to it although two others lie between them in the list.
  kwLayoutBlock* b = BlockOf({{0, 2, 0, 9}, {0, 2, 20, 29}, {10, 12, 0, 9}, {3, 5, 0, 4}});
  b->number = 7;
  b->parentNumber = 3;
  b->lineClass = 3;
  b->textHeight = 4;
  b->hasColour = 1;
  b->colour = 0x123456;
  kwLayoutBlock::AdjustPercent(b, 3, 90);
  ASSERT_EQ(SplitBlockArea(b), 3);
  std::vector<Rects> parts;
  int members = 0;
  for (kwLayoutBlock* p = b; p; p = p->nextSibling) {
    ++members;
    parts.push_back(RectsOf(p));
    EXPECT_EQ(p->area->nextArea, nullptr);
    // One inked cell falls in each part, so this shows that density was measured again for every
    // block, the head included.
    EXPECT_EQ(p->blackPixels, 1);
    if (p == b) continue;
    EXPECT_EQ(p->prevSibling->nextSibling, p);
    EXPECT_EQ(p->parentNumber, 7);
    EXPECT_EQ(p->parentAttribute, 3);
    EXPECT_EQ(p->parentClass, 3);
    EXPECT_EQ(p->parentTextHeight, 4);
    EXPECT_EQ(p->type, 3);
    EXPECT_EQ(p->isText, 1);
    EXPECT_EQ(p->colour, 0x123456u);
  }
  ASSERT_EQ(members, 3);
  // The block keeps the part of its first rectangle.
  EXPECT_EQ(parts[0], (Rects{{0, 2, 0, 9}, {3, 5, 0, 4}}));
  // Compared as a set because the order of the two new blocks is not part of what is tested.
  std::set<Rects> rest{parts[1], parts[2]};
  EXPECT_EQ(rest, (std::set<Rects>{{{0, 2, 20, 29}}, {{10, 12, 0, 9}}}));
  FreeGroup(b);
}

TEST_F(BlockAreaTest, SubtractingAnOverlapSplitsTheBlock) {
  Ink({{1, 1}, {1, 25}});
  kwLayoutBlock* other = BlockOf({{0, 9, 10, 19}});
  kwLayoutBlock* b = BlockOf({{0, 9, 0, 29}});
  // The list handed over contains b itself, so the walk also has to step over the block being cut.
  other->next = b;
  bool changed = false;
  ASSERT_EQ(SubtractOverlaps(b, other, &changed), 3);
  EXPECT_TRUE(changed);
  ASSERT_NE(b->nextSibling, nullptr);
  // Taking columns 10 to 19 out of 0 to 29 leaves 0 to 9 with the block and 20 to 29 with the new
  // sibling, while the other block keeps its area.
  EXPECT_EQ(RectsOf(b), (Rects{{0, 9, 0, 9}}));
  EXPECT_EQ(RectsOf(b->nextSibling), (Rects{{0, 9, 20, 29}}));
  EXPECT_EQ(RectsOf(other), (Rects{{0, 9, 10, 19}}));
  FreeGroup(b);
  PoolDelete(other);
}

TEST_F(BlockAreaTest, TidyingChangedBlocks) {
  Ink({{1, 1}, {1, 25}, {6, 2}});
  // An empty block leaves the list.
  kwLayoutBlock* list = BlockOf({{0, 9, 0, 9}});
  kwLayoutBlock* empty = BlockOf({});
  list->next = empty;
  kwLayoutBlock* ref = empty;
  // The caller's pointer is nulled along with the removal; the list's own link is checked
  // separately.
  ASSERT_EQ(TidyBlock(&list, &ref), 3);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(list->next, nullptr);

  // A connected block of two rectangles stays as it is.
  kwLayoutBlock* whole = BlockOf({{0, 4, 0, 9}, {5, 9, 0, 4}});
  kwLayoutBlock::AdjustPercent(whole, 3, 90);
  list->next = whole;
  ref = whole;
  ASSERT_EQ(TidyBlock(&list, &ref), 3);
  EXPECT_EQ(ref, whole);
  // Type 3 surviving shows that the call returned before the reset, which would have set it to 0.
  EXPECT_EQ(whole->type, 3);
  EXPECT_EQ(RectsOf(whole), (Rects{{0, 4, 0, 9}, {5, 9, 0, 4}}));

  // A block in two parts: both reset, the new part appended to the list.
  kwLayoutBlock* broken = BlockOf({{0, 2, 0, 9}, {0, 2, 20, 29}, {20, 22, 0, 9}});
  kwLayoutBlock::AdjustPercent(broken, 3, 90);
  broken->originCode = 19;
  whole->next = broken;
  ref = broken;
  ASSERT_EQ(TidyBlock(&list, &ref), 3);
  EXPECT_EQ(RectsOf(broken), (Rects{{0, 2, 0, 9}}));
  ASSERT_NE(broken->next, nullptr);
  EXPECT_EQ(RectsOf(broken->next), (Rects{{0, 2, 20, 29}}));
  EXPECT_EQ(broken->next->next, nullptr);  // the empty part went with the trim
  for (kwLayoutBlock* p : {broken, broken->next}) {
    EXPECT_EQ(p->type, 0);
    EXPECT_EQ(p->pendingTests, 15);
    EXPECT_EQ(p->nextSibling, nullptr);
    EXPECT_EQ(p->prevSibling, nullptr);
  }
  while (list) {
    kwLayoutBlock* next = list->next;
    PoolDelete(list);
    list = next;
  }
}

// Fails the first allocation of a step, then the second, and so on until the step gets through, so
// each allocation it makes is made to fail once. After every run the pool must hold as many blocks
// as before.
TEST_F(BlockAreaTest, OutOfMemoryGivesSix) {
  Ink({{1, 1}, {1, 21}, {11, 1}});
  const Rects area{{0, 2, 0, 9}, {0, 2, 20, 29}, {10, 12, 0, 9}, {3, 5, 0, 4}, {20, 22, 0, 9}};
  using Step = int32_t (*)(kwLayoutBlock** list, kwLayoutBlock* block);
  struct Row {
    const char* name;
    Step step;
  } rows[] = {
      {"split", [](kwLayoutBlock**, kwLayoutBlock* b) { return SplitBlockArea(b); }},
      {"trim",
       [](kwLayoutBlock**, kwLayoutBlock* b) {
         bool changed = false;
         return TrimEmptyBlockRects(b, false, &changed);
       }},
      {"tidy",
       [](kwLayoutBlock** list, kwLayoutBlock* b) {
         kwLayoutBlock* ref = b;
         return TidyBlock(list, &ref);
       }},
  };
  for (const Row& row : rows) {
    bool done = false;
    int32_t failures = 0;
    for (int32_t n = 1; n < 300 && !done; ++n) {
      // Counted before the test block is built, so that block has to be gone again at the end too.
      const int32_t blocks = PoolBlockCount(PoolGlobals().ksPool);
      kwLayoutBlock* b = BlockOf(area);
      kwLayoutBlock* list = b;
      // Armed only after the area is built, so n counts the step's own allocations; it is switched
      // off again before the cleanup.
      PoolFailNthAllocation(PoolGlobals().ksPool, n);
      const int32_t r = row.step(&list, b);
      PoolFailNthAllocation(PoolGlobals().ksPool, 0);
      if (r == 3 || r == 4) {  // trimming leaves a broken area alone: 4
        done = true;
      } else {
        ++failures;
        EXPECT_EQ(r, 6) << row.name << ", failing allocation " << n;
      }
      // Whatever the step left: the list and the group behind the block.
      FreeGroup(b->nextSibling);
      // Cleared so that the list walk below doesn't free the same group twice.
      b->nextSibling = nullptr;
      while (list) {
        kwLayoutBlock* next = list->next;
        FreeGroup(list->nextSibling);
        PoolDelete(list);
        list = next;
      }
      EXPECT_EQ(PoolBlockCount(PoolGlobals().ksPool), blocks) << row.name << ": a block kept, failing allocation " << n;
    }
    EXPECT_TRUE(done) << row.name;
    // At least one failure must have been seen, or the injection never reached the step.
    EXPECT_GT(failures, 0) << row.name;
  }
}

}  // namespace
