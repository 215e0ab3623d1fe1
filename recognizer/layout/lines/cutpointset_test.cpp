// Cut points: the window's points and edge crossings, the table's limit,
// the end points and the record each collection leaves in the group.
#include "recognizer/layout/lines/cutpointset.h"

#include "recognizer/layout/lines/contourfixture.h"
#include "recognizer/layout/lines/contoursegment.h"

namespace {

class CutPointSetTest : public ContourTest {
 protected:
  static std::vector<Corner> Points(const kwCutPointSet& set) {
    std::vector<Corner> out;
    for (int16_t i = 2; i < set.Count(); ++i) out.push_back({set.EntryAt(i).point->y, set.EntryAt(i).point->x});
    return out;
  }
};

TEST_F(CutPointSetTest, WindowPointsAndCrossings) {
  struct Row {
    const char* name;
    std::vector<Corner> ring;
    int16_t x, w;
    std::vector<Corner> collected;
  };
  const std::vector<Row> rows = {
      // Points on the window's edges (x 8 and 12) are in, 7 and 13 not; the bottom edge jumps the window.
      {"edges", {{0, 7}, {0, 8}, {0, 12}, {0, 13}, {6, 13}, {6, 7}}, 10, 2, {{0, 8}, {0, 12}, {6, 10}}},
      // Edges from x - w - 3 to x + w + 3 get a point at x on their row; a slanted one where it crosses x.
      {"jumps", {{2, 5}, {2, 15}, {8, 15}, {4, 5}}, 10, 2, {{2, 10}, {6, 10}}},
      {"beside", {{0, 20}, {0, 30}, {5, 30}, {5, 20}}, 10, 2, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kwContourList list;
    AddRing(list, row.ring);
    kwItemGroup group;
    kwCutPointSet set;
    ASSERT_EQ(set.Collect(group, list, row.x, row.w), kStatusOk);
    EXPECT_EQ(Points(set), row.collected);
    EXPECT_EQ(set.WindowLeft(), row.x - row.w);
    EXPECT_EQ(set.WindowRight(), row.x + row.w);
    // The crossing points stay in the ring.
    std::vector<Corner> ring = Ring(*list.First()->contour);
    for (const Corner& k : row.collected) EXPECT_NE(std::find(ring.begin(), ring.end(), k), ring.end());
    // One record: the window, the column and the rating.
    ASSERT_NE(group.GetFirstNode(), nullptr);
    EXPECT_EQ(group.GetFirstNode(), group.GetLastNode());
    const kwItemRec* record = group.GetFirstNode()->GetItem();
    EXPECT_EQ(record->GetWindowLeft(), row.x - row.w);
    EXPECT_EQ(record->GetWindowRight(), row.x + row.w);
    EXPECT_EQ(record->GetFirst(), row.x);
    EXPECT_EQ(record->GetSecond(), 100);
  }
}

TEST_F(CutPointSetTest, EndPointsAndTheTableLimit) {
  {
    // Without contours only the end points, from the starting top and bottom.
    kwContourList none;
    kwItemGroup group;
    kwCutPointSet set;
    ASSERT_EQ(set.Collect(group, none, 14, 3), kStatusOk);
    EXPECT_EQ(set.Count(), 2);
    EXPECT_EQ(set.Below().y, 1);
    EXPECT_EQ(set.Below().x, 14);
    EXPECT_EQ(set.Above().y, 32766);
    EXPECT_EQ(set.Above().x, 14);
  }
  {
    kwContourList list;
    AddRing(list, {{3, 0}, {3, 20}, {9, 20}, {9, 0}});
    kwItemGroup group;
    kwCutPointSet set;
    ASSERT_EQ(set.Collect(group, list, 10, 2), kStatusOk);
    EXPECT_EQ(set.Below().y, 10);
    EXPECT_EQ(set.Above().y, 2);
  }
  for (int points : {58, 59}) {
    SCOPED_TRACE(points);
    std::vector<Corner> ring;
    for (int i = 0; i < points; ++i) ring.push_back({i, 10 + i % 2});
    kwContourList list;
    AddRing(list, ring);
    kwItemGroup group;
    kwCutPointSet set;
    EXPECT_EQ(set.Collect(group, list, 10, 1), points == 58 ? kStatusOk : kStatusLimit);
    EXPECT_EQ(set.Count(), 60);
  }
}

TEST_F(CutPointSetTest, PathThroughAJoinedBarAndOutOfMemory) {
  // A bar: the path goes from below to the bottom edge, across the ink and out above.
  kwContourList list;
  Trace(list, {"########", "########", "########"});
  kwItemGroup group;
  kwCutPointSet set;
  ASSERT_EQ(set.Collect(group, list, 4, 1), kStatusOk);
  const kwItemRec* record = group.GetFirstNode()->GetItem();
  ASSERT_EQ(record->GetList()->Count(), 1);
  const kwSegment* cut = kwSegmentList::SegmentOf(record->GetList()->First());
  EXPECT_EQ(cut->firstContour, list.First()->contour);
  EXPECT_EQ(cut->secondContour, list.First()->contour);
  EXPECT_EQ(std::min(cut->firstPoint->y, cut->secondPoint->y), 0);
  EXPECT_EQ(std::max(cut->firstPoint->y, cut->secondPoint->y), 3);
  EXPECT_EQ(cut->firstPoint->x, 4);
  EXPECT_EQ(cut->secondPoint->x, 4);
  // The record cannot be had.
  PoolFailNthAllocation(PoolGlobals().bboPool, 1);
  EXPECT_EQ(set.Collect(group, list, 4, 1), kStatusNoMemory);
  PoolFailNthAllocation(PoolGlobals().bboPool, 0);
}

TEST_F(CutPointSetTest, AGapBetweenTwoBarsIsFollowedWithoutCutting) {
  // The column runs down the white between two bars: the path steps along a
  // bar's side for nothing, and no move cuts into either bar.
  kwContourList list;
  Trace(list, {"###..###", "###..###", "###..###"});
  ASSERT_EQ(list.Count(), 2);
  kwItemGroup group;
  kwCutPointSet set;
  ASSERT_EQ(set.Collect(group, list, 4, 1), kStatusOk);
  const kwItemRec* record = group.GetFirstNode()->GetItem();
  EXPECT_EQ(record->GetSecond(), 100);
  for (const kwSegmentList::Node* n = record->GetList() ? record->GetList()->First() : nullptr; n; n = n->next) {
    const kwSegment* cut = n->segment;
    EXPECT_FALSE(cut->firstContour && cut->firstContour == cut->secondContour)
        << cut->firstPoint->y << "," << cut->firstPoint->x << " " << cut->secondPoint->y << "," << cut->secondPoint->x;
  }
}

}  // namespace
