// Painting paths: fill, eofill, stroke and strokepath, the entry points that paint a path for other code, moving one path's segments onto another, the device fill sink and the region collector.
#pragma once
#include <cstdint>

#include "interp/initreason.h"
#include "interp/paths/fillsinks.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/regions.h"

struct SegmentList;

// Paints the path: the charpath recording, then the PDF output, then the
// interpreter's device.
void FillPath(PathRecord* path, int32_t evenOdd);
void StrokePath(PathRecord* path);
// Moves the source's segments to the end of the destination; the source is
// left released.
void AppendPathToPath(PathRecord* destination, PathRecord* source);
// The outline of stroking the path with the current line parameters, as a
// new segment path written to the destination.
void StrokeOutlineToPath(PathRecord* destination, PathRecord* path);
// strokepath: the current path becomes a stroked-path record over a copy of
// the old one, with its region from the procedure.
void MakeStrokedPath(RegionList* (*regionProc)(PathRecord* path), PathRecord* path);
RegionList* StrokedPathRegion(PathRecord* path);
// A device that takes whole paths gets the offer; none is taken.
int32_t TryDeviceFillPath(const SegmentList* list, int32_t isFill, int32_t evenOdd, const RegionList* clip,
                          float flatness);
// While the context collects regions: a copy of the region, cut to the clip
// when one is given, joins the collected list.
void CollectDeviceRegion(const RegionList* region, const RegionList* clip);
inline void CollectRegion(const RegionList* chain, const RegionList* clip) { CollectDeviceRegion(chain, clip); }
void IgnoreRegionPair(void* a, void* b);
// The collected list handed to the caller, who frees it; the context's
// collection starts empty again.
RegionList* TakeCollectedRegions();

// What each call of the collector was given (the tests read it).
struct CollectedRegion {
  uint32_t kind;
  int16_t count;
  RegionBox box;
  const RegionList* clip;
  bool collecting;  // the chain's collector was on
};
int32_t CollectedRegionCount();
const CollectedRegion* CollectedRegionAt(int32_t index);
void ClearCollectedRegions();

// Reason 0: the device fill sink, its 64-trapezoid work node and its table.
void InitDeviceFillSink(InitReason reason);
FillSink* DeviceFillSink();

// Operators.
void FillOperator();
void EoFillOperator();
void StrokeOperator();
void StrokePathOperator();
// The painting of the operators under a pattern colour: nothing without a
// pattern, else inside the acquired cell device. The path is cleared after.
void PaintWithPattern(void (*paint)(PathRecord* path, int32_t evenOdd), PathRecord* path, int32_t evenOdd);

// The region module's start-up (0 on success): the intersection work buffer
// and the paged tables' byte limit.
int32_t StartRegionModule();

// One image chunk: its device parallelogram into the node (a temporary one
// when null), handed on when the device paints or the context collects.
struct Matrix;
void FillImageArea(float x, float y, float width, float height, const Matrix* imageToDevice, RegionList* node,
                   void* regionState, void* clipState, void* secondClip, int32_t* result);
