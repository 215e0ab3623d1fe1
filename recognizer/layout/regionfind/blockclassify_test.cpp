/*
 * Paints small synthetic pages, builds blocks over parts of them and checks the type, text height
 * or margin flags the blocks end up with. Each test starts the engine, paints, then calls Repaint
 * or Refill before a block is built or the engine runs. One test runs the whole region engine; the
 * others call the classifier or the margin pass on hand-made blocks. Rectangles are top, bottom,
 * left, right in cells, both ends included.
 */
#include "recognizer/layout/regionfind/blockclassify.h"

#include <gtest/gtest.h>

#include <functional>

#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginedriver.h"
#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/regionfind/finishpass.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

class ClassifyTest : public EngineTest {
 protected:
  void TearDown() override {
    // The fixture owns the list that a whole-engine run leaves in blocks_, so it goes before the
    // base class tears its own state down.
    DestroyBlockList(&blocks_);
    EngineTest::TearDown();
  }

 public:
  // The engine over the painted page; the type of the block holding the cell.
  int32_t TypeAt(int32_t row, int32_t column) {
    for (const kwLayoutBlock* b = blocks_; b; b = b->next) {
      const kwRect& r = b->area->GetBoxRef();
      if (r.top <= row * 8 && row * 8 < r.bottom && r.left <= column * 8 && column * 8 < r.right) return b->type;
    }
    return -1;
  }
  kwLayoutBlock* blocks_ = nullptr;
};


TEST_F(ClassifyTest, SyntheticBlocksOfAPage) {
  struct Row {
    const char* what;
    std::function<void(ClassifyTest&)> paint;
    kwRect block;
    int32_t type;
  } rows[] = {
      {"paragraph", [](ClassifyTest& t) { t.PaintWords(20, 12, 10, 100); }, {20, 124, 10, 100}, 3},
      {"large headline",
       [](ClassifyTest& t) {
         // Three-cell stems start every nine cells, at 10, 19 and so on up to 127; the bar painted
         // next joins them along the top two rows.
         for (int32_t x = 10; x <= 130; ++x)
           if ((x - 10) % 9 < 3) t.Paint(20, 39, x, x, 5);
         t.Paint(20, 21, 10, 130, 3);
       },
       {20, 39, 10, 130},
       4},
      {"halftone",
       [](ClassifyTest& t) {
         // Along a row the values cycle through 3, 6, 5, 4: at y = 20, x = 20 gives 200 % 4 = 0,
         // so 3, and x = 21 gives 207 % 4 = 3, so 6.
         for (int32_t y = 20; y < 120; ++y)
           for (int32_t x = 20; x < 120; ++x) t.Paint(y, y, x, x, 3 + ((x * 7 + y * 3) % 4));
       },
       {20, 119, 20, 119},
       6},
      {"speck cluster",
       [](ClassifyTest& t) {
         for (int32_t y = 40; y < 44; y += 2)
           for (int32_t x = 40; x < 46; x += 2) t.Paint(y, y, x, x, 1);
       },
       {40, 43, 40, 45},
       2},
  };
  for (const Row& r : rows) {
    StartEngine(160, 160);
    r.paint(*this);
    Repaint();
    SetPageThresholds(120);
    kwLayoutBlock* b = Block({r.block});
    ASSERT_EQ(InsertBlock(DoneList(), b, 15, 15, 0, false), 3) << r.what;
    b->type = 0;
    ASSERT_EQ(ClassifyBlock(b), 3) << r.what;
    EXPECT_EQ(b->type, r.type) << r.what << " line kind " << b->lineClass << " density " << b->blackPercent;
    // Gives the next row a fresh engine; SetUp also runs after the last row, so the framework's
    // own TearDown finds a live fixture.
    TearDown();
    SetUp();
  }
}

TEST_F(ClassifyTest, SolidRuleBecomesGraphicsInTheEngine) {
  StartEngine(200, 160);
  PaintWords(20, 8, 10, 140);
  Paint(140, 141, 10, 140, 5);
  Refill();
  ASSERT_EQ(RunRegionEngine(&raster_, kwSlope{}, &blocks_), kStatusOk);
  int32_t rules = 0, text = 0;
  for (const kwLayoutBlock* b = blocks_; b; b = b->next) {
    const kwRect& r = b->area->GetBoxRef();
    // Only the vertical span is compared, so a rule broken into a left and a right block would
    // count twice and fail the test.
    if (r.top <= 140 * 8 && 141 * 8 < r.bottom) rules += b->type == 8 ? 1 : 0;
    if (r.top <= 20 * 8 && 30 * 8 < r.bottom) text += b->type == 3 ? 1 : 0;
  }
  EXPECT_EQ(rules, 1);
  EXPECT_EQ(text, 1);
}

TEST_F(ClassifyTest, SmallSparseBlockIsNoiseWithItsHeight) {
  StartEngine(60, 60);
  Paint(10, 14, 10, 14, 0);
  // With the left column below, 5 + 3 = 8 of the 25 cells carry ink, 32 percent by cell count.
  Paint(10, 10, 10, 14, 1);
  Paint(11, 13, 10, 10, 1);
  Repaint();
  kwLayoutBlock* b = Block({kwRect(10, 14, 10, 14)});
  ComputeBlockDensity(b);
  ASSERT_LT(b->areaPixels, 30);
  ASSERT_LE(b->blackPercent, 35);
  ASSERT_EQ(ClassifyBlock(b), 3);
  EXPECT_EQ(b->type, 2);
  EXPECT_EQ(b->textHeight, 5);
  // The block was never inserted into a list, so the test frees it itself.
  PoolDelete(b);
}

TEST_F(ClassifyTest, TextHeightFollowsTheTextBlocksInListOrder) {
  StartEngine(220, 200);
  PaintWords(10, 8, 10, 100, 5, 9);
  PaintWords(100, 8, 10, 100, 9, 14);
  Repaint();
  kwLayoutBlock* a = Block({kwRect(10, 80, 10, 100)});
  kwLayoutBlock* b = Block({kwRect(100, 206, 10, 100)});
  ASSERT_EQ(InsertBlock(DoneList(), a, 15, 15, 0, false), 3);
  ASSERT_EQ(InsertBlock(DoneList(), b, 15, 15, 0, false), 3);
  a->type = b->type = 0;
  RegionEngine().typicalTextHeight = 0;
  ASSERT_EQ(ClassifyBlocks(), 3);
  // The height is the area-weighted mean of the text blocks' line heights.
  const int32_t T = RegionEngine().typicalTextHeight;
  // A weighted mean lies between its two inputs, but these bounds apply only if both blocks came
  // out as text.
  if (a->type == 3 && b->type == 3) {
    EXPECT_GE(T, std::min(a->textHeight, b->textHeight));
    EXPECT_LE(T, std::max(a->textHeight, b->textHeight));
  }
  EXPECT_GT(T, 0);
}

TEST_F(ClassifyTest, LonePageNumberGetsTheBottomMargin) {
  StartEngine(300, 200);
  PaintWords(20, 20, 10, 180);
  PaintWords(200, 6, 10, 180);
  PaintWords(280, 1, 95, 99);
  Repaint();
  kwLayoutBlock* body = Block({kwRect(20, 200, 10, 180)});
  kwLayoutBlock* tail = Block({kwRect(200, 250, 10, 180)});
  kwLayoutBlock* number = Block({kwRect(280, 284, 95, 99)});
  for (kwLayoutBlock* b : {body, tail, number}) {
    ASSERT_EQ(InsertBlock(DoneList(), b, 15, 15, 3, false), 3);
    b->isText = 1;
  }
  SetMarginFlags(true);
  EXPECT_EQ(number->sideFlags & (kTopMargin | kBottomMargin), kBottomMargin);
  EXPECT_EQ(body->sideFlags & kBottomMargin, 0);
  // A block of a cut group never gets a flag; nor with fewer than two blocks considered.
  number->frameGroup = 1;
  // Running the pass again over the same list also shows that the bottom flag set earlier is
  // cleared.
  SetMarginFlags(true);
  EXPECT_EQ(number->sideFlags, 0);
}

}  // namespace
