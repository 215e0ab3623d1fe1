// The region cache of paths and clipping: regions attached to paths, rectangle paths with their regions, the clip operators and the clip serial.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/regions.h"

struct DeviceRecord;

// The path gets a new holder (count 1) for the region; flag bit 9 := evenOdd.
void AttachPathRegion(PathRecord* path, RegionList* region, int32_t evenOdd);
// The path carries the region of filling it with the rule.
void EnsurePathRegion(PathRecord* path, int32_t evenOdd);
// The device rectangle of a user rectangle under the matrix: its trapezoids
// into region (when given), the corners into rect, the box (xmin, ymin,
// xmax, ymax) into box; a path given becomes the rectangle path. Answers 1
// for an axis-parallel device rectangle.
int32_t MakeRectanglePath(float x, float y, float width, float height, const Matrix* m, RegionList* region,
                          PathRectangle* rect, float box[4], PathRecord* path, int32_t* done);
// Pops height, width, y and x and makes the path that rectangle under the
// current matrix, with its region.
void MakeRectClipPath(PathRecord* path);
// The path becomes the box the procedure gives (x0, x1, y0, y1), with a
// one-trapezoid region.
void SetDeviceBoxPath(void (*procedure)(DeviceRecord* d, int32_t box[4]), PathRecord* path);
// Intersects the clip with the path filled by the rule; a new serial.
void IntersectClip(PathRecord* path, int32_t evenOdd);
// Whether the path ends in a moveto after other codes (flattened
// references followed).
int32_t HasTrailingMoveTo(const PathRecord* path);

void ClipOperator(int32_t evenOdd);
void ClipOp();
void EoClipOp();
void InitClip();
void ClipPathOperator();
