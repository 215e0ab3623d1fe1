#include <algorithm>
#include <random>
#include <vector>

#include "recognizer/framework/rectset.h"
#include "recognizer/testks/recenv.h"

namespace {

using Members = std::vector<std::vector<int16_t>>;

class RectSetOpsTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
};

Members List(const kwRectSet& s) {
  Members out;
  for (int32_t i = 0; s.GetAt(i); ++i) {
    kwRect* r = s.GetAt(i);
    out.push_back({r->top, r->bottom, r->left, r->right});
  }
  return out;
}

void Fill(kwRectSet* s, const Members& m) {
  for (const auto& r : m) ASSERT_EQ(s->AddNew(r[0], r[1], r[2], r[3]), kStatusOk);
}

// The pixels of a 64 x 64 grid.
using Grid = std::vector<bool>;
constexpr int kSide = 64;

void Paint(Grid* g, const kwRect& r, bool on) {
  for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, kSide); ++y)
    for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, kSide); ++x) (*g)[y * kSide + x] = on;
}

// The set covers exactly the grid's pixels, its members pairwise disjoint and
// each with area, its count and summed area exact.
void ExpectCovers(kwRectSet& s, const Grid& want, const char* what) {
  Grid have(kSide * kSide, false);
  int32_t area = 0;
  for (int32_t i = 0; s.GetAt(i); ++i) {
    const kwRect& r = *s.GetAt(i);
    ASSERT_TRUE(r.top < r.bottom && r.left < r.right) << what;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        ASSERT_TRUE(y >= 0 && y < kSide && x >= 0 && x < kSide) << what;
        ASSERT_FALSE(have[y * kSide + x]) << what << ": members overlap at " << y << "," << x;
        have[y * kSide + x] = true;
      }
    area += (r.bottom - r.top) * (r.right - r.left);
  }
  ASSERT_EQ(have, want) << what;
  EXPECT_EQ(s.SummedArea(), area) << what;
  EXPECT_EQ(s.GetCount(), s.Count()) << what;
}

kwRect RandomRect(std::mt19937& rng) {
  std::uniform_int_distribution<int> pos(0, kSide), len(0, 24);
  int16_t t = static_cast<int16_t>(pos(rng)), l = static_cast<int16_t>(pos(rng));
  int16_t b = static_cast<int16_t>(std::min(kSide, t + len(rng))), r = static_cast<int16_t>(std::min(kSide, l + len(rng)));
  if (rng() % 16 == 0) std::swap(t, b);  // now and then one without area
  return kwRect(t, b, l, r);
}

TEST_F(RectSetOpsTest, RandomUnionSubtractionAndIntersectionMatchAPixelGrid) {
  std::mt19937 rng(4711);
  for (int trial = 0; trial < 60; ++trial) {
    kwRectSet set;
    Grid grid(kSide * kSide, false);
    const int ops = 1 + static_cast<int>(rng() % 200);
    for (int k = 0; k < ops; ++k) {
      kwRect r = RandomRect(rng);
      bool area = r.top < r.bottom && r.left < r.right;
      int op = static_cast<int>(rng() % 10);
      if (op < 6) {
        ASSERT_EQ(set.UniteRect(r), kStatusOk);
        if (area) Paint(&grid, r, true);
      } else if (op < 9) {
        ASSERT_EQ(set.SubtractRect(r), kStatusOk);
        if (area) Paint(&grid, r, false);
      } else {
        ASSERT_EQ(set.IntersectRect(r), kStatusOk);
        Grid kept(kSide * kSide, false);
        for (int i = 0; i < kSide * kSide; ++i) {
          int y = i / kSide, x = i % kSide;
          kept[i] = grid[i] && y >= r.top && y < r.bottom && x >= r.left && x < r.right;
        }
        grid = kept;
      }
      ASSERT_NO_FATAL_FAILURE(ExpectCovers(set, grid, "single rectangle"));
    }
    // Set against set, and merging, on two random sets.
    kwRectSet other;
    Grid otherGrid(kSide * kSide, false);
    for (int k = 0; k < 30; ++k) {
      kwRect r = RandomRect(rng);
      ASSERT_EQ(other.UniteRect(r), kStatusOk);
      if (r.top < r.bottom && r.left < r.right) Paint(&otherGrid, r, true);
    }
    Grid both(kSide * kSide), either(kSide * kSide), only(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) {
      both[i] = grid[i] && otherGrid[i];
      either[i] = grid[i] || otherGrid[i];
      only[i] = grid[i] && !otherGrid[i];
    }
    bool anyCommon = std::find(both.begin(), both.end(), true) != both.end();
    EXPECT_EQ(set.IntersectsSet(other), anyCommon);
    kwRectSet united(set), cut(set), common(set);
    ASSERT_NO_FATAL_FAILURE(ExpectCovers(united, grid, "copy"));
    ASSERT_EQ(united.UniteSet(other), kStatusOk);
    ASSERT_NO_FATAL_FAILURE(ExpectCovers(united, either, "union of sets"));
    ASSERT_EQ(cut.SubtractSet(other), kStatusOk);
    ASSERT_NO_FATAL_FAILURE(ExpectCovers(cut, only, "subtraction of sets"));
    ASSERT_EQ(common.IntersectSet(other), kStatusOk);
    ASSERT_NO_FATAL_FAILURE(ExpectCovers(common, both, "intersection of sets"));
    bool changed = false;
    const Members before = List(united);
    ASSERT_EQ(united.MergeAll(&changed), kStatusOk);
    ASSERT_NO_FATAL_FAILURE(ExpectCovers(united, either, "merged"));
    if (!changed) EXPECT_EQ(List(united), before);
  }
}

TEST_F(RectSetOpsTest, UnionAndSubtractionGiveTheseMembers) {
  kwRectSet set;
  ASSERT_EQ(set.UniteRect(kwRect(0, 10, 0, 10)), kStatusOk);
  ASSERT_EQ(set.UniteRect(kwRect(5, 15, 5, 15)), kStatusOk);
  EXPECT_EQ(List(set), (Members{{0, 10, 0, 10}, {5, 10, 10, 15}, {10, 15, 5, 15}}));
  EXPECT_EQ(set.SummedArea(), 175);
  // Already covered: nothing changes.
  ASSERT_EQ(set.UniteRect(kwRect(6, 12, 6, 12)), kStatusOk);
  EXPECT_EQ(List(set), (Members{{0, 10, 0, 10}, {5, 10, 10, 15}, {10, 15, 5, 15}}));

  kwRectSet square;
  ASSERT_EQ(square.UniteRect(kwRect(0, 6, 0, 6)), kStatusOk);
  ASSERT_EQ(square.SubtractRect(kwRect(2, 4, 2, 4)), kStatusOk);
  EXPECT_EQ(List(square), (Members{{0, 2, 0, 6}, {2, 4, 0, 2}, {2, 4, 4, 6}, {4, 6, 0, 6}}));
  EXPECT_EQ(square.SummedArea(), 32);
  EXPECT_TRUE(square.GetBoxRef().SameEdges(kwRect(0, 6, 0, 6)));
  EXPECT_FALSE(square.BoxValid());
  // Touching along an edge only, or covering every member: nothing changes.
  Members four = List(square);
  ASSERT_EQ(square.SubtractRect(kwRect(6, 9, 0, 6)), kStatusOk);
  ASSERT_EQ(square.IntersectRect(kwRect(-5, 60, -5, 60)), kStatusOk);
  EXPECT_EQ(List(square), four);
  EXPECT_TRUE(square.IntersectsRect(kwRect(0, 1, 5, 9)));
  EXPECT_FALSE(square.IntersectsRect(kwRect(2, 4, 2, 4)));
  EXPECT_FALSE(square.IntersectsRect(kwRect(6, 9, 0, 6)));
}

TEST_F(RectSetOpsTest, RectanglesWithoutAreaChangeNothing) {
  kwRectSet set;
  Fill(&set, {{0, 10, 0, 10}, {20, 30, 0, 10}});
  const Members before = List(set);
  for (const kwRect& r : {kwRect(5, 5, 0, 10), kwRect(12, 2, 0, 10), kwRect(0, 10, 7, 3), kwRect(0, 30, 4, 4)}) {
    ASSERT_EQ(set.UniteRect(r), kStatusOk);
    ASSERT_EQ(set.SubtractRect(r), kStatusOk);
    EXPECT_FALSE(set.IntersectsRect(r));
  }
  EXPECT_EQ(List(set), before);
  EXPECT_EQ(set.SummedArea(), 200);
  EXPECT_TRUE(set.BoxValid());
  // Keeping only what a rectangle without area covers leaves nothing.
  ASSERT_EQ(set.IntersectRect(kwRect(5, 5, 0, 10)), kStatusOk);
  EXPECT_EQ(set.GetCount(), 0);
}

// 64 members of area 10 in rows 0, 2, ... and one of area 160: 800 in all.
void FillSixtyFive(kwRectSet* set) {
  for (int16_t i = 0; i < 64; ++i) ASSERT_EQ(set->UniteRect(kwRect(2 * i, 2 * i + 1, 0, 10)), kStatusOk);
  ASSERT_EQ(set->UniteRect(kwRect(200, 216, 0, 10)), kStatusOk);
  ASSERT_EQ(set->GetCount(), 65);
  ASSERT_EQ(set->SummedArea(), 800);
}

TEST_F(RectSetOpsTest, ALargeRectangleIsPlacedWholeAfterASubtraction) {
  // Area 101 > 800 / 8: cut out of the member it overlaps and placed whole.
  kwRectSet large;
  ASSERT_NO_FATAL_FAILURE(FillSixtyFive(&large));
  ASSERT_EQ(large.UniteRect(kwRect(0, 1, 5, 106)), kStatusOk);
  EXPECT_EQ(List(large)[0], (std::vector<int16_t>{0, 1, 0, 5}));
  EXPECT_EQ(List(large)[1], (std::vector<int16_t>{0, 1, 5, 106}));
  EXPECT_EQ(large.GetCount(), 66);
  EXPECT_EQ(large.SummedArea(), 800 - 5 + 101);
  EXPECT_EQ(large.GetBox().right, 106);
  // Area 100 is not more than an eighth: the walk adds only the uncovered part.
  kwRectSet walked;
  ASSERT_NO_FATAL_FAILURE(FillSixtyFive(&walked));
  ASSERT_EQ(walked.UniteRect(kwRect(0, 1, 5, 105)), kStatusOk);
  EXPECT_EQ(List(walked)[0], (std::vector<int16_t>{0, 1, 0, 10}));
  EXPECT_EQ(List(walked)[1], (std::vector<int16_t>{0, 1, 10, 105}));
  EXPECT_EQ(walked.SummedArea(), 800 + 95);
}

TEST_F(RectSetOpsTest, MergingSideBySideAndVertically) {
  struct Case {
    Members in;
    Members out;
    bool changed;
  } cases[] = {
      {{{0, 10, 0, 5}, {0, 10, 5, 9}}, {{0, 10, 0, 9}}, true},
      {{{0, 10, 0, 5}, {5, 10, 5, 9}}, {{0, 5, 0, 5}, {5, 10, 0, 9}}, true},
      {{{0, 5, 0, 4}, {5, 9, 0, 4}}, {{0, 9, 0, 4}}, true},
      {{{0, 5, 0, 4}, {5, 9, 1, 4}}, {{0, 5, 0, 4}, {5, 9, 1, 4}}, false},
      // Left one taller on both sides: three bands.
      {{{0, 10, 0, 5}, {3, 6, 5, 9}}, {{0, 3, 0, 5}, {3, 6, 0, 9}, {6, 10, 0, 5}}, true},
      // Right one starts higher, the left one ends lower.
      {{{0, 6, 5, 9}, {3, 10, 0, 5}}, {{0, 3, 5, 9}, {3, 6, 0, 9}, {6, 10, 0, 5}}, true},
      // Only corners touch.
      {{{0, 5, 0, 5}, {5, 10, 5, 9}}, {{0, 5, 0, 5}, {5, 10, 5, 9}}, false},
  };
  for (const Case& c : cases) {
    kwRectSet set;
    Fill(&set, c.in);
    bool changed = !c.changed;
    ASSERT_EQ(set.MergeAll(&changed), kStatusOk);
    EXPECT_EQ(List(set), c.out) << c.in.size();
    EXPECT_EQ(changed, c.changed);
  }
  kwRectSet vertical;
  Fill(&vertical, {{0, 5, 0, 4}, {5, 9, 0, 4}, {9, 12, 0, 4}, {12, 14, 0, 5}});
  bool changed = false;
  ASSERT_EQ(vertical.MergeVertical(&changed), kStatusOk);
  EXPECT_TRUE(changed);
  EXPECT_EQ(List(vertical), (Members{{0, 12, 0, 4}, {12, 14, 0, 5}}));
  // With inclusive edges the rows meet one further down.
  kwRectSet inclusive;
  inclusive.SetInclusive(true);
  Fill(&inclusive, {{0, 9, 0, 4}, {0, 9, 5, 9}, {10, 19, 0, 9}});
  ASSERT_EQ(inclusive.MergeAll(&changed), kStatusOk);
  EXPECT_TRUE(changed);
  EXPECT_EQ(List(inclusive), (Members{{0, 19, 0, 9}}));
  EXPECT_EQ(inclusive.SummedArea(), 200);
}

TEST_F(RectSetOpsTest, ResolvingOneOverlappingPair) {
  struct Case {
    Members in;
    Members out;
  } cases[] = {
      {{{0, 10, 0, 10}, {2, 8, 3, 7}}, {{0, 10, 0, 10}}},                              // inside
      {{{0, 5, 0, 8}, {0, 10, 0, 10}}, {{0, 10, 0, 10}}},                              // same top, a inside b
      {{{0, 10, 0, 10}, {5, 15, 0, 10}}, {{0, 15, 0, 10}}},                            // same columns
      {{{0, 10, 0, 10}, {5, 15, 3, 10}}, {{0, 10, 0, 10}, {10, 15, 3, 10}}},           // b moves down
      {{{0, 10, 3, 8}, {5, 15, 0, 10}}, {{0, 5, 3, 8}, {5, 15, 0, 10}}},               // a ends higher
      {{{0, 10, 0, 5}, {5, 10, 3, 9}}, {{0, 5, 0, 5}, {5, 10, 0, 9}}},                 // then b's left
      {{{0, 10, 0, 6}, {4, 14, 3, 9}}, {{0, 4, 0, 6}, {4, 10, 0, 9}, {10, 14, 3, 9}}}, // three bands
      {{{0, 20, 3, 6}, {4, 14, 0, 9}}, {{0, 4, 3, 6}, {4, 14, 0, 9}, {14, 20, 3, 6}}}, // b across a
  };
  for (const Case& c : cases) {
    kwRectSet set;
    Fill(&set, c.in);
    ASSERT_EQ(set.ResolveOverlap(set.GetAt(0), set.GetAt(1)), kStatusOk) << c.in[1][0];
    EXPECT_EQ(List(set), c.out) << c.in[1][0];
  }
  // The pair in the wrong order: nothing changes.
  kwRectSet set;
  Fill(&set, {{0, 10, 0, 6}, {4, 14, 3, 9}});
  EXPECT_EQ(set.ResolveOverlap(set.GetAt(1), set.GetAt(0)), kStatusWrongObject);
  EXPECT_EQ(List(set), (Members{{0, 10, 0, 6}, {4, 14, 3, 9}}));
}

TEST_F(RectSetOpsTest, SnapToGridKeepsRowsAndTheMembersColumns) {
  kwRectSet one;
  Fill(&one, {{3, 17, 4, 16}});
  ASSERT_EQ(one.SnapToGrid(9, 9), kStatusOk);
  EXPECT_EQ(List(one), (Members{{3, 17, 4, 16}}));
  kwRectSet two;
  Fill(&two, {{0, 5, 0, 5}, {0, 5, 12, 15}});
  ASSERT_EQ(two.SnapToGrid(9, 9), kStatusOk);
  EXPECT_EQ(List(two), (Members{{0, 5, 0, 15}}));
  // Rows snap to the grid within the box: the gap between 10 and 12 is filled.
  kwRectSet rows;
  Fill(&rows, {{0, 10, 0, 8}, {12, 20, 0, 8}});
  ASSERT_EQ(rows.SnapToGrid(0, 4), kStatusOk);
  EXPECT_EQ(List(rows), (Members{{0, 20, 0, 8}}));
  // Edges above and left of 0 snap outward too and nothing is lost.
  kwRectSet negative;
  Fill(&negative, {{-3, 4, -7, 2}});
  ASSERT_EQ(negative.SnapToGrid(9, 9), kStatusOk);
  EXPECT_EQ(List(negative), (Members{{-3, 4, -7, 2}}));
  EXPECT_EQ(two.SnapToGrid(-1, 0), kStatusWrongObject);
  EXPECT_EQ(two.SnapToGrid(0, -1), kStatusWrongObject);
  EXPECT_EQ(List(two), (Members{{0, 5, 0, 15}}));
}

TEST_F(RectSetOpsTest, CopyUnitesTheSourcesMembers) {
  kwRectSet* source = new (PoolGlobals().docPool) kwRectSet();
  source->SetInclusive(true);
  // Overlapping members, as Add allows: the copy holds them disjoint.
  Fill(source, {{0, 10, 0, 10}, {5, 15, 5, 15}});
  PoolAlloc(8, 0, PoolGlobals().utilPool);
  kwRectSet copy(*source);
  EXPECT_TRUE(copy.IsInclusive());
  EXPECT_EQ(copy.RectPool(), PoolGlobals().utilPool);
  EXPECT_EQ(List(copy), (Members{{0, 10, 0, 10}, {5, 10, 10, 15}, {10, 15, 5, 15}}));
  EXPECT_NE(copy.GetAt(0), source->GetAt(0));
  delete source;
  EXPECT_EQ(copy.GetCount(), 3);
}

TEST_F(RectSetOpsTest, OutOfMemoryLeavesTheSetAsItWas) {
  kwRectSet* set = new (PoolGlobals().docPool) kwRectSet();
  Fill(set, {{0, 10, 0, 10}, {20, 30, 0, 10}});
  PoolFailNthAllocation(PoolGlobals().docPool, 1);
  EXPECT_EQ(set->SubtractRect(kwRect(2, 4, 2, 4)), kStatusNoMemory);
  EXPECT_EQ(List(*set), (Members{{0, 10, 0, 10}, {20, 30, 0, 10}}));
  PoolFailNthAllocation(PoolGlobals().docPool, 1);
  EXPECT_EQ(set->UniteRect(kwRect(5, 25, 5, 15)), kStatusNoMemory);
  EXPECT_EQ(List(*set), (Members{{0, 10, 0, 10}, {20, 30, 0, 10}}));
  EXPECT_EQ(set->SummedArea(), 200);
  delete set;
}

}  // namespace
