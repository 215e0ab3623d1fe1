// The layout routines of the region engine under the engine's names and
// result codes, each a thin adapter onto the structure library. The gap
// threshold, the cross-peak kind, the separator test and the column step are the layout analysis's
// (band rules and column gutters; the engine's band test judges the cross
// peaks through the dense-band hook), and the review of a pending block is
// the margin trimming of the block cuts. The table pass of a block cut at
// its rules runs on the separator routines from the engine's side.
//
// Results: 3 done, 4 nothing done, 5 nothing found, 6 out of memory.
#pragma once
#include <cstdint>

#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/readingorder.h"

// The gap level of a profile: mode 1 for the profile across the text lines
// (then also the highest low valley between 'G' lines in maxValley, -1 when
// none), 0 for the profile along them. meanInk gets the mean ink per
// inked position. Returns the level.
int16_t ComputeGapThreshold(int32_t mode, const kwLayoutBlock* block, const int16_t* values, int16_t length,
                            int16_t* meanInk, int16_t* maxValley);
// The kind of the block's cross peak (its second line-entry array) at index,
// in the engine's peak kinds: 9 faint, 12 solid (or kept solid), else 10
// regular or 6 wide by the block's line class and height.
int32_t JudgeCrossPeak(kwLayoutBlock* block, int16_t index, const int16_t* values, int16_t length, int16_t meanInk,
                       int16_t threshold, int16_t previousFallEnd);
// The band kinds of the layout routines as the engine's peak kinds. The band
// rules call a solid band 11 and keep an already solid one at 12; the engine
// calls a solid or irregular object 12 and keeps 11 for a band its own band
// test found to hold regular text. Faint (9), regular (10) and wide (6) bands
// are the same on both sides.
int32_t EngineCrossPeakKind(int32_t bandKind);
// A column gutter between the two blocks (GutterSeparates).
bool SeparatorBetween(const kwLayoutBlock* a, const kwLayoutBlock* b);
// A pending block not yet reviewed has its wide nearly empty margins cut
// off (TrimBlockMargins; flag set: the pending list's areas taken out too);
// 3, or 6.
int32_t ReviewPendingBlock(kwLayoutBlock** block, kwLayoutBlock** list, int32_t flag);
// The cut candidates of the direction, found and scored (FindCuts): found
// set with 3; measureA the highest score, measureB the lowest. 3, 5 or 6.
int32_t FindBlockCut(kwLayoutBlock* block, int32_t direction, bool* found, int16_t* measureA, int16_t* measureB);
// Makes the cuts FindBlockCut kept (the position is not needed); the pieces
// enter the pending list and the block, still in it, is the caller's to
// remove and destroy. 3, 5 or 6.
int32_t CutBlockAt(kwLayoutBlock* block, int32_t direction, int16_t position);
// The column gutter pass over the done list (ColumnGutterPass): 3, or 6.
int32_t ArrangeColumns();
