// Fatal-error ids of paths and regions.
#pragma once
#include <cstdint>

#include "interp/base/fatalids.h"
#include "interp/fatalids.h"
#include "interp/memory/fatalids.h"
#include "interp/stream/fatalids.h"

#define PATH_FATAL_IDS(X) \
  X(kFatalBuilderSlot,    0xF1000006, "a region builder's begin or end slot called") \
  X(kFatalFlattenedCurve, 0xF1000007, "a curve met by the flattening copy") \
  X(kFatalStrokeGridAndPixels, 0x53540101, "a stroke with both grid mode and whole-pixel widening") \
  X(kFatalDotPhase, 0x53540102, "a dot phase outside 0 to 3")

QUOR_FATAL_REGISTRY(PATH_FATAL_IDS, kPathFatalIds, kInterpFatalIds, kStreamFatalIds, kMemoryFatalIds, kBaseFatalIds);
