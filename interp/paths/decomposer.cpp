// The exact trapezoid decomposer: polygons on an integer grid swept into trapezoids with horizontal tops and bottoms, crossings as exact rationals, one subject or a subject clipped by a second polygon; its clipping stage and the split of a convex quadrilateral.
#include "interp/paths/decomposer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <queue>
#include <vector>

#include "interp/base/errors.h"

namespace {

using Wide = __int128;

// SetDecomposerScale doubles the grid only while the larger extent stays below this, so scaling
// cannot push 16.16 grid results out of 32 bits.
constexpr int32_t kGridLimit = 16384;
constexpr size_t kMaxEdges = 4u << 20;  // beyond: limitcheck

// y or x as n / d with d > 0.
struct Rational {
  int64_t n, d;
};
// Cross-multiplying keeps the order only because both denominators are positive. The 128-bit
// products hold any pair of 64-bit terms, and no division rounds the result.
bool Less(const Rational& a, const Rational& b) { return static_cast<Wide>(a.n) * b.d < static_cast<Wide>(b.n) * a.d; }

struct GridPoint {
  int32_t x, y;
};

// Every stored edge has y1 < y2, because AddSweepEdge drops horizontal edges and swaps the ends of
// those given bottom first. XAt and EdgeBefore rely on that positive height.
struct SweepEdge {
  int32_t x1, y1, x2, y2;  // upper and lower end in sweep order
  int8_t delta;            // count change across it, left to right
  int8_t second;           // of the second polygon
};

// The gap between two neighbouring active edges, with the winding counts of both polygons there.
// RunSweep keeps one area more than it has active edges, area i lying to the left of active[i].
struct Area {
  Fixed y, xl, xr;  // where the pending trapezoid starts
  int32_t subject, second;
  bool flag;  // a zero-height slice was emitted at this y
};

// Shared state of one sweep at a time. The scale is set first, then points arrive through the
// callbacks, AddGridPoint turns them into edges, and FillTrapezoids sweeps and empties everything
// except the scale.
struct Decomposer {
  int32_t offsetX = 0, offsetY = 0;  // 16.16
  int32_t shift = 0;
  bool secondMode = false;
  std::vector<SweepEdge> edges;
  std::vector<GridPoint> subpath;
  int32_t subjectMaxY = INT32_MIN;
  int32_t secondXMin = INT32_MAX, secondXMax = INT32_MIN;
  bool any = false;
};
Decomposer g_dec;

[[noreturn]] void OutOfRecords() { RaiseLimitCheck(); }

void AddSweepEdge(const GridPoint& a, const GridPoint& b) {
  if (a.y == b.y) return;  // horizontal edges bound no area of the sweep
  if (g_dec.edges.size() >= kMaxEdges) OutOfRecords();
  // The direction becomes the winding step. A square (0,0), (0,4), (4,4), (4,0) gives -1 on its
  // left side and +1 on its right, so the counts from left to right read 0, -1, 0.
  const bool inOrder = a.y < b.y;
  const GridPoint& u = inOrder ? a : b;
  const GridPoint& l = inOrder ? b : a;
  try {
    g_dec.edges.push_back(SweepEdge{u.x, u.y, l.x, l.y, static_cast<int8_t>(inOrder ? -1 : 1),
                                    static_cast<int8_t>(g_dec.secondMode ? 1 : 0)});
  } catch (const std::bad_alloc&) {
    OutOfRecords();
  }
}

// Rounds to the grid with a sticky low bit.
int32_t ToGrid(double device, int32_t offset) {
  double v = (device + offset / 65536.0) * std::ldexp(1.0, g_dec.shift);
  double f = std::floor(v);
  int32_t g = static_cast<int32_t>(std::clamp(f, -1073741824.0, 1073741823.0));
  // Any lost fraction forces an odd value: 1318.4 becomes 1319, and 1319.4 stays 1319. An even
  // grid value therefore came from an exact coordinate, unless it was clamped.
  if (v != f) g |= 1;
  return g;
}

// The same rule as ToGrid in integers. The sum is widened before the shift so it cannot overflow,
// and the right shift floors negative values too.
int32_t FixedToGrid(Fixed v, int32_t offset) {
  int64_t s = (static_cast<int64_t>(v) + offset) << g_dec.shift;
  int64_t g = s >> 16;
  if (s & 0xFFFF) g |= 1;
  return static_cast<int32_t>(std::clamp<int64_t>(g, -1073741824, 1073741823));
}

void AddGridPoint(GridPoint p) {
  auto& sp = g_dec.subpath;
  // A repeated point would give an edge without length, so only a change of position is recorded.
  if (!sp.empty() && sp.back().x == p.x && sp.back().y == p.y) return;
  // RunSweep stops below the subject's lowest point, and EmitPending clamps x to the second
  // polygon's range, so each polygon tracks just the bound that is used.
  if (g_dec.secondMode) {
    g_dec.secondXMin = std::min(g_dec.secondXMin, p.x);
    g_dec.secondXMax = std::max(g_dec.secondXMax, p.x);
  } else {
    g_dec.subjectMaxY = std::max(g_dec.subjectMaxY, p.y);
  }
  if (!sp.empty()) AddSweepEdge(sp.back(), p);
  try {
    sp.push_back(p);
  } catch (const std::bad_alloc&) {
    OutOfRecords();
  }
}

// --- the sweep ------------------------------------------------------------------------------------

struct Sweep {
  // The last-trapezoid fields let EmitPending drop a flat slice that the previous trapezoid at the
  // same y already covers.
  TrapezoidProc proc;
  FillSink* sink;
  bool twoPolygon, evenOdd;
  Fixed lastY = INT32_MIN, lastXL = 0, lastXR = 0;  // the last trapezoid emitted
};

// Exact x of an edge at y = r (grid units), as a rational.
Rational XAt(const SweepEdge& e, const Rational& y) {
  const int64_t dy = e.y2 - e.y1, dx = e.x2 - e.x1;
  // x = x1 + (y - y1) dx / dy = (x1 dy d + (n - y1 d) dx) / (dy d)
  Wide num = static_cast<Wide>(e.x1) * dy * y.d + (static_cast<Wide>(y.n) - static_cast<Wide>(e.y1) * y.d) * dx;
  Wide den = static_cast<Wide>(dy) * y.d;
  // Reduce into 64 bits: den < 2^47 and |num| < 2^62 for grid values.
  return Rational{static_cast<int64_t>(num), static_cast<int64_t>(den)};
}

// n / d in 16.16, rounded to nearest.
Fixed RoundFixed(const Rational& r) {
  // Computes floor(x * 65536 + 1/2) over the doubled denominator. For 1/3 that is (131072 + 3) /
  // 6, or 21845.
  Wide n = static_cast<Wide>(r.n) * 131072 + r.d;
  Wide d = static_cast<Wide>(r.d) * 2;
  Wide q = n / d;
  // Integer division truncates toward zero, so a negative inexact quotient needs one less to be a
  // floor.
  if ((n % d != 0) && (n < 0)) q -= 1;
  return static_cast<Fixed>(q);
}

// Sweep-order key of an edge at y: x there, then the slope.
bool EdgeBefore(const SweepEdge& a, const SweepEdge& b, const Rational& y, int32_t ia, int32_t ib) {
  Rational xa = XAt(a, y), xb = XAt(b, y);
  Wide l = static_cast<Wide>(xa.n) * xb.d, r = static_cast<Wide>(xb.n) * xa.d;
  if (l != r) return l < r;
  // dx_a / dy_a < dx_b / dy_b
  Wide sa = static_cast<Wide>(a.x2 - a.x1) * (b.y2 - b.y1), sb = static_cast<Wide>(b.x2 - b.x1) * (a.y2 - a.y1);
  if (sa != sb) return sa < sb;
  return ia < ib;
}

// The y below `after` where the two edges cross, when they do within both.
bool Crossing(const SweepEdge& p, const SweepEdge& q, const Rational& after, Rational* y) {
  const int64_t rx = p.x2 - p.x1, ry = p.y2 - p.y1, sx = q.x2 - q.x1, sy = q.y2 - q.y1;
  int64_t denom = rx * sy - ry * sx;
  if (denom == 0) return false;
  int64_t t = (static_cast<int64_t>(q.x1) - p.x1) * sy - (static_cast<int64_t>(q.y1) - p.y1) * sx;
  int64_t n = static_cast<int64_t>(p.y1) * denom + t * ry;
  // Less needs a positive denominator, so the sign moves to the numerator.
  if (denom < 0) denom = -denom, n = -n;
  Rational c{n, denom};
  if (!Less(after, c)) return false;
  Rational end{std::min(p.y2, q.y2), 1};
  // A crossing at the end of either edge is refused, since that end is an event of the sweep
  // anyway.
  if (!Less(c, end)) return false;
  *y = c;
  return true;
}

// A priority queue puts its greatest element on top; the reversed comparison makes that the
// smallest y.
struct Later {
  bool operator()(const Rational& a, const Rational& b) const { return Less(b, a); }
};

// The even-odd rule applies to the subject only. The second polygon always counts as nonzero, and
// it is consulted only in a two-polygon sweep.
bool Inside(const Sweep& s, const Area& a) {
  if (s.evenOdd ? (a.subject & 1) == 0 : a.subject == 0) return false;
  return !s.twoPolygon || a.second != 0;
}

// The area's pending trapezoid down to y with the x values there.
void EmitPending(Sweep& s, Area& a, Fixed y, Fixed xl, Fixed xr, bool secondEdge) {
  if (s.evenOdd ? (a.subject & 1) == 0 : a.subject == 0) return;
  if (s.twoPolygon) {
    // Clamping needs secondXMin <= secondXMax; FillTrapezoids skips the sweep when the second
    // polygon received no point.
    xl = std::clamp(xl, g_dec.secondXMin * 65536, g_dec.secondXMax * 65536);
    xr = std::clamp(xr, g_dec.secondXMin * 65536, g_dec.secondXMax * 65536);
  }
  if (!Inside(s, a)) {
    a.flag = false;
    a.y = y, a.xl = xl, a.xr = xr;
    return;
  }
  const bool beyond = xl < a.xl || xr > a.xr;
  bool emit = false;
  if (y > a.y) {
    // A slice of no width at both ends is dropped when an edge of the second polygon bounds it,
    // but a subject that thin on its own is still emitted.
    emit = (xl != xr || a.xl != a.xr) || !secondEdge;
  } else if (!secondEdge) {
    if (!a.flag && beyond) {
      // Distinct events can round to the same 16.16 y. Such a flat slice is emitted only if it
      // reaches beyond the area's starting span and the last trapezoid at this y does not cover
      // it.
      emit = !(s.lastY == y && s.lastXL <= std::min(xl, a.xl) && s.lastXR >= std::max(xr, a.xr));
    } else if (a.flag && beyond) {
      a.flag = false;
    }
  }
  if (emit) {
    s.proc(y, a.y, xl, xr, a.xl, a.xr, s.sink);
    s.lastY = y, s.lastXL = std::min(xl, a.xl), s.lastXR = std::max(xr, a.xr);
  }
  a.flag = true;
  a.y = y, a.xl = xl, a.xr = xr;
}

// Moves from event to event: edge tops, edge bottoms and crossings, in rising y. Each event
// reorders the active edges, carries unchanged areas on and emits the others. For a square from 0
// to 4, the middle area starts at y 0 and comes out as one trapezoid at y 4.
void RunSweep(Sweep& s) {
  auto& edges = g_dec.edges;
  const int32_t n = static_cast<int32_t>(edges.size());
  if (n == 0) return;
  std::vector<int32_t> byTop(n), byBottom(n);
  for (int32_t i = 0; i < n; ++i) byTop[i] = byBottom[i] = i;
  std::sort(byTop.begin(), byTop.end(), [&](int32_t a, int32_t b) { return edges[a].y1 < edges[b].y1; });
  std::sort(byBottom.begin(), byBottom.end(), [&](int32_t a, int32_t b) { return edges[a].y2 < edges[b].y2; });
  std::priority_queue<Rational, std::vector<Rational>, Later> crossings;
  std::vector<int32_t> active, next;
  std::vector<Area> areas(1, Area{0, 0, 0, 0, 0, false}), nextAreas;
  // oldPos is the place in the active list before the event, -1 for an edge that was not active.
  // leftOf remembers the last left neighbour, so a pair that stays adjacent is not tested for a
  // crossing again.
  std::vector<int32_t> oldPos(n, -1), leftOf(n, -2);
  std::vector<char> ending(n, 0);
  size_t top = 0, bottom = 0;
  // Nothing of the subject lies below its largest y, so a two-polygon sweep can end there. The
  // event at that y itself still runs and emits the last areas.
  const int32_t stopY = s.twoPolygon ? g_dec.subjectMaxY : INT32_MAX;
  while (top < static_cast<size_t>(n) || !active.empty()) {
    Rational y{INT64_MAX, 1};
    if (top < static_cast<size_t>(n)) y = Rational{edges[byTop[top]].y1, 1};
    if (bottom < static_cast<size_t>(n) && Less(Rational{edges[byBottom[bottom]].y2, 1}, y))
      y = Rational{edges[byBottom[bottom]].y2, 1};
    // A crossing wins only when strictly nearer. At a tie the vertex form with denominator 1
    // stays, which the y.d == 1 tests below need: a crossing at 64/32 would otherwise hide the
    // edges that end or start at 2.
    if (!crossings.empty() && Less(crossings.top(), y)) y = crossings.top();
    if (Less(Rational{stopY, 1}, y)) break;
    while (!crossings.empty() && !Less(y, crossings.top())) crossings.pop();
    const Fixed fy = RoundFixed(y);
    // The new order: ending edges leave, starting ones join.
    for (int32_t i = 0; i < static_cast<int32_t>(active.size()); ++i) oldPos[active[i]] = i;
    // Ending edges are marked here and filtered out below, while active keeps the old order that
    // the emission of finished areas still reads.
    while (bottom < static_cast<size_t>(n) && y.d == 1 && edges[byBottom[bottom]].y2 == y.n)
      ending[byBottom[bottom++]] = 1;
    next.clear();
    for (int32_t e : active)
      if (!ending[e]) next.push_back(e);
    while (top < static_cast<size_t>(n) && y.d == 1 && edges[byTop[top]].y1 == y.n) next.push_back(byTop[top++]);
    // Insertion sort: nearly sorted between events.
    for (size_t i = 1; i < next.size(); ++i) {
      int32_t e = next[i];
      size_t j = i;
      while (j > 0 && EdgeBefore(edges[e], edges[next[j - 1]], y, e, next[j - 1])) {
        next[j] = next[j - 1];
        --j;
      }
      next[j] = e;
    }
    // Areas: one left of each edge and one at the right end.
    nextAreas.assign(next.size() + 1, Area{});
    // Left of all edges both counts are zero; each edge passed adds its delta to the count of its
    // own polygon.
    int32_t subject = 0, second = 0;
    auto xAt = [&](int32_t e) { return RoundFixed(XAt(edges[e], y)); };
    for (size_t j = 0; j <= next.size(); ++j) {
      const int32_t l = j > 0 ? next[j - 1] : -1;
      const int32_t r = j < next.size() ? next[j] : -1;
      // The same neighbours in the old order and the same counts: it goes on.
      int32_t old = -1;
      // Finds the old index of this gap. Between two edges it is the old place of the right one,
      // provided they were neighbours before; the rightmost area has index active.size().
      if (l < 0 && r < 0) {
        old = active.empty() ? 0 : -1;
      } else if (l < 0) {
        old = (oldPos[r] == 0) ? 0 : -1;
      } else if (r < 0) {
        old = (oldPos[l] >= 0 && oldPos[l] == static_cast<int32_t>(active.size()) - 1 && !ending[l])
                  ? static_cast<int32_t>(active.size())
                  : -1;
      } else if (oldPos[l] >= 0 && !ending[l] && oldPos[r] == oldPos[l] + 1 && !ending[r]) {
        old = oldPos[r];
      }
      if (l >= 0 && oldPos[l] < 0) old = -1;
      Area a{};
      a.subject = subject, a.second = second;
      // Equal counts are needed as well as equal neighbours, or one trapezoid would span a change
      // between inside and outside.
      if (old >= 0 && areas[old].subject == subject && areas[old].second == second) {
        a = areas[old];
        areas[old].y = INT32_MIN;  // taken over
      } else {
        // A new area records its top here; its bottom is known only at the event that ends it.
        a.y = fy;
        a.xl = l >= 0 ? xAt(l) : 0;
        a.xr = r >= 0 ? xAt(r) : 0;
        a.flag = false;
      }
      nextAreas[j] = a;
      if (r >= 0) {
        (edges[r].second ? second : subject) += edges[r].delta;
      }
    }
    // Old areas that do not go on end here.
    for (size_t i = 0; i < areas.size(); ++i) {
      if (areas[i].y == INT32_MIN) continue;
      const int32_t l = i > 0 ? active[i - 1] : -1;
      const int32_t r = i < active.size() ? active[i] : -1;
      // The two outermost areas lack an edge on one side and have no width to emit.
      if (l < 0 || r < 0) continue;
      EmitPending(s, areas[i], fy, xAt(l), xAt(r), edges[l].second || edges[r].second);
    }
    // New neighbours may cross further down.
    for (size_t j = 1; j < next.size(); ++j) {
      const int32_t l = next[j - 1], r = next[j];
      if (leftOf[r] == l) continue;
      Rational c;
      if (Crossing(edges[l], edges[r], y, &c)) crossings.push(c);
    }
    for (size_t j = 0; j < next.size(); ++j) leftOf[next[j]] = j > 0 ? next[j - 1] : -1;
    // Clearing only the entries of the old active list restores the -1 state without touching all
    // n edges, so it must come before the swap.
    for (int32_t e : active) oldPos[e] = -1;
    active.swap(next);
    areas.swap(nextAreas);
  }
}

// --- the clipping stage ----------------------------------------------------------------------------

struct ClipStage {
  // has tells whether the subpath has begun at this stage. The first point is kept for the closing
  // edge, the previous one for crossings.
  bool has = false, prevIn = false;
  float fx = 0, fy = 0, px = 0, py = 0;
};
struct PolygonClip {
  PolygonPointProc point = nullptr;
  PolygonCloseProc close = nullptr;
  float box[4] = {0, 0, 0, 0};
  ClipStage stage[4];
  void* user = nullptr;
};
PolygonClip g_clip;

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float Real(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

bool InStage(int32_t k, float x, float y) {
  switch (k) {
    case 0: return x >= g_clip.box[0];
    case 1: return y <= g_clip.box[3];
    case 2: return x <= g_clip.box[2];
    default: return y >= g_clip.box[1];
  }
}

void StagePoint(int32_t k, float x, float y);

void StageOut(int32_t k, float x, float y) {
  if (k == 3) {
    g_clip.point(Bits(x), Bits(y), g_clip.user);
  } else {
    StagePoint(k + 1, x, y);
  }
}

// Called only when the ends lie on different sides, so the divisor is not zero. The border
// coordinate is passed on exactly: with xmin 0, the line (-2,0) to (2,4) has t 0.5 and yields
// (0,2).
void StageCross(int32_t k, float x0, float y0, float x1, float y1) {
  const bool vertical = (k == 0 || k == 2);
  const float edge = k == 0 ? g_clip.box[0] : k == 1 ? g_clip.box[3] : k == 2 ? g_clip.box[2] : g_clip.box[1];
  if (vertical) {
    double t = (edge - x0) / static_cast<double>(x1 - x0);
    StageOut(k, edge, static_cast<float>(y0 + t * (y1 - y0)));
  } else {
    double t = (edge - y0) / static_cast<double>(y1 - y0);
    StageOut(k, static_cast<float>(x0 + t * (x1 - x0)), edge);
  }
}

// Each stage cuts against one side of the box and hands its output to the next; the fourth feeds
// the callback. The crossing goes out before the point itself, which keeps the outline in order.
void StagePoint(int32_t k, float x, float y) {
  ClipStage& s = g_clip.stage[k];
  const bool in = InStage(k, x, y);
  if (!s.has) {
    s.has = true;
    s.fx = x, s.fy = y;
  } else if (in != s.prevIn) {
    StageCross(k, s.px, s.py, x, y);
  }
  if (in) StageOut(k, x, y);
  s.px = x, s.py = y, s.prevIn = in;
}

void StageClose(int32_t k) {
  ClipStage& s = g_clip.stage[k];
  // The edge back to the first point may cross the border as well. Its crossing must reach the
  // next stage before that stage is closed.
  if (s.has && InStage(k, s.fx, s.fy) != s.prevIn) StageCross(k, s.px, s.py, s.fx, s.fy);
  s = ClipStage{};
  if (k < 3) {
    StageClose(k + 1);
  } else {
    g_clip.close(g_clip.user);
  }
}

}  // namespace

// Puts the box minimum at 10 device units, leaving a margin on both sides, then doubles the scale
// while it fits. A box of 0 to 100 has extent 120 and gets shift 7, an extent of 15360.
void SetDecomposerScale(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax) {
  g_dec.offsetX = (10 - xmin) * 65536;
  g_dec.offsetY = (10 - ymin) * 65536;
  int64_t w = std::max<int64_t>(static_cast<int64_t>(xmax) - xmin + 20, static_cast<int64_t>(ymax) - ymin + 20);
  int32_t k = 0;
  while (w * 2 < kGridLimit) w *= 2, ++k;
  g_dec.shift = k;
}

void SetDecomposerScaleForBox(const float box[4]) {
  // The cast drops fractions toward zero, and the margin absorbs that: -3.7 becomes -3, yet still
  // maps to 9.3 units.
  auto c = [](float v) { return static_cast<int32_t>(std::clamp(v, -16000.0f, 16000.0f)); };
  SetDecomposerScale(c(box[0]), c(box[1]), c(box[2]), c(box[3]));
}

// The offsets and the shift stay as they are, so the scale may be set before the reset.
void ResetDecomposer() {
  g_dec.edges.clear();
  g_dec.subpath.clear();
  g_dec.secondMode = false;
  g_dec.subjectMaxY = 0;
  g_dec.secondXMin = INT32_MAX;
  g_dec.secondXMax = INT32_MIN;
}

void SetPolygonMode(int32_t second) {
  // The open subpath is closed first, so its last edge is still counted for the polygon it belongs
  // to.
  if (!g_dec.subpath.empty()) ClosePolygon(nullptr);
  g_dec.secondMode = second != 0;
}

// Serves for the start of a subpath as well as for its lines. Two subpaths without a close between
// them would be joined by an edge.
void AddRealPoint(uint32_t x, uint32_t y, void*) {
  AddGridPoint(GridPoint{ToGrid(Real(x), g_dec.offsetX), ToGrid(Real(y), g_dec.offsetY)});
}

void AddFixedPoint(uint32_t x, uint32_t y, void*) {
  AddGridPoint(GridPoint{FixedToGrid(static_cast<Fixed>(x), g_dec.offsetX),
                         FixedToGrid(static_cast<Fixed>(y), g_dec.offsetY)});
}

// Supplies the closing edge if the last point differs from the first. A subpath of one point adds
// no edge.
void ClosePolygon(void*) {
  auto& sp = g_dec.subpath;
  if (sp.size() >= 2) {
    GridPoint first = sp.front(), last = sp.back();
    if (!(first.x == last.x && first.y == last.y)) AddSweepEdge(last, first);
  }
  sp.clear();
}

int32_t ClosePolygonOpenEnd(void* user) {
  ClosePolygon(user);
  return 0;
}

void SetPolygonClip(PolygonPointProc point, PolygonCloseProc close, const float box[4]) {
  // Starts from fresh stages, so no half-clipped subpath carries over. The box is copied and need
  // not outlive the call.
  g_clip = PolygonClip{};
  g_clip.point = point;
  g_clip.close = close;
  for (int i = 0; i < 4; ++i) g_clip.box[i] = box[i];
}

void ClipLineTo(uint32_t x, uint32_t y, void* user) {
  g_clip.user = user;
  StagePoint(0, Real(x), Real(y));
}

void ClipClose(void* user) {
  g_clip.user = user;
  StageClose(0);
}

int32_t ClipOpenEnd(void* user) {
  ClipClose(user);
  return 0;
}

void FillTrapezoids(TrapezoidProc proc, int32_t twoPolygon, int32_t evenOdd, FillSink* sink) {
  if (!g_dec.subpath.empty()) ClosePolygon(nullptr);
  Sweep s{proc, sink, twoPolygon != 0, evenOdd != 0};
  // Without a second polygon the intersection is empty, and nothing is emitted.
  if (!twoPolygon || g_dec.secondXMin <= g_dec.secondXMax) {
    RunGuarded(
        [&] {
          bool exhausted = false;
          try {
            RunSweep(s);
          } catch (const std::bad_alloc&) {
            exhausted = true;
          }
          // Raised after the handler has finished, when the vectors of RunSweep are already gone.
          if (exhausted) RaiseLimitCheck();
        },
        [] { ResetDecomposer(); });
  }
  ResetDecomposer();
}

// Undoes the scale and then the offset. With shift 7 and offset 655360, grid 1344 is 88080384 in
// 16.16, which gives 688128, then 32768, then 0.5. It needs the scale that the points were added
// with.
double GridToDevice(Fixed v, int32_t axis) {
  const int32_t offset = axis ? g_dec.offsetY : g_dec.offsetX;
  return (static_cast<double>(v) / std::ldexp(1.0, g_dec.shift) - offset) / 65536.0;
}

void EmitScaledTrapezoid(Fixed y1, Fixed y0, Fixed xl1, Fixed xr1, Fixed xl0, Fixed xr0, FillSink* sink) {
  const int32_t k = g_dec.shift;
  auto x = [&](Fixed v) { return (v >> k) - g_dec.offsetX; };
  auto y = [&](Fixed v) { return (v >> k) - g_dec.offsetY; };
  AddTrapezoid(y(y1), y(y0), x(xl1), x(xr1), x(xl0), x(xr0), sink);
}

void QuadToTrapezoids(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3,
                      TrapezoidProc proc, FillSink* sink) {
  const int64_t px[4] = {x0, x1, x2, x3}, py[4] = {y0, y1, y2, y3};
  int64_t ys[4] = {y0, y1, y2, y3};
  std::sort(ys, ys + 4);
  // A quadrilateral within one pixel row, such as y 2.25 to 2.75, becomes a single rectangle over
  // its full x range.
  if ((ys[0] >> 16) == (ys[3] >> 16) && ((ys[3] - 1) >> 16) <= (ys[0] >> 16)) {
    const int64_t lo = *std::min_element(px, px + 4), hi = *std::max_element(px, px + 4);
    proc(static_cast<Fixed>(ys[3]), static_cast<Fixed>(ys[0]), static_cast<Fixed>(lo), static_cast<Fixed>(hi),
         static_cast<Fixed>(lo), static_cast<Fixed>(hi), sink);
    return;
  }
  // x range of the slice between ya and yb at y, over the edges spanning it.
  auto extent = [&](int64_t ya, int64_t yb, int64_t y, int64_t* lo, int64_t* hi) {
    *lo = INT64_MAX, *hi = INT64_MIN;
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) & 3;
      int64_t ty = std::min(py[i], py[j]), by = std::max(py[i], py[j]);
      // No corner lies strictly between two sorted y values, so an edge spans the whole slice or
      // is skipped.
      if (ty > ya || by < yb || ty == by) continue;
      int64_t x = px[i] + (py[j] - py[i] == 0 ? 0 : (y - py[i]) * (px[j] - px[i]) / (py[j] - py[i]));
      *lo = std::min(*lo, x), *hi = std::max(*hi, x);
    }
  };
  for (int i = 0; i < 3; ++i) {
    const int64_t ya = ys[i], yb = ys[i + 1];
    // Equal corner heights leave slices without height; an upright rectangle produces only the
    // middle one.
    if (ya == yb) continue;
    int64_t l0, r0, l1, r1;
    extent(ya, yb, ya, &l0, &r0);
    extent(ya, yb, yb, &l1, &r1);
    // When no edge spans the slice, the limits keep their inverted starting values.
    if (l0 > r0 || l1 > r1) continue;
    proc(static_cast<Fixed>(yb), static_cast<Fixed>(ya), static_cast<Fixed>(l1), static_cast<Fixed>(r1),
         static_cast<Fixed>(l0), static_cast<Fixed>(r0), sink);
  }
}
