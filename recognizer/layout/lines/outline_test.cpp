/*
 * Checks the rectilinear outline code by turning areas into explicit sets of cells and comparing
 * every ring with them. Areas come from fixed tables or from seeded random chains of rectangles; a
 * ring is built, walked once into a list of sides, converted to corner points and measured by
 * signed area and by a crossing test. Rings hold vertices from one shared pool and areas hold pool
 * memory, so a test hands both back and then compares the length of the free list with the pool's
 * capacity. The smoothing tests also register a working raster before they scale a ring.
 */
#include "recognizer/layout/lines/outline.h"

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/image/rasterfixture.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

// Random areas stay within rows and columns 0 to 29. The scans below run a little past that on
// both sides, so that the outer boundary is seen too.
constexpr int kSide = 30;
using Cells = std::set<std::pair<int, int>>;  // (row, column)

// The pools are set up again for each test. A failed ASSERT in SetUp is fatal, so the test body
// does not run without ksPool.
class OutlineTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  }
};

// The caller owns the area and gives it back with PoolDelete. EXPECT is used because ASSERT cannot
// return from a function that yields a value.
kwRectSet* AreaOf(const std::vector<kwRect>& rects) {
  kwRectSet* a = NewArea(true);
  for (const kwRect& r : rects) EXPECT_EQ(a->AddCopy(r), kStatusOk);
  return a;
}

// Bounds are inclusive, so {2, 5, 3, 9} gives 4 rows of 7 cells, 28 in all. A cell covered by two
// rectangles is held once, which makes the set's size the true area.
Cells CellsOf(const kwRectSet& a) {
  Cells out;
  for (int32_t i = 0; i < a.Count(); ++i) {
    const kwRect& r = *a.GetAt(i);
    for (int y = r.top; y <= r.bottom; ++y)
      for (int x = r.left; x <= r.right; ++x) out.insert({y, x});
  }
  return out;
}

// Walks from the given side along next and checks the back link at each step. The limit of 10000
// ends the walk when broken links never lead back to the start.
std::vector<kwOutlineVertex*> Sides(kwOutlineVertex* ring) {
  std::vector<kwOutlineVertex*> out;
  kwOutlineVertex* v = ring;
  do {
    out.push_back(v);
    EXPECT_EQ(v->next->previous, v);
    v = v->next;
  } while (v != ring && out.size() < 10000);
  return out;
}

bool Horizontal(const kwOutlineVertex* v) { return v->kind == kSideTop || v->kind == kSideBottom; }

// The ring as a polygon on cell boundaries: right and bottom sides moved out by one.
std::vector<std::pair<int, int>> Corners(const std::vector<kwOutlineVertex*>& sides) {
  // Needs sides that alternate between horizontal and vertical: each corner takes its row from one
  // and its column from the other. For the rectangle {2, 5, 3, 9} the corners are (10, 2), (10,
  // 6), (3, 6) and (3, 2), which span 7 by 4 cells.
  std::vector<std::pair<int, int>> out;  // (x, y)
  for (size_t i = 0; i < sides.size(); ++i) {
    const kwOutlineVertex* a = sides[i];
    const kwOutlineVertex* b = sides[(i + 1) % sides.size()];
    const kwOutlineVertex* h = Horizontal(a) ? a : b;
    const kwOutlineVertex* v = Horizontal(a) ? b : a;
    int y = h->coordinate + (h->kind == kSideBottom ? 1 : 0);
    int x = v->coordinate + (v->kind == kSideRight ? 1 : 0);
    out.push_back({x, y});
  }
  return out;
}

// Signed area of the polygon. With rows growing downwards a clockwise ring comes out positive: the
// four corners of {2, 5, 3, 9} sum to 56 and give 28, the number of its cells. A ring in the other
// direction would give -28.
int64_t Shoelace(const std::vector<std::pair<int, int>>& c) {
  int64_t twice = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    auto [x0, y0] = c[i];
    auto [x1, y1] = c[(i + 1) % c.size()];
    twice += int64_t{x0} * y1 - int64_t{x1} * y0;
  }
  return twice / 2;
}

// The cells whose centres the polygon encloses (crossings to the right).
Cells Inside(const std::vector<std::pair<int, int>>& c, int lo, int hi) {
  Cells out;
  for (int y = lo; y < hi; ++y)
    for (int x = lo; x < hi; ++x) {
      bool in = false;
      for (size_t i = 0; i < c.size(); ++i) {
        auto [x0, y0] = c[i];
        auto [x1, y1] = c[(i + 1) % c.size()];
        // Only vertical edges can cross a ray that runs along a row.
        if (x0 != x1) continue;
        // The row range is half open because corners lie on cell boundaries: an edge from 2 to 6
        // counts for rows 2 to 5. Likewise x0 > x puts column 9 inside an edge at 10 and column 10
        // outside it.
        if (std::min(y0, y1) <= y && y < std::max(y0, y1) && x0 > x) in = !in;
      }
      if (in) out.insert({y, x});
    }
  return out;
}

// What every ring must be: sides alternating, four more convex than
// concave corners, clockwise, and enclosing exactly the cells.
void ExpectRingOf(kwOutlineVertex* ring, const Cells& cells, const std::string& name) {
  // The cells must form one piece without holes or corner contacts, or the area and the side count
  // below would not match a single ring.
  auto sides = Sides(ring);
  int convex = 0, concave = 0;
  for (kwOutlineVertex* v : sides) {
    EXPECT_NE(Horizontal(v), Horizontal(v->next)) << name;
    // The end of each side is the start of the next, so looking at ends alone counts every corner
    // once.
    int32_t t = v->TurnAtEnd();
    EXPECT_NE(t, 0) << name;
    (t > 0 ? convex : concave)++;
  }
  EXPECT_EQ(convex - concave, 4) << name;
  auto corners = Corners(sides);
  // The area test also fixes the direction, since a counter-clockwise ring gives a negative value.
  // The crossing test after it ignores direction but shows which cells are enclosed.
  EXPECT_EQ(Shoelace(corners), int64_t(cells.size())) << name;
  EXPECT_EQ(Inside(corners, -1, kSide + 2), cells) << name;
  // No side of no length and no slit: one side per corner of the cells'
  // boundary (a lattice point with one or three of its four cells inside).
  size_t expected = 0;
  for (int y = -1; y <= kSide + 1; ++y)
    for (int x = -1; x <= kSide + 1; ++x) {
      // The lattice point (y, x) is the upper left corner of cell (y, x), so its four cells are
      // that one and those above, to the left and diagonally between. A single cell has four
      // points with one cell inside, hence 4 sides; an L has five such points and one with three,
      // hence 6.
      int in = int(cells.count({y - 1, x - 1}) + cells.count({y - 1, x}) + cells.count({y, x - 1}) + cells.count({y, x}));
      expected += (in == 1 || in == 3) ? 1 : 0;
    }
  EXPECT_EQ(sides.size(), expected) << name;
}

// Freed vertices are chained through the same next field that links a ring, so a ring must not be
// walked once it has been freed.
int32_t FreeVertices() {
  int32_t n = 0;
  for (kwOutlineVertex* v = OutlineVertexPool().freeList; v; v = v->next) ++n;
  return n;
}

TEST_F(OutlineTest, RingsOfSmallAreas) {
  struct Row {
    const char* name;
    std::vector<kwRect> rects;
    int16_t sides;
    int concave;
  } rows[] = {
      {"rectangle", {{2, 5, 3, 9}}, 4, 0},
      {"equal neighbours side by side", {{2, 5, 3, 9}, {2, 5, 10, 14}}, 4, 0},
      {"equal neighbours one above the other", {{2, 5, 3, 9}, {6, 8, 3, 9}}, 4, 0},
      {"L shape", {{0, 9, 0, 2}, {7, 9, 3, 8}}, 6, 1},
      {"T shape", {{0, 1, 0, 8}, {2, 6, 3, 5}}, 8, 2},
      {"notch from above", {{0, 3, 0, 2}, {0, 3, 6, 8}, {4, 6, 0, 8}}, 8, 2},
      {"one-cell notch", {{0, 3, 0, 2}, {0, 3, 4, 6}, {4, 6, 0, 6}}, 8, 2},
      {"staircase", {{0, 2, 0, 2}, {3, 5, 0, 5}, {6, 8, 3, 8}}, 10, 3},
      {"plus", {{0, 2, 3, 5}, {3, 5, 0, 8}, {6, 8, 3, 5}}, 12, 4},
  };
  // The two expected numbers depend on each other: convex corners exceed concave ones by four, so
  // sides = 4 + 2 * concave. The L gives 4 + 2 = 6 and the plus 4 + 8 = 12.
  for (const Row& row : rows) {
    kwRectSet* a = AreaOf(row.rects);
    kwOutlineVertex* ring = nullptr;
    // The result must be positive before the ring is used, which is why the count is asserted and
    // not merely expected.
    int16_t n = BuildRectSetOutline(*a, &ring);
    ASSERT_EQ(n, row.sides) << row.name;
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->kind, kSideTop) << row.name;
    int concave = 0;
    for (kwOutlineVertex* v : Sides(ring)) concave += v->TurnAtEnd() < 0 ? 1 : 0;
    EXPECT_EQ(concave, row.concave) << row.name;
    ExpectRingOf(ring, CellsOf(*a), row.name);
    // The handle: the topmost top side, leftmost on a tie.
    for (kwOutlineVertex* v : Sides(ring))
      if (v->kind == kSideTop) {
        EXPECT_GE(v->coordinate, ring->coordinate) << row.name;
      }
    FreeOutline(ring);
    PoolDelete(a);
  }
  // Blocks hold 100 vertices, so a free list of 100 times the block count means that no vertex is
  // still in use, including those taken and dropped while rings were joined.
  EXPECT_EQ(FreeVertices(), 100 * OutlineVertexPool().blockCount);
}

TEST_F(OutlineTest, RectangleRingAndEdgeRanges) {
  kwOutlineVertex* ring = nullptr;
  ASSERT_EQ(MakeRectOutline(kwRect(2, 5, 3, 9), &ring), 3);
  auto sides = Sides(ring);
  ASSERT_EQ(sides.size(), 4u);
  struct Row {
    int16_t kind, coordinate, start, end;
  } rows[] = {{kSideTop, 2, 3, 9}, {kSideRight, 9, 2, 5}, {kSideBottom, 5, 9, 3}, {kSideLeft, 3, 5, 2}};
  for (size_t i = 0; i < 4; ++i) {
    int16_t s = 0, e = 0;
    // Ranges follow the ring clockwise, so they run backwards on the bottom and left sides. The
    // bottom side at row 5 starts at its right neighbour's column 9 and ends at column 3; with all
    // corners convex no coordinate is moved by one.
    sides[i]->GetEdgeRange(&s, &e);
    EXPECT_EQ(sides[i]->kind, rows[i].kind);
    EXPECT_EQ(sides[i]->coordinate, rows[i].coordinate);
    EXPECT_EQ(s, rows[i].start) << "side " << i;
    EXPECT_EQ(e, rows[i].end) << "side " << i;
    EXPECT_EQ(sides[i]->TurnAtStart(), 1);
    EXPECT_EQ(sides[i]->TurnAtEnd(), 1);
  }
  // A plain rectangle has nothing to remove, so the walk must hand back the very same handle.
  EXPECT_EQ(SimplifyOutline(ring), ring);
  FreeOutline(ring);
}

// Builds a ring directly from (kind, coordinate) pairs, so that shapes the area builder would not
// return can be fed to the simplifier. The list must hold at least one side, and its order is the
// ring order.
kwOutlineVertex* RingOf(std::initializer_list<std::pair<int16_t, int16_t>> sides) {
  kwOutlineVertex* first = nullptr;
  kwOutlineVertex* last = nullptr;
  for (auto [kind, coordinate] : sides) {
    kwOutlineVertex* v = AllocOutlineVertex();
    v->kind = kind;
    v->coordinate = coordinate;
    if (last) LinkOutlineVertices(last, v); else first = v;
    last = v;
  }
  // Closes the ring; the walks rely on next leading back to the first side.
  LinkOutlineVertices(last, first);
  return first;
}

// In the first ring both ends of the right side at column 5 fall on the point (6, 0), so it has no
// length and the two tops at row 0 become one. In the second, all four corners from the first
// right side to the second top fall on (5, 0), so three sides between the tops must go.
TEST_F(OutlineTest, SimplifyRemovesSidesOfNoLengthAndSpikes) {
  using S = std::vector<std::pair<int16_t, int16_t>>;
  struct Row {
    const char* name;
    kwOutlineVertex* ring;
    S expected;  // from the top side
  } rows[] = {
      {"a right side of no length between two tops",
       RingOf({{kSideTop, 0}, {kSideRight, 5}, {kSideTop, 0}, {kSideRight, 9}, {kSideBottom, 4}, {kSideLeft, 0}}),
       {{kSideTop, 0}, {kSideRight, 9}, {kSideBottom, 4}, {kSideLeft, 0}}},
      {"a slit of no width into the top",
       RingOf({{kSideTop, 0}, {kSideRight, 4}, {kSideBottom, -1}, {kSideRight, 4}, {kSideTop, 0}, {kSideRight, 9},
               {kSideBottom, 4}, {kSideLeft, 0}}),
       {{kSideTop, 0}, {kSideRight, 9}, {kSideBottom, 4}, {kSideLeft, 0}}},
  };
  for (Row& row : rows) {
    // Simplifying can free the vertex that was the handle, so only the returned pointer is used
    // from here on.
    kwOutlineVertex* ring = SimplifyOutline(row.ring);
    ASSERT_NE(ring, nullptr) << row.name;
    kwOutlineVertex* start = nullptr;
    // The simplified ring may be entered at another side, so the start is looked up again to make
    // the comparison begin at the top side.
    FindOutlineStart(ring, &start);
    S got;
    for (kwOutlineVertex* v : Sides(start)) got.push_back({v->kind, v->coordinate});
    EXPECT_EQ(got, row.expected) << row.name;
    FreeOutline(start);
  }
}

TEST_F(OutlineTest, InsideOutRectangleIsFreed) {
  const int32_t before = FreeVertices();
  struct Row {
    const char* name;
    kwRect rect;
  } rows[] = {{"bottom above top", {6, 4, 0, 3}}, {"right left of left", {0, 3, 6, 4}}};
  for (const Row& row : rows) {
    kwOutlineVertex* ring = nullptr;
    // Building does not check the order of the edges: bottom 4 above top 6 still gives four linked
    // sides.
    ASSERT_EQ(MakeRectOutline(row.rect, &ring), 3);
    // The walk has already returned the vertices when it yields null, so there is no FreeOutline
    // here.
    EXPECT_EQ(SimplifyOutline(ring), nullptr) << row.name;
  }
  // The first rectangle may make the pool grow, so the earlier count alone is no measure; after
  // growth the whole capacity must be free.
  EXPECT_EQ(FreeVertices(), std::max(before, 100 * OutlineVertexPool().blockCount));
}

// Connected, no hole, no two cells meeting only at a corner.
bool Simple(const Cells& cells) {
  // Filters out areas for which ExpectRingOf would not hold.
  if (cells.empty()) return false;
  auto has = [&](int y, int x) { return cells.count({y, x}) > 0; };
  for (int y = -1; y <= kSide; ++y)
    for (int x = -1; x <= kSide; ++x) {
      // Looks at each window of two by two cells and rejects one in which only a diagonal pair is
      // filled. The scan starts at -1 so that windows across the top and left border are included.
      bool a = has(y, x), b = has(y, x + 1), c = has(y + 1, x), d = has(y + 1, x + 1);
      if ((a && d && !b && !c) || (b && c && !a && !d)) return false;
    }
  // Counts the cells of one state, inside or outside, that are reached from a start through shared
  // edges. The border around the grid is part of the field, so the outside can be walked all the
  // way around an area that touches the edge.
  auto fill = [&](bool inside, std::pair<int, int> from) {
    std::set<std::pair<int, int>> seen{from};
    std::vector<std::pair<int, int>> stack{from};
    while (!stack.empty()) {
      auto [y, x] = stack.back();
      stack.pop_back();
      for (auto d : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        std::pair<int, int> n{y + d.first, x + d.second};
        if (n.first < -1 || n.second < -1 || n.first > kSide + 1 || n.second > kSide + 1) continue;
        if (has(n.first, n.second) != inside || !seen.insert(n).second) continue;
        stack.push_back(n);
      }
    }
    return seen.size();
  };
  // The field is 33 by 33, or 1089 cells. If the outside fill reaches fewer than 1089 less the
  // area's cells, the rest are enclosed in a hole.
  const size_t outside = size_t(kSide + 3) * (kSide + 3) - cells.size();
  return fill(true, *cells.begin()) == cells.size() && fill(false, {-1, -1}) == outside;
}

// The same cells as runs of one row (or one column) each, unmerged: many
// equal neighbours and slits for the join to remove.
kwRectSet* RunsOf(const Cells& cells, bool rows) {
  kwRectSet* a = NewArea(true);
  // The set is ordered by row and then column, so a run starts at the iterator and the next one at
  // the first cell after its end.
  for (auto it = cells.begin(); it != cells.end();) {
    auto [y, x] = *it;
    int end = x;
    while (cells.count({y, end + 1})) ++end;
    EXPECT_EQ(a->AddNew(int16_t(y), int16_t(y), int16_t(x), int16_t(end)), kStatusOk);
    it = cells.upper_bound({y, end});
  }
  if (rows) return a;
  // Column runs are row runs of the transposed cells, turned back afterwards.
  kwRectSet* columns = NewArea(true);
  Cells turned;
  for (auto [y, x] : cells) turned.insert({x, y});
  kwRectSet* t = RunsOf(turned, true);
  for (int32_t i = 0; i < t->Count(); ++i) {
    const kwRect& r = *t->GetAt(i);
    // Swaps the axes back: column 3, rows 2 to 5, was found as top = bottom = 3, left = 2, right =
    // 5 and is added as rows 2 to 5, columns 3 to 3.
    EXPECT_EQ(columns->AddNew(r.left, r.right, r.top, r.bottom), kStatusOk);
  }
  PoolDelete(t);
  PoolDelete(a);
  return columns;
}

// Up to ten rectangles in a chain, each meeting the one before.
std::vector<kwRect> ChainOfRects(std::mt19937& rng) {
  std::vector<kwRect> rects;
  int t = int(rng() % 20), l = int(rng() % 20);
  int n = 1 + int(rng() % 10);
  for (int i = 0; i < n; ++i) {
    int h = 1 + int(rng() % 6), w = 1 + int(rng() % 6);
    // The start is at most 29, so clipping to 29 can shorten a rectangle but not turn it inside
    // out.
    int b = std::min(kSide - 1, t + h - 1), r = std::min(kSide - 1, l + w - 1);
    rects.push_back(kwRect(int16_t(t), int16_t(b), int16_t(l), int16_t(r)));
    // The next start lies between two rows above this one and h - 2 below it: from row 10 with h =
    // 6 it is one of rows 8 to 14, while this rectangle covers 10 to 15. Columns move in the same
    // way.
    t = std::max(0, std::min(kSide - 1, t + int(rng() % (h + 1)) - 2));
    l = std::max(0, std::min(kSide - 1, l + int(rng() % (w + 1)) - 2));
  }
  return rects;
}

TEST_F(OutlineTest, OutlinesOfRandomAreasMatchTheirCells) {
  // A fixed seed gives the same areas on every run, so a failing round can be repeated and the
  // minimum counts at the end are stable.
  std::mt19937 rng(104);
  int tested = 0;
  for (int round = 0; round < 1500; ++round) {
    kwRectSet* a = AreaOf(ChainOfRects(rng));
    ASSERT_EQ(AreaMerge(a, nullptr), kStatusOk);
    const Cells cells = CellsOf(*a);
    if (!Simple(cells)) {
      PoolDelete(a);
      continue;
    }
    ++tested;
    kwRectSet* byRows = RunsOf(cells, true);
    kwRectSet* byColumns = RunsOf(cells, false);
    // One set of cells is outlined from three different divisions into rectangles. The ring must
    // not depend on the division, so all three are held against the same cells.
    for (auto [area, how] : {std::pair{a, "merged"}, {byRows, "row runs"}, {byColumns, "column runs"}}) {
      kwOutlineVertex* ring = nullptr;
      int16_t count = BuildRectSetOutline(*area, &ring);
      const std::string name = "round " + std::to_string(round) + ", " + how;
      ASSERT_GT(count, 0) << name;
      EXPECT_EQ(size_t(count), Sides(ring).size()) << name;
      ExpectRingOf(ring, cells, name);
      FreeOutline(ring);
    }
    PoolDelete(a);
    PoolDelete(byRows);
    PoolDelete(byColumns);
  }
  // Guards against a filter that rejects nearly everything and leaves the loop with nothing to
  // check.
  EXPECT_GT(tested, 250);
  EXPECT_EQ(FreeVertices(), 100 * OutlineVertexPool().blockCount);
}

// Areas that touch themselves at a corner or enclose holes: the build ends
// with a ring of alternating sides (the outer one for holes) or with 0, and
// every vertex goes back.
TEST_F(OutlineTest, AnyConnectedAreaGivesARingOrNone) {
  std::mt19937 rng(2104);
  int rings = 0, holes = 0;
  for (int round = 0; round < 1500; ++round) {
    kwRectSet* a = AreaOf(ChainOfRects(rng));
    ASSERT_EQ(AreaMerge(a, nullptr), kStatusOk);
    kwOutlineVertex* ring = nullptr;
    const int16_t count = BuildRectSetOutline(*a, &ring);
    // A result of 0 is accepted here; the vertex count at the end still shows whether such a build
    // returned what it had taken.
    if (count > 0) {
      ++rings;
      auto sides = Sides(ring);
      EXPECT_EQ(size_t(count), sides.size()) << "round " << round;
      int turns = 0;
      for (kwOutlineVertex* v : sides) {
        EXPECT_NE(Horizontal(v), Horizontal(v->next)) << "round " << round;
        // Convex corners add 1 and concave ones subtract 1, so a ring that goes round once
        // clockwise sums to 4.
        turns += v->TurnAtEnd();
      }
      EXPECT_EQ(turns, 4) << "round " << round;
      // The ring encloses at least every cell of the area (holes filled).
      const Cells inside = Inside(Corners(sides), -1, kSide + 2);
      const Cells cells = CellsOf(*a);
      for (auto c : cells) EXPECT_TRUE(inside.count(c)) << "round " << round;
      // More cells enclosed than the area has means a hole was filled. The count makes sure that
      // the random areas include this case.
      holes += inside.size() > cells.size() ? 1 : 0;
      FreeOutline(ring);
    }
    PoolDelete(a);
  }
  EXPECT_GT(rings, 1000);
  EXPECT_GT(holes, 0);
  EXPECT_EQ(FreeVertices(), 100 * OutlineVertexPool().blockCount);
}

TEST_F(OutlineTest, AreaWithAHoleGetsItsOuterRing) {
  // A frame of 10 by 10 cells around an opening of 6 by 6: 64 cells are covered, but the four
  // outer sides enclose all 100.
  kwRectSet* a = AreaOf({{0, 1, 0, 9}, {2, 7, 0, 1}, {2, 7, 8, 9}, {8, 9, 0, 9}});
  kwOutlineVertex* ring = nullptr;
  ASSERT_EQ(BuildRectSetOutline(*a, &ring), 4);
  Cells box;
  for (int y = 0; y <= 9; ++y)
    for (int x = 0; x <= 9; ++x) box.insert({y, x});
  ExpectRingOf(ring, box, "frame");
  FreeOutline(ring);
  PoolDelete(a);
}

TEST_F(OutlineTest, UnjoinableAreasGiveNoRing) {
  struct Row {
    const char* name;
    std::vector<kwRect> rects;
  } rows[] = {
      {"empty", {}},
      {"apart", {{0, 2, 0, 2}, {0, 2, 5, 7}}},
      {"corner only", {{0, 2, 0, 2}, {3, 5, 3, 5}}},
  };
  for (const Row& row : rows) {
    kwRectSet* a = AreaOf(row.rects);
    kwOutlineVertex* ring = nullptr;
    // The second area leaves columns 3 and 4 empty between its rectangles; in the third they share
    // only the point (3, 3), which is no length of side to join along.
    EXPECT_EQ(BuildRectSetOutline(*a, &ring), 0) << row.name;
    EXPECT_EQ(ring, nullptr) << row.name;
    PoolDelete(a);
  }
  EXPECT_EQ(FreeVertices(), 100 * OutlineVertexPool().blockCount);
}

TEST_F(OutlineTest, AllocationFailuresGiveNoRingAndReturnEveryVertex) {
  Pool* pool = PoolGlobals().ksPool;
  // Enough rectangles to need a second block of vertices.
  std::vector<kwRect> comb{{0, 1, 0, 120}};
  for (int16_t x = 0; x < 120; x += 2) comb.push_back(kwRect(2, 4, x, x));
  bool built = false;
  int32_t failures = 0;
  // Moves the failing allocation one further each time until the build makes fewer than n
  // allocations and succeeds, so every failure point before that is tried.
  for (int32_t n = 1; n < 200 && !built; ++n) {
    // A pool that failed once stays failed, so each attempt starts from fresh state. The pool
    // pointer has to be fetched again as well, because CreatePool has set a new one.
    ResetRecognizerState();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
    pool = PoolGlobals().ksPool;
    kwRectSet* a = AreaOf(comb);
    // Armed only after the area exists, so that n counts the allocations of the build and not
    // those of its input.
    PoolFailNthAllocation(pool, n);
    kwOutlineVertex* ring = nullptr;
    int16_t count = BuildRectSetOutline(*a, &ring);
    PoolFailNthAllocation(pool, 0);
    if (count > 0) {
      built = true;
      // The bar has 4 sides, 59 teeth add 4 each and the flush one adds 2, which makes 242. That
      // many vertices at once take at least three blocks of 100.
      EXPECT_EQ(count, 4 + 4 * 59 + 2) << "failing allocation " << n;  // the first tooth is flush with the left end
      FreeOutline(ring);
    } else {
      ++failures;
      EXPECT_EQ(ring, nullptr);
    }
    // Holds after failures too: the blocks that were obtained before the refusal must be entirely
    // free again.
    EXPECT_EQ(FreeVertices(), 100 * OutlineVertexPool().blockCount) << "failing allocation " << n;
    PoolDelete(a);
  }
  EXPECT_TRUE(built);
  EXPECT_GT(failures, 1);
  // A pool that could not grow stays failed: no vertex from it.
  ResetRecognizerState();
  CreatePools();
  ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  PoolFailNthAllocation(PoolGlobals().ksPool, 1);
  kwOutlineVertex* ring = nullptr;
  EXPECT_EQ(MakeRectOutline(kwRect(0, 1, 0, 1), &ring), 6);
  EXPECT_EQ(OutlineVertexPool().status, kStatusNoMemory);
  EXPECT_EQ(AllocOutlineVertex(), nullptr);
}

// Smoothing against the ink of a working raster of 40 x 40 cells.
class OutlineSmoothingTest : public OutlineTest {
 protected:
  void SetUp() override {
    OutlineTest::SetUp();
    PoolGlobals().lastPool = PoolGlobals().utilPool;
    // 320 pixels each way over 40 cells makes a cell 8 pixels wide. The 40 cells leave room around
    // the random areas, which end at 29.
    ASSERT_EQ(raster_.SetupBilevel(40 * 8, 40 * 8, 300, 300, false), kStatusOk);
    // ScaleOutline takes no raster argument and reads the ink of the registered one, so this must
    // be set before it is called.
    LayoutRoutines().raster = &raster_;
  }
  void TearDown() override {
    raster_.FreeRuns();
    OutlineTest::TearDown();
  }
  kwPageRaster raster_;
};

TEST_F(OutlineSmoothingTest, EmptyNotchesAndBumpsAreSquaredOff) {
  // A body of rows 5-14, columns 5-24, inked throughout.
  struct Row {
    const char* name;
    std::vector<kwRect> rects;
    std::vector<std::pair<int, int>> extraInk;  // (row, column) outside the body's ink
    bool notch;
    int16_t sides;
    int topRow;  // of the squared ring (sides 4)
  } rows[] = {
      {"empty notch", {{5, 8, 5, 11}, {5, 8, 16, 24}, {9, 14, 5, 24}}, {}, true, 4, 5},
      {"notch with one ink cell", {{5, 8, 5, 11}, {5, 8, 16, 24}, {9, 14, 5, 24}}, {{6, 13}}, true, 8, 0},
      {"empty bump", {{2, 4, 12, 15}, {5, 14, 5, 24}}, {}, false, 4, 5},
      // The bump stays; the empty steps beside it are squared off.
      {"bump with one ink cell", {{2, 4, 12, 15}, {5, 14, 5, 24}}, {{3, 14}}, false, 4, 2},
  };
  for (const Row& row : rows) {
    RasterCells cells(40 * 40, 0);
    // For the notch rows, the cells in rows 5 to 8 and columns 12 to 15 stay without ink, which is
    // exactly the gap between the two upper rectangles.
    for (int y = 5; y <= 14; ++y)
      for (int x = 5; x <= 24; ++x)
        if (!row.notch || y > 8 || x < 12 || x > 15) cells[size_t(y) * 40 + x] = 1;
    // Cells are stored row by row, 40 to a row: the ink cell (6, 13) of the second case is entry
    // 253.
    for (auto [y, x] : row.extraInk) cells[size_t(y) * 40 + x] = 1;
    FillRasterTables(raster_, raster_.black, cells);
    kwRectSet* a = AreaOf(row.rects);
    kwOutlineVertex* ring = nullptr;
    ASSERT_EQ(BuildRectSetOutline(*a, &ring), 8) << row.name;
    ring = ScaleOutline(ring);
    ASSERT_NE(ring, nullptr) << row.name;
    kwOutlineVertex* start = nullptr;
    EXPECT_EQ(FindOutlineStart(ring, &start), row.sides) << row.name;
    // With 8 sides expected the ring must still match the original area. With 4 it must be the
    // full rectangle from topRow to row 14: row 5 when the empty bump is cut off, row 2 when its
    // ink keeps it and the steps beside it are filled.
    Cells expected = CellsOf(*a);
    if (row.sides == 4) {
      // Filled notch, the bump cut back to the body, or the steps filled.
      expected.clear();
      for (int y = row.topRow; y <= 14; ++y)
        for (int x = 5; x <= 24; ++x) expected.insert({y, x});
    }
    ExpectRingOf(start, expected, row.name);
    FreeOutline(start);
    PoolDelete(a);
  }
}

// Smoothing never loses ink: the smoothed ring still encloses every inked
// cell of the area, and stays a well-formed ring.
TEST_F(OutlineSmoothingTest, SmoothingKeepsTheInkOfRandomAreas) {
  std::mt19937 rng(106);
  int tested = 0;
  for (int round = 0; round < 1500; ++round) {
    kwRectSet* a = AreaOf(ChainOfRects(rng));
    ASSERT_EQ(AreaMerge(a, nullptr), kStatusOk);
    const Cells cells = CellsOf(*a);
    if (!Simple(cells)) {
      PoolDelete(a);
      continue;
    }
    ++tested;
    RasterCells ink(40 * 40, 0);
    Cells inked;
    // About a quarter of the area's cells get ink. Sparse ink leaves many empty steps and bumps
    // for the smoothing to change.
    for (auto [y, x] : cells)
      if (rng() % 4 == 0) {
        ink[size_t(y) * 40 + x] = 1;
        inked.insert({y, x});
      }
    FillRasterTables(raster_, raster_.black, ink);
    kwOutlineVertex* ring = nullptr;
    ASSERT_GT(BuildRectSetOutline(*a, &ring), 0);
    ring = ScaleOutline(ring);
    const std::string name = "round " + std::to_string(round);
    if (!ring) {
      // An outline may vanish altogether only when there was no ink for it to hold.
      EXPECT_TRUE(inked.empty()) << name;
    } else {
      auto sides = Sides(ring);
      int turns = 0;
      for (kwOutlineVertex* v : sides) {
        EXPECT_NE(Horizontal(v), Horizontal(v->next)) << name;
        turns += v->TurnAtEnd();
      }
      EXPECT_EQ(turns, 4) << name;
      auto corners = Corners(sides);
      const Cells inside = Inside(corners, -1, kSide + 2);
      // Smoothing may add or drop empty cells, so the original area is no measure. Signed area
      // equal to the number of enclosed cells shows instead that the ring neither runs backwards
      // nor covers a part twice.
      EXPECT_EQ(Shoelace(corners), int64_t(inside.size())) << name;
      for (auto c : inked) EXPECT_TRUE(inside.count(c)) << name << " loses ink at " << c.first << "," << c.second;
      FreeOutline(ring);
    }
    PoolDelete(a);
  }
  EXPECT_GT(tested, 250);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
