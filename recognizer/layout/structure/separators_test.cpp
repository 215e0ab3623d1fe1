/*
 * Runs the column separator passes on small hand-built layouts and compares the exact bounds,
 * flags and result codes they leave. The passes take their input from the shared state behind
 * LayoutRoutines(), so a test first fills in the text height, the strip, the separator table or
 * the white runs and then calls one pass or a short chain of them. That state carries over from
 * one table row to the next, so the tables are cleared or the entries rewritten before each case.
 * Bands feed the gutter search, Gap supplies ready-made entries for the merge and drop passes, and
 * TestWindowProfile stands in for the image when separators are extended.
 */
#include "recognizer/layout/structure/separators.h"

#include <gtest/gtest.h>

#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/layoutfixture.h"
#include "recognizer/testks/recenv.h"

namespace {

// Fixture with one strip in slot 0 of the column strips. The strip only borrows its bands: bands_
// owns them, so the vector must stay alive and unresized while a pass runs.
class SeparatorTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    // The limits in the tests follow from this height of 10: half of it is 5, twice is 20 and four
    // times is 40. Changing it shifts the expected results.
    LayoutRoutines().typicalTextHeight = 10;
    strip_ = new (PoolGlobals().ksPool) kwLayoutBlock();
    // The row range comes first, then the column range. Rows 100 to 199 come back as the length of
    // each gap separator found in this strip.
    ASSERT_EQ(kwLayoutBlock::AddRect(strip_, kwRect(100, 199, 0, 299)), kStatusOk);
    kwLayoutRoutineState& s = LayoutRoutines();
    s.columnStrips.count = 1;
    s.columnStrips.strips[0] = strip_;
    s.columnStrips.starts[0] = 0;
  }
  void TearDown() override {
    // The bands belong to the vector, so the strip gives up its pointer before it is deleted.
    strip_->bands = nullptr;
    strip_->bandCount = 0;
    PoolDelete(strip_);
    ClearSeparatorTables();
    LayoutTest::TearDown();
  }
  // Bands of 40 with the given white between each two.
  void Bands(const std::vector<int16_t>& whites) {
    // Whites of {30} give two bands, at 0-39 and 70-109; an empty list gives a single band. The
    // assignment may move the vector's storage, so the strip's pointer and count are set again at
    // the end of each call.
    bands_.assign(whites.size() + 1, ProfilePeak{});
    int16_t at = 0;
    for (size_t k = 0; k < bands_.size(); ++k) {
      ProfilePeak& b = bands_[k];
      b.kind = 10;
      b.start = b.bodyStart = at;
      b.fallEnd = b.bodyEnd = static_cast<int16_t>(at + 39);
      b.bodyWidth = 40;
      b.fill = 30;
      b.groupFirst = b.groupLast = static_cast<int16_t>(k);
      at = static_cast<int16_t>(at + 40 + (k < whites.size() ? whites[k] : 0));
    }
    strip_->bands = bands_.data();
    strip_->bandCount = static_cast<int16_t>(bands_.size());
  }
  kwLayoutBlock* strip_ = nullptr;
  std::vector<ProfilePeak> bands_;
};

TEST_F(SeparatorTest, GuttersBetweenBands) {
  LayoutRoutines().minGapDensity = 8;
  struct Row {
    const char* name;
    int16_t white;
    int16_t rightStartValue;
    int16_t leftFill;
    bool gutter;
  } rows[] = {
      // start - end = white + 1 against twice the typical height of 10.
      {"one short of twice the height", 18, 0, 30, false},
      {"twice the height", 19, 0, 30, true},
      {"a wide gap starting at profile value 2", 80, 2, 30, false},
      {"a wide gap starting at profile value 1", 80, 1, 30, true},
      {"a faint left band", 80, 0, 7, false},
      {"narrower than half the height", 4, 0, 30, false},
  };
  for (const Row& r : rows) {
    Bands({r.white});
    bands_[1].startValue = r.rightStartValue;
    bands_[0].fill = r.leftFill;
    // IsGutterBetween may move right, so it starts again at the neighbouring band for each row.
    int16_t right = 1;
    EXPECT_EQ(IsGutterBetween(0, 0, &right, SeparatorHalfHeight()), r.gutter) << r.name;
  }
}

TEST_F(SeparatorTest, StripsProposeGapSeparators) {
  kwLayoutRoutineState& s = LayoutRoutines();
  auto* block = new (PoolGlobals().ksPool) kwLayoutBlock();
  ASSERT_EQ(kwLayoutBlock::AddRect(block, kwRect(100, 199, 0, 299)), kStatusOk);
  struct Row {
    const char* name;
    std::vector<int16_t> whites;
    int16_t added;
  } rows[] = {
      {"one band", {}, 0},
      {"two bands apart", {30}, 1},
      {"three columns", {30, 30}, 2},
  };
  for (const Row& r : rows) {
    ClearSeparatorTables();
    Bands(r.whites);
    s.separatorBase = 0;
    // The additions themselves, before the length checks.
    const int16_t n = strip_->bandCount;
    // The next left band is wherever right ended up, so faint bands that IsGutterBetween skipped
    // are not visited again. With three bands the pairs are 0-1 and 1-2; with one band the body
    // does not run.
    for (int16_t left = 0, right = 1; left + 1 < n; left = right, right = static_cast<int16_t>(left + 1))
      if (IsGutterBetween(0, left, &right, SeparatorHalfHeight())) AddGapSeparator(0, left, right);
    EXPECT_EQ(s.separatorCount[0], r.added) << r.name;
    // Both rows with gaps share the same first one: band 0 ends at 39 and band 1 starts at 70, so
    // the separator runs from 40 to 70. It spans the strip's full height, hence open at both ends.
    if (r.added > 0) {
      const SeparatorCandidate& e = s.separators[0][0];
      EXPECT_EQ(e.widthStart, 40) << r.name;
      EXPECT_EQ(e.widthEnd, 70) << r.name;
      EXPECT_EQ(e.lengthStart, 100) << r.name;
      EXPECT_EQ(e.lengthEnd, 199) << r.name;
      EXPECT_TRUE(e.openStart && e.openEnd) << r.name;
    }
  }
  // The table takes additions only while it holds fewer than 99.
  Bands({30});
  ClearSeparatorTables();
  // The same pair is added every time, so this also shows that adding does not filter duplicates;
  // that is left to the merge passes.
  for (int k = 0; k < 120; ++k) AddGapSeparator(0, 0, 1);
  EXPECT_EQ(s.separatorCount[0], 99);
  ClearSeparatorTables();
  PoolDelete(block);
}

TEST_F(SeparatorTest, ExtensionWidths) {
  kwLayoutRoutineState& s = LayoutRoutines();
  struct Row {
    const char* name;
    std::vector<int16_t> runs;
    int16_t typical;
    bool found;
    int16_t length, first, last;
  } rows[] = {
      {"all white runs zero", {0, 0, 0, 0}, 10, false, 0, 0, 0},
      {"runs 5 5 5 1", {5, 5, 5, 1}, 10, true, 5, 0, 2},
      // One column of 9 is too narrow: cut down to the next run, 5.
      {"a lone long run", {9, 5, 5, 5, 1}, 10, true, 5, 0, 3},
      // Five columns need three; the half height is at least 2 however
      // small the text.
      {"three of five columns", {1, 7, 7, 7, 1}, 2, true, 7, 1, 3},
      {"two of five columns are too few", {1, 7, 7, 1, 1}, 2, true, 1, 0, 4},
  };
  for (const Row& r : rows) {
    s.typicalTextHeight = r.typical;
    for (size_t k = 0; k < r.runs.size(); ++k) s.whiteRuns[k] = r.runs[k];
    int16_t length = -1, first = -1, last = -1;
    EXPECT_EQ(ChooseExtensionWidth(static_cast<int16_t>(r.runs.size()), &length, &first, &last), r.found) << r.name;
    // When nothing is found, the three outputs are not checked.
    if (!r.found) continue;
    EXPECT_EQ(length, r.length) << r.name;
    EXPECT_EQ(first, r.first) << r.name;
    EXPECT_EQ(last, r.last) << r.name;
  }
}

// Builds a table entry whose outer limits equal its bounds and whose area is the single matching
// rectangle. The arguments take widths first, while the area takes the length range first, so the
// order is swapped on the way in.
SeparatorCandidate Gap(int16_t w0, int16_t w1, int16_t l0, int16_t l1) {
  SeparatorCandidate e;
  e.widthStart = e.widthMin = w0;
  e.widthEnd = e.widthMax = w1;
  e.lengthStart = e.reachStart = l0;
  e.lengthEnd = e.reachEnd = l1;
  e.area = NewArea(true);
  EXPECT_EQ(e.area->AddNew(l0, l1, w0, w1), kStatusOk);
  return e;
}

TEST_F(SeparatorTest, MergingSeparatorAreas) {
  kwLayoutRoutineState& s = LayoutRoutines();
  auto* block = new (PoolGlobals().ksPool) kwLayoutBlock();
  struct Row {
    const char* name;
    std::vector<SeparatorCandidate> gaps;
    int32_t result;
    std::vector<std::vector<int>> left;  // widthStart, widthEnd, lengthStart, lengthEnd
  } rows[] = {
      {"equal ranges: the later goes", {Gap(40, 60, 0, 99), Gap(40, 60, 0, 99)}, 3, {{40, 60, 0, 99}}},
      {"one within the other", {Gap(45, 50, 10, 50), Gap(40, 60, 0, 99)}, 3, {{40, 60, 0, 99}}},
      {"apart", {Gap(40, 60, 0, 40), Gap(40, 60, 60, 99)}, 4, {{40, 60, 0, 40}, {40, 60, 60, 99}}},
      // Sharing pixels: united, widths the common part, lengths the union.
      {"overlapping", {Gap(40, 60, 0, 50), Gap(50, 70, 40, 99)}, 3, {{50, 60, 0, 99}}},
  };
  for (Row& r : rows) {
    ClearSeparatorTables();
    for (SeparatorCandidate& g : r.gaps) s.separators[0][s.separatorCount[0]++] = g;
    EXPECT_EQ(MergeSeparatorAreas(block, 0), r.result) << r.name;
    // The merge only marks the entries it drops, so the purge must come before the table is read.
    // It also sorts the survivors by position, which the expected lists rely on.
    PurgeDeletedSeparators(0);
    std::vector<std::vector<int>> left;
    for (int16_t i = 0; i < s.separatorCount[0]; ++i) {
      const SeparatorCandidate& e = s.separators[0][i];
      left.push_back({e.widthStart, e.widthEnd, e.lengthStart, e.lengthEnd});
    }
    EXPECT_EQ(left, r.left) << r.name;
  }
  ClearSeparatorTables();
  PoolDelete(block);
}

TEST_F(SeparatorTest, AlignedPiecesMerge) {
  kwLayoutRoutineState& s = LayoutRoutines();
  struct Row {
    const char* name;
    std::vector<SeparatorCandidate> gaps;
    bool merged;
    std::vector<std::vector<int>> left;
  } rows[] = {
      {"contained", {Gap(40, 60, 0, 99), Gap(41, 59, 10, 50)}, true, {{40, 60, 0, 99}}},
      {"one above the other", {Gap(40, 60, 0, 49), Gap(44, 64, 50, 99)}, true, {{44, 60, 0, 99}}},
      {"side by side", {Gap(40, 60, 0, 99), Gap(70, 80, 0, 99)}, false, {{40, 60, 0, 99}, {70, 80, 0, 99}}},
  };
  for (Row& r : rows) {
    ClearSeparatorTables();
    for (SeparatorCandidate& g : r.gaps) s.separators[0][s.separatorCount[0]++] = g;
    // Unlike the area merge, this pass leaves the table already compacted, so it is read without a
    // purge. The stacked pieces share no row, only adjoin at 49 and 50, and still merge: columns
    // 40-60 and 44-64 keep their common part 44-60, and the rows join to 0-99.
    EXPECT_EQ(MergeAlignedSeparators(0), r.merged) << r.name;
    std::vector<std::vector<int>> left;
    for (int16_t i = 0; i < s.separatorCount[0]; ++i) {
      const SeparatorCandidate& e = s.separators[0][i];
      left.push_back({e.widthStart, e.widthEnd, e.lengthStart, e.lengthEnd});
    }
    EXPECT_EQ(left, r.left) << r.name;
  }
  ClearSeparatorTables();
}

TEST_F(SeparatorTest, GapsBesideRulesAndShortGaps) {
  kwLayoutRoutineState& s = LayoutRoutines();
  auto* block = new (PoolGlobals().ksPool) kwLayoutBlock();
  ASSERT_EQ(kwLayoutBlock::AddRect(block, kwRect(0, 199, 0, 299)), kStatusOk);
  ClearSeparatorTables();
  s.separators[0][0] = Gap(40, 50, 0, 199);
  s.separators[0][1] = Gap(51, 52, 0, 199);
  s.separators[0][1].isRule = 1;
  s.separators[0][2] = Gap(100, 110, 0, 199);
  s.separatorCount[0] = 3;
  // The gap at 40-50 touches the rule at 51-52 and goes; the gap at 100 has no rule beside it and
  // stays. After the purge the rule moves to slot 0.
  EXPECT_EQ(DropGapsBesideRules(block), 3);
  PurgeDeletedSeparators(0);
  ASSERT_EQ(s.separatorCount[0], 2);
  EXPECT_TRUE(s.separators[0][0].isRule);
  EXPECT_EQ(s.separators[0][1].widthStart, 100);
  // Length checks: shorter than four text heights or than eight widths.
  ClearSeparatorTables();
  // Each gap is 11 columns wide, so eight widths are 88 rows. The first has 40 rows, the second
  // 87, one short, and the third exactly 88, so only the third stays.
  s.separators[0][0] = Gap(40, 50, 0, 39);
  s.separators[0][1] = Gap(60, 70, 0, 86);
  s.separators[0][2] = Gap(80, 90, 0, 87);
  s.separatorCount[0] = 3;
  s.separatorBase = 0;
  CheckColumnSeparatorLengths(block);
  ASSERT_EQ(s.separatorCount[0], 1);
  EXPECT_EQ(s.separators[0][0].widthStart, 80);
  ClearSeparatorTables();
  PoolDelete(block);
}

// Profiles along rows 0-99 for the window tests: black (value 2) at the
// rows listed for each column from 10 on; columns below 10 are the sum.
std::vector<std::vector<int16_t>> gBlackRows;
// Replaces the engine's profile of a column window. A row counts as black if any column from from
// to to is black there; the value stays 2 and does not add up. Index equals row number, as the
// origin is 0.
int32_t TestWindowProfile(kwLayoutBlock*, bool, int16_t from, int16_t to, int16_t** values, int16_t* count,
                          int16_t* origin) {
  // The buffer comes from the pool and is handed to the caller, not freed here. If the allocation
  // fails, the outputs stay untouched.
  auto* v = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * 100, 0, PoolGlobals().ksPool));
  if (!v) return 6;
  for (int k = 0; k < 100; ++k) v[k] = 0;
  for (int16_t w = from; w <= to; ++w) {
    const size_t c = static_cast<size_t>(w >= 10 ? w - 10 : 0);
    // Columns past the end of the list are white, so an empty gBlackRows means an all-white page.
    if (c < gBlackRows.size())
      for (int16_t row : gBlackRows[c]) v[row] = 2;
  }
  *values = v;
  *count = 100;
  *origin = 0;
  return 3;
}

TEST_F(SeparatorTest, ExtensionsAlongTheWhite) {
  kwLayoutRoutineState& s = LayoutRoutines();
  s.engine.windowProfile = TestWindowProfile;
  auto* block = new (PoolGlobals().ksPool) kwLayoutBlock();
  ASSERT_EQ(kwLayoutBlock::AddRect(block, kwRect(0, 99, 0, 99)), kStatusOk);
  // Black at rows 10 and 80 in the separator's columns: it runs between.
  gBlackRows = {{10, 80}, {10}, {80}};
  // Columns 10 to 12 together are black at rows 10 and 80, so the gap grows from 30-60 to 11-79,
  // one row short of the black on each side, and is closed at both ends.
  SeparatorCandidate e = Gap(10, 12, 30, 60);
  ExtendGapSeparator(block, &e, 0);
  EXPECT_EQ(e.lengthStart, 11);
  EXPECT_EQ(e.lengthEnd, 79);
  EXPECT_FALSE(e.openStart || e.openEnd);
  // All white: the whole box, open at both ends.
  gBlackRows = {};
  ExtendGapSeparator(block, &e, 0);
  EXPECT_EQ(e.lengthStart, 0);
  EXPECT_EQ(e.lengthEnd, 99);
  EXPECT_TRUE(e.openStart && e.openEnd);
  // White runs after the end at row 60, column by column: black at once,
  // white to the box's edge (the edge counted), black after nine.
  gBlackRows = {{61}, {}, {70}};
  // The previous extension left the end at 99, so it is set back to 60 to leave rows to measure.
  // From row 61, column 10 has 0 white rows, column 11 has 39 (61-99) and column 12 has 9 (61-69).
  e.lengthEnd = e.reachEnd = 60;
  EXPECT_EQ(MeasureWhiteRuns(block, &e, false), 3);
  EXPECT_EQ((std::vector<int16_t>{s.whiteRuns[0], s.whiteRuns[1], s.whiteRuns[2]}),
            (std::vector<int16_t>{0, 39, 9}));
  // This entry is a local that never went into the tables, so its area is released by hand.
  AreaDeleteChain(&e.area);
  // Takes the test profile out of the shared state again, so that later code does not call it.
  s.engine.windowProfile = nullptr;
  gBlackRows = {};
  PoolDelete(block);
}

}  // namespace
