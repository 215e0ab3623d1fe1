// Stem resolution after the hint prepass: records fitted and made consistent, chains of stems that see each other equalised, then the final rounding.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/engine.h"

// The resolution at the end of the prepass; the failure flag when memory
// runs out. The block holds the stem array.
void ResolveStems(WorkBuffer* block, Fixed counterFactor);
// Chains of linked stems equalised, then every stem made whole: 1, or 0
// when the block cannot grow.
int32_t CounterControl(WorkBuffer* block, Fixed counterFactor);
// Counter hints: the collected counter-control values name groups of stems
// (horizontal groups first, origin the sidebearing point), each group found
// or recorded, linked, equalised, then every stem made whole. Problems set
// the failure flag.
void CounterHints(Fixed sbx, Fixed sby, WorkBuffer* block, Fixed counterFactor);
// Stems left to the final fit are fitted again; equalised ones rounded to
// whole pixels; ghosts stay.
void FinalRounding();
