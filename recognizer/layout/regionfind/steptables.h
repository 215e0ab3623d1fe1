// Slants as shears: a slope turned into a table of step positions, a
// coordinate moved by one cell at every step it passes. The page table
// serves the page's slope for the whole run; the explicit table the last
// other slope prepared. Also the sheared box of a rectangle set, a block's
// extent and the box of its ink.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/layout/structure/objects/slope.h"

class kwLayoutBlock;

// +1 when run and rise have the same sign, -1 when they differ, 0 when either is 0.
int16_t ShearSign(const kwSlope& slope);
// The index k with q[k-1] <= v < q[k] (q[-1] read as -1); 0 below -1 and at
// or beyond the last entry.
int16_t StepIndex(const int16_t* steps, int16_t count, int32_t v);
// Fills the explicit table (which 1) or the page table from the slope. A
// slope that needs more steps than the tables hold keeps the steps that fit.
void PrepareTransformTables(int32_t which, const kwSlope& slope);
// The table and the sign of a slope: none means the page slope and table;
// a slope the explicit table, prepared first with prepare set.
void ChooseStepTable(const kwSlope* slope, bool prepare, const int16_t** steps, int16_t* count, int16_t* sign);
// The bounding rectangle of the sheared source.
void TransformRect(const kwRect& source, const kwSlope* slope, bool prepare, kwRect* result);
// The box of every member sheared; (0, -1, 0, -1) for an empty set.
void GetRectSetBox(const kwRectSet& area, const kwSlope* slope, bool prepare, kwRect* box);
// The box of the block's area into box, and the block's cross-line and
// along-line extents; returns the along-line extent.
int16_t ComputeBlockExtent(kwLayoutBlock* block, const kwSlope* slope, bool prepare, kwRect* box);
// The rectangle of the block's ink from its row and column profiles; a
// block without ink gives an inverted rectangle.
void FindBlockInkExtent(kwLayoutBlock* block, kwRect* rect);
