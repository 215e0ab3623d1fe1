/*
 * Tests the white level, the band kinds, the break decisions and the cut table on bands built by
 * hand. The fixture owns one block, and each test sets the fields its function reads and lends the
 * block a local vector of bands. Most tests run a table of named rows, often with pairs of values
 * on either side of a limit. The expected numbers rest on the page box and typical height set in
 * SetUp and on the limits already in LayoutRoutines(), which is shared state that some tests also
 * change.
 */
#include "recognizer/layout/structure/bandbreaks.h"

#include <gtest/gtest.h>

#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/layoutfixture.h"
#include "recognizer/testks/recenv.h"

namespace {

class BandBreakTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    // Inclusive edges: 1000 rows by 800 columns. GapThresholds relies on the 800, the page's
    // extent along horizontal lines.
    LayoutRoutines().limits.pageBox = kwRect(0, 999, 0, 799);
    LayoutRoutines().typicalTextHeight = 10;
    block_ = new (PoolGlobals().ksPool) kwLayoutBlock();
    ASSERT_EQ(kwLayoutBlock::AddRect(block_, kwRect(0, 99, 0, 99)), kStatusOk);
  }
  void TearDown() override {
    // The bands belong to vectors local to the test body, which are gone by now, so the block must
    // not point to them when it is deleted.
    block_->bands = nullptr;
    block_->bandCount = 0;
    block_->lines = nullptr;
    block_->lineCount = 0;
    PoolDelete(block_);
    LayoutTest::TearDown();
  }
  // Lends the vector's storage without a copy. The vector must outlive its use by the block and
  // must not grow meanwhile.
  void UseBands(std::vector<ProfilePeak>& bands) {
    block_->bands = bands.data();
    block_->bandCount = static_cast<int16_t>(bands.size());
  }
  kwLayoutBlock* block_ = nullptr;
};

// Values that satisfy each column break rule.
struct RuleCase {
  int16_t rule;
  int16_t values[kColumnBreakValues];
};
// With the gap height H = 10.
const RuleCase kRuleCases[] = {
    {0, {6, 6, 0, 1, 0, 8, 3, -3, 1}},
    {1, {6, 10, -1, 41, 0, 8, 3, 12, 1}},
    {2, {9, 10, 0, 0, 0, 0, 3, -3, 0}},
    {3, {6, 9, 0, 0, 0, 0, 3, -3, 0}},
    {4, {9, 10, 0, 11, 1, 0, 3, -3, 0}},
    {5, {6, 9, 0, 11, 1, 0, 3, -3, 0}},
    {6, {10, 10, -2, 11, 0, 0, 1, -3, 0}},
    {7, {6, 10, 0, 1, 0, 0, 1, -3, 0}},
    {8, {6, 10, 0, 21, 1, 0, 1, -3, 0}},
    {9, {6, 10, 0, 21, 0, 3, 4, -3, 0}},
    {10, {10, 10, 0, 21, 0, 0, 3, -3, 0}},
};

TEST_F(BandBreakTest, EachColumnBreakRuleMatchesItsCase) {
  // The lengths in the cases are picked for this height: 41 just passes 4 x 10, 21 just passes
  // both 2 x 10 and 10 + 10.
  LayoutRoutines().breakGapHeight = 10;
  const kwCondition* rules = ColumnBreakRules();
  int16_t alive[kColumnBreakRules];
  for (const RuleCase& c : kRuleCases) {
    // The rule's own row holds for its case.
    EXPECT_EQ(FindUniqueMatch(kColumnBreakValues, 1, rules + c.rule * kColumnBreakValues, c.values, alive), 0)
        << "rule " << c.rule;
    // Over the whole table the case breaks: the rule alone, or with others.
    const int32_t m = FindUniqueMatch(kColumnBreakValues, kColumnBreakRules, rules, c.values, alive);
    // A result of -2 means that several rows hold. The case of rule 1 is one: its length of 41 in
    // class 3 also satisfies rule 10, which needs more than 20 outside class 1.
    EXPECT_TRUE(m == c.rule || m == -2) << "rule " << c.rule << " gave " << m;
    // A gap that is not white (depth 1) matches no rule.
    int16_t shallow[kColumnBreakValues];
    std::copy(c.values, c.values + kColumnBreakValues, shallow);
    // Every row asks for a depth of at most 0, so this one change must rule out the whole table.
    shallow[2] = 1;
    EXPECT_EQ(FindUniqueMatch(kColumnBreakValues, kColumnBreakRules, rules, shallow, alive), -1) << "rule " << c.rule;
  }
  // The edges of the gap-length tests, one value beside each.
  struct Edge {
    // The limits are strict, so a length equal to the limit fails: 40 for rule 1, 10 for rules 4
    // and 6, 20 for rules 8, 9 and 10.
    int16_t rule, length;
    bool holds;
  } edges[] = {{1, 40, false}, {1, 41, true}, {4, 10, false}, {4, 11, true}, {6, 10, false},
               {8, 20, false}, {8, 21, true}, {9, 20, false}, {10, 20, false}, {10, 21, true}};
  for (const Edge& e : edges) {
    int16_t v[kColumnBreakValues];
    const RuleCase& c = kRuleCases[e.rule];
    std::copy(c.values, c.values + kColumnBreakValues, v);
    // Only the length changes; the other values still satisfy the row, so the result depends on
    // this test alone.
    v[3] = e.length;
    EXPECT_EQ(FindUniqueMatch(kColumnBreakValues, 1, rules + e.rule * kColumnBreakValues, v, alive), e.holds ? 0 : -1)
        << "rule " << e.rule << " length " << e.length;
  }
}

// Calls ColumnBreakRules() once and changes the height afterwards. A table that had copied the
// height would still match the second time.
TEST_F(BandBreakTest, GapHeightIsReadWhenTheRulesAreTested) {
  const kwCondition* rules = ColumnBreakRules();
  int16_t alive[kColumnBreakRules];
  const int16_t* v = kRuleCases[6].values;  // gap length 11
  LayoutRoutines().breakGapHeight = 10;
  EXPECT_EQ(FindUniqueMatch(kColumnBreakValues, 1, rules + 6 * kColumnBreakValues, v, alive), 0);
  // The limit is now 0 + 11, and a length of 11 is no longer above it.
  LayoutRoutines().breakGapHeight = 11;
  EXPECT_EQ(FindUniqueMatch(kColumnBreakValues, 1, rules + 6 * kColumnBreakValues, v, alive), -1);
}

// Three bands over a profile of 40: text 0-9, a faint band 12-13, text 30-39.
struct ThreeBands {
  std::vector<int16_t> profile = std::vector<int16_t>(40, 0);
  std::vector<ProfilePeak> bands = std::vector<ProfilePeak>(3);
  ThreeBands() {
    for (int x = 0; x < 10; ++x) profile[x] = 10;
    profile[12] = profile[13] = 3;
    for (int x = 30; x < 40; ++x) profile[x] = 10;
    // The core is made equal to the whole band, so the tests need not tell the two apart.
    auto set = [](ProfilePeak& b, int16_t s, int16_t e, int32_t kind, int16_t peak) {
      b.start = b.bodyStart = s;
      b.fallEnd = b.bodyEnd = e;
      b.bodyWidth = static_cast<int16_t>(e - s + 1);
      b.kind = kind;
      b.peakValue = peak;
    };
    set(bands[0], 0, 9, 10, 10);
    set(bands[1], 12, 13, 9, 3);
    set(bands[2], 30, 39, 10, 10);
  }
};

TEST_F(BandBreakTest, ColumnBreaksBetweenBands) {
  struct Row {
    const char* name;
    // The kind of the band at 12-13 decides where the gap starts: kind 9 is stepped over back to
    // band 0, kind 10 is itself the previous band.
    int32_t middleKind;
    // Heights of 17 and 18 lie on either side of the gap of 18: at 18 the gap is no longer than
    // the height, and the narrow last band is not split off.
    int16_t textHeight;
    uint8_t firstOpenAfter, firstMark;
    int16_t band;
    bool expected;
  } rows[] = {
      // The white from band 0 to band 2 is 18 below the threshold; from the
      // faint band it would be 16.
      {"no cut before a faint band", 9, 17, 0, 0, 1, false},
      {"the gap counted from the nearest band not faint", 9, 17, 0, 0, 2, true},
      {"the gap no longer than the height", 9, 18, 0, 0, 2, false},
      {"from a band that is not faint", 10, 17, 0, 0, 2, false},
      // A wide first band makes rules 6 and 7 match together: still a break.
      {"two matching rules break like one", 9, 17, 1, 1, 2, true},
      {"band 0 has nothing before it", 9, 17, 0, 0, 0, false},
  };
  for (const Row& r : rows) {
    ThreeBands t;
    t.bands[1].kind = r.middleKind;
    // Open towards the gap and marked, band 0 is read as kind 6, which brings in the second rule.
    t.bands[0].openAfter = r.firstOpenAfter;
    t.bands[0].mark = r.firstMark;
    UseBands(t.bands);
    block_->textHeight = r.textHeight;
    // Starts at a value the function does not produce, to show that the flag is written even where
    // it returns early.
    uint8_t flag = 9;
    EXPECT_EQ(IsColumnBreak(r.band, block_, 1, t.profile.data(), 40, &flag), r.expected) << r.name;
    EXPECT_EQ(flag, 0) << r.name;
  }
}

// Fills the column table through FindColumnCuts, then checks that a direct add is refused while
// the row table still takes one.
TEST_F(BandBreakTest, ColumnCutsStopAtThirty) {
  // 32 bands of 4 with 20 white positions between them: 31 breaks.
  std::vector<int16_t> profile(32 * 24, 0);
  std::vector<ProfilePeak> bands(32);
  for (int k = 0; k < 32; ++k) {
    ProfilePeak& b = bands[k];
    b.start = b.bodyStart = static_cast<int16_t>(k * 24);
    b.fallEnd = b.bodyEnd = static_cast<int16_t>(k * 24 + 3);
    b.bodyWidth = 4;
    // One solid band, to see its different cut position among the ordinary ones.
    b.kind = k == 5 ? 11 : 10;
    b.peakValue = 10;
    for (int x = 0; x < 4; ++x) profile[k * 24 + x] = 10;
  }
  UseBands(bands);
  // In class 4 the last rule needs a gap above 10 + 5, and each gap has 20 white positions, so
  // every pair of neighbours breaks.
  block_->textHeight = 5;
  block_->lineClass = 4;  // no rule case for the solid band
  kwLayoutRoutineState& s = LayoutRoutines();
  s.columnCutCount = 0;
  // The result is 3 although the last break finds no room; the origin of 100 shows up in the
  // positions below.
  EXPECT_EQ(FindColumnCuts(block_, 1, profile.data(), static_cast<int16_t>(profile.size()), 100), 3);
  ASSERT_EQ(s.columnCutCount, 30);
  EXPECT_EQ(s.columnCuts[0].position, 100 + 24);
  EXPECT_EQ(s.columnCuts[0].index, 1);
  // After a solid band the cut lies just after its core.
  EXPECT_EQ(s.columnCuts[5].position, 100 + 5 * 24 + 4);
  // The break before band 31 was the one dropped.
  EXPECT_EQ(s.columnCuts[29].index, 30);
  EXPECT_EQ(AddCutCandidate(0, 31, block_, 0, 0), 5);
  EXPECT_EQ(s.columnCutCount, 30);
  s.rowCutCount = 0;
  block_->textHeight = 7;
  EXPECT_EQ(AddCutCandidate(12, 3, block_, 1, 0), 3);
  // A row cut carries the block's text height.
  EXPECT_EQ(s.rowCuts[0].height, 7);
}

TEST_F(BandBreakTest, GapThresholds) {
  // A profile of 10 inked positions; the block's black count sets the
  // extent (black count / inked positions).
  const std::vector<int16_t> profile{0, 5, 9, 9, 9, 2, 2, 9, 9, 9, 5, 0};
  struct Row {
    const char* name;
    int32_t direction;
    // The dense row uses 61 because the limit itself does not count as dense here. The lengths 534
    // and 533 lie on either side of two thirds of 800: 3 x 534 = 1602 is above 1600 and 3 x 533 =
    // 1599 is not.
    int16_t pitch, widen, widenLess, length, thickness, blackPercent;
    int32_t black;
    // Run first, then rise: {10, 1} is the slant of 1 in 10, and {0, 1} has no run and so no
    // drift.
    kwSlope slant;
    int16_t threshold;
  } rows[] = {
      {"across the lines", 1, 5, 0, 0, 100, 0, 0, 600, {1, 0}, 12},       // (120 + 5) / 10
      {"a dense block", 1, 5, 0, 0, 100, 0, 61, 600, {1, 0}, 3},          // (120 + 18) / 36
      {"longer than two thirds of the page", 1, 5, 0, 0, 534, 0, 0, 600, {1, 0}, 3},
      {"two thirds of the page", 1, 5, 0, 0, 533, 0, 0, 600, {1, 0}, 8},  // (120 + 8) / 16
      {"along the lines", 0, 5, 0, 0, 100, 0, 0, 600, {1, 0}, 5},         // (120 + 12) / 24
      {"along, without a cross width", 0, -3, 0, 0, 100, 0, 0, 600, {1, 0}, 8},
      {"along, a thick block", 0, 5, 0, 0, 100, 13, 0, 600, {1, 0}, 2},   // (120 + 32) / 64
      // A slant of 1 in 10 drifts 10 over 100: not thick enough then.
      {"along, a slanted thick block", 0, 5, 0, 0, 100, 13, 0, 600, {10, 1}, 5},
      // Along the lines (1212 / 24 = 50) widened, below half the extent of 600.
      {"widened gaps", 0, 5, 1, 0, 100, 0, 0, 6000, {1, 0}, 175},         // 7 x 50 / 2
      {"widened a little", 0, 5, 1, 1, 100, 0, 0, 6000, {1, 0}, 66},      // 4 x 50 / 3
      {"capped at half the extent", 1, 5, 1, 0, 100, 0, 0, 600, {1, 0}, 30},
      {"no ink", 1, 5, 0, 0, 100, 0, 0, 0, {1, 0}, 0},
      {"a slant without run", 0, 5, 0, 0, 100, 13, 0, 600, {0, 1}, 2},
  };
  for (const Row& r : rows) {
    // BandGapThreshold takes the pitch from its argument; the field is set to the same value to
    // keep the block consistent.
    block_->bandPitch = r.pitch;
    block_->widenGaps = r.widen;
    block_->widenGapsLess = r.widenLess;
    block_->length = r.length;
    block_->thickness = r.thickness;
    block_->blackPercent = r.blackPercent;
    block_->blackPixels = r.black;
    block_->slant = r.slant;
    // Preset to values no row expects, so an output left unwritten would show.
    int16_t extent = -1, threshold = -1, valley = 99;
    EXPECT_EQ(BandGapThreshold(block_, profile.data(), int16_t(profile.size()), r.direction, &extent, &threshold,
                               &valley, r.pitch),
              r.threshold)
        << r.name;
    EXPECT_EQ(threshold, r.threshold) << r.name;
    EXPECT_EQ(extent, r.black / 10) << r.name;
    // The level is also kept under the direction's index. It equals the returned one here because
    // no row is changed by the final cap.
    EXPECT_EQ(LayoutRoutines().gapThreshold[r.direction], r.threshold) << r.name;
  }
}

TEST_F(BandBreakTest, BandKinds) {
  // The fill is bodySum x 100 / (extent 100 x width); dense from 60.
  struct Row {
    const char* name;
    int32_t lineClass;
    int16_t textHeight, pitch;
    int32_t kind;
    int16_t bodyWidth;
    int32_t bodySum, mass;
    uint8_t open, edge;
    int32_t expected;
  } rows[] = {
      {"solid band stays", 3, 10, -3, 12, 50, 3500, 50000, 0, 0, 12},
      {"a solid kind that is not dense", 3, 10, -3, 12, 50, 1000, 50000, 0, 0, 6},
      {"dense at the edge", 3, 10, -3, 15, 50, 3500, 50000, 0, 1, 11},
      {"dense", 3, 10, -3, 15, 50, 3000, 50000, 0, 0, 11},
      {"faint", 3, 10, -3, 15, 5, 100, 100, 1, 0, 9},
      {"faint with more mass than twice its span", 3, 10, -3, 15, 5, 100, 101, 1, 0, 10},
      {"faint needs open sides", 3, 10, -3, 15, 5, 100, 10, 0, 0, 10},
      {"text band narrower than two lines", 3, 10, -3, 15, 19, 380, 50000, 0, 0, 10},
      {"text band two lines wide", 3, 10, -3, 15, 20, 400, 50000, 0, 0, 6},
      {"cross width wider than the height", 4, 10, 15, 15, 29, 580, 50000, 0, 0, 10},
      {"other class within the default height", 1, 10, -3, 15, 12, 240, 50000, 0, 0, 10},
      {"other class beyond it", 1, 10, -3, 15, 13, 260, 50000, 0, 0, 6},
      {"no height known: the default", 3, 0, -3, 15, 23, 460, 50000, 0, 0, 10},
  };
  // Two bands, although only the first is graded: a lone band in an extent of 100, above four
  // typical heights of 10, would be solid by that rule alone.
  std::vector<ProfilePeak> bands(2);
  UseBands(bands);
  const std::vector<int16_t> profile(100, 1);
  for (const Row& r : rows) {
    block_->lineClass = r.lineClass;
    block_->textHeight = r.textHeight;
    bands[0] = ProfilePeak{};
    // A start away from 0 keeps the extra position out, so the span is 60 - 10 = 50. Twice that is
    // 100, the limit between the two faint rows with mass 100 and 101.
    bands[0].start = 10;
    bands[0].fallEnd = 60;
    bands[0].kind = r.kind;
    bands[0].bodyWidth = r.bodyWidth;
    bands[0].bodySum = r.bodySum;
    bands[0].walkArea = r.mass;
    // One value sets both sides, since faint needs both of them open.
    bands[0].openBefore = bands[0].openAfter = r.open;
    bands[0].atPageEdge = r.edge;
    // The extent of 100 gives the fill bodySum x 100 / (100 x width).
    EXPECT_EQ(ClassifyBand(block_, 0, profile.data(), 100, 5, r.pitch), r.expected) << r.name;
    // The fill is checked for each row, the faint one included, because it is stored before the
    // first kind is returned.
    EXPECT_EQ(bands[0].fill, r.bodySum * 100 / (100 * r.bodyWidth)) << r.name;
  }
}

TEST_F(BandBreakTest, RuleBreaksAndWhiteRuns) {
  struct Row {
    const char* name;
    int32_t lineClass;
    // One 'G' line in a thickness of at most two heights takes the single-line path, where the
    // white must reach 4 x 10: 40 breaks and 39 does not.
    int16_t countG, countH, thickness;
    int32_t kindA, kindB;
    uint8_t edgeA;
    int16_t white;
    bool expected;
  } rows[] = {
      {"one line, a rule far enough off", 3, 1, 0, 10, 11, 10, 0, 40, true},
      {"one line, a rule too near", 3, 1, 0, 10, 11, 10, 0, 39, false},
      {"a rule at the block's edge", 3, 3, 0, 100, 11, 10, 1, 5, true},
      {"unknown class", 1, 2, 0, 100, 11, 10, 0, 5, true},
      {"text beside a wide rule votes", 3, 8, 0, 20, 11, 10, 0, 5, true},
      {"text beside a thin rule", 3, 8, 0, 200, 11, 10, 0, 5, false},
      {"text with white beside a rule", 3, 3, 0, 200, 11, 10, 0, 40, true},
      {"picture class with a kept solid band", 6, 2, 0, 200, 12, 10, 0, 5, true},
      {"picture class", 6, 2, 0, 200, 11, 10, 0, 5, false},
  };
  // Three bands keep the tested band 1 from being the last, so a solid band 0 counts here as the
  // first one, not through the block's other end.
  std::vector<ProfilePeak> bands(3);
  UseBands(bands);
  block_->textHeight = 10;
  for (const Row& r : rows) {
    for (ProfilePeak& b : bands) b = ProfilePeak{};
    bands[0].kind = r.kindA;
    bands[0].atPageEdge = r.edgeA;
    bands[0].bodyStart = 0;
    bands[0].bodyEnd = 9;
    // The rule width in the vote: with eight lines a thickness of 20 is just within twice this,
    // and 200 is far beyond it.
    bands[0].bodyWidth = 10;
    bands[1].kind = r.kindB;
    // The core before ends at 9, so this leaves exactly the row's number of white positions
    // between the two.
    bands[1].bodyStart = static_cast<int16_t>(10 + r.white);
    // Well above twice the threshold of 5, which keeps the rule for large blocks from deciding any
    // row.
    bands[1].startValue = 50;
    bands[2].kind = 10;
    block_->lineClass = r.lineClass;
    block_->countG = r.countG;
    block_->countH = r.countH;
    block_->thickness = r.thickness;
    uint8_t flag = 9;
    EXPECT_EQ(IsRuleBreak(1, block_, 5, &flag), r.expected) << r.name;
    EXPECT_EQ(flag, 0) << r.name;
  }
  // White runs around a position, at most the lower peak less one.
  ProfilePeak a, b;
  // With peaks 9 and 6 the level is at most 5. Below that, the value at the position sets it, or
  // the threshold when the pitch is -3.
  a.peakValue = 9;
  b.peakValue = 6;
  const std::vector<int16_t> p{9, 3, 1, 0, 0, 2, 6};
  EXPECT_EQ(GapRunLength(a, b, p.data(), 3, 7, 5, 1), 0);   // level 0: two positions, short
  EXPECT_EQ(GapRunLength(a, b, p.data(), 3, 7, -3, 3), 5);  // level 3: positions 1-5
  EXPECT_EQ(GapRunLength(a, b, p.data(), 2, 7, 5, 1), 0);   // level 1: positions 2-4, short
  EXPECT_EQ(GapRunLength(a, b, p.data(), 5, 7, 5, 1), 4);   // level 2: positions 2-5
  EXPECT_EQ(GapRunLength(a, b, p.data(), 9, 7, 5, 1), 0);   // outside the profile
}

}  // namespace
