// Derived path kinds turned into segment lists (clip intersections, rectangles, stroke outlines, flattened references), and the box and rectangle queries for every kind.
#pragma once
#include <cstdint>

#include "interp/paths/pathrecords.h"

// In place: kinds 1-4 become an equivalent segment list; kind 0 and the
// empty path stay. On an error the path keeps its old contents.
void MaterializePath(PathRecord* path);

// Four reals xmin, ymin, xmax, ymax: a kind-0 list's box (control points
// included), else the record's own box (computed first for a flattened
// reference). Callers pass non-empty paths.
const float* GetPathBBox(PathRecord* path);
void CopyPathBBox(PathRecord* path, float out[4]);
// Whether any of the record's own four box reals is non-zero.
int32_t HasPathBBox(const PathRecord* path);
// Whether the path is one axis-parallel rectangle; the answer is cached in
// flag bits 10 and 11.
int32_t IsRectangularPath(PathRecord* path);
// 1 and the rectangle's xmin, ymin, xmax, ymax when the path is a rectangle
// by the strict or the lenient test.
int32_t PathAsRectangle(PathRecord* path, float box[4], int32_t lenient);

// The intersection of two segment lists as closed trapezoid subpaths
// appended to the cursor.
void IntersectSegmentLists(const SegmentList* a, const SegmentList* b, float flatness, int32_t evenOdd,
                           SegmentCursor* result, const float* box);
