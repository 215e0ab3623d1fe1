/*
 * Paints synthetic text lines on a test page and checks how a block is cut into strips, how the
 * peaks of the strips are counted and judged, and which line slots come out of them. Except for
 * the strip plans, each test paints first, calls Refill and only then measures its block, so the
 * density comes from the finished ink. The expected numbers follow from the painted geometry and
 * the strip base of 24 cells. A measured block is released by the test that asked for it.
 */
#include "recognizer/layout/regionfind/blocktexture.h"

#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginefixture.h"

namespace {

// T = 5 and Lg = 6: a strip base of 4 x 6 = 24 cells.
class BlockTextureTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine(200, 400);
  }
  // Lines of five rows every nine, words of four cells and gaps of two, over columns left..right.
  void PaintLines(int32_t top, int32_t count, int32_t left, int32_t right) {
    // Line k covers rows top + 9k to top + 9k + 4, so eight lines from row 10 end at row 77. Over
    // columns 0..95 the modulus gives sixteen words, the last one at 90..93.
    for (int32_t k = 0; k < count; ++k)
      for (int32_t x = left; x <= right; ++x)
        if ((x - left) % 6 < 4) Paint(top + 9 * k, top + 9 * k + 4, x, x, 5);
  }
  // The caller must hand the block to PoolDelete.
  kwLayoutBlock* Measured(const kwRect& r) {
    kwLayoutBlock* b = Block({r});
    ComputeBlockDensity(b);
    return b;
  }
};

// Box edges are inclusive: columns 0..46 make 47 cells, one short of two bases, while 0..47 make
// exactly 48. The 400 columns come out as eight strips of 50, and 100 rows as four of 25.
TEST_F(BlockTextureTest, StripPlans) {
  struct Row {
    const char* name;
    kwRect box;
    int32_t direction;
    int16_t count, width;
  } rows[] = {
      {"narrower than two strip bases", {0, 99, 0, 46}, 1, 0, 0},
      {"two bases", {0, 99, 0, 47}, 1, 2, 24},
      {"too low for four text heights", {0, 21, 0, 199}, 1, 0, 0},
      {"a hundred bases are cut into eight", {0, 99, 0, 399}, 1, 8, 50},
      {"horizontal strips by the height", {0, 99, 0, 99}, 0, 4, 25},
  };
  for (const Row& r : rows) {
    kwLayoutBlock* b = Measured(r.box);
    // Starting at -1 proves that both outputs are written even when no strip is planned.
    int16_t count = -1, width = -1;
    PlanStrips(b, r.direction, &count, &width);
    EXPECT_EQ(count, r.count) << r.name;
    EXPECT_EQ(width, r.width) << r.name;
    PoolDelete(b);
  }
}

TEST_F(BlockTextureTest, ANarrowBlockIsUndecided) {
  PaintLines(10, 6, 0, 40);
  Refill();
  kwLayoutBlock* b = Measured({5, 70, 0, 40});
  int32_t result = 0;
  // The 41 columns are fewer than the 48 that two strips need. The outputs start at 9, so the
  // zeros checked below must come from the call.
  int16_t text = 9, broad = 9, strips = 9, lines = 9, broadTotal = 9, best = 9;
  ASSERT_EQ(ClassifyBlockTexture(b, 1, false, &result, &text, &broad, &strips, &lines, &broadTotal, &best), 3);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(strips, 0);
  EXPECT_EQ(lines, 0) << "no strip was profiled";
  EXPECT_EQ(RegionEngine().stripBlock, nullptr);
  PoolDelete(b);
}

TEST_F(BlockTextureTest, TextReadsAsText) {
  PaintLines(10, 8, 0, 95);
  Refill();
  // The 96 columns make four strips, and rows 5..85 hold all eight painted lines.
  kwLayoutBlock* b = Measured({5, 85, 0, 95});
  int32_t result = 0;
  int16_t text = 0, broad = 0, strips = 0, lines = 0, broadTotal = 0, best = 0;
  ASSERT_EQ(ClassifyBlockTexture(b, 1, false, &result, &text, &broad, &strips, &lines, &broadTotal, &best), 3);
  EXPECT_EQ(strips, 4);
  EXPECT_EQ(lines, 32) << "eight lines in each strip";
  EXPECT_EQ(broadTotal, 0);
  EXPECT_EQ(text, 100);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(RegionEngine().meanLineHeight, 5);
  PoolDelete(b);
}

// Both strips hold the same five lines, so the line count cannot separate them. The band adds a
// peak 16 rows high to strip 0, hence the expected index 1.
TEST_F(BlockTextureTest, OfTwoEqualStripsTheOneWithFewerBroadPeaksWins) {
  PaintLines(10, 5, 0, 47);
  // A broad band in the first strip only.
  Paint(60, 75, 0, 23, 5);
  Refill();
  kwLayoutBlock* b = Measured({5, 80, 0, 47});
  int32_t result = 0;
  int16_t text = 0, broad = 0, strips = 0, lines = 0, broadTotal = 0, best = 0;
  ASSERT_EQ(ClassifyBlockTexture(b, 1, false, &result, &text, &broad, &strips, &lines, &broadTotal, &best), 3);
  EXPECT_EQ(strips, 2);
  EXPECT_EQ(lines, 10);
  EXPECT_EQ(broadTotal, 1);
  EXPECT_EQ(best, 1);
  PoolDelete(b);
}

TEST_F(BlockTextureTest, LineSlotsOfAStrip) {
  PaintLines(10, 3, 0, 47);
  Refill();
  kwLayoutBlock* b = Measured({5, 40, 0, 47});
  // The strip steps are called directly here, so the test supplies the work block they write to.
  RegionEngine().stripBlock = Block({});
  ASSERT_EQ(SetStripArea(b, 0, 23, 1), 3);
  ASSERT_EQ(FindStripPeaks(RegionEngine().minTextHeight, RegionEngine().maxTextHeight, 1), 3);
  BuildLineSlots(b, 1, 2, 0, 0, 23);
  const RegionEngineState& e = RegionEngine();
  ASSERT_EQ(e.slotCount, 3);
  EXPECT_EQ(e.slots[0].freeBefore, 1);
  EXPECT_EQ(e.slots[1].afterLine, 1);
  EXPECT_EQ(e.slots[2].freeAfter, 1);
  EXPECT_EQ(e.slots[0].bodyStart, 5) << "rows from the block's top";
  EXPECT_EQ(e.slots[0].height, 5);
  EXPECT_EQ(e.slots[1].lowLimit, e.slots[0].bottom + 1);
  EXPECT_GE(e.slots[0].highLimit, e.slots[0].bodyEnd) << "up to the next line's walk";
  EXPECT_LT(e.slots[0].highLimit, e.slots[1].bodyStart);
  EXPECT_EQ(e.slots[2].highLimit, 35) << "the last row of the block's box";
  EXPECT_EQ(e.slots[0].firstStrip, 1);
  EXPECT_EQ(e.slots[0].lastStrip, 0);
  PoolDelete(b);
}

TEST_F(BlockTextureTest, NoWorkBlockAnswersSix) {
  PaintLines(10, 8, 0, 95);
  Refill();
  kwLayoutBlock* b = Measured({5, 85, 0, 95});
  bool done = false;
  int32_t failures = 0;
  // Each round fails a later allocation until the call gets through. The bound of 40 keeps a call
  // that never succeeds from looping forever.
  for (int32_t n = 1; n < 40 && !done; ++n) {
    const int32_t blocks = PoolBlockCount(PoolGlobals().ksPool);
    int32_t result = 0;
    int16_t text = 0, broad = 0, strips = 0, lines = 0, broadTotal = 0, best = 0;
    PoolFailNthAllocation(PoolGlobals().ksPool, n);
    const int32_t r = ClassifyBlockTexture(b, 1, false, &result, &text, &broad, &strips, &lines, &broadTotal, &best);
    // Disarmed at once, so that the checks below cannot run into the planned failure.
    PoolFailNthAllocation(PoolGlobals().ksPool, 0);
    if (r == 3) {
      done = true;
    } else {
      ++failures;
      EXPECT_EQ(r, 6) << "failing allocation " << n;
    }
    EXPECT_EQ(PoolBlockCount(PoolGlobals().ksPool), blocks) << "kept, failing allocation " << n;
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failures, 0);
  PoolDelete(b);
}

}  // namespace
