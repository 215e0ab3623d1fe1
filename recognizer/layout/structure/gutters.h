// Column gutters: the white gaps between text blocks that stand side by
// side, grouped into gutters where they line up down the page, checked, and
// used to cut blocks that reach across a gutter. The gap and gutter tables
// live in the layout routines' record and stay filled after a pass for the
// reading order and the joining of blocks.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"

class kwLayoutBlock;

// One pass over the done list: 3, or 6 out of memory in a cut.
int32_t ColumnGutterPass();
// True when a gutter lies in the horizontal gap between the two blocks
// (never for blocks whose horizontal ranges overlap); obstacle set when
// such a gutter holds an obstacle.
bool GutterSeparates(const kwLayoutBlock* a, const kwLayoutBlock* b, bool* obstacle);

// The steps of the pass, for the tests.
void CollectGaps();
// The next block after cursor that stands beside the block with a white gap
// between them, or null; the gap's rectangle and obstacle into the outputs.
kwLayoutBlock* FindGapBeside(const kwLayoutBlock* block, const kwLayoutBlock* cursor, kwRect* gap, bool* obstacle,
                             int16_t* obstacleLeft, int16_t* obstacleRight);
// A gap of its own for a tall rule block (false when the table is full).
bool AddRuleGap(kwLayoutBlock* rule);
// Sorts, groups and narrows the gaps into gutters, merging gaps that run on.
void RegroupGaps();
void ValidateGutters(bool pruneShort);
// Cuts the blocks that a gutter crosses: 3, or 6.
int32_t SplitAtGutters(bool* changed, bool* ruleCut);
// Whether the gutter check accepts a cut of kind 1 (one cut) or 2 (two)
// before the band at cutIndex of the block for the gutter.
bool CheckGutterSplit(int32_t kind, const kwLayoutBlock* block, int16_t cutIndex, int16_t gutter);
