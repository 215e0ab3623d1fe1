// The tables the layout routines keep in their module record between calls:
// white gaps between blocks and the column gutters made of them, the cut
// candidates of one block, the separator candidates of a block's structure,
// and the storage of the reading order.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"

class kwLayoutBlock;
class kwRectSet;

constexpr int16_t kGapCapacity = 49;
constexpr int16_t kGutterCapacity = 50;
constexpr int16_t kCutCandidateCapacity = 30;
constexpr int16_t kSeparatorCapacity = 100;
// Entries are added only while fewer than this many are held.
constexpr int16_t kSeparatorAddLimit = 99;
constexpr int16_t kOrderTextLimit = 200;
constexpr int16_t kOrderClosureLimit = 30;

// A white gap between two blocks side by side, or the place of a tall rule.
struct Gap {
  // The gutter the gap belongs to; kGutterCapacity while ungrouped or dropped.
  int16_t group = kGutterCapacity;
  kwRect rect;
  int16_t narrowLeft = 0;
  int16_t narrowRight = 0;
  int16_t height = 0;
  int16_t obstacleLeft = 32767;
  int16_t obstacleRight = -32768;
  kwLayoutBlock* leftBlock = nullptr;
  kwLayoutBlock* rightBlock = nullptr;
  uint8_t hasObstacle = 0;
  uint8_t nearPicture = 0;
};

// A column gutter: gaps above one another that line up.
struct Gutter {
  // Its own index; kGutterCapacity once rejected.
  int16_t index = 0;
  int16_t spare = 0;
  kwRect rect;
  int16_t narrowLeft = 0;
  int16_t narrowRight = 0;
  int16_t obstacleLeft = 0;
  int16_t obstacleRight = 0;
  int16_t extent = 0;
  int16_t maxGapHeight = 0;
  int16_t sumGapHeight = 0;
  int16_t count = 0;
  int16_t items[kGapCapacity + 1] = {};
  uint8_t hasObstacle = 0;
  uint8_t nearPicture = 0;
};

// A proposed cut of a block, at rows (between text lines) or at columns
// (between bands).
struct CutCandidate {
  int16_t position = 0;
  int16_t index = 0;
  int16_t height = 0;
  uint8_t breakFlag = 0;
  uint8_t used = 0;
};

// A row or column separator of a block's structure: a ruling line or a
// white gap through the block.
struct SeparatorCandidate {
  uint32_t direction = 0;
  uint8_t isRule = 0;
  int16_t widthStart = 0;
  int16_t widthEnd = 0;
  int16_t widthMin = 0;
  int16_t widthMax = 0;
  int16_t lengthStart = 0;
  int16_t lengthEnd = 0;
  int16_t reachStart = 0;
  int16_t reachEnd = 0;
  uint8_t openStart = 0;
  uint8_t openEnd = 0;
  int16_t cellsBeforeFrom = 16383;
  int16_t cellsBeforeTo = -16384;
  int16_t cellsAfterFrom = 16383;
  int16_t cellsAfterTo = -16384;
  uint8_t cellSource = 1;
  uint8_t boundsCell = 0;
  uint8_t deleted = 0;
  uint8_t usedByFrame = 0;
  uint8_t sharpStart = 0;
  uint8_t sharpEnd = 0;
  kwRectSet* area = nullptr;
};

// The strips of a block that the gap separator search walks: up to 16
// blocks one after the other along the column separators' length, each
// with its bands, and its start position in the separators' width.
constexpr int16_t kStripCapacity = 16;
struct kwColumnStrips {
  int16_t count = 0;
  kwLayoutBlock* strips[kStripCapacity] = {};
  int16_t starts[kStripCapacity] = {};
};

// The region engine's measures that the band and cut rules compare with,
// set by the engine for a run (the values here stand until it does).
struct kwBandLimits {
  int16_t faintFillLimit = 35;
  int16_t faintMassFactor = 2;
  int16_t denseLimit = 60;
  int16_t pictureDensity = 40;
  int16_t defaultHeight = 12;
  int16_t fallbackTextHeight = 12;
  int16_t textBlackPercent = 0;
  int16_t strokeWidth = 0;
  // Half the length of the profile engine's buffers.
  int16_t profileHalfLength = 2048;
  // The page box; empty (right < left) until the engine sets it, the
  // working raster's extent standing for it meanwhile.
  kwRect pageBox{0, -1, 0, -1};
  uint8_t rotatedLayout = 0;
  // Set by the engine when parts cut from a block do not take over the
  // widened gap level.
  uint8_t suppressWidenTransfer = 0;
};
