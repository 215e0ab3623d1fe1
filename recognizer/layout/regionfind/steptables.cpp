/*
 * Turns slopes into step tables and uses them to shear coordinates, rectangles and block areas.
 * PrepareTransformTables fills one of two engine tables and publishes it to the layout routines;
 * ChooseStepTable picks the table and sign, and TransformRect moves the edges by the step counts
 * StepIndex returns. The explicit table is shared state that holds one slope at a time, so
 * preparing another slope replaces it for later calls that pass prepare as false. The ink box at
 * the end comes from block profiles and uses no table.
 */
#include "recognizer/layout/regionfind/steptables.h"

#include "recognizer/image/pageraster.h"
#include "recognizer/layout/regionfind/blockprofile.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/structure/deskewcut.h"
#include "recognizer/layout/structure/layoutblock.h"

int16_t ShearSign(const kwSlope& slope) {
  if (slope.run == 0 || slope.rise == 0) return 0;
  return (slope.run > 0) == (slope.rise > 0) ? 1 : -1;
}

int16_t StepIndex(const int16_t* steps, int16_t count, int32_t v) {
  if (count <= 0 || v < -1 || v >= steps[count - 1]) return 0;
  // Inside the table the index is the deskewed cuts' shift: the entries at
  // or before v.
  return StepShift(steps, count, v);
}

namespace {

// The layout routines cut with the engine's tables: the page table is their
// page transform's, the explicit one their second slot.
void PublishStepTable(int32_t which, const int16_t* table, int16_t count) {
  // The routines get a pointer to the engine's own array and a copy of its count, so a refill has
  // to be published again.
  kwLayoutRoutineState& r = LayoutRoutines();
  if (which == 1) {
    r.engineSlopeSteps = table;
    r.engineSlopeStepCount = count;
  } else {
    r.explicitSteps = table;
    r.explicitStepCount = count;
  }
}

}  // namespace

void PrepareTransformTables(int32_t which, const kwSlope& slope) {
  RegionEngineState& e = RegionEngine();
  int16_t* table = which == 1 ? e.explicitSteps : e.pageSteps;
  int16_t& count = which == 1 ? e.explicitStepCount : e.pageStepCount;
  // Cleared first, so that the paths which fill nothing leave an empty table and not the steps of
  // an earlier slope.
  count = 0;
  if (!table || !e.raster) {
    PublishStepTable(which, table, 0);
    return;
  }
  // The larger page extent is used because the same table serves row and column coordinates.
  const int32_t a = e.raster->cellColumns > e.raster->cellRows ? e.raster->cellColumns : e.raster->cellRows;
  const int32_t run = slope.run;
  const int32_t r = slope.rise < 0 ? -slope.rise : slope.rise;
  if (r == 0) {
    table[0] = static_cast<int16_t>(a);
    count = 1;
  } else if (run != 0) {
    // The number of steps is a * r / run rounded up, so that the last step lies at or beyond the
    // page extent, where StepIndex would drop to 0. For a = 200, rise 3 and run 100 this gives 6.
    int64_t n = (static_cast<int64_t>(a) * r + run - 1) / run;
    // A slope steeper than the tables were sized for keeps the steps that fit.
    if (n > e.stepCapacity) n = e.stepCapacity;
    if (n > 0) {
      for (int32_t k = 0; k < n; ++k) {
        // Step k + 1 lies at (k + 1) * run / r, rounded to nearest: for rise 3 and run 100 the
        // table reads 33, 67, 100, 133, 167, 200.
        const int64_t v = (r + 2 * static_cast<int64_t>(k + 1) * run) / (2 * r);
        table[k] = static_cast<int16_t>(v > 32767 ? 32767 : v);
      }
      count = static_cast<int16_t>(n);
    }
  }
  PublishStepTable(which, table, count);
}

// With prepare false the explicit table must already hold this slope; the sign is taken from the
// slope passed in, the steps from whatever was prepared last.
void ChooseStepTable(const kwSlope* slope, bool prepare, const int16_t** steps, int16_t* count, int16_t* sign) {
  RegionEngineState& e = RegionEngine();
  if (!slope) {
    *steps = e.pageSteps;
    *count = e.pageStepCount;
    *sign = ShearSign(e.pageSlope);
    return;
  }
  if (prepare) PrepareTransformTables(1, *slope);
  *steps = e.explicitSteps;
  *count = e.explicitStepCount;
  *sign = ShearSign(*slope);
}

void TransformRect(const kwRect& source, const kwSlope* slope, bool prepare, kwRect* result) {
  const int16_t* q = nullptr;
  int16_t n = 0, s = 0;
  ChooseStepTable(slope, prepare, &q, &n, &s);
  kwRect r = source;
  // A single entry gives index 0 for every coordinate, so such a table moves nothing and the
  // source is returned as it is.
  if (s != 0 && n > 1 && q) {
    const int32_t kl = StepIndex(q, n, source.left), kr = StepIndex(q, n, source.right);
    const int32_t kt = StepIndex(q, n, source.top), kb = StepIndex(q, n, source.bottom);
    // Columns shift by the row's steps and rows by the column's, and each edge takes the corner
    // that reaches furthest out. With steps 30, 60, 90, 120, columns 10..70 and rows 0..40, a
    // positive sign gives columns 10..71 and rows -2..40.
    if (s > 0) {
      r.left = static_cast<int16_t>(source.left + kt);
      r.right = static_cast<int16_t>(source.right + kb);
      r.top = static_cast<int16_t>(source.top - kr);
      r.bottom = static_cast<int16_t>(source.bottom - kl);
    } else {
      r.left = static_cast<int16_t>(source.left - kb);
      r.right = static_cast<int16_t>(source.right - kt);
      r.top = static_cast<int16_t>(source.top + kl);
      r.bottom = static_cast<int16_t>(source.bottom + kr);
    }
  }
  *result = r;
}

void GetRectSetBox(const kwRectSet& area, const kwSlope* slope, bool prepare, kwRect* box) {
  box->Set(0, -1, 0, -1);
  // Prepared once here, so the loop can pass false and not rebuild the table for each member.
  if (slope && prepare) PrepareTransformTables(1, *slope);
  for (int32_t i = 0; i < area.Count(); ++i) {
    kwRect m = *area.GetAt(i), t;
    // Exclusive edges lie one past the last cell; they are pulled in before the shear so that the
    // box is inclusive for either kind of set.
    if (!area.IsInclusive()) {
      m.bottom = static_cast<int16_t>(m.bottom - 1);
      m.right = static_cast<int16_t>(m.right - 1);
    }
    TransformRect(m, slope, false, &t);
    // The first member replaces the starting value, which would otherwise be merged in as if it
    // were a member.
    if (i == 0) {
      *box = t;
      continue;
    }
    if (t.top < box->top) box->top = t.top;
    if (t.left < box->left) box->left = t.left;
    if (t.bottom > box->bottom) box->bottom = t.bottom;
    if (t.right > box->right) box->right = t.right;
  }
}

int16_t ComputeBlockExtent(kwLayoutBlock* block, const kwSlope* slope, bool prepare, kwRect* box) {
  kwRect b;
  b.Set(0, -1, 0, -1);
  if (block->area) GetRectSetBox(*block->area, slope, prepare, &b);
  *box = b;
  const int16_t height = static_cast<int16_t>(b.bottom - b.top + 1);
  const int16_t width = static_cast<int16_t>(b.right - b.left + 1);
  // A vertical block swaps the sides: 30 wide and 80 high gives thickness 30 and length 80, a
  // horizontal one the reverse.
  if (block->vertical) {
    block->thickness = width;
    block->length = height;
  } else {
    block->thickness = height;
    block->length = width;
  }
  return block->length;
}

void FindBlockInkExtent(kwLayoutBlock* block, kwRect* rect) {
  kwBlockProfile* profile = RegionEngine().profile;
  if (!profile) {
    rect->Set(0, -1, 0, -1);
    return;
  }
  for (int16_t direction : {kRowProfile, kColumnProfile}) {
    int16_t origin = 0;
    profile->ProfileBlock(block, direction, nullptr, false, &origin, false, true);
    // Read after the call for this direction, because both passes use the same profile object.
    const int16_t* v = profile->raw;
    const int32_t n = profile->count;
    int32_t first = 0;
    while (first < n && v[first] <= 1) ++first;
    // Values of 1 or less count as blank, and last ends one past the final inked entry: 0, 3, 4, 0
    // at origin 10 gives 11 and 13. When nothing is inked, first runs to n and last to 0, which
    // inverts the rectangle.
    int32_t last = n;
    while (last > 0 && v[last] <= 1) --last;
    if (direction == kRowProfile) {
      rect->top = static_cast<int16_t>(origin + first);
      rect->bottom = static_cast<int16_t>(origin + last);
    } else {
      rect->left = static_cast<int16_t>(origin + first);
      rect->right = static_cast<int16_t>(origin + last);
    }
  }
}
