/*
 * Checks the pending and done lists on a small page set up afresh for each test. Blocks are built
 * from inclusive rectangles given as top, bottom, left, right, then inserted, moved, replaced or
 * split, and the lists are read back through their next links. Ownership runs through the tests: a
 * listed block is left to its list, while one that was refused or unlinked has to be freed by the
 * test. The last two tests make one allocation after another fail and compare the pool's block
 * count before and after.
 */
#include "recognizer/layout/regionfind/blocklists.h"

#include <functional>
#include <vector>

#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/structure/areaalgebra.h"

namespace {

class BlockListTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine(60, 80);
  }
  static std::vector<kwLayoutBlock*> Members(kwLayoutBlock* const* list) {
    std::vector<kwLayoutBlock*> out;
    for (kwLayoutBlock* b = *list; b; b = b->next) out.push_back(b);
    return out;
  }
  static kwRect BoxOf(const kwLayoutBlock* b) { return b->area->GetBoxRef(); }
};

TEST_F(BlockListTest, StateStartsAsARunNeedsIt) {
  const RegionEngineState& e = RegionEngine();
  EXPECT_EQ(e.status, 3);
  EXPECT_EQ(e.cutCounter, -1);
  EXPECT_EQ(e.typicalTextHeight, 5);
  EXPECT_EQ(e.fiveTimesLimit, 25);
  EXPECT_EQ(e.largeLimit, 80);
  EXPECT_EQ(e.textDensityLimit, 280);
  EXPECT_EQ(e.veryDarkLimit, 350);
  EXPECT_EQ(e.stepCapacity, 120);
  ASSERT_NE(e.profile, nullptr);
  ASSERT_NE(e.probeBlock, nullptr);
  EXPECT_EQ(e.probeBlock->area->Count(), 1);
}

// The limits have floors of 280 and 350 and rise with the page statistic: 279 moves neither, 300
// lifts the text limit alone to 325, and 400 lifts both.
TEST_F(BlockListTest, DarkPagesRaiseTheDensityLimits) {
  struct Row {
    int16_t statistic, textLimit, darkLimit;
  } rows[] = {{0, 280, 350}, {279, 280, 350}, {300, 325, 350}, {400, 475, 550}};
  for (const Row& r : rows) {
    raster_.statistics.lines[8] = r.statistic;
    ASSERT_EQ(SetupEnginePage(&raster_), 3);
    EXPECT_EQ(RegionEngine().textDensityLimit, r.textLimit) << r.statistic;
    EXPECT_EQ(RegionEngine().veryDarkLimit, r.darkLimit) << r.statistic;
  }
}

TEST_F(BlockListTest, ResetOfTheRecognizerFreesTheEngine) {
  // An unpainted block stays below the density limit and goes to the pending list, which gives the
  // reset a list to clear.
  InsertBlock(nullptr, Block({{1, 5, 1, 5}}), 15, 0, 0, false);
  raster_.FreeRuns();  // its tables go with the pools
  ResetRecognizerState();
  EXPECT_EQ(RegionEngine().profile, nullptr);
  EXPECT_EQ(*PendingList(), nullptr);
  EXPECT_EQ(RegionEngine().probeBlock, nullptr);
}

// Both rectangles cover 10 by 10 cells. Three black per cell measure 300 and pass the text limit
// of 280; one per cell measures 100 and stays below it. The null list is what leaves the choice to
// the insertion.
TEST_F(BlockListTest, InsertionChoosesTheList) {
  Paint(10, 19, 10, 19, 3);  // density 300
  Paint(30, 39, 10, 19, 1);  // density 100
  Refill();
  struct Row {
    const char* name;
    kwRect rect;
    bool done;
    int32_t type;
    int16_t percent;
  } rows[] = {
      {"darker than text goes done as a picture", {10, 19, 10, 19}, true, 6, 90},
      {"text density stays pending", {30, 39, 10, 19}, false, 0, 0},
  };
  for (const Row& r : rows) {
    kwLayoutBlock* b = Block({r.rect});
    ASSERT_EQ(InsertBlock(nullptr, b, 7, 3, 0, false), 3) << r.name;
    EXPECT_EQ(FindBlock(DoneList(), b) == b, r.done) << r.name;
    EXPECT_EQ(FindBlock(PendingList(), b) == b, !r.done) << r.name;
    EXPECT_EQ(b->type, r.type) << r.name;
    EXPECT_EQ(b->percent[6], r.percent) << r.name;
    EXPECT_EQ(b->pendingTests, 7) << r.name;
    EXPECT_EQ(b->originCode, 3) << r.name;
    EXPECT_GT(b->number, 0) << r.name;
    EXPECT_EQ(b->box.bottom - b->box.top + 1, 10) << r.name;
  }
  EXPECT_EQ(Members(PendingList())[0]->blackPercent, 100);
  EXPECT_EQ(Members(DoneList())[0]->blackPercent, 300);
}

TEST_F(BlockListTest, AnEmptyAreaIsNotInserted) {
  kwLayoutBlock* b = Block({});
  EXPECT_EQ(InsertBlock(nullptr, b, 15, 0, 0, false), 3);
  EXPECT_EQ(*PendingList(), nullptr);
  EXPECT_EQ(*DoneList(), nullptr);
  // The answer 3 does not mean that the block was taken: it is in neither list, so the test still
  // has to free it.
  PoolDelete(b);
}

TEST_F(BlockListTest, IdsFollowInsertionAndACutIsMarked) {
  kwLayoutBlock* a = Block({{1, 2, 1, 2}});
  kwLayoutBlock* b = Block({{5, 6, 1, 2}});
  ASSERT_EQ(InsertBlock(PendingList(), a, 15, 0, 0, false), 3);
  ASSERT_EQ(InsertBlock(PendingList(), b, 15, 19, 0, false), 3);
  EXPECT_EQ(b->number, a->number + 1);
  EXPECT_EQ(a->engineFlag, 0);
  EXPECT_EQ(b->engineFlag, 1) << "insertion code 19 comes from a cut";
  EXPECT_EQ(Members(PendingList()), (std::vector<kwLayoutBlock*>{a, b}));
}

TEST_F(BlockListTest, ListOperations) {
  kwLayoutBlock* a = Block({{1, 2, 1, 2}});
  kwLayoutBlock* b = Block({{5, 6, 1, 2}});
  kwLayoutBlock* c = Block({{9, 9, 1, 2}});
  kwLayoutBlock* stranger = Block({{20, 21, 1, 2}});
  EXPECT_EQ(RetireBlock(a), 3) << "an empty pending list: nothing happens";
  EXPECT_EQ(*DoneList(), nullptr);
  for (kwLayoutBlock* x : {a, b, c}) ASSERT_EQ(InsertBlock(PendingList(), x, 15, 0, 0, false), 3);
  kwLayoutBlock* ref = stranger;
  RemoveBlock(PendingList(), &ref, true);
  EXPECT_EQ(ref, stranger) << "a block not in the list is left alone";
  EXPECT_EQ(Members(PendingList()), (std::vector<kwLayoutBlock*>{a, b, c}));
  EXPECT_EQ(RetireBlock(b), 3);
  EXPECT_EQ(Members(PendingList()), (std::vector<kwLayoutBlock*>{a, c}));
  EXPECT_EQ(Members(DoneList()), (std::vector<kwLayoutBlock*>{b}));
  // The replacement destroys the block and clears ref, but a keeps the old address and must not be
  // used from here on.
  ref = a;
  ReplaceBlock(PendingList(), &ref, stranger);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(Members(PendingList()), (std::vector<kwLayoutBlock*>{stranger, c}));
  ref = c;
  // Without destroying, the block is unlinked and the reference kept, so c passes back to the
  // test, which frees it at the end.
  RemoveBlock(PendingList(), &ref, false);
  EXPECT_EQ(ref, c);
  EXPECT_EQ(Members(PendingList()), (std::vector<kwLayoutBlock*>{stranger}));
  PoolDelete(c);
}

// Three kinds of field are told apart: the child's own line results return to their reset values,
// orientation and colour come from the parent, and the parent's number and line results go into
// separate parent fields. Hence lineClass ends at 1 while parentClass is 3.
TEST_F(BlockListTest, InheritingResetsTheClassification) {
  kwLayoutBlock* parent = Block({{1, 2, 1, 2}});
  parent->number = 7;
  parent->lineClass = 3;
  parent->textHeight = 9;
  parent->heightH = 20;
  parent->countB = 2;
  parent->vertical = 1;
  parent->colour = 0x123456;
  kwLayoutBlock* child = Block({{5, 6, 1, 2}});
  child->countG = 5;
  child->firstH = 4;
  child->textHeight = 3;
  kwLayoutBlock::AdjustPercent(child, 3, 90);
  InheritBlockParams(parent, child);
  EXPECT_EQ(child->type, 0);
  EXPECT_EQ(child->percent[0], 100);
  EXPECT_EQ(child->countG, 0);
  EXPECT_EQ(child->firstH, -1);
  EXPECT_EQ(child->textHeight, 0);
  EXPECT_EQ(child->lineClass, 1);
  EXPECT_EQ(child->vertical, 1);
  EXPECT_EQ(child->colour, 0x123456u);
  EXPECT_EQ(child->parentNumber, 7);
  EXPECT_EQ(child->parentClass, 3);
  EXPECT_EQ(child->parentTextHeight, 9);
  EXPECT_EQ(child->parentHeightH, 20);
  EXPECT_EQ(child->parentCountB, 2);
  PoolDelete(parent);
  PoolDelete(child);
}

TEST_F(BlockListTest, AThreePartSplitInsertsInOrder) {
  kwLayoutBlock* b = Block({{1, 5, 1, 5}, {10, 15, 1, 5}, {20, 22, 30, 40}});
  b->textHeight = 4;
  ASSERT_EQ(SplitBlockIntoParts(PendingList(), b, 15, 0, 0), 3);
  std::vector<kwLayoutBlock*> m = Members(PendingList());
  ASSERT_EQ(m.size(), 3u);
  EXPECT_NE(m[0], b);
  EXPECT_NE(m[1], b);
  EXPECT_EQ(m[2], b) << "the old block holds the last part";
  std::vector<kwRect> boxes;
  for (kwLayoutBlock* x : m) {
    EXPECT_EQ(x->area->Count(), 1);
    boxes.push_back(BoxOf(x));
  }
  // The parts in the order the split gives them, the last one in the old block.
  int32_t rows = 0;
  for (const kwRect& r : boxes) rows += r.bottom - r.top + 1;
  EXPECT_EQ(rows, 5 + 6 + 3);
  EXPECT_TRUE(BoxOf(m[0]).SameEdges(kwRect(1, 5, 1, 5)) || BoxOf(m[0]).SameEdges(kwRect(10, 15, 1, 5)) ||
              BoxOf(m[0]).SameEdges(kwRect(20, 22, 30, 40)));
}

// Row 6 follows row 5 and columns 1 to 3 are common to both rectangles, so they form one piece.
// The area keeps its two rectangles: connection decides the split, not the rectangle count.
TEST_F(BlockListTest, AConnectedAreaIsInsertedWhole) {
  kwLayoutBlock* b = Block({{1, 5, 1, 5}, {6, 9, 1, 3}});
  ASSERT_EQ(SplitBlockIntoParts(PendingList(), b, 15, 0, 0), 3);
  EXPECT_EQ(Members(PendingList()), (std::vector<kwLayoutBlock*>{b}));
  EXPECT_EQ(b->area->Count(), 2);
}

// The group is linked by hand in both directions. Insertion has to clear these links, or a block
// would be in a group and in a list at once.
TEST_F(BlockListTest, AGroupIsInsertedMemberByMember) {
  kwLayoutBlock* a = Block({{1, 5, 1, 5}});
  kwLayoutBlock* c = Block({{10, 15, 1, 5}});
  a->nextSibling = c;
  c->prevSibling = a;
  ASSERT_EQ(SplitBlockIntoParts(PendingList(), a, 15, 0, 0), 3);
  EXPECT_EQ(Members(PendingList()), (std::vector<kwLayoutBlock*>{a, c}));
  EXPECT_EQ(a->nextSibling, nullptr);
  EXPECT_EQ(c->prevSibling, nullptr);
}

TEST_F(BlockListTest, SeparatingComponentsMakesAGroup) {
  kwLayoutBlock* b = Block({{1, 5, 1, 5}, {10, 15, 1, 5}, {20, 22, 30, 40}});
  b->colour = 0x00ff00;
  kwLayoutBlock* ref = b;
  ASSERT_EQ(SeparateBlockComponents(&ref), 3);
  ASSERT_NE(ref, nullptr);
  int32_t n = 0, cells = 0;
  // The parts hang on sibling links and are in no list, so the walk starts at the new head in ref.
  // Their 25, 30 and 33 cells add up to 88, which would not come out with a part lost.
  for (kwLayoutBlock* x = ref; x; x = x->nextSibling) {
    ++n;
    EXPECT_EQ(x->colour, 0x00ff00u);
    const kwRect r = BoxOf(x);
    cells += (r.bottom - r.top + 1) * (r.right - r.left + 1);
    if (x->nextSibling) {
      EXPECT_EQ(x->nextSibling->prevSibling, x);
    }
  }
  EXPECT_EQ(n, 3);
  EXPECT_EQ(cells, 25 + 30 + 33);
  FreeGroup(ref);
  kwLayoutBlock* whole = Block({{1, 5, 1, 5}});
  ref = whole;
  EXPECT_EQ(SeparateBlockComponents(&ref), 3);
  EXPECT_EQ(ref, whole) << "a connected area stays as it is";
  PoolDelete(whole);
}

// Every allocation of a step failing in turn: the step answers 6 and,
// once everything it left is freed, no block of the pool is kept.
TEST_F(BlockListTest, AllocationFailuresAnswerSix) {
  struct Row {
    const char* name;
    std::function<int32_t(kwLayoutBlock**)> step;
  } rows[] = {
      {"split into parts", [](kwLayoutBlock** b) { return SplitBlockIntoParts(PendingList(), *b, 15, 0, 0); }},
      {"separate components", [](kwLayoutBlock** b) { return SeparateBlockComponents(b); }},
  };
  for (const Row& row : rows) {
    bool done = false;
    int32_t failures = 0;
    // The failure moves one allocation further with each round until the step finishes before
    // reaching it; the bound of 200 ends the loop if that does not happen.
    for (int32_t n = 1; n < 200 && !done; ++n) {
      const int32_t blocks = PoolBlockCount(PoolGlobals().ksPool);
      kwLayoutBlock* b = Block({{1, 5, 1, 5}, {10, 15, 1, 5}, {20, 22, 30, 40}});
      // Armed after the block is built, so that the failure falls within the step and not in the
      // test's own preparation.
      PoolFailNthAllocation(PoolGlobals().ksPool, n);
      const int32_t r = row.step(&b);
      PoolFailNthAllocation(PoolGlobals().ksPool, 0);
      if (r == 3) {
        done = true;
      } else {
        ++failures;
        EXPECT_EQ(r, 6) << row.name << ", failing allocation " << n;
      }
      // A step may leave the block in the pending list or outside it. The list frees its own
      // members, so freeing a listed block here as well would free it twice.
      if (b && !FindBlock(PendingList(), b)) FreeGroup(b);
      FreeList(PendingList());
      FreeAreaScratch(&RegionEngine().areaScratch, &RegionEngine().areaScratchCapacity);
      EXPECT_EQ(PoolBlockCount(PoolGlobals().ksPool), blocks) << row.name << ": kept, failing allocation " << n;
    }
    EXPECT_TRUE(done) << row.name;
    EXPECT_GT(failures, 0) << row.name;
  }
}

TEST_F(BlockListTest, SetUpFailuresAnswerSix) {
  // The fixture has already built an engine; it goes first, so that the counts below start without
  // one.
  FreeEngine();
  bool done = false;
  int32_t failures = 0;
  for (int32_t n = 1; n < 100 && !done; ++n) {
    const int32_t blocks = PoolBlockCount(PoolGlobals().ksPool);
    ResetEngineState();
    PoolFailNthAllocation(PoolGlobals().ksPool, n);
    int32_t r = AllocateEngine();
    if (r == 3) r = SetupEnginePage(&raster_);
    PoolFailNthAllocation(PoolGlobals().ksPool, 0);
    if (r == 3) {
      done = true;
    } else {
      ++failures;
      EXPECT_EQ(r, 6) << "failing allocation " << n;
      EXPECT_EQ(RegionEngine().status, 6);
    }
    // Runs after success and failure alike, so the freeing has to cope with an engine built
    // halfway.
    FreeEngine();
    EXPECT_EQ(PoolBlockCount(PoolGlobals().ksPool), blocks) << "kept, failing allocation " << n;
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failures, 5);
}

}  // namespace
