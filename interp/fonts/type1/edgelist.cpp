// The hinted coordinate map of one axis: stem edges (character coordinate and where it must go) and the piecewise-linear map through them.
#include "interp/fonts/type1/edgelist.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/fonts/type1/fixedops.h"

// Keeps the stems of one axis as paired edges in centre order and turns them into linear pieces
// that take character coordinates to scaled, hinted ones. A list is reset, filled stem by stem,
// spread if wanted, closed by building the map, and only then looked up. Spreading must come
// before building, because it changes hinted positions from which the build computes slopes and
// offsets.
const char kEdgeListOverflow[] = "EdgeList would overflow";

namespace {

constexpr Fixed kMinusInfinity = static_cast<Fixed>(0xEFFFFFFFu);
constexpr Fixed kPlusInfinity = 0x7FFFFFFF;
constexpr Fixed kSlopeLimit = 0x2AE14;

Fixed Mid(Fixed a, Fixed b) { return static_cast<Fixed>((static_cast<int64_t>(a) + b) >> 1); }

Fixed CentreX(const EdgeList* l, int32_t i) { return Mid(l->entries[i].x, l->entries[l->entries[i].pair].x); }
Fixed CentreY(const EdgeList* l, int32_t i) { return Mid(l->entries[i].y, l->entries[l->entries[i].pair].y); }

// A stem at i spans two entries when the second is a high edge.
int32_t StemLength(const EdgeList* l, int32_t i) {
  return i + 1 < l->count && (l->entries[i + 1].flags & kEdgeHigh) ? 2 : 1;
}

void Put(EdgeEntry* e, Fixed x, Fixed y, uint32_t flags, int32_t pair) {
  e->slope = e->offset = 0;
  e->x = x;
  e->y = y;
  e->flags = flags;
  e->pair = pair;
}

// The new stem takes the entries of the stem at i when the rules allow it.
void MaybeReplace(EdgeList* l, int32_t i, const EdgeEntry& lo, const EdgeEntry& hi, Fixed cx) {
  if (StemLength(l, i) != 2) return;
  // An unaligned stem cannot displace an aligned one, while an aligned stem displaces an unaligned
  // one on either side. Between two of the same kind the centre further right wins.
  bool oldZone = l->entries[i].flags & kEdgeZone;
  bool newZone = lo.flags & kEdgeZone;
  if (!(!oldZone || newZone)) return;
  if (!((!oldZone && newZone) || CentreX(l, i) < cx)) return;
  Put(&l->entries[i], lo.x, lo.y, lo.flags, i + 1);
  Put(&l->entries[i + 1], hi.x, hi.y, hi.flags, i);
}

void InsertAt(EdgeList* l, int32_t i, const EdgeEntry& lo, const EdgeEntry& hi) {
  // Pairs are indices, so those at or past the gap shift by two with their entries; the sentinel's
  // own 0 stays.
  for (int32_t k = 0; k < l->count; ++k)
    if (l->entries[k].pair >= i) l->entries[k].pair += 2;
  std::memmove(&l->entries[i + 2], &l->entries[i], static_cast<size_t>(l->count - i) * sizeof(EdgeEntry));
  Put(&l->entries[i], lo.x, lo.y, lo.flags, i + 1);
  Put(&l->entries[i + 1], hi.x, hi.y, hi.flags, i);
  l->count += 2;
}

}  // namespace

void ResetEdgeList(EdgeList* list) {
  list->count = 1;
  list->cursor = 0;
  Put(&list->entries[0], kMinusInfinity, kMinusInfinity, 0, 0);
}

void InsertStemEdges(EdgeList* l, Fixed lowX, Fixed lowY, uint32_t lowFlags, Fixed highX, Fixed highY,
                     uint32_t highFlags) {
  // The count is 1 plus two per stem, so 62 stems make 125 and the next call raises, even for a
  // stem that would be dropped. One entry must remain for the closing sentinel.
  if (l->count > 124) RaiseError(kErrHintFailure, reinterpret_cast<intptr_t>(kEdgeListOverflow));
  EdgeEntry lo{0, 0, lowX, lowY, lowFlags | kEdgeLow, 0};
  EdgeEntry hi{0, 0, highX, highY, highFlags | kEdgeHigh, 0};
  Fixed cx = Mid(lowX, highX), cy = Mid(lowY, highY);
  int32_t prev = -1;  // the two-edge stem passed last
  Fixed prevY = 0;
  int32_t last = -1;
  Fixed lastY = 0;
  for (int32_t i = 1; i < l->count;) {
    Fixed x = CentreX(l, i), y = CentreY(l, i);
    if (x == cx) return;
    // This is the first stem to the right, so the new hinted centre must lie between its hinted
    // centre and the previous stem's. Between hinted centres 118 and 220, a stem hinted to 105 is
    // dropped and one hinted to 165 goes in.
    if (x > cx) {
      if (cy > y) return;
      if (cy == y) return MaybeReplace(l, i, lo, hi, cx);
      if (prev >= 0 && cy < prevY) return;
      if (prev >= 0 && cy == prevY) return MaybeReplace(l, prev, lo, hi, cx);
      return InsertAt(l, i, lo, hi);
    }
    int32_t n = StemLength(l, i);
    if (n == 2) {
      prev = i;
      prevY = y;
    }
    last = i;
    lastY = y;
    i += n;
  }
  if (last >= 0 && cy < lastY) return;
  if (last >= 0 && cy == lastY) return MaybeReplace(l, last, lo, hi, cx);
  InsertAt(l, l->count, lo, hi);
}

void BuildEdgeMap(EdgeList* l, Fixed scale) {
  int32_t end = l->count;
  Put(&l->entries[end], kPlusInfinity, kPlusInfinity, 0, end);
  l->count = end + 1;
  EdgeEntry* e = l->entries;
  if (l->count < 3) {
    e[0].slope = scale;
    e[0].offset = 0;
  } else {
    EdgeEntry& first = e[1];
    EdgeEntry& lastEdge = e[end - 1];
    // Beyond the outer edges the map keeps the plain scale plus that edge's shift: with 100 hinted
    // to 96, 50 maps to 46 times the scale.
    Fixed shift = WrapFixed(static_cast<int64_t>(first.y) - first.x);
    e[0].slope = scale;
    e[0].offset = FixedMul(shift, scale);
    e[0].y = WrapFixed(static_cast<int64_t>(shift) - 0x10000001);
    lastEdge.slope = scale;
    lastEdge.offset = FixedMul(WrapFixed(static_cast<int64_t>(lastEdge.y) - lastEdge.x), scale);
  }
  e[0].x = static_cast<Fixed>(0x80000000u);
  for (int32_t p = 1; p + 1 < end; ++p) {
    EdgeEntry& P = e[p];
    EdgeEntry& Q = e[p + 1];
    int64_t dx = static_cast<int64_t>(Q.x) - P.x;
    // Overlapping or coincident edges meet halfway: 200 and 190, hinted to the same values, give
    // dx = -10 and both become 195.
    if (dx < 1) {
      Fixed mid = Mid(P.x, Q.x);
      P.x = Q.x = mid;
      P.y = WrapFixed(P.y + (dx >> 1));
      Q.y = WrapFixed(Q.y - (dx >> 1));
      P.slope = 0;
      P.offset = FixedMul(P.y, scale);
    } else if (P.y < Q.y) {
      Fixed slope = FixedMul(scale, FixedDiv(WrapFixed(static_cast<int64_t>(Q.y) - P.y), static_cast<Fixed>(dx)));
      // The limit applies to the slope with the scale included. A capped piece still starts at P
      // but falls short of Q, so the map jumps there.
      if (slope > kSlopeLimit) slope = kSlopeLimit;
      P.slope = slope;
      P.offset = WrapFixed(static_cast<int64_t>(FixedMul(P.y, scale)) - FixedMul(P.x, slope));
    } else {
      // Raising Q stops the map from falling, and the next pass starts from the raised value.
      Q.y = P.y;
      P.slope = 0;
      P.offset = FixedMul(P.y, scale);
    }
  }
  l->cursor = 0;
}

bool SpreadCloseStems(EdgeList* l) {
  Fixed u = l->unit;
  int64_t m = static_cast<int64_t>(u) + (u >> 1);
  EdgeEntry* e = l->entries;
  bool moved = false;
  auto lowOf = [&](int32_t i) { return e[i].pair < i ? e[i].pair : i; };
  auto highOf = [&](int32_t i) { return e[i].pair > i ? e[i].pair : i; };
  for (int32_t p = 1; p + 1 < l->count; ++p) {
    int32_t q = p + 1;
    if (e[p].pair == q || ((e[p].flags | e[q].flags) & kEdgeGhost) || (e[p].flags & kEdgeLow)) continue;
    int64_t cP = CentreY(l, p), cQ = CentreY(l, q);
    if (cQ - cP >= m) continue;
    int32_t qHigh = highOf(q), pLow = lowOf(p);
    bool qLast = qHigh + 1 >= l->count;
    bool pFirst = pLow <= 1;
    // The upper stem is tried first and needs over 1.5 pixels left above it after the move. With
    // unit 10 and centres 5, 17 and 35, 17 + 15 + 10 exceeds 35, so the lower stem drops to -5.
    if (!(e[q].flags & kEdgeZone) && (qLast || cQ + m + u < CentreY(l, qHigh + 1))) {
      e[q].y = WrapFixed(static_cast<int64_t>(e[q].y) + u);
      e[e[q].pair].y = WrapFixed(static_cast<int64_t>(e[e[q].pair].y) + u);
      moved = true;
    } else if (!(e[p].flags & kEdgeZone) && (pFirst || CentreY(l, pLow - 1) < cP - u - m)) {
      e[p].y = WrapFixed(static_cast<int64_t>(e[p].y) - u);
      e[e[p].pair].y = WrapFixed(static_cast<int64_t>(e[e[p].pair].y) - u);
      moved = true;
    }
  }
  return moved;
}

Fixed MapCoordinate(EdgeList* l, Fixed v) {
  if (v == kPlusInfinity) return v;
  // Starting at the last interval keeps nearby lookups short. At an edge's exact x the later
  // interval applies, which gives the far side of a jump.
  int32_t c = l->cursor;
  const EdgeEntry* e = l->entries;
  while (c + 1 < l->count && v >= e[c + 1].x) ++c;
  while (c > 0 && v < e[c].x) --c;
  l->cursor = c;
  return WrapFixed(static_cast<int64_t>(FixedMul(e[c].slope, v)) + e[c].offset);
}
