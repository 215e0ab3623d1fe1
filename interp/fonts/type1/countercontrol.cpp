// Stem resolution after the hint prepass: records fitted and made consistent,
// chains of stems that see each other equalised, then the final rounding.
#include "interp/fonts/type1/countercontrol.h"

#include "interp/fonts/type1/counterchain.h"
#include "interp/fonts/type1/fixedops.h"
#include "interp/fonts/type1/hintmemory.h"
#include "interp/fonts/type1/stemfit.h"
#include "interp/fonts/type1/stemresolve.h"

namespace {

// Turns recorded stems into fitted ones along two routes. ResolveStems fits the records, resolves
// overlaps, links neighbours and lets CounterControl pick the links whose stems see each other,
// build the deepest chains and equalise them one at a time. CounterHints instead reads groups from
// the stored counter values, finds or adds their stems and equalises each group. Both routes end
// in FinalRounding once the stems are placed. The records live in g_hintMemory, where a failure is
// also noted; the caller's work block holds the sorted stem array, with the qualified links behind
// it.
constexpr int32_t kMaxBounds = 24;
constexpr int32_t kMaxCounterGroups = 64;
constexpr Fixed kCounterExtent = 1000 * kFixedOne;

int64_t Units(Fixed v) { return static_cast<int64_t>(v) >> 16; }

// Length of the common extent of two stems (whole units; <= 0: none).
int64_t Common(const StemRecord *a, const StemRecord *b, int64_t *from, int64_t *to) {
  *from = Units(a->extentMin > b->extentMin ? a->extentMin : b->extentMin);
  *to = Units(a->extentMax < b->extentMax ? a->extentMax : b->extentMax);
  return *to - *from;
}

// Two linked stems see each other past the stems between them in the array.
bool Qualifies(const StemLink *l, const int32_t *array, int32_t stems) {
  const StemRecord *up = Stem(l->upper);
  const StemRecord *low = Stem(l->lower);
  int64_t from, to;
  int64_t total = Common(up, low, &from, &to);
  if (total <= 0) return false;
  // Pairs of bounds, one pair for each stretch still visible; the stems in between cut their own
  // extents out.
  int64_t bounds[kMaxBounds] = {from, to};
  int32_t n = 2;
  // The index fields are array positions, so StemArray must have run since stems were last added.
  int32_t a = up->index < low->index ? up->index : low->index;
  int32_t b = up->index < low->index ? low->index : up->index;
  for (int32_t k = a + 1; k < b && k < stems; ++k) {
    const StemRecord *r = Stem(array[k]);
    if (StemGhost(r)) continue;
    int64_t cutFrom = Units(r->extentMin), cutTo = Units(r->extentMax);
    if (cutTo <= cutFrom) continue;
    // A cut can lie strictly inside one stretch at most, because the stretches do not overlap, so
    // a pass adds no more than two bounds.
    int64_t next[kMaxBounds + 2];
    int32_t m = 0;
    bool room = true;
    for (int32_t i = 0; i < n && room; i += 2) {
      int64_t lo = bounds[i], hi = bounds[i + 1];
      if (cutTo <= lo || cutFrom >= hi) {
        next[m++] = lo;
        next[m++] = hi;
        continue;
      }
      if (cutFrom > lo) next[m++] = lo, next[m++] = cutFrom;
      if (cutTo < hi) next[m++] = cutTo, next[m++] = hi;
      if (m > kMaxBounds) room = false;
    }
    if (!room) continue;  // too many pieces: this removal is skipped
    for (int32_t i = 0; i < m; ++i) bounds[i] = next[i];
    n = m;
  }
  int64_t left = 0;
  for (int32_t i = 0; i < n; i += 2) left += bounds[i + 1] - bounds[i];
  // At least half of the common extent must stay visible. Of 0..100, a stem covering 20..60 leaves
  // 60 and the link counts; one covering 20..80 leaves 40 and it does not.
  return left > 0 && 2 * left >= total;
}

}  // namespace

// The flags choose the path: zone stems stay as they are, stems with kStemFinalFit are fitted anew
// from lo and hi, remaining ghosts are left alone, and the rest, such as members of long equalised
// chains, are adjusted from their current fitted edges.
void FinalRounding() {
  for (int32_t i = g_hintMemory.firstStem; i != kNoIndex; i = Stem(i)->next) {
    StemRecord *r = Stem(i);
    int32_t axis = StemAxis(r);
    // A stem that a zone placed keeps its place (refitting it by its centre
    // would take it off the zone).
    if ((r->flags & kStemFinalFit) && !(r->flags & kStemZone)) {
      FitCounterStem(r->lo, r->hi, axis);
      continue;
    }
    if (r->flags & kStemZone) continue;
    if (StemGhost(r)) continue;
    Fixed a = DeviceLength(WrapFixed(2 * static_cast<int64_t>(r->halfWidth)), axis);
    if (a < 0) a = -a;
    int64_t b = ((static_cast<int64_t>(a) & ~int64_t{0xFFFF}) - r->width + kFixedOne) >> 1;
    r->fitLo = WrapFixed((static_cast<int64_t>(r->fitLo) - b) & ~int64_t{0xFFFF});
    r->fitHi = WrapFixed((static_cast<int64_t>(r->fitHi) + b) & ~int64_t{0xFFFF});
  }
}

namespace {

// The stem array: vertical stems by low edge, then horizontal ones (a
// selection sort keeping the first of equal values), each record's index
// set. Room for extra pointers after it; nullptr when the block cannot grow.
int32_t *StemArray(WorkBuffer *block, int32_t extra, int32_t *count) {
  HintMemory &m = g_hintMemory;
  uint32_t need = static_cast<uint32_t>(m.stemCount + extra) * sizeof(int32_t);
  if (!block) return nullptr;
  if (block->size < need || !block->data) {
    FontProgramCallbacks *cb = m.callbacks;
    if (!cb || !cb->growBuffer || !cb->growBuffer(block, need - (block->data ? block->size : 0), 0) || !block->data ||
        block->size < need)
      return nullptr;
  }
  int32_t *array = static_cast<int32_t *>(block->data);
  int32_t n = 0;
  for (int32_t axis = 0; axis < 2; ++axis)
    for (int32_t i = m.firstStem; i != kNoIndex; i = Stem(i)->next)
      if (StemAxis(Stem(i)) == axis) array[n++] = i;
  for (int32_t i = 0; i < n; ++i) {
    int32_t k = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (StemAxis(Stem(array[j])) == StemAxis(Stem(array[k])) && Stem(array[j])->lo < Stem(array[k])->lo) k = j;
    int32_t t = array[i];
    array[i] = array[k];
    array[k] = t;
  }
  for (int32_t i = 0; i < n; ++i) Stem(array[i])->index = static_cast<int16_t>(i);
  *count = n;
  return array;
}

void RecomputeWidths() {
  for (int32_t i = g_hintMemory.firstStem; i != kNoIndex; i = Stem(i)->next) {
    StemRecord *r = Stem(i);
    int64_t w = static_cast<int64_t>(r->fitHi) - r->fitLo;
    r->width = WrapFixed(w < 0 ? -w : w);
  }
}

}  // namespace

int32_t CounterControl(WorkBuffer *block, Fixed c) {
  HintMemory &m = g_hintMemory;
  if (m.stemCount == 0) return 1;
  int32_t n = 0;
  // Asks for room for the links as well, since as many as linkCount of them may qualify.
  int32_t *array = StemArray(block, m.linkCount, &n);
  if (!array) return 0;
  for (int32_t i = 0; i < n; ++i) {
    // This is the default; Equalise takes it back for chains of more than two links.
    Stem(array[i])->flags |= kStemFinalFit;
    Stem(array[i])->depth = 0;
  }
  int32_t *links = array + n;
  int32_t q = 0;
  for (int32_t l = m.firstLink; l != kNoIndex; l = Link(l)->next)
    if (Qualifies(Link(l), array, n)) links[q++] = l;
  // Chains: each stem's deepest predecessor below it.
  auto shared = [](int32_t link) {
    int64_t from, to;
    return Common(Stem(Link(link)->upper), Stem(Link(link)->lower), &from, &to);
  };
  // Finds the longest chains in a single pass: with links A-B, B-C and A-C, C first gets depth 1
  // from A, then 2 through B, and its nextLink moves to B-C. This relies on a link's lower stem
  // coming before its upper one in the array.
  for (int32_t i = 0; i < n; ++i) {
    int32_t s = array[i];
    for (int32_t k = 0; k < q; ++k) {
      StemLink *l = Link(links[k]);
      if (l->lower != s) continue;
      StemRecord *up = Stem(l->upper);
      if (StemPositioned(up)) continue;
      int32_t depth = Stem(s)->depth + 1;
      bool take = up->depth < depth;
      // Equal depth is settled by the longer common extent, then by the smaller gap.
      if (!take && up->depth == depth && up->nextLink != kNoIndex) {
        int64_t mine = shared(links[k]), theirs = shared(up->nextLink);
        take = mine > theirs || (mine == theirs && l->gap < Link(up->nextLink)->gap);
      }
      if (take) {
        up->depth = static_cast<int16_t>(depth);
        up->nextLink = links[k];
      }
    }
  }
  // The deepest chain goes first, so long runs are equalised before shorter ones that share their
  // stems, which then find those stems positioned.
  for (int32_t round = 0; round <= n; ++round) {
    int32_t start = kNoIndex;
    for (int32_t i = 0; i < n; ++i) {
      const StemRecord *r = Stem(array[i]);
      if (!StemPositioned(r) && r->depth > 0 && (start == kNoIndex || r->depth > Stem(start)->depth)) start = array[i];
    }
    if (start == kNoIndex) break;
    // Extended upward by its nearest stem above.
    int32_t top = start, best = kNoIndex;
    for (int32_t k = 0; k < q; ++k) {
      StemLink *l = Link(links[k]);
      if (l->lower != start || StemPositioned(Stem(l->upper))) continue;
      if (best == kNoIndex || l->gap < Link(best)->gap) best = links[k];
    }
    if (best != kNoIndex) {
      top = Link(best)->upper;
      Stem(top)->nextLink = best;
    }
    EqualiseChain(top, c);
    // Placed stems drop to depth 0, so what is left of other chains is counted afresh from them; a
    // stem whose nextLink leads to a placed one now has depth 1.
    for (int32_t i = 0; i < n; ++i) {
      StemRecord *r = Stem(array[i]);
      if (StemPositioned(r)) {
        r->depth = 0;
        continue;
      }
      r->depth = r->nextLink == kNoIndex ? 0 : static_cast<int16_t>(Stem(Link(r->nextLink)->lower)->depth + 1);
    }
  }
  FinalRounding();
  return 1;
}

void ResolveStems(WorkBuffer *block, Fixed c) {
  HintMemory &m = g_hintMemory;
  for (int32_t i = m.firstStem; i != kNoIndex; i = Stem(i)->next) {
    StemRecord *r = Stem(i);
    if (StemAxis(r) == 1)
      FitHStem(r->lo, r->hi, 0, i);
    else
      FitStemRecord(i);
  }
  // A separate pass, so that no stem is resolved against one not yet fitted.
  for (int32_t i = m.firstStem; i != kNoIndex; i = Stem(i)->next) ResolveOverlaps(i);
  RecomputeWidths();
  LinkNeighbours();
  if (m.failure) return;
  if (!CounterControl(block, c)) m.failure = true;
}

void CounterHints(Fixed sbx, Fixed sby, WorkBuffer *block, Fixed c) {
  HintMemory &m = g_hintMemory;
  const Fixed *values = CounterValues();
  int32_t k = m.valueCount;  // read backward from the last value
  if (!values || k <= 0) {
    m.failure = true;
    return;
  }
  // Stems recorded before the counter values are fitted first, as after a prepass.
  for (int32_t i = m.firstStem; i != kNoIndex; i = Stem(i)->next) {
    if (StemPositioned(Stem(i))) continue;
    if (StemAxis(Stem(i)) == 1)
      FitHStem(Stem(i)->lo, Stem(i)->hi, 0, i);
    else
      FitStemRecord(i);
  }
  int32_t groups = 0;
  for (int32_t axis = 1; axis >= 0 && k > 0; --axis) {
    Fixed origin = axis ? sby : sbx;
    // Horizontal groups (axis 1) come first in reading order, and each axis is led by its group
    // count in 16.16.
    int32_t count = values[--k] >> 16;
    for (int32_t g = 0; g < count; ++g) {
      // Counted over both axes; the 64th group already fails.
      if (++groups >= kMaxCounterGroups) {
        m.failure = true;
        return;
      }
      Fixed end = origin;
      int32_t prev = kNoIndex;  // the group's stems are linked from its first upward
      for (;;) {
        if (k < 2) {
          m.failure = true;
          return;
        }
        // Each stem is a start, relative to the previous end, and a width whose negative sign
        // closes the group. From origin 0, the values 100, 50, 80, -50 in reading order give the
        // stem 100..150, then a = 230 and b = 180: the stem 180..230 and the end of the group.
        Fixed start = values[--k];
        Fixed delta = values[--k];
        if (delta == 0) {
          m.failure = true;
          return;
        }
        Fixed a = WrapFixed(static_cast<int64_t>(end) + start);
        Fixed b = WrapFixed(static_cast<int64_t>(a) + delta);
        end = b;
        Fixed lo = delta > 0 ? a : b, hi = delta > 0 ? b : a;
        g_hints.bottom = a;
        g_hints.rawWidth = delta;
        int32_t s = FindStem(lo, hi, axis);
        if (s == kNoIndex) {
          if (AddStemRecord(lo, hi, axis, WrapFixed(static_cast<int64_t>(hi) - lo)) != 1) {
            m.failure = true;
            return;
          }
          s = m.lastStem;
          StemRecord *r = Stem(s);
          r->extentMin = 0;
          r->extentMax = kCounterExtent;
          r->flags |= kStemFinalFit | kStemActive;
          FitStemRecord(s);
        }
        if (prev == kNoIndex) Stem(s)->nextLink = kNoIndex;  // the group's walk ends here
        // A stem named twice running would otherwise be linked to itself, and the walk in Equalise
        // would circle on it.
        if (prev != kNoIndex && prev != s) {
          int32_t l = AllocStemLink();
          if (l == kNoIndex) return;
          StemLink *link = Link(l);
          link->upper = s;
          link->lower = prev;
          link->gap = WrapFixed(static_cast<int64_t>(Stem(s)->devLo) - Stem(prev)->devHi);
          Stem(s)->nextLink = l;
        }
        prev = s;
        if (delta < 0) break;
      }
      for (int32_t i = m.firstStem; i != kNoIndex; i = Stem(i)->next) ResolveOverlaps(i);
      // Equalise adds up these widths, so they must follow the last change to the fitted edges. By
      // now prev is the last stem read, from which the links lead back to the group's first.
      RecomputeWidths();
      EqualiseCounterGroup(prev, c);
    }
  }
  int32_t n = 0;
  // Called for the index it sets in the records; the array itself is not read here.
  if (!StemArray(block, 0, &n)) {
    m.failure = true;
    return;
  }
  FinalRounding();
}
