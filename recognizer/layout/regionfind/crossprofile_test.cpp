/*
 * These tests drive the cross profile code over ink painted in the raster and over peak tables
 * filled by hand. The painted cases go through FindBlockLines, which writes the peaks into the
 * engine's shared cross peak table and the measures into the line analysis state. The hand-filled
 * cases write that same table directly and then call one later step alone, so its input is exact.
 * Because the table is shared state, such a case sets the count and resets the entries it uses
 * before the call.
 */
#include "recognizer/layout/regionfind/crossprofile.h"

#include <algorithm>
#include <vector>

#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/regionfind/linestate.h"

namespace {

class CrossProfileTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine(100, 600);
  }
  // n cross peaks side by side, each of body width, all open on both sides.
  static void Regular(int32_t n, int16_t width) {
    // Peaks stand 10 cells apart and each is a group of its own. With a width of 5, peak 2 starts
    // at 20, has its body on 21 to 26 and falls to its end at 27; bodyWidth counts both end cells
    // and so is 6.
    PeakTable& t = RegionEngine().crossPeaks;
    t.count = static_cast<int16_t>(n);
    for (int32_t i = 0; i < n; ++i) {
      ProfilePeak& p = t.entries[i];
      p = ProfilePeak{};
      p.start = static_cast<int16_t>(10 * i);
      p.bodyStart = static_cast<int16_t>(10 * i + 1);
      p.bodyEnd = static_cast<int16_t>(p.bodyStart + width);
      p.bodyWidth = static_cast<int16_t>(width + 1);
      p.fallEnd = static_cast<int16_t>(p.bodyEnd + 1);
      p.peakValue = 10;
      p.openBefore = p.openAfter = 1;
      p.groupFirst = p.groupLast = static_cast<int16_t>(i);
    }
  }
};

TEST_F(CrossProfileTest, ASingleCrossPeak) {
  Paint(20, 29, 50, 80, 4);
  Refill();
  // Rectangles are given as top, bottom, left, right. The ink on columns 50 to 80 lies well inside
  // the block's 40 to 90, so the one peak has a gap on both sides.
  kwLayoutBlock* b = Block({{15, 35, 40, 90}});
  b->lineClass = 3;
  int16_t narrowest = 3, widest = 9;
  ASSERT_EQ(FindBlockLines(b, narrowest, widest, true), 3);
  const PeakTable& t = RegionEngine().crossPeaks;
  ASSERT_EQ(t.count, 1);
  EXPECT_EQ(LineAnalysis().crossPeakMean, 0) << "the sum less the highest";
  EXPECT_EQ(t.entries[0].openBefore, 1);
  EXPECT_EQ(t.entries[0].openAfter, 1);
  EXPECT_EQ(b->bandPitch, -3);
  EXPECT_EQ(LineAnalysis().crossBlock, b);
  EXPECT_EQ(LineAnalysis().crossNarrowest, 3);
  EXPECT_EQ(LineAnalysis().widest, 9);
  PoolDelete(b);
}

TEST_F(CrossProfileTest, AnEmptyBlockHasNoCrossPeaks) {
  kwLayoutBlock* b = Block({{15, 35, 40, 90}});
  int16_t narrowest = 0, widest = 0;
  EXPECT_EQ(FindBlockLines(b, narrowest, widest, false), 5);
  PoolDelete(b);
}

TEST_F(CrossProfileTest, AtMost199CrossPeaks) {
  // One-cell stripes on the even columns 0 to 498 make 250 possible peaks, more than the table
  // takes. The peaks kept are the leftmost, so entry 198 lies at column 396.
  for (int32_t x = 0; x < 500; x += 2) Paint(20, 25, x, x, 5);
  Refill();
  kwLayoutBlock* b = Block({{15, 35, 0, 599}});
  int16_t narrowest = 0, widest = 0;
  ASSERT_EQ(FindBlockLines(b, narrowest, widest, false), 3);
  EXPECT_EQ(RegionEngine().crossPeaks.count, 199);
  EXPECT_EQ(RegionEngine().crossPeaks.entries[198].peak, 2 * 198);
  PoolDelete(b);
}

TEST_F(CrossProfileTest, RegularGroupWidth) {
  // The rows after the first two each change one condition of the first row, so a -3 points at the
  // condition that was changed.
  struct Row {
    const char* name;
    int32_t lineKind, peaks;
    int16_t tallLines, textHeight;
    int16_t expected;
  } rows[] = {
      {"ten regular groups of text", 3, 10, 0, 5, 5},
      {"a headline block", 4, 10, 0, 5, 5},
      {"undecided kind", 1, 10, 0, 5, -3},
      {"an object block", 8, 10, 0, 5, -3},
      {"a tall line", 3, 10, 1, 5, -3},
      {"fewer than eight groups", 3, 7, 0, 5, -3},
      {"groups wider than the line height", 3, 10, 0, 3, -3},
  };
  for (const Row& r : rows) {
    Regular(r.peaks, 5);
    kwLayoutBlock* b = Block({{0, 9, 0, 99}});
    b->lineClass = r.lineKind;
    b->countG = 4;
    b->countH = r.tallLines;
    b->textHeight = r.textHeight;
    b->length = 100;
    LineAnalysis().lineHeight10 = 50;
    // The expected 5 is bodyEnd less bodyStart, not the stored bodyWidth of 6.
    EXPECT_EQ(FindRegularGroupWidth(b, false), r.expected) << r.name;
    EXPECT_EQ(b->lineStatA, 0) << r.name << ": the lowest valley";
    PoolDelete(b);
  }
}

TEST_F(CrossProfileTest, WideGroupsAreLettered) {
  // Three peaks of one group: shallow valleys, 3 x 10 cells wide (twice Lg = 12).
  PeakTable& t = RegionEngine().crossPeaks;
  t.count = 3;
  for (int16_t i = 0; i < 3; ++i) {
    ProfilePeak& p = t.entries[i];
    p = ProfilePeak{};
    p.start = static_cast<int16_t>(10 * i);
    p.fallEnd = static_cast<int16_t>(10 * i + 9);
    p.peakValue = 10;
    // The inner peaks start from a valley of 8 under a height of 10, while the first rises from 0.
    p.startValue = i ? 8 : 0;
    p.kind = 10;
    p.openBefore = i == 0;
    p.openAfter = i == 2;
    p.groupFirst = 0;
    p.groupLast = 2;
  }
  MarkWideGroups();
  // The letter goes on the group's first entry and the end mark on its last; the middle entry
  // stays unmarked.
  EXPECT_EQ(t.entries[0].letter, 'G');
  EXPECT_EQ(t.entries[2].mark, 1);
  EXPECT_EQ(t.entries[1].mark, 0);
}

}  // namespace

namespace {

TEST_F(CrossProfileTest, SteepGroupEndsAreCapped) {
  struct Row {
    const char* name;
    int16_t (*value)(int32_t x);
    char before, after;
  } rows[] = {
      {"a block of ink rises and falls at once", [](int32_t x) -> int16_t { return x >= 10 && x <= 29 ? 50 : 0; }, 1,
       1},
      {"a ramp up and down", [](int32_t x) -> int16_t {
         // The ramp climbs from 5 at column 10 to 50 at columns 19 and 20 and is back at 5 by
         // column 29, so it is as high as the block and differs in how steeply its ends rise.
         return x < 10 || x > 29 ? 0 : static_cast<int16_t>(5 * std::min(x - 9, 30 - x));
       },
       0, 0},
  };
  for (const Row& r : rows) {
    std::vector<int16_t> values(40);
    int32_t sum = 0;
    for (int32_t x = 0; x < 40; ++x) {
      values[static_cast<size_t>(x)] = r.value(x);
      if (x >= 10 && x <= 29) sum += values[static_cast<size_t>(x)];
    }
    PeakTable& t = RegionEngine().crossPeaks;
    t.count = 1;
    ProfilePeak& p = t.entries[0];
    p = ProfilePeak{};
    // Start and fall end are the empty cells next to the body, columns 9 and 30.
    p.start = 9;
    p.bodyStart = 10;
    p.bodyEnd = 29;
    p.bodyWidth = 20;
    p.fallEnd = 30;
    p.bodySum = sum;
    p.walkArea = sum;
    p.openBefore = p.openAfter = 1;
    MarkGroupSteps(values.data());
    EXPECT_EQ(p.capBefore, r.before) << r.name;
    EXPECT_EQ(p.capAfter, r.after) << r.name;
  }
}

}  // namespace
