// Orientation adapters: points leaving the engine's normalised space are turned back on their way into a sink.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/engine.h"

// A caller's sink wrapped for the orientation of an instance.
struct SinkWrapper {
  const OutlineSink* inner;
  void* client;  // the inner sink's client data
  uint32_t flags;  // the instance's orientation flags
};

using AdapterProc = void (*)(const FixedPoint* p, void* wrapper);

// Indexed by 4 * (x negated) + 2 * (y negated) + (axes swapped).
extern const AdapterProc kMoveToAdapters[8];
extern const AdapterProc kLineToAdapters[8];

int32_t OrientationIndex(uint32_t flags);
// Negates, then swaps, as the index says.
FixedPoint RestoreOrientation(int32_t index, FixedPoint p);
