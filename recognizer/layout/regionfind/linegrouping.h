// The zone peaks turned into lines: small peaks joined to the line they
// belong to ('P'), lines of unusual height marked tall ('H'), the rest
// broad ('B') or noise ('N'); then the block's line statistics and its
// block line kind (1 undecided, 3 text, 4 tall lines only, 8 objects only,
// 9 one tall line and an object).
#pragma once
#include <cstdint>

class kwLayoutBlock;

bool CanJoinPrevious(int16_t start, int16_t i);
bool CanJoinNext(int16_t i, int16_t end);
void MakeLine(int16_t first, int16_t last);
// True when entry i was joined to the next; next is the entry the walk goes on after.
bool JoinNoiseToNext(kwLayoutBlock* block, int16_t i, int16_t* next);
bool MarkTallLine(int16_t i, kwLayoutBlock* block, int16_t* firstOut, int16_t* lastOut, int16_t* startValue,
                  int16_t* endValue);
// True when a letter changed.
bool GroupLines(kwLayoutBlock* block, int16_t splitWidth, int16_t* firstOut, int16_t* lastOut, int16_t* startValue,
                int16_t* endValue);
void JoinTallLineParts();
bool SplitTallLines(kwLayoutBlock* block, int16_t* firstOut, int16_t* lastOut, int16_t* startValue,
                    int16_t* endValue);
void SplitTwoPeakLine(kwLayoutBlock* block, int16_t gapLevel);
void CollectLineStatistics(kwLayoutBlock* block, int16_t* firstLine, int16_t* lastLineEnd, int16_t* firstStartValue,
                           int16_t* lastEndValue);
void ComputeLineHeights(kwLayoutBlock* block);
// 1 when the block has lines of its own kind, else 0; sets its block line kind.
int32_t SetBlockLineKind(kwLayoutBlock* block, bool subtract);
