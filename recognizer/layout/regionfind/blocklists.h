// The region engine's two block lists (pending and done) and the
// operations on them: insertion with measuring and line analysis, finding,
// removing, retiring, replacing, the split of a block whose area falls
// apart into connected pieces, and a block's density.
#pragma once
#include <cstdint>

#include "recognizer/layout/structure/layoutblock.h"

// Inserts the block (and, when it heads a group, every block of the
// group) at the end of the list; without a list a block denser than the
// text density limit goes to the done list as a picture (type 6), any other
// to the pending list. A block with an empty area is not inserted. 3, or 6
// when a line analysis runs out of memory.
int32_t InsertBlock(kwLayoutBlock** list, kwLayoutBlock* block, int32_t directionTests, int32_t insertionCode,
                    int32_t layoutType, bool reanalyse);
kwLayoutBlock* FindBlock(kwLayoutBlock* const* list, const kwLayoutBlock* block);
// Unlinks the block (destroying it with destroy, the reference cleared); a
// block that is not in the list is left alone.
void RemoveBlock(kwLayoutBlock** list, kwLayoutBlock** block, bool destroy);
// From the pending list to the end of the done list: 3.
int32_t RetireBlock(kwLayoutBlock* block);
// The new block in the old one's place; the old one destroyed and the
// reference cleared. An old block that is not in the list is left alone.
void ReplaceBlock(kwLayoutBlock** list, kwLayoutBlock** oldBlock, kwLayoutBlock* newBlock);
// The classification reset: type 0 by a vote of 100, all directions open,
// line kind 1, no line height and no line statistics.
void ResetBlockClassification(kwLayoutBlock* block);
void InheritBlockParams(const kwLayoutBlock* parent, kwLayoutBlock* child);
void CopyBlockParams(const kwLayoutBlock* from, kwLayoutBlock* to);
// Inserts the block, or, when its area is not connected, one block per
// connected part (the old block holding the last part, inserted last). 3, or 6.
int32_t SplitBlockIntoParts(kwLayoutBlock** list, kwLayoutBlock* block, int32_t directionTests,
                            int32_t insertionCode, int32_t layoutType);
// A block whose area is not connected becomes a group of one block per
// part (the last part made heads it) in the reference's place. 3, or 6.
int32_t SeparateBlockComponents(kwLayoutBlock** block);
// Extent, area size, black count and density of the block; the density.
int16_t ComputeBlockDensity(kwLayoutBlock* block);
