// Curve flattening by midpoint subdivision: in reals, in 16.16 for large curves, and in 1/256 units with a six-deep stack for curves under 127 device units.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"

// Receives each point of a flattened curve (two words: reals or 16.16).
using FlattenPointProc = void (*)(uint32_t x, uint32_t y, void* user);

constexpr int32_t kFlattenDepth = 10;

// The state of one walk's flattening.
struct FlattenContext {
  int32_t depth;  // remaining halvings
  float flatness;
  Fixed flatnessFixed;
  FlattenPointProc lineto;
  void* user;
  int32_t fixedOutput;  // 1: points go out as 16.16
  Fixed fixedBox[4];    // clip box xmin, ymin, xmax, ymax
  float realBox[4];
  Fixed origin[2];      // of the small-curve phase
};

// Depth 10, the flatness in both forms, the point procedure and its form.
void InitFlattenContext(FlattenContext* ctx, float flatness, FlattenPointProc lineto, void* user, int32_t fixedOutput);

// Each emits the lines of one curve from P0 (the start is not emitted); with
// inside clear, curves wholly beyond the clip box become one line.
void FlattenCurveReal(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                      FlattenContext* ctx, int32_t inside);
void FlattenCurveFixed(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3,
                       FlattenContext* ctx, int32_t inside);
void FlattenSmallCurve(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3,
                       FlattenContext* ctx, int32_t inside);
