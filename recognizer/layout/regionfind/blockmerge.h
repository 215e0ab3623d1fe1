// The merge pass over the classified blocks: pieces of one source block
// that still fit together, tiny text blocks and the text block they touch,
// headlines side by side or stacked, and facing text blocks of similar line
// heights are joined again.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"

class kwLayoutBlock;

// The four edge relations of two blocks (left, right, top, bottom codes).
struct BlockRelation {
  int32_t left = 0;
  int32_t right = 0;
  int32_t top = 0;
  int32_t bottom = 0;
};

// 3, or 6 when a join runs out of memory.
int32_t MergeDoneBlocks();
// The other block's area joins the kept one (re-analysed); the other is
// removed from the done list and destroyed. 3, or 6.
int32_t JoinBlocks(kwLayoutBlock* kept, kwLayoutBlock** other);
bool RelateBlocks(const kwLayoutBlock* a, const kwLayoutBlock* b, BlockRelation* relation);
bool LineHeightsMatch(const kwLayoutBlock* a, const kwLayoutBlock* b, int32_t type, const BlockRelation& relation);
bool CanMergeBlocks(const kwLayoutBlock* a, const kwLayoutBlock* b);
// The first done block of the type beside the block in the one direction
// asked; null when none.
kwLayoutBlock* FindNeighbour(const kwLayoutBlock* block, int32_t type, bool touch, int32_t maxGap, bool above,
                             bool below, bool left, bool right, int32_t alignPercent, int32_t alignCap);
bool BlockBetween(const kwLayoutBlock* a, const kwLayoutBlock* b);
bool AdjacentEnough(const kwLayoutBlock* a, const kwLayoutBlock* b, int32_t reach, bool sideBySide, bool stacked);
bool BridgeRect(const kwLayoutBlock* a, const kwLayoutBlock* b, kwRect* out);
void BlocksInRect(const kwLayoutBlock* a, const kwLayoutBlock* b, const kwRect& r, bool* inside, bool* partly);
int32_t MergeSiblingBlocks(bool* joined);
int32_t AttachSmallTextBlocks(bool* joined);
int32_t MergeHeadlineBlocks(bool sideBySide, bool stacked, bool* joined);
int32_t MergeFacingTextBlocks(bool* joined);
