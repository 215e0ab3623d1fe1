/*
 * Checks the line finder on painted pages, from whole blocks down to a single peak.
 * LineAnalysisTest paints lines or bars and either inserts a block, which leaves the copied
 * entries in it, or calls the measuring functions directly. JudgeLinePeakTest writes the peak
 * table by hand, so that one branch at a time can be reached. Both read and set the shared engine
 * state, which is why SetUp starts the engine again for each test.
 */
#include "recognizer/layout/regionfind/lineanalysis.h"

#include <vector>

#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/regionfind/linestate.h"

namespace {

class LineAnalysisTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine(200, 200);
  }
  // Lines of text: rows top + k * pitch .. + height - 1, words of four cells and gaps of two.
  void PaintLines(int32_t top, int32_t count, int32_t height, int32_t pitch, int32_t left, int32_t right) {
    for (int32_t k = 0; k < count; ++k)
      for (int32_t x = left; x <= right; ++x)
        if ((x - left) % 6 < 4) Paint(top + k * pitch, top + k * pitch + height - 1, x, x, 5);
  }
  // New text statistics for the page (S, Lg, T, then the rest as the fixture's).
  void Statistics(int16_t smallest, int16_t largest, int16_t typical) {
    // Slot 4 follows from the smallest height, (10 + 1) * 7 / 8 = 9 for 10, and slot 3 is left as
    // it was. The page is set up again afterwards so that the engine works with the new figures.
    int16_t* s = raster_.statistics.lines;
    s[0] = smallest;
    s[1] = largest;
    s[2] = typical;
    s[4] = static_cast<int16_t>((smallest + 1) * 7 / 8);
    ASSERT_EQ(SetupEnginePage(&raster_), 3);
  }
  static int32_t Count(const kwLayoutBlock* b, int32_t kind, char letter) {
    int32_t n = 0;
    for (int32_t i = 0; i < b->lineCount; ++i) n += b->lines[i].kind == kind && b->lines[i].letter == letter;
    return n;
  }
};

TEST_F(LineAnalysisTest, BlocksOfLines) {
  struct Row {
    const char* name;
    int32_t lines, height, pitch;
    int32_t textLines;
    int16_t lineHeight;
    int32_t lineKind;
  } rows[] = {
      {"six lines of five cells", 6, 5, 9, 6, 5, 3},
      {"touching lines: valleys that do not reach 0", 5, 5, 6, 5, 5, 3},
      {"a single line is a lone peak", 1, 5, 9, 1, 5, 3},
  };
  for (const Row& r : rows) {
    // The rows share one raster, so the ink of the row before has to go. The row with pitch 6 then
    // gets thin ink in rows 25, 31, 37 and 43, which keeps its valleys above 0.
    std::fill(cells_.begin(), cells_.end(), 0);
    PaintLines(20, r.lines, r.height, r.pitch, 10, 150);
    // Touching lines: some ink in the row between them.
    if (r.pitch == r.height + 1)
      for (int32_t k = 1; k < r.lines; ++k) Paint(19 + k * r.pitch, 19 + k * r.pitch, 10, 25, 2);
    Repaint();
    kwLayoutBlock* b = Block({{15, 80, 5, 160}});
    ASSERT_EQ(InsertBlock(PendingList(), b, 15, 0, 0, false), 3) << r.name;
    EXPECT_EQ(Count(b, 0, 'G'), r.textLines) << r.name;
    EXPECT_EQ(b->countG, r.textLines) << r.name;
    EXPECT_EQ(b->textHeight, r.lineHeight) << r.name;
    EXPECT_EQ(b->lineClass, r.lineKind) << r.name;
    EXPECT_GT(b->bandCount, 0) << r.name;
    FreeList(PendingList());
  }
}

TEST_F(LineAnalysisTest, UniformBroadPeaksBecomeTextLines) {
  // Largest text height 18: three clean peaks 20 high beside three 18 high.
  Statistics(10, 18, 18);
  int32_t top = 5;
  // A gap of three empty rows after each bar keeps all valleys at 0, so the peaks are clean and
  // width alone separates G from B.
  for (int32_t h : {18, 20, 18, 20, 18, 20}) {
    Paint(top, top + h - 1, 10, 109);
    top += h + 3;
  }
  Refill();
  kwLayoutBlock* b = Block({{2, 140, 5, 115}});
  // AnalyseZoneLines makes this call before measuring; a test that enters at MeasureZoneLines has
  // to make it itself.
  ComputeBlockDensity(b);
  int16_t narrowest = 0, widest = 0, length = 0, density = 0;
  int32_t widthSum = 0;
  ASSERT_EQ(MeasureZoneLines(b, &narrowest, &widest, &length, &widthSum, &density), 3);
  EXPECT_EQ(RegionEngine().zonePeaks.count, 6);
  EXPECT_EQ(b->countG, 6);
  EXPECT_EQ(b->countB, 0);
  // 3 * 18 + 3 * 20: the widths of the promoted peaks are in the sum, and the widest line below
  // rises from 18 to 20 with them.
  EXPECT_EQ(widthSum, 114);
  EXPECT_EQ(b->textHeight, 19) << "round(114 / 6)";
  EXPECT_EQ(LineAnalysis().lineHeight10, 190);
  EXPECT_EQ(narrowest, 18);
  EXPECT_EQ(widest, 20);
  PoolDelete(b);
}

TEST_F(LineAnalysisTest, NoTextLinesNoLineHeight) {
  // Seven marks, each one row high and two cells wide and shifted from the last, form peaks too
  // thin for text. There is ink, so the result is still 3, with the typical height standing in for
  // the measured one.
  for (int32_t y = 20; y < 60; y += 6) Paint(y, y, 20 + y, 21 + y);
  Refill();
  kwLayoutBlock* b = Block({{15, 70, 15, 110}});
  int16_t narrowest = 0, widest = 0;
  ASSERT_EQ(AnalyseZoneLines(b, &narrowest, &widest), 3);
  EXPECT_EQ(b->countG, 0);
  EXPECT_EQ(b->textHeight, 0);
  EXPECT_EQ(LineAnalysis().lineHeight10, 10 * RegionEngine().typicalTextHeight);
  for (int32_t i = 0; i < RegionEngine().zonePeaks.count; ++i) EXPECT_EQ(RegionEngine().zonePeaks.entries[i].letter, 'N');
  PoolDelete(b);
}

TEST_F(LineAnalysisTest, ASolidBarIsAnObject) {
  Paint(30, 37, 10, 160, 7);
  Refill();
  kwLayoutBlock* b = Block({{25, 42, 5, 165}});
  ASSERT_EQ(InsertBlock(PendingList(), b, 15, 0, 0, false), 3);
  ASSERT_EQ(b->lineCount, 1);
  EXPECT_EQ(b->lines[0].kind, 12) << "the band test calls it solid";
  EXPECT_EQ(b->lineClass, 8) << "every peak an object";
  EXPECT_EQ(b->countG, 0);
}

TEST_F(LineAnalysisTest, NothingInkedNothingFound) {
  kwLayoutBlock* b = Block({{25, 42, 5, 165}});
  int16_t narrowest = 0, widest = 0;
  EXPECT_EQ(AnalyseZoneLines(b, &narrowest, &widest), 5);
  // The block is recorded even when nothing was found.
  EXPECT_EQ(LineAnalysis().zoneBlock, b);
  // An empty block is no failure for InsertBlock: it goes in without line entries.
  ASSERT_EQ(InsertBlock(PendingList(), b, 15, 0, 0, false), 3);
  EXPECT_EQ(b->lines, nullptr);
  EXPECT_EQ(b->lineCount, 0);
}

TEST_F(LineAnalysisTest, LineAnalysisRunsOutOfMemoryOnlyAtItsCopies) {
  PaintLines(20, 4, 5, 9, 10, 150);
  Refill();
  bool done = false;
  int32_t failures = 0;
  // Fails the first allocation, then the second, and so on, until an insertion gets through
  // without reaching the failing one.
  for (int32_t n = 1; n < 50 && !done; ++n) {
    // Counted before the block is made and compared after the list is freed, so a leak on any
    // failure path shows up as a difference.
    const int32_t blocks = PoolBlockCount(PoolGlobals().ksPool);
    kwLayoutBlock* b = Block({{15, 60, 5, 160}});
    PoolFailNthAllocation(PoolGlobals().ksPool, n);
    const int32_t r = InsertBlock(PendingList(), b, 15, 0, 0, true);
    // Failing is switched off again before the checks and the clean-up.
    PoolFailNthAllocation(PoolGlobals().ksPool, 0);
    if (r == 3) {
      done = true;
      EXPECT_EQ(b->countG, 4);
    } else {
      ++failures;
      EXPECT_EQ(r, 6) << "failing allocation " << n;
    }
    FreeList(PendingList());
    EXPECT_EQ(PoolBlockCount(PoolGlobals().ksPool), blocks) << "kept, failing allocation " << n;
  }
  EXPECT_TRUE(done);
  // The copies into lines and bands fail in turn, so the third round succeeds.
  EXPECT_EQ(failures, 2) << "the two line-entry arrays";
}

}  // namespace

namespace {

// JudgeLinePeak on one zone peak of a hand-made table over a painted block.
class JudgeLinePeakTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine(100, 200);
    // Expected line height in tenths. It is used as it stands because the table below has four
    // peaks; with fewer, JudgeLinePeak would turn to the parent or typical height.
    LineAnalysis().lineHeight10 = 50;
  }
  // One flag opens or closes both sides, and the top sits on the first body position. Kind 15 is
  // the undecided state, so a test can tell whether the judging changed it.
  static ProfilePeak Entry(int16_t start, int16_t bodyStart, int16_t bodyEnd, int16_t fallEnd, int16_t top,
                           int16_t before, int16_t after, int32_t bodySum, char open) {
    ProfilePeak p;
    p.start = start;
    p.startValue = before;
    p.bodyStart = bodyStart;
    p.bodyEnd = bodyEnd;
    p.bodyWidth = static_cast<int16_t>(bodyEnd - bodyStart + 1);
    p.peak = bodyStart;
    p.peakValue = top;
    p.fallEnd = fallEnd;
    p.nextValue = after;
    p.bodySum = bodySum;
    p.walkArea = bodySum;
    p.openBefore = p.openAfter = open;
    p.kind = 15;
    return p;
  }
};

TEST_F(JudgeLinePeakTest, BranchesOfTheBandTest) {
  // A bar of solid ink over rows 20..27 of a block whose box starts at row 10.
  Paint(20, 27, 10, 160, 7);
  Refill();
  struct Row {
    const char* name;
    ProfilePeak peak;
    int16_t criterion, level;
    bool decided;
    int32_t kind;
  } rows[] = {
      {"closed valleys, not dense: undecided without a band test", Entry(8, 10, 14, 16, 100, 60, 60, 500, 0), 20, 0,
       false, 15},
      {"dense, within the gap width: the band test decides at once", Entry(9, 10, 17, 18, 1057, 0, 0, 8456, 1), 90, 0,
       true, 12},
      {"dense but a high valley beside it spares it", Entry(9, 10, 17, 18, 1057, 900, 0, 8456, 0), 20, 600, false,
       15},
  };
  // In the second row a width of 80 tenths fits the criterion of 90, so the band test answers at
  // once. In the third, twice the level of 600 exceeds the peak of 1057, which skips that path;
  // the valley of 900 is over a quarter of the peak and blocks the band test, and closed sides
  // leave it undecided.
  for (const Row& r : rows) {
    kwLayoutBlock* b = Block({{10, 40, 5, 165}});
    ComputeBlockDensity(b);
    PeakTable& z = RegionEngine().zonePeaks;
    z.count = 4;
    // Filler peaks put the tested one at index 1 of 4, away from the rules for lone, first and
    // last peaks.
    for (int i = 0; i < 4; ++i) z.entries[i] = Entry(0, 0, 0, 0, 1, 0, 0, 1, 1);
    z.entries[1] = r.peak;
    RegionEngine().gapWidthCriterion = r.criterion;
    int16_t width = -1;
    const int16_t* values = Profile().work;
    EXPECT_EQ(JudgeLinePeak(b, 1, 1, values, 160, r.level, 0, &width), r.decided) << r.name;
    EXPECT_EQ(z.entries[1].kind, r.kind) << r.name;
    PoolDelete(b);
  }
}

}  // namespace
