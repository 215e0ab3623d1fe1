// Keeping a layout block's area tidy: trimming rectangles without ink,
// splitting a block into its connected parts, subtracting other blocks'
// areas, and the tidy-up of a changed block.
#pragma once
#include <cstdint>

#include "recognizer/layout/structure/layoutblock.h"

// The block-list operations live with the region engine, which registers
// them. Until it does, a block's density is measured from its area alone,
// removal unlinks (and destroys) the block, and insertion appends it to the
// list.
struct kwBlockListServices {
  void (*computeDensity)(kwLayoutBlock* block) = nullptr;
  int32_t (*insertBlock)(kwLayoutBlock** list, kwLayoutBlock* block, int32_t tests, int32_t code, int32_t type,
                         bool reanalyse) = nullptr;
  void (*removeBlock)(kwLayoutBlock** list, kwLayoutBlock** block, bool destroy) = nullptr;
};
kwBlockListServices& BlockListServices();

// Removes rectangles without ink (forced: every one but the last; else only
// those whose removal keeps the area connected, and only from a connected
// area): 3 done, 4 not connected and not forced, 6 out of memory.
int32_t TrimEmptyBlockRects(kwLayoutBlock* block, bool force, bool* changed);
// Whether the area is one piece by side contact: -100, or 9011.
Status AreaConnected(const kwRectSet& area, bool* connected);
// Splits the block into one block per connected part of its area; the block
// keeps the first and heads the group of the new ones (not in any list): 3, 6.
int32_t SplitBlockArea(kwLayoutBlock* block);
// Subtracts the areas of the list's other blocks from the block's, splitting
// it where it falls apart: 3, 6.
int32_t SubtractOverlaps(kwLayoutBlock* block, kwLayoutBlock* list, bool* changed);
// The tidy-up of a changed block of the list: an empty block goes, empty
// rectangles go, the parts of a split block are reset and inserted. 3, 6.
int32_t TidyBlock(kwLayoutBlock** list, kwLayoutBlock** block);
