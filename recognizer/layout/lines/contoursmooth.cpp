#include "recognizer/layout/lines/contoursmooth.h"

#include <algorithm>
#include <cstdlib>

#include "recognizer/layout/lines/contour.h"

namespace {

int Sign(int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The coordinate a node's extreme segment moves in: x for the x-extremes,
// y for the y-extremes.
int32_t Moved(const kwRingPoint* p, bool alongX) { return alongX ? p->x : p->y; }
// The coordinate along the segment.
int32_t Along(const kwRingPoint* p, bool alongX) { return alongX ? p->y : p->x; }

void Shift(kwRingPoint* p, bool alongX, int32_t by) {
  if (alongX) p->x = static_cast<int16_t>(p->x + by);
  else p->y = static_cast<int16_t>(p->y + by);
}

// The direction of a node's own move: toward the successor's level.
int32_t OwnDirection(int16_t kind) {
  switch (kind) {
    case kNodeLeft: case kNodeLeftBay: case kNodeTop: case kNodeTopBay: return 1;
    default: return -1;
  }
}

// The number of members of the closed loop (ring or node chain) that holds
// the given one; 0 when following next runs off an open end.
template <typename T>
int32_t LoopSize(const T* start) {
  int32_t n = 0;
  const T* p = start;
  do {
    ++n;
    p = p->next;
  } while (p && p != start && n < INT32_MAX);
  return p ? n : 0;
}

int32_t RingSize(const kwRingPoint* ring) { return LoopSize(ring); }

bool NodeOn(const kwContourNode* s, const kwRingPoint* point) {
  const kwContourNode* n = s;
  do {
    if (n->GetPoint() == point) return true;
    n = n->next;
  } while (n && n != s);
  return false;
}

// One pixel's move of the extreme segment of `owner` (from its point to the
// point's successor) by `dir` across. At an end where the neighbouring edge
// is at most one pixel long and the move shortens it, the end's two points
// go instead: at the start the node takes the point before them, at the far
// end the segment runs on to the point after them. No point a node sits on
// goes, and no ring shrinks below eight points this way.
void MoveSegment(kwContour& c, kwContourNode* owner, bool alongX, int32_t dir) {
  kwRingPoint* a = owner->GetPoint();
  kwRingPoint* b = a->next;
  kwRingPoint* before = a->previous;
  kwRingPoint* after = b->next;
  const kwContourNode* s = c.nodes;
  auto shortened = [&](const kwRingPoint* from, const kwRingPoint* to) {
    const int32_t ahead = (Moved(to, alongX) - Moved(from, alongX)) * dir;
    return ahead > 0 && ahead <= 1 && Along(to, alongX) == Along(from, alongX);
  };
  const bool dropStart = shortened(a, before) && !NodeOn(s, before) && RingSize(a) >= 8;
  if (dropStart) {
    kwRingPoint* start = before->previous;
    DeleteRingPoint(before);
    DeleteRingPoint(a);
    owner->SetPoint(start);
  } else {
    Shift(a, alongX, dir);
  }
  const bool dropEnd = shortened(b, after) && !NodeOn(s, b) && !NodeOn(s, after) && RingSize(b) >= 8;
  if (dropEnd) {
    DeleteRingPoint(after);
    DeleteRingPoint(b);
  } else {
    Shift(b, alongX, dir);
  }
}

void RemoveNode(kwContourNode* n) {
  n->Unlink();
  delete n;
}

int32_t ChainSize(const kwContourNode* s) { return LoopSize(s); }

// The step pass: every pair of neighbouring extreme nodes that bounds a
// small step (IsSmallStepOf) has the step moved away by the two extreme
// segments, the shorter one first, within their allowances; the two nodes
// are then unlinked. A move that carries a segment past the end of the edge
// beside it ends the step there and removes the pair that the turned-back
// outline no longer needs.
void RemoveSmallSteps(kwContour& c, int32_t allowance, int32_t largest) {
  kwContourNode* s = c.nodes;
  if (allowance <= 0 || !s || !s->next || ChainSize(s) < 3) return;
  const bool outer = s->IsConvex();
  kwContourNode* n = s->next;
  // Each removal takes two nodes away and each other visit moves on by
  // one, so the walk ends; the guard holds against a broken chain.
  for (int64_t guard = 8 * int64_t{ChainSize(s)} + 16; guard > 0 && n != s->previous && n != s; --guard) {
    if (ChainSize(s) < 3) return;
    kwContourNode* succ = n->next;
    int32_t depth = 0, own = 0, next = 0;
    const int16_t kind = n->GetKind();
    if (kind < 0 || kind > 7 || !IsSmallStepOf(*n, kind, allowance, largest, &depth, &own, &next)) {
      n = succ;
      continue;
    }
    const bool alongX = n->IsXExtreme();  // the segment is vertical, it moves in x
    const int32_t dir = OwnDirection(kind);
    const bool plusKinds = kind == kNodeLeft || kind == kNodeLeftBay || kind == kNodeBottom || kind == kNodeBottomBay;
    int32_t k = 0;
    bool turned = false, ownMove = false;
    for (int32_t m = 0; m < depth && !turned; ++m) {
      kwRingPoint* p = n->GetPoint();
      kwRingPoint* q = succ->GetPoint();
      if (next <= 0) {
        ownMove = true;
      } else if (own <= 0) {
        ownMove = false;
      } else {
        const int32_t lp = Along(p, alongX) - Along(p->next, alongX) + k;
        const int32_t lq = Along(q, alongX) - Along(q->next, alongX);
        ownMove = plusKinds == outer ? lp >= lq : lp <= lq;
      }
      if (ownMove) {
        k += Along(p, alongX) - Along(p->next, alongX);
        MoveSegment(c, n, alongX, dir);
        --own;
        const kwRingPoint* np = n->GetPoint();
        turned = (Moved(np->previous, alongX) - Moved(np, alongX)) * dir < 0;
      } else {
        k += Along(q->next, alongX) - Along(q, alongX);
        MoveSegment(c, succ, alongX, -dir);
        --next;
        const kwRingPoint* nq = succ->GetPoint();
        turned = (Moved(nq->next->next, alongX) - Moved(nq, alongX)) * -dir < 0;
      }
    }
    kwContourNode* first = n;  // the pair to remove
    if (turned && ownMove) {
      if (n->previous == s) {
        const kwRingPoint* sp = s->GetPoint();
        if ((Moved(sp->next->next, alongX) - Moved(sp, alongX)) * dir > 0) s->SetPoint(succ->GetPoint());
      } else {
        const kwRingPoint* r = n->previous->GetPoint();
        if ((Moved(r->next->next, alongX) - Moved(r, alongX)) * dir < 0) succ->SetPoint(n->previous->GetPoint());
        first = n->previous;
      }
    } else if (turned) {
      if (succ->next == s) s->SetPoint(n->GetPoint());
      else first = succ;
    }
    kwContourNode* resume = first->previous;
    RemoveNode(first->next);
    RemoveNode(first);
    n = resume == s ? s->next : resume;
  }
}

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

bool IsHorizontal(const kwRingPoint* p, const kwRingPoint* c) { return p->y == c->y && p->x != c->x; }
bool IsVertical(const kwRingPoint* p, const kwRingPoint* c) { return p->x == c->x; }  // length 0 too

// Moves p by k pixels along the axis-aligned line from p toward `to` (away
// from it when k is negative).
void MoveAlong(kwRingPoint* p, const kwRingPoint* to, int32_t k) {
  const int32_t dx = Sign(to->x - p->x), dy = Sign(to->y - p->y);
  p->x = static_cast<int16_t>(p->x + dx * k);
  p->y = static_cast<int16_t>(p->y + dy * k);
}

int32_t EdgeLength(const kwRingPoint* p, const kwRingPoint* c) {
  return std::max(std::abs(p->x - c->x), std::abs(p->y - c->y));
}

// |n| / m rounded to the nearest whole number, halves down (m > 0).
int64_t RoundHalfDown(int64_t n, int64_t m) {
  const int64_t twice = 2 * Abs(n) - m;
  return twice <= 0 ? 0 : (twice + 2 * m - 1) / (2 * m);
}

// Replaces the monotone staircase from a to end (the points of two
// neighbouring nodes) by fewer, longer edges: the walk follows the ring
// while the chord from its anchor stays within the allowed deviation of the
// ring and, where it does not, cuts at a bump, at the chord's last crossing
// or at a corner, which becomes the next anchor. Node points never move.
void StraightenRun(kwRingPoint* a, kwRingPoint* end, int32_t ringSize) {
  if (a == end || !a->next) return;
  int64_t area = 0, dh = 0, dv = 0, w = 0, lastD = 0, lastPrev = 0;
  int32_t overshoot = 0;
  kwRingPoint* x = nullptr;
  kwRingPoint* v = a->next;
  auto reset = [&](kwRingPoint* anchor) {
    a = anchor;
    area = dh = dv = w = lastD = lastPrev = 0;
    overshoot = 0;
    x = nullptr;
    v = a->next;
  };
  // The bump's break point: X's predecessor brought to `overshoot` pixels from X.
  auto bump = [&]() {
    kwRingPoint* b = x->previous;
    const int32_t len = EdgeLength(b, x);
    if (overshoot < len) MoveAlong(b, x, len - overshoot);
    return b;
  };
  auto cut = [&](kwRingPoint* b) {
    while (a->next != b) DeleteRingPoint(a->next);
    reset(b);
  };
  // Every step either moves on by one point or deletes points and moves the
  // anchor on, so a walk that has not reached the run's end after this many
  // steps is on a ring without that end.
  kwRingPoint* c = a->next;
  for (int64_t guard = 4 * int64_t{ringSize} + 16; c && guard > 0; --guard) {
    kwRingPoint* p = c->previous;
    const bool horizontal = IsHorizontal(p, c), vertical = IsVertical(p, c);
    const int32_t length = std::max(std::abs(a->x - c->x), std::abs(a->y - c->y));
    if (horizontal || vertical) {
      if (horizontal) area += int64_t{p->x - c->x} * (a->y - c->y);
      const int64_t d = int64_t{c->y - a->y} * (a->x - c->x) + 2 * area;
      const int64_t prev = vertical ? dh : dv;
      if ((d >= 0 && prev < 0) || (d <= 0 && prev > 0)) {
        v = c;
        w = d;
      }
      if (Abs(d) > length) {
        kwRingPoint* b = nullptr;
        if (x && 2 * overshoot > std::max(length, 10) && x->previous != a) {
          b = bump();
        } else if (c != v && v != a && 4 * Abs(w) < std::min(Abs(d), Abs(prev))) {
          b = v;
        } else if (p != a) {
          b = p;
          const int32_t m = vertical ? std::abs(a->x - p->x) : std::abs(a->y - p->y);
          if ((d > 0 && prev < 0) || (d < 0 && prev > 0)) {
            if (m > 0) MoveAlong(p, c, static_cast<int32_t>(std::min<int64_t>(RoundHalfDown(prev, m), EdgeLength(p, c))));
          } else if (Abs(prev) >= m) {
            MoveAlong(p, c, -1);
          }
        }
        if (b) {
          cut(b);
          c = b->next;
          continue;
        }
      }
      int64_t l = 0;
      const int64_t pc = EdgeLength(p, c);
      if ((d > 0 && prev < 0) || (d < 0 && prev > 0)) l = pc * Abs(d) / (Abs(d) + Abs(prev));
      else if ((prev >= 0 && d > prev) || (prev <= 0 && d < prev)) l = pc;
      if (l > overshoot) {
        overshoot = static_cast<int32_t>(l);
        x = c;
      }
      (horizontal ? dh : dv) = d;
      lastD = d;
      lastPrev = prev;
    }
    if (c != end) {
      c = c->next;
      continue;
    }
    kwRingPoint* b = nullptr;
    if (x && 2 * overshoot > std::max(length, 10) && x->previous != a) b = bump();
    else if (c == v) b = nullptr;
    else if (v != a && 4 * Abs(w) < std::min(Abs(lastD), Abs(lastPrev))) b = v;
    else if (Abs(lastD) < std::max(length, 6)) b = nullptr;
    else if (v != a) b = v;
    if (!b) {
      cut(end);
      return;
    }
    cut(b);
    c = b->next;
  }
}

}  // namespace

Status SmoothSteps(kwContour& c, int16_t level) {
  if (level <= 0 || !c.nodes || !c.ring) return kStatusOk;
  RemoveSmallSteps(c, level / 100, level / 50);
  // The straightening pass turns the staircases between nodes into sloped edges.
  kwContourNode* s = c.nodes;
  // The step pass may have moved the start node to another point and let
  // the old one go: the ring is reached through the node.
  const int32_t ringSize = RingSize(s->GetPoint());
  kwContourNode* n = s;
  do {
    if (!n->next) break;
    StraightenRun(n->GetPoint(), n->next->GetPoint(), ringSize);
    n = n->next;
  } while (n != s);
  c.ring = s->GetPoint();
  return kStatusOk;
}
