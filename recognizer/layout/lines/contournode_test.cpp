// The small-step test of the node kinds on traced outlines: a step of one
// or two pixels in each of the four sides, the allowances the neighbouring
// segments grant, and steps too deep for the level; and the smoothing that
// removes such steps, judged by the pictures filled back.
#include "recognizer/layout/lines/contournode.h"

#include <algorithm>
#include <string>

#include "recognizer/layout/lines/chartracer.h"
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

namespace {

class SmoothingTest : public ContourTest {
 protected:
  // The picture traced at the level and filled back, '#' ink.
  static void Trace(kwContourList& list, const std::vector<std::string>& picture, int16_t level) {
    kwCharImage* image = Image(picture);
    kwCharImageTracer tracer;
    tracer.SetMode(level);
    EXPECT_EQ(tracer.Begin(list, *image), kStatusOk);
    delete image;
  }
  // A 24 x 24 picture of `blocks` random blocks, each placed within `reach`
  // of the top left corner and at most `largest` on a side.
  static std::vector<std::string> RandomBlocks(uint32_t& seed, int blocks, int reach, int largest) {
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    std::vector<std::string> picture(24, std::string(24, '.'));
    for (int k = 0; k < blocks; ++k) {
      const int y = next() % reach, x = next() % reach, h = 1 + next() % largest, w = 1 + next() % largest;
      for (int yy = y; yy < std::min(24, y + h); ++yy)
        for (int xx = x; xx < std::min(24, x + w); ++xx) picture[yy][xx] = '#';
    }
    return picture;
  }
  static std::vector<std::string> Smoothed(const std::vector<std::string>& picture, int16_t level) {
    kwContourList list;
    Trace(list, picture, level);
    std::vector<std::string> out(picture.size(), std::string(picture.empty() ? 0 : picture[0].size(), '.'));
    for (const kwContourList::Node* n = list.First(); n; n = n->next) {
      kwCharImage fill;
      EXPECT_EQ(fill.SetFromContour(*n->contour), kStatusOk);
      for (int32_t r = 0; r < fill.runs.RowCount(); ++r)
        for (int32_t k = 0; k + 1 < fill.runs.EdgeCount(r); k += 2)
          for (int32_t x = fill.runs.EdgeAt(r, k); x < fill.runs.EdgeAt(r, k + 1); ++x) {
            const int32_t y = fill.firstRow + r;
            if (y >= 0 && y < static_cast<int32_t>(out.size()) && x >= 0 && x < static_cast<int32_t>(out[y].size()))
              out[y][x] = out[y][x] == '#' ? '2' : '#';
          }
    }
    return out;
  }
};

struct SmoothCase {
  const char* name;
  int16_t level;
  std::vector<std::string> picture, want;
};

TEST_F(SmoothingTest, SmallStepsGoAtTheirLevel) {
  const std::vector<std::string> notch = {"########", "########", "########", ".#######",
                                          ".#######", "########", "########", "########"};
  const std::vector<std::string> filled(8, "########");
  const std::vector<std::string> notch3 = {"########", "########", "########", "...#####",
                                           "...#####", "########", "########", "########"};
  const std::vector<SmoothCase> cases = {
      {"level 0 keeps the notch", 0, notch, notch},
      {"level 100 fills a notch of 1", 100, notch, filled},
      {"level 100 keeps a notch of 3", 100, notch3, notch3},
      {"a plain block stays", 100, filled, filled},
      {"a top notch of 1", 100, {"###..###", "########", "########", "########"},
       {"########", "########", "########", "########"}},
  };
  for (const SmoothCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Smoothed(c.picture, c.level), c.want);
  }
}

class StraighteningTest : public SmoothingTest {
 protected:
  // The corner points of every outer contour and hole of the picture traced at the level.
  static std::vector<std::vector<std::pair<int, int>>> Rings(const std::vector<std::string>& picture, int16_t level);
};

std::vector<std::vector<std::pair<int, int>>> StraighteningTest::Rings(const std::vector<std::string>& picture,
                                                                        int16_t level) {
  kwContourList list;
  Trace(list, picture, level);
  std::vector<std::vector<std::pair<int, int>>> out;
  std::vector<const kwContourList*> todo = {&list};
  while (!todo.empty()) {
    const kwContourList* l = todo.back();
    todo.pop_back();
    for (const kwContourList::Node* n = l->First(); n; n = n->next) {
      std::vector<std::pair<int, int>> ring;
      const kwRingPoint* p = n->contour->ring;
      do {
        ring.emplace_back(p->x, p->y);
        p = p->next;
      } while (p && p != n->contour->ring && ring.size() < 10000);
      out.push_back(ring);
      todo.push_back(&n->contour->inner);
    }
  }
  return out;
}

std::vector<std::string> Drawn(int h, int w, bool (*ink)(int y, int x)) {
  std::vector<std::string> out(h, std::string(w, '.'));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (ink(y, x)) out[y][x] = '#';
  return out;
}

// The straightening at a positive level: staircases between extreme points
// become sloped edges, square corners stay, and the outline filled back
// keeps the ink within a pixel of where it was.
TEST_F(StraighteningTest, StaircasesBecomeSlopedEdges) {
  struct Case {
    const char* name;
    std::vector<std::string> picture;
    size_t points0, points100;  // corner points of the first ring at levels 0 and 100
  };
  const std::vector<Case> cases = {
      {"a block keeps its four corners", Drawn(10, 20, [](int y, int x) { return y >= 2 && y < 8 && x >= 3 && x < 17; }),
       4, 4},
      // A band that climbs one row every 8 columns: its two long sides become one edge each
      // between the flat first and last steps.
      {"a band rising 1 in 8", Drawn(12, 64, [](int y, int x) { return y >= 1 + x / 8 && y < 4 + x / 8; }), 32, 8},
      {"a disc", Drawn(33, 33, [](int y, int x) { return (y - 16) * (y - 16) + (x - 16) * (x - 16) < 196; }), 60,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plain = Rings(c.picture, 0), smooth = Rings(c.picture, 100);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(smooth.size(), 1u);
    EXPECT_EQ(plain[0].size(), c.points0);
    if (c.points100) EXPECT_EQ(smooth[0].size(), c.points100);
    EXPECT_LT(smooth[0].size(), plain[0].size() / 2 + 4);
    // Sloped edges only where the picture has steps.
    int sloped = 0;
    for (size_t i = 0; i < smooth[0].size(); ++i) {
      const auto& p = smooth[0][i];
      const auto& q = smooth[0][(i + 1) % smooth[0].size()];
      sloped += p.first != q.first && p.second != q.second;
    }
    EXPECT_EQ(sloped == 0, c.points0 == 4);
    // Filled back, every changed pixel lies next to the old outline.
    const std::vector<std::string> out = Smoothed(c.picture, 100);
    for (size_t y = 0; y < out.size(); ++y)
      for (size_t x = 0; x < out[y].size(); ++x) {
        if ((out[y][x] == '#') == (c.picture[y][x] == '#')) continue;
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
          for (int dx = -1; dx <= 1 && !near; ++dx) {
            const size_t yy = y + dy, xx = x + dx;
            near = yy < out.size() && xx < out[y].size() && (c.picture[yy][xx] == '#') != (c.picture[y][x] == '#');
          }
        EXPECT_TRUE(near) << y << "," << x;
      }
  }
}

// Random pictures smoothed at levels 100 and 200: the node chains left by
// the step pass still mark the rings' extremes, every node on a point of its
// ring and in ring order, +2 and +2 for an outer contour, -2 and -2 for a hole.
TEST_F(StraighteningTest, SmoothedChainsStayConsistent) {
  uint32_t seed = 4711;
  for (int trial = 0; trial < 300; ++trial) {
    const std::vector<std::string> picture = RandomBlocks(seed, 7, 22, 7);
    for (int16_t level : {100, 200}) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << " level " << level);
      kwContourList list;
      Trace(list, picture, level);
      std::vector<const kwContourList*> todo = {&list};
      while (!todo.empty()) {
        const kwContourList* l = todo.back();
        todo.pop_back();
        for (const kwContourList::Node* cn = l->First(); cn; cn = cn->next) {
          const kwContour* c = cn->contour;
          todo.push_back(&c->inner);
          ASSERT_NE(c->nodes, nullptr);
          EXPECT_EQ(c->ring, c->nodes->GetPoint());
          // Ring positions of the points, then the nodes' walk in ring order.
          std::vector<const kwRingPoint*> ring;
          const kwRingPoint* p = c->ring;
          do {
            ring.push_back(p);
            p = p->next;
          } while (p && p != c->ring && ring.size() < 5000);
          ASSERT_EQ(p, c->ring);
          int horizontal = 0, vertical = 0;
          size_t at = 0, laps = 0;
          const kwContourNode* n = c->nodes;
          do {
            const auto found = std::find(ring.begin(), ring.end(), n->GetPoint());
            ASSERT_NE(found, ring.end()) << "a node off the ring";
            const size_t pos = static_cast<size_t>(found - ring.begin());
            if (pos < at) ++laps;
            at = pos;
            (n->IsXExtreme() ? horizontal : vertical) += n->IsConvex() ? 1 : -1;
            n = n->next;
          } while (n && n != c->nodes);
          ASSERT_EQ(n, c->nodes);
          EXPECT_EQ(laps, 0u) << "nodes out of ring order";
          const int want = c->kind == kContourHole ? -2 : 2;
          EXPECT_EQ(horizontal, want);
          EXPECT_EQ(vertical, want);
        }
      }
    }
  }
}

// Random pictures at level 100: every contour keeps a consistent chain and
// fills back, the ink changes only near steps (at most 2 pixels from an
// edge of the picture's own ink).
TEST_F(SmoothingTest, RandomPicturesStayWhole) {
  uint32_t seed = 12345;
  for (int trial = 0; trial < 200; ++trial) {
    const std::vector<std::string> picture = RandomBlocks(seed, 6, 20, 8);
    const std::vector<std::string> out = Smoothed(picture, 100);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        if (out[y][x] == '2') ADD_FAILURE() << "trial " << trial << ": pixel twice " << y << "," << x;
        if ((out[y][x] == '#') == (picture[y][x] == '#')) continue;
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; ++dy)
          for (int dx = -2; dx <= 2 && !near; ++dx) {
            const int yy = y + dy, xx = x + dx;
            if (yy >= 0 && yy < 24 && xx >= 0 && xx < 24) near = (picture[yy][xx] == '#') != (picture[y][x] == '#');
          }
        EXPECT_TRUE(near) << "trial " << trial << ": " << y << "," << x;
      }
  }
}

}  // namespace
