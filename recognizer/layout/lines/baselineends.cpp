/*
 * Finds where baselines cross the outline of a text block and stores the crossings as pairs of end
 * points on the block. ComputeBaselineEndPoints builds the outline ring, obtains the profile
 * origin and the marked lines, and calls FindBaselineEnds for each marked line; that walks the
 * ring twice, once per kind of side, testing each side through TestSideCrossing and
 * EdgeLineCrossing. Line direction, slant sign and step table are read from LayoutRoutines and
 * must be set beforehand. The crossings sit in one static array that the next search overwrites,
 * so they have to be read before it.
 */
#include "recognizer/layout/lines/baselineends.h"

#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"

namespace {

using V = kwOutlineVertex;

// Both passes fill this array: the first pass's crossings come first and the second pass's follow
// directly.
kwSideCrossing gCrossings[kMaxCrossings];

// The number of step-table entries at most v.
int32_t StepIndex(int32_t v) {
  const kwLayoutRoutineState& s = LayoutRoutines();
  // Counting stops at the first larger entry, so the table must ascend. With steps 50 and 150, v =
  // 10 gives 0, v = 50 gives 1 and v = 200 gives 2.
  int32_t k = 0;
  while (k < s.stepCount && s.steps[k] <= v) ++k;
  return k;
}

bool FirstKind(const V* v, bool vertical) { return v->kind == (vertical ? kSideTop : kSideLeft); }
bool SecondKind(const V* v, bool vertical) { return v->kind == (vertical ? kSideBottom : kSideRight); }

void ResetServices() { BaselineServices() = kwBaselineServices{}; }

}  // namespace

const kwSideCrossing* BaselineCrossings() { return gCrossings; }

// The first use registers the reset, which puts the callbacks back to null; the profile has to be
// registered again after that.
kwBaselineServices& BaselineServices() {
  static kwBaselineServices services;
  static bool registered = false;
  if (!registered) {
    registered = true;
    RegisterStateReset(ResetServices);
  }
  return services;
}

// Fills x, y and step even when the line passes beyond the side's span, but leaves position alone
// then; an empty span returns before anything is written. With steps 50 and 150, a positive slant
// and c = 20, a right side at column 200 is met at row 22 with step 1.
int32_t EdgeLineCrossing(const V* side, int16_t c, int16_t* x, int16_t* y, int16_t* step, int16_t* position) {
  int16_t lo = 0, hi = 0;
  side->GetEdgeSpan(&lo, &hi);
  if (hi < lo) return 4;
  const bool positive = LayoutRoutines().slantSign > 0;
  int32_t along = 0, k = 0;
  if (side->kind == kSideLeft || side->kind == kSideRight) {
    k = StepIndex(side->coordinate);
    *x = side->coordinate;
    *y = static_cast<int16_t>(positive ? c + k : c - k);
    along = *y;
  } else {
    k = StepIndex(side->coordinate);
    *y = side->coordinate;
    *x = static_cast<int16_t>(positive ? c - k : c + k);
    along = *x;
  }
  *step = static_cast<int16_t>(k - 1);
  if (along < lo || along > hi) return 4;
  // The side's end and start in ring order.
  const bool downOrRight = side->kind == kSideRight || side->kind == kSideTop;
  // The ring runs right along top sides, down right sides, left along bottom sides and up left
  // sides. A left side over rows 0 to 4 thus starts at 4 and ends at 0.
  const int32_t end = downOrRight ? hi : lo, start = downOrRight ? lo : hi;
  if (along != start && along != end)
    *position = 0;
  else if (along == end && along == start)
    *position = 3;
  else
    *position = along == end ? 2 : 1;
  return 3;
}

int32_t TestSideCrossing(const V* side, const V* last, int32_t pass, int16_t c, kwSideCrossing* record,
                         int16_t* position) {
  *position = -1;
  const bool vertical = LayoutRoutines().lineDirection == 1;
  auto ofPass = [&](const V* v) { return pass == 1 ? FirstKind(v, vertical) : SecondKind(v, vertical); };
  if (!ofPass(side)) return 4;
  int16_t x = 0, y = 0, step = 0;
  if (EdgeLineCrossing(side, c, &x, &y, &step, position) != 3) return 4;
  // Written before the corner tests, so a rejected touch still leaves its crossing here for
  // FindBaselineEnds to copy.
  if (record) *record = {x, y, step, const_cast<V*>(side)};
  if (*position == 0) return 3;
  if (*position == 1 || *position == 3) {
    // Sides alternate in orientation, so the neighbour of the same orientation lies two vertices
    // away.
    const V* before = side->previous->previous;
    if (before == last || !ofPass(before)) return 4;
  }
  if (*position == 2 || *position == 3) {
    const V* after = side->next->next;
    if (after == last || !ofPass(after)) return 4;
  }
  return 3;
}

int32_t FindBaselineEnds(V* ring, int16_t c, int16_t* pairCount, bool* corner) {
  *pairCount = 0;
  if (corner) *corner = false;
  if (!ring) return 4;
  const bool vertical = LayoutRoutines().lineDirection == 1;
  V* s = ring;
  int32_t guard = 0;
  while (!FirstKind(s, vertical)) {
    s = s->next;
    if (s == ring || ++guard > (1 << 20)) return 4;
  }
  // Stepping by two from s reaches this side last, so a pass visits each side of that orientation
  // once.
  V* const last = s->previous->previous;
  int32_t k = 0, l = 0, j = 0, i = 0;
  kwSideCrossing scratch, cornerFirst, cornerSecond;
  // Crossings beyond the array go to the scratch record: they are still counted, but not kept.
  auto slot = [&](int32_t n) { return n < kMaxCrossings ? &gCrossings[n] : &scratch; };
  for (int32_t pass = 1; pass <= 2; ++pass) {
    V* v = s;
    for (guard = 0; guard < (1 << 20); ++guard) {
      int16_t position = -1;
      kwSideCrossing* record = slot(k + j);
      const kwSideCrossing saved = *record;
      if (TestSideCrossing(v, last, pass, c, record, &position) == 3) {
        (pass == 1 ? k : j)++;
      } else {
        // A rejected test leaves the record free; the corner crossings are kept aside.
        if (pass == 1 && position == 1) {
          // A left side's start and a right side's end are both at the bottom, so this pair
          // catches a baseline on the block's last row, such as row 9 of a box over rows 0 to 9.
          ++l;
          cornerFirst = *record;
        }
        if (pass == 2 && position == 2) {
          ++i;
          cornerSecond = *record;
        }
        *record = saved;
      }
      if (v == last) break;
      v = v->next->next;
    }
  }
  if (k == 0 && j == 0 && l == 1 && i == 1) {
    gCrossings[0] = cornerFirst;
    gCrossings[1] = cornerSecond;
    if (corner) *corner = true;
    *pairCount = 2;
    return 4;
  }
  if (k == 0) return 4;
  if (k == j) {
    *pairCount = static_cast<int16_t>(k + j);
    return 3;
  }
  return 4;
}

int32_t ComputeBaselineEndPoints(kwLayoutBlock* block) {
  SetLayoutDirection(block, 1);
  V* ring = nullptr;
  if (!block->area || BuildRectSetOutline(*block->area, &ring) == 0) return 6;
  int32_t result = 3;
  int16_t origin = 0;
  int32_t maximum = 0;
  const kwBaselineServices& services = BaselineServices();
  if (services.profileBlock && services.profileBlock(block, block->vertical == 0, &origin, &maximum) == 6) result = 6;
  if (result == 3 && maximum > 0) {
    if (kwLayoutBlock::AnalyseLines(block, 0, false) == 6) result = 6;
    int32_t n = 0;
    // Marked lines are counted first because the point array is allocated once, with two points
    // per line.
    for (int32_t e = 0; result == 3 && block->lines && e < block->lineCount; ++e) n += block->lines[e].mark ? 1 : 0;
    if (result == 3 && n > 0) {
      FreePointArray(block->baselinePoints, 2 * block->baselineCount);
      block->baselinePoints = nullptr;
      block->baselineCount = 0;
      kwPoint* points = NewPointArray(2 * n);
      if (!points) {
        result = 6;
      } else {
        int32_t got = 0;
        for (int32_t e = 0; e < block->lineCount; ++e) {
          if (!block->lines[e].mark) continue;
          int16_t pairs = 0;
          bool corner = false;
          // fallEnd counts from the profile's origin: origin 5 and fallEnd 2 give row 7.
          const int16_t c = static_cast<int16_t>(origin + block->lines[e].fallEnd);
          // A line with more than one pair of crossings is left out, and got moves only on
          // success, so the points stay packed from the front.
          if (!((FindBaselineEnds(ring, c, &pairs, &corner) == 3 && pairs == 2) || corner)) continue;
          points[2 * got] = kwPoint(gCrossings[0].y, gCrossings[0].x);
          points[2 * got + 1] = kwPoint(gCrossings[1].y, gCrossings[1].x);
          ++got;
        }
        if (got == 0) {
          FreePointArray(points, 2 * n);
        } else {
          block->baselinePoints = points;
          block->baselineCount = static_cast<int16_t>(got);
        }
      }
    }
  }
  FreeOutline(ring);
  return result;
}
