// Segment bitmaps: the units the collector marks in use, and the search for free gaps among them.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"

struct VMRecord;
struct VMSegment;

// Package start: the tables of the gap search.
void InitSegmentBitmaps();

// --- marking (the collector's primitives) --------------------------------------

// Clears every bitmap; low-water marks become the tops, cursors and hints reset.
void VMBeginMarking(VMRecord* vm);
// Marks the units of a byte range as in use.
void VMMarkBytes(VMRecord* vm, Ref address, uint32_t length);
// True when every unit of the range is marked.
bool VMBytesMarked(VMRecord* vm, Ref address, uint32_t length);

// --- gaps ---------------------------------------------------------------------------

// Free space of size bytes in the bitmaps of the current segment and the
// older ones of its level, from their search cursors up to their low-water
// marks; the units found are marked. 0 when there is none.
Ref FindGap(VMRecord* vm, uint32_t size);
// The free units below the segment's low-water mark.
uint32_t FreeUnitsBelowLowWater(const VMSegment* s);
// End of the last marked unit below limit, never below floor (when floor
// lies inside the segment and below limit); limit without a bitmap.
Ref LastMarkedEnd(const VMSegment* s, Ref limit, Ref floor);
