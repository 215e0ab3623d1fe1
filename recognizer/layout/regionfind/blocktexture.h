// The texture of a large block: the block cut into parallel strips, the
// line peaks of each strip found, and from the best strip whether the block
// reads as text (3), as not text (6), as text of uneven lines (10) or
// undecided (1). The same strips give the line slots from which a text
// block is rebuilt.
#pragma once
#include <cstdint>

class kwLayoutBlock;

// Direction 1 cuts the block into vertical strips (each read by its row
// profile), 0 into horizontal ones. 3, or 6 when the strips' work block
// cannot be made.
int32_t ClassifyBlockTexture(kwLayoutBlock* block, int32_t direction, bool lenient, int32_t* result,
                             int16_t* textPercent, int16_t* broadPercent, int16_t* stripCount, int16_t* textTotal,
                             int16_t* broadTotal, int16_t* bestStrip);
// The number of strips (0 or 1: none) and their width.
void PlanStrips(const kwLayoutBlock* block, int32_t direction, int16_t* count, int16_t* width);
// The strip low..high of the block as the work block's area: 3, or 6.
int32_t SetStripArea(kwLayoutBlock* block, int16_t low, int16_t high, int32_t direction);
// The strip peak table and the work block's counts: 3, or 5 without ink.
int32_t FindStripPeaks(int16_t smallest, int16_t largest, int32_t direction);
void MeasureStripCover(int32_t direction, int16_t* textPercent, int16_t* broadPercent, int32_t* textWidthSum,
                       int32_t* textBodySum, int16_t* textCount);
// The line slots of the strip peak table.
void BuildLineSlots(const kwLayoutBlock* block, int32_t direction, int16_t stripCount, int16_t bestStrip,
                    int16_t stripStart, int16_t stripEnd);
