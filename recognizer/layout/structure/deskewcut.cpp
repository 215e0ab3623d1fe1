#include "recognizer/layout/structure/deskewcut.h"

#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// The first table index whose entry lies beyond the position.
int32_t FirstAfter(const int16_t* table, int16_t count, int32_t position) {
  int32_t lo = 0, hi = count;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (table[mid] <= position)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The slice [along0, along1] x [cross0, cross1] into the area, turned back
// to rows and columns; 9011 when it cannot be added.
Status AddSlice(kwRectSet* area, bool alongColumns, int32_t along0, int32_t along1, int32_t cross0, int32_t cross1) {
  if (cross0 > cross1 || along0 > along1) return kStatusOk;
  const auto a0 = static_cast<int16_t>(along0), a1 = static_cast<int16_t>(along1);
  const auto c0 = static_cast<int16_t>(cross0), c1 = static_cast<int16_t>(cross1);
  // Row cuts: the table runs along the columns, the cut is on rows.
  return alongColumns ? area->AddNew(a0, a1, c0, c1) : area->AddNew(c0, c1, a0, a1);
}

}  // namespace

int16_t StepShift(const int16_t* table, int16_t count, int32_t position) {
  if (!table || count <= 0) return 0;
  return static_cast<int16_t>(FirstAfter(table, count, position));
}

int32_t BuildStepTable(const kwSlope& slope, int16_t extent, int16_t** table, int16_t* count) {
  *table = nullptr;
  *count = 0;
  const int32_t run = Abs(slope.run), rise = Abs(slope.rise);
  if (rise == 0 || run == 0 || extent <= 0) return 3;
  // Entry j stands where the rounded shift |rise| x p / run reaches j.
  const int64_t total64 = (int64_t{rise} * (extent - 1) * 2 + run) / (2 * int64_t{run});
  const int32_t total = static_cast<int32_t>(total64 > 32000 ? 32000 : total64);
  if (total <= 0) return 3;
  auto* t = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(total), 0, PoolGlobals().ksPool));
  if (!t) return 6;
  for (int32_t j = 1; j <= total; ++j) {
    // The least p with (2 x rise x p + run) / (2 x run) >= j.
    const int64_t p = (int64_t{2} * j * run - run + 2 * rise - 1) / (2 * rise);
    t[j - 1] = static_cast<int16_t>(p < 0 ? 0 : (p > 32767 ? 32767 : p));
  }
  *table = t;
  *count = static_cast<int16_t>(total);
  return 3;
}

namespace {

// A new table of the slope in place of the slot's old one: 3, or 6 with the
// old one kept.
int32_t RebuildTable(const kwSlope& slope, int16_t** slot, int16_t* count) {
  int16_t* table = nullptr;
  int16_t n = 0;
  if (BuildStepTable(slope, LayoutRoutines().stepExtent, &table, &n) == 6) return 6;
  if (*slot) PoolFree(*slot);
  *slot = table;
  *count = n;
  return 3;
}

}  // namespace

int32_t SetPageTransform(const kwSlope& slope) {
  kwLayoutRoutineState& s = LayoutRoutines();
  int16_t count = 0;
  if (RebuildTable(slope, &s.ownPageSteps, &count) == 6) return 6;
  s.pageSlope = slope;
  s.explicitSteps = s.ownPageSteps;
  s.explicitStepCount = count;
  return 3;
}

int32_t PrepareSlopeSteps(const kwSlope& slope) {
  kwLayoutRoutineState& s = LayoutRoutines();
  if (s.engine.prepareTransformTables) return s.engine.prepareTransformTables(1, slope);
  if (s.slopeSteps && s.slopeStepsSlope.run == slope.run && s.slopeStepsSlope.rise == slope.rise) return 3;
  if (RebuildTable(slope, &s.slopeSteps, &s.slopeStepCount) == 6) return 6;
  s.slopeStepsSlope = slope;
  return 3;
}

void DeskewedBox(const kwRect& rect, kwRect* out) {
  const kwLayoutRoutineState& s = LayoutRoutines();
  if (s.engine.transformRect) {
    s.engine.transformRect(rect, out);
    return;
  }
  *out = rect;
  const int32_t rise = s.pageSlope.rise;
  if (rise == 0) return;
  const int32_t sign = rise > 0 ? 1 : -1;
  const int16_t* t = s.explicitSteps;
  const int16_t n = s.explicitStepCount;
  // A pixel's deskewed row is its row less s x k(column); its deskewed
  // column its column plus s x k(row). The shifts grow with the position.
  const int32_t kl = StepShift(t, n, rect.left), kr = StepShift(t, n, rect.right);
  const int32_t kt = StepShift(t, n, rect.top), kb = StepShift(t, n, rect.bottom);
  const int32_t rowShiftLo = sign > 0 ? kl : -kr, rowShiftHi = sign > 0 ? kr : -kl;
  const int32_t colShiftLo = sign > 0 ? kt : -kb, colShiftHi = sign > 0 ? kb : -kt;
  out->top = static_cast<int16_t>(rect.top - rowShiftHi);
  out->bottom = static_cast<int16_t>(rect.bottom - rowShiftLo);
  out->left = static_cast<int16_t>(rect.left + colShiftLo);
  out->right = static_cast<int16_t>(rect.right + colShiftHi);
}

int32_t SplitRectAtDeskewedLine(const kwRect& rect, int16_t e, kwRectSet** first, kwRectSet** second,
                                bool usePageSlope, const kwSlope* slope) {
  *first = *second = nullptr;
  kwLayoutRoutineState& s = LayoutRoutines();
  const int16_t* table = nullptr;
  int16_t count = 0;
  int32_t rise = 0;
  if (usePageSlope) {
    rise = s.pageSlope.rise;
    table = s.explicitSteps;
    count = s.explicitStepCount;
  } else {
    if (!slope) return 5;
    if (PrepareSlopeSteps(*slope) == 6) return 6;
    rise = slope->rise;
    if (s.engine.prepareTransformTables) {
      table = s.engineSlopeSteps;
      count = s.engineSlopeStepCount;
    } else {
      table = s.slopeSteps;
      count = s.slopeStepCount;
    }
  }
  // Along: the coordinate the table runs on; cross: the one the line cuts.
  const bool alongColumns = s.CutAlongColumns != 0;
  const int32_t along0 = alongColumns ? rect.top : rect.left, along1 = alongColumns ? rect.bottom : rect.right;
  const int32_t cross0 = alongColumns ? rect.left : rect.top, cross1 = alongColumns ? rect.right : rect.bottom;
  if (along0 > along1 || cross0 > cross1) return 5;
  int32_t sign = rise > 0 ? 1 : -1;
  if (alongColumns) sign = -sign;
  if (rise == 0 || count <= 0) {
    table = nullptr;
    count = 0;
  }
  auto lineAt = [&](int32_t along) { return e + sign * StepShift(table, count, along); };
  const int32_t l0 = lineAt(along0), l1 = lineAt(along1);
  // Every pixel on one side: the line at or before the low edge at both
  // ends, or beyond the high edge at both.
  if ((l0 <= cross0 && l1 <= cross0) || (l0 > cross1 && l1 > cross1)) return 5;
  kwRectSet* a = NewArea(true);
  kwRectSet* b = NewArea(true);
  Status st = (a && b) ? kStatusOk : kStatusNoMemory;
  // Runs of along positions with one shift: each slice cut at the line.
  int32_t at = along0;
  int32_t next = count > 0 ? FirstAfter(table, count, along0) : 0;
  while (st == kStatusOk && at <= along1) {
    const int32_t runEnd = next < count && table[next] - 1 < along1 ? table[next] - 1 : along1;
    const int32_t line = lineAt(at);
    st = AddSlice(a, alongColumns, at, runEnd, cross0, line - 1 < cross1 ? line - 1 : cross1);
    if (st == kStatusOk) st = AddSlice(b, alongColumns, at, runEnd, line > cross0 ? line : cross0, cross1);
    at = runEnd + 1;
    while (next < count && table[next] <= at) ++next;
  }
  if (st != kStatusOk) {
    if (a) PoolDelete(a);
    if (b) PoolDelete(b);
    return 6;
  }
  a->Recompute();
  b->Recompute();
  *first = a;
  *second = b;
  return 3;
}

int32_t ClipRectToDeskewedWindow(const kwRect& rect, int16_t top, int16_t bottom, int16_t left, int16_t right,
                                 kwRectSet** area) {
  *area = nullptr;
  kwLayoutRoutineState& s = LayoutRoutines();
  kwRect box;
  DeskewedBox(rect, &box);
  s.CutAlongColumns = 1;
  if (box.bottom < top || bottom < box.top || box.right < left || right < box.left) return 3;
  kwRectSet* result = nullptr;
  if (box.top >= top && box.bottom <= bottom && box.left >= left && box.right <= right) {
    result = NewArea(true);
    if (!result || result->AddCopy(rect) != kStatusOk) {
      if (result) PoolDelete(result);
      return 6;
    }
    *area = result;
    return 3;
  }
  struct Cut {
    bool wanted;
    uint8_t alongColumns;
    int32_t position;
    bool keepFirst;
  } cuts[] = {
      {box.top < top, 0, top, false},
      {bottom < box.bottom, 0, bottom + 1, true},
      {box.left < left, 1, left, false},
      {right < box.right, 1, right + 1, true},
  };
  for (const Cut& c : cuts) {
    if (!c.wanted) continue;
    s.CutAlongColumns = c.alongColumns;
    kwRectSet* first = nullptr;
    kwRectSet* second = nullptr;
    const int32_t r = SplitRectAtDeskewedLine(rect, static_cast<int16_t>(c.position), &first, &second, true, nullptr);
    if (r == 6) {
      AreaDeleteChain(&result);
      s.CutAlongColumns = 1;
      return 6;
    }
    if (r != 3) continue;
    kwRectSet* kept = c.keepFirst ? first : second;
    PoolDelete(c.keepFirst ? second : first);
    if (!result) {
      result = kept;
      continue;
    }
    const Status st = AreaIntersect(result, *kept, nullptr);
    AreaDeleteChain(&kept);
    if (st != kStatusOk) {
      AreaDeleteChain(&result);
      s.CutAlongColumns = 1;
      return 6;
    }
  }
  s.CutAlongColumns = 1;
  *area = result;
  return 3;
}

int32_t ClipAreaToRect(const kwRect& box, int16_t top, int16_t bottom, int16_t left, int16_t right,
                       kwRectSet** area) {
  const int32_t r = ClipRectToDeskewedWindow(box, top, bottom, left, right, area);
  if (r != 3) return r;
  if (*area && (*area)->Count() == 0) AreaDeleteChain(area);
  return 3;
}
