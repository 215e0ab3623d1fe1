/*
 * Rewrites an area as horizontal bands: the rows are cut wherever the covered columns can change,
 * and each band gets one inclusive rectangle per column interval. Stretches that follow each other
 * with equal intervals become one band, so overlapping members come out disjoint. A rebuild makes
 * the bands in a separate area first and then moves them into the original, which keeps its edge
 * convention. The int32_t results of these two steps are 3 for success and other values for
 * failure. The black pixel counts read the layout's shared raster.
 */
#include "recognizer/layout/structure/areabands.h"

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

struct Interval {
  int16_t left, right;  // inclusive
};

template <class T>
T* NewArray(int32_t count) {
  // Asks for at least one element, so that null can be read as a failed allocation even for an
  // empty area.
  return static_cast<T*>(PoolAlloc(sizeof(T) * static_cast<size_t>(count > 0 ? count : 1), 0, PoolGlobals().ksPool));
}

// The column intervals that the area covers on one row, sorted and with
// touching or overlapping ones joined; their number.
int32_t RowIntervals(const kwRectSet& area, kwRect* const* members, int32_t row, Interval* out) {
  const int32_t e = area.IsInclusive() ? 0 : 1;
  int32_t n = 0;
  for (int32_t i = 0; i < area.Count(); ++i) {
    const kwRect& r = *members[i];
    if (r.top > row) break;  // members sorted by top
    if (row > r.bottom - e || r.right - e < r.left) continue;
    out[n++] = {r.left, static_cast<int16_t>(r.right - e)};
  }
  StableMergeSort(out, n, [](const Interval& a, const Interval& b) { return a.left < b.left; });
  int32_t joined = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The + 1 joins neighbours: 0 to 4 and 5 to 9 become 0 to 9. An interval inside the last one,
    // such as 2 to 5 in 0 to 9, changes nothing.
    if (joined > 0 && out[i].left <= out[joined - 1].right + 1) {
      if (out[i].right > out[joined - 1].right) out[joined - 1].right = out[i].right;
    } else {
      out[joined++] = out[i];
    }
  }
  return joined;
}

bool SameIntervals(const Interval* a, int32_t na, const Interval* b, int32_t nb) {
  if (na != nb) return false;
  for (int32_t i = 0; i < na; ++i)
    if (a[i].left != b[i].left || a[i].right != b[i].right) return false;
  return true;
}

Status AddBand(kwRectSet* bands, int32_t top, int32_t bottom, const Interval* in, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    Status s = bands->AddNew(static_cast<int16_t>(top), static_cast<int16_t>(bottom), in[i].left, in[i].right);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

}  // namespace

int32_t BandsOfArea(const kwRectSet& area, kwRectSet** bandsOut) {
  *bandsOut = nullptr;
  kwRectSet* bands = NewArea(true);
  if (!bands) return 6;
  const int32_t count = area.Count();
  // Added here to get the row after the last covered one; RowIntervals uses the opposite value,
  // subtracting it to get the last covered one itself.
  const int32_t e = area.IsInclusive() ? 1 : 0;
  // The rows where the set of intervals can change: every top and every
  // row after a bottom.
  int32_t* rows = NewArray<int32_t>(2 * count);
  Interval* current = NewArray<Interval>(count);
  Interval* previous = NewArray<Interval>(count);
  kwRect** members = AreaMemberArray(area);
  Status s = rows && current && previous && (members || count == 0) ? kStatusOk : kStatusNoMemory;
  if (s == kStatusOk) {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
      const kwRect& r = *members[i];
      if (r.bottom + e <= r.top) continue;
      rows[n++] = r.top;
      rows[n++] = r.bottom + e;
    }
    // Squares on rows and columns 0 to 9 and 5 to 14 give the rows 0, 5, 10, 15, hence bands on
    // rows 0 to 4, 5 to 9 and 10 to 14.
    StableMergeSort(rows, n, [](int32_t a, int32_t b) { return a < b; });
    int32_t prevCount = 0, bandTop = 0, bandEnd = 0;
    for (int32_t k = 0; k + 1 < n && s == kStatusOk; ++k) {
      if (rows[k] == rows[k + 1]) continue;
      const int32_t from = rows[k], to = rows[k + 1] - 1;
      // No member starts or ends inside this stretch, so its first row speaks for all of it.
      const int32_t got = RowIntervals(area, members, from, current);
      if (prevCount > 0 && bandEnd == from - 1 && SameIntervals(current, got, previous, prevCount)) {
        bandEnd = to;
        continue;
      }
      if (prevCount > 0) s = AddBand(bands, bandTop, bandEnd, previous, prevCount);
      for (int32_t i = 0; i < got; ++i) previous[i] = current[i];
      prevCount = got;
      bandTop = from;
      bandEnd = to;
    }
    // A band is written only when a different one follows, so the last is still pending here.
    if (s == kStatusOk && prevCount > 0) s = AddBand(bands, bandTop, bandEnd, previous, prevCount);
  }
  if (rows) PoolFree(rows);
  if (current) PoolFree(current);
  if (previous) PoolFree(previous);
  if (members) PoolFree(members);
  if (s != kStatusOk) {
    PoolDelete(bands);
    return 6;
  }
  bands->Recompute();
  *bandsOut = bands;
  return 3;
}

int32_t AreaRebuildAsBands(kwRectSet** areaRef) {
  if (!areaRef || !*areaRef) return 4;
  kwRectSet* area = *areaRef;
  // A single rectangle is a band already.
  if (area->Count() <= 1) return 3;
  kwRectSet* bands = nullptr;
  if (BandsOfArea(*area, &bands) != 3) return 6;
  // The bands go in only once they are all there: the area never holds a
  // part of them.
  area->RemoveAll();
  // Turns the inclusive bands into the area's own convention and frees their temporary area.
  return AreaMoveRects(area, &bands, true) == kStatusOk ? 3 : 6;
}

int32_t CountAreaBlackPixels(const kwRectSet& area) {
  const kwPageRaster* raster = LayoutRoutines().raster;
  if (!raster) return 0;
  const int32_t e = area.IsInclusive() ? 0 : 1;
  int32_t total = 0;
  // Members are counted one by one, so the total equals the area's black pixels only if they do
  // not overlap.
  for (int32_t i = 0; i < area.Count(); ++i) {
    const kwRect& r = *area.GetAt(i);
    total += raster->CountInRect(r.left, r.top, r.right - e, r.bottom - e);
  }
  return total;
}

int32_t CountBlockBlackPixels(const kwLayoutBlock* block) {
  return block && block->area ? CountAreaBlackPixels(*block->area) : 0;
}
