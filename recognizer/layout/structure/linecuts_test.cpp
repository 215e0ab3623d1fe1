/*
 * Runs the cut search, scoring and cutting steps on small hand-made blocks and compares the
 * results with fixed numbers. Some tests call one step with table rows; others put candidates or
 * line arrays in place by hand, so that a step can be tried without the search before it. Where a
 * block has to be analysed, TestLines and TestBands stand in for the real analysers and
 * gLinesPerBlock tells the first how many lines to report. Limits, candidate tables, thresholds
 * and the pending list live in the shared LayoutRoutines() record, so a test sets what it needs
 * first and TearDown clears the list, the analysers and the line count.
 */
#include "recognizer/layout/structure/linecuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/image/rasterfixture.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/layoutfixture.h"
#include "recognizer/testks/recenv.h"

namespace {

// Lines the test analysis gives every block: countG 'G' text lines of
// kind 0 over its box, one per 10 rows.
int16_t gLinesPerBlock = 0;
int32_t TestLines(kwLayoutBlock* block, int32_t) {
  const int16_t n = gLinesPerBlock;
  // With no lines asked for, the block is left untouched and 5 is returned, which lets a test make
  // parts that find no text of their own.
  if (n <= 0) return 5;
  block->lines = static_cast<ProfilePeak*>(PoolAlloc(sizeof(ProfilePeak) * n, 0, PoolGlobals().ksPool));
  if (!block->lines) return 6;
  // The pool hands out raw memory, so the array is built in place; the empty parentheses give the
  // fields not set below a defined value.
  ProfilePeak* l = new (block->lines) ProfilePeak[n]();
  for (int16_t i = 0; i < n; ++i) {
    l[i].kind = 0;
    l[i].letter = 'G';
    l[i].start = l[i].bodyStart = static_cast<int16_t>(10 * i);
    l[i].fallEnd = l[i].bodyEnd = static_cast<int16_t>(10 * i + 6);
    l[i].bodyWidth = 7;
    l[i].peakValue = 20;
    // Each line is a group of its own, open on both sides.
    l[i].groupFirst = l[i].groupLast = i;
    l[i].openBefore = l[i].openAfter = 1;
  }
  block->lineCount = n;
  block->countG = n;
  block->lineClass = 3;
  return 3;
}
int32_t TestBands(kwLayoutBlock* block, int32_t) {
  block->bands = static_cast<ProfilePeak*>(PoolAlloc(sizeof(ProfilePeak), 0, PoolGlobals().ksPool));
  if (!block->bands) return 6;
  new (block->bands) ProfilePeak();
  block->bands[0].peakValue = 5;
  block->bandCount = 1;
  return 3;
}

class LineCutTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    // The rectangle takes top, bottom, left, right, so the page has 1000 rows and 800 columns.
    LayoutRoutines().limits.pageBox = kwRect(0, 999, 0, 799);
    LayoutRoutines().typicalTextHeight = 10;
  }
  // The record outlives the test, so blocks still pending are dropped and the replaced analysers
  // taken out before the base class tears down its part.
  void TearDown() override {
    kwLayoutRoutineState& s = LayoutRoutines();
    DropList(&s.pendingList);
    s.analysers = kwLineAnalysers{};
    gLinesPerBlock = 0;
    LayoutTest::TearDown();
  }
};

// Whites of 9 and 10 against a height of 10 both score 2500, and 14 scores 400 more for its 4
// extra units. A typical height of 0 still gives a score: 3 units make 300.
TEST_F(LineCutTest, GapScores) {
  struct Row {
    int32_t white, typical, score;
  } rows[] = {{0, 10, 0}, {1, 10, 100}, {9, 10, 2500}, {10, 10, 2500}, {14, 10, 2900}, {3, 0, 300}};
  for (const Row& r : rows) EXPECT_EQ(GapScore(r.white, r.typical), r.score) << r.white << " " << r.typical;
}

// For two scores the level is their mean, (100 + 400) / 2 = 250, so only the second stays. With
// three it is the square root of 100 * 900 = 300, and a score equal to the level is kept. The last
// two rows return 3 with an empty table, so the count has to be read along with the result.
TEST_F(LineCutTest, KeepingConvincingCuts) {
  struct Row {
    const char* name;
    std::vector<int32_t> scores;
    bool weak, trialOnly;
    int32_t result;
    std::vector<int16_t> keptIndexes;
  } rows[] = {
      {"100 and 160 are close", {100, 160}, false, false, 3, {1, 2}},
      {"100 and 400: the keep level 250", {100, 400}, false, false, 5, {2}},
      {"a weak set is cut at the keep level", {1, 160}, true, false, 5, {2}},
      // Three: the geometric mean of 100 and 900 is 300.
      {"three by the geometric mean", {900, 100, 300}, false, false, 5, {1, 3}},
      {"nothing convincing", {1, 1}, true, false, 3, {}},
      {"only untried column candidates", {100, 160}, false, true, 3, {}},
  };
  for (const Row& r : rows) {
    CutCandidate table[kCutCandidateCapacity];
    int32_t scores[kCutCandidateCapacity];
    int16_t n = static_cast<int16_t>(r.scores.size());
    for (int16_t k = 0; k < n; ++k) {
      table[k] = CutCandidate{};
      // Indexes start at 1 and follow the input order, so the list of kept indexes shows which
      // candidates survived and that their order did not change.
      table[k].index = static_cast<int16_t>(k + 1);
      scores[k] = r.scores[k];
    }
    const int32_t mn = *std::min_element(r.scores.begin(), r.scores.end());
    const int32_t mx = *std::max_element(r.scores.begin(), r.scores.end());
    EXPECT_EQ(KeepScoredCuts(table, &n, scores, r.weak, mn, mx, r.trialOnly), r.result) << r.name;
    std::vector<int16_t> kept;
    for (int16_t k = 0; k < n; ++k) kept.push_back(table[k].index);
    EXPECT_EQ(kept, r.keptIndexes) << r.name;
  }
}

// Values that satisfy each row break rule, with T0 = 5 and G = 20.
struct RowRuleCase {
  int16_t rule;
  int16_t values[kRowBreakValues];
};
// Each entry is the rule number, then kindLow, kindHigh, depth, white and dense. Rule 4, for
// example, has depth 5, equal to T0, and white 21, one above G.
const RowRuleCase kRowCases[] = {
    {0, {0, 2, 5, 0, 0}},  {1, {0, 2, 5, 0, 1}},   {2, {0, 8, 5, 0, 0}},   {3, {0, 11, 5, 0, 0}},
    {4, {0, 3, 5, 21, 0}}, {5, {9, 3, 99, 1, 0}},  {6, {3, 9, 99, 0, 0}},  {7, {3, 5, 5, 11, 0}},
    {8, {3, 4, 5, 0, 0}},  {9, {4, 6, 5, 0, 0}},   {10, {3, 12, 5, 0, 0}},
};

TEST_F(LineCutTest, EachRowBreakRuleMatchesItsCase) {
  kwLayoutRoutineState& s = LayoutRoutines();
  s.rowThresholdBefore = 5;
  s.rowMinBreakGap = 20;
  const kwCondition* rules = RowBreakRules();
  int16_t alive[kRowBreakRules];
  for (const RowRuleCase& c : kRowCases) {
    // Passing one row of the table with a rule count of 1 tests that rule alone, so a match is
    // reported as 0 whatever its number in the full table.
    EXPECT_EQ(FindUniqueMatch(kRowBreakValues, 1, rules + c.rule * kRowBreakValues, c.values, alive), 0)
        << "rule " << c.rule;
    // The check above has shown that the rule holds, so over the whole table the answer is either
    // its own number or -2, which is accepted for values that fit another rule too.
    const int32_t m = FindUniqueMatch(kRowBreakValues, kRowBreakRules, rules, c.values, alive);
    EXPECT_TRUE(m == c.rule || m == -2) << "rule " << c.rule << " gave " << m;
  }
  // One value beside each rule's edge.
  struct Edge {
    int16_t rule, value, at;
    bool holds;
  } edges[] = {{0, 2, 6, false}, {1, 4, 0, false}, {4, 3, 20, false}, {5, 3, 0, false},
               {7, 3, 10, false}, {8, 1, 5, false},  {9, 0, 3, false},  {10, 1, 11, false}};
  // One value of a matching case is moved just past the limit: depth 6 against T0 = 5 for rule 0,
  // or white 20 where rule 4 needs more than G = 20. The other four stay, so a failed match is due
  // to that value.
  for (const Edge& e : edges) {
    int16_t v[kRowBreakValues];
    std::copy(kRowCases[e.rule].values, kRowCases[e.rule].values + kRowBreakValues, v);
    v[e.value] = e.at;
    EXPECT_EQ(FindUniqueMatch(kRowBreakValues, 1, rules + e.rule * kRowBreakValues, v, alive), e.holds ? 0 : -1)
        << "rule " << e.rule;
  }
  // The operands follow the values they name.
  int16_t v[kRowBreakValues];
  std::copy(kRowCases[4].values, kRowCases[4].values + kRowBreakValues, v);
  // White 21 no longer exceeds G = 21. Below, G goes back to 20 and T0 drops to 4, so that depth 5
  // alone makes the rule fail.
  s.rowMinBreakGap = 21;
  EXPECT_EQ(FindUniqueMatch(kRowBreakValues, 1, rules + 4 * kRowBreakValues, v, alive), -1);
  s.rowThresholdBefore = 4;
  s.rowMinBreakGap = 20;
  EXPECT_EQ(FindUniqueMatch(kRowBreakValues, 1, rules + 4 * kRowBreakValues, v, alive), -1);
}

TEST_F(LineCutTest, RegularTextBetweenRulesIsNotCutAtRows) {
  kwLayoutBlock* b = BlockOver(kwRect(0, 59, 0, 79));
  gLinesPerBlock = 6;
  LayoutRoutines().analysers.zoneLines = TestLines;
  ASSERT_EQ(kwLayoutBlock::AnalyseLines(b, 0, true), 3);
  b->cellBetweenRules = 1;
  EXPECT_FALSE(RowCutsAllowed(b));
  // Starts as true so that the check below proves FindCuts cleared it even though it found nothing
  // to cut.
  bool partial = true;
  int32_t mn = -1, mx = -1;
  EXPECT_EQ(FindCuts(b, 1, &partial, &mn, &mx), 5);
  EXPECT_FALSE(partial);
  // An irregular pitch (one line further down) allows them.
  b->lines[5].bodyStart = 90;
  // The last line now starts 50 rows after the one before, where the others are 10 apart. The
  // start is then put back to 50, so that the next check rests on lineClass alone.
  EXPECT_TRUE(RowCutsAllowed(b));
  b->lines[5].bodyStart = 50;
  b->lineClass = 1;
  EXPECT_TRUE(RowCutsAllowed(b));
  PoolDelete(b);
}

// The cut at column 45 falls in the white between the inked columns 0 to 40 and 50 to 99. Each
// half gets the same number of lines: 7 is not more than the limit and rejects the cut, 8 accepts
// it, and halves without lines are not plain text, which accepts it too.
TEST_F(LineCutTest, TrialColumnCutsJudgeTheHalves) {
  Ink({{0, 80, 0, 40}, {0, 80, 50, 99}});
  LayoutRoutines().analysers.zoneLines = TestLines;
  LayoutRoutines().analysers.blockLines = TestBands;
  struct Row {
    const char* name;
    int16_t lines;
    int32_t result;
  } rows[] = {{"seven lines a half", 7, 5}, {"eight lines a half", 8, 3}, {"no lines", 0, 3}};
  for (const Row& r : rows) {
    gLinesPerBlock = r.lines;
    kwLayoutBlock* b = BlockOver(kwRect(0, 80, 0, 99));
    b->lineClass = 3;
    CutCandidate c;
    c.position = 45;
    c.index = 1;
    c.breakFlag = 1;
    EXPECT_EQ(TrialColumnCut(b, c), r.result) << r.name;
    PoolDelete(b);
  }
  // In the evaluation a rejected trial cut scores 1: with another candidate
  // the set is weak and only the other is kept.
  gLinesPerBlock = 7;
  kwLayoutBlock* b = BlockOver(kwRect(0, 80, 0, 99));
  b->lineClass = 3;
  std::vector<ProfilePeak> bands(3);
  // The whites are columns 41 to 49 and 71 to 89, and the candidates at 45 and 80 lie inside them.
  // Each index names the band after its cut.
  bands[0].bodyStart = 0, bands[0].bodyEnd = 40;
  bands[1].bodyStart = 50, bands[1].bodyEnd = 70, bands[1].openBefore = 1;
  bands[2].bodyStart = 90, bands[2].bodyEnd = 99, bands[2].openBefore = 1;
  b->bands = bands.data();
  b->bandCount = 3;
  kwLayoutRoutineState& s = LayoutRoutines();
  s.columnCutCount = 2;
  s.columnCuts[0] = CutCandidate{};
  s.columnCuts[0].position = 45, s.columnCuts[0].index = 1, s.columnCuts[0].breakFlag = 1;
  s.columnCuts[1] = CutCandidate{};
  s.columnCuts[1].position = 80, s.columnCuts[1].index = 2;
  int32_t mn = 0, mx = 0;
  EXPECT_EQ(EvaluateCuts(b, 0, &mn, &mx), 5);
  EXPECT_EQ(mn, 1);
  ASSERT_EQ(s.columnCutCount, 1);
  EXPECT_EQ(s.columnCuts[0].index, 2);
  // The bands belong to the vector, so the block has to let go of them before it is destroyed.
  b->bands = nullptr;
  b->bandCount = 0;
  PoolDelete(b);
}

TEST_F(LineCutTest, SingleLineCutOffAtTheTopIsText) {
  // Two text lines, cut after the first: the top part holds one line of
  // kind 0 and becomes a text block of 90 %.
  Ink({{0, 6, 0, 60}, {10, 16, 0, 60}});
  kwLayoutRoutineState& s = LayoutRoutines();
  gLinesPerBlock = 2;
  s.analysers.zoneLines = TestLines;
  kwLayoutBlock* b = BlockOver(kwRect(0, 16, 0, 60));
  ASSERT_EQ(kwLayoutBlock::AnalyseLines(b, 0, true), 3);
  b->next = nullptr;
  s.pendingList = b;
  gLinesPerBlock = 0;  // the parts find no lines of their own
  // The candidate is entered by hand. Position 8 is the first row of the lower part and index 1
  // the first line below the cut.
  s.rowCutCount = 1;
  s.rowCuts[0] = CutCandidate{};
  s.rowCuts[0].position = 8;
  s.rowCuts[0].index = 1;
  // On 3 the block has been destroyed, so b must not be used or deleted after this; the parts are
  // left in the pending list for TearDown.
  ASSERT_EQ(ApplyCuts(b, 1, false), 3);
  std::vector<std::pair<int, int>> parts;
  for (kwLayoutBlock* x = s.pendingList; x; x = x->next) {
    const kwRect& box = x->area->GetBoxRef();
    parts.push_back({box.top, box.bottom});
    if (box.top == 0) {
      EXPECT_EQ(x->type, 3);
      EXPECT_EQ(x->confidence, 90);
      EXPECT_EQ(x->pendingTests, 14);
    }
  }
  // Sorting keeps the check free of the order in which the parts were put in the list.
  std::sort(parts.begin(), parts.end());
  EXPECT_EQ(parts, (std::vector<std::pair<int, int>>{{0, 7}, {8, 16}}));
}

TEST_F(LineCutTest, RowBreaksOfTextLines) {
  // Three paragraphs of text lines: the wide white before lines 3 and 5
  // (gap 14 against lines 3 apart) breaks; the others do not.
  kwLayoutBlock* b = BlockOver(kwRect(0, 99, 0, 79));
  std::vector<ProfilePeak> lines(7);
  // With inclusive ends the whites are 3, 3, 17, 3, 17 and 3 rows; the first wide one is 44 - 26 -
  // 1 = 17.
  const int16_t tops[7] = {0, 10, 20, 44, 54, 78, 88};
  for (int16_t i = 0; i < 7; ++i) {
    ProfilePeak& l = lines[i];
    l.kind = 0;
    l.letter = 'G';
    l.start = l.bodyStart = tops[i];
    l.fallEnd = l.bodyEnd = static_cast<int16_t>(tops[i] + 6);
    l.bodyWidth = 7;
    l.groupFirst = l.groupLast = i;
    l.openBefore = l.openAfter = 1;
  }
  b->lines = lines.data();
  b->lineCount = 7;
  b->textHeight = 7;
  b->countG = 7;
  const LineGaps g = MeasureLineGaps(b);
  EXPECT_EQ(g.count, 6);
  EXPECT_EQ(g.smallest, 3);
  // Four whites measure 3 rows, and the expected count is one less, the others that equal the
  // smallest.
  EXPECT_EQ(g.equalToSmallest, 3);
  EXPECT_EQ(g.largest, 17);
  kwLayoutRoutineState& s = LayoutRoutines();
  // FindRowCuts leaves its candidates in the shared record, so the count is cleared first and the
  // result read from there.
  s.rowCutCount = 0;
  std::vector<int16_t> profile(100, 0);
  EXPECT_EQ(FindRowCuts(b, profile.data(), 100, 0, 1), 3);
  std::vector<int16_t> at;
  for (int16_t k = 0; k < s.rowCutCount; ++k) at.push_back(s.rowCuts[k].index);
  EXPECT_EQ(at, (std::vector<int16_t>{3, 5}));
  b->lines = nullptr;
  b->lineCount = 0;
  PoolDelete(b);
}

TEST_F(LineCutTest, HeadGroupsNeedATallFirstGroupBeforeText) {
  // A block of ten 'G' lines whose first group is lines 0-4 (48 rows, near
  // five text heights of 10): each row leaves one condition out.
  struct Row {
    const char* name;
    int16_t countG;
    int32_t lineClass;
    int16_t groupEnd;
    int16_t length;
  } rows[] = {
      {"five lines are too few", 5, 3, 4, 200},
      {"not text and no 'H' line", 10, 1, 4, 200},
      {"a head lower than four text heights", 10, 3, 2, 200},
      {"a block shorter than three heads", 10, 3, 4, 143},
  };
  for (const Row& r : rows) {
    kwLayoutBlock* b = BlockOver(kwRect(0, 99, 0, 199));
    std::vector<ProfilePeak> lines(10);
    for (int16_t i = 0; i < 10; ++i) {
      lines[i].kind = 0;
      lines[i].letter = 'G';
      lines[i].bodyStart = lines[i].start = static_cast<int16_t>(10 * i);
      lines[i].bodyEnd = lines[i].fallEnd = static_cast<int16_t>(10 * i + 7);
      lines[i].groupFirst = lines[i].groupLast = i;
      lines[i].openBefore = lines[i].openAfter = 1;
    }
    for (int16_t i = 0; i <= r.groupEnd; ++i) {
      lines[i].groupFirst = 0;
      lines[i].groupLast = r.groupEnd;
      lines[i].openAfter = i == r.groupEnd;
    }
    b->lines = lines.data();
    b->lineCount = 10;
    b->countG = r.countG;
    b->lineClass = r.lineClass;
    b->textHeight = 10;
    b->length = r.length;
    // Both outputs start with the opposite of what is expected, which shows that they are written
    // even when no group is cut off.
    bool cut = true;
    kwLayoutBlock* part = b;
    EXPECT_EQ(SplitOffHeadGroup(b, &cut, &part), 3) << r.name;
    EXPECT_FALSE(cut) << r.name;
    EXPECT_EQ(part, nullptr) << r.name;
    EXPECT_EQ(b->linesTried, 1) << r.name;
    b->lines = nullptr;
    b->lineCount = 0;
    PoolDelete(b);
  }
}

}  // namespace
