// One peak of a block's projection profile: a text line (or what stands in
// its place) of the line analyses, and one line entry of a layout block.
#pragma once
#include <cstdint>

struct ProfilePeak {
  int32_t kind = 15;
  int16_t start = 0;
  int16_t startValue = 0;
  int16_t peak = 0;
  int16_t peakValue = 0;
  int16_t fallEnd = 0;
  int16_t fallEndValue = 0;
  int16_t nextValue = 0;
  int16_t bodyStart = 0;
  int16_t bodyEnd = 0;
  int16_t bodyWidth = 0;
  int32_t walkArea = 0;
  int32_t bodySum = 0;
  int16_t fill = 0;
  char letter = 'U';
  int16_t groupFirst = 0;
  int16_t groupLast = 0;
  char openBefore = 0;
  char openAfter = 0;
  char atPageEdge = 0;
  char mark = 0;
  int16_t crossWidth = 0;
  char capBefore = 0;
  char capAfter = 0;
};
