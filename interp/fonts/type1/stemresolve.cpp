// Fitted stem records made consistent with each other, linked to their neighbours, and locked into the edge lists.
#include "interp/fonts/type1/stemresolve.h"

#include "interp/fonts/type1/edgelist.h"
#include "interp/fonts/type1/fixedops.h"
#include "interp/fonts/type1/hintmemory.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/stemfit.h"

namespace {

// Moves a record's fitted interval, keeping its width.
void Shift(StemRecord* r, int64_t by) {
  r->fitLo = WrapFixed(r->fitLo + by);
  r->fitHi = WrapFixed(r->fitHi + by);
}

}  // namespace

// Fitted intervals are moved during the walk, so the order of the stem list matters. Bounds from
// positioned stems are only gathered on the way and applied after it. An unpositioned stem nested
// with this one can be moved too.
void ResolveOverlaps(int32_t record) {
  StemRecord* s = Stem(record);
  int64_t loMin = INT64_MIN, loMax = INT64_MAX, hiMin = INT64_MIN, hiMax = INT64_MAX;
  for (int32_t i = g_hintMemory.firstStem; i != kNoIndex; i = Stem(i)->next) {
    if (i == record) continue;
    StemRecord* t = Stem(i);
    if (StemAxis(t) != StemAxis(s)) continue;
    if (StemPositioned(t)) {
      bool tightened = false;
      auto raise = [&](int64_t* bound, Fixed v) {
        if (v > *bound) *bound = v, tightened = true;
      };
      auto lower = [&](int64_t* bound, Fixed v) {
        if (v < *bound) *bound = v, tightened = true;
      };
      if (t->devLo <= s->devLo) raise(&loMin, t->fitLo);
      if (t->devHi <= s->devHi) raise(&hiMin, t->fitHi);
      if (s->devLo <= t->devLo) lower(&loMax, t->fitLo);
      if (s->devHi <= t->devHi) lower(&hiMax, t->fitHi);
      if (!tightened) continue;
    }
    // Two positioned stems are never shifted against each other; they meet only through the
    // bounds.
    if (StemPositioned(s) && StemPositioned(t)) continue;
    StemRecord *outer = nullptr, *inner = nullptr;
    if (s->devLo >= t->devLo && s->devHi <= t->devHi) {
      outer = t;
      inner = s;
    } else if (t->devLo >= s->devLo && t->devHi <= s->devHi) {
      outer = s;
      inner = t;
    }
    // The container gives way if it is free, otherwise the inner stem does. With the container
    // fitted 11..14 and the inner stem 10..11, the container moves to 10..13; if it is positioned,
    // the inner stem moves to 11..12.
    if (outer) {
      if (inner->fitLo < outer->fitLo) {
        if (!StemPositioned(outer))
          Shift(outer, static_cast<int64_t>(inner->fitLo) - outer->fitLo);
        else
          Shift(inner, static_cast<int64_t>(outer->fitLo) - inner->fitLo);
      } else if (outer->fitHi < inner->fitHi) {
        if (!StemPositioned(outer))
          Shift(outer, static_cast<int64_t>(inner->fitHi) - outer->fitHi);
        else
          Shift(inner, static_cast<int64_t>(outer->fitHi) - inner->fitHi);
      }
      continue;
    }
    // Only this stem moves here: fitted 10..13 below a stem at 12..14, it becomes 9..12.
    if (s->devHi <= t->devLo && t->fitLo < s->fitHi) Shift(s, static_cast<int64_t>(t->fitLo) - s->fitHi);
    if (s->devLo <= t->devHi && t->fitHi < s->fitLo) Shift(s, static_cast<int64_t>(t->fitHi) - s->fitLo);
  }
  // Each edge is clamped alone, so the width may change: 4..9 with a low bound of 6 becomes 6..9.
  // An unset bound is an int64 extreme that no Fixed value passes, so it is never cast.
  if (s->fitLo < loMin) s->fitLo = static_cast<Fixed>(loMin);
  if (s->fitLo > loMax) s->fitLo = static_cast<Fixed>(loMax);
  if (s->fitHi < hiMin) s->fitHi = static_cast<Fixed>(hiMin);
  if (s->fitHi > hiMax) s->fitHi = static_cast<Fixed>(hiMax);
}

void LinkNeighbours() {
  for (int32_t a = g_hintMemory.firstStem; a != kNoIndex; a = Stem(a)->next) {
    for (int32_t b = Stem(a)->next; b != kNoIndex; b = Stem(b)->next) {
      StemRecord *ra = Stem(a), *rb = Stem(b);
      if (StemAxis(ra) != StemAxis(rb)) continue;
      int32_t lower, upper;
      if (ra->hi < rb->lo) {
        lower = a;
        upper = b;
      } else if (rb->hi < ra->lo) {
        lower = b;
        upper = a;
      } else {
        continue;
      }
      int64_t from = ra->extentMin > rb->extentMin ? ra->extentMin : rb->extentMin;
      int64_t to = ra->extentMax < rb->extentMax ? ra->extentMax : rb->extentMax;
      int64_t d = to - from;
      int64_t la = static_cast<int64_t>(ra->extentMax) - ra->extentMin;
      int64_t lb = static_cast<int64_t>(rb->extentMax) - rb->extentMin;
      // The shared extent must be at least half of the shorter one. Extents 0..700 and 0..300
      // share 300, and 600 >= 300 links them; 0..300 and 250..700 share 50, and 100 < 300 does
      // not.
      if (d <= 0 || 2 * d < (la < lb ? la : lb)) continue;
      int32_t l = AllocStemLink();
      if (l == kNoIndex) return;
      StemLink* link = Link(l);
      link->upper = upper;
      link->lower = lower;
      link->gap = WrapFixed(static_cast<int64_t>(Stem(upper)->devLo) - Stem(lower)->devHi);
    }
  }
}

int32_t GCDoLock(Fixed lo, Fixed hi, int32_t axis) {
  if (lo > hi) {
    Fixed t = lo;
    lo = hi;
    hi = t;
  }
  int32_t i = FindStem(lo, hi, axis);
  if (i == kNoIndex) return 1;
  const StemRecord* r = Stem(i);
  auto add = [&](Fixed x1, Fixed y1, uint32_t flags, Fixed x2, Fixed y2) {
    if (axis)
      AddYEdges(x1, y1, flags, x2, y2);
    else
      AddXEdges(x1, y1, flags, x2, y2);
  };
  // A ghost has one edge to place, the low one for a bottom ghost and the high one otherwise, and
  // goes in as a pair of equal points.
  if (StemGhost(r)) {
    bool bottom = (r->flags & kStemBottomGhost) != 0;
    Fixed y = CharPosition(bottom ? r->fitLo : r->fitHi, axis);
    Fixed x = bottom ? lo : hi;
    add(x, y, kEdgeZone | kEdgeGhost, x, y);
    return 0;
  }
  // Halving before adding keeps the sum in range. A fit of 11..14 is centred at 12.5 pixels, or
  // 200 units at 16 to the pixel.
  Fixed c = CharPosition((r->fitLo >> 1) + (r->fitHi >> 1), axis);
  add(lo, WrapFixed(static_cast<int64_t>(c) - r->halfWidth), kEdgeZone, hi, WrapFixed(static_cast<int64_t>(c) + r->halfWidth));
  return 0;
}

void FitNewStem(Fixed lo, Fixed hi, int32_t axis) {
  int32_t i = g_hintMemory.firstStem;
  while (i != kNoIndex && !(StemAxis(Stem(i)) == axis && Stem(i)->lo == lo && Stem(i)->hi == hi)) i = Stem(i)->next;
  if (i == kNoIndex) return;
  StemRecord* s = Stem(i);
  s->flags |= kStemFinalFit;
  s->prevLink = s->nextLink = kNoIndex;
  FitStemRecord(i);
  const Fixed* box = g_hints.inst->deviceBox;
  // d..c is the range for the fitted low edge and b..v the one for the high edge. Both start as
  // the font box, other stems narrow them, and the walk stops once neither has room left.
  int64_t d = box[axis ? 1 : 0], b = d, c = box[axis ? 3 : 2], v = c;
  bool sTop = s->flags & kStemTopGhost, sBottom = s->flags & kStemBottomGhost;
  for (int32_t k = g_hintMemory.firstStem; k != kNoIndex && !(d >= c && b >= v); k = Stem(k)->next) {
    const StemRecord* t = Stem(k);
    if (k == i || StemAxis(t) != axis || (StemGhost(t) && StemGhost(s))) continue;
    bool tTop = t->flags & kStemTopGhost, tBottom = t->flags & kStemBottomGhost;
    // A top ghost has no low edge to hold, nor a bottom ghost a high one. For a stem at 200..232
    // units, between 96..144 fitted 6..9 and 304..352 fitted 19..22, the low edge gets 6..19 and
    // the high edge 9..22.
    if (!sTop) {
      if (t->lo < lo && !tTop && t->fitLo > d) d = t->fitLo;
      if (t->lo > lo && !tTop) {
        if (t->fitLo < c) c = t->fitLo;
      } else if (t->hi > lo && !tBottom && t->fitHi < c) {
        c = t->fitHi;
      }
    }
    if (!sBottom) {
      if (t->hi < hi && !tBottom) {
        if (t->fitHi > b) b = t->fitHi;
      } else if (t->lo < hi && !tTop && t->fitLo > b) {
        b = t->fitLo;
      }
      if (t->hi > hi && !tBottom && t->fitHi < v) v = t->fitHi;
    }
    // A shared edge within range shrinks that range to one value, so both stems get the same
    // fitted edge.
    if (t->lo == lo && d <= t->fitLo && t->fitLo <= c) d = c = t->fitLo;
    if (t->hi == hi && b <= t->fitHi && t->fitHi <= v) b = v = t->fitHi;
  }
  // Whole shifts come first to keep the width; after them the high edge pulls the low one along
  // only as far as d..c allows. A three-pixel stem above a box top of 30, with d at 19, shifts to
  // 30..33 and ends at 27..30.
  if (s->fitLo < d) Shift(s, d - s->fitLo);
  if (s->fitLo > c) Shift(s, c - s->fitLo);
  if (s->fitHi < b) {
    int64_t lo2 = static_cast<int64_t>(s->fitLo) + (b - s->fitHi);
    s->fitLo = static_cast<Fixed>(lo2 < c ? lo2 : c);
    s->fitHi = static_cast<Fixed>(b);
  }
  if (s->fitHi > v) {
    int64_t lo2 = static_cast<int64_t>(s->fitLo) - (s->fitHi - v);
    s->fitLo = static_cast<Fixed>(lo2 > d ? lo2 : d);
    s->fitHi = static_cast<Fixed>(v);
  }
  // Coming after the bounds, the one-pixel minimum outranks them: a stem 0.5 wide gains 0.25 at
  // each end.
  if (!StemGhost(s) && static_cast<int64_t>(s->fitHi) - s->fitLo < kFixedOne) {
    Fixed l = static_cast<Fixed>((kFixedOne - (static_cast<int64_t>(s->fitHi) - s->fitLo)) >> 1);
    s->fitHi = WrapFixed(static_cast<int64_t>(s->fitHi) + l);
    s->fitLo = WrapFixed(static_cast<int64_t>(s->fitLo) - l);
  }
  s->flags |= kStemPositioned;
  Fixed len = CharLength(WrapFixed(static_cast<int64_t>(s->fitHi) - s->fitLo), axis);
  s->halfWidth = (len < 0 ? -len : len) / 2;
}

void FitCounterStem(Fixed lo, Fixed hi, int32_t axis) {
  int32_t i = g_hintMemory.firstStem;
  while (i != kNoIndex && !(StemAxis(Stem(i)) == axis && Stem(i)->lo == lo && Stem(i)->hi == hi)) i = Stem(i)->next;
  if (i == kNoIndex) return;
  StemRecord* s = Stem(i);
  s->flags |= kStemFinalFit;
  s->prevLink = s->nextLink = kNoIndex;
  FitStemRecord(i);
  // This has to come before kStemPositioned is set, because a positioned stem is no longer shifted
  // against other positioned ones.
  ResolveOverlaps(i);
  bool loPinned = false, hiPinned = false;
  // Moves one edge onto a fitted position, the other following unless pinned or alone.
  auto move = [&](bool low, Fixed to, bool follow) {
    Fixed& edge = low ? s->fitLo : s->fitHi;
    Fixed& other = low ? s->fitHi : s->fitLo;
    int64_t by = static_cast<int64_t>(to) - edge;
    edge = to;
    if (follow && !(low ? hiPinned : loPinned)) other = WrapFixed(other + by);
  };
  auto order = [&](const StemRecord* t, bool follow) {
    for (int e = 0; e < 2; ++e) {
      bool low = e == 0;
      if (low ? loPinned : hiPinned) continue;
      Fixed ce = low ? s->lo : s->hi;
      for (int k = 0; k < 2; ++k) {
        Fixed te = k == 0 ? t->lo : t->hi, tf = k == 0 ? t->fitLo : t->fitHi;
        Fixed fe = low ? s->fitLo : s->fitHi;
        // Edges must keep the order they have in character units, and equal edges must be fitted
        // equally. A low edge at 195.2 units fitted to 12, against an edge at 192 fitted to 13,
        // moves to 13.
        if ((ce >= te && fe < tf) || (ce <= te && fe > tf)) move(low, tf, follow);
      }
    }
  };
  for (int32_t k = g_hintMemory.firstStem; k != kNoIndex; k = Stem(k)->next) {
    const StemRecord* t = Stem(k);
    if (k == i || StemAxis(t) != axis) continue;
    bool nested = s->devLo == t->devLo || (s->devLo >= t->devLo && s->devHi <= t->devHi) ||
                  (t->devLo >= s->devLo && t->devHi <= s->devHi);
    if (nested) {
      // g + h equals dw, so u is the low-side offset g rounded to whole pixels, and the stem keeps
      // its width. An inner 15..16 in 10..16 gives dw = -5, g = -5, h = 0 and u = -5, which leaves
      // 15..16. Equal widths leave u at 0 and put the stem exactly on t.
      int64_t dw = (static_cast<int64_t>(s->fitHi) - s->fitLo) - (static_cast<int64_t>(t->fitHi) - t->fitLo);
      int64_t g = static_cast<int64_t>(t->fitLo) - s->fitLo, h = static_cast<int64_t>(s->fitHi) - t->fitHi;
      int64_t u = 0;
      if (g + h != 0) {
        Frac f = FracDiv(static_cast<Fixed>(g), static_cast<Fixed>(g + h));
        u = FracMul(static_cast<Fixed>(dw), f);
        u = (u + 0x8000) & ~int64_t{0xFFFF};
      }
      if (!loPinned) s->fitLo = WrapFixed(t->fitLo - u);
      if (!hiPinned) s->fitHi = WrapFixed(t->fitHi - u + dw);
    }
    // The first pass carries the opposite edge along to keep the width; the second moves single
    // edges that are still out of order, at the cost of width.
    order(t, true);
    order(t, false);
    // The first stem in the list that shares an edge decides it; a pinned edge is not moved again
    // by later stems.
    if (t->hi == hi && !hiPinned) s->fitHi = t->fitHi, hiPinned = true;
    if (t->lo == lo && !loPinned) s->fitLo = t->fitLo, loPinned = true;
    if (loPinned && hiPinned) break;
  }
  s->flags |= kStemPositioned;
  Fixed len = CharLength(WrapFixed(static_cast<int64_t>(s->fitHi) - s->fitLo), axis);
  s->halfWidth = (len < 0 ? -len : len) / 2;
}
