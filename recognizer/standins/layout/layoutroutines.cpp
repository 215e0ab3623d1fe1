/*
 * Derives gap thresholds and judges peaks from a block's measurements, and gives fixed answers to
 * the layout's other cutting questions. ComputeGapThreshold and JudgeCrossPeak work from the
 * block's own fields, while SeparatorBetween, ReviewPendingBlock and ArrangeColumns pass the work
 * on to other layout routines. The remaining functions leave the blocks as they are, return a
 * constant code and set the outputs they are given to neutral values.
 */
#include "recognizer/standins/layout/layoutroutines.h"

#include <algorithm>
#include <new>

#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/rectorder.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/blockcut.h"
#include "recognizer/layout/structure/gutters.h"

// The threshold follows from the mean ink: 1200 black pixels over 30 inked entries give 40, so 8
// in mode 1 and 3 in the others, before the adjustments below. A profile with no entry above 1
// gives 0.
int16_t ComputeGapThreshold(int32_t mode, const kwLayoutBlock* block, const int16_t* values, int16_t length,
                            int16_t* meanInk, int16_t* maxValley) {
  // The mean ink over the inked stretch of the profile.
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < length; ++i)
    if (values[i] != 0) {
      if (first < 0) first = i;
      last = i;
    }
  int32_t inked = 0;
  // Entries of 1 are not counted, though they can bound the stretch; with no ink at all first
  // stays -1 and the loop is skipped.
  for (int32_t i = first; first >= 0 && i <= last; ++i) inked += values[i] > 1 ? 1 : 0;
  const int32_t extent = inked > 0 ? block->blackPixels / inked : 0;
  if (meanInk) *meanInk = static_cast<int16_t>(extent);
  // The dense-block, page-extent and slant-drift tests need the engine's
  // limits, which these routines do not have: the plain level is taken.
  int32_t t = mode == 1 ? (2 * extent + 5) / 10 : (2 * extent + 12) / 24;
  if (mode != 1 && block->bandPitch == -3) t = (16 * t + 5) / 10;
  if (block->widenGaps == 1) t = block->widenGapsLess ? 4 * t / 3 : 7 * t / 2;
  // Finds the highest valley beside a 'G' peak that is still below a quarter of the mean ink,
  // leaving out the outer sides of the first and last peaks; -1 if there is none.
  if (mode == 1 && maxValley) {
    int32_t best = -1;
    for (int32_t i = 0; block->lines && i < block->lineCount; ++i) {
      const ProfilePeak& p = block->lines[i];
      if (p.letter != 'G') continue;
      if (i > 0 && p.startValue < extent / 4) best = std::max<int32_t>(best, p.startValue);
      if (i + 1 < block->lineCount && p.nextValue < extent / 4) best = std::max<int32_t>(best, p.nextValue);
    }
    *maxValley = static_cast<int16_t>(best);
  }
  // Caps the threshold at half the mean ink: with 40, a 3 raised to 5 and then to 17 stays, while
  // anything above 20 becomes 20.
  t = std::min(t, extent / 2);
  return static_cast<int16_t>(t);
}

int32_t JudgeCrossPeak(kwLayoutBlock* block, int16_t index, const int16_t*, int16_t, int16_t, int16_t, int16_t) {
  if (!block->bands || index < 0 || index >= block->bandCount) return 10;
  const ProfilePeak& p = block->bands[index];
  if (p.kind == 12) return 12;
  const int32_t h = block->textHeight;
  // Without a known text height the band counts as regular.
  if (h <= 0) return 10;
  const int32_t c = block->lineClass;
  if (c == 3 || c == 4 || c == 9) {
    // With height 20 and pitch 30 the limit is 60: a width of 59 gives 10, one of 60 gives 6.
    const int32_t limit = block->bandPitch == -3 ? 2 * h : 2 * std::max<int32_t>(block->bandPitch, h);
    return p.bodyWidth < limit ? 10 : 6;
  }
  // Here a width equal to the text height still gives 10.
  return p.bodyWidth <= h ? 10 : 6;
}

bool SeparatorBetween(const kwLayoutBlock* a, const kwLayoutBlock* b) { return GutterSeparates(a, b, nullptr); }

int32_t ReviewPendingBlock(kwLayoutBlock** blockRef, kwLayoutBlock** list, int32_t flag) {
  if (!blockRef || !*blockRef) return 3;
  return TrimBlockMargins(blockRef, list, flag != 0);
}

int32_t RegroupBlockLines(kwLayoutBlock* block, bool* again, kwLayoutBlock** blockOut) {
  if (again) *again = false;
  if (blockOut) *blockOut = block;
  return 3;
}

int32_t FindBlockCut(kwLayoutBlock*, int32_t, bool* found, int16_t* measureA, int16_t* measureB) {
  if (found) *found = false;
  if (measureA) *measureA = 0;
  if (measureB) *measureB = 0;
  return 5;
}

int32_t CutBlockAt(kwLayoutBlock*, int32_t, int16_t) { return 5; }

// Hands the uncut block back, so a caller that goes on with blockOut keeps the whole block.
int32_t CutBlockAtEdge(kwLayoutBlock* block, int16_t, bool, bool, int32_t, kwLayoutBlock** blockOut) {
  if (blockOut) *blockOut = block;
  return 5;
}

int32_t MeasureLineEdges(kwLayoutBlock*, int16_t, int16_t* measure, int16_t* hintFirst, int16_t* hintLast) {
  if (measure) *measure = 0;
  if (hintFirst) *hintFirst = -1;
  if (hintLast) *hintLast = -1;
  return 5;
}

int32_t MeasureColumnEdges(kwLayoutBlock* block, int16_t centre, int16_t* measure, int16_t* hintFirst,
                           int16_t* hintLast) {
  return MeasureLineEdges(block, centre, measure, hintFirst, hintLast);
}

int32_t CutOutRuleBox(kwLayoutBlock*, RuleCandidate*, RuleCandidate*, RuleCandidate*, RuleCandidate*, int16_t) {
  return 4;
}

int32_t DecideRuleCuts(kwLayoutBlock*, bool* cut) {
  if (cut) *cut = false;
  return 3;
}

int32_t TrimRuleArea(RuleCandidate*) { return 3; }
int32_t AddColumnCrossRules(kwLayoutBlock*, int32_t) { return 3; }
int32_t CheckAddedCrossRules(kwLayoutBlock*) { return 3; }
int32_t SelectRuleCuts(kwLayoutBlock*) { return 3; }
int32_t MarkRuleCuts(kwLayoutBlock*) { return 3; }
int32_t ArrangeColumns() { return ColumnGutterPass(); }
