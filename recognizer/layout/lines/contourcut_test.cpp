// Straight cuts recorded in an item group and then applied: a bar cut
// across, a frame cut through its hole into two parts, a cut that starts
// inside the ink, and a cut through white.
#include "recognizer/layout/lines/contourcut.h"

#include <set>
#include <tuple>

#include "recognizer/layout/lines/contourfixture.h"

namespace {

class ContourCutTest : public ContourTest {
 protected:
  static void Trace(kwContourList& list, const std::vector<std::string>& picture) {
    kwCharImage* image = Image(picture);
    ASSERT_EQ(list.TraceCharImage(*image), kStatusOk);
    delete image;
  }
  // Net area and box of every top-level contour.
  static std::multiset<std::tuple<int, int, int, int, int>> Parts(const kwContourList& list) {
    std::multiset<std::tuple<int, int, int, int, int>> out;
    for (const kwContour* c : Contours(list))
      out.insert({c->GetNetArea(), c->box.top, c->box.bottom, c->box.left, c->box.right});
    return out;
  }
  static Status ApplyAll(kwItemGroup& group) {
    for (kwItemNode* n = group.GetFirstNode(); n; n = n->GetNext())
      if (Status s = group.ApplyShared(n->GetItem()); s != kStatusOk) return s;
    return kStatusOk;
  }
};

using PartSet = std::multiset<std::tuple<int, int, int, int, int>>;

TEST_F(ContourCutTest, CutsRecordedThenApplied) {
  {
    kwContourList list;
    Trace(list, {"##########", "##########", "##########"});
    kwItemGroup group;
    ASSERT_EQ(CutContoursAlong(group, list, kwPoint(-1, 5), kwPoint(4, 5)), kStatusOk);
    ASSERT_NE(group.GetFirstNode(), nullptr);
    EXPECT_EQ(group.GetFirstNode()->GetItem()->GetList()->Count(), 1);
    EXPECT_EQ(list.Count(), 1);  // recorded, not yet applied
    ASSERT_EQ(ApplyAll(group), kStatusOk);
    EXPECT_EQ(Parts(list), (PartSet{{15, 0, 3, 0, 5}, {15, 0, 3, 5, 10}}));
  }
  {
    // A frame with a 3 x 3 hole cut down column 3: through the hole into two parts.
    kwContourList list;
    Trace(list, {"#######", "#######", "##...##", "##...##", "##...##", "#######", "#######"});
    kwItemGroup group;
    ASSERT_EQ(CutContoursAlong(group, list, kwPoint(-1, 3), kwPoint(8, 3)), kStatusOk);
    EXPECT_EQ(group.GetFirstNode()->GetItem()->GetList()->Count(), 2);
    ASSERT_EQ(ApplyAll(group), kStatusOk);
    EXPECT_EQ(Parts(list), (PartSet{{18, 0, 7, 0, 3}, {22, 0, 7, 3, 7}}));
    for (const kwContour* c : Contours(list)) {
      EXPECT_EQ(c->kind, kContourOuter);
      EXPECT_TRUE(c->inner.IsEmpty());
    }
  }
  {
    // From inside the ink: a slit with a free end.
    kwContourList list;
    Trace(list, {"#####", "#####", "#####", "#####"});
    kwItemGroup group;
    ASSERT_EQ(CutContoursAlong(group, list, kwPoint(2, 2), kwPoint(-3, 2)), kStatusOk);
    kwSegmentList* segments = group.GetFirstNode()->GetItem()->GetList();
    ASSERT_EQ(segments->Count(), 1);
    EXPECT_EQ(segments->First()->segment->secondContour, nullptr);
    ASSERT_EQ(ApplyAll(group), kStatusOk);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.First()->contour->area, 20);
  }
  {
    kwContourList list;
    Trace(list, {"##...", "##..."});
    kwItemGroup group;
    EXPECT_EQ(CutContoursAlong(group, list, kwPoint(-1, 4), kwPoint(3, 4)), kStatusWrongObject);
  }
}

}  // namespace

namespace {

// Cuts from one ring corner to another along a ring's side, as the line
// finder makes them between the segments of an edge: only the stretches
// through ink are cut, whatever the corners and sides on the way.
TEST_F(ContourCutTest, CutsFromCornerToCornerAlongASide) {
  struct Case {
    const char* name;
    std::vector<std::string> picture;
    kwPoint from, to;
    PartSet want;
  };
  const std::vector<Case> cases = {
      // A bar with a stem through it: cut along the bar's lower side across the stem.
      {"stem below a bar", {"##########", "##########", "....##....", "....##...."}, kwPoint(2, 4), kwPoint(2, 6),
       PartSet{{24, 0, 4, 0, 10}}},
      {"stem below a bar, cut", {"##########", "##########", "....##....", "....##...."}, kwPoint(2, 4), kwPoint(2, 6),
       PartSet{{20, 0, 2, 0, 10}, {4, 2, 4, 4, 6}}},
      // Two blocks with white between them: the cut runs along their lower sides and through white.
      {"gap between two blocks", {"###....###", "###....###"}, kwPoint(2, 3), kwPoint(2, 7),
       PartSet{{6, 0, 2, 0, 3}, {6, 0, 2, 7, 10}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    kwContourList list;
    Trace(list, c.picture);
    if (i == 0) {
      EXPECT_EQ(Parts(list), c.want);  // as traced
      continue;
    }
    kwItemGroup group;
    ASSERT_EQ(CutContoursAlong(group, list, c.from, c.to), kStatusOk);
    ASSERT_EQ(ApplyAll(group), kStatusOk);
    EXPECT_EQ(Parts(list), c.want);
  }
}

}  // namespace
