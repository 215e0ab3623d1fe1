// The fill front end: the choice between the span filler and the exact decomposer, the protected runs of both over a segment list or an outline, quadrilateral regions, and the outside-point filter of clipped walks.
#pragma once
#include <cstdint>

#include "interp/paths/fillsinks.h"

struct SegmentList;

// 1 span filler, 0 decomposer.
int32_t ChooseSpanFiller(const SegmentList* segments, int32_t considerCurves);
// Fills the list into the sink; exact forces the decomposer; clipBox (four
// reals) limits the rows and goes to the flattening walk. A list wholly
// beyond +-16000 fills nothing.
void FillSegmentList(const SegmentList* segments, float flatness, int32_t evenOdd, int32_t exact, FillSink* sink,
                     const float* clipBox);
void FillSpansFromSegments(const SegmentList* segments, float flatness, int32_t evenOdd, FillSink* sink,
                           const float* clipBox);
void FillTrapezoidsFromSegments(const SegmentList* segments, float flatness, int32_t evenOdd, FillSink* sink,
                                const float* clipBox);

// An outline delivered by callbacks: points as the two words of a walk,
// reals (fixedFlag 0) or 16.16 (fixedFlag 1).
using OutlinePointProc = void (*)(uint32_t x, uint32_t y, void* user);
using OutlineCloseProc = void (*)(void* user);
struct OutlineSource {
  void* source;
  int32_t (*isSimple)(void* source, int32_t one);
  void (*enumerate)(void* source, OutlinePointProc point, OutlineCloseProc close, int32_t fixedFlag);
  int32_t (*hasFixedPoints)(void* source);
  void (*enumerateFixed)(void* source, OutlinePointProc point, OutlineCloseProc close);
};
// box: the outline's device box (four reals).
void FillOutline(const OutlineSource* outline, int32_t evenOdd, FillSink* sink, const float box[4]);

// The trapezoids of a quadrilateral into a region node.
void QuadRegionFixed(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3,
                     RegionList* node);
void QuadRegionReal(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                    RegionList* node);

// The outside-point filter of a walk with a clip box: runs of points beyond
// one side of the box widened by 8 become their first and last point.
void SetOutsidePointFilter(void (*point)(uint32_t x, uint32_t y, void* user), void (*close)(void* user),
                           int32_t (*openEnd)(void* user), const float* clipBox);
void FilterPoint(uint32_t x, uint32_t y, void* user);
void FilterClose(void* user);
int32_t FilterOpenEnd(void* user);
