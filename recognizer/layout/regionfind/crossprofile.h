// The profile along a block's lines (for horizontal lines its column
// profile): its peaks are the columns, words or pictures side by side, its
// valleys the gaps between them. The peaks go into the cross peak table
// with their groups and kinds, and the block gets its regular group width.
#pragma once
#include <cstdint>

class kwLayoutBlock;

// 3, or 5 when the block holds no ink. narrowest and widest are what the
// line analysis found for the same block; stepFlag asks for the steep-step
// search at group ends.
int32_t FindBlockLines(kwLayoutBlock* block, const int16_t& narrowest, const int16_t& widest, bool stepFlag);
// The regular width of the cross groups (each entry alone with eachEntry), or -3.
int16_t FindRegularGroupWidth(kwLayoutBlock* block, bool eachEntry);
// capBefore and capAfter of group ends that rise or fall steeply.
void MarkGroupSteps(const int16_t* values);
// Letter 'G' on wide groups and the mark where they end.
void MarkWideGroups();
