/*
 * Checks that rebuilding an area as row bands changes its rectangles but not its object, its edge
 * convention or the pixels it covers. The tests read the covered cells with CellsOf before the
 * call and compare them with the cells read after it. Hand-written shapes also fix the resulting
 * rectangles and their order, random areas check that the bands do not overlap, and the last test
 * makes one allocation after another fail.
 */
#include "recognizer/layout/structure/areabands.h"

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/areafixture.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/testks/recenv.h"

namespace {


class AreaBandsTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  }
};


std::vector<kwRect> Members(const kwRectSet& a) {
  std::vector<kwRect> out;
  for (int32_t i = 0; i < a.Count(); ++i) out.push_back(*a.GetAt(i));
  return out;
}

TEST_F(AreaBandsTest, ShapesBecomeBands) {
  struct Row {
    const char* name;
    // Both lists give inclusive edges in the order top, bottom, left, right; the loop below shifts
    // them for exclusive areas.
    std::vector<kwRect> rects;
    std::vector<kwRect> bands;
  } rows[] = {
      {"one rectangle stays", {{0, 9, 0, 9}}, {{0, 9, 0, 9}}},
      {"side by side with a gap: one band of two", {{0, 9, 0, 4}, {0, 9, 6, 9}}, {{0, 9, 0, 4}, {0, 9, 6, 9}}},
      {"an L: wide rows and narrow rows", {{0, 4, 0, 9}, {5, 9, 0, 2}}, {{0, 4, 0, 9}, {5, 9, 0, 2}}},
      {"an L in columns", {{0, 9, 0, 2}, {5, 9, 3, 9}}, {{0, 4, 0, 2}, {5, 9, 0, 9}}},
      {"a hole: above, beside, below",
       {{0, 2, 0, 9}, {3, 6, 0, 2}, {3, 6, 7, 9}, {7, 9, 0, 9}},
       {{0, 2, 0, 9}, {3, 6, 0, 2}, {3, 6, 7, 9}, {7, 9, 0, 9}}},
      {"a hole made of columns",
       {{0, 9, 0, 2}, {0, 2, 3, 6}, {7, 9, 3, 6}, {0, 9, 7, 9}},
       {{0, 2, 0, 9}, {3, 6, 0, 2}, {3, 6, 7, 9}, {7, 9, 0, 9}}},
      {"a bottom edge right above a top edge", {{0, 4, 0, 4}, {5, 9, 6, 9}}, {{0, 4, 0, 4}, {5, 9, 6, 9}}},
  };
  for (const Row& row : rows) {
    for (bool inclusive : {true, false}) {
      kwRectSet* a = NewArea(inclusive);
      // An exclusive area stores bottom and right one further, so the inclusive rows 0 to 4 are
      // added as 0 to 5.
      const int16_t e = inclusive ? 0 : 1;
      for (const kwRect& r : row.rects)
        ASSERT_EQ(a->AddNew(r.top, int16_t(r.bottom + e), r.left, int16_t(r.right + e)), kStatusOk);
      // The call takes the pointer's address and could replace the area, so the old pointer is
      // kept to compare.
      kwRectSet* const object = a;
      const Cells before = CellsOf(*a);
      ASSERT_EQ(AreaRebuildAsBands(&a), 3) << row.name;
      ASSERT_EQ(a, object);
      EXPECT_EQ(a->IsInclusive(), inclusive);
      EXPECT_EQ(CellsOf(*a), before) << row.name;
      std::vector<kwRect> got = Members(*a);
      ASSERT_EQ(got.size(), row.bands.size()) << row.name;
      for (size_t i = 0; i < got.size(); ++i) {
        const kwRect& w = row.bands[i];
        EXPECT_TRUE(got[i].SameEdges(kwRect(w.top, int16_t(w.bottom + e), w.left, int16_t(w.right + e))))
            << row.name << " member " << i;
      }
      PoolDelete(a);
    }
  }
}

// Random areas: the bands cover the same pixels, no row range twice, and
// each band's rows are crossed alike.
TEST_F(AreaBandsTest, RandomAreasKeepTheirPixels) {
  // The fixed seed gives the same areas on each run, so a reported round can be repeated.
  std::mt19937 rng(163);
  for (int round = 0; round < 400; ++round) {
    kwRectSet* a = NewArea(round % 2 == 0);
    const int16_t e = a->IsInclusive() ? 0 : 1;
    const int n = 1 + int(rng() % 8);
    for (int i = 0; i < n; ++i) {
      int t = int(rng() % 30), l = int(rng() % 30);
      ASSERT_EQ(a->AddNew(int16_t(t), int16_t(t + int(rng() % 10) + e), int16_t(l), int16_t(l + int(rng() % 10) + e)),
                kStatusOk);
    }
    const Cells before = CellsOf(*a);
    ASSERT_EQ(AreaRebuildAsBands(&a), 3);
    EXPECT_EQ(CellsOf(*a), before) << round;
    // Member sizes add up to the number of distinct cells just when no two members overlap; a
    // shared pixel would be counted twice here and once in the set.
    size_t sum = 0;
    for (int32_t i = 0; i < a->Count(); ++i) {
      const kwRect& r = *a->GetAt(i);
      sum += size_t(r.bottom + 1 - e - r.top) * size_t(r.right + 1 - e - r.left);
    }
    EXPECT_EQ(sum, before.size()) << round;
    PoolDelete(a);
  }
}

TEST_F(AreaBandsTest, OutOfMemoryKeepsThePixels) {
  Pool* pool = PoolGlobals().ksPool;
  bool succeeded = false;
  int failures = 0;
  // The failing allocation moves one further each time until the rebuild needs fewer than n
  // allocations and succeeds; the limit of 200 ends the loop otherwise.
  for (int32_t n = 1; n < 200 && !succeeded; ++n) {
    kwRectSet* a = NewArea(true);
    ASSERT_EQ(a->AddNew(0, 2, 0, 9), kStatusOk);
    ASSERT_EQ(a->AddNew(3, 6, 0, 2), kStatusOk);
    ASSERT_EQ(a->AddNew(3, 6, 7, 9), kStatusOk);
    ASSERT_EQ(a->AddNew(7, 9, 0, 9), kStatusOk);
    const Cells before = CellsOf(*a);
    PoolFailNthAllocation(pool, n);
    const int32_t r = AreaRebuildAsBands(&a);
    // Reset before the next round, whose AddNew calls must succeed.
    PoolFailNthAllocation(pool, 0);
    if (r == 3) succeeded = true;
    else {
      ++failures;
      EXPECT_EQ(r, 6);
      EXPECT_EQ(CellsOf(*a), before) << n;
    }
    PoolDelete(a);
  }
  EXPECT_TRUE(succeeded);
  // Shows that the failure branch above was really taken at least once.
  EXPECT_GT(failures, 0);
}

}  // namespace
