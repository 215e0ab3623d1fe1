// Appending segments to a cursor (reals or 16.16, bounded by setbbox or growing the box), and readying a path record for appending by unsharing its storage.
#pragma once
#include <cstdint>

#include "interp/paths/pathrecords.h"

// Room for one code and n points: a cursor without a list gets one; a move
// replaces a trailing moveto or implicit moveto; other segments need codes
// (undefinedresult otherwise).
void ReserveSegmentRoom(SegmentCursor* cursor, int32_t points, bool isMove);

void AppendMoveTo(float x, float y, SegmentCursor* cursor);
void AppendLineTo(float x, float y, SegmentCursor* cursor);
void AppendCurveTo(float x1, float y1, float x2, float y2, float x3, float y3, SegmentCursor* cursor);
// 16.16 arguments; a real list takes them as reals.
void AppendMoveToFixed(Fixed x, Fixed y, SegmentCursor* cursor);
void AppendLineToFixed(Fixed x, Fixed y, SegmentCursor* cursor);
void AppendCurveToFixed(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, SegmentCursor* cursor);
// closepath and the implicit moveto at the subpath start; nothing when the
// subpath is already closed; undefinedresult without codes.
void AppendClosePath(SegmentCursor* cursor);
// An implicit moveto at the subpath start, in the list's form.
void AppendImplicitMoveTo(SegmentCursor* cursor);

// Derived kinds become segment lists, a path without storage gets some,
// shared storage is unshared; with needPoint an empty list raises
// nocurrentpoint; the region cache and the cached rectangle answer go.
void PreparePathForAppend(PathRecord* path, int32_t needPoint);
// The path gets storage of its own holding a deep copy of the shared list
// (not bounded); the region cache is dropped.
void UnsharePathStorage(PathRecord* path);
