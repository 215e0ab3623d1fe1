// Contour surgery: rebuilt node chains equal the tracer's on random
// pictures, the inward test at corners, splits that place the parts and
// their holes, and joins that bridge a contour with its hole or a sibling.
#include <algorithm>
#include <random>
#include <set>
#include <tuple>

#include "recognizer/layout/lines/chartracer.h"
#include "recognizer/layout/lines/contourfixture.h"

namespace {

class SurgeryTest : public ContourTest {
 protected:
  // The chain as (kind, y, x), rotated to start at its smallest entry.
  static std::vector<std::tuple<int, int, int>> Canonical(const kwContourNode* start) {
    std::vector<std::tuple<int, int, int>> out;
    for (auto& [k, p] : Chain(start)) out.push_back({k, p.first, p.second});
    if (!out.empty()) std::rotate(out.begin(), std::min_element(out.begin(), out.end()), out.end());
    return out;
  }
};

TEST_F(SurgeryTest, RebuiltChainsEqualTheTracers) {
  {
    kwContourList list;
    Trace(list, {"#"});
    kwContour& c = *list.First()->contour;
    auto traced = Canonical(c.nodes);
    ASSERT_EQ(c.RebuildNodes(c.ring->next, 0), kStatusOk);
    EXPECT_EQ(Canonical(c.nodes), traced);
    EXPECT_EQ(c.kind, kContourOuter);
    EXPECT_EQ(c.area, 1);
    EXPECT_EQ(c.ring->y, 1);
    EXPECT_EQ(c.ring->x, 0);
  }
  std::mt19937 random(7213);
  int rebuilt = 0;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<std::string> pic(12, std::string(12, '.'));
    for (auto& row : pic)
      for (char& ch : row) ch = random() % 100 < 55 ? '#' : '.';
    kwContourList list;
    Trace(list, pic);
    std::vector<kwContour*> all;
    for (const kwContour* c : Contours(list)) {
      all.push_back(const_cast<kwContour*>(c));
      for (const kwContourList::Node* n = c->inner.First(); n; n = n->next) all.push_back(n->contour);
    }
    for (kwContour* c : all) {
      auto traced = Canonical(c->nodes);
      const int16_t kind = c->kind;
      const int32_t area = c->area;
      const kwRect box = c->box;
      // Rebuilt from a point away from the start.
      kwRingPoint* from = c->ring;
      for (int i = 0; i < trial % 7; ++i) from = from->next;
      ASSERT_EQ(c->RebuildNodes(from, 0), kStatusOk) << trial;
      EXPECT_EQ(c->kind, kind) << trial;
      EXPECT_EQ(c->area, area) << trial;
      EXPECT_TRUE(c->box.SameEdges(box)) << trial;
      // Where the ring passes a corner twice the copies may take other nodes; elsewhere the chains agree.
      const std::vector<Corner> ring = Ring(*c);
      if (ring.size() == std::set<Corner>(ring.begin(), ring.end()).size()) {
        EXPECT_EQ(Canonical(c->nodes), traced) << trial;
        ++rebuilt;
      }
    }
  }
  EXPECT_GT(rebuilt, 500);
}

TEST_F(SurgeryTest, InwardDirectionAtCorners) {
  kwContourList list;
  Trace(list, {"#"});
  kwContour& c = *list.First()->contour;
  kwRingPoint* topLeft = PointAt(c, 0, 0);
  struct Row {
    int16_t y, x;
    bool inward;
  } rows[] = {{1, 1, true}, {-1, -1, false}, {5, 3, true}, {-1, 1, false}, {1, -1, false}};
  for (const Row& r : rows) {
    kwRingPoint t(r.y, r.x);
    EXPECT_EQ(topLeft->IsInwardDirection(&t), r.inward) << r.y << "," << r.x;
  }
  // At a reflex corner one side is enough: the inner corner of an L.
  kwContourList l;
  Trace(l, {"#.", "##"});
  kwContour& lc = *l.First()->contour;
  kwRingPoint* inner = PointAt(lc, 1, 1);
  struct Row2 {
    int16_t y, x;
    bool inward;
  } reflex[] = {{2, 2, true}, {0, 0, true}, {0, 2, false}, {2, 0, true}};
  for (const Row2& r : reflex) {
    kwRingPoint t(r.y, r.x);
    EXPECT_EQ(inner->IsInwardDirection(&t), r.inward) << r.y << "," << r.x;
  }
}

TEST_F(SurgeryTest, SplitPlacesPartsAndHoles) {
  kwContourList owner;
  Trace(owner, {"#########", "#.#####.#", "#########"});
  ASSERT_EQ(owner.Count(), 1);
  kwContour& c = *owner.First()->contour;
  ASSERT_EQ(c.inner.Count(), 2);
  // Neighbours: nothing changes.
  auto before = Ring(c);
  ASSERT_EQ(c.SplitAt(owner, c.ring, c.ring->next, nullptr), kStatusWrongObject);
  kwContour* unused = new kwContour();
  ASSERT_EQ(c.SplitAt(owner, c.ring, c.ring->next, unused), kStatusOk);
  EXPECT_EQ(Ring(c), before);
  delete unused;
  // Cut through the middle column: two outer parts, each with its hole.
  kwRingPoint* top = PointAt(c, 0, 4);
  kwRingPoint* bottom = PointAt(c, 3, 4);
  auto* n = new kwContour();
  ASSERT_EQ(c.SplitAt(owner, top, bottom, n), kStatusOk);
  ASSERT_EQ(owner.Count(), 2);
  std::multiset<std::tuple<int, int, int, int, int>> parts;
  for (const kwContour* k : Contours(owner)) {
    EXPECT_EQ(k->kind, kContourOuter);
    EXPECT_EQ(k->parent, nullptr);
    ASSERT_EQ(k->inner.Count(), 1);
    const kwContour* hole = k->inner.First()->contour;
    EXPECT_EQ(hole->parent, k);
    EXPECT_TRUE(k->box.left <= hole->box.left && hole->box.right <= k->box.right);
    parts.insert({k->area, k->box.top, k->box.bottom, k->box.left, k->box.right});
  }
  EXPECT_EQ(parts, (std::multiset<std::tuple<int, int, int, int, int>>{{12, 0, 3, 0, 4}, {15, 0, 3, 4, 9}}));
}

TEST_F(SurgeryTest, JoinBridgesHoleAndSibling) {
  kwContourList owner;
  Trace(owner, {"#######", "#.....#", "#..#..#", "#.....#", "#######", ".......", "###...."});
  ASSERT_EQ(owner.Count(), 3);  // the dot, the frame, the bar below
  kwContour* dot = owner.First()->contour;
  kwContour* frame = owner.First()->next->contour;
  kwContour* bar = owner.Last()->contour;
  kwContour* hole = frame->inner.First()->contour;
  // The dot belongs inside the hole for this test.
  owner.Remove(dot);
  ASSERT_EQ(hole->inner.Append(dot), kStatusOk);
  dot->parent = hole;
  // Joining the frame with its hole: the dot becomes the frame's sibling.
  ASSERT_EQ(frame->JoinWith(owner, PointAt(*frame, 0, 3), hole, PointAt(*hole, 1, 3)), kStatusOk);
  EXPECT_EQ(frame->kind, kContourOuter);
  EXPECT_EQ(frame->area, 35 - 15);
  EXPECT_TRUE(frame->inner.IsEmpty());
  EXPECT_EQ(dot->parent, nullptr);
  EXPECT_NE(owner.Find(dot), nullptr);
  EXPECT_EQ(hole->ring, nullptr);
  delete hole;
  // Joining two siblings: the bar leaves the owner list and its ring joins the frame's.
  ASSERT_EQ(frame->JoinWith(owner, PointAt(*frame, 5, 1), bar, PointAt(*bar, 6, 1)), kStatusOk);
  EXPECT_EQ(owner.Find(bar), nullptr);
  EXPECT_EQ(frame->area, 20 + 3);
  EXPECT_EQ(frame->kind, kContourOuter);
  EXPECT_TRUE(frame->box.SameEdges(kwRect(0, 7, 0, 7)));
  delete bar;
  // An outer contour and a hole of another contour are refused.
  kwContourList other;
  Trace(other, {"###", "#.#", "###"});
  kwContour* stranger = other.First()->contour->inner.First()->contour;
  EXPECT_EQ(frame->JoinWith(owner, frame->ring, stranger, stranger->ring), kStatusTooLittleData);
}

}  // namespace
