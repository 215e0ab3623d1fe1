// The tracer over character images: the outlines, holes, kinds, areas, boxes
// and node chains of small pictures; a property check against connected
// components counted here on random pictures; failures of allocation.
#include "recognizer/layout/lines/chartracer.h"

#include <random>
#include <set>
#include <tuple>

#include "recognizer/layout/lines/contourfixture.h"

namespace {

class CharTracerTest : public ContourTest {
 protected:
  // Traces the picture into the list: the status.
  static Status Trace(kwContourList& list, const std::vector<std::string>& picture, int16_t top = 0,
                      int16_t left = 0) {
    kwCharImage* image = Image(picture, top, left);
    kwCharImageTracer tracer;
    Status s = tracer.Begin(list, *image);
    // The image is gone before a caller reads the list, so the contours must not depend on it.
    delete image;
    return s;
  }
};

TEST_F(CharTracerTest, OnePixelGivesItsFourCorners) {
  kwContourList list;
  ASSERT_EQ(Trace(list, {"#"}, 7, 3), kStatusOk);
  ASSERT_EQ(list.Count(), 1);
  const kwContour& c = *list.First()->contour;
  // Points are pixel corners, not centres: the pixel in row 7, column 3 spans rows 7 to 8 and
  // columns 3 to 4, so box and ring share those numbers.
  const int y = 7, x = 3;
  EXPECT_EQ(c.area, 1);
  EXPECT_EQ(c.kind, kContourOuter);
  EXPECT_TRUE(c.box.SameEdges(kwRect(7, 8, 3, 4)));
  // The ring starts at the bottom node's point, (y + 1, x).
  std::vector<Corner> ring = {{y + 1, x}, {y + 1, x + 1}, {y, x + 1}, {y, x}};
  EXPECT_EQ(Ring(c), ring);
  EXPECT_EQ(c.ring->next->next->next->next, c.ring);
  EXPECT_EQ(c.ring->previous->previous->previous->previous, c.ring);
  // From the kind-4 node: 4 on (y, x+1), 0 on (y, x), 5 on (y+1, x), 1 on (y+1, x+1).
  const kwContourNode* top = c.nodes->previous->previous;
  std::vector<std::pair<int, Corner>> chain = {
      {4, {y, x + 1}}, {0, {y, x}}, {5, {y + 1, x}}, {1, {y + 1, x + 1}}};
  EXPECT_EQ(Chain(top), chain);
  // The contour keeps its kind-5 node; stepping back from it passes kind 0 and reaches kind 4,
  // where the chain above begins.
  EXPECT_EQ(c.nodes->GetKind(), 5);
  EXPECT_TRUE(c.inner.IsEmpty());
  EXPECT_EQ(c.parent, nullptr);
}

TEST_F(CharTracerTest, HolesAndNesting) {
  // A 3 x 3 square with a one-pixel hole: net area 8.
  {
    kwContourList list;
    ASSERT_EQ(Trace(list, {"###", "#.#", "###"}), kStatusOk);
    ASSERT_EQ(list.Count(), 1);
    const kwContour& c = *list.First()->contour;
    EXPECT_EQ(c.area, 9);
    ASSERT_EQ(c.inner.Count(), 1);
    const kwContour& h = *c.inner.First()->contour;
    EXPECT_EQ(h.area, -1);
    EXPECT_EQ(h.kind, kContourHole);
    EXPECT_EQ(h.parent, &c);
    EXPECT_TRUE(h.box.SameEdges(kwRect(1, 2, 1, 2)));
    // A hole's area is negative and the net area adds it: 9 + (-1) = 8.
    EXPECT_EQ(c.GetNetArea(), 8);
    std::vector<int> kinds;
    for (auto& n : Chain(h.nodes)) kinds.push_back(n.first);
    EXPECT_EQ(kinds, (std::vector<int>{7, 2, 6, 3}));
  }
  // A dot inside a hole is an outer contour of its own and completes first.
  {
    kwContourList list;
    ASSERT_EQ(Trace(list, {"#####", "#...#", "#.#.#", "#...#", "#####"}), kStatusOk);
    auto cs = Contours(list);
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0]->area, 1);
    EXPECT_TRUE(cs[0]->box.SameEdges(kwRect(2, 3, 2, 3)));
    EXPECT_TRUE(cs[0]->inner.IsEmpty());
    EXPECT_EQ(cs[1]->area, 25);
    ASSERT_EQ(cs[1]->inner.Count(), 1);
    const kwContour* hole = cs[1]->inner.First()->contour;
    // The hole's outline encloses the dot as well, so its area is 3 x 3 = 9 and the net area below
    // is 25 - 9 = 16. The dot's pixel counts only in its own contour.
    EXPECT_EQ(hole->area, -9);
    EXPECT_TRUE(hole->inner.IsEmpty());
    EXPECT_EQ(cs[1]->GetNetArea(), 16);
  }
}

TEST_F(CharTracerTest, ArchUAndCornerTouches) {
  // The field contours is the number expected in the whole list, while area and box are those of
  // the first contour alone. In the last row that is the left one of two single pixels.
  struct Case {
    const char* name;
    std::vector<std::string> picture;
    int contours, area;
    kwRect box;
  } cases[] = {
      {"arch", {"#####", "#...#", "#...#"}, 1, 9, kwRect(0, 3, 0, 5)},
      {"U", {"#...#", "#...#", "#####"}, 1, 9, kwRect(0, 3, 0, 5)},
      {"diagonal", {"#..", ".#.", "..#"}, 1, 3, kwRect(0, 3, 0, 3)},
      {"anti-diagonal", {"..#", ".#.", "#.."}, 1, 3, kwRect(0, 3, 0, 3)},
      {"W", {"#.#.#", "#.#.#", "#####"}, 1, 11, kwRect(0, 3, 0, 5)},
      {"M", {"#####", "#.#.#", "#.#.#"}, 1, 11, kwRect(0, 3, 0, 5)},
      {"apart", {"#.#"}, 2, 1, kwRect(0, 1, 0, 1)},
  };
  for (const Case& k : cases) {
    kwContourList list;
    ASSERT_EQ(Trace(list, k.picture), kStatusOk) << k.name;
    auto cs = Contours(list);
    ASSERT_EQ(static_cast<int>(cs.size()), k.contours) << k.name;
    EXPECT_EQ(cs[0]->area, k.area) << k.name;
    EXPECT_EQ(cs[0]->kind, kContourOuter) << k.name;
    // A bay open to the picture's edge is no hole and adds nothing to the area: the arch has 5 + 2
    // + 2 = 9, its ink alone. The diagonals touch only at corners and still make one contour.
    EXPECT_TRUE(cs[0]->inner.IsEmpty()) << k.name;
    EXPECT_TRUE(cs[0]->box.SameEdges(k.box)) << k.name;
  }
}

TEST_F(CharTracerTest, EmptyPictures) {
  for (const auto& picture : {std::vector<std::string>{}, std::vector<std::string>{"....", "...."}}) {
    kwContourList list;
    EXPECT_EQ(Trace(list, picture), kStatusOk);
    EXPECT_TRUE(list.IsEmpty());
  }
  kwContourList list;
  kwCharImage* image = Image({"#"});
  EXPECT_EQ(list.TraceCharImage(*image), kStatusOk);
  EXPECT_EQ(list.Count(), 1);
  delete image;
}

// Components counted by flood fill: ink 8-connected, white 4-connected.
struct Component {
  int area;
  int top, bottom, left, right;
  // The order only sorts the multisets; comparing two of them uses ==. Both go over the same five
  // fields, so equal collections line up element by element.
  bool operator<(const Component& o) const {
    return std::tie(area, top, bottom, left, right) < std::tie(o.area, o.top, o.bottom, o.left, o.right);
  }
  bool operator==(const Component& o) const = default;
};

// Floods from each unseen pixel equal to ink. With eight set, corners join too; skipBorder drops
// components that touch the picture's edge, because white that reaches the edge is background and
// not a hole. The picture needs at least one row.
std::multiset<Component> Components(const std::vector<std::string>& pic, char ink, bool eight, bool skipBorder) {
  const int h = static_cast<int>(pic.size()), w = static_cast<int>(pic[0].size());
  std::vector<std::vector<bool>> seen(h, std::vector<bool>(w));
  std::multiset<Component> out;
  for (int y0 = 0; y0 < h; ++y0)
    for (int x0 = 0; x0 < w; ++x0) {
      if (pic[y0][x0] != ink || seen[y0][x0]) continue;
      // The area starts at 0 because the first pixel, like the others, is counted when it leaves
      // the stack.
      Component c{0, y0, y0 + 1, x0, x0 + 1};
      bool border = false;
      std::vector<std::pair<int, int>> stack = {{y0, x0}};
      seen[y0][x0] = true;
      while (!stack.empty()) {
        auto [y, x] = stack.back();
        stack.pop_back();
        ++c.area;
        c.top = std::min(c.top, y);
        c.bottom = std::max(c.bottom, y + 1);
        c.left = std::min(c.left, x);
        c.right = std::max(c.right, x + 1);
        if (y == 0 || x == 0 || y == h - 1 || x == w - 1) border = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if ((dy == 0 && dx == 0) || (!eight && dy != 0 && dx != 0)) continue;
            int ny = y + dy, nx = x + dx;
            if (ny < 0 || nx < 0 || ny >= h || nx >= w || seen[ny][nx] || pic[ny][nx] != ink) continue;
            // Marked when pushed, not when popped: otherwise two neighbours could push the same
            // pixel and it would be counted twice.
            seen[ny][nx] = true;
            stack.push_back({ny, nx});
          }
      }
      if (!(skipBorder && border)) out.insert(c);
    }
  return out;
}

TEST_F(CharTracerTest, RandomPicturesGiveTheirComponents) {
  // The fixed seed gives the same pictures in every run, so the trial number in a failure message
  // names a picture that can be made again. The ink share runs from 30 to 69 percent; trial 45 has
  // 35.
  std::mt19937 random(72);
  for (int trial = 0; trial < 300; ++trial) {
    const int density = 30 + trial % 40;
    std::vector<std::string> pic(32, std::string(32, '.'));
    for (auto& row : pic)
      for (char& c : row) c = static_cast<int>(random() % 100) < density ? '#' : '.';
    const int32_t blocks = Blocks();
    {
      kwContourList list;
      // Traced at row 5, column 9, and these offsets are taken off again below, so a contour that
      // ignored the image's position would not match.
      ASSERT_EQ(Trace(list, pic, 5, 9), kStatusOk) << trial;
      std::multiset<Component> outer, holes;
      int64_t ink = 0;
      for (const kwContour* c : Contours(list)) {
        ASSERT_EQ(c->kind, kContourOuter) << trial;
        // The net area of an outer contour is its component's pixel count.
        outer.insert({c->GetNetArea(), c->box.top - 5, c->box.bottom - 5, c->box.left - 9, c->box.right - 9});
        ink += c->GetNetArea();
        for (const kwContourList::Node* n = c->inner.First(); n; n = n->next) {
          const kwContour* h = n->contour;
          ASSERT_EQ(h->kind, kContourHole) << trial;
          ASSERT_EQ(h->parent, c) << trial;
          ASSERT_LT(h->area, 0) << trial;
          // Holes are matched by box alone: a hole's area also covers ink islands inside it, while
          // the flood counts only white pixels. A 3 x 3 hole around a dot has area -9 but 8 white
          // pixels.
          holes.insert({0, h->box.top - 5, h->box.bottom - 5, h->box.left - 9, h->box.right - 9});
        }
      }
      // The ink components with their pixel areas and boxes, the holes by their boxes.
      std::multiset<Component> wantOuter, wantHoles;
      int64_t wantInk = 0;
      for (Component c : Components(pic, '#', true, false)) {
        wantInk += c.area;
        wantOuter.insert(c);
      }
      for (Component c : Components(pic, '.', false, true)) {
        c.area = 0;
        wantHoles.insert(c);
      }
      EXPECT_EQ(outer, wantOuter) << trial;
      EXPECT_EQ(holes, wantHoles) << trial;
      EXPECT_EQ(ink, wantInk) << trial;
    }
    // Compared only after the list has left its scope, so a block still held here was leaked by
    // the trace or the list.
    ASSERT_EQ(Blocks(), blocks) << trial;
  }
}

TEST_F(CharTracerTest, FailedAllocationsGiveNoMemoryAndLeakNothing) {
  const std::vector<std::string> pic = {"#####.#", "#...#.#", "#.#.###", "#...#..", "#####.#"};
  int failures = 0;
  for (Pool* pool : {PoolGlobals().bbPool, PoolGlobals().pointPool}) {
    // Each round fails a later allocation of the pool. The first n beyond what the trace needs
    // lets it succeed and ends the loop.
    for (int n = 1; n < 400; ++n) {
      const int32_t blocks = Blocks();
      Status s;
      {
        kwContourList list;
        kwCharImage* image = Image(pic);
        // Set after the image is built, so that n counts the allocations from the trace onward;
        // the 0 below turns the failure off again.
        PoolFailNthAllocation(pool, n);
        kwCharImageTracer tracer;
        s = tracer.Begin(list, *image);
        PoolFailNthAllocation(pool, 0);
        delete image;
      }
      EXPECT_EQ(Blocks(), blocks) << n;
      if (s == kStatusOk) break;
      EXPECT_EQ(s, kStatusNoMemory) << n;
      ++failures;
    }
  }
  // Guards against a loop that proves nothing: if the failures never fired, each pool would stop
  // at n = 1 with none counted.
  EXPECT_GT(failures, 10);
}

}  // namespace
