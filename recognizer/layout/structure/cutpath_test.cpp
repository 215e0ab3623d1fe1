// The cut-path search on contours of its own: rectangles and rings of
// points, each ring clockwise on the page with the ink inside.
#include "recognizer/layout/structure/cutpath.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "recognizer/testks/recenv.h"

namespace {

struct TPoint {
  TPoint(int16_t y0, int16_t x0) : y(y0), x(x0) {}
  int16_t y, x;
  TPoint* next = nullptr;
  TPoint* previous = nullptr;
};
struct TContour;
struct TList {
  TContour* head = nullptr;
};
struct TContour {
  struct Box {
    int16_t top, bottom, left, right;
  } box{};
  TPoint* ring = nullptr;
  TList inner;
  TContour* following = nullptr;
};

std::deque<TPoint>& Points() {
  static std::deque<TPoint> points;
  return points;
}

struct Traits {
  using Point = TPoint;
  using Contour = TContour;
  using List = TList;
  using Node = TContour;
  static const Node* First(const List& l) { return l.head; }
  static const Node* Next(const Node* n) { return n->following; }
  static Contour* ContourOf(const Node* n) { return const_cast<Contour*>(n); }
  static const List& Inner(const Contour& c) { return c.inner; }
  static Point* InsertAfter(Point* p, int16_t y, int16_t x) {
    TPoint* q = &Points().emplace_back(y, x);
    q->next = p->next;
    q->previous = p;
    p->next->previous = q;
    p->next = q;
    return q;
  }
};

using Finder = kwCutPathFinder<Traits>;

struct Segment {
  const TContour* a;
  int16_t ay, ax;
  const TContour* b;
  int16_t by, bx;
};

struct Sink {
  std::vector<Segment> segments;
  int16_t left = 0, right = 0, first = -1, second = -1;
  Status AddSegment(const TList*, TContour* ca, TPoint* pa, const TList*, TContour* cb, TPoint* pb) {
    segments.push_back({ca, pa->y, pa->x, cb, pb->y, pb->x});
    return kStatusOk;
  }
  void SetWindow(int16_t l, int16_t r) { left = l, right = r; }
  void SetFirst(int16_t v) { first = v; }
  void SetSecond(int16_t v) { second = v; }
  // Segments held before the search: the cuts already made.
  std::vector<std::pair<TPoint, TPoint>> held;
  template <class F>
  void ForEachSegment(F f) const {
    for (const auto& [a, b] : held) f(a, b);
    for (const Segment& g : segments) f(TPoint(g.ay, g.ax), TPoint(g.by, g.bx));
  }
};

class CutPathTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    Points().clear();
  }
  // A contour of the ring's points in order (clockwise on the page), appended to the list.
  TContour* Ring(TList& list, const std::vector<std::pair<int16_t, int16_t>>& yx) {
    TContour& c = contours_.emplace_back();
    TPoint* first = nullptr;
    TPoint* last = nullptr;
    c.box = {32767, -32768, 32767, -32768};
    for (const auto& [y, x] : yx) {
      TPoint* p = &Points().emplace_back(y, x);
      if (!first) first = p;
      if (last) last->next = p, p->previous = last;
      last = p;
      c.box.top = std::min(c.box.top, y);
      c.box.bottom = std::max(c.box.bottom, y);
      c.box.left = std::min(c.box.left, x);
      c.box.right = std::max(c.box.right, x);
    }
    last->next = first;
    first->previous = last;
    c.ring = first;
    c.following = list.head;
    list.head = &c;
    return &c;
  }
  // The ink of rows top..bottom and columns left..right (exclusive) as a ring.
  TContour* Block(TList& list, int16_t top, int16_t bottom, int16_t left, int16_t right) {
    return Ring(list, {{top, left}, {top, right}, {bottom, right}, {bottom, left}});
  }
  // Whether a segment runs through the open inside of a block.
  static bool Through(const Segment& s, int16_t top, int16_t bottom, int16_t left, int16_t right) {
    for (int k = 1; k < 64; ++k) {
      const double y = s.ay + (s.by - s.ay) * k / 64.0, x = s.ax + (s.bx - s.ax) * k / 64.0;
      if (y > top && y < bottom && x > left && x < right) return true;
    }
    return false;
  }

  // The path is one move from the free start to the free end.
  static void ExpectOneFreeMove(const Sink& sink) {
    ASSERT_EQ(sink.segments.size(), 1u);
    EXPECT_EQ(sink.segments[0].a, nullptr);
    EXPECT_EQ(sink.segments[0].b, nullptr);
  }

  std::deque<TContour> contours_;
};

TEST_F(CutPathTest, NothingBetweenIsOneStraightMove) {
  TList list;
  Finder finder;
  Sink sink;
  ASSERT_EQ(finder.FindCutPath(list, sink, TPoint(0, 5), TPoint(20, 5), 2), kStatusOk);
  ExpectOneFreeMove(sink);
  ASSERT_FALSE(sink.segments.empty());
  EXPECT_EQ(sink.segments[0].ay, 0);
  EXPECT_EQ(sink.segments[0].by, 20);
  EXPECT_EQ(sink.second, 100);
  EXPECT_EQ(sink.first, 0);
  EXPECT_EQ(sink.left, 3);
  EXPECT_EQ(sink.right, 7);
  EXPECT_EQ(Finder::PathConfidence(), 100);
  // A negative clearance counts as none.
  Sink other;
  ASSERT_EQ(finder.FindCutPath(list, other, TPoint(0, 5), TPoint(20, 5), -4), kStatusOk);
  EXPECT_EQ(finder.Clearance(), 0);
  EXPECT_EQ(other.left, 5);
  EXPECT_EQ(other.right, 5);
}

TEST_F(CutPathTest, GapsToAPointOnARingEdge) {
  TList list;
  TContour* c = Block(list, 5, 9, 5, 10);  // (5,5) -> (5,10) -> (9,10) -> (9,5)
  const TPoint& corner = *c->ring;
  struct Case {
    int16_t y, x;
    int32_t gap;
  };
  // On the row edge or the column edge from the corner: 0; elsewhere the Manhattan length.
  const Case cases[] = {{5, 5, 0}, {5, 7, 0}, {7, 5, 0}, {5, 10, 5}, {6, 7, 3}, {5, 12, 7}, {4, 5, 1}};
  for (const Case& k : cases) EXPECT_EQ(Finder::PathPointGap(corner, TPoint(k.y, k.x)), k.gap) << k.y << "," << k.x;
}

TEST_F(CutPathTest, BetweenTwoBlocksTheMoveIsStraight) {
  TList list;
  Block(list, 10, 20, 0, 18);
  Block(list, 10, 20, 22, 40);
  Finder finder;
  Sink sink;
  ASSERT_EQ(finder.FindCutPath(list, sink, TPoint(0, 20), TPoint(30, 20), 1), kStatusOk);
  ASSERT_EQ(sink.segments.size(), 1u);
  EXPECT_EQ(sink.second, 100);
}

TEST_F(CutPathTest, ABlockOnTheLineIsWalkedRound) {
  TList list;
  Block(list, 10, 14, 18, 22);
  Finder finder;
  Sink sink;
  ASSERT_EQ(finder.FindCutPath(list, sink, TPoint(0, 20), TPoint(30, 20), 2), kStatusOk);
  ASSERT_EQ(sink.segments.size(), 2u);
  for (const Segment& s : sink.segments) EXPECT_FALSE(Through(s, 10, 14, 18, 22));
  // From the start to a top corner, then down the block's side free, then from a bottom corner to the end.
  EXPECT_EQ(sink.segments[0].a, nullptr);
  EXPECT_NE(sink.segments[0].b, nullptr);
  EXPECT_EQ(sink.segments[0].by, 10);
  EXPECT_EQ(sink.segments[1].ay, 14);
  EXPECT_EQ(sink.segments[1].b, nullptr);
}

TEST_F(CutPathTest, AWallAcrossIsCutStraightThrough) {
  // The move from start to end runs through the points where the wall's
  // edges cross the line, and the ring crosses it there: it is blocked, and
  // the path goes to the wall, across its ink and on to the end.
  TList list;
  TContour* wall = Block(list, 10, 14, 0, 40);
  Finder finder;
  Sink sink;
  ASSERT_EQ(finder.FindCutPath(list, sink, TPoint(0, 20), TPoint(30, 20), 1), kStatusOk);
  ASSERT_EQ(sink.segments.size(), 3u);
  const Segment& in = sink.segments[0];
  const Segment& across = sink.segments[1];
  const Segment& out = sink.segments[2];
  EXPECT_EQ(in.a, nullptr);
  EXPECT_EQ(in.b, wall);
  EXPECT_EQ(across.a, wall);
  EXPECT_EQ(across.b, wall);
  EXPECT_EQ(out.a, wall);
  EXPECT_EQ(out.b, nullptr);
  EXPECT_EQ(std::make_pair(across.ay, across.ax), std::make_pair(int16_t{10}, int16_t{20}));
  EXPECT_EQ(std::make_pair(across.by, across.bx), std::make_pair(int16_t{14}, int16_t{20}));
  EXPECT_TRUE(Through(across, 10, 14, 0, 40));
  EXPECT_EQ(sink.second, 100);
}

TEST_F(CutPathTest, ACornerThatOnlyTouchesTheLineLeavesItStraight) {
  // A triangle whose corner lies on the line, its ink to the right: the ring
  // does not cross the line there, so the straight move stands.
  TList list;
  Ring(list, {{10, 20}, {5, 30}, {15, 30}});
  Finder finder;
  Sink sink;
  ASSERT_EQ(finder.FindCutPath(list, sink, TPoint(0, 20), TPoint(30, 20), 0), kStatusOk);
  ExpectOneFreeMove(sink);
}

TEST_F(CutPathTest, NoMoveCrossesACutAlreadyMade) {
  struct Case {
    const char* name;
    TPoint a, b;
    Status expected;
  };
  const Case cases[] = {
      {"across the line", TPoint(10, 10), TPoint(10, 30), kStatusWrongObject},
      {"ending on the line", TPoint(10, 20), TPoint(10, 30), kStatusOk},
      {"beside the line", TPoint(10, 21), TPoint(10, 30), kStatusOk},
      {"along the line", TPoint(12, 20), TPoint(18, 20), kStatusWrongObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TList list;
    Finder finder;
    Sink sink;
    sink.held.push_back({c.a, c.b});
    EXPECT_EQ(finder.FindCutPath(list, sink, TPoint(0, 20), TPoint(30, 20), 1), c.expected);
  }
}

TEST_F(CutPathTest, ManyCandidatesAreSearchedInStagesEachNearerTheEnd) {
  TList list;
  // Forty small blocks on the line, two candidates each with no clearance
  // (the edges that meet the line): more than the 58 a stage holds.
  for (int16_t i = 0; i < 40; ++i) Block(list, static_cast<int16_t>(10 + 10 * i), static_cast<int16_t>(12 + 10 * i), 19, 21);
  Finder finder;
  Sink sink;
  const TPoint end(415, 20);
  ASSERT_EQ(finder.FindCutPath(list, sink, TPoint(0, 20), end, 0), kStatusOk);
  ASSERT_GE(finder.StageCount(), 2);
  int32_t last = 1 << 30;
  for (int16_t k = 0; k < finder.StageCount(); ++k) {
    const auto& s = finder.StageStart(k);
    const int32_t gap = std::abs(s.y - end.y) + std::abs(s.x - end.x);
    EXPECT_LT(gap, last) << k;
    last = gap;
  }
  // The moves chain from the start to the end: where one ends the next
  // begins, or a step along the ring of the block it reached leads there.
  ASSERT_FALSE(sink.segments.empty());
  EXPECT_EQ(sink.segments.front().ay, 0);
  EXPECT_EQ(sink.segments.back().by, 415);
  for (size_t k = 1; k < sink.segments.size(); ++k) {
    const Segment& p = sink.segments[k - 1];
    const Segment& n = sink.segments[k];
    if (p.by == n.ay && p.bx == n.ax) continue;
    EXPECT_EQ(p.b, n.a) << k;
    EXPECT_LE(std::abs(p.by - n.ay) + std::abs(p.bx - n.ax), 4) << k;
  }
  EXPECT_EQ(sink.second, 100);
}

}  // namespace
