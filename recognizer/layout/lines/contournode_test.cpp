// The small-step test of the node kinds on traced outlines: a step of one
// or two pixels in each of the four sides, the allowances the neighbouring
// segments grant, and steps too deep for the level.
#include "recognizer/layout/lines/contournode.h"

#include <string>

#include "recognizer/layout/lines/contourfixture.h"

namespace {

class SmallStepTest : public ContourTest {
 protected:
  // The node of the kind on the point (y, x) of the picture's outer contour.
  static const kwContourNode* NodeAt(const kwContour& c, int kind, int y, int x) {
    const kwContourNode* n = c.nodes;
    do {
      if (n->GetKind() == kind && n->GetPoint()->y == y && n->GetPoint()->x == x) return n;
      n = n->next;
    } while (n && n != c.nodes);
    return nullptr;
  }
};

struct StepCase {
  const char* name;
  std::vector<std::string> picture;
  int kind, y, x;  // the node tested
  int level;
  bool small;
  int depth;
};

TEST_F(SmallStepTest, StepsOfEachSide) {
  const std::vector<std::string> leftNotch = {"########", "########", "########", ".#######",
                                              ".#######", "########", "########", "########"};
  const std::vector<std::string> leftNotch2 = {"########", "########", "########", "..######",
                                               "..######", "########", "########", "########"};
  const std::vector<std::string> leftNotch3 = {"########", "########", "########", "...#####",
                                               "...#####", "########", "########", "########"};
  const std::vector<std::string> rightNotch = {"########", "########", "########", "#######.",
                                               "#######.", "########", "########", "########"};
  const std::vector<std::string> topNotch = {"###..###", "########", "########", "########"};
  const std::vector<std::string> bottomNotch = {"########", "########", "########", "###..###"};
  const std::vector<StepCase> cases = {
      // The successor's allowance: its segment (2) is not four times the way down to it (3).
      {"left notch, leftmost above it", leftNotch, 0, 0, 0, 100, true, 1},
      {"left notch, its own bottom", leftNotch, 3, 3, 1, 100, true, 1},
      {"level 0 allows nothing", leftNotch, 0, 0, 0, 0, false, 0},
      {"left notch 2 deep: one allowance of 1 is not enough", leftNotch2, 0, 0, 0, 100, false, 2},
      {"left notch 2 deep at level 200", leftNotch2, 0, 0, 0, 200, true, 2},
      {"left notch 3 deep: deeper than the largest step", leftNotch3, 0, 0, 0, 100, false, 0},
      {"right notch, rightmost below it (the ring climbs)", rightNotch, 1, 8, 8, 100, true, 1},
      {"right notch, its own bay", rightNotch, 2, 5, 7, 100, true, 1},
      {"top notch, the top beside it", topNotch, 4, 0, 8, 100, true, 1},
      {"top notch, its bay", topNotch, 7, 1, 5, 100, true, 1},
      {"bottom notch, its bay", bottomNotch, 6, 3, 3, 100, true, 1},
      // A node whose successor is of the other orientation bounds no step.
      {"top of a plain corner", topNotch, 1, 4, 8, 100, false, 0},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    kwContourList list;
    Trace(list, c.picture);
    const kwContourNode* n = NodeAt(*list.First()->contour, c.kind, c.y, c.x);
    ASSERT_NE(n, nullptr);
    int32_t depth = 0;
    EXPECT_EQ(n->IsSmallStep(c.level / 100, c.level / 50, &depth), c.small);
    if (c.depth) EXPECT_EQ(depth, c.depth);
  }
  // The base node answers no.
  kwRingPoint* p = kwRingPoint::Make(0, 0);
  kwContourNode* base = kwContourNode::Make(9, p);
  int32_t depth = 0;
  EXPECT_FALSE(base->IsSmallStep(1, 2, &depth));
  delete base;
  DeleteRingPoint(p);
}

}  // namespace
