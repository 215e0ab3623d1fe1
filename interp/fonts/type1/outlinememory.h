// Outline memory: a glyph's outline stored as elements in linked blocks, and its replay into a sink.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/engine.h"

constexpr int32_t kOutlineBlockWords = 200;
// An element is appended only while more than this many bytes remain.
constexpr int32_t kOutlineMargin = 40;

struct OutlineBlock {
  OutlineBlock* next;
  int32_t words[kOutlineBlockWords];
};
static_assert(sizeof(OutlineBlock) == sizeof(void*) + kOutlineBlockWords * sizeof(int32_t));

// Element codes (moveto, lineto and curveto have alternative codes the walker accepts).
constexpr int32_t kElemMoveTo = 21;
constexpr int32_t kElemLineTo = 5;
constexpr int32_t kElemCurveTo = 8;
constexpr int32_t kElemClosePath = 9;
constexpr int32_t kElemComponentEnd = 15;
constexpr int32_t kElemOutlineEnd = 14;
constexpr int32_t kElemContinue = 16;
constexpr int32_t kElemShiftToggle = 12 * 129;

// Internal error raised when a block cannot be had.
constexpr int32_t kErrOutlineMemory = 260;

struct OutlineMemory {
  OutlineBlock* first;
  OutlineBlock* current;
  int32_t* write;
  int32_t* end;
  bool pending;  // a moveto waits for a drawing element
  FixedPoint pendingPoint;
  bool drawn;  // a lineto or curveto was stored
  FontProgramCallbacks* callbacks;
  void* client;
};

// Takes a block through the allocate callback (raises 260, "GetMemory
// failed in OutlineGetMemory", when none); the first becomes the head, a
// later one is linked with a continue element.
void OutlineGetMemory(OutlineMemory* m);
// Frees the chain through the free callback.
void FreeOutlineMemory(OutlineMemory* m);

// The sink that stores into outline memory; its client is the OutlineMemory.
extern const OutlineSink kStoredOutlineSink;

void AppendShiftToggle(OutlineMemory* m, Fixed dx, Fixed dy);
void AppendOutlineEnd(OutlineMemory* m);

// Replays the stored outline into sink (with the accent shifts, swapping x
// and y when swap is set) and writes its box (x min, y min, x max + 1,
// y max + 1; zeros without a drawing element). 0, or -2 on a bad element.
int32_t WalkStoredOutline(const OutlineBlock* first, const OutlineSink* sink, Fixed* box, bool swap, void* client,
                          void* unused1, void* unused2);
