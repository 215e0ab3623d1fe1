// The stroker's one working record and the procedures its parts share: preparation, pen, dots, thin lines, the fixed-point and real strokers, dashes.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/regions.h"
#include "interp/paths/decomposer.h"
#include "interp/paths/fillpath.h"
#include "interp/paths/fillsinks.h"
#include "interp/paths/regionbuild.h"
#include "interp/paths/regionops.h"
#include "interp/paths/stroker.h"
#include "interp/paths/strokeparams.h"

constexpr int32_t kDotCacheEntries = 4;
constexpr int32_t kPlacedDots = 32;
constexpr int32_t kDotCacheLimit = 22400;
constexpr Fixed kFixedEps = 64;  // 1/1024 pixel

struct DotCacheEntry {
  RegionList* region;
  float x, y;  // where the region now lies
  DeviceDot* dot;
  Fixed offsets[2];  // dot centre to its top-left pixel
};

// Fixed or real points of the segment memory.
template <class P>
struct SegmentMemory {
  P firstDir, prevDir;
  P le, re;  // offset points at the current end
  P ls, rs;  // at the start of the subpath's first segment
  P cur, start;
};

struct StrokerState {
  DotCacheEntry* dotCache;
  uint16_t providerGeneration;
  void (*providerRelease)(DeviceDot*, int32_t);
  DotProvider* provider;
  int32_t strokepathMode;
  int32_t setUp;
  SegmentCursor* output;
  const float* clipBox;
  int32_t thin;
  int32_t dotCacheFailed;
  int32_t joinFlatStale;
  int32_t skipTiny;
  int32_t insideCurve;
  int32_t realVertex;
  int32_t firstPending;
  int32_t fitsFixed;
  int32_t noDeviceDots;
  // Device pen vector: the device's x and y pixel widenings as a unit vector.
  Fixed penVecXF, penVecYF, penVecHalfF;
  float penVecX, penVecY, penVecHalf;
  // Grid mode: snapped half widths in device space and in user space.
  float snapHalfX, snapHalfY, snapUserHalfX, snapUserHalfY;
  float devWidening;
  Fixed devWideningF;
  Fixed pixelHalfX, pixelHalfY;
  int32_t oddX, oddY;
  float eps;
  float fracY, fracX;
  Fixed fracYF, fracXF;
  int32_t strokeAdjust;
  int32_t transformed;
  float cachedHalfWidth;
  float dotPhaseKey;
  float lastMiterLimit, flatness, invMiterLimit, halfWidth;
  float keyWidth;
  Matrix keyMatrix;
  Matrix penMatrix;
  Matrix inverse;
  int32_t keyAdjust;
  Fixed joinChord, halfWidthF, invMiterF;
  TrapezoidProc emit;
  SegmentMemory<FixedPoint> fx;
  float dotKeyMatrix[4];
  float joinRadius, joinChordReal;
  float dotLowX, dotHighX, dotLowY, dotHighY;
  int32_t dotBytes, dotLimit;
  SegmentMemory<FloatPoint> rl;
  FloatPoint curPen, startPen;
  PointItem* dotsBegin;
  PointItem* dotsEnd;
  PointItem* dotsLimit;
  int32_t dotBox[4];
  // The dash walker.
  int32_t dashed, stuck;
  const float* dashLengths;
  int32_t dashIndex, dashIndex0;
  float dashRemain0, dashRemain;
  int32_t dashOn0, dashOn;
  const StrokeParams* params;
  FillSink* sink;
  int32_t requestNoDots;
  int32_t tookShortcut;  // asks every stroke to keep off device dots
};

StrokerState* Stroker();
// Dash lengths scaled to device space for a uniform pen.
float* DeviceDashLengths();

// Flag word views.
inline int32_t CapOf(const StrokerState* s) { return static_cast<int32_t>(s->params->flags & kStrokeCapMask); }
inline int32_t JoinOf(const StrokerState* s) {
  return static_cast<int32_t>((s->params->flags & kStrokeJoinMask) >> kStrokeJoinShift);
}
inline int32_t DevicePixelsOf(const StrokeParams* p) {
  return static_cast<int32_t>((p->flags & kStrokeDevicePixelsMask) >> kStrokeDevicePixelsShift);
}
inline bool GridMode(const StrokerState* s) { return (s->params->flags & kStrokeGridMode) != 0; }
inline bool HasPenVector(const StrokerState* s) { return s->penVecHalf != 0.0f; }
constexpr int32_t kCapButt = 0, kCapRound = 1, kCapSquare = 2;
constexpr int32_t kJoinMiter = 0, kJoinRound = 1, kJoinBevel = 2;

// Preparation: 1 finished, else 0 inside or 2 partly inside the clip box.
int32_t PrepareStroke(int32_t single, Fixed x0, Fixed y0, Fixed x1, Fixed y1, DotProvider* provider, const float box[4],
                      float* clipCopy, StrokerState* s);
void SetUpStrokerState(StrokerState* s);
void MarkFlattenedCurve(int32_t entering, void* user);
void FixedStrokeMoveTo(uint32_t x, uint32_t y, void* user);
void StrokeMoveTo(uint32_t x, uint32_t y, void* user);
void FlushPlacedDots(FillSink* sink, StrokerState* s);
void FlushSinkWork(FillSink* sink);

// The pen.
void SetUpPen(StrokerState* s);
float DeviceHalfWidth(int32_t mode, const StrokerState* s);
Fixed FixedOffsetLength(Fixed nx, Fixed ny, const StrokerState* s);
float OffsetLength(float nx, float ny, const StrokerState* s);
void NudgeFixedSegment(FixedPoint d, FixedPoint* end, StrokerState* s);
int32_t NudgeRealPoint(float x, float y, float dx, float dy, FloatPoint* out, const StrokerState* s);
void SnapFixedSegmentToGrid(FixedPoint d, FixedPoint* end, StrokerState* s);
int32_t SnapRealPointToGrid(FloatPoint* point, FloatPoint* copy, float dx, float dy, const StrokerState* s);
void WidenPen(Matrix* m, int32_t n, float width);
float SnapToGridWidth(float x);

// Round dots.
void SetUpDotPhases(DotProvider* provider, StrokerState* s);
void PlaceRoundDot(float x, float y, StrokerState* s);
void PlaceFixedDot(Fixed x, Fixed y, StrokerState* s);
void EmptyDotCache(StrokerState* s);
// The 13 points of the circle path (moveto, four curves) for a phase.
void FixedCirclePoints(float x, float y, int32_t phase, FixedPoint out[13], const StrokerState* s);

// Thin lines.
void HairlineLineTo(uint32_t x, uint32_t y, void* user);
void HairlineClosePath(void* user);
void HairlineTrapezoid(Fixed a, Fixed b, Fixed c, Fixed d, Fixed e, Fixed f, FillSink* sink);

// The fixed-point stroker.
void InitFixedStrokerConstants();
Fixed FixedVectorLength(Fixed dx, Fixed dy);
int32_t FixedCrossSign(Fixed ax, Fixed ay, Fixed bx, Fixed by);
void FixedStrokeLineTo(uint32_t x, uint32_t y, void* user);
void FixedStrokeClosePath(void* user);
int32_t FixedStrokeEndSubpath(void* user);
void JoinChordLimit(StrokerState* s);
void EmitTriangle(FixedPoint p1, FixedPoint p2, FixedPoint p3, int32_t skipTiny, TrapezoidProc emit, FillSink* sink);
void EmitQuad(FixedPoint p0, FixedPoint p1, FixedPoint p2, FixedPoint p3, const StrokerState* s);

// The general stroker.
void StrokeLineTo(uint32_t x, uint32_t y, void* user);
void StrokeClosePath(void* user);
int32_t StrokeEndSubpath(void* user);
void EmitRealQuad(FloatPoint p0, FloatPoint p1, FloatPoint p2, FloatPoint p3, StrokerState* s);
void RealHalfCircle(FloatPoint l, FloatPoint r, StrokerState* s);
int32_t ClipLineToRange(FloatPoint* p, FloatPoint* q);
FloatPoint ToPen(FloatPoint p, const StrokerState* s);
FloatPoint FromPen(FloatPoint p, const StrokerState* s);
FloatPoint PenVectorToDevice(FloatPoint v, const StrokerState* s);

// Dashes.
void SetDashPhase(StrokerState* s);
void EmitStrokeSegment(FloatPoint start, FloatPoint end, FloatPoint u, FloatPoint o, double length, StrokerState* s);
int32_t StrokeStraightSegment(Fixed x0, Fixed y0, Fixed x1, Fixed y1, FillSink* sink, StrokerState* s);
