/*
 * Checks the line grouping on small hand-made peak tables. Peak builds an entry, Table puts the
 * entries into the engine's zone table and links their groups, and the tests then call one routine
 * and read back the letters, counts and block line kind. The routines change the shared table in
 * place, so it is loaded anew before each case.
 */
#include "recognizer/layout/regionfind/linegrouping.h"

#include <vector>

#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/regionfind/linestate.h"
#include "recognizer/layout/regionfind/profilepeaks.h"

namespace {

// A zone peak: rows start..fallEnd, body bodyStart..bodyEnd, its top value
// and the values of the valleys before and after it.
ProfilePeak Peak(int16_t start, int16_t bodyStart, int16_t bodyEnd, int16_t fallEnd, int16_t top, int16_t before,
                 int16_t after, int32_t kind, char letter, char openBefore, char openAfter) {
  // Areas are the top value times the rows: top 40 over rows 0..7 gives a walkArea of 320. The
  // group links and fill are not set here.
  ProfilePeak p;
  p.start = start;
  p.startValue = before;
  p.bodyStart = bodyStart;
  p.bodyEnd = bodyEnd;
  p.bodyWidth = static_cast<int16_t>(bodyEnd - bodyStart + 1);
  p.peak = static_cast<int16_t>((bodyStart + bodyEnd) / 2);
  p.peakValue = top;
  p.fallEnd = fallEnd;
  p.fallEndValue = after;
  p.nextValue = after;
  p.walkArea = top * (fallEnd - start + 1);
  p.bodySum = top * p.bodyWidth;
  p.kind = kind;
  p.letter = letter;
  p.openBefore = openBefore;
  p.openAfter = openAfter;
  return p;
}

// Gives the tests a block 100 long and 100 thick and a line height of 5 rows, which makes the
// joining limit in GroupLines 87 tenths of a row.
class LineGroupingTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine(100, 100);
    block_ = Block({{0, 99, 0, 99}});
    block_->length = 100;
    block_->thickness = 100;
    LineAnalysis().lineHeight10 = 50;
  }
  void TearDown() override {
    PoolDelete(block_);
    EngineTest::TearDown();
  }
  void Table(const std::vector<ProfilePeak>& peaks) {
    PeakTable& z = RegionEngine().zonePeaks;
    z.count = static_cast<int16_t>(peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i) z.entries[i] = peaks[i];
    // Must follow the copying, since Peak leaves groupFirst and groupLast unset and the routines
    // find the end of a line through them.
    LinkPeakGroups(&z);
  }
  const ProfilePeak& At(int32_t i) const { return RegionEngine().zonePeaks.entries[i]; }

  kwLayoutBlock* block_ = nullptr;
};

// The first two rows differ only in the small peak's top: 4 * 10 = 40 still equals the line's top
// of 40, while 4 * 11 = 44 exceeds it.
TEST_F(LineGroupingTest, JoinTests) {
  struct Row {
    const char* name;
    std::vector<ProfilePeak> peaks;
    bool previous, next;
  } rows[] = {
      {"a quarter as high, touching the line before",
       {Peak(0, 2, 6, 7, 40, 0, 12, 0, 'G', 1, 0), Peak(7, 8, 8, 9, 10, 12, 0, 10, 'U', 0, 1)}, true, false},
      {"higher than a quarter",
       {Peak(0, 2, 6, 7, 40, 0, 12, 0, 'G', 1, 0), Peak(7, 8, 8, 9, 11, 12, 0, 10, 'U', 0, 1)}, false, false},
      {"a dot above the line after it",
       {Peak(0, 1, 1, 2, 10, 0, 12, 10, 'U', 1, 0), Peak(2, 3, 7, 9, 40, 12, 0, 0, 'G', 0, 1)}, false, true},
  };
  for (const Row& r : rows) {
    Table(r.peaks);
    EXPECT_EQ(CanJoinPrevious(0, 1), r.previous) << r.name;
    EXPECT_EQ(CanJoinNext(0, 1), r.next) << r.name;
  }
  Table(rows[0].peaks);
  EXPECT_FALSE(CanJoinPrevious(0, 0)) << "the first entry has none before it";
  EXPECT_FALSE(CanJoinNext(1, 1)) << "the last has none after it";
}

TEST_F(LineGroupingTest, APartJoinsItsLine) {
  Table({Peak(0, 2, 6, 7, 40, 0, 12, 0, 'G', 1, 0), Peak(7, 8, 8, 9, 10, 12, 0, 10, 'U', 0, 1),
         Peak(15, 17, 21, 23, 40, 0, 0, 0, 'G', 1, 1)});
  int16_t first = 0, last = 0, sv = 0, ev = 0;
  // Entries 0 and 1 span rows 2..8, 7 rows, and become one line. Heights 7 and 5 lie close enough
  // together for SplitTallLines to keep both as text.
  GroupLines(block_, 0, &first, &last, &sv, &ev);
  EXPECT_EQ(At(0).letter, 'G');
  EXPECT_EQ(At(1).letter, 'P');
  EXPECT_EQ(At(1).kind, 10);
  EXPECT_EQ(At(1).mark, 1) << "the line's last entry";
  EXPECT_EQ(At(2).letter, 'G');
  EXPECT_EQ(block_->countG, 2);
  EXPECT_EQ(block_->textHeight, 6) << "(2..8 and 17..21): (7 + 5) / 2";
}

TEST_F(LineGroupingTest, ADenseBandIsOneTallLine) {
  ProfilePeak band = Peak(0, 10, 20, 30, 90, 0, 0, 2, 'B', 1, 1);
  // Peak sets no fill, so the density is given here. The body of 11 rows is under a quarter of the
  // block's length of 100, as a dense band requires.
  band.fill = 500;
  Table({band});
  int16_t first = 0, last = 0, sv = 0, ev = 0;
  CollectLineStatistics(block_, &first, &last, &sv, &ev);
  EXPECT_EQ(At(0).letter, 'H');
  EXPECT_EQ(At(0).kind, 0);
  EXPECT_EQ(block_->countH, 1);
  EXPECT_EQ(block_->countG, 0);
  EXPECT_EQ(block_->heightH, 11);
  EXPECT_EQ(block_->firstH, 10);
  EXPECT_EQ(block_->headGroupFlag, 1) << "the one-line flag";
}

// Counts and ink sums are set by hand instead of by CollectLineStatistics, so each row tests one
// branch. In the last row 8 * 320 = 2560 is less than 2960, so the kind stays undecided.
TEST_F(LineGroupingTest, BlockLineKinds) {
  struct Row {
    const char* name;
    std::vector<ProfilePeak> peaks;
    int16_t textLines, tallLines;
    int32_t massG, massB;
    int32_t kind, result;
  } rows[] = {
      {"every peak an object", {Peak(0, 2, 6, 7, 40, 0, 0, 12, 'G', 1, 1), Peak(9, 10, 14, 15, 40, 0, 0, 11, 'B', 1, 1)},
       0, 0, 0, 640, 8, 0},
      {"an empty table", {}, 0, 0, 0, 0, 8, 0},
      {"text lines", {Peak(0, 2, 6, 7, 40, 0, 0, 0, 'G', 1, 1), Peak(9, 10, 14, 15, 40, 0, 0, 0, 'G', 1, 1)}, 2, 0,
       640, 0, 3, 1},
      {"one tall line alone", {Peak(0, 2, 30, 31, 40, 0, 0, 0, 'H', 1, 1)}, 0, 1, 1280, 0, 4, 1},
      {"broad ink outweighs the lines",
       {Peak(0, 2, 6, 7, 40, 0, 0, 0, 'G', 1, 1), Peak(9, 10, 40, 45, 40, 0, 0, 2, 'B', 1, 1)}, 1, 0, 320, 2960, 1, 0},
  };
  for (const Row& r : rows) {
    Table(r.peaks);
    block_->countG = r.textLines;
    block_->countH = r.tallLines;
    block_->countB = 0;
    block_->massG = r.massG;
    block_->massB = r.massB;
    // 29 is the body height of the tall line in the table, rows 2..30.
    block_->heightH = r.tallLines ? 29 : 0;
    EXPECT_EQ(SetBlockLineKind(block_, true), r.result) << r.name;
    EXPECT_EQ(block_->lineClass, r.kind) << r.name;
  }
}

}  // namespace
