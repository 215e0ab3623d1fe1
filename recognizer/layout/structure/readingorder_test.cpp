#include "recognizer/layout/structure/readingorder.h"

#include <gtest/gtest.h>

#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/layoutfixture.h"
#include "recognizer/testks/recenv.h"

namespace {

struct BlockSpec {
  kwRect box;
  bool text = true;
  int32_t sideFlags = 0;
};

class ReadingOrderTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
  }
  void TearDown() override {
    FreeRelationStorage();
    DropBlocks();
    LayoutTest::TearDown();
  }
  void Build(const std::vector<BlockSpec>& specs) {
    DropBlocks();
    kwLayoutBlock** tail = &head_;
    for (const BlockSpec& d : specs) {
      auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
      EXPECT_EQ(kwLayoutBlock::AddRect(b, d.box), kStatusOk);
      if (d.text) kwLayoutBlock::AdjustPercent(b, 3, 90);
      else kwLayoutBlock::AdjustPercent(b, 6, 90);
      b->sideFlags = d.sideFlags;
      *tail = b;
      tail = &b->next;
    }
    LayoutRoutines().doneList = head_;
  }
  void DropBlocks() {
    DropList(&head_);
    LayoutRoutines().doneList = nullptr;
  }
  // The positions of the text blocks in list order, empty without an order.
  std::vector<int16_t> Order(int32_t mode) {
    int16_t count = -1;
    EXPECT_EQ(ResolveBlockRelations(mode, &count), 3);
    if (count <= 0) return {};
    const int16_t* r = LayoutRoutines().orderResult[mode];
    return std::vector<int16_t>(r, r + count);
  }
  kwLayoutBlock* head_ = nullptr;
};

TEST_F(ReadingOrderTest, OrdersOfSmallPages) {
  struct Row {
    const char* name;
    std::vector<BlockSpec> blocks;
    int32_t mode;
    std::vector<int16_t> expected;
  } rows[] = {
      {"no text block", {{{0, 9, 0, 9}, false}}, 0, {}},
      {"one text block", {{{0, 9, 0, 9}}}, 0, {0}},
      // Two columns side by side, the right one listed first.
      {"columns left to right",
       {{{0, 200, 300, 500}}, {{0, 200, 0, 200}}},
       0,
       {1, 0}},
      // Three blocks above one another with a picture between the first two.
      {"stacked top to bottom",
       {{{300, 340, 0, 400}}, {{0, 40, 0, 400}}, {{150, 190, 0, 400}}, {{60, 130, 0, 400}, false}},
       1,
       {2, 0, 1}},
      // A block with side bit 0 comes first, one with side bit 1 last,
      // whatever their places.
      {"side bits",
       {{{0, 40, 0, 400}, true, 2}, {{100, 140, 0, 400}}, {{300, 340, 0, 400}, true, 1}},
       1,
       {2, 1, 0}},
  };
  for (const Row& r : rows) {
    Build(r.blocks);
    EXPECT_EQ(Order(r.mode), r.expected) << r.name;
    FreeRelationStorage();
  }
}

TEST_F(ReadingOrderTest, JoinedBlocksReadKeeperThenAbsorbed) {
  // Two lines of one paragraph, nothing around them: the comparison joins
  // them, one matrix index remains, and both get positions.
  Build({{{50, 60, 0, 400}}, {{0, 10, 0, 400}}});
  EXPECT_EQ(Order(1), (std::vector<int16_t>{1, 0}));
}

TEST_F(ReadingOrderTest, ComparisonAnswersAndJoins) {
  // Pairs compared with no other item around.
  struct Row {
    const char* name;
    BlockSpec p, q;
    int32_t mode;
    int32_t answer;
    bool join;
  } rows[] = {
      {"above, clear flanks: joined", {{0, 10, 0, 400}}, {{50, 60, 0, 400}}, 1, 1, true},
      {"below first given", {{50, 60, 0, 400}}, {{0, 10, 0, 400}}, 1, -1, true},
      {"beside, clear: joined", {{0, 200, 0, 200}}, {{0, 200, 300, 500}}, 0, 1, true},
      {"side bit 0 first, no join", {{100, 140, 0, 400}}, {{0, 40, 0, 400}, true, 1}, 1, -1, false},
      {"side bit 1 last, no join", {{0, 40, 0, 400}, true, 2}, {{100, 140, 0, 400}}, 1, -1, false},
      {"different side words never join", {{0, 40, 0, 400}, true, 4}, {{100, 140, 0, 400}}, 1, 1, true},
      {"equal side bits join", {{0, 40, 0, 400}, true, 3}, {{100, 140, 0, 400}, true, 3}, 1, 1, true},
  };
  for (const Row& r : rows) {
    Build({r.p, r.q});
    OrderItem items[2];
    kwLayoutBlock* b = head_;
    for (OrderItem& it : items) {
      it.block = b;
      MeasureBlockExtent(b, false);
      it.box = b->box;
      b = b->next;
    }
    OrderItem* text[2] = {&items[0], &items[1]};
    bool join = false;
    EXPECT_EQ(CompareOrderItems(&items[0], &items[1], r.mode, text, 2, nullptr, 0, &join), r.answer) << r.name;
    EXPECT_EQ(join, r.join) << r.name;
  }
}

TEST_F(ReadingOrderTest, GutterBetweenColumnsKeepsThemApart) {
  // Two side-by-side columns, the right one higher up, and a third block
  // with a rectangle in the upper-left band: in mode 0 the right column is
  // read first, unless a column gutter lies between the two.
  Build({{{100, 400, 0, 200}}, {{0, 300, 300, 500}}, {{20, 60, 150, 250}}});
  OrderItem items[3];
  kwLayoutBlock* b = head_;
  for (OrderItem& it : items) {
    it.block = b;
    MeasureBlockExtent(b, false);
    it.box = b->box;
    b = b->next;
  }
  OrderItem* text[3] = {&items[0], &items[1], &items[2]};
  struct Row {
    const char* name;
    int16_t narrowLeft, narrowRight;
    bool withGutter;
    int32_t answer;
  } rows[] = {
      {"no gutter", 0, 0, false, -1},
      {"a gutter between the columns", 255, 290, true, 1},
      {"a gutter with an empty range", 500, 0, true, 1},
      {"a gutter reaching into the left column", 150, 290, true, -1},
  };
  kwLayoutRoutineState& s = LayoutRoutines();
  for (const Row& r : rows) {
    s.gutterCount = r.withGutter ? 1 : 0;
    s.gutters[0] = Gutter{};
    s.gutters[0].rect = kwRect(0, 400, 240, 290);
    s.gutters[0].narrowLeft = r.narrowLeft;
    s.gutters[0].narrowRight = r.narrowRight;
    bool join = true;
    EXPECT_EQ(CompareOrderItems(&items[0], &items[1], 0, text, 3, nullptr, 0, &join), r.answer) << r.name;
    EXPECT_FALSE(join) << r.name;
  }
  s.gutterCount = 0;
}

TEST_F(ReadingOrderTest, ClosureOfChainsAndCycles) {
  struct Row {
    const char* name;
    int16_t n;
    std::vector<uint8_t> m;
    bool total, cycle;
  } rows[] = {
      {"chain of four", 4, {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}, true, false},
      {"two apart", 3, {0, 1, 0, 0, 0, 0, 0, 0, 0}, false, false},
      {"cycle of three", 3, {0, 1, 0, 0, 0, 1, 1, 0, 0}, true, true},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> c(r.m.size()), p(r.m.size()), q(r.m.size());
    bool total = false, cycle = false;
    CloseRelation(r.n, r.m.data(), c.data(), p.data(), q.data(), &total, &cycle);
    EXPECT_EQ(total, r.total) << r.name;
    EXPECT_EQ(cycle, r.cycle) << r.name;
  }
}

TEST_F(ReadingOrderTest, TooManyItemsGiveNoOrder) {
  // 31 blocks side by side in a row, each separated from the next by a
  // picture standing between them: nothing joins.
  std::vector<BlockSpec> page;
  for (int i = 0; i < 31; ++i) {
    page.push_back({{0, 100, int16_t(i * 40), int16_t(i * 40 + 20)}});
    page.push_back({{0, 100, int16_t(i * 40 + 25), int16_t(i * 40 + 35)}, false});
  }
  Build(page);
  EXPECT_TRUE(Order(0).empty());
  page.resize(60);
  Build(page);
  const std::vector<int16_t> thirty = Order(0);
  ASSERT_EQ(thirty.size(), 30u);
  for (int16_t k = 0; k < 30; ++k) EXPECT_EQ(thirty[k], k);
  // More than 200 text blocks are not ordered at all.
  std::vector<BlockSpec> many;
  for (int i = 0; i < 201; ++i) many.push_back({{int16_t(i * 10), int16_t(i * 10 + 5), 0, 100}});
  Build(many);
  EXPECT_TRUE(Order(1).empty());
}

}  // namespace

namespace {

TEST_F(ReadingOrderTest, ColumnsOfParagraphsInBothModes) {
  // Listed column by column: four columns of five paragraphs.
  std::vector<BlockSpec> page;
  for (int c = 0; c < 4; ++c)
    for (int p = 0; p < 5; ++p)
      page.push_back({{int16_t(p * 30), int16_t(p * 30 + 24), int16_t(c * 120), int16_t(c * 120 + 100)}});
  Build(page);
  // Mode 1 reads each column down before the next; mode 0 lets an upper
  // block beside the next column's come first and so reads across.
  std::vector<int16_t> down(20), across(20);
  for (int16_t k = 0; k < 20; ++k) {
    down[k] = k;
    across[k] = static_cast<int16_t>((k % 5) * 4 + k / 5);
  }
  EXPECT_EQ(Order(1), down);
  EXPECT_EQ(Order(0), across);
  // With rules between the columns the paragraphs of a column join: both
  // modes read down each column.
  for (int c = 0; c < 3; ++c) page.push_back({{0, 144, int16_t(c * 120 + 109), int16_t(c * 120 + 111)}, false});
  Build(page);
  EXPECT_EQ(Order(1), down);
  EXPECT_EQ(Order(0), down);
}

}  // namespace

namespace {

TEST_F(ReadingOrderTest, AllocationFailuresAnswerSixAndLeaveNothing) {
  Pool* pool = PoolGlobals().ksPool;
  Build({{{0, 40, 0, 400}}, {{100, 140, 0, 400}}, {{60, 80, 0, 400}, false}, {{200, 240, 0, 400}}});
  bool succeeded = false;
  int32_t failures = 0;
  for (int32_t n = 1; n < 100 && !succeeded; ++n) {
    const int32_t blocks = PoolBlockCount(pool);
    PoolFailNthAllocation(pool, n);
    int16_t count = -1;
    const int32_t r = ResolveBlockRelations(1, &count);
    PoolFailNthAllocation(pool, 0);
    if (r == 6) {
      ++failures;
      EXPECT_EQ(count, 0) << n;
      FreeRelationStorage();
      EXPECT_EQ(PoolBlockCount(pool), blocks) << "allocation " << n;
      continue;
    }
    ASSERT_EQ(r, 3) << n;
    EXPECT_EQ(count, 3) << n;
    succeeded = true;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failures, 0);
}

}  // namespace
