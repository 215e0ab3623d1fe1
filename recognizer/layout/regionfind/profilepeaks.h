// Reading a profile as a row of peaks: the measurement of one peak, the
// extent of a profile's ink, the peaks of a band over one line, and the
// test that tells from a line band's cross profile whether it holds regular
// text (11), a solid or irregular object (12), sparse pieces (13) or
// nothing decided (15).
#pragma once
#include <cstdint>

#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/structure/profilepeak.h"

// A block's extent and the page's ink border in a profile's direction, and
// whether the block comes within two cells of that border (the page-edge test).
struct ProfileBorders {
  int16_t blockStart = 0;
  int16_t blockEnd = 0;
  int16_t pageStart = 0;
  int16_t pageEnd = 0;
  bool edgeTest = false;
};
ProfileBorders BordersOf(const kwLayoutBlock* block, int16_t direction);

// Measures the peak that begins at *position and moves the position past
// it: start, top, fall end, body and sums, nextValue and, with edgeTest,
// whether the peak touches the page's ink border. Kind, letter, fill, group
// links and open flags are the caller's.
void AnalyzeProfilePeak(const int16_t* values, int16_t count, bool edgeTest, int16_t blockStart, int16_t blockEnd,
                        int16_t pageStart, int16_t pageEnd, int16_t* position, ProfilePeak* record);
// Measures peaks from position 0 into the table until the walk reaches the
// profile's end or 199 records exist; each record gets kind 15 and the letter.
void MeasureProfilePeaks(const int16_t* values, int16_t count, bool edgeTest, int16_t blockStart,
                         int16_t blockEnd, int16_t pageStart, int16_t pageEnd, char letter, PeakTable* table);
// Every peak's group: from the latest entry up to it that is open before
// (0 when none) to the nearest from it on that is open after (the last when none).
void LinkPeakGroups(PeakTable* table);
// First and last index that is not 0 (0 and -1 when none); returns the
// block's black count per entry above 1 between them (0 when none).
int16_t FindProfileExtent(const kwLayoutBlock* block, const int16_t* values, int16_t count, int16_t* first,
                          int16_t* last);
// The band peak table from the window profile of [bandLow, bandHigh]: 3,
// or 5 when the band holds no ink.
int32_t FindBandPeaks(kwLayoutBlock* block, int16_t bandLow, int16_t bandHigh, int32_t directionFlag);
// The ink's length along one line entry's band (the first array for
// selector 1, else the second); -1 when the band holds no ink.
int16_t MeasureBandInkSpan(kwLayoutBlock* block, int32_t selector, int16_t index);
// 11, 12, 13 or 15; gapFlag is 1 when a valley of the band falls to 0 (and
// when nothing is found), widest the widest peak.
int32_t ClassifyLineBand(kwLayoutBlock* block, int16_t bandLow, int16_t bandHigh, int32_t directionFlag, bool strict,
                         char* gapFlag, int16_t* widest);
