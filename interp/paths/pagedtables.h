// Paged work tables: fixed-size elements after a header, in whole pages of a memory client, fewer granted when memory is short.
#pragma once
#include <cstdint>

#include "interp/initreason.h"

// The table byte limit (32768 after the graphics package's start-up).
void SetPagedTableLimit(int32_t bytes);
// A block of whole pages holding the header and as many elements as could be
// had, at least minimum; count (in: the wish) and pages are written back.
// limitcheck when not even the minimum fits.
void* AllocPagedTable(int32_t minimum, int32_t* count, int32_t* pages, int32_t elementSize, int32_t headerSize);
void FreePagedTable(void* block, int32_t pages);
// Reason 0 forgets the table client.
void ResetPagedTables(InitReason reason);
