// Fill sinks: the record every filler hands its trapezoids, span bands and point items to, the trapezoid and zero-width line rules, and the two region builders.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/paths/regions.h"

struct FillSink;
struct FillSinkProcs {
  void (*begin)(FillSink* sink, int32_t clip);                                               // 0
  void (*end)(FillSink* sink);                                                                // 1
  void (*flush)(FillSink* sink);                                                              // 2
  int32_t (*setBox)(const float box[4], FillSink* sink);                                      // 3
  int32_t (*testClipBox)(const float box[4], FillSink* sink, int32_t setBox, int32_t mode);   // 4
  void (*points)(const PointItem* items, int32_t count, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 FillSink* sink);                                                             // 5
  void (*band)(const SpanBand* band, const void* unused, FillSink* sink);                     // 6
};

// What a filler delivers to: a table of procedures and a work node of
// trapezoids.
struct FillSink {
  const FillSinkProcs* procs;
  RegionList* buffer;  // kind 1, capacity 64
  uint32_t flags;
  uint32_t clipRelation;  // 0 inside the shrunk clip box, 1 disjoint, 2 overlapping
  float clipBox[4];
  RegionList* finished;  // builders: nodes finished so far, newest first
  uint32_t spare;
};
constexpr uint32_t kFillBoxGiven = 0x1;      // the work node's box is fixed
constexpr uint32_t kFillClip = 0x2;          // clip to the clip region
constexpr uint32_t kFillClipBoxTest = 0x4;   // slot 4 compares with the clip box
constexpr uint32_t kFillInsideNoClip = 0x8;  // a path inside the clip box needs no clipping
constexpr uint32_t kFillSpanFallback = 0x10; // a failed decomposer may give way to the span filler

// The trapezoid callback: the later edge row y1, the earlier y0, the left
// and right x at y1, then at y0; all 16.16.
using TrapezoidProc = void (*)(Fixed y1, Fixed y0, Fixed xl1, Fixed xr1, Fixed xl0, Fixed xr0, FillSink* sink);

// One trapezoid item of the pixels the trapezoid touches (nothing when it
// touches none), flushing a full work node first.
void AddTrapezoid(Fixed y1, Fixed y0, Fixed xl1, Fixed xr1, Fixed xl0, Fixed xr0, FillSink* sink);
// The item of a zero-width line from (x, y) to (x + dx, y + dy): a trace one
// pixel thick.
void AddHairline(Fixed x, Fixed y, Fixed dx, Fixed dy, FillSink* sink);
// Copies every trapezoid of the list into the work node; answers the list's
// last node.
const RegionList* AppendTrapezoidNodes(const RegionList* list, FillSink* sink);
// A box strictly within +-16000 becomes the work node's fixed box; 0 when
// refused.
int32_t SetSinkBox(const float box[4], FillSink* sink);
// 1 when a path with this box needs filling, 0 when it can be skipped.
int32_t TestSinkClipBox(const float box[4], FillSink* sink, int32_t setBox, int32_t mode);
// The device sink's begin and end.
void SetSinkClipFlag(FillSink* sink, int32_t clip);
void FlushSinkIfAny(FillSink* sink);

// Region builders: the first when free, else the second.
FillSink* AcquireRegionBuilder();
void ReleaseRegionBuilder(FillSink* sink);
// Ready for a fill: no clipping, empty box, nothing finished.
void InitRegionBuilder(FillSink* sink);
// What was built, in creation order (one empty node instead of null when
// wantNode is set and nothing was built).
RegionList* TakeRegion(int32_t wantNode, FillSink* sink);
// Both builders free (engine reset and memory start).
void ResetRegionBuilders();
