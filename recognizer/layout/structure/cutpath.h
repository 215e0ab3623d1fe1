// Cut-path search between contours: a path from a start point to an end
// point through the contours of a list, on a visibility graph of at most 60
// candidate vertices (ring points within the clearance of the line from
// start to end, points where ring edges cross that band, the feet of the
// perpendiculars from start and end) with a shortest-path search.
// Every straight move costs its city-block length plus one, whether it runs
// through white or across the ink (where it cuts); a step along a ring edge
// costs nothing and makes no segment. No move may cross a ring edge that
// has a candidate at one of its ends, nor a segment the sink already holds.
// Its straight moves go to the sink as segments. When more than 60
// candidates are needed the search runs in stages, each from the candidate
// before the end on the last stage's path, which must lie nearer the end.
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
//   void ForEachSegment(F f): f(const Point&, const Point&) for every segment
//     already held (earlier cuts, and this path's earlier stages)
#pragma once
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
        const Status s = CollectPathVertices(list, *c);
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
    entries_[0] = Entry{nullptr, nullptr, &start};
    entries_[1] = Entry{nullptr, nullptr, &end};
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

  void Enter(const List& list, Contour& contour, Point* p) {
    if (count_ < kMaxCandidates) {
      entries_[count_++] = Entry{&list, &contour, p};
      return;
    }
    // The table is full: the candidate farthest from the start makes room.
    int16_t far = 2;
    int32_t farGap = -1;
    for (int16_t i = 2; i < count_; ++i) {
      const int32_t g = std::abs(entries_[i].point->x - pathStart_->x) + std::abs(entries_[i].point->y - pathStart_->y);
      if (g > farGap) farGap = g, far = i;
    }
    entries_[far] = Entry{&list, &contour, p};
    overflow_ = true;
  }

  Status CollectPathVertices(const List& list, Contour& contour) {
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
          Enter(list, contour, here);
        }
        p = here;
      }
      p = p->next;
    } while (p && p != contour.ring);
    for (auto* c = Traits::First(Traits::Inner(contour)); c; c = Traits::Next(c)) {
      const Status s = CollectPathVertices(Traits::Inner(contour), *Traits::ContourOf(c));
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

  static bool SamePlace(const Point& a, const Point& b) { return a.y == b.y && a.x == b.x; }

  // The side of the line a-b a point lies on: +1, -1, or 0 on it.
  static int Side(const Point& a, const Point& b, const Point& m) {
    const int64_t c = Cross(b.x - a.x, b.y - a.y, m.x - a.x, m.y - a.y);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
  }

  // Whether m lies strictly between a and b on the line through them.
  static bool Inside(const Point& a, const Point& b, const Point& m) {
    if (Side(a, b, m) != 0) return false;
    const int64_t along = static_cast<int64_t>(m.x - a.x) * (b.x - a.x) + static_cast<int64_t>(m.y - a.y) * (b.y - a.y);
    const int64_t len2 = static_cast<int64_t>(b.x - a.x) * (b.x - a.x) + static_cast<int64_t>(b.y - a.y) * (b.y - a.y);
    return along > 0 && along < len2;
  }

  // Whether the ring passes from one side of the line a-b to the other at
  // its point v, which lies on the line: its nearest neighbours off the line
  // on either side of v lie on opposite sides of it.
  static bool RingCrossesAt(const Point& a, const Point& b, const Point& v) {
    const Point* u = v.previous;
    for (int32_t k = 0; u && u != &v && Side(a, b, *u) == 0 && k < 100000; ++k) u = u->previous;
    const Point* w = v.next;
    for (int32_t k = 0; w && w != &v && Side(a, b, *w) == 0 && k < 100000; ++k) w = w->next;
    if (!u || !w || u == &v || w == &v) return false;
    return Side(a, b, *u) * Side(a, b, *w) < 0;
  }

  // Whether the move a-b crosses the segment p-q: by the signs of the cross
  // products; where the move runs through an end of the segment that is a
  // ring point, by the sides of that point's ring neighbours; parallel
  // segments on one line where their extents overlap.
  static bool Crosses(const Point& a, const Point& b, const Point& p, const Point& q, bool ringEdge) {
    const int d1 = Side(a, b, p), d2 = Side(a, b, q);
    const int d3 = Side(p, q, a), d4 = Side(p, q, b);
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    if (d1 == 0 && d2 == 0) {
      const bool horizontal = a.y == b.y && p.y == q.y && a.x != b.x;
      const int32_t a0 = horizontal ? (a.x < b.x ? a.x : b.x) : (a.y < b.y ? a.y : b.y);
      const int32_t a1 = horizontal ? (a.x > b.x ? a.x : b.x) : (a.y > b.y ? a.y : b.y);
      const int32_t c0 = horizontal ? (p.x < q.x ? p.x : q.x) : (p.y < q.y ? p.y : q.y);
      const int32_t c1 = horizontal ? (p.x > q.x ? p.x : q.x) : (p.y > q.y ? p.y : q.y);
      return a0 < c1 && c0 < a1;
    }
    if (!ringEdge) return false;
    if (Inside(a, b, p) && RingCrossesAt(a, b, p)) return true;
    if (Inside(a, b, q) && RingCrossesAt(a, b, q)) return true;
    return false;
  }

  // Every move of positive cost that crosses the segment p-q is taken out,
  // except the moves from or to p or q themselves.
  void BlockVisibilityThrough(const Point& p, const Point& q, bool ringEdge) {
    for (int16_t i = 0; i < count_; ++i)
      for (int16_t j = static_cast<int16_t>(i + 1); j < count_; ++j) {
        if (cost_[i][j] <= 0) continue;
        const Point& a = *entries_[i].point;
        const Point& b = *entries_[j].point;
        if (SamePlace(a, p) || SamePlace(a, q) || SamePlace(b, p) || SamePlace(b, q)) continue;
        if (Crosses(a, b, p, q, ringEdge)) cost_[i][j] = cost_[j][i] = -1;
      }
  }

  // The ring edges with a candidate at one of their ends block the moves
  // that cross them: the edge into and out of every candidate's point.
  void BlockRingEdges() {
    for (int16_t i = 0; i < count_; ++i) {
      const Entry& a = entries_[i];
      if (!a.contour) continue;
      const Point* p = a.point;
      if (p->previous && !IsCandidate(p->previous)) BlockVisibilityThrough(*p->previous, *p, true);
      if (p->next) BlockVisibilityThrough(*p, *p->next, true);
    }
  }

  bool IsCandidate(const Point* p) const {
    for (int16_t i = 2; i < count_; ++i)
      if (entries_[i].point == p) return true;
    return false;
  }

  template <class Sink>
  Status BuildShortestPath(Sink& sink, bool stopBeforeEnd) {
    for (int16_t i = 0; i < count_; ++i)
      for (int16_t j = 0; j < count_; ++j) {
        const Point* a = entries_[i].point;
        const Point* b = entries_[j].point;
        cost_[i][j] = i == j ? -1 : static_cast<int16_t>(std::abs(a->x - b->x) + std::abs(a->y - b->y) + 1);
      }
    // A step along a ring edge is free.
    for (int16_t i = 0; i < count_; ++i) {
      const Entry& a = entries_[i];
      if (!a.contour) continue;
      for (int16_t j = 0; j < count_; ++j) {
        if (i == j || !entries_[j].contour) continue;
        const Point* b = entries_[j].point;
        if (b == a.point->next || b == a.point->previous) cost_[i][j] = cost_[j][i] = 0;
      }
    }
    // No move crosses a cut already made, nor a ring edge at a candidate.
    sink.ForEachSegment([this](const Point& p, const Point& q) { BlockVisibilityThrough(p, q, false); });
    BlockRingEdges();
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
