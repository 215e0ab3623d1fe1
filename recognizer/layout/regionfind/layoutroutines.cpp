/*
 * Adapts the structure library's band, cut, margin and gutter routines to the signatures and
 * result codes the engine expects. Most functions forward their arguments and translate what comes
 * back. Cutting takes two calls: FindBlockCut finds the candidates, then CutBlockAt applies those
 * that were kept.
 */
#include "recognizer/layout/regionfind/layoutroutines.h"

#include <algorithm>
#include <new>

#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/rectorder.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/bandbreaks.h"
#include "recognizer/layout/structure/blockcut.h"
#include "recognizer/layout/structure/gutters.h"
#include "recognizer/layout/structure/linecuts.h"

int16_t ComputeGapThreshold(int32_t mode, const kwLayoutBlock* block, const int16_t* values, int16_t length,
                            int16_t* meanInk, int16_t* maxValley) {
  int16_t extent = 0, threshold = 0, valley = -1;
  BandGapThreshold(block, values, length, mode == 1 ? 1 : 0, &extent, &threshold, &valley, block->bandPitch);
  if (meanInk) *meanInk = extent;
  // Mode 0 leaves the caller's maxValley untouched, so it must not be read afterwards.
  if (maxValley && mode == 1) *maxValley = valley;
  return threshold;
}

int32_t JudgeCrossPeak(kwLayoutBlock* block, int16_t index, const int16_t* values, int16_t, int16_t meanInk,
                       int16_t threshold, int16_t) {
  // The profile length and the previous fall end play no part in the judgement.
  return EngineCrossPeakKind(ClassifyBand(block, index, values, meanInk, threshold, block->bandPitch));
}

int32_t EngineCrossPeakKind(int32_t bandKind) { return bandKind == 11 ? 12 : bandKind; }

bool SeparatorBetween(const kwLayoutBlock* a, const kwLayoutBlock* b) { return GutterSeparates(a, b, nullptr); }

int32_t ReviewPendingBlock(kwLayoutBlock** blockRef, kwLayoutBlock** list, int32_t flag) {
  // A missing block counts as done, not as a failure.
  if (!blockRef || !*blockRef) return 3;
  return TrimBlockMargins(blockRef, list, flag != 0);
}

int32_t FindBlockCut(kwLayoutBlock* block, int32_t direction, bool* found, int16_t* measureA, int16_t* measureB) {
  bool partial = false;
  int32_t low = 0, high = 0;
  const int32_t r = FindCuts(block, direction, &partial, &low, &high);
  if (found) *found = r == 3;
  // The scores are narrowed to 16 bits, so a high of 40000 is reported as 32767. Without a cut
  // both measures are 0.
  if (measureA) *measureA = static_cast<int16_t>(r == 3 ? std::min(high, 32767) : 0);
  if (measureB) *measureB = static_cast<int16_t>(r == 3 ? std::min(low, 32767) : 0);
  // The engine expects 5 when nothing was found, so the library's 4 is folded into it.
  return r == 4 ? 5 : r;
}

int32_t CutBlockAt(kwLayoutBlock* block, int32_t direction, int16_t) {
  return ApplyCutsLeavingBlock(block, direction, false);
}

int32_t ArrangeColumns() { return ColumnGutterPass(); }
