// Cut segments: slits, splits and joins applied through a shared list,
// repeated applications, references kept by the other segments, equality
// by reference, and who owns which points when lists are emptied.
#include "recognizer/layout/lines/contoursegment.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "recognizer/layout/lines/contourfixture.h"

namespace {

// The cases share one drawn shape and compare contours by area and box rather than by address,
// because a cut may leave either part in the original object.
class SegmentTest : public ContourTest {
 protected:
  // A multiset makes the order of the contours in the list irrelevant while still counting parts
  // with equal values. Each tuple reads area, top, bottom, left, right.
  static std::multiset<std::tuple<int, int, int, int, int>> Parts(const kwContourList& list) {
    std::multiset<std::tuple<int, int, int, int, int>> out;
    for (const kwContour* c : Contours(list)) out.insert({c->area, c->box.top, c->box.bottom, c->box.left, c->box.right});
    return out;
  }
  // Coordinates run along pixel edges, so the five by five block spans 0 to 5 both ways and has
  // area 25.
  const std::vector<std::string> square_ = {"#####", "#####", "#####", "#####", "#####"};
};

TEST_F(SegmentTest, SlitThenMeetingSegmentCutsInTwo) {
  kwContourList owner;
  Trace(owner, square_);
  kwContour* c = owner.First()->contour;
  kwSegmentList shared;
  // Points are given as y, then x. This slit runs down column 2 from the top edge to y 3, and the
  // next segment comes up from the bottom edge to the same place.
  kwContourSegment* slit = kwContourSegment::MakeFree(&owner, c, PointAt(*c, 0, 2), 3, 2);
  kwContourSegment* rest = kwContourSegment::MakeFree(&owner, c, PointAt(*c, 5, 2), 3, 2);
  ASSERT_EQ(shared.Append(slit), kStatusOk);
  ASSERT_EQ(shared.Append(rest), kStatusOk);
  ASSERT_EQ(slit->Apply(&shared), kStatusOk);
  // The slit leaves one contour of the same area; the second segment's free end now is the slit's tip.
  ASSERT_EQ(owner.Count(), 1);
  // The slit's two sides coincide and enclose nothing, so no area is lost.
  EXPECT_EQ(c->area, 25);
  EXPECT_EQ(c->kind, kContourOuter);
  EXPECT_EQ(rest->secondContour, c);
  EXPECT_EQ(rest->secondPoint, slit->secondPoint);
  ASSERT_EQ(rest->Apply(&shared), kStatusOk);
  // The cut at x 2 leaves strips 2 and 3 wide and 5 high, hence areas 10 and 15.
  EXPECT_EQ(Parts(owner), (std::multiset<std::tuple<int, int, int, int, int>>{{10, 0, 5, 0, 2}, {15, 0, 5, 2, 5}}));
  // Applied again: nothing changes, the use is counted.
  ASSERT_EQ(shared.ForEachApply(&shared), kStatusOk);
  EXPECT_EQ(slit->useCount, 2);
  EXPECT_EQ(rest->useCount, 2);
  EXPECT_EQ(owner.Count(), 2);
  shared.DeleteAll();
}

TEST_F(SegmentTest, SplitRepointsAndJoinBridges) {
  kwContourList owner;
  Trace(owner, square_);
  kwContour* c = owner.First()->contour;
  kwSegmentList shared;
  // A cut down the middle, and a segment on the right half that must follow it to the new part.
  kwContourSegment* cut = kwContourSegment::Make(&owner, c, PointAt(*c, 0, 2), c, PointAt(*c, 5, 2));
  // Made before any cut, so both ends still name the undivided contour. All three segments must be
  // in the shared list before the first Apply for their references to be followed.
  kwContourSegment* right = kwContourSegment::Make(&owner, c, PointAt(*c, 0, 4), c, PointAt(*c, 5, 4));
  kwContourSegment* left = kwContourSegment::Make(&owner, c, PointAt(*c, 0, 1), c, PointAt(*c, 5, 1));
  for (kwContourSegment* s : {cut, right, left}) ASSERT_EQ(shared.Append(s), kStatusOk);
  ASSERT_EQ(cut->Apply(&shared), kStatusOk);
  ASSERT_EQ(owner.Count(), 2);
  // Which half stays in the original object is left open, so the checks compare the two segments
  // and their boxes.
  EXPECT_NE(right->firstContour, left->firstContour);
  EXPECT_EQ(right->firstContour, right->secondContour);
  EXPECT_EQ(left->firstContour, left->secondContour);
  EXPECT_GE(right->firstContour->box.left, 2);
  EXPECT_LE(left->firstContour->box.right, 2);
  // Both halves cut again: four parts.
  ASSERT_EQ(right->Apply(&shared), kStatusOk);
  ASSERT_EQ(left->Apply(&shared), kStatusOk);
  EXPECT_EQ(Parts(owner), (std::multiset<std::tuple<int, int, int, int, int>>{
                              {5, 0, 5, 0, 1}, {5, 0, 5, 1, 2}, {10, 0, 5, 2, 4}, {5, 0, 5, 4, 5}}));
  // Two of them bridged into one.
  kwContour* a = nullptr;
  kwContour* b = nullptr;
  for (const kwContour* k : Contours(owner)) {
    // The four strips start at x 0, 1, 2 and 4, so the left edge alone picks out the two
    // outermost.
    if (k->box.left == 0) a = const_cast<kwContour*>(k);
    if (k->box.left == 4) b = const_cast<kwContour*>(k);
  }
  ASSERT_TRUE(a && b);
  kwContourSegment* bridge = kwContourSegment::Make(&owner, a, PointAt(*a, 2, 1), b, PointAt(*b, 2, 4));
  ASSERT_EQ(shared.Append(bridge), kStatusOk);
  ASSERT_EQ(bridge->Apply(&shared), kStatusOk);
  EXPECT_EQ(owner.Count(), 3);
  EXPECT_EQ(bridge->secondContour, a);
  // The bridge runs there and back without width: 5 + 5 gives 10, although the box now also spans
  // the strips between.
  EXPECT_EQ(a->area, 10);
  EXPECT_TRUE(a->box.SameEdges(kwRect(0, 5, 0, 5)));
  EXPECT_EQ(a->kind, kContourOuter);
  shared.DeleteAll();
}

TEST_F(SegmentTest, NothingToCutAndEqualityByReference) {
  kwContourList owner;
  Trace(owner, square_);
  kwContour* c = owner.First()->contour;
  kwRingPoint* p = c->ring;
  // SplitAt returns before inserting its point copies when the ends are equal or the second
  // directly follows the first, so the ring must compare equal afterwards.
  auto before = Ring(*c);
  kwSegmentList shared;
  kwContourSegment* same = kwContourSegment::Make(&owner, c, p, c, p);
  kwContourSegment* neighbours = kwContourSegment::Make(&owner, c, p, c, p->next);
  ASSERT_EQ(shared.Append(same), kStatusOk);
  ASSERT_EQ(shared.Append(neighbours), kStatusOk);
  ASSERT_EQ(shared.ForEachApply(&shared), kStatusOk);
  EXPECT_EQ(Ring(*c), before);
  EXPECT_EQ(same->useCount, 0);
  EXPECT_EQ(neighbours->useCount, 0);
  // Equal only when all five references are the same objects.
  kwContourSegment probe;
  probe.owner = &owner;
  probe.firstContour = probe.secondContour = c;
  probe.firstPoint = p;
  probe.secondPoint = p->next;
  EXPECT_EQ(shared.FindEqual(probe), neighbours);
  // Same coordinates as the real end but another object, which must not match.
  kwRingPoint twin(p->next->y, p->next->x);
  probe.secondPoint = &twin;
  EXPECT_EQ(shared.FindEqual(probe), nullptr);
  probe.secondPoint = p->next;
  kwContourList otherOwner;
  probe.owner = &otherOwner;
  EXPECT_EQ(shared.FindEqual(probe), nullptr);
  probe.firstPoint = probe.secondPoint = nullptr;
  shared.RemoveSegment(same);
  EXPECT_EQ(shared.Count(), 1);
  shared.DeleteAll();
}

TEST_F(SegmentTest, DeleteAllKeepsContourPoints) {
  kwContourList owner;
  Trace(owner, square_);
  kwContour* c = owner.First()->contour;
  const size_t points = Ring(*c).size();
  // Counted after tracing, so the contour's own blocks belong to the baseline.
  const int32_t blocks = Blocks();
  {
    kwSegmentList list;
    // The free end at 9, 9 belongs to the segment and must go with it, while the first point
    // belongs to the ring and must stay.
    ASSERT_EQ(list.Append(kwContourSegment::MakeFree(&owner, c, c->ring, 9, 9)), kStatusOk);
    ASSERT_EQ(list.Append(kwContourSegment::Make(&owner, c, c->ring, c, c->ring->next->next)), kStatusOk);
    list.DeleteAll();
    EXPECT_TRUE(list.First() == nullptr);
  }
  EXPECT_EQ(Blocks(), blocks);
  EXPECT_EQ(Ring(*c).size(), points);
  // RemoveAll keeps the segments.
  kwContourSegment* kept = kwContourSegment::MakeFree(&owner, c, c->ring, 9, 9);
  {
    kwSegmentList list;
    ASSERT_EQ(list.Append(kept), kStatusOk);
    list.RemoveAll();
  }
  EXPECT_EQ(kept->secondPoint->y, 9);
  // The test still owns this segment, and deleting it must also release its free end to get back
  // to the baseline.
  delete kept;
  EXPECT_EQ(Blocks(), blocks);
}

}  // namespace
