/*
 * Checks the adapters against the real structure routines, using small blocks whose expected
 * results can be worked out by hand. Most tests set block fields directly, call one adapter for
 * each row of a table and compare the result. The margin test instead fills the raster with a few
 * pixels, because trimming depends on where the ink lies. Blocks come from the knowledge-source
 * pool, and each test deletes its own.
 */
#include "recognizer/layout/regionfind/layoutroutines.h"

#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/image/rasterfixture.h"
#include "recognizer/layout/structure/layoutfixture.h"

namespace {

class LayoutRoutinesTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    Ink({}, 40);
  }
  // The block holds one rectangle, and the caller must release it with PoolDelete.
  static kwLayoutBlock* NewBlock(kwRect rect) {
    auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
    EXPECT_EQ(kwLayoutBlock::AddRect(b, rect), kStatusOk);
    return b;
  }
};

TEST_F(LayoutRoutinesTest, GapThresholdFollowsTheBlocksFields) {
  // Ten inked positions: a mean ink of 600 / 10 = 60.
  const std::vector<int16_t> profile{0, 5, 9, 9, 9, 2, 2, 9, 9, 9, 5, 0};
  // The 120 in the sums is twice the mean ink of 60. With 100 black pixels the mean is 10, so the
  // level before widening is (20 + 5) / 10 = 2, the 2 used in the capped row.
  struct Row {
    const char* name;
    int32_t mode;
    int16_t pitch, widen, widenLess;
    int32_t blackPixels;
    int16_t threshold;
  } rows[] = {
      {"across the lines", 1, 5, 0, 0, 600, 12},             // (120 + 5) / 10
      {"along the lines", 0, 5, 0, 0, 600, 5},               // (120 + 12) / 24
      {"along, no cross width", 0, -3, 0, 0, 600, 8},        // (16 x 5 + 5) / 10
      {"widened gaps", 1, 5, 1, 0, 600, 30},                 // 7 x 12 / 2 = 42, capped at 60 / 2
      {"widened a little", 1, 5, 1, 1, 600, 16},             // 4 x 12 / 3
      {"capped at half the mean ink", 1, 5, 1, 0, 100, 5},   // 7 x 2 / 2 = 7, cap 10 / 2
      {"no ink", 1, 5, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    kwLayoutBlock* b = NewBlock(kwRect(0, 9, 0, 9));
    b->bandPitch = row.pitch;
    b->widenGaps = row.widen;
    b->widenGapsLess = row.widenLess;
    b->blackPixels = row.blackPixels;
    // The starting values differ from every expected result, so an output that was left unwritten
    // shows up.
    int16_t mean = -1, valley = 99;
    EXPECT_EQ(ComputeGapThreshold(row.mode, b, profile.data(), int16_t(profile.size()), &mean, &valley), row.threshold)
        << row.name;
    EXPECT_EQ(mean, row.blackPixels / 10) << row.name;
    // These blocks have no line entries, so mode 1 reports -1. Mode 0 does not write the valley,
    // which is why it is not checked there.
    if (row.mode == 1) {
      EXPECT_EQ(valley, -1) << row.name;
    }
    PoolDelete(b);
  }
}

TEST_F(LayoutRoutinesTest, HighestLowValleyBetweenRegularLines) {
  const std::vector<int16_t> profile{0, 9, 9, 0, 9, 9, 0};
  kwLayoutBlock* b = NewBlock(kwRect(0, 9, 0, 9));
  b->blackPixels = 4 * 40;  // mean ink 40: valleys below 10 count
  b->lines = new (PoolGlobals().ksPool) ProfilePeak[3];
  b->lineCount = 3;
  // The inner values of the 'G' lines are 7 and 3, both below the limit of 10. The 'B' values 8
  // and 9 are below it too and would win if they were counted, so a result of 7 shows that they
  // are left out.
  const struct {
    char letter;
    int16_t startValue, nextValue;
  } lines[] = {{'G', 30, 7}, {'B', 8, 9}, {'G', 3, 0}};
  for (int i = 0; i < 3; ++i) {
    b->lines[i].letter = lines[i].letter;
    b->lines[i].startValue = lines[i].startValue;
    b->lines[i].nextValue = lines[i].nextValue;
  }
  int16_t mean = 0, valley = 0;
  ComputeGapThreshold(1, b, profile.data(), int16_t(profile.size()), &mean, &valley);
  EXPECT_EQ(mean, 40);
  // The first line's start and the last line's end do not count; the 'B' line not at all.
  EXPECT_EQ(valley, 7);
  PoolDelete(b);
}

TEST_F(LayoutRoutinesTest, ReviewTrimsWideNearlyEmptyMargins) {
  // Cells are indexed as row * 40 + column, so the ink lies at (6, 8), (12, 20) and (30, 35).
  RasterCells cells(40 * 40, 0);
  cells[6 * 40 + 8] = 1;  // a single pixel counts as empty
  cells[12 * 40 + 20] = 3;
  cells[30 * 40 + 35] = 1;  // outside the block
  FillRasterTables(raster_, raster_.black, cells);
  // In the first row, rows 2..11 hold at most one pixel and the cut keeps row 11, while rows
  // 13..20 go entirely. Columns 3..19 keep column 19 and columns 21..25 go, which leaves rows
  // 11..12 and columns 19..20. A block without ink has nothing to trim around and keeps its edges.
  struct Row {
    const char* name;
    kwRect area;
    bool reviewed;
    kwRect expected;
  } rows[] = {
      // Rows: a lead of 10 cut at its last row, a trail of 8; columns alike.
      {"margins cut around the ink", {2, 20, 3, 25}, false, {11, 12, 19, 20}},
      {"already reviewed", {2, 20, 3, 25}, true, {2, 20, 3, 25}},
      {"no ink", {22, 28, 0, 10}, false, {22, 28, 0, 10}},
  };
  for (const Row& row : rows) {
    kwLayoutBlock* b = NewBlock(row.area);
    // This field marks a block as reviewed, and a marked block keeps its margins.
    b->profileSplitDone = row.reviewed ? 1 : 0;
    // The block is trimmed in place, so the list must still start with the same block afterwards.
    kwLayoutBlock* list = b;
    EXPECT_EQ(ReviewPendingBlock(&b, &list, 0), 3) << row.name;
    EXPECT_EQ(list, b) << row.name;
    ASSERT_EQ(b->area->Count(), 1) << row.name;
    const kwRect& r = *b->area->GetAt(0);
    EXPECT_TRUE(r.SameEdges(row.expected)) << row.name << ": " << r.top << " " << r.bottom << " " << r.left << " "
                                           << r.right;
    PoolDelete(b);
  }
  // Without the flag a null list is accepted. The trim also renews the pixel counts: the lone
  // pixel at (6, 8) is cut away, leaving 3 black pixels in a 2 by 2 area.
  kwLayoutBlock* b = NewBlock(kwRect(2, 20, 3, 25));
  EXPECT_EQ(ReviewPendingBlock(&b, nullptr, 0), 3);
  EXPECT_EQ(b->blackPixels, 3);
  EXPECT_EQ(b->areaPixels, 2 * 2);
  PoolDelete(b);
}

// The band rules' kinds reach the engine in its own numbering: a solid band
// (11 there) is the engine's solid 12, which its rule search takes.
TEST_F(LayoutRoutinesTest, CrossPeakKindsInTheEnginesNumbering) {
  const struct {
    int32_t bandKind, expected;
  } kinds[] = {{6, 6}, {9, 9}, {10, 10}, {11, 12}, {12, 12}};
  for (const auto& k : kinds) EXPECT_EQ(EngineCrossPeakKind(k.bandKind), k.expected) << k.bandKind;

  LayoutRoutines().limits.pageBox = kwRect(0, 999, 0, 799);
  LayoutRoutines().typicalTextHeight = 10;
  kwLayoutBlock* b = NewBlock(kwRect(0, 99, 0, 99));
  b->lineClass = 3;
  b->textHeight = 10;
  b->bandPitch = -3;
  // The vector owns these peaks and the block only borrows them.
  std::vector<ProfilePeak> bands(2);
  b->bands = bands.data();
  b->bandCount = 2;
  const std::vector<int16_t> profile(100, 1);
  // The fills are 100 for the one-cell rule, 3000 / 50 = 60 for the dense band and 3500 / 50 = 70
  // for the one already solid. The other three all have a fill of 20, so fill alone does not tell
  // them apart: the faint band has a mass of only 100 and is open on both sides, and at a text
  // height of 10 a width of 19 is still regular while 20 is wide.
  struct Row {
    const char* name;
    int32_t kind;
    int16_t bodyWidth;
    int32_t bodySum, mass;
    uint8_t open, edge;
    int32_t expected;
  } rows[] = {
      {"a one-cell rule at the page edge", 15, 1, 100, 100, 1, 1, 12},
      {"a dense band", 15, 50, 3000, 50000, 0, 0, 12},
      {"a band judged solid before", 12, 50, 3500, 50000, 0, 0, 12},
      {"a faint band", 15, 5, 100, 100, 1, 0, 9},
      {"a text column", 15, 19, 380, 50000, 0, 0, 10},
      {"a wide band", 15, 20, 400, 50000, 0, 0, 6},
  };
  for (const Row& r : rows) {
    // Each row starts from a fresh peak, so nothing set for or by the previous row carries over.
    bands[0] = ProfilePeak{};
    bands[0].start = 10;
    bands[0].fallEnd = 60;
    bands[0].kind = r.kind;
    bands[0].bodyWidth = r.bodyWidth;
    bands[0].bodySum = r.bodySum;
    bands[0].walkArea = r.mass;
    bands[0].openBefore = bands[0].openAfter = r.open;
    bands[0].atPageEdge = r.edge;
    // The mean ink of 100 gives the fill bodySum x 100 / (100 x width).
    EXPECT_EQ(JudgeCrossPeak(b, 0, profile.data(), 100, 100, 5, 0), r.expected) << r.name;
  }
  // Detached before the delete, so the block does not reach PoolDelete still pointing at the
  // vector's memory.
  b->bands = nullptr;
  b->bandCount = 0;
  PoolDelete(b);
}

TEST_F(LayoutRoutinesTest, OtherRoutinesFindNothingAndDoNothing) {
  kwLayoutBlock* b = NewBlock(kwRect(0, 9, 0, 9));
  // Starts true so that the check below proves FindBlockCut clears it when it finds nothing.
  bool flag = true;
  int16_t m1 = 7, m2 = 7;
  // The calls run in order while the table is built. CutBlockAt therefore follows a search that
  // kept no cut, and it reports 5 as well.
  struct Row {
    const char* name;
    int32_t got, expected;
  } rows[] = {
      {"FindBlockCut", FindBlockCut(b, 0, &flag, &m1, &m2), 5},
      {"CutBlockAt", CutBlockAt(b, 0, 5), 5},
      {"ArrangeColumns", ArrangeColumns(), 3},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.expected) << row.name;
  EXPECT_FALSE(flag);
  EXPECT_FALSE(SeparatorBetween(b, b));
  PoolDelete(b);
}

}  // namespace
