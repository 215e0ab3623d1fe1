// The device fill sink's procedures: what the path filler hands over reaches the region collector, clipped as the fill asks.
#pragma once
#include <cstdint>

#include "interp/paths/fillsinks.h"
#include "interp/paths/regions.h"

// Slot 2: the buffered trapezoids go to the collector (when it takes them),
// then the buffer is emptied; a box given in advance stays.
void FlushFillTrapezoids(FillSink* sink);
// Slot 6: pending trapezoids first, then the one rectangle item.
void AddFillRectangle(const SpanBand* item, const void* unused, FillSink* sink);
// Slot 5: masks are dropped.
void DropFillMasks(const PointItem* items, int32_t count, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   FillSink* sink);
