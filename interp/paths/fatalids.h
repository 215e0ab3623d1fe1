// Fatal-error ids of paths and regions.
#pragma once
#include <cstdint>

#include "interp/base/fatalids.h"
#include "interp/fatalids.h"
#include "interp/memory/fatalids.h"
#include "interp/stream/fatalids.h"

// Lists the fatal errors of paths and regions as triples of name, number and message, which the
// registry macro below expands. Each line but the last needs its trailing backslash.
#define PATH_FATAL_IDS(X) \
  X(kFatalBuilderSlot,    0xF1000006, "a region builder's begin or end slot called") \
  X(kFatalFlattenedCurve, 0xF1000007, "a curve met by the flattening copy") \
  X(kFatalPaintKind,      0xF1000008, "a path of an unknown kind painted") \
  X(kFatalCollectKind,    0xF1000009, "a region of points handed to the region collector") \
  X(kFatalNoPatternCell,  0xF100000A, "no pattern cell device to paint a pattern colour with") \
  X(kFatalPagedTableWish, 0xF100000B, "a paged work table wished below its minimum") \
  X(kFatalPointRegionKind, 0xF100000D, "a region node of an unknown kind tested for a point") \
  X(kFatalUPathLength,    0xF100000E, "upath's second walk of the path gave more elements than its first") \
  X(kFatalStrokeGridAndPixels, 0x53540101, "a stroke with both grid mode and whole-pixel widening") \
  X(kFatalDotPhase, 0x53540102, "a dot phase outside 0 to 3")

// The other four tables belong to the interpreter, stream, memory and base headers included above,
// so those includes are needed although the list itself uses nothing from them.
QUOR_FATAL_REGISTRY(PATH_FATAL_IDS, kPathFatalIds, kInterpFatalIds, kStreamFatalIds, kMemoryFatalIds, kBaseFatalIds);
