// Region intersection and tests: the intersection of two regions, whether two regions share a pixel, whether a pixel lies in trapezoids, and the box comparisons that let fills skip work.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/paths/regions.h"

// Puts one 2000-byte work buffer on the free list (start-up; fatal when it
// cannot be had).
void MakeIntersectionBuffer();
// Memory start: the buffers of an earlier start are forgotten.
void ResetIntersectionBuffers();
// The intersection as a new region (a copy when a and b are the same list);
// null when an append failed. Without a buffer a shared one is borrowed.
RegionList* IntersectRegions(const RegionList* a, const RegionList* b, int16_t* buffer, int32_t size);
// Whether the two regions share a pixel.
bool RegionsIntersect(const RegionList* a, const RegionList* b);
// Whether pixel (x, y) lies in one of the trapezoids.
bool PointInTrapezoids(const TrapezoidItem* items, int32_t n, int32_t x, int32_t y);

// A 16-bit box from 16.16 values.
void PixelBox(RegionBox* box, Fixed y0, Fixed y1, Fixed x0, Fixed x1);
// 0 inner within outer, 2 overlapping, 1 disjoint; boxes xmin, ymin, xmax,
// ymax. The Margin form wants 1.0 to spare on every side for 0.
int32_t CompareRealBoxes(const float inner[4], const float outer[4]);
int32_t CompareRealBoxesMargin(const float inner[4], const float outer[4]);
// 1 the trapezoid misses the box, 0 the box lies in what it surely covers,
// 2 otherwise.
int32_t TrapezoidInsideBox(const RegionBox* box, const TrapezoidItem* t);

// The pixel bounds of a trapezoid's row r (ytop <= r < ybottom).
int32_t TrapezoidRowLeft(const TrapezoidItem* t, int32_t r);
int32_t TrapezoidRowRight(const TrapezoidItem* t, int32_t r);
