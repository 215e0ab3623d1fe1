// The stroker's entry points: strokes as filled area into a fill sink, as an outline into a segment list, or from a user path's walk.
#pragma once
#include <cstdint>

#include "interp/paths/pathrecords.h"
#include "interp/paths/strokeparams.h"

struct FillSink;
struct RegionList;

// A mask prepared by a device for round dots; the provider fills it.
struct DeviceDot {
  uint16_t width, height;  // pixels
  uint8_t flags;           // bit 0: usable
  uint32_t handle;         // what a point item carries for this dot
};
constexpr uint8_t kDeviceDotUsable = 0x1;

// A device's source of round dots (its procedure slot 26).
struct DotProvider {
  int32_t (*size)(int32_t width, int32_t height, DotProvider* provider);
  int32_t (*allocate)(DeviceDot** dot, Fixed offsets[2], int32_t width, int32_t height, DotProvider* provider);
  void (*render)(const RegionList* region, DotProvider* provider);
  void (*finish)(DotProvider* provider);
  void (*release)(DeviceDot* dot, int32_t zero);
  uint16_t generation;
};

// Start-up: the square root of 2 in 2.30, the join cosine table, the state's
// dot cache and placed-dot buffer. ClearStrokerStates forgets everything.
void InitStroker();
void ClearStrokerStates();

// Strokes a segment list into a sink (the sink's clip box when its flag bit 2
// is set). noDeviceDots keeps round dots off the provider's device dots.
void StrokePathToRegion(const SegmentList* segments, const float* flatness, const StrokeParams* params,
                        int32_t noDeviceDots, FillSink* sink, DotProvider* provider);
// Strokes a segment list into the holder's list (a fresh one when null) as
// closed subpaths; answers the list.
SegmentList* StrokePathToPath(const SegmentList* segments, const float* flatness, const StrokeParams* params,
                              SegmentCursor* holder, const float* clipBox);

// The callbacks a user-path walk is given; points are reals or 16.16.
struct StrokeWalkCallbacks {
  void (*moveto)(uint32_t x, uint32_t y, void* user);
  void (*lineto)(uint32_t x, uint32_t y, void* user);
  void (*closepath)(void* user);
  int32_t (*endSubpath)(void* user);
  void (*curveMark)(int32_t phase, void* user);
  void* user;  // what every callback is given
};
using StrokeWalkReal = void (*)(void* context, const StrokeWalkCallbacks* callbacks, float flatness, int32_t toFixed);
using StrokeWalkFixed = void (*)(void* context, const StrokeWalkCallbacks* callbacks, float flatness);
using StrokeCanWalkFixed = int32_t (*)(void* context);
// Strokes a path given only by its walk procedures; single with (x0, y0)
// (x1, y1) when it is one straight segment.
void StrokeUserPath(void* context, const StrokeParams* params, FillSink* sink, DotProvider* provider,
                    const float box[4], float flatness, StrokeWalkReal walkReal, StrokeCanWalkFixed canWalkFixed,
                    StrokeWalkFixed walkFixed, int32_t single, float x0, float y0, float x1, float y1);

// Which way the last stroke went: finished before any walk (culled, refused
// or drawn by the straight-segment shortcut), or walked by one method.
enum class StrokeMethod : int32_t { None, Shortcut, General, Thin, Fixed };
StrokeMethod LastStrokeMethodForTest();
