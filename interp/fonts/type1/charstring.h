// The Type 1 charstring interpreter: one glyph's charstring run into an outline sink or its metrics.
#pragma once
#include <cstdint>

#include "interp/fonts/type1/glyphprogram.h"

// Limits of a run.
constexpr int32_t kCharStackSize = 24;
constexpr int32_t kCharResultsSize = 7;
constexpr int32_t kCharCallDepth = 12;  // the main charstring and 11 nested Subrs
constexpr uint32_t kHintMemoryBytes = 6168;

// RunCharString is declared with the glyph program.
