// Cutting the text out of a block by strips: the best strip's text lines
// become line slots, each slot grows along its line as far as the line
// goes, and the grown lines are cut out of the block as a text block; the
// rest goes back to the pending list.
#pragma once
#include <cstdint>

class kwLayoutBlock;

// 3 done, 4 nothing cut, 6 out of memory.
int32_t SplitTextByStrips(kwLayoutBlock* block, int32_t direction);
