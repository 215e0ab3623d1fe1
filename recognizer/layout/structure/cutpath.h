// Cut-path search between contours: a path from a start point to an end
// point around the contours of a list, keeping a clearance from the ink, on
// a visibility graph of at most 60 candidate vertices (ring points near the
// line from start to end, points where ring edges cross its band, the feet
// of the perpendiculars from start and end) with a shortest-path search.
// Its straight moves go to a sink as segments; moves along a ring edge cost
// nothing and make none. When more than 60 candidates are needed the search
// runs in stages, each from the candidate before the end on the last
// stage's path, which must lie nearer the end.
//
// The contour classes belong to the lines library above this one, so the
// search is a template over traits that give them:
//   Traits::Point    ring point: int16 y, x; next, previous; made from (y, x)
//   Traits::Contour  box (top, bottom, left, right; bottom and right
//                    exclusive), ring (its first point)
//   Traits::List     a contour list
//   static const typename Traits::Node* First(const List&), Next(const Node*),
//     Contour* ContourOf(const Node*), const List& Inner(const Contour&)
//   static Point* InsertAfter(Point* p, int16_t y, int16_t x)  (null: no memory)
// and a sink with
//   Status AddSegment(const List*, Contour*, Point*, const List*, Contour*, Point*)
//     (no contour: a free point of the search's, which the sink copies)
//   void SetWindow(int16_t left, int16_t right), SetFirst(int16_t), SetSecond(int16_t)
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "recognizer/framework/status.h"

template <class Traits>
class kwCutPathFinder {
 public:
  using Point = typename Traits::Point;
  using Contour = typename Traits::Contour;
  using List = typename Traits::List;

  static constexpr int16_t kMaxCandidates = 60;
  static constexpr int16_t kMaxStages = 64;

  struct Entry {
    const List* list = nullptr;
    Contour* contour = nullptr;
    Point* point = nullptr;
    // Which side of its ring's travel the ink lies on: +1 left, -1 right (0: a free point).
    int8_t inkSide = 0;
  };

  // The path from start to end into the sink: -100; 9011 out of memory;
  // 9019 no path, or a stage that would not get nearer the end.
  template <class Sink>
  Status FindCutPath(List& list, Sink& sink, const Point& start, const Point& end, int16_t clearance) {
    start_.y = start.y;
    start_.x = start.x;
    end_.y = end.y;
    end_.x = end.x;
    start_.next = start_.previous = end_.next = end_.previous = nullptr;
    clearance_ = clearance > 0 ? clearance : 0;
    stageCount_ = 0;
    SetPathEndpoints(start_, end_);
    sink.SetWindow(left_, right_);
    sink.SetFirst(0);
    Point* from = &start_;
    for (;;) {
      if (stageCount_ < kMaxStages) stageStarts_[stageCount_] = StagePoint{from->y, from->x};
      ++stageCount_;
      overflow_ = false;
      for (auto* n = Traits::First(list); n; n = Traits::Next(n)) {
        Contour* c = Traits::ContourOf(n);
        const Status s = CollectPathVertices(list, *c, Orientation(*c));
        if (s != kStatusOk) return s;
      }
      startEntry_ = Nearest(*from, 0);
      endEntry_ = Nearest(end_, 1);
      const bool built = startEntry_ != endEntry_;
      if (built) {
        const Status s = BuildShortestPath(sink, overflow_);
        if (s != kStatusOk) return s;
      }
      if (!overflow_) {
        sink.SetSecond(100);
        return kStatusOk;
      }
      // Too many candidates: the next stage starts where this one's path last turned.
      const int16_t before = built ? predecessor_[endEntry_] : -1;
      if (before < 0 || before == startEntry_ || stageCount_ >= kMaxStages) return RecordError(kStatusWrongObject);
      const Point* next = entries_[before].point;
      if (PathPointGap(*next, end_) >= PathPointGap(*from, end_)) return RecordError(kStatusWrongObject);
      stageStart_.y = next->y;
      stageStart_.x = next->x;
      stageStart_.next = stageStart_.previous = nullptr;
      from = &stageStart_;
      SetPathEndpoints(stageStart_, end_);
    }
  }

  // The search box (start and end widened by the clearance) and entries 0 and 1.
  void SetPathEndpoints(Point& start, Point& end) {
    top_ = static_cast<int16_t>((start.y < end.y ? start.y : end.y) - clearance_);
    bottom_ = static_cast<int16_t>((start.y > end.y ? start.y : end.y) + clearance_);
    left_ = static_cast<int16_t>((start.x < end.x ? start.x : end.x) - clearance_);
    right_ = static_cast<int16_t>((start.x > end.x ? start.x : end.x) + clearance_);
    entries_[0] = Entry{nullptr, nullptr, &start, 0};
    entries_[1] = Entry{nullptr, nullptr, &end, 0};
    count_ = 2;
    pathStart_ = &start;
  }

  // 0 when the points coincide or the target lies on the point's row (or
  // column) strictly between it and a neighbour on that row (column);
  // else the Manhattan length.
  static int32_t PathPointGap(const Point& p, const Point& t) {
    if (p.x == t.x && p.y == t.y) return 0;
    for (const Point* n : {static_cast<const Point*>(p.previous), static_cast<const Point*>(p.next)}) {
      if (!n) continue;
      if (n->y == p.y && t.y == p.y && Between(p.x, t.x, n->x)) return 0;
      if (n->x == p.x && t.x == p.x && Between(p.y, t.y, n->y)) return 0;
    }
    return std::abs(p.x - t.x) + std::abs(p.y - t.y);
  }

  // Every cut path has the same worth.
  static int16_t PathConfidence() { return 100; }

  int16_t Clearance() const { return clearance_; }
  int16_t CandidateCount() const { return count_; }
  const Entry& EntryAt(int16_t i) const { return entries_[i]; }
  int16_t StageCount() const { return stageCount_; }
  struct StagePoint {
    int16_t y = 0, x = 0;
  };
  // Where stage k started (k below the stage count and 64).
  const StagePoint& StageStart(int16_t k) const { return stageStarts_[k]; }

 private:
  static bool Between(int32_t a, int32_t v, int32_t b) { return (a < v && v < b) || (b < v && v < a); }
  static int32_t RoundDiv(int64_t num, int64_t den) {
    if (den < 0) num = -num, den = -den;
    return static_cast<int32_t>(num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den)));
  }
  static int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; }

  // The ink side of a top-level contour from the sign of its ring's area;
  // its holes keep the side of travel their tracer gives the same ink.
  static int8_t Orientation(const Contour& c) {
    const Point* p = c.ring;
    if (!p) return 1;
    int64_t area = 0;
    int32_t guard = 0;
    do {
      const Point* n = p->next;
      if (!n) break;
      area += static_cast<int64_t>(p->x) * n->y - static_cast<int64_t>(n->x) * p->y;
      p = n;
    } while (p != c.ring && ++guard < 1000000);
    return area >= 0 ? 1 : -1;
  }

  bool BoxMeets(int32_t top, int32_t bottom, int32_t left, int32_t right) const {
    return !(bottom < top_ || top > bottom_ || right < left_ || left > right_);
  }

  int64_t D(const Point& q) const {
    const int64_t dx = end_.x - pathStart_->x, dy = end_.y - pathStart_->y;
    return static_cast<int64_t>(pathStart_->y - q.y) * dx - static_cast<int64_t>(pathStart_->x - q.x) * dy;
  }

  // The foot of the perpendicular from t to the edge p-n, inserted after p
  // when it lies on the edge nearer t than either end; the point the walk goes on from.
  Status Proximity(Point*& p, const Point& t, bool* inserted) {
    *inserted = false;
    Point* n = p->next;
    const int32_t c = clearance_;
    const int32_t x0 = p->x < n->x ? p->x : n->x, x1 = p->x > n->x ? p->x : n->x;
    const int32_t y0 = p->y < n->y ? p->y : n->y, y1 = p->y > n->y ? p->y : n->y;
    if (t.x < x0 - c || t.x > x1 + c || t.y < y0 - c || t.y > y1 + c) return kStatusOk;
    if (PathPointGap(*p, t) <= c || PathPointGap(*n, t) <= c) return kStatusOk;
    const int64_t ex = n->x - p->x, ey = n->y - p->y;
    const int64_t len2 = ex * ex + ey * ey;
    if (len2 == 0) return kStatusOk;
    const int64_t dot = (t.x - p->x) * ex + (t.y - p->y) * ey;
    if (dot < 0 || dot > len2) return kStatusOk;
    const auto fy = static_cast<int16_t>(p->y + RoundDiv(dot * ey, len2));
    const auto fx = static_cast<int16_t>(p->x + RoundDiv(dot * ex, len2));
    const int32_t gap = std::abs(fx - t.x) + std::abs(fy - t.y);
    const int32_t ends = std::abs(p->x - t.x) + std::abs(p->y - t.y) < std::abs(n->x - t.x) + std::abs(n->y - t.y)
                             ? std::abs(p->x - t.x) + std::abs(p->y - t.y)
                             : std::abs(n->x - t.x) + std::abs(n->y - t.y);
    if (gap >= ends || (fx == p->x && fy == p->y) || (fx == n->x && fy == n->y)) return kStatusOk;
    Point* f = Traits::InsertAfter(p, fy, fx);
    if (!f) return RecordError(kStatusNoMemory);
    *inserted = true;
    return kStatusOk;
  }

  void Enter(const List& list, Contour& contour, Point* p, int8_t side) {
    if (count_ < kMaxCandidates) {
      entries_[count_++] = Entry{&list, &contour, p, side};
      return;
    }
    // The table is full: the candidate farthest from the start makes room.
    int16_t far = 2;
    int32_t farGap = -1;
    for (int16_t i = 2; i < count_; ++i) {
      const int32_t g = std::abs(entries_[i].point->x - pathStart_->x) + std::abs(entries_[i].point->y - pathStart_->y);
      if (g > farGap) farGap = g, far = i;
    }
    entries_[far] = Entry{&list, &contour, p, side};
    overflow_ = true;
  }

  Status CollectPathVertices(const List& list, Contour& contour, int8_t side) {
    if (!BoxMeets(contour.box.top, contour.box.bottom, contour.box.left, contour.box.right)) return kStatusOk;
    const int64_t dx = end_.x - pathStart_->x, dy = end_.y - pathStart_->y;
    const int64_t C = (std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy)) * (clearance_ + 1);
    Point* p = contour.ring;
    int32_t steps = 0;
    if (p) do {
      if (++steps > 200000) return RecordError(kStatusWrongObject);
      Point* n = p->next;
      if (!n) break;
      const int32_t ey0 = p->y < n->y ? p->y : n->y, ey1 = p->y > n->y ? p->y : n->y;
      const int32_t ex0 = p->x < n->x ? p->x : n->x, ex1 = p->x > n->x ? p->x : n->x;
      if (BoxMeets(ey0, ey1, ex0, ex1)) {
        Point* here = p;
        bool enter = true;
        const int64_t dp = D(*p);
        if (std::llabs(dp) > C) {
          const int64_t E = static_cast<int64_t>(p->x - n->x) * dy - static_cast<int64_t>(p->y - n->y) * dx;
          const int64_t h = static_cast<int64_t>(pathStart_->x - p->x) * (p->y - n->y) -
                            static_cast<int64_t>(pathStart_->y - p->y) * (p->x - n->x);
          const bool crosses = E > 0 ? (0 <= dp && dp <= E && 0 <= h && h <= E + C)
                                     : (E <= dp && dp <= 0 && E - C <= h && h <= 0);
          enter = false;
          if (crosses && E != 0) {
            const bool nInBand = std::llabs(D(*n)) < C;
            const bool betweenX = Between(pathStart_->x, p->x, end_.x) && Between(pathStart_->x, n->x, end_.x);
            const bool betweenY = Between(pathStart_->y, p->y, end_.y) && Between(pathStart_->y, n->y, end_.y);
            if (!(nInBand && (betweenX || betweenY)) && (E > 0 ? (0 <= h && h <= E) : (E <= h && h <= 0))) {
              const auto cx = static_cast<int16_t>(pathStart_->x + RoundDiv(dx * h, E));
              const auto cy = static_cast<int16_t>(pathStart_->y + RoundDiv(dy * h, E));
              if (cx != n->x || cy != n->y) {
                if (cx == p->x && cy == p->y) {
                  enter = true;
                } else {
                  Point* q = Traits::InsertAfter(p, cy, cx);
                  if (!q) return RecordError(kStatusNoMemory);
                  here = q;
                  enter = true;
                }
              }
            }
          }
        }
        if (enter) {
          bool inserted = false;
          if (here->next) {
            Status s = Proximity(here, *pathStart_, &inserted);
            if (s == kStatusOk && !inserted) s = Proximity(here, end_, &inserted);
            if (s != kStatusOk) return s;
          }
          Enter(list, contour, here, side);
        }
        p = here;
      }
      p = p->next;
    } while (p && p != contour.ring);
    for (auto* c = Traits::First(Traits::Inner(contour)); c; c = Traits::Next(c)) {
      const Status s = CollectPathVertices(Traits::Inner(contour), *Traits::ContourOf(c), side);
      if (s != kStatusOk) return s;
    }
    return kStatusOk;
  }

  // The candidate from index 2 on nearest the point within clearance + 1, else the fallback entry.
  int16_t Nearest(const Point& t, int16_t fallback) const {
    int16_t best = fallback;
    int32_t bestGap = clearance_ + 2;
    for (int16_t i = 2; i < count_; ++i) {
      const int32_t g = PathPointGap(*entries_[i].point, t);
      if (g <= clearance_ + 1 && g < bestGap) bestGap = g, best = i;
    }
    return best;
  }

  // Whether the move from candidate a towards (tx, ty) leaves a's ring into its ink.
  bool IntoInk(const Entry& a, int32_t tx, int32_t ty) const {
    if (!a.contour || !a.point->next || !a.point->previous) return false;
    const Point& p = *a.point;
    const int64_t ux = p.x - a.point->previous->x, uy = p.y - a.point->previous->y;
    const int64_t vx = a.point->next->x - p.x, vy = a.point->next->y - p.y;
    const int64_t dx = tx - p.x, dy = ty - p.y;
    if ((dx == 0 && dy == 0) || (vx == 0 && vy == 0) || (ux == 0 && uy == 0)) return false;
    // Angles from the outgoing edge, turning towards the ink side, in (0, 2 pi).
    auto angle = [&](int64_t ax, int64_t ay) {
      double t = std::atan2(static_cast<double>(a.inkSide * Cross(vx, vy, ax, ay)), static_cast<double>(vx * ax + vy * ay));
      if (t <= 0) t += 2 * 3.14159265358979323846;
      return t;
    };
    const double toMove = angle(dx, dy), toBack = angle(-ux, -uy);
    return toMove < toBack - 1e-9;
  }

  // Whether the segments a-b and c-d cross (properly, or overlapping on one line).
  static bool Crosses(const Point& a, const Point& b, const Point& c, const Point& d) {
    const int64_t d1 = Cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
    const int64_t d2 = Cross(b.x - a.x, b.y - a.y, d.x - a.x, d.y - a.y);
    const int64_t d3 = Cross(d.x - c.x, d.y - c.y, a.x - c.x, a.y - c.y);
    const int64_t d4 = Cross(d.x - c.x, d.y - c.y, b.x - c.x, b.y - c.y);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    if (d1 == 0 && d2 == 0) {
      // Parallel on one line: they block only where their extents overlap.
      const bool horizontal = a.y == b.y && c.y == d.y && a.x != b.x;
      const int32_t a0 = horizontal ? (a.x < b.x ? a.x : b.x) : (a.y < b.y ? a.y : b.y);
      const int32_t a1 = horizontal ? (a.x > b.x ? a.x : b.x) : (a.y > b.y ? a.y : b.y);
      const int32_t c0 = horizontal ? (c.x < d.x ? c.x : d.x) : (c.y < d.y ? c.y : d.y);
      const int32_t c1 = horizontal ? (c.x > d.x ? c.x : d.x) : (c.y > d.y ? c.y : d.y);
      return a0 < c1 && c0 < a1;
    }
    return false;
  }

  // Every move of positive cost that crosses the segment p-q is taken out.
  void BlockVisibilityThrough(const Point& p, const Point& q) {
    for (int16_t i = 0; i < count_; ++i)
      for (int16_t j = static_cast<int16_t>(i + 1); j < count_; ++j) {
        if (cost_[i][j] <= 0) continue;
        const Point* a = entries_[i].point;
        const Point* b = entries_[j].point;
        if (a == &p || a == &q || b == &p || b == &q) continue;
        if (Crosses(*a, *b, p, q)) cost_[i][j] = cost_[j][i] = -1;
      }
  }

  // A move that runs through a ring point of a candidate on its way is taken
  // out when, at that point, it enters the ink: it touches the ring edges
  // there without crossing them.
  void BlockThroughCandidates() {
    for (int16_t i = 0; i < count_; ++i)
      for (int16_t j = static_cast<int16_t>(i + 1); j < count_; ++j) {
        if (cost_[i][j] <= 0) continue;
        const Point& a = *entries_[i].point;
        const Point& b = *entries_[j].point;
        for (int16_t k = 0; k < count_; ++k) {
          const Entry& c = entries_[k];
          if (k == i || k == j || !c.contour) continue;
          const Point& m = *c.point;
          if (Cross(b.x - a.x, b.y - a.y, m.x - a.x, m.y - a.y) != 0) continue;
          const int64_t along = static_cast<int64_t>(m.x - a.x) * (b.x - a.x) + static_cast<int64_t>(m.y - a.y) * (b.y - a.y);
          const int64_t len2 = static_cast<int64_t>(b.x - a.x) * (b.x - a.x) + static_cast<int64_t>(b.y - a.y) * (b.y - a.y);
          if (along <= 0 || along >= len2) continue;
          if (IntoInk(c, b.x, b.y) || IntoInk(c, a.x, a.y)) {
            cost_[i][j] = cost_[j][i] = -1;
            break;
          }
        }
      }
  }

  template <class Sink>
  Status BuildShortestPath(Sink& sink, bool stopBeforeEnd) {
    for (int16_t i = 0; i < count_; ++i)
      for (int16_t j = 0; j < count_; ++j) {
        const Point* a = entries_[i].point;
        const Point* b = entries_[j].point;
        cost_[i][j] = i == j ? -1 : static_cast<int16_t>(std::abs(a->x - b->x) + std::abs(a->y - b->y) + 1);
      }
    // Steps along a ring edge are free; moves into the ink are none.
    for (int16_t i = 0; i < count_; ++i) {
      const Entry& a = entries_[i];
      if (!a.contour) continue;
      for (int16_t j = 0; j < count_; ++j) {
        if (i == j) continue;
        const Entry& b = entries_[j];
        if (b.point == a.point->next || b.point == a.point->previous) {
          cost_[i][j] = cost_[j][i] = 0;
        } else if (cost_[i][j] > 0 && (IntoInk(a, b.point->x, b.point->y) || IntoInk(b, a.point->x, a.point->y))) {
          cost_[i][j] = cost_[j][i] = -1;
        }
      }
    }
    for (int16_t i = 0; i < count_; ++i) {
      const Entry& a = entries_[i];
      if (!a.contour) continue;
      if (a.point->previous) BlockVisibilityThrough(*a.point->previous, *a.point);
      if (a.point->next) BlockVisibilityThrough(*a.point, *a.point->next);
    }
    BlockThroughCandidates();
    if (startEntry_ != 0)
      for (int16_t k = 0; k < count_; ++k) cost_[0][k] = cost_[k][0] = -1;
    if (endEntry_ != 1)
      for (int16_t k = 0; k < count_; ++k) cost_[1][k] = cost_[k][1] = -1;

    // Dijkstra from the start entry; a negative cost counts as none, the lower index wins a tie.
    int32_t dist[kMaxCandidates];
    bool done[kMaxCandidates];
    for (int16_t i = 0; i < count_; ++i) {
      dist[i] = cost_[startEntry_][i];
      done[i] = false;
      predecessor_[i] = static_cast<int16_t>(cost_[startEntry_][i] >= 0 ? startEntry_ : -1);
    }
    dist[startEntry_] = 0;
    done[startEntry_] = true;
    predecessor_[startEntry_] = -1;
    for (;;) {
      int16_t u = -1;
      for (int16_t i = 0; i < count_; ++i)
        if (!done[i] && dist[i] >= 0 && (u < 0 || dist[i] < dist[u])) u = i;
      if (u < 0) return RecordError(kStatusWrongObject);
      if (u == endEntry_) break;
      done[u] = true;
      for (int16_t v = 0; v < count_; ++v) {
        if (done[v] || cost_[u][v] < 0) continue;
        if (dist[v] < 0 || dist[u] + cost_[u][v] < dist[v]) {
          dist[v] = dist[u] + cost_[u][v];
          predecessor_[v] = u;
        }
      }
    }
    // The moves from the start, in order; a stage that overflowed stops before its last one.
    int16_t path[kMaxCandidates];
    int16_t length = 0;
    for (int16_t v = endEntry_; v >= 0 && length < kMaxCandidates; v = predecessor_[v]) path[length++] = v;
    const int16_t last = static_cast<int16_t>(stopBeforeEnd ? 1 : 0);
    for (int16_t k = static_cast<int16_t>(length - 1); k > last; --k) {
      const int16_t i = path[k], j = path[k - 1];
      if (cost_[i][j] < 1) continue;
      const Entry& a = entries_[i];
      const Entry& b = entries_[j];
      const Status s = sink.AddSegment(a.list, a.contour, a.point, b.list, b.contour, b.point);
      if (s != kStatusOk) return s;
    }
    return kStatusOk;
  }

  int16_t clearance_ = 0;
  int16_t cost_[kMaxCandidates][kMaxCandidates] = {};
  int16_t predecessor_[kMaxCandidates] = {};
  Entry entries_[kMaxCandidates];
  int16_t count_ = 0;
  int16_t top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
  int16_t startEntry_ = 0, endEntry_ = 1;
  bool overflow_ = false;
  Point start_{0, 0}, end_{0, 0}, stageStart_{0, 0};
  const Point* pathStart_ = nullptr;
  int16_t stageCount_ = 0;
  StagePoint stageStarts_[kMaxStages];
};
