// Baseline end points of text blocks: where each baseline, bent by the
// layout routines' step table, meets the block's outline on its two sides.
#pragma once
#include <cstdint>

#include "recognizer/layout/lines/outline.h"
#include "recognizer/layout/structure/layoutblock.h"

// One crossing of a baseline with a side of an outline.
struct kwSideCrossing {
  int16_t x = 0;
  int16_t y = 0;
  int16_t step = 0;
  kwOutlineVertex* side = nullptr;
};
// The crossings that the last FindBaselineEnds accepted, in order (the
// first kwMaxCrossings of them are kept).
constexpr int32_t kMaxCrossings = 200;
const kwSideCrossing* BaselineCrossings();

// The block profile the end points need lives with the region engine, which
// registers it: rows (or columns) of the block's area, its origin and its
// largest value. Without it a block has no profile and gets no end points.
struct kwBaselineServices {
  int32_t (*profileBlock)(kwLayoutBlock* block, bool rows, int16_t* origin, int32_t* maximum) = nullptr;
};
kwBaselineServices& BaselineServices();

// Where the baseline through c meets the side: 3 with the crossing, its step
// and where on the side it lies (0 inside, 1 at its start, 2 at its end, 3
// both), 4 when it misses.
int32_t EdgeLineCrossing(const kwOutlineVertex* side, int16_t c, int16_t* x, int16_t* y, int16_t* step,
                         int16_t* position);
// A crossing of the pass's kind of side (1 the left or top sides, 2 the right
// or bottom sides) that does not merely touch a corner turning the other
// way: 3 accepted, 4 not (position -1 when it missed).
int32_t TestSideCrossing(const kwOutlineVertex* side, const kwOutlineVertex* last, int32_t pass, int16_t c,
                         kwSideCrossing* record, int16_t* position);
// The crossings of the baseline through c with the ring's two kinds of
// side: 3 with pairCount when each kind is met equally often; 4 otherwise,
// with corner set (and pairCount 2, the two corner crossings in the first two
// records) when the baseline only touches one corner on each side.
int32_t FindBaselineEnds(kwOutlineVertex* ring, int16_t c, int16_t* pairCount, bool* corner);
// The end points of the block's marked lines: 3, or 6 when out of memory.
int32_t ComputeBaselineEndPoints(kwLayoutBlock* block);
