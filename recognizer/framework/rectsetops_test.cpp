/*
 * Checks kwRectSet with fixed cases that name the exact members expected and with random
 * operations run side by side on a model. Two models are used: a 64 x 64 pixel grid, which knows
 * coverage but not how it is cut into members, and WalkedSet, an ordered container that also fixes
 * members, order, areas and box. Shapes feeds the second model's test with awkward rectangles
 * chosen from the model's current state. Further tests make pool allocations fail and then look at
 * what the set still holds. The fixture creates the pools first, and the tests take their sets'
 * memory from them.
 */
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "recognizer/framework/rectset.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

using Members = std::vector<std::vector<int16_t>>;

class RectSetOpsTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
};

// Each inner vector is top, bottom, left, right, the argument order of kwRect and AddNew. The
// outer order is the set's own, so comparing two lists also compares the order of members.
Members List(const kwRectSet& s) {
  Members out;
  for (int32_t i = 0; s.GetAt(i); ++i) {
    kwRect* r = s.GetAt(i);
    out.push_back({r->top, r->bottom, r->left, r->right});
  }
  return out;
}

// AddNew lays the members down as given, even overlapping ones, which the merging and resolving
// tests need. A failed ASSERT here leaves only this helper; the calling test goes on.
void Fill(kwRectSet* s, const Members& m) {
  for (const auto& r : m) ASSERT_EQ(s->AddNew(r[0], r[1], r[2], r[3]), kStatusOk);
}

// The pixels of a 64 x 64 grid.
using Grid = std::vector<bool>;
constexpr int kSide = 64;

void Paint(Grid* g, const kwRect& r, bool on) {
  // Bottom and right are exclusive, and the bounds are clamped to the grid, so a flat or inverted
  // rectangle runs the loops zero times.
  for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, kSide); ++y)
    for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, kSide); ++x) (*g)[y * kSide + x] = on;
}

// The set covers exactly the grid's pixels, its members pairwise disjoint and
// each with area, its count and summed area exact.
void ExpectCovers(kwRectSet& s, const Grid& want, const char* what) {
  // Pixels are marked one by one, so a second member on the same pixel is caught at once, and the
  // area is summed apart from the set's own bookkeeping.
  Grid have(kSide * kSide, false);
  int32_t area = 0;
  for (int32_t i = 0; s.GetAt(i); ++i) {
    const kwRect& r = *s.GetAt(i);
    ASSERT_TRUE(r.top < r.bottom && r.left < r.right) << what;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        // Must come before the lookup below: a member outside the grid would index past the
        // vector.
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
  // A start may be 64 and a length 0, so some rectangles come out empty at the edge. Ends are cut
  // to 64, so no rectangle leaves the grid.
  std::uniform_int_distribution<int> pos(0, kSide), len(0, 24);
  int16_t t = static_cast<int16_t>(pos(rng)), l = static_cast<int16_t>(pos(rng));
  int16_t b = static_cast<int16_t>(std::min(kSide, t + len(rng))), r = static_cast<int16_t>(std::min(kSide, l + len(rng)));
  // Swapping the rows of 10..20 gives 20..10, which the set has to treat as covering nothing.
  if (rng() % 16 == 0) std::swap(t, b);  // now and then one without area
  return kwRect(t, b, l, r);
}

TEST_F(RectSetOpsTest, RandomUnionSubtractionAndIntersectionMatchAPixelGrid) {
  // The fixed seed makes a failing trial come back on the next run.
  std::mt19937 rng(4711);
  for (int trial = 0; trial < 60; ++trial) {
    kwRectSet set;
    Grid grid(kSide * kSide, false);
    const int ops = 1 + static_cast<int>(rng() % 200);
    for (int k = 0; k < ops; ++k) {
      kwRect r = RandomRect(rng);
      bool area = r.top < r.bottom && r.left < r.right;
      // Of ten draws six unite, three subtract and one intersects, so that the set has time to
      // fill up between intersections.
      int op = static_cast<int>(rng() % 10);
      if (op < 6) {
        ASSERT_EQ(set.UniteRect(r), kStatusOk);
        if (area) Paint(&grid, r, true);
      } else if (op < 9) {
        ASSERT_EQ(set.SubtractRect(r), kStatusOk);
        if (area) Paint(&grid, r, false);
      } else {
        ASSERT_EQ(set.IntersectRect(r), kStatusOk);
        // For a rectangle without area no pixel passes the test below, so the grid empties.
        // Intersection is the one operation here for which such a rectangle is not skipped.
        Grid kept(kSide * kSide, false);
        for (int i = 0; i < kSide * kSide; ++i) {
          int y = i / kSide, x = i % kSide;
          kept[i] = grid[i] && y >= r.top && y < r.bottom && x >= r.left && x < r.right;
        }
        grid = kept;
      }
      // Checked after each step, so a failure points at the operation that caused it and not at a
      // later one.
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
    // The expected results come pixel by pixel from the two grids, before any operation on the
    // sets.
    Grid both(kSide * kSide), either(kSide * kSide), only(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) {
      both[i] = grid[i] && otherGrid[i];
      either[i] = grid[i] || otherGrid[i];
      only[i] = grid[i] && !otherGrid[i];
    }
    bool anyCommon = std::find(both.begin(), both.end(), true) != both.end();
    EXPECT_EQ(set.IntersectsSet(other), anyCommon);
    // Three copies, because each operation changes the set it is called on; the copy itself is
    // checked before it is used.
    kwRectSet united(set), cut(set), common(set);
    ASSERT_NO_FATAL_FAILURE(ExpectCovers(united, grid, "copy"));
    ASSERT_EQ(united.UniteSet(other), kStatusOk);
    ASSERT_NO_FATAL_FAILURE(ExpectCovers(united, either, "union of sets"));
    ASSERT_EQ(cut.SubtractSet(other), kStatusOk);
    ASSERT_NO_FATAL_FAILURE(ExpectCovers(cut, only, "subtraction of sets"));
    ASSERT_EQ(common.IntersectSet(other), kStatusOk);
    ASSERT_NO_FATAL_FAILURE(ExpectCovers(common, both, "intersection of sets"));
    bool changed = false;
    // Merging may recut the members but not the coverage. When it reports no change, the list must
    // be exactly the one taken here.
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
  // The second square loses what the first covers: rows 5 to 10 keep columns 10 to 15, rows 10 to
  // 15 keep the full width. The area is 100 + 25 + 50 = 175.
  EXPECT_EQ(List(set), (Members{{0, 10, 0, 10}, {5, 10, 10, 15}, {10, 15, 5, 15}}));
  EXPECT_EQ(set.SummedArea(), 175);
  // Already covered: nothing changes.
  ASSERT_EQ(set.UniteRect(kwRect(6, 12, 6, 12)), kStatusOk);
  EXPECT_EQ(List(set), (Members{{0, 10, 0, 10}, {5, 10, 10, 15}, {10, 15, 5, 15}}));

  kwRectSet square;
  ASSERT_EQ(square.UniteRect(kwRect(0, 6, 0, 6)), kStatusOk);
  ASSERT_EQ(square.SubtractRect(kwRect(2, 4, 2, 4)), kStatusOk);
  // The hole leaves full-width strips above and below and two short pieces beside it: 12 + 4 + 4 +
  // 12 = 32.
  EXPECT_EQ(List(square), (Members{{0, 2, 0, 6}, {2, 4, 0, 2}, {2, 4, 4, 6}, {4, 6, 0, 6}}));
  EXPECT_EQ(square.SummedArea(), 32);
  // Subtraction leaves the stored box edges alone and only marks the box as no longer valid, even
  // though here the edges still fit.
  EXPECT_TRUE(square.GetBoxRef().SameEdges(kwRect(0, 6, 0, 6)));
  EXPECT_FALSE(square.BoxValid());
  // Touching along an edge only, or covering every member: nothing changes.
  Members four = List(square);
  ASSERT_EQ(square.SubtractRect(kwRect(6, 9, 0, 6)), kStatusOk);
  ASSERT_EQ(square.IntersectRect(kwRect(-5, 60, -5, 60)), kStatusOk);
  EXPECT_EQ(List(square), four);
  EXPECT_TRUE(square.IntersectsRect(kwRect(0, 1, 5, 9)));
  // This is exactly the hole, so it touches members on all four sides without sharing a pixel with
  // them.
  EXPECT_FALSE(square.IntersectsRect(kwRect(2, 4, 2, 4)));
  EXPECT_FALSE(square.IntersectsRect(kwRect(6, 9, 0, 6)));
}

TEST_F(RectSetOpsTest, RectanglesWithoutAreaChangeNothing) {
  kwRectSet set;
  Fill(&set, {{0, 10, 0, 10}, {20, 30, 0, 10}});
  const Members before = List(set);
  // In turn: no rows, inverted rows, inverted columns, no columns. With their edges put in order,
  // the inverted ones would reach into the members, so a missing check would show.
  for (const kwRect& r : {kwRect(5, 5, 0, 10), kwRect(12, 2, 0, 10), kwRect(0, 10, 7, 3), kwRect(0, 30, 4, 4)}) {
    ASSERT_EQ(set.UniteRect(r), kStatusOk);
    ASSERT_EQ(set.SubtractRect(r), kStatusOk);
    EXPECT_FALSE(set.IntersectsRect(r));
  }
  EXPECT_EQ(List(set), before);
  EXPECT_EQ(set.SummedArea(), 200);
  // Still valid because no member was removed; a subtraction that cuts something clears the flag.
  EXPECT_TRUE(set.BoxValid());
  // Keeping only what a rectangle without area covers leaves nothing.
  ASSERT_EQ(set.IntersectRect(kwRect(5, 5, 0, 10)), kStatusOk);
  EXPECT_EQ(set.GetCount(), 0);
}

// 64 members of area 10 in rows 0, 2, ... and one of area 160: 800 in all.
void FillSixtyFive(kwRectSet* set) {
  // Every second row stays free, so the 64 strips share no edge. With the block below there are 65
  // members, one more than the 64 up to which a union always takes the walk.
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
  // The member 0..10 is cut back to 0..5, losing 5 of its area, and the new rectangle stays in one
  // piece beside it: 800 - 5 + 101 = 896.
  EXPECT_EQ(List(large)[0], (std::vector<int16_t>{0, 1, 0, 5}));
  EXPECT_EQ(List(large)[1], (std::vector<int16_t>{0, 1, 5, 106}));
  EXPECT_EQ(large.GetCount(), 66);
  EXPECT_EQ(large.SummedArea(), 800 - 5 + 101);
  EXPECT_EQ(large.GetBox().right, 106);
  // Area 100 is not more than an eighth: the walk adds only the uncovered part.
  kwRectSet walked;
  ASSERT_NO_FATAL_FAILURE(FillSixtyFive(&walked));
  ASSERT_EQ(walked.UniteRect(kwRect(0, 1, 5, 105)), kStatusOk);
  // Here the old member stays whole and the new rectangle is cut instead, to columns 10 to 105,
  // which adds 95.
  EXPECT_EQ(List(walked)[0], (std::vector<int16_t>{0, 1, 0, 10}));
  EXPECT_EQ(List(walked)[1], (std::vector<int16_t>{0, 1, 10, 105}));
  EXPECT_EQ(walked.SummedArea(), 800 + 95);
}

// The whole plane's area passes 32 bits: more than an eighth of the summed
// area of 65 members, it takes their place whole.
TEST_F(RectSetOpsTest, TheWholePlaneIsPlacedWhole) {
  kwRectSet set;
  ASSERT_NO_FATAL_FAILURE(FillSixtyFive(&set));
  ASSERT_EQ(set.UniteRect(kwRect(-32768, 32767, -32768, 32767)), kStatusOk);
  EXPECT_EQ(List(set), (Members{{-32768, 32767, -32768, 32767}}));
  // 65535 * 65535 = 4294836225 is above the largest int32_t, so the product has to be formed in 64
  // bits.
  EXPECT_EQ(set.SummedArea(), int64_t{65535} * 65535);
  kwRectSet square;
  Fill(&square, {{0, 6, 0, 6}});
  // The other set covers the whole range of coordinates, so nothing lies outside it and the square
  // must come back unchanged.
  ASSERT_EQ(square.IntersectSet(set), kStatusOk);
  EXPECT_EQ(List(square), (Members{{0, 6, 0, 6}}));
  EXPECT_EQ(square.SummedArea(), 36);
}

TEST_F(RectSetOpsTest, MergingSideBySideAndVertically) {
  // Each case gives the members put in, the members expected and whether a change is reported. In
  // the second case the pair shares an edge only from row 5, so the left member is split there:
  // 0..5 stays narrow and 5..10 becomes 0..9 wide.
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
    // Starts as the opposite of what is expected, so a call that never writes the flag fails.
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
  // The three stacked members of equal columns join in one call, 5 + 4 + 3 = 12 rows. The last one
  // is a column wider and stays apart.
  EXPECT_EQ(List(vertical), (Members{{0, 12, 0, 4}, {12, 14, 0, 5}}));
  // With inclusive edges the rows meet one further down.
  kwRectSet inclusive;
  // Set before the members go in, so that their areas count both edges: 10 * 5 + 10 * 5 + 10 * 10
  // = 200. The merged member gives 20 * 10, again 200.
  inclusive.SetInclusive(true);
  Fill(&inclusive, {{0, 9, 0, 4}, {0, 9, 5, 9}, {10, 19, 0, 9}});
  ASSERT_EQ(inclusive.MergeAll(&changed), kStatusOk);
  EXPECT_TRUE(changed);
  EXPECT_EQ(List(inclusive), (Members{{0, 19, 0, 9}}));
  EXPECT_EQ(inclusive.SummedArea(), 200);
}

TEST_F(RectSetOpsTest, ResolvingOneOverlappingPair) {
  // A pair of overlapping members and what must stand in their place. For 0..10 by 0..6 and 4..14
  // by 3..9, rows 0 to 4 belong to the first alone, rows 4 to 10 take the joint width 0..9, and
  // rows 10 to 14 belong to the second alone.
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
    // The pair is handed over in set order, the earlier member first; the call further down shows
    // that the reverse is refused.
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
  // The member's edges are not multiples of 9, yet it comes back as it was: with a single member
  // its edges are also those of the box.
  ASSERT_EQ(one.SnapToGrid(9, 9), kStatusOk);
  EXPECT_EQ(List(one), (Members{{3, 17, 4, 16}}));
  kwRectSet two;
  Fill(&two, {{0, 5, 0, 5}, {0, 5, 12, 15}});
  ASSERT_EQ(two.SnapToGrid(9, 9), kStatusOk);
  // The columns between 5 and 12 are filled and the two members become one, while the outer edges
  // stay at 0 and 15.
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
  // Zero is accepted for either argument, as the call with 0 and 4 above shows, but a negative one
  // is refused before anything changes.
  EXPECT_EQ(two.SnapToGrid(-1, 0), kStatusWrongObject);
  EXPECT_EQ(two.SnapToGrid(0, -1), kStatusWrongObject);
  EXPECT_EQ(List(two), (Members{{0, 5, 0, 15}}));
}

TEST_F(RectSetOpsTest, CopyUnitesTheSourcesMembers) {
  kwRectSet* source = new (PoolGlobals().docPool) kwRectSet();
  source->SetInclusive(true);
  // Overlapping members, as Add allows: the copy holds them disjoint.
  Fill(source, {{0, 10, 0, 10}, {5, 15, 5, 15}});
  // An allocation from utilPool right before the copy is made. The copy must report that pool, not
  // the docPool in which the source object lies.
  PoolAlloc(8, 0, PoolGlobals().utilPool);
  kwRectSet copy(*source);
  EXPECT_TRUE(copy.IsInclusive());
  EXPECT_EQ(copy.RectPool(), PoolGlobals().utilPool);
  EXPECT_EQ(List(copy), (Members{{0, 10, 0, 10}, {5, 10, 10, 15}, {10, 15, 5, 15}}));
  // The copy has members of its own, so deleting the source below must not take them away.
  EXPECT_NE(copy.GetAt(0), source->GetAt(0));
  delete source;
  EXPECT_EQ(copy.GetCount(), 3);
}

TEST_F(RectSetOpsTest, OutOfMemoryLeavesTheSetAsItWas) {
  // Created in docPool, the pool in which the allocations are made to fail below.
  kwRectSet* set = new (PoolGlobals().docPool) kwRectSet();
  Fill(set, {{0, 10, 0, 10}, {20, 30, 0, 10}});
  // The next allocation fails. The cut needs four new pieces, and the old member may not go before
  // they exist.
  PoolFailNthAllocation(PoolGlobals().docPool, 1);
  EXPECT_EQ(set->SubtractRect(kwRect(2, 4, 2, 4)), kStatusNoMemory);
  EXPECT_EQ(List(*set), (Members{{0, 10, 0, 10}, {20, 30, 0, 10}}));
  // Armed again for the union. Its rectangle reaches into both members, so an early change to
  // either would show in the list or in the area.
  PoolFailNthAllocation(PoolGlobals().docPool, 1);
  EXPECT_EQ(set->UniteRect(kwRect(5, 25, 5, 15)), kStatusNoMemory);
  EXPECT_EQ(List(*set), (Members{{0, 10, 0, 10}, {20, 30, 0, 10}}));
  EXPECT_EQ(set->SummedArea(), 200);
  delete set;
}

// The union and subtraction as they were first written: every walk from the
// first member, over a plain ordered container. The set must give the same
// members, in the same order, with the same count, areas and box, whatever
// index it keeps over its members.
struct Key {
  int16_t t, b, l, r;
  // Sorts by top, left, bottom, right, although the fields and the brace lists run top, bottom,
  // left, right. Ordering by top first is what lets the walks stop early.
  bool operator<(const Key& o) const { return std::tie(t, l, b, r) < std::tie(o.t, o.l, o.b, o.r); }
  bool operator==(const Key& o) const { return t == o.t && b == o.b && l == o.l && r == o.r; }
};

// A plain model of the set, kept simple enough to be checked by reading. Its fields are public
// because the tests compare them and sometimes adjust them directly.
class WalkedSet {
 public:
  explicit WalkedSet(bool inclusive = false) : inclusive(inclusive) {}
  bool inclusive;
  std::set<Key> members;
  int64_t summed = 0;
  // Written by AddNew and RemoveAll but not by union or subtraction, so after those it can lag
  // behind the box.
  int32_t boxArea = 0;
  // Inverted extremes, so that the first Grow turns the box into just the rectangle given.
  Key box{32767, -32768, 32767, -32768};
  // Cleared when a subtraction removes a member; RemoveAll is the only method that sets it again.
  bool boxValid = true;

  static bool NoArea(const Key& k) { return k.t >= k.b || k.l >= k.r; }
  // Widened before subtracting, since a side can be 65535 long and the product of two passes
  // int32_t.
  static int64_t Exclusive(const Key& k) { return (int64_t{k.b} - k.t) * (int64_t{k.r} - k.l); }
  // Edges are half open: 0..5 and 5..9 touch but do not overlap.
  static bool Overlap(const Key& a, const Key& b) { return a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b; }
  // With inclusive edges each side counts one more, so 0..9 by 0..4 is 10 * 5 = 50 rather than 36.
  // The result is capped at INT32_MAX instead of wrapping.
  int32_t Area(const Key& k) const {
    int64_t extra = inclusive ? 1 : 0, h = int64_t{k.b} - k.t + extra, w = int64_t{k.r} - k.l + extra;
    if (h <= 0 || w <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>(h * w, INT32_MAX));
  }
  void Grow(const Key& k) {
    box.t = std::min(box.t, k.t);
    box.l = std::min(box.l, k.l);
    box.b = std::max(box.b, k.b);
    box.r = std::max(box.r, k.r);
  }
  // Accepts overlapping and inverted members and ignores an exact repeat. An empty set takes the
  // new rectangle as its box, which discards edges left over from removed members; Place only ever
  // grows the box. The area added here follows the inclusive setting, unlike that of Place.
  void AddNew(const Key& k) {
    if (members.count(k)) return;
    if (members.empty())
      box = k;
    else
      Grow(k);
    members.insert(k);
    summed += Area(k);
    boxArea = Area(box);
  }
  void RemoveAll() {
    members.clear();
    summed = boxArea = 0;
    box = Key{32767, -32768, 32767, -32768};
    boxValid = true;
  }
  // False means that an equal member is already there and nothing was changed; UniteRect passes
  // this on as kStatusNoMemory.
  bool Place(const Key& k) {
    if (!members.insert(k).second) return false;
    Grow(k);
    summed += Exclusive(k);
    return true;
  }
  // Adds the parts of r that no member covers. The walk moves down the members by top edge,
  // shrinking what is left of r and sorting the parts it splits off into those it can place
  // directly and those it has to unite again.
  Status UniteRect(const Key& r) {
    if (NoArea(r)) return kStatusOk;
    // Integer division and a strict comparison: with a summed area of 800 the limit is 100, so
    // area 101 is placed whole and area 100 walks.
    if (members.size() > 64 && summed / 8 < Exclusive(r)) {
      // Clears the space first, so that the rectangle placed whole overlaps no member.
      Status s = SubtractRect(r);
      if (s != kStatusOk) return s;
      return Place(r) ? kStatusOk : kStatusNoMemory;
    }
    Key c = r;
    bool done = false;
    // Strips in final are known to be free. Those in pending lie beside a member and may still be
    // covered by later ones.
    std::set<Key> final, pending;
    for (const Key& m : members) {
      // Members are sorted by top, so once one starts at or below the bottom of c, all that follow
      // do too.
      if (m.t >= c.b) break;
      if (m.l >= c.r || m.r <= c.l || m.b <= c.t) continue;
      int16_t t = c.t;
      // The rows above this member are free: the members still to come start no higher than it
      // does.
      if (c.t < m.t) {
        final.insert(Key{c.t, m.t, c.l, c.r});
        t = m.t;
      }
      // The rest continues below this member. For 5..15 by 5..15 against 0..10 by 0..10, c becomes
      // rows 10 to 15 and rows 5 to 10 leave columns 10 to 15 in pending.
      if (c.b > m.b)
        c.t = m.b;
      else
        done = true;
      int16_t bottom = done ? c.b : m.b;
      if (m.l > c.l) pending.insert(Key{t, bottom, c.l, m.l});
      if (m.r < c.r) pending.insert(Key{t, bottom, m.r, c.r});
      if (done) break;
    }
    // What remains below the last member met, or the whole rectangle if none was met.
    if (!done && !Place(c)) return kStatusNoMemory;
    for (const Key& f : final)
      if (!Place(f)) return kStatusNoMemory;
    // Last, because each part goes through the full union again, whose size test reads the member
    // count and area that the strips placed above have just changed.
    for (const Key& p : pending) {
      Status s = UniteRect(p);
      if (s != kStatusOk) return s;
    }
    return kStatusOk;
  }
  Status SubtractRect(const Key& r) {
    if (NoArea(r)) return kStatusOk;
    // Pieces and removals are collected first, since the loop below is iterating over the very
    // container they change.
    std::set<Key> fresh, gone;
    for (const Key& m : members) {
      if (m.t >= r.b) break;
      if (!Overlap(m, r)) continue;
      bool above = m.t < r.t, below = r.b < m.b;
      // The strips above and below take the member's full width, and the side pieces only the rows
      // between them, so the pieces of one member never overlap.
      int16_t top = above ? r.t : m.t, bottom = below ? r.b : m.b;
      if (above) fresh.insert(Key{m.t, r.t, m.l, m.r});
      if (below) fresh.insert(Key{r.b, m.b, m.l, m.r});
      if (m.l < r.l) fresh.insert(Key{top, bottom, m.l, r.l});
      if (r.r < m.r) fresh.insert(Key{top, bottom, r.r, m.r});
      gone.insert(m);
    }
    // A piece equal to an existing member is not added or counted a second time, and that member
    // is kept even if it was listed for removal.
    for (auto it = fresh.begin(); it != fresh.end();) {
      if (members.count(*it)) {
        gone.erase(*it);
        it = fresh.erase(it);
      } else {
        ++it;
      }
    }
    for (const Key& f : fresh) {
      members.insert(f);
      summed += Exclusive(f);
    }
    for (const Key& g : gone) {
      summed -= Exclusive(g);
      members.erase(g);
    }
    // The box edges are not shrunk here; the flag only says that they may be wider than the
    // members.
    if (!gone.empty()) boxValid = false;
    return kStatusOk;
  }
  Status IntersectRect(const Key& r) {
    // The four parts of the plane outside r: above, below, left and right. If r is flat at row 5,
    // the first ends and the second starts at 5, so together they remove everything.
    const Key outside[4] = {{-32768, r.t, -32768, 32767}, {r.b, 32767, -32768, 32767},
                            {-32768, 32767, -32768, r.l}, {-32768, 32767, r.r, 32767}};
    for (const Key& o : outside) {
      Status s = SubtractRect(o);
      if (s != kStatusOk) return s;
    }
    return kStatusOk;
  }
  bool IntersectsRect(const Key& r) const {
    if (NoArea(r)) return false;
    for (const Key& m : members)
      if (Overlap(m, r)) return true;
    return false;
  }
  Status UniteSet(const WalkedSet& o) {
    for (const Key& k : o.members) {
      Status s = UniteRect(k);
      if (s != kStatusOk) return s;
    }
    return kStatusOk;
  }
  Status SubtractSet(const WalkedSet& o) {
    for (const Key& k : o.members) {
      Status s = SubtractRect(k);
      if (s != kStatusOk) return s;
    }
    return kStatusOk;
  }
  // Only the plane's members matter here.
  Status IntersectSet(const WalkedSet& o) {
    // Subtracting o from the whole plane leaves its complement; subtracting the complement from
    // this set leaves what both cover.
    WalkedSet plane;
    plane.members.insert(Key{-32768, 32767, -32768, 32767});
    plane.SubtractSet(o);
    return SubtractSet(plane);
  }
  // Unites the members one by one, so overlaps are resolved and members without area drop out. The
  // stored box area of the copy stays 0, since a union does not write it.
  WalkedSet Copy() const {
    WalkedSet c(inclusive);
    for (const Key& k : members) c.UniteRect(k);
    return c;
  }
};

Key KeyOf(const kwRect& r) { return Key{r.top, r.bottom, r.left, r.right}; }
kwRect RectOf(const Key& k) { return kwRect(k.t, k.b, k.l, k.r); }

std::string Show(const Key& k) {
  return "[" + std::to_string(k.t) + "," + std::to_string(k.b) + "," + std::to_string(k.l) + "," +
         std::to_string(k.r) + "]";
}

// Members in order, count, summed area, box, its validity and the box area.
void ExpectSame(const kwRectSet& set, const WalkedSet& walked, const std::string& what) {
  std::vector<Key> have;
  // Follows the lowest level of the skip list, which links every node, so the order is that of the
  // list itself.
  for (const kwSkipList::Node* n = set.FirstNode(); n != set.EndNode(); n = n->forward[0])
    have.push_back(KeyOf(*static_cast<const kwRect*>(n->object)));
  std::vector<Key> want(walked.members.begin(), walked.members.end());
  // Stops on different sizes, because the loop below indexes both vectors with one counter.
  ASSERT_EQ(have.size(), want.size()) << what;
  for (size_t i = 0; i < have.size(); ++i)
    ASSERT_TRUE(have[i] == want[i]) << what << ": member " << i << " is " << Show(have[i]) << ", not " << Show(want[i]);
  ASSERT_EQ(set.Count(), static_cast<int32_t>(want.size())) << what;
  ASSERT_EQ(set.SummedArea(), walked.summed) << what;
  ASSERT_TRUE(KeyOf(set.GetBoxRef()) == walked.box) << what << ": box " << Show(KeyOf(set.GetBoxRef()));
  ASSERT_EQ(set.BoxValid(), walked.boxValid) << what;
  ASSERT_EQ(set.StoredBoxArea(), walked.boxArea) << what;
}

// Rectangles that meet the cases where walks go wrong: edges on a coarse
// lattice so that they touch, nested in or around earlier ones, repeated,
// without area or inverted, and of an area just at and just past an eighth
// of the summed area once the set has more than 64 members.
class Shapes {
 public:
  // Loose: more rectangles without area, mostly inverted ones that walks meet.
  Shapes(uint32_t seed, bool loose) : rng_(seed), loose_(loose) {}
  // Both ends are included.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // One draw in three may land on any integer from -2 to 320; the others are multiples of 8 from
  // -16 to 320, which makes shared edges frequent.
  int16_t Coord() {
    int step = Pick(0, 2) == 0 ? 1 : 8;
    return static_cast<int16_t>(step * Pick(-2, 320 / step));
  }
  // Uses the model only for its member count and summed area. Each result joins the history that
  // later draws repeat or vary; while the history is empty, a draw meant for those kinds falls
  // through to a rectangle without area.
  Key Next(const WalkedSet& set) {
    Key k{};
    int kind = Pick(0, 99);
    if (kind < 8 && !history_.empty()) {
      k = history_[Pick(0, static_cast<int>(history_.size()) - 1)];  // again
    } else if (kind < 16 && !history_.empty()) {
      Key o = history_[Pick(0, static_cast<int>(history_.size()) - 1)];  // inside or around
      // A positive d pulls the top and bottom inward and a negative one pushes them out. On a
      // small rectangle this can also invert it.
      int d = Pick(-3, 3);
      k = Key{static_cast<int16_t>(o.t + d), static_cast<int16_t>(o.b - d), static_cast<int16_t>(o.l + Pick(-3, 3)),
              static_cast<int16_t>(o.r - Pick(-3, 3))};
    } else if (kind < 26 && !history_.empty()) {
      Key o = history_[Pick(0, static_cast<int>(history_.size()) - 1)];  // beside, sharing an edge
      int16_t h = static_cast<int16_t>(Pick(1, 20)), w = static_cast<int16_t>(Pick(1, 20));
      switch (Pick(0, 3)) {
        case 0: k = Key{o.b, static_cast<int16_t>(o.b + h), o.l, static_cast<int16_t>(o.l + w)}; break;
        case 1: k = Key{static_cast<int16_t>(o.t - h), o.t, o.l, o.r}; break;
        case 2: k = Key{o.t, static_cast<int16_t>(o.t + h), o.r, static_cast<int16_t>(o.r + w)}; break;
        default: k = Key{o.t, o.b, static_cast<int16_t>(o.l - w), o.l}; break;
      }
    } else if (kind < (loose_ ? 44 : 32)) {
      int16_t t = Coord(), l = Coord();  // no area: flat, thin or inverted
      // The last form, rows inverted by 1 to 4 over a real width, is drawn only for loose shapes,
      // where it makes up two draws of five.
      switch (Pick(0, loose_ ? 4 : 2)) {
        case 0: k = Key{t, t, l, static_cast<int16_t>(l + Pick(0, 30))}; break;
        case 1: k = Key{t, static_cast<int16_t>(t + Pick(0, 30)), l, l}; break;
        case 2: k = Key{t, static_cast<int16_t>(t - Pick(1, 30)), l, static_cast<int16_t>(l + Pick(-10, 30))}; break;
        default: k = Key{t, static_cast<int16_t>(t - Pick(1, 4)), l, static_cast<int16_t>(l + Pick(1, 30))}; break;
      }
    } else if (kind < 40 && set.members.size() > 64) {
      // An area of an eighth of the summed area, or one more.
      int64_t area = std::max<int64_t>(1, set.summed / 8 + Pick(0, 1));
      int64_t h = 1;
      // Finds the largest divisor up to 64 that is no more than the square root, so the area is
      // met exactly: 100 becomes 10 by 10, while the prime 101 becomes 1 by 101.
      for (int64_t d = 1; d <= 64 && d * d <= area; ++d)
        if (area % d == 0) h = d;
      // The cap and the clamp of the right edge below keep the coordinates within int16_t; a
      // rectangle that is cut this way has less than the area aimed for.
      int64_t w = std::min<int64_t>(area / h, 30000);
      int16_t t = Coord(), l = static_cast<int16_t>(Pick(-100, 300));
      k = Key{t, static_cast<int16_t>(t + h), l, static_cast<int16_t>(std::min<int64_t>(32767, l + w))};
    } else {
      int16_t t = Coord(), l = Coord();
      int big = Pick(0, 9) == 0 ? 200 : 40;
      k = Key{t, static_cast<int16_t>(t + Pick(1, big)), l, static_cast<int16_t>(l + Pick(1, big))};
    }
    history_.push_back(k);
    return k;
  }

 private:
  std::mt19937 rng_;
  bool loose_;
  std::vector<Key> history_;
};

TEST_F(RectSetOpsTest, UnionAndSubtractionGiveTheMembersOfTheWalkFromTheFirstMember) {
  for (uint32_t seq = 0; seq < 240; ++seq) {
    // Now and then members laid down as they come (overlapping, without area)
    // and sets that count areas with inclusive edges.
    const bool loose = seq % 5 == 1, inclusive = seq % 7 == 3;
    // Each sequence has its own seed, so one that fails can be run alone by its number.
    Shapes shapes(1000 + seq, loose);
    kwRectSet set;
    set.SetInclusive(inclusive);
    WalkedSet walked(inclusive);
    const int ops = 40 + shapes.Pick(0, 460);
    for (int k = 0; k < ops; ++k) {
      const std::string what = "sequence " + std::to_string(seq) + " step " + std::to_string(k);
      // Out of 100 draws: 52 unions, 12 plain additions (unions unless loose), 22 subtractions, 2
      // intersections, 1 assignment, 1 copy, 3 operations with a second set and 7 queries.
      int op = shapes.Pick(0, 99);
      Key r = shapes.Next(walked);
      if (op < 52 || (op < 64 && !loose)) {
        ASSERT_EQ(set.UniteRect(RectOf(r)), walked.UniteRect(r)) << what << " unite " << Show(r);
      } else if (op < 64) {
        ASSERT_EQ(set.AddNew(r.t, r.b, r.l, r.r), kStatusOk) << what;
        walked.AddNew(r);
      } else if (op < 86) {
        ASSERT_EQ(set.SubtractRect(RectOf(r)), walked.SubtractRect(r)) << what << " subtract " << Show(r);
      } else if (op < 88) {
        ASSERT_EQ(set.IntersectRect(RectOf(r)), walked.IntersectRect(r)) << what << " intersect " << Show(r);
      } else if (op < 89) {
        ASSERT_EQ(set.AssignRect(RectOf(r)), kStatusOk) << what;
        // An assignment is expected to leave the stored box area as it was, but RemoveAll clears
        // it in the model, so it is carried over.
        int32_t keep = walked.boxArea;
        walked.RemoveAll();
        walked.boxArea = keep;
        walked.UniteRect(r);
      } else if (op < 90) {
        kwRectSet copy(set);
        ASSERT_NO_FATAL_FAILURE(ExpectSame(copy, walked.Copy(), what + " copy"));
      } else if (op < 93) {
        // With a second set: union, subtraction or intersection of sets.
        kwRectSet other;
        WalkedSet walkedOther;
        for (int n = shapes.Pick(1, 12); n > 0; --n) {
          // Shapes still looks at the main set here, so an area of an eighth refers to that set
          // and not to the small second one.
          Key o = shapes.Next(walked);
          ASSERT_EQ(other.UniteRect(RectOf(o)), walkedOther.UniteRect(o)) << what;
        }
        int which = shapes.Pick(0, 2);
        if (which == 0) {
          ASSERT_EQ(set.UniteSet(other), walked.UniteSet(walkedOther)) << what;
        } else if (which == 1) {
          ASSERT_EQ(set.SubtractSet(other), walked.SubtractSet(walkedOther)) << what;
        } else {
          ASSERT_EQ(set.IntersectSet(other), walked.IntersectSet(walkedOther)) << what;
        }
      } else {
        ASSERT_EQ(set.IntersectsRect(RectOf(r)), walked.IntersectsRect(r)) << what << " intersects " << Show(r);
      }
      // The whole state is compared after queries too, which must leave it untouched.
      ASSERT_NO_FATAL_FAILURE(ExpectSame(set, walked, what));
    }
  }
}

// Many members, each union walking past thousands of others, and
// rectangles taller than the rest that the walk must still meet.
TEST_F(RectSetOpsTest, ALongUnionGivesTheMembersOfTheWalkFromTheFirstMember) {
  std::mt19937 rng(62);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  kwRectSet set;
  WalkedSet walked;
  for (int k = 0; k < 3000; ++k) {
    int16_t t = static_cast<int16_t>(pick(0, 2000)), l = static_cast<int16_t>(pick(0, 1500));
    Key r{t, static_cast<int16_t>(t + pick(4, 40)), l, static_cast<int16_t>(l + pick(4, 40))};
    // Three columns wide but 300 to 1500 rows tall: such members start far above the rows they
    // still cover, so a search that goes by top edge alone would miss them.
    if (k % 97 == 0) r = Key{t, static_cast<int16_t>(t + pick(300, 1500)), l, static_cast<int16_t>(l + 3)};
    if (k % 5 == 0) {
      ASSERT_EQ(set.SubtractRect(RectOf(r)), walked.SubtractRect(r)) << k;
    } else {
      ASSERT_EQ(set.UniteRect(RectOf(r)), walked.UniteRect(r)) << k;
    }
    // The full comparison is made only every 250 steps because it visits every member; statuses
    // and the query are compared at each step.
    if (k % 250 == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectSame(set, walked, "step " + std::to_string(k)));
    }
    ASSERT_EQ(set.IntersectsRect(RectOf(r)), walked.IntersectsRect(r)) << k;
  }
  ASSERT_NO_FATAL_FAILURE(ExpectSame(set, walked, "end"));
  // Makes sure that the set really grew large, without which the test would prove little.
  EXPECT_GT(set.Count(), 1000);
}

// Out of memory at every allocation of the default pool (list nodes and index
// nodes come from it) in turn: 9011 or success, and what the set then holds
// is what a set given the same members from scratch holds, operation for
// operation, with no node of either left behind.
TEST_F(RectSetOpsTest, NoNodeKeepsTheListAndItsIndexInStep) {
  const int32_t blocks = PoolBlockCount(GetDefaultPool());
  for (int op = 0; op < 4; ++op) {
    // Each round fails a later allocation. Once n is beyond what the operation needs, it simply
    // succeeds.
    for (int32_t n = 1; n <= 40; ++n) {
      kwRectSet* set = new (PoolGlobals().docPool) kwRectSet();
      // Filled before the failure is armed, so every round starts from the same complete set.
      Fill(set, {{0, 10, 0, 10}, {0, 4, 12, 20}, {4, 30, 12, 14}, {20, 30, 0, 10}, {40, 50, 0, 50}});
      bool changed = false;
      PoolFailNthAllocation(GetDefaultPool(), n);
      Status st = op == 0   ? set->UniteRect(kwRect(5, 45, 5, 15))
                  : op == 1 ? set->SubtractRect(kwRect(2, 44, 2, 13))
                  : op == 2 ? set->AddNew(3, 8, 30, 40)
                            : set->MergeAll(&changed);
      // Disarmed before the second set is built, so that a count not yet used up cannot fail an
      // allocation there.
      PoolFailNthAllocation(GetDefaultPool(), 0);
      ASSERT_TRUE(st == kStatusOk || st == kStatusNoMemory) << op << " " << n;
      kwRectSet fresh;
      // Copies the members exactly as the failed operation left them, whatever they are.
      for (const kwSkipList::Node* m = set->FirstNode(); m != set->EndNode(); m = m->forward[0])
        ASSERT_EQ(fresh.AddCopy(*static_cast<const kwRect*>(m->object)), kStatusOk);
      ASSERT_EQ(fresh.Count(), set->Count());
      std::mt19937 rng(static_cast<uint32_t>(n));
      // The members alone cannot show a stale index entry, so 30 further operations on both sets
      // look for one through differing answers or lists.
      for (int k = 0; k < 30; ++k) {
        kwRect r = RandomRect(rng);
        EXPECT_EQ(set->IntersectsRect(r), fresh.IntersectsRect(r)) << op << " " << n;
        if (k % 3 == 0) {
          ASSERT_EQ(set->SubtractRect(r), fresh.SubtractRect(r));
        } else {
          ASSERT_EQ(set->UniteRect(r), fresh.UniteRect(r));
        }
        ASSERT_EQ(List(*set), List(fresh)) << op << " " << n << " step " << k;
      }
      delete set;
    }
  }
  // Every set made above is gone by now, so a higher count would mean that a failure path left a
  // node behind.
  EXPECT_EQ(PoolBlockCount(GetDefaultPool()), blocks);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
