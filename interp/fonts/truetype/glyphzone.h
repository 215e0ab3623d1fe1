// The arrays of a TrueType zone, as laid out in the scaler's work blocks.
#pragma once
#include <cstdint>

struct GlyphZone {
  uint8_t* touch;
  int16_t* starts;  // contour start points
  int16_t* ends;    // contour end points
  int32_t* unscaledX;  // font units
  int32_t* unscaledY;
  int32_t* scaledX;  // original positions, 26.6
  int32_t* scaledY;
  int32_t* x;  // current positions, 26.6
  int32_t* y;
  uint8_t* onCurve;
  int32_t pointCapacity;  // phantom points included
  int32_t contourCapacity;
};
