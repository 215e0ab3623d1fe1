// The orientation test of one text region: the region is recognized as it
// stands and turned each allowed way (blob finding, text lines, words,
// characters and one character recognizer on it), each orientation scored
// by how plausible the recognizer's answers are, and the scores compared by
// a fixed rule. Page preparation and the page-text-region knowledge source use it.
#pragma once
#include <cstdint>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/status.h"

class kwRegion;

// Decision codes of the region test.
constexpr int16_t kOrientNoResult = 0;
constexpr int16_t kOrientUpright = 1;
constexpr int16_t kOrientHalfTurn = 2;
constexpr int16_t kOrientTurn90 = 3;   // as BRotate90 turns
constexpr int16_t kOrientTurn270 = 4;  // as BRotate270 turns
constexpr int16_t kOrientUndecided = 5;
// The score of an orientation that is not tried.
constexpr int32_t kOrientNotTried = -8192;

// The decision from the four scores (upright, BRotate90, BRotate270, half turn).
int16_t DecideOrientation(int32_t s0, int32_t s1, int32_t s2, int32_t s3);
// The decision of sample regions that each stayed undecided, from their
// scores summed: regions that each lean the same way by less than a
// decision decide together. Undecided for fewer than two regions. On a page
// whose lines were found running across, only upright or the half turn, and
// regions that all lean to one of them decide for it when their sum leads by
// 10, the margin one region needs upright (a table's digits read nearly
// alike either way up, and each region leads by little).
int16_t DecideOrientationTogether(const int32_t (*scores)[4], int32_t count, bool linesAcross);
// Weight (0-3) and position class (0 untested, 1 below the baseline, 2 on
// it) of a candidate's character.
void OrientationCharWeight(uint8_t character, int16_t* weight, int16_t* positionClass);
// Tests the region under the options and leaves it as it was: -100 (a 9012
// inside gives decision 0), 9011 when a knowledge source or memory is
// missing, 9026 on a user stop, or an image failure. With scores, the four
// scores the decision came from (untouched when there is none).
Status TestRegionOrientation(kwRegion& region, const OrientOptions& options, int16_t* decision,
                             int32_t* scores = nullptr);
// What blob, line, word and character finding and CHAR_REC_RR make of the
// region, as a plausibility score; the children made stay on the region.
Status ScoreRegionOrientation(kwRegion& region, int32_t* score);
