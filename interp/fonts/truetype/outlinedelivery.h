// A hinted TrueType outline handed to an OutlineSink: contours reversed, quadratic pieces as cubics, 16.16 with y down from a reference corner.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/engine.h"

// The outline in 26.6 pixels, y up; contours with fewer than three points
// are skipped. The arrays are reversed in place, contour by contour.
struct DeliveredOutline {
  int32_t* x;
  int32_t* y;
  uint8_t* onCurve;  // nonzero: on the curve
  const int16_t* starts;
  const int16_t* ends;
  int32_t contours;
};

// The reference corner: the smallest x and the largest y of every contour's
// points (as in the pixel box the origin shift is measured from), less the
// rounded origin shift (16.16).
void OutlineCorner(const DeliveredOutline& o, FixedPoint originShift, int32_t corner[2]);
// Calls the sink's begin, then per contour moveto, linetos, curvetos and
// closepath (end is not called).
void DeliverTrueTypeOutline(DeliveredOutline& o, FixedPoint originShift, const OutlineSink* sink, void* client);
