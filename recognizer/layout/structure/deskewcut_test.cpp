/*
 * Checks cuts along deskewed rows and columns against pixel sets worked out independently. Tests
 * first set the page slope, which rebuilds the shared step table, and where they split directly
 * they also choose the cut direction through CutAlongColumns; both live in the state behind
 * LayoutRoutines(), so a split depends on what was set last. Random rectangles are then split or
 * clipped, and the resulting areas are turned into pixel sets and compared with a per-pixel
 * evaluation of the slope. Areas handed back belong to the test, which deletes them. The last test
 * makes allocations fail one at a time and compares pool block counts.
 */
#include "recognizer/layout/structure/deskewcut.h"

#include <random>
#include <set>
#include <string>
#include <utility>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/areafixture.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/testks/recenv.h"

namespace {


class DeskewCutTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    // Step tables and result areas are drawn from this pool, so it must exist before a test sets a
    // page slope or splits a rectangle.
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  }
};


// Adds up rectangle sizes with inclusive edges, hence the + 1. A pixel covered by two rectangles
// counts twice here but once in a pixel set, so comparing the two totals exposes overlaps.
size_t CellSum(const kwRectSet* a) {
  size_t n = 0;
  for (int32_t i = 0; i < a->Count(); ++i) {
    const kwRect& r = *a->GetAt(i);
    n += size_t(r.bottom - r.top + 1) * size_t(r.right - r.left + 1);
  }
  return n;
}

// The shift of a position as the slope gives it, |rise| x p / run rounded,
// computed apart from the step table.
int Shift(int run, int rise, int p) {
  // Positions before 0 have no shift, as the step table starts at position 0.
  if (rise == 0 || p < 0) return 0;
  const int r = rise < 0 ? -rise : rise;
  // Adding half the divisor rounds to nearest: with run 10 and rise 1, position 4 gives 18 / 20 =
  // 0 and position 5 gives 20 / 20 = 1. The run must be positive.
  return (2 * r * p + run) / (2 * run);
}

TEST_F(DeskewCutTest, LevelCutsAtRows) {
  ASSERT_EQ(SetPageTransform(kwSlope{1, 0}), 3);
  LayoutRoutines().CutAlongColumns = 0;
  struct Row {
    int16_t e;
    int32_t result;
    int16_t firstBottom, secondTop;
  } rows[] = {{15, 3, 14, 15}, {11, 3, 10, 11}, {20, 3, 19, 20}, {10, 5, 0, 0}, {21, 5, 0, 0}, {3, 5, 0, 0}};
  for (const Row& row : rows) {
    // Non-null starting values show that a result of 5 really clears both pointers.
    kwRectSet* first = reinterpret_cast<kwRectSet*>(1);
    kwRectSet* second = reinterpret_cast<kwRectSet*>(1);
    ASSERT_EQ(SplitRectAtDeskewedLine(kwRect(10, 20, 5, 30), row.e, &first, &second, true, nullptr), row.result)
        << row.e;
    if (row.result != 3) {
      EXPECT_EQ(first, nullptr);
      EXPECT_EQ(second, nullptr);
      continue;
    }
    ASSERT_EQ(first->Count(), 1);
    ASSERT_EQ(second->Count(), 1);
    EXPECT_TRUE(first->IsInclusive());
    EXPECT_EQ(first->GetAt(0)->top, 10);
    EXPECT_EQ(first->GetAt(0)->bottom, row.firstBottom);
    EXPECT_EQ(second->GetAt(0)->top, row.secondTop);
    EXPECT_EQ(second->GetAt(0)->bottom, 20);
    EXPECT_EQ(second->GetAt(0)->left, 5);
    EXPECT_EQ(second->GetAt(0)->right, 30);
    PoolDelete(first);
    PoolDelete(second);
  }
  // Column cuts: the same on columns.
  LayoutRoutines().CutAlongColumns = 1;
  kwRectSet* first = nullptr;
  kwRectSet* second = nullptr;
  ASSERT_EQ(SplitRectAtDeskewedLine(kwRect(10, 20, 5, 30), 12, &first, &second, true, nullptr), 3);
  EXPECT_EQ(first->GetAt(0)->right, 11);
  EXPECT_EQ(second->GetAt(0)->left, 12);
  PoolDelete(first);
  PoolDelete(second);
  // No slope given and the page's not asked for: nothing cut.
  EXPECT_EQ(SplitRectAtDeskewedLine(kwRect(10, 20, 5, 30), 12, &first, &second, false, nullptr), 5);
}

// Both sides of a staircase cut cover the rectangle's pixels exactly, each
// on its side of the line, for rises of both signs and both directions.
TEST_F(DeskewCutTest, StaircasesCoverTheRectangleExactly) {
  std::mt19937 rng(164);
  // The last two slopes rise faster than they run, so one position can carry several steps: with
  // run 3 and rise 5 the shift at position 1 is already 2, and the table holds that position
  // twice.
  const kwSlope slopes[] = {{50, 1}, {50, -1}, {30, 2}, {30, -2}, {7, 3}, {7, -3}, {3, 5}, {3, -5}};
  int cut = 0;
  for (int round = 0; round < 800; ++round) {
    // Slope, direction and slope source change at different rates, so 32 consecutive rounds go
    // through every combination of the three.
    const kwSlope slope = slopes[round % 8];
    const bool columns = (round / 8) % 2 == 1;
    const bool page = (round / 16) % 2 == 1;
    if (page) ASSERT_EQ(SetPageTransform(slope), 3);
    LayoutRoutines().CutAlongColumns = columns ? 1 : 0;
    const int top = int(rng() % 200), left = int(rng() % 200);
    const kwRect rect(int16_t(top), int16_t(top + int(rng() % 60)), int16_t(left), int16_t(left + int(rng() % 150)));
    // The line falls from 20 before the rectangle's low edge to 59 past it, so rounds where
    // nothing is cut occur as well.
    const int e = (columns ? left : top) + int(rng() % 80) - 20;
    kwRectSet* first = nullptr;
    kwRectSet* second = nullptr;
    const int32_t r =
        SplitRectAtDeskewedLine(rect, int16_t(e), &first, &second, page, page ? nullptr : &slope);
    Cells want1, want2;
    for (int y = rect.top; y <= rect.bottom; ++y)
      for (int x = rect.left; x <= rect.right; ++x) {
        const int sign = slope.rise > 0 ? 1 : -1;
        // The shift is subtracted for column cuts and added for row cuts, because a slope moves
        // the two kinds of line in opposite directions.
        const bool before = columns ? x < e - sign * Shift(slope.run, slope.rise, y)
                                    : y < e + sign * Shift(slope.run, slope.rise, x);
        (before ? want1 : want2).insert({y, x});
      }
    const std::string at = "round " + std::to_string(round);
    if (want1.empty() || want2.empty()) {
      EXPECT_EQ(r, 5) << at;
      EXPECT_EQ(first, nullptr);
      continue;
    }
    ASSERT_EQ(r, 3) << at;
    ++cut;
    EXPECT_EQ(CellsOf(first), want1) << at;
    EXPECT_EQ(CellsOf(second), want2) << at;
    // No pixel twice within a side.
    EXPECT_EQ(CellSum(first), want1.size()) << at;
    EXPECT_EQ(CellSum(second), want2.size()) << at;
    PoolDelete(first);
    PoolDelete(second);
    if (HasFailure()) break;
  }
  // Guards against a run in which nearly all rounds end in the uncut branch and the coverage
  // checks prove little.
  EXPECT_GT(cut, 200);
}

TEST_F(DeskewCutTest, FirstSideStepsDownAlongTheTable) {
  ASSERT_EQ(SetPageTransform(kwSlope{10, 1}), 3);
  LayoutRoutines().CutAlongColumns = 0;
  kwRectSet* first = nullptr;
  kwRectSet* second = nullptr;
  ASSERT_EQ(SplitRectAtDeskewedLine(kwRect(0, 20, 0, 39), 10, &first, &second, true, nullptr), 3);
  // The first side's lower edge moves down one row at each step (columns
  // 5, 15, 25, 35).
  for (int x = 0; x < 40; ++x) {
    // Stays at -1 if no rectangle covers the column, which then fails the comparison below.
    int lowest = -1;
    for (int32_t i = 0; i < first->Count(); ++i) {
      const kwRect& m = *first->GetAt(i);
      if (m.left <= x && x <= m.right && m.bottom > lowest) lowest = m.bottom;
    }
    EXPECT_EQ(lowest, 9 + Shift(10, 1, x)) << x;
  }
  PoolDelete(first);
  PoolDelete(second);
}

TEST_F(DeskewCutTest, WindowClips) {
  const kwSlope slopes[] = {{1, 0}, {40, 1}, {40, -1}, {9, 2}, {9, -2}};
  std::mt19937 rng(1640);
  for (const kwSlope& slope : slopes) {
    ASSERT_EQ(SetPageTransform(slope), 3);
    for (int round = 0; round < 150; ++round) {
      const int top = 20 + int(rng() % 100), left = 20 + int(rng() % 100);
      const kwRect rect(int16_t(top), int16_t(top + int(rng() % 50)), int16_t(left), int16_t(left + int(rng() % 80)));
      const int wt = int(rng() % 160), wl = int(rng() % 160);
      const int wb = wt + int(rng() % 60), wr = wl + int(rng() % 90);
      kwRectSet* area = reinterpret_cast<kwRectSet*>(1);
      ASSERT_EQ(ClipRectToDeskewedWindow(rect, int16_t(wt), int16_t(wb), int16_t(wl), int16_t(wr), &area), 3);
      // Row cuts switch this to 0 while clipping, so it has to be back at 1 on every successful
      // return, including when nothing is left.
      EXPECT_EQ(LayoutRoutines().CutAlongColumns, 1);
      Cells want;
      const int sign = slope.rise > 0 ? 1 : -1;
      for (int y = rect.top; y <= rect.bottom; ++y)
        for (int x = rect.left; x <= rect.right; ++x) {
          // Rows lose the column's shift and columns gain the row's shift, the same mapping
          // DeskewedBox applies to whole edges.
          const int row = y - sign * Shift(slope.run, slope.rise, x);
          const int col = x + sign * Shift(slope.run, slope.rise, y);
          if (row >= wt && row <= wb && col >= wl && col <= wr) want.insert({y, x});
        }
      const Cells got = CellsOf(area);
      // What the window holds always comes back; more only near the corners
      // of the mapped box, where a cut finds the rectangle on one side.
      for (auto c : want) EXPECT_TRUE(got.count(c)) << "round " << round;
      // On a level page the mapped box equals the rectangle, so no surplus corner pixels can arise
      // and the match must be exact.
      if (slope.rise == 0) EXPECT_EQ(got, want) << "round " << round;
      kwRectSet* clipped = nullptr;
      ASSERT_EQ(ClipAreaToRect(rect, int16_t(wt), int16_t(wb), int16_t(wl), int16_t(wr), &clipped), 3);
      // Clipping may leave an area without rectangles; ClipAreaToRect turns that into null, so
      // null and "no pixels" must coincide.
      EXPECT_EQ(clipped == nullptr, got.empty());
      EXPECT_EQ(CellsOf(clipped), got);
      AreaDeleteChain(&area);
      AreaDeleteChain(&clipped);
      if (HasFailure()) return;
    }
  }
}

TEST_F(DeskewCutTest, WindowInsideAndOutside) {
  ASSERT_EQ(SetPageTransform(kwSlope{40, 1}), 3);
  kwRectSet* area = nullptr;
  // The shifts are 1 at position 50 and 2 at 60 and 70, so the deskewed box is rows 48 to 59 and
  // columns 51 to 72. It lies wholly inside the window, and the result is the rectangle in page
  // coordinates, not that box.
  ASSERT_EQ(ClipRectToDeskewedWindow(kwRect(50, 60, 50, 70), 0, 200, 0, 200, &area), 3);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area->Count(), 1);
  EXPECT_TRUE(area->GetAt(0)->SameEdges(kwRect(50, 60, 50, 70)));
  AreaDeleteChain(&area);
  // The box ends at row 59, before the window's first row 100; in the next call it starts at row
  // 48, past the window's last row 20.
  ASSERT_EQ(ClipRectToDeskewedWindow(kwRect(50, 60, 50, 70), 100, 200, 0, 200, &area), 3);
  EXPECT_EQ(area, nullptr);
  ASSERT_EQ(ClipAreaToRect(kwRect(50, 60, 50, 70), 0, 20, 0, 200, &area), 3);
  EXPECT_EQ(area, nullptr);
}

TEST_F(DeskewCutTest, OutOfMemoryLeavesNothing) {
  ASSERT_EQ(SetPageTransform(kwSlope{10, 1}), 3);
  LayoutRoutines().CutAlongColumns = 0;
  Pool* pool = PoolGlobals().ksPool;
  bool succeeded = false;
  int failures = 0;
  // The failure moves one allocation further each pass until the split needs fewer than n and
  // succeeds. The page's step table was built before the loop, so just the split's own allocations
  // are hit.
  for (int32_t n = 1; n < 200 && !succeeded; ++n) {
    const int32_t blocks = PoolBlockCount(pool);
    kwRectSet* first = nullptr;
    kwRectSet* second = nullptr;
    PoolFailNthAllocation(pool, n);
    const int32_t r = SplitRectAtDeskewedLine(kwRect(0, 20, 0, 39), 10, &first, &second, true, nullptr);
    PoolFailNthAllocation(pool, 0);
    if (r == 3) {
      succeeded = true;
      PoolDelete(first);
      PoolDelete(second);
    } else {
      ++failures;
      EXPECT_EQ(r, 6);
      EXPECT_EQ(first, nullptr);
      EXPECT_EQ(second, nullptr);
    }
    // Holds for both outcomes: a failed split must release its partial areas itself, and a
    // successful one is balanced by the two deletes above.
    EXPECT_EQ(PoolBlockCount(pool), blocks) << n;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failures, 0);
}

}  // namespace
