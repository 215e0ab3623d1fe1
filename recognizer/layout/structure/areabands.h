// An area's canonical band form, and black pixels of the working raster
// inside areas. The bands of an area are maximal runs of rows that the area
// crosses in the same column intervals, one rectangle per interval.
// Results: 3 done, 6 out of memory.
#pragma once
#include <cstdint>

#include "recognizer/framework/rectset.h"

class kwLayoutBlock;

// The area keeps its object and its edge convention and gets its bands as
// rectangles; an area of one rectangle is left as it is. On a failure the
// area keeps the pixels it had.
int32_t AreaRebuildAsBands(kwRectSet** area);
// The bands of an area (disjoint or not) as a new inclusive area from the
// knowledge-source pool: 3, or 6 with none.
int32_t BandsOfArea(const kwRectSet& area, kwRectSet** bands);
// Black pixels of the region engine's page raster inside the area (0 with
// no raster), and inside a layout block's area.
int32_t CountAreaBlackPixels(const kwRectSet& area);
int32_t CountBlockBlackPixels(const kwLayoutBlock* block);
