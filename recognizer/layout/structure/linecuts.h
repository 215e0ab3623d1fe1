// Cuts of a pending block into paragraphs (at rows, between text lines) or
// columns (at columns, between bands): the candidates of one direction are
// found, scored and the convincing ones kept; the cuts are made and the
// parts go back to the pending list. Direction 1 cuts at rows, 0 at
// columns, for horizontal lines (the other way round for vertical ones).
#pragma once
#include <cstdint>

#include "recognizer/layout/structure/conditions.h"

class kwLayoutBlock;
struct CutCandidate;

// 3 with candidates, 4 passed on from the search, 5 nothing to cut, 6 out
// of memory; partial set when the scoring dropped some.
int32_t FindCuts(kwLayoutBlock* block, int32_t direction, bool* partial, int32_t* minScore, int32_t* maxScore);
// Makes the kept cuts of the direction: 3 when one was made (the parts are
// in the pending list and the block has been removed from it and
// destroyed), 5 when nothing was cut, 6 out of memory.
int32_t ApplyCuts(kwLayoutBlock* block, int32_t direction, bool keepTests);
// The same, but the block that was cut stays in the pending list for the
// caller to remove and destroy.
int32_t ApplyCutsLeavingBlock(kwLayoutBlock* block, int32_t direction, bool keepTests);
// Cuts off a tall group of first lines at the block's left (a large
// initial or a side heading) before plain text: 3, or 6; cut set and part
// the cut-off block (in the pending list) when one was cut off.
int32_t SplitOffHeadGroup(kwLayoutBlock* block, bool* cut, kwLayoutBlock** part);
// False for regular text, whose rows are not cut.
bool RowCutsAllowed(const kwLayoutBlock* block);

// The steps, for the tests.
struct LineGaps {
  int16_t count = 0;
  int16_t smallest = 0;
  int16_t equalToSmallest = 0;
  int16_t largest = 0;
  int16_t mean = 0;
};
LineGaps MeasureLineGaps(const kwLayoutBlock* block);
int16_t RefineRowThreshold(const kwLayoutBlock* block, int16_t threshold);
// Whether the white before line *index breaks the block's rows at the
// level; may move *index forward. Reads the row threshold before
// refinement and the minimum break gap from the layout record.
bool IsRowBreak(kwLayoutBlock* block, int16_t* index, int16_t level);
int32_t FindRowCuts(kwLayoutBlock* block, const int16_t* profile, int16_t count, int16_t origin, int16_t threshold);
// The score of a white run against the typical text height T.
int32_t GapScore(int32_t white, int32_t typical);
// Keeps the convincing candidates of the table by their scores (step of
// the evaluation): 3 when all are kept, 5 when some were dropped; count
// cut to the kept ones.
int32_t KeepScoredCuts(CutCandidate* table, int16_t* count, int32_t* scores, bool weak, int32_t minScore,
                       int32_t maxScore, bool allTrialOnly);
int32_t EvaluateCuts(kwLayoutBlock* block, int32_t direction, int32_t* minScore, int32_t* maxScore);
// Cuts the block at a column candidate on trial: 3 when both halves are
// not plain text or hold more than 7 lines, 5 when not, 6.
int32_t TrialColumnCut(kwLayoutBlock* block, const CutCandidate& candidate);

// The row break rules: eleven rows over kindLow, kindHigh, depth, white and
// dense; the operands T0 and G read LayoutRoutines().rowThresholdBefore and
// rowMinBreakGap.
constexpr int16_t kRowBreakRules = 11;
constexpr int16_t kRowBreakValues = 5;
const kwCondition* RowBreakRules();
