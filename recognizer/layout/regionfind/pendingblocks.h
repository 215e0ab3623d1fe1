// The analysis of the pending blocks, one at a time from the head of the
// pending list: each block is cut between its lines or into columns, has
// its text separated by strips, has edge lines cut off, or is finished and
// moved to the done list. Pieces go back to the pending list.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class kwLayoutBlock;

// Edge-line flags.
constexpr int32_t kFirstEdgeLine = 1;
constexpr int32_t kLastEdgeLine = 2;
constexpr int32_t kFirstEdgeColumn = 4;
constexpr int32_t kLastEdgeColumn = 8;

// The indices that FindEdgeLines leaves: first line, line end, first column, column end.
struct EdgeLineIndices {
  int16_t firstLine = -1;
  int16_t lineEnd = 0;
  int16_t firstColumn = -1;
  int16_t columnEnd = 0;
};

// -100, 9011 or 9026.
Status ProcessPendingBlocks();
int32_t AnalysePendingHead();
int32_t ChooseBlockStep(kwLayoutBlock* block, int32_t* edgeFlags, EdgeLineIndices* indices, int32_t* step);
int32_t TestSingleEntryBlock(kwLayoutBlock* block, int32_t* step);
bool TestAllNoisePeaks(kwLayoutBlock* block);
int32_t TestHeadlineBlock(kwLayoutBlock* block);
int32_t FindEdgeLines(kwLayoutBlock* block, EdgeLineIndices* indices, int32_t flag);
int32_t CutEdgeLines(kwLayoutBlock** block, int32_t edgeFlags, EdgeLineIndices* indices);
