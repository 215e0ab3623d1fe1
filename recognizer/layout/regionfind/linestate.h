// What the line analysis of a block and the cross-profile analysis leave
// for each other and for the next block: the line height found last, the
// blocks analysed last with their boxes, and the mean peak values.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"

class kwLayoutBlock;

struct LineAnalysisState {
  char regular = 0;
  int16_t lineHeight10 = 0;
  const kwLayoutBlock* zoneBlock = nullptr;
  int16_t zoneNarrowest = 0;
  const kwLayoutBlock* crossBlock = nullptr;
  int16_t crossNarrowest = 0;
  int16_t widest = 0;
  int16_t zonePeakMean = 0;
  int16_t crossPeakMean = 0;
  kwRect zoneBox;
  kwRect crossBox;
};

// The one state record (reset with the recognizer's state).
LineAnalysisState& LineAnalysis();
