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
