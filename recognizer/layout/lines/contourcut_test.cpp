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
