/*
 * Lays a page-aligned grid over the area's box and walks it band by band, left to right. Cells
 * that overlap the area and pass the caller's test form horizontal runs, and a finished run either
 * lengthens the rectangle added last or becomes a new one. Cells and runs keep inclusive edges
 * until the merged result is turned back to the area's own convention. The caller owns the result
 * and releases it with PoolDelete.
 */
#include "recognizer/layout/regionfind/gridselect.h"

#include <algorithm>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/areaalgebra.h"

namespace {

// Whether the cell lies in the area: always for one rectangle; else the
// first member (in order of tops) that overlaps it.
bool CellInArea(const kwRectSet& area, const kwRect& cell) {
  // The grid spans only the bands and columns the box touches, so every cell already meets a lone
  // rectangle.
  if (area.Count() == 1) return true;
  const bool inclusive = area.IsInclusive();
  for (int32_t i = 0; i < area.Count(); ++i) {
    const kwRect& r = *area.GetAt(i);
    if (r.top > cell.bottom + (inclusive ? 1 : 0)) continue;
    bool side = false, overlap = false;
    RectsAdjoin(cell, r, true, inclusive, &side, &overlap);
    if (overlap) return true;
  }
  return false;
}

}  // namespace

Status GridSelectArea(kwRectSet& area, int16_t a, int16_t b, GridCellTest test, void* context, kwRectSet** result,
                      bool* singleRun) {
  *result = nullptr;
  if (singleRun) *singleRun = true;
  if (a == 0 || b == 0) return kStatusWrongObject;
  kwRect box = area.GetBox();
  // With a = 10, an exclusive bottom of 20 becomes 19, so the last band is 1 and no empty band 2
  // is visited.
  if (!area.IsInclusive()) {
    --box.bottom;
    --box.right;
  }
  kwRectSet* out = NewArea(true);
  if (!out) return kStatusNoMemory;
  bool single = true;
  kwRect* last = nullptr;
  auto fail = [&] {
    PoolDelete(out);
    return kStatusNoMemory;
  };
  const int32_t firstBand = box.top / a, lastBand = box.bottom / a;
  const int32_t firstColumn = box.left / b, lastColumn = box.right / b;
  for (int32_t i = firstBand; i <= lastBand && box.top <= box.bottom; ++i) {
    const int16_t top = static_cast<int16_t>(a * i);
    const int16_t bottom = static_cast<int16_t>(std::min<int32_t>(a * i + a - 1, box.bottom));
    bool open = false;
    int32_t runLeft = 0, runRight = -1;
    for (int32_t j = firstColumn; j <= lastColumn && box.left <= box.right; ++j) {
      kwRect cell;
      cell.top = top;
      cell.bottom = bottom;
      cell.left = static_cast<int16_t>(b * j);
      cell.right = static_cast<int16_t>(std::min<int32_t>(b * j + b - 1, box.right));
      const bool selected = CellInArea(area, cell) && test(cell, context);
      if (selected) {
        if (!open) {
          open = true;
          runLeft = cell.left;
          if (runRight > 0) single = false;
        }
        runRight = cell.right;
      }
      // The last column closes a run as well, or a run reaching the right edge would never be
      // added.
      const bool close = open && (!selected || j == lastColumn);
      if (!close) continue;
      open = false;
      // Equal runs in touching bands grow one rectangle: rows 0..9 followed by 10..19 become
      // 0..19.
      if (last && last->left == runLeft && last->right == runRight && last->bottom == top - 1) {
        if (out->SetBottom(last, bottom) != kStatusOk) return fail();
      } else {
        if (out->AddNew(top, bottom, static_cast<int16_t>(runLeft), static_cast<int16_t>(runRight)) != kStatusOk)
          return fail();
        last = nullptr;
        // AddNew reports only a status, so the new rectangle is found again by its edges.
        for (int32_t k = out->Count() - 1; k >= 0 && !last; --k) {
          kwRect* m = out->GetAt(k);
          if (m->top == top && m->bottom == bottom && m->left == runLeft && m->right == runRight) last = m;
        }
      }
    }
  }
  if (out->Count() == 0) {
    PoolDelete(out);
    return kStatusOk;
  }
  bool changed = false;
  if (out->MergeVertical(&changed) != kStatusOk) return fail();
  if (!area.IsInclusive()) out->ToExclusive();
  out->Recompute();
  *result = out;
  if (singleRun) *singleRun = single;
  return kStatusOk;
}
