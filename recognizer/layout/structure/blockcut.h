// Cutting a layout block in two along a deskewed row or column that
// follows the page's slant: the one cut that column gutters, cuts between
// lines and columns, rule cuts and margin trimming use. The cut keeps in
// each half only what the block's area held, makes a block of each half
// with the old block's parameters, and separates each into its connected
// parts. Results: 3 done, 5 nothing cut, 6 out of memory.
#pragma once
#include <cstdint>

#include "recognizer/layout/structure/layoutblock.h"

// The cutting state for a block and a direction without cutting: the page
// transform's step table, the cut direction (columns when the direction is
// the block's line direction flag) and the sign of the block's slant.
void PrepareCut(const kwLayoutBlock* block, int32_t direction);
// Cuts the block at the position (a deskewed column when the direction
// equals its vertical flag, else a deskewed row): 3 with two new blocks
// (each perhaps a sibling chain); 5 with none when the area is not
// connected, the position is not strictly inside the block's box, or one
// side would be empty; 6 out of memory (the outputs stay set only when the
// analysis of lines ran out). The block itself is left as it is.
int32_t SplitBlockAt(kwLayoutBlock* block, int32_t direction, int16_t position, kwLayoutBlock** first,
                     kwLayoutBlock** second, bool analyseFirst, bool analyseSecond);
// The cut of the block's box and the two new blocks with its parent fields
// and colours: 3, 5 or 6.
int32_t SplitBlockArea(kwLayoutBlock* block, int16_t position, kwLayoutBlock** first, kwLayoutBlock** second);
// Margins of a profile: lead the last position of the leading run of
// values of at most 1 (-1 when none), trail the first position of the
// trailing run (count when none); a margin is wide when it is more than 4
// positions. 3, or 5 when no value exceeds 1.
int32_t FindProfileMargins(const int16_t* values, int16_t count, int16_t* lead, int16_t* trail, bool* wideLead,
                           bool* wideTrail);
// Cuts wide nearly empty margins off a block (rows first, then columns),
// with checkPending takes the pending blocks' areas out of it, drops its
// rectangles without ink, and measures it again. A block cut down is a new
// one: it takes the old one's place in the list and in *block, and the old
// one is destroyed. A block already examined is left alone. 3, or 6.
int32_t TrimBlockMargins(kwLayoutBlock** block, kwLayoutBlock** list, bool checkPending);
// Cuts the block and files one side (the first with takeFirst) as a rule
// (type 8) or picture (type 6) block of the current frame; the other side
// into *rest. 3, 5 or 6.
int32_t CutOffRulePortion(kwLayoutBlock* block, int16_t position, int32_t direction, bool takeFirst,
                          int32_t orientation, kwLayoutBlock** rest);
// The block's projection profile in a direction (1 per row, 0 per column
// for horizontal lines): the engine's when registered, else the page
// raster's black cells; values from the knowledge-source pool (the caller
// frees them). 3, 5 for an empty area, or 6.
int32_t TakeBlockProfile(kwLayoutBlock* block, int32_t direction, int16_t** values, int16_t* count, int16_t* origin);
// A new empty block from the knowledge-source pool; null when out of memory.
kwLayoutBlock* NewLayoutBlock();
// The block's rectangles without black pixels removed (the engine's step
// when registered); changed tells whether any was. 3, or 6.
int32_t TrimEmptyBlockRects(kwLayoutBlock* block, bool* changed);
// Destroys the block and the siblings that follow it.
void DestroyBlockChain(kwLayoutBlock* block);
