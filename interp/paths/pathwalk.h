// The walk over a segment list with optional flattening and clip box, the enumeration the PDF output reads paths through, the parts of a clip, and the flattening copy.
#pragma once
#include <cstdint>

#include "interp/paths/flatten.h"
#include "interp/paths/pathrecords.h"

// Callbacks of a walk; points are two words, reals or 16.16 as the walk's
// output form says.
struct PathSegmentCallbacks {
  void (*moveto)(uint32_t x, uint32_t y, void* user);
  void (*lineto)(uint32_t x, uint32_t y, void* user);
  void (*curveto)(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint32_t x3, uint32_t y3, void* user);
  void (*closepath)(void* user);
  int32_t (*openEnd)(void* user);     // optional: a subpath ends without closepath
  void (*bracket)(int32_t phase, void* user);  // optional: 1 before, 0 after a flattened curve
};

// Walks the list. With a flatness curves become lines (curveto is never
// called); the box (xmin, ymin, xmax, ymax) takes effect only with a
// flatness and clipFlag. Answers the last open-end result when one ran at
// the end, else 0.
int32_t WalkSegmentList(const SegmentList* list, int32_t fixedOutput, const float* flatness,
                        const PathSegmentCallbacks* callbacks, void* user, const float* box, int32_t clipFlag);

// The PDF output's view of a path, in device-space reals.
using RealPointProc = void (*)(float x, float y, void* user);
using RealCurveProc = void (*)(float x1, float y1, float x2, float y2, float x3, float y3, void* user);
using PathEndProc = void (*)(void* user);
using PathOpenEndProc = int32_t (*)(void* user);
// Derived kinds are resolved (a flattened reference by its own flatness when
// one is given, else with its source's curves); a rectangle is m l l l h.
// Answers 1 when segments were delivered, 0 for a path without any.
int32_t EnumeratePathSegments(const PathRecord* path, RealPointProc moveto, RealPointProc lineto,
                              RealCurveProc curveto, PathEndProc closepath, PathOpenEndProc openEnd,
                              const float* flatness, void* user);

// Calls proc for each path making up a clip: the intersected path of each
// intersection record (newest first, with its rule), then the oldest clip
// with its flag bit 9; a single path once. Answers the last result.
using ClipPartProc = int32_t (*)(PathRecord* part, int32_t evenOdd, void* user);
int32_t ForEachClipPart(PathRecord* path, ClipPartProc proc, void* user);

// Copies the list with every curve flattened into the destination cursor (a
// fresh one when null); answers the destination's list. On an error a list
// built in its own cursor is freed and the error raised again.
SegmentList* FlattenSegmentList(const SegmentList* list, float flatness, SegmentCursor* destination,
                                const float* box);
