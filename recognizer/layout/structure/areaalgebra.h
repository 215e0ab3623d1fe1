// The area algebra of the layout analysis on top of the framework's area
// operations: intersection, moving rectangles between areas, chains of
// areas, connectivity and the split into connected parts, and the staircase
// join. Areas keep their own edge convention; every operation here reads a
// member by its area's inclusive-edges flag.
#pragma once
#include <cstdint>

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/rectset.h"

// Keeps the part of the area that the other also covers. changed (may be
// null) tells whether anything was taken away. -100, or 9011.
Status AreaIntersect(kwRectSet* area, const kwRectSet& other, bool* changed = nullptr);
// Moves every rectangle of *source into the target as it is (no merging),
// bottom and right shifted by one where the two edge conventions differ;
// with deleteSource the emptied source is destroyed and *source cleared.
// -100, 9019 for a missing area, 9011.
Status AreaMoveRects(kwRectSet* target, kwRectSet** source, bool deleteSource);
// Frees the area and every area chained after it; clears the reference.
void AreaDeleteChain(kwRectSet** first);
// A new empty area from the knowledge-source pool with the given edge
// convention; null when out of memory.
kwRectSet* NewArea(bool inclusive);
// A copy of the area's members as they are stored (same edge convention);
// null when out of memory.
kwRectSet* CopyArea(const kwRectSet& area);

// The members in the area's order as an array from the knowledge-source
// pool (the caller frees it with PoolFree), for walks by index that the
// list would answer one step at a time; null when out of memory or empty.
kwRect** AreaMemberArray(const kwRectSet& area);

// Connectivity by side contact (members that share a pixel count as
// connected; the split goes by side contact alone). The scratch buffer belongs to the caller and
// is reused from call to call (FreeAreaScratch frees it). order, when not
// null, receives the visiting order: order[0] is 0 and every rectangle of
// order[1..reached-1] shares a side with one listed before it; reached (may
// be null) their number. An empty area is not connected. -100, or 9011.
Status AreaIsConnected(const kwRectSet& area, bool* connected, int16_t** scratch, int32_t* capacity,
                       int32_t* reached = nullptr);
// Turns the area into a chain of connected areas, the area itself first and
// the others chained after it (nextArea / prevArea). -100, or 9011.
Status AreaSplitConnected(kwRectSet* area, int16_t** scratch, int32_t* capacity);
void FreeAreaScratch(int16_t** scratch, int32_t* capacity);

// Each rectangle that meets its predecessor (in the area's order) only at a
// corner, one column to its left or right, is widened by one column towards
// it; then the area is recomputed. -100, or 9011.
Status JoinStaircase(kwRectSet* area);
