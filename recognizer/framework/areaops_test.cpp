/*
 * Checks merging, subtraction, union and the overlap tests of rectangle sets. The random test
 * paints a set onto a pixel grid before and after a merge, and demands the same pixels with no two
 * members sharing one. The fixed test carries one area through overlap, subtraction and union, so
 * its steps build on each other, and compares the members with literal lists.
 */
#include "recognizer/framework/areaops.h"

#include <random>
#include <vector>

#include "recognizer/testks/recenv.h"

namespace {

using Members = std::vector<std::vector<int16_t>>;

class AreaOpsTest : public RecTest {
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

// Members start at 0 to 30 and are 1 to 16 pixels long, so the far exclusive edge is at most 46
// and the unchecked index in Pixels stays inside the grid.
constexpr int kSide = 48;
using Grid = std::vector<bool>;

// Pixels of the members (inclusive edges when the set has them); false when two members share one.
bool Pixels(const kwRectSet& s, Grid* g) {
  g->assign(kSide * kSide, false);
  int e = s.IsInclusive() ? 1 : 0;
  bool disjoint = true;
  for (int32_t i = 0; s.GetAt(i); ++i) {
    const kwRect& r = *s.GetAt(i);
    for (int y = r.top; y < r.bottom + e; ++y)
      for (int x = r.left; x < r.right + e; ++x) {
        if ((*g)[y * kSide + x]) disjoint = false;
        (*g)[y * kSide + x] = true;
      }
  }
  return disjoint;
}

TEST_F(AreaOpsTest, MergingOverlappingMembersKeepsTheirPixelsDisjoint) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 300; ++trial) {
    kwRectSet area;
    area.SetInclusive(trial % 2 == 1);
    const int e = area.IsInclusive() ? 1 : 0;
    std::uniform_int_distribution<int> pos(0, 30), len(1, 16);
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      int t = pos(rng), l = pos(rng);
      // Subtracting e keeps the pixel length the same under both conventions: top 5 and length 3
      // give bottom 8 exclusive or 7 inclusive, and both cover rows 5 to 7.
      ASSERT_EQ(area.AddNew(static_cast<int16_t>(t), static_cast<int16_t>(t + len(rng) - e), static_cast<int16_t>(l),
                            static_cast<int16_t>(l + len(rng) - e)),
                kStatusOk);
    }
    Grid before, after;
    bool wasDisjoint = Pixels(area, &before);
    bool changed = false;
    ASSERT_EQ(AreaMerge(&area, &changed), kStatusOk) << trial;
    ASSERT_TRUE(Pixels(area, &after)) << trial;
    ASSERT_EQ(after, before) << trial;
    // Only this direction is checked, since disjoint members that touch may be merged too.
    if (!wasDisjoint) EXPECT_TRUE(changed) << trial;
    // Recomputed: the box is exact.
    kwRect box(32767, -32768, 32767, -32768);
    for (int32_t i = 0; area.GetAt(i); ++i) box.Include(*area.GetAt(i));
    EXPECT_TRUE(area.GetBoxRef().SameEdges(box)) << trial;
  }
}

TEST_F(AreaOpsTest, SubtractUniteAndTheOverlapTests) {
  kwRectSet area, other;
  ASSERT_EQ(area.AddNew(0, 10, 0, 10), kStatusOk);
  ASSERT_EQ(area.AddNew(5, 15, 5, 15), kStatusOk);  // overlapping: merged first
  ASSERT_EQ(other.AddNew(0, 15, 8, 20), kStatusOk);
  EXPECT_TRUE(AreasOverlap(area, other));
  EXPECT_FALSE(AreasDisjoint(area, other));
  bool changed = false;
  ASSERT_EQ(AreaSubtract(&area, other, &changed), kStatusOk);
  EXPECT_TRUE(changed);
  EXPECT_EQ(List(area), (Members{{0, 10, 0, 8}, {10, 15, 5, 8}}));
  // 10 by 8 plus 5 by 3 pixels: everything from column 8 on is gone.
  EXPECT_EQ(area.SummedArea(), 95);
  EXPECT_TRUE(area.GetBoxRef().SameEdges(kwRect(0, 15, 0, 8)));
  EXPECT_FALSE(AreasOverlap(area, other));
  EXPECT_TRUE(AreasDisjoint(area, other));
  // Subtracting what is not there changes nothing.
  ASSERT_EQ(AreaSubtract(&area, other, &changed), kStatusOk);
  EXPECT_FALSE(changed);
  ASSERT_EQ(AreaUnite(&area, other, &changed), kStatusOk);
  EXPECT_TRUE(changed);
  // Columns 8 to 20 join each remaining piece, which splits the added rectangle at row 10.
  EXPECT_EQ(List(area), (Members{{0, 10, 0, 20}, {10, 15, 5, 20}}));
  // Inclusive edges that meet share a pixel; with exclusive ones they touch only.
  kwRectSet a, b;
  ASSERT_EQ(a.AddNew(0, 4, 0, 4), kStatusOk);
  ASSERT_EQ(b.AddNew(4, 8, 0, 4), kStatusOk);
  EXPECT_TRUE(AreasDisjoint(a, b));
  a.SetInclusive(true);
  EXPECT_FALSE(AreasDisjoint(a, b));
  EXPECT_FALSE(AreasOverlap(a, b));
  // An empty area stays empty.
  kwRectSet empty;
  ASSERT_EQ(AreaSubtract(&empty, other, &changed), kStatusOk);
  ASSERT_EQ(AreaMerge(&empty, &changed), kStatusOk);
  // changed was true after the union, so false here shows that a later call wrote it.
  EXPECT_FALSE(changed);
  EXPECT_EQ(empty.GetCount(), 0);
}

}  // namespace
