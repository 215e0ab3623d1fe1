// Classification of the finished blocks: each block of the done list that
// has no layout type yet becomes text, headline, picture, graphics, noise
// or undecided by its density, shape, line kind and line statistics, while
// the page's typical text height and text density follow the text blocks
// classified so far. The line-structure and line-regularity tests serve the
// pending-block analysis and the rule tests too.
#pragma once
#include <cstdint>

class kwLayoutBlock;

// 3, or 6 when a line analysis or texture test runs out of memory.
int32_t ClassifyBlocks();
int32_t ClassifyBlock(kwLayoutBlock* block);
// 1, 3, 4 or 6.
int32_t EstimateLineKind(kwLayoutBlock* block);
void TestMarginShape(kwLayoutBlock* block, int32_t lineKind, int16_t d, int16_t k);
// The fill percent and the percent of very dark cells of a grid of 4T cells. 3.
int32_t MeasureGridInk(kwLayoutBlock* block, int16_t* fillPercent, int16_t* darkPercent);
int32_t CheckLineHeights();
// *result set when the block is a rule, a line of graphics or a speck line; 3 or 6.
int32_t TestRuleBlock(kwLayoutBlock* block, bool* result);
bool TestSingleLine(kwLayoutBlock* block, int16_t d, int16_t k, bool denseOk);
// The probe holds a band of the block: whether its profile looks like text.
bool TestLineRegularity(kwLayoutBlock* block, kwLayoutBlock* probe, int32_t mode);
bool TestLineStructure(kwLayoutBlock* block, int32_t mode, bool useEntries);
void FixLineHeight(kwLayoutBlock* block);
// The block's type set and voted for.
void SetTypeVote(kwLayoutBlock* block, int32_t type, int32_t confidence);
