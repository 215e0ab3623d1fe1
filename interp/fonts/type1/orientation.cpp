// Orientation adapters: negate, then swap, then forward to the wrapped sink.
#include "interp/fonts/type1/orientation.h"

#include "interp/fonts/type1/instance.h"

int32_t OrientationIndex(uint32_t flags) {
  // Each flag gets its own bit, so the index runs from 0 to 7 and fits both adapter tables: x
  // negated and axes swapped give 4 + 1 = 5.
  return ((flags & kInstNegateX) ? 4 : 0) | ((flags & kInstNegateY) ? 2 : 0) | ((flags & kInstSwapped) ? 1 : 0);
}

FixedPoint RestoreOrientation(int32_t index, FixedPoint p) {
  // Signs belong to the axes before the swap, so they go first. With index 5, (3, 5) becomes (-3,
  // 5) and then (5, -3); swapping first would give (-5, 3).
  if (index & 4) p.x = -p.x;
  if (index & 2) p.y = -p.y;
  if (index & 1) {
    Fixed t = p.x;
    p.x = p.y;
    p.y = t;
  }
  return p;
}

namespace {

template <int32_t Index>
void MoveAdapter(const FixedPoint* p, void* wrapper) {
  auto* w = static_cast<SinkWrapper*>(wrapper);
  // A sink may leave this slot null. Otherwise the point is turned in a local copy, and the
  // caller's point stays as it was.
  if (!w->inner->moveTo) return;
  FixedPoint q = RestoreOrientation(Index, *p);
  w->inner->moveTo(&q, w->client);
}

template <int32_t Index>
void LineAdapter(const FixedPoint* p, void* wrapper) {
  auto* w = static_cast<SinkWrapper*>(wrapper);
  if (!w->inner->lineTo) return;
  FixedPoint q = RestoreOrientation(Index, *p);
  w->inner->lineTo(&q, w->client);
}

}  // namespace

const AdapterProc kMoveToAdapters[8] = {MoveAdapter<0>, MoveAdapter<1>, MoveAdapter<2>, MoveAdapter<3>,
                                        MoveAdapter<4>, MoveAdapter<5>, MoveAdapter<6>, MoveAdapter<7>};
const AdapterProc kLineToAdapters[8] = {LineAdapter<0>, LineAdapter<1>, LineAdapter<2>, LineAdapter<3>,
                                        LineAdapter<4>, LineAdapter<5>, LineAdapter<6>, LineAdapter<7>};
