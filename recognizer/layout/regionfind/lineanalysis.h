// The line finder of the region engine: the profile over a block's lines
// read peak by peak into the zone peak table, each peak judged a text line,
// a tall line, a part of a neighbour, a broad or unclean peak, or noise;
// then grouped into lines with the block's line statistics.
#pragma once
#include <cstdint>

class kwLayoutBlock;

// 3, or 5 when the block holds no ink.
int32_t AnalyseZoneLines(kwLayoutBlock* block, int16_t* narrowest, int16_t* widest);
// The zone peak table with letters and the first statistics: 3 or 5.
int32_t MeasureZoneLines(kwLayoutBlock* block, int16_t* narrowest, int16_t* widest, int16_t* profileLength,
                         int32_t* widthSum, int16_t* meanDensity);
// Open flags and group links of every zone peak.
void SetLineGroups(int16_t threshold, int16_t lowValley, int16_t profileLength, bool split);
// Runs of at most three high valleys spanning less than twice the largest
// text height: their number and rounded mean span (ten times); true when any.
bool MeanShortRunWidth(int16_t level, int16_t* runs, int16_t* meanWidth);
void ClassifyLinePeaks(kwLayoutBlock* block, const int16_t* values, int16_t meanInk, int16_t meanDensity,
                       int16_t length, int16_t threshold);
int32_t ClassifyLinePeak(kwLayoutBlock* block, int16_t index, const int16_t* values, int16_t lineLength,
                         int16_t meanInk, int16_t meanDensity, int16_t length, int16_t threshold,
                         int16_t previousFallEnd);
// The band test on a zone peak (mode 1) or a cross peak (mode 0) when the
// peak calls for it, and its answer applied; true when it decides the kind.
bool JudgeLinePeak(kwLayoutBlock* block, int32_t mode, int16_t index, const int16_t* values, int16_t lineLength,
                   int16_t level, int16_t density, int16_t* width);
