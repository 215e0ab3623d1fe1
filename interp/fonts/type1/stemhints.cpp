// The stem hint entries of the charstring interpreter and the hinted point
// transforms.
#include "interp/fonts/type1/stemhints.h"

#include <algorithm>

#include "interp/base/errors.h"
#include "interp/fonts/type1/countercontrol.h"
#include "interp/fonts/type1/fixedops.h"
#include "interp/fonts/type1/hintmemory.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/stemfit.h"
#include "interp/fonts/type1/stemresolve.h"
#include "interp/fonts/type1/transforms.h"

// Turns charstring stem hints into edge lists and maps outline points through them. What a stem
// entry does depends on the mode in g_hints: the prepass only records stems, the lock pass puts
// resolved records into the lists, and the direct pass fits each stem as it arrives. The first
// point after the stems builds both axis maps and later points reuse them, so stems have to be
// declared before the points they should affect.
const char kNotFoundAfterInsert[] = "not found after insert\n";
const char kTripleNotFoundAfterInsert[] = "not found after insert";

namespace {

// Orders the ends whatever the sign of delta: start 22, delta -21 and offset 0 give lo 1 and hi
// 22.
void Edges(Fixed start, Fixed delta, Fixed offset, Fixed *lo, Fixed *hi) {
  Fixed a = WrapFixed(static_cast<int64_t>(start) + offset);
  Fixed b = WrapFixed(static_cast<int64_t>(a) + delta);
  if (delta > 0) {
    *lo = a;
    *hi = b;
  } else {
    *lo = b;
    *hi = a;
  }
}

// The lock pass: the resolved record into the edge lists, or a stem first
// met here added, fitted among the others and locked.
void Lock(Fixed lo, Fixed hi, int32_t axis, Fixed raw, const char *message) {
  // Zero means the stem was found and its edges are placed. Otherwise the stem is added and
  // fitted, and a second failure to find it is an error.
  if (GCDoLock(lo, hi, axis) == 0) return;
  if (AddStemRecord(lo, hi, axis, raw) != 1) return;
  FitNewStem(lo, hi, axis);
  if (GCDoLock(lo, hi, axis) != 0) RaiseError(kErrHintFailure, reinterpret_cast<intptr_t>(message));
}

void Triple(const Fixed *stems, Fixed offset, int32_t axis) {
  // Outside the direct pass the three stems are handled as separate records; equal spacing is
  // applied only further down.
  if (g_hints.mode != kHintDirect) {
    for (int32_t i = 0; i < 3; ++i) {
      Fixed lo, hi;
      Edges(stems[2 * i], stems[2 * i + 1], offset, &lo, &hi);
      g_hints.bottom = WrapFixed(static_cast<int64_t>(offset) + stems[2 * i]);
      g_hints.rawWidth = stems[2 * i + 1];
      Fixed raw = WrapFixed(static_cast<int64_t>(hi) - lo);
      if (g_hints.mode == kHintPrepass)
        AddStemRecord(lo, hi, axis, raw);
      else
        Lock(lo, hi, axis, raw, kTripleNotFoundAfterInsert);
    }
    return;
  }
  Fixed h[3], c[3], hw[3], d[3];
  for (int32_t i = 0; i < 3; ++i) {
    Fixed lo, hi;
    Edges(stems[2 * i], stems[2 * i + 1], offset, &lo, &hi);
    g_hints.bottom = WrapFixed(static_cast<int64_t>(offset) + stems[2 * i]);
    g_hints.rawWidth = stems[2 * i + 1];
    d[i] = FixedMagnitude(stems[2 * i + 1]);
    hw[i] = FitStemDirect(lo, hi, axis, &h[i], &c[i]);
    // A zero fitted half width falls back to half the character width, so the stem does not
    // collapse to a line.
    if (hw[i] == 0) hw[i] = d[i] / 2;
  }
  int32_t order[3] = {0, 1, 2};
  // EqualiseTriple needs ascending centres, but a charstring may list its stems in another order.
  std::sort(order, order + 3, [&](int32_t a, int32_t b) { return c[a] < c[b]; });
  Fixed hs[3], cs[3];
  for (int32_t i = 0; i < 3; ++i) {
    hs[i] = h[order[i]];
    cs[i] = c[order[i]];
  }
  EqualiseTriple(hs, cs);
  for (int32_t i = 0; i < 3; ++i) {
    int32_t k = order[i];
    Fixed x1 = WrapFixed(static_cast<int64_t>(c[k]) - d[k] / 2), x2 = WrapFixed(static_cast<int64_t>(c[k]) + d[k] / 2);
    // hs is already in sorted order, while c, d and hw still need the original index k.
    Fixed y1 = WrapFixed(static_cast<int64_t>(hs[i]) - hw[k]), y2 = WrapFixed(static_cast<int64_t>(hs[i]) + hw[k]);
    if (axis)
      AddYEdges(x1, y1, kEdgeZone, x2, y2);
    else
      AddXEdges(x1, y1, kEdgeZone, x2, y2);
  }
}

}  // namespace

bool HintingPossible(const Type1Instance *) { return true; }

void RBLock(Type1Instance *, Fixed y, Fixed dy, Fixed sby) {
  // The start and width are saved before snapping can change them, since ghost stems are
  // recognised by their exact raw width.
  g_hints.bottom = WrapFixed(static_cast<int64_t>(sby) + y);
  g_hints.rawWidth = dy;
  SnapStemEnds(&y, &dy, 1);
  Fixed lo, hi;
  Edges(y, dy, sby, &lo, &hi);
  if (g_hints.mode == kHintPrepass) {
    AddStemRecord(lo, hi, 1, g_hints.rawWidth);
    return;
  }
  if (g_hints.mode == kHintLock) return Lock(lo, hi, 1, g_hints.rawWidth, kNotFoundAfterInsert);
  FitHStem(lo, hi, g_hints.rawWidth);
}

void RXLock(Type1Instance *, Fixed x, Fixed dx, Fixed sbx) {
  g_hints.bottom = WrapFixed(static_cast<int64_t>(sbx) + x);
  g_hints.rawWidth = dx;
  SnapStemEnds(&x, &dx, 0);
  Fixed lo, hi;
  Edges(x, dx, sbx, &lo, &hi);
  // Back to the unsnapped width for the ghost comparison below.
  dx = g_hints.rawWidth;
  if (g_hints.mode == kHintPrepass) {
    AddStemRecord(lo, hi, 0, dx);
    return;
  }
  if (g_hints.mode == kHintLock) return Lock(lo, hi, 0, dx, kNotFoundAfterInsert);
  if (dx == kGhostTop || dx == kGhostBottom) return FitVGhost(lo, hi, dx);
  Fixed centre, cc;
  Fixed hw = FitStemDirect(lo, hi, 0, &centre, &cc);
  AddXEdges(lo, WrapFixed(static_cast<int64_t>(centre) - hw), 0, hi, WrapFixed(static_cast<int64_t>(centre) + hw));
}

void HStem3(Type1Instance *, const Fixed *stems, Fixed sby) { Triple(stems, sby, 1); }
void VStem3(Type1Instance *, const Fixed *stems, Fixed sbx) { Triple(stems, sbx, 0); }

void HintReplacement(Type1Instance *) {
  // The records themselves stay; only their active mark is cleared.
  if (g_hints.mode == kHintPrepass)
    for (int32_t i = g_hintMemory.firstStem; i != kNoIndex; i = Stem(i)->next) Stem(i)->flags &= ~kStemActive;
  ResetEdgeLists();
  // Maps built after a replacement skip the spreading of close stems.
  g_hints.separationAllowed = false;
}

bool CounterControl(Type1Instance *inst, const Fixed *values, int32_t count, bool last, Fixed sbx, Fixed sby,
                    WorkBuffer *block) {
  if (g_hints.mode != kHintPrepass) return true;  // resolved already, or a direct glyph
  if (!PushCounterValues(values, count)) return false;
  // Counter hints need the complete set of values, so they wait for the last call and are dropped
  // if hint memory failed.
  if (last && !g_hintMemory.failure) CounterHints(sbx, sby, block, inst->expansionFactor);
  return true;
}

// h[0] stays fixed and one step is used twice. Centres 10, 13, 17 have gaps 3 and 4: a character
// span of 6.9, below the hinted 7, takes the smaller and gives 10, 13, 16; a span of 7 takes the
// larger and gives 10, 14, 18.
void EqualiseTriple(Fixed *h, const Fixed *c) {
  int64_t d1 = static_cast<int64_t>(h[1]) - h[0], d2 = static_cast<int64_t>(h[2]) - h[1];
  int64_t step =
      static_cast<int64_t>(c[2]) - c[0] < static_cast<int64_t>(h[2]) - h[0] ? std::min(d1, d2) : std::max(d1, d2);
  h[1] = WrapFixed(h[0] + step);
  h[2] = WrapFixed(h[0] + 2 * step);
}

void BuildHintMaps(Fixed sx, Fixed sy) {
  // Spreading moves edges, so it has to come before the slopes are computed from them.
  if (g_hints.inst && (g_hints.inst->flags & kInstSeparation) && g_hints.separationAllowed) {
    if (SpreadCloseStems(g_hints.xList)) g_hints.mapChanged = true;
    if (SpreadCloseStems(g_hints.yList)) g_hints.mapChanged = true;
  }
  BuildEdgeMap(g_hints.xList, sx);
  BuildEdgeMap(g_hints.yList, sy);
}

void HintedScaleTransform(const FixedPoint *in, FixedPoint *out) {
  const Fixed *m = g_currentTransform.m;
  if (g_hints.currentMap != kMapScale) {
    // A map of the other kind was built with different scales, so its edges are discarded, not
    // rescaled.
    if (g_hints.currentMap != kMapNone) ResetEdgeLists();
    BuildHintMaps(m[0], m[3]);
    g_hints.currentMap = kMapScale;
  }
  // The map already includes the axis scale, leaving only the translation to add.
  out->x = WrapFixed(static_cast<int64_t>(MapCoordinate(g_hints.xList, in->x)) + m[4]);
  out->y = WrapFixed(static_cast<int64_t>(MapCoordinate(g_hints.yList, in->y)) + m[5]);
}

void HintedTransform(const FixedPoint *in, FixedPoint *out) {
  // Stems are not resolved yet, so points pass through unchanged and no map is built.
  if (g_hints.mode == kHintPrepass) {
    *out = *in;
    return;
  }
  if (g_hints.currentMap != kMapGeneral) {
    if (g_hints.currentMap != kMapNone) ResetEdgeLists();
    // Unit scales keep the mapped point in character space, so PlainTransform can apply the whole
    // matrix, rotation included.
    BuildHintMaps(kFixedOne, kFixedOne);
    g_hints.currentMap = kMapGeneral;
  }
  FixedPoint p{MapCoordinate(g_hints.xList, in->x), MapCoordinate(g_hints.yList, in->y)};
  PlainTransform(&p, out);
}
