// Cutting the text out of a block by strips: the best strip's text lines
// become line slots, each slot grows along its line as far as the line
// goes, and the grown lines are cut out of the block as a text block; the
// rest goes back to the pending list.
#pragma once
#include <cstdint>

class kwLayoutBlock;
struct LineSlot;

// Direction 1: vertical strips (the lines run across them). 3 done, 4
// nothing cut, 6 out of memory.
int32_t SplitTextByStrips(kwLayoutBlock* block, int32_t direction);
// 3 when text was found (in *text) or the block was consumed, 4 none, 6.
int32_t ExtractBestStripLines(kwLayoutBlock* block, int32_t direction, kwLayoutBlock** text, bool* consumed);
int32_t CollectLineRects(kwLayoutBlock* block, int32_t direction, kwLayoutBlock** text, bool* consumed);
void ExtendLineSlot(kwLayoutBlock* block, int32_t direction, LineSlot* slot, bool towardStart);
bool SlotBlockedInWindow(LineSlot* slot);
// The source block's connected parts that read as text into the text block,
// the others back into the source; apart tells whether the source is still
// not connected. 3, or 6.
int32_t SortOutRemainder(kwLayoutBlock* source, kwLayoutBlock* text, bool* apart);
// The strips' line cover measured over the block's own first line-entry array.
void MeasureLineCover(kwLayoutBlock* block, int16_t* textPercent, int16_t* broadPercent, int32_t* widthSum,
                      int32_t* bodySum, int16_t* textCount);
// The block's area inside one line rectangle as a new block (none when
// nothing lies there): 3, or 6.
int32_t MakeLineRect(kwLayoutBlock* block, int32_t direction, kwLayoutBlock** out, bool openTop, bool openBottom,
                     bool firstStrip, bool lastStrip, int16_t top, int16_t bottom, int16_t start, int16_t end);
