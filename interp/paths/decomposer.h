// The exact trapezoid decomposer: polygons on an integer grid swept into trapezoids with horizontal tops and bottoms, crossings as exact rationals, one subject or a subject clipped by a second polygon; its clipping stage and the split of a convex quadrilateral.
#pragma once
#include <cstdint>

#include "interp/paths/fillsinks.h"

// The grid of the next sweep from the integer device box of its input;
// the ForBox form clamps a real box to +-16000 first.
void SetDecomposerScale(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax);
void SetDecomposerScaleForBox(const float box[4]);
// Empties the sweep; the points that follow belong to the subject.
void ResetDecomposer();
// Later points belong to the subject (0) or to the second polygon (1).
void SetPolygonMode(int32_t second);

// Point and close callbacks: reals (AddRealPoint) or 16.16 (AddFixedPoint)
// as the two words of a walk.
void AddRealPoint(uint32_t x, uint32_t y, void* user);
void AddFixedPoint(uint32_t x, uint32_t y, void* user);
void ClosePolygon(void* user);
int32_t ClosePolygonOpenEnd(void* user);

// The clipping stage in reals against box (xmin, ymin, xmax, ymax), feeding
// the given callbacks; ClipLineTo and ClipClose are its entry callbacks.
using PolygonPointProc = void (*)(uint32_t x, uint32_t y, void* user);
using PolygonCloseProc = void (*)(void* user);
void SetPolygonClip(PolygonPointProc point, PolygonCloseProc close, const float box[4]);
void ClipLineTo(uint32_t x, uint32_t y, void* user);
void ClipClose(void* user);
int32_t ClipOpenEnd(void* user);

// Sweeps every point given since the reset; trapezoids in 16.16 grid units
// go to proc. Resets the decomposer at the end.
void FillTrapezoids(TrapezoidProc proc, int32_t twoPolygon, int32_t evenOdd, FillSink* sink);
// Grid units back to device space, then AddTrapezoid.
void EmitScaledTrapezoid(Fixed y1, Fixed y0, Fixed xl1, Fixed xr1, Fixed xl0, Fixed xr0, FillSink* sink);
// A grid value (16.16 grid units) in device space as a real.
double GridToDevice(Fixed v, int32_t axis);

// The trapezoids of a convex quadrilateral of four 16.16 points.
void QuadToTrapezoids(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3,
                      TrapezoidProc proc, FillSink* sink);
