// The passes after each round of block analysis and classification: graphics
// blocks that touch are merged, the column routine runs once, and blocks in a
// page margin (header, footer, left or right margin) are flagged.
#pragma once
#include <cstdint>

class kwLayoutBlock;

// Margin flags of a block.
constexpr int32_t kTopMargin = 1;
constexpr int32_t kBottomMargin = 2;
constexpr int32_t kLeftMargin = 4;
constexpr int32_t kRightMargin = 8;

int32_t FinishPass(bool firstPass);
int32_t MergeTouchingGraphics();
// Text mode considers text blocks only; otherwise every block but noise,
// pictures, graphics and type 7.
void SetMarginFlags(bool textMode);
void ComputeBlockStats(bool textMode);
bool BlockConsidered(const kwLayoutBlock* block, bool textMode);
