/*
 * These tests check how a profile is cut into peaks and how a line band is judged from its cross
 * profile. The first ones pass hand-written arrays straight to the measuring functions, so their
 * expected numbers can be added up from the rows. The later ones paint cells, call Refill, and
 * then ask about bands of a block, where band positions count from the block's first row. Their
 * expected kinds rest on a text height T of 5. Outputs are often preset to odd values, so that a
 * function that fails to write them is noticed.
 */
#include "recognizer/layout/regionfind/profilepeaks.h"

#include <vector>

#include "recognizer/layout/regionfind/enginefixture.h"

namespace {

class ProfilePeakTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine(60, 300);
  }
};

// The valley cell between two peaks belongs to the start of the second. In 0 3 6 3 1 4 8 4 0 the
// first walk sums 3+6+3 = 12 and stops at index 4. The second starts there and sums 1+4+8+4 = 17,
// while its body leaves the valley out and gives 16.
TEST_F(ProfilePeakTest, OnePeakMeasured) {
  struct Row {
    const char* name;
    std::vector<int16_t> values;
    int16_t position;
    int16_t start, peak, fallEnd, bodyStart, bodyEnd, nextValue, after;
    int32_t walkArea, bodySum;
  } rows[] = {
      {"a profile that starts with a fall", {9, 5, 2, 0, 0, 0}, 0, 0, 0, 2, 0, 2, 0, 5, 16, 16},
      {"one isolated run", {0, 0, 4, 4, 4, 0, 0}, 0, 0, 4, 4, 2, 4, 0, 6, 12, 12},
      {"the first of two peaks: the valley after it is its next value", {0, 3, 6, 3, 1, 4, 8, 4, 0}, 0, 0, 2, 4, 1, 3, 1, 4, 12, 12},
      {"the second of two peaks", {0, 3, 6, 3, 1, 4, 8, 4, 0}, 4, 4, 6, 7, 5, 7, 0, 8, 17, 16},
  };
  for (const Row& r : rows) {
    // The two extra zeros are not part of the count passed below, so a look just past the last
    // entry still lands inside the vector and meets 0.
    std::vector<int16_t> v = r.values;
    v.push_back(0);
    v.push_back(0);
    ProfilePeak p;
    int16_t position = r.position;
    AnalyzeProfilePeak(v.data(), static_cast<int16_t>(r.values.size()), false, 0, 0, 0, 0, &position, &p);
    EXPECT_EQ(p.start, r.start) << r.name;
    EXPECT_EQ(p.peak, r.peak) << r.name;
    EXPECT_EQ(p.fallEnd, r.fallEnd) << r.name;
    EXPECT_EQ(p.bodyStart, r.bodyStart) << r.name;
    EXPECT_EQ(p.bodyEnd, r.bodyEnd) << r.name;
    EXPECT_EQ(p.bodyWidth, r.bodyEnd - r.bodyStart + 1) << r.name;
    EXPECT_EQ(p.nextValue, r.nextValue) << r.name;
    EXPECT_EQ(position, r.after) << r.name;
    EXPECT_EQ(p.walkArea, r.walkArea) << r.name;
    EXPECT_EQ(p.bodySum, r.bodySum) << r.name;
    EXPECT_EQ(p.startValue, v[r.start]) << r.name;
    EXPECT_EQ(p.peakValue, v[r.peak]) << r.name;
  }
}

TEST_F(ProfilePeakTest, PageEdgeTest) {
  // T = 5: the peak is near the page's ink border within max(T, 2) cells.
  std::vector<int16_t> v(40, 0);
  // With a block start of 100 the two runs cover page positions 102..106 and 133..137. Borders at
  // 97 and 142 are thus 5 cells away, just within reach, while a border at 50 is 52 cells from the
  // first run.
  for (int i = 2; i <= 6; ++i) v[static_cast<size_t>(i)] = 5;
  for (int i = 33; i <= 37; ++i) v[static_cast<size_t>(i)] = 5;
  struct Row {
    const char* name;
    int16_t position, blockStart, blockEnd, pageStart, pageEnd;
    bool edgeTest;
    char expected;
  } rows[] = {
      {"first peak, block at the page's top", 0, 100, 139, 97, 400, true, 1},
      {"first peak, block far from the top", 0, 100, 139, 50, 400, true, 0},
      {"last peak, block at the page's bottom", 7, 100, 139, 0, 142, true, 1},
      {"first peak near the bottom border only", 0, 100, 139, 0, 142, true, 0},
      {"no test asked", 0, 100, 139, 97, 400, false, 0},
  };
  for (const Row& r : rows) {
    ProfilePeak p;
    int16_t position = r.position;
    AnalyzeProfilePeak(v.data(), 40, r.edgeTest, r.blockStart, r.blockEnd, r.pageStart, r.pageEnd, &position, &p);
    EXPECT_EQ(p.atPageEdge, r.expected) << r.name;
  }
}

TEST_F(ProfilePeakTest, TablesHoldAtMost199Peaks) {
  std::vector<int16_t> v;
  for (int i = 0; i < 250; ++i) {
    v.push_back(0);
    v.push_back(4);
  }
  v.push_back(0);
  v.push_back(0);
  PeakTable& t = RegionEngine().bandPeaks;
  // The profile holds 250 one-cell peaks at the odd indices. The table stops at 199, so the last
  // record describes index 397 and the remaining peaks are dropped.
  MeasureProfilePeaks(v.data(), 500, false, 0, 0, 0, 0, 'U', &t);
  ASSERT_EQ(t.count, 199);
  EXPECT_EQ(t.entries[198].peak, 2 * 198 + 1);
  EXPECT_EQ(t.entries[198].kind, 15);
  EXPECT_EQ(t.entries[198].letter, 'U');
}

TEST_F(ProfilePeakTest, ExtentOfAProfile) {
  kwLayoutBlock* b = Block({{0, 9, 0, 9}});
  b->blackPixels = 30;
  // The 1 at index 2 lies inside the extent but does not count in the divisor, and neither does
  // the 0 at index 4. That leaves 2, 5 and 3.
  const int16_t v[] = {0, 2, 1, 5, 0, 3, 0, 0};
  int16_t first = 0, last = 0;
  EXPECT_EQ(FindProfileExtent(b, v, 8, &first, &last), 10) << "30 black over 3 entries above 1";
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 5);
  const int16_t none[] = {0, 0, 0};
  EXPECT_EQ(FindProfileExtent(b, none, 3, &first, &last), 0);
  PoolDelete(b);
}

TEST_F(ProfilePeakTest, AnEmptyBand) {
  Paint(20, 25, 10, 100);
  Refill();
  kwLayoutBlock* b = Block({{10, 29, 10, 100}});
  EXPECT_EQ(FindBandPeaks(b, 0, 5, 1), 5) << "rows 10..15 hold no ink";
  char gap = 0;
  int16_t widest = 7;
  EXPECT_EQ(ClassifyLineBand(b, 0, 5, 1, false, &gap, &widest), 15);
  EXPECT_EQ(gap, 1);
  ProfilePeak entry;
  entry.start = 0;
  entry.fallEnd = 5;
  b->lines = static_cast<ProfilePeak*>(PoolAlloc(sizeof(ProfilePeak), 0, PoolGlobals().ksPool));
  *b->lines = entry;
  b->lineCount = 1;
  EXPECT_EQ(MeasureBandInkSpan(b, 1, 0), -1);
  // Line entries are relative to the block, which begins at row 10, so 10..15 means the painted
  // rows 20..25.
  b->lines->start = 10;
  b->lines->fallEnd = 15;
  EXPECT_EQ(MeasureBandInkSpan(b, 1, 0), 91) << "the ink runs over columns 10..100";
  EXPECT_EQ(MeasureBandInkSpan(b, 1, 1), -1) << "no such entry";
  PoolDelete(b);
}

TEST_F(ProfilePeakTest, LineBandKinds) {
  // Bands of rows 10..15 (band 0..5 of a block from row 10), T = 5.
  struct Row {
    const char* name;
    void (*paint)(EngineTest*);
    int32_t expected;
    char gap;
    int16_t widest;
  };
  auto solid = [](EngineTest* t) { t->Paint(10, 15, 20, 119); };
  auto narrow = [](EngineTest* t) { t->Paint(10, 15, 20, 24); };
  auto words = [](EngineTest* t) {
    // Four inked columns and two blank ones repeat, so each peak is 4 wide and the valleys fall to
    // 0.
    for (int x = 20; x < 140; ++x)
      if ((x - 20) % 6 < 4) t->Paint(10, 15, x, x);
  };
  auto specks = [](EngineTest* t) {
    for (int x = 20; x < 140; x += 4) t->Paint(10, 11, x, x);
  };
  const Row rows[] = {
      {"a solid bar is an object", solid, 12, 0, 100},
      {"one peak narrower than two text heights", narrow, 15, 0, 5},
      {"words with clean gaps", words, 15, 1, 4},
      {"sparse specks", specks, 13, 1, 1},
  };
  for (const Row& r : rows) {
    // Ink of the previous row would otherwise stay in the cells and join the next pattern.
    std::fill(cells_.begin(), cells_.end(), 0);
    r.paint(this);
    Refill();
    kwLayoutBlock* b = Block({{10, 29, 20, 139}});
    char gap = 9;
    int16_t widest = -1;
    EXPECT_EQ(ClassifyLineBand(b, 0, 5, 1, false, &gap, &widest), r.expected) << r.name;
    EXPECT_EQ(gap, r.gap) << r.name;
    EXPECT_EQ(widest, r.widest) << r.name;
    PoolDelete(b);
  }
}

}  // namespace

namespace {

// A band no more than half a text height high (2 rows, T = 5) whose peaks
// are wide: measured against the band's own width they are not narrow, and
// words that touch through shallow valleys read as regular text.
TEST_F(ProfilePeakTest, AThinBandJudgesNarrowByItsOwnWidth) {
  // Every eleventh column gets the lower value 2 instead of 7, which makes shallow valleys at 10,
  // 21, 32, 43 and 54 that never reach 0. The expected widest peak equals this pitch of 11.
  for (int32_t x = 0; x <= 64; ++x) Paint(20, 21, x, x, x % 11 == 10 ? 2 : 7);
  Refill();
  kwLayoutBlock* b = Block({{20, 21, 0, 64}});
  char gap = 9;
  int16_t widest = 0;
  EXPECT_EQ(ClassifyLineBand(b, 0, 1, 1, false, &gap, &widest), 11);
  EXPECT_EQ(gap, 0) << "no valley reaches 0";
  EXPECT_EQ(widest, 11);
  PoolDelete(b);
}

}  // namespace
