// Cutting page rectangles at rows and columns of the deskewed page. A
// deskewed row is, on the page as scanned, a staircase that moves by one
// pixel at each entry of a step table: the shift k(p) of a position p is
// the number of entries at or before p. For cuts at rows (CutAlongColumns
// 0) the table is indexed by column and the line of row e passes column x
// at row e + s x k(x), s the sign of the rise; for cuts at columns (1) it is
// indexed by row and the line of column e passes row y at column
// e - s x k(y). A pixel before the line belongs to the first side, the
// others to the second. Results are 3 done, 5 nothing cut, 6 out of memory.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/layout/structure/objects/slope.h"

// The shift of a position: the number of table entries at or before it.
int16_t StepShift(const int16_t* table, int16_t count, int32_t position);
// An ascending step table for the slope over positions 0 to extent - 1 (a
// step wherever |rise| x p / run, rounded, grows), from the knowledge-source
// pool; none for a level slope. 3, or 6.
int32_t BuildStepTable(const kwSlope& slope, int16_t extent, int16_t** table, int16_t* count);
// The page transform: its slope and step table (made here, over the
// routines' step extent). 3, or 6.
int32_t SetPageTransform(const kwSlope& slope);
// The step table of another slope into the second slot: the registered
// engine step, else BuildStepTable. 3, or 6.
int32_t PrepareSlopeSteps(const kwSlope& slope);
// The rectangle's box in deskewed rows and columns under the page slope.
void DeskewedBox(const kwRect& rect, kwRect* out);

// Splits the rectangle (inclusive edges) at line position e into the part
// before the line and the part from it on, two new inclusive areas from the
// knowledge-source pool: 3 with both; 5 with none when the line does not
// cut the rectangle or there is no slope; 6 with none. The slope is the
// page's with usePageSlope, else the given one.
int32_t SplitRectAtDeskewedLine(const kwRect& rect, int16_t e, kwRectSet** first, kwRectSet** second,
                                bool usePageSlope, const kwSlope* slope);
// The part of the rectangle inside the window of deskewed rows top..bottom
// and columns left..right (inclusive): 3 with a new inclusive area, or with
// none when the rectangle lies outside; 6. Leaves CutAlongColumns at 1.
int32_t ClipRectToDeskewedWindow(const kwRect& rect, int16_t top, int16_t bottom, int16_t left, int16_t right,
                                 kwRectSet** area);
// The part of a box inside a rectangle of page-sheared (deskewed)
// coordinates as a new area; none when nothing lies inside. 3, or 6.
int32_t ClipAreaToRect(const kwRect& box, int16_t top, int16_t bottom, int16_t left, int16_t right,
                       kwRectSet** area);
