#include "recognizer/layout/lines/contoursmooth.h"

#include <algorithm>
#include <cstdlib>

#include "recognizer/layout/lines/contour.h"

namespace {

int Sign(int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Whether the closed axis-aligned edge u-v meets the closed rectangle.
bool Meets(const kwRingPoint* u, const kwRingPoint* v, int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
  return std::max<int32_t>(std::min(u->y, v->y), y0) <= std::min<int32_t>(std::max(u->y, v->y), y1) &&
         std::max<int32_t>(std::min(u->x, v->x), x0) <= std::min<int32_t>(std::max(u->x, v->x), x1);
}

// Moving the segment a-b (a->next == b) by `by` across: the edges on both
// sides keep their direction (they may shrink to nothing), and no other
// edge of the ring lies in the swept area.
bool CanMove(const kwRingPoint* ring, const kwRingPoint* a, const kwRingPoint* b, bool moveX, int32_t by) {
  if (by == 0) return true;
  const kwRingPoint* before = a->previous;
  const kwRingPoint* after = b->next;
  if (!before || !after) return false;
  auto keeps = [&](const kwRingPoint* fixed, const kwRingPoint* moved) {
    const int32_t old = moveX ? moved->x - fixed->x : moved->y - fixed->y;
    const int32_t now = old + by;
    return now == 0 || Sign(now) == Sign(old);
  };
  if (!keeps(before, a) || !keeps(after, b)) return false;
  int32_t y0 = std::min(a->y, b->y), y1 = std::max(a->y, b->y);
  int32_t x0 = std::min(a->x, b->x), x1 = std::max(a->x, b->x);
  if (moveX) {
    x0 = std::min<int32_t>(x0, x0 + by), x1 = std::max<int32_t>(x1, x1 + by);
  } else {
    y0 = std::min<int32_t>(y0, y0 + by), y1 = std::max<int32_t>(y1, y1 + by);
  }
  // Shrink the swept area by the segment's own line so that its neighbours' ends do not count.
  if (moveX) {
    if (by > 0) ++x0; else --x1;
    ++y0, --y1;
  } else {
    if (by > 0) ++y0; else --y1;
    ++x0, --x1;
  }
  if (x0 > x1 || y0 > y1) return true;
  const kwRingPoint* p = ring;
  do {
    const kwRingPoint* q = p->next;
    if (!q) return false;
    if (Meets(p, q, y0, y1, x0, x1)) return false;
    p = q;
  } while (p != ring);
  return true;
}

void Move(kwRingPoint* a, kwRingPoint* b, bool moveX, int32_t by) {
  for (kwRingPoint* p : {a, b}) {
    if (moveX) p->x = static_cast<int16_t>(p->x + by);
    else p->y = static_cast<int16_t>(p->y + by);
  }
}

// Drops repeated points and points in the middle of a straight edge; a
// point that stays, or null when fewer than four would be left.
kwRingPoint* Tidy(kwRingPoint* ring) {
  kwRingPoint* p = ring;
  int32_t quiet = 0, count = 0;
  for (const kwRingPoint* q = ring; count == 0 || q != ring; q = q->next) ++count;
  while (quiet < count + 1 && count > 4) {
    kwRingPoint* q = p->next;
    kwRingPoint* r = q->next;
    const bool same = q->x == p->x && q->y == p->y;
    const bool straight = (p->x == q->x && q->x == r->x) || (p->y == q->y && q->y == r->y);
    if (same || straight) {
      DeleteRingPoint(q);
      --count;
      quiet = 0;
    } else {
      p = q;
      ++quiet;
    }
  }
  return count >= 4 ? p : nullptr;
}

// Removes the step between n and its successor; false when it cannot be
// removed by moves of the two segments alone.
bool RemoveStep(kwContour& c, kwContourNode* n, int32_t depth, int32_t own, int32_t next, kwRingPoint** anchor) {
  kwRingPoint* p = n->GetPoint();
  kwRingPoint* q = n->next->GetPoint();
  if (!p->next || p->next->next != q || !q->next) return false;  // a plain jog only
  const bool moveX = n->IsXExtreme();
  const int32_t toward = moveX ? Sign(q->x - p->x) : Sign(q->y - p->y);
  const int32_t lenP = std::abs(moveX ? p->next->y - p->y : p->next->x - p->x);
  const int32_t lenQ = std::abs(moveX ? q->next->y - q->y : q->next->x - q->x);
  // The shorter segment moves first.
  int32_t o = lenP <= lenQ ? std::min(own, depth) : depth - std::min(next, depth);
  int32_t m = depth - o;
  if (o > own || m > next) return false;
  if (!CanMove(c.ring, p, p->next, moveX, o * toward)) return false;
  Move(p, p->next, moveX, o * toward);
  if (!CanMove(c.ring, q, q->next, moveX, -m * toward)) {
    Move(p, p->next, moveX, -o * toward);
    return false;
  }
  Move(q, q->next, moveX, -m * toward);
  // A point that surely stays: the one before the step's first segment.
  *anchor = Tidy(p->previous);
  if (*anchor) c.ring = *anchor;
  return *anchor != nullptr;
}

// The step pass: one small step at a time, the chain rebuilt after each.
Status RemoveSmallSteps(kwContour& c, int32_t allowance, int32_t largest) {
  if (allowance <= 0 || !c.nodes || !c.ring) return kStatusOk;
  for (int32_t round = 0; round < 100000; ++round) {
    kwContourNode* s = c.nodes;
    int32_t count = 0;
    for (kwContourNode* n = s; n && (count == 0 || n != s); n = n->next) ++count;
    if (count < 3) return kStatusOk;
    kwRingPoint* anchor = nullptr;
    bool removed = false;
    for (kwContourNode* n = s->next; n != s && n != s->previous && n->next != s && !removed; n = n->next) {
      int32_t depth = 0, own = 0, next = 0;
      if (n->GetKind() < 0 || n->GetKind() > 7) continue;
      if (!IsSmallStepOf(*n, n->GetKind(), allowance, largest, &depth, &own, &next)) continue;
      removed = RemoveStep(c, n, depth, own, next, &anchor);
    }
    if (!removed) return kStatusOk;
    if (Status st = c.RebuildNodes(anchor, 0); st != kStatusOk) return st;
  }
  return kStatusOk;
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
  if (Status st = RemoveSmallSteps(c, level / 100, level / 50); st != kStatusOk) return st;
  // The straightening pass turns the staircases between nodes into sloped edges.
  kwContourNode* s = c.nodes;
  int32_t ringSize = 0;
  for (const kwRingPoint* p = c.ring; p && (ringSize == 0 || p != c.ring); p = p->next) ++ringSize;
  kwContourNode* n = s;
  do {
    if (!n->next) break;
    StraightenRun(n->GetPoint(), n->next->GetPoint(), ringSize);
    n = n->next;
  } while (n != s);
  c.ring = s->GetPoint();
  return kStatusOk;
}
