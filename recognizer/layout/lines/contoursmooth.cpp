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

}  // namespace

Status SmoothSteps(kwContour& c, int16_t level) {
  const int32_t allowance = level / 100, largest = level / 50;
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
