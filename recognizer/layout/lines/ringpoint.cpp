#include "recognizer/layout/lines/ringpoint.h"

static_assert(sizeof(kwRingPoint) <= kPointPoolBlockBytes, "a ring point must fit a point pool block");

void* kwRingPoint::operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().pointPool); }

kwRingPoint* kwRingPoint::Make(int16_t y, int16_t x) { return new kwRingPoint(y, x); }

kwRingPoint* kwRingPoint::InsertAfter(int16_t y, int16_t x) {
  kwRingPoint* p = Make(y, x);
  if (!p) return nullptr;
  p->previous = this;
  p->next = next;
  if (next) next->previous = p;
  next = p;
  return p;
}

kwRingPoint* kwRingPoint::InsertBefore(int16_t y, int16_t x) {
  kwRingPoint* p = Make(y, x);
  if (!p) return nullptr;
  p->next = this;
  p->previous = previous;
  if (previous) previous->next = p;
  previous = p;
  return p;
}

void kwRingPoint::LinkNext(kwRingPoint* other) {
  CutNext();
  if (other->previous) other->previous->next = nullptr;
  next = other;
  other->previous = this;
}

void kwRingPoint::CutNext() {
  if (next) next->previous = nullptr;
  next = nullptr;
}

void kwRingPoint::Unlink() {
  if (next == this) {
    next = previous = nullptr;
    return;
  }
  if (previous) previous->next = next;
  if (next) next->previous = previous;
  next = previous = nullptr;
}

void kwRingPoint::ReverseRing() {
  kwRingPoint* p = this;
  do {
    kwRingPoint* n = p->next;
    p->next = p->previous;
    p->previous = n;
    p = n;
  } while (p && p != this);
}

void DeleteRingPoint(kwRingPoint* point) {
  if (!point) return;
  point->Unlink();
  delete point;
}

void DeleteRingChain(kwRingPoint* point) {
  if (!point) return;
  // Open a ring before the point, or go to the start of a chain; then free forwards.
  kwRingPoint* start = point;
  while (start->previous && start->previous != point) start = start->previous;
  if (start->previous) start->previous->next = nullptr;
  while (start) {
    kwRingPoint* n = start->next;
    delete start;
    start = n;
  }
}

namespace {

struct Pt {
  int32_t y, x;
};

bool Same(const kwRingPoint* a, const kwRingPoint* b) { return a->y == b->y && a->x == b->x; }

// The nearest ring point before (after) the point at another position; null when there is none.
const kwRingPoint* OtherBefore(const kwRingPoint* v) {
  for (const kwRingPoint* p = v->previous; p && p != v; p = p->previous)
    if (!Same(p, v)) return p;
  return nullptr;
}
const kwRingPoint* OtherAfter(const kwRingPoint* v) {
  for (const kwRingPoint* p = v->next; p && p != v; p = p->next)
    if (!Same(p, v)) return p;
  return nullptr;
}

int Sign64(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Which side of the edge a to b the point lies: +1 the ink side (left of the travel), 0 on its line.
int Side(Pt a, Pt b, Pt t) {
  return Sign64(static_cast<int64_t>(a.y - t.y) * (b.x - a.x) + static_cast<int64_t>(t.x - a.x) * (b.y - a.y));
}

// The two-edge test at v between the edges pr to v and v to nx.
bool InwardAt(Pt pr, Pt v, Pt nx, Pt t) {
  if (t.y == v.y && t.x == v.x) return false;
  const int s1 = Side(pr, v, t), s2 = Side(v, nx, t);
  const int64_t dx1 = v.x - pr.x, dy1 = v.y - pr.y, dx2 = nx.x - v.x, dy2 = nx.y - v.y;
  const int64_t turn = dx1 * dy2 - dy1 * dx2;  // negative: convex corner (y runs down)
  // Along the line of an edge: back along it toward its far end, or beyond v.
  auto backAlong = [&](Pt far) {
    return static_cast<int64_t>(t.x - v.x) * (far.x - v.x) + static_cast<int64_t>(t.y - v.y) * (far.y - v.y) > 0;
  };
  if (turn == 0) {
    const bool reverses = dx1 * dx2 + dy1 * dy2 < 0;
    if (!reverses) return s1 > 0;  // a straight run
    // The ring doubles back: ink lies on both sides of the line but not along the edge itself.
    if (s1 != 0) return true;
    return !backAlong(pr);
  }
  const bool convex = turn < 0;
  if (s1 == 0) return backAlong(pr) ? s2 > 0 : !convex;
  if (s2 == 0) return backAlong(nx) ? s1 > 0 : !convex;
  return convex ? (s1 > 0 && s2 > 0) : (s1 > 0 || s2 > 0);
}

}  // namespace

bool kwRingPoint::IsInwardDirection(const kwRingPoint* toward) const {
  const kwRingPoint* pr = OtherBefore(this);
  const kwRingPoint* nx = OtherAfter(this);
  if (!pr || !nx || !toward) return false;
  const Pt v{y, x}, p{pr->y, pr->x}, n{nx->y, nx->x};
  Pt t{toward->y, toward->x};
  if (Same(toward, this)) {
    // The point's own neighbourhood decides.
    const kwRingPoint* tp = OtherBefore(toward);
    const kwRingPoint* tn = OtherAfter(toward);
    if (!toward->previous || !tp || !tn) return true;
    const Pt a{tp->y + tn->y - v.y, tp->x + tn->x - v.x};
    const Pt tpp{tp->y, tp->x};
    if (a.y == v.y && a.x == v.x) return InwardAt(p, v, n, tpp);
    const Pt b{3 * v.y - tp->y - tn->y, 3 * v.x - tp->x - tn->x};
    const bool ia = InwardAt(p, v, n, a), ib = InwardAt(p, v, n, b);
    if (ia == ib) return ia;
    t = tpp;
  }
  return InwardAt(p, v, n, t);
}
