// Lookup tables: Indexed palettes and sampled tint transforms applied to every sample of a row.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/images/samples/samplerow.h"

// The one table in force: entries of C bytes at offset i x C.
struct CurrentLookupTable {
  const uint8_t* entries;
  uint32_t count;       // entries; an index at or above it takes the last entry
  int32_t components;
  uint8_t* owned;       // allocated copy or sampled table, else null
};
extern CurrentLookupTable g_currentLookupTable;

// The palette in place, or reversed into a copy when inverted. 0 when memory runs out.
int32_t PrepareIndexTable(const uint8_t* palette, int32_t hival, int32_t components, bool inverted);
void ReleaseIndexTable(bool inverted);

// 2^depth entries of C components from the procedure run over decode,
// clamped to ranges (C pairs) and scaled to 0..255, through the transfer
// tables when asked. 0 on failure (memory, or an error in the procedure).
int32_t BuildSampledLookupTable(int32_t components, int32_t depth, const PSObject& procedure, const float decode[2],
                                const float* ranges, bool applyTransfer);
void ReleaseLookupTable();

// n indexes of plane 0 replaced by their entries at the output depth.
using LookupRoutine = void (*)(int32_t n, const RowPlanes& planes, uint8_t* out);

// C of 1, 3 or 4; index depth 12, 8, 4, 2 or 1; output depth 8, 4, 2 or 1; null otherwise.
LookupRoutine SelectLookup1(int32_t indexDepth, int32_t outputDepth);
LookupRoutine SelectLookup3(int32_t indexDepth, int32_t outputDepth);
LookupRoutine SelectLookup4(int32_t indexDepth, int32_t outputDepth);
LookupRoutine SelectDepthConverter(int32_t components, int32_t indexDepth, int32_t outputDepth);
LookupRoutine SelectDepthConverterFor(int32_t components, int32_t indexDepth, int32_t outputDepth);
