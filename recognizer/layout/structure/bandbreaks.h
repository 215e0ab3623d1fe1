// The bands of a block's profile along its lines: their kinds (faint,
// solid, regular, wide), the level below which the profile counts as white,
// and the rules that decide whether the white between two bands separates
// columns, with the column cut candidates they propose.
#pragma once
#include <cstdint>

#include "recognizer/layout/structure/conditions.h"

class kwLayoutBlock;
struct ProfilePeak;

// Adds a cut candidate to the table of the direction (1 rows, 0 columns):
// 3, or 5 when it already holds 30.
int32_t AddCutCandidate(int16_t position, int16_t index, const kwLayoutBlock* block, int32_t direction,
                        uint8_t breakFlag);
// The kind of the block's band i while its bands are found: 9 faint, 11
// solid, 10 regular, 6 wide, or 12 kept; may set the band's kind to 11.
int32_t ClassifyBand(kwLayoutBlock* block, int16_t i, const int16_t* profile, int16_t extent, int16_t threshold,
                     int16_t pitch);
// The white level of a profile (direction 1 across the lines, 0 along
// them), also in threshold; extent = the profile's occupied extent; with
// direction 1, maxValley = the highest low valley between 'G' lines (-1
// when none). Both are kept for the direction.
int16_t BandGapThreshold(const kwLayoutBlock* block, const int16_t* profile, int16_t count, int32_t direction,
                         int16_t* extent, int16_t* threshold, int16_t* maxValley, int16_t pitch);
// Column cut candidates at the breaks between the block's bands: 3.
int32_t FindColumnCuts(kwLayoutBlock* block, int16_t threshold, const int16_t* profile, int16_t count,
                       int16_t origin);
// Whether the white before band i separates columns; breakFlag set when the
// decision was taken under the text-class rule.
bool IsColumnBreak(int16_t i, kwLayoutBlock* block, int16_t threshold, const int16_t* profile, int16_t count,
                   uint8_t* breakFlag);
// The decision beside rule bands.
bool IsRuleBreak(int16_t i, kwLayoutBlock* block, int16_t threshold, uint8_t* breakFlag);
// The length of the white run around a position, 0 when it is short.
int16_t GapRunLength(const ProfilePeak& previous, const ProfilePeak& current, const int16_t* profile,
                     int16_t position, int16_t count, int16_t pitch, int16_t threshold);

// The column break rules: eleven rows over kindLow, kindHigh, gapDepth,
// gapLength, lineHint, lineTotal, classCode, pitch and textFlag; the gap
// height operand reads LayoutRoutines().breakGapHeight.
constexpr int16_t kColumnBreakRules = 11;
constexpr int16_t kColumnBreakValues = 9;
const kwCondition* ColumnBreakRules();
