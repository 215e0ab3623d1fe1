// The results of the page's colour analysis, as one process-wide record:
// the reference colour (the origin that colour directions are taken
// from: black) and the hue-test switch that the colour geometry measures
// against, the 36 x 36 angle cells, the colour-cube distance
// tables, the background and default colours, the three cluster lists and
// the split's count threshold. The colour analyzer of page preparation
// fills it; the image code's colour measuring and binarization read it.
#pragma once
#include <cstdint>

#include "recognizer/layout/pageprep/colour/colortypes.h"

constexpr int32_t kAngleCellCount = 36 * 36;
constexpr int32_t kColorCubeCells = 512;

// One angle cell: three colours (the cell's two ends and its hue colour), its weight and pixel count.
struct ColorCell {
  ColorTriple c1;
  ColorTriple c2;
  ColorTriple c3;
  int16_t weight = 0;
  int32_t count = 0;
};

struct ColorAnalysisData {
  // The colour that lengths and angles are measured from.
  ColorVector reference;
  // Set: the hue-dependent terms of the match score are 0 or skipped.
  bool hueTest = false;
  ColorCell cells[kAngleCellCount];
  // Each cube cell's separation from level (0, 0, 0): times 10 rounded, and in whole levels.
  int16_t cubeRadius10[kColorCubeCells] = {};
  int16_t cubeRadius[kColorCubeCells] = {};
  // The page's background: its area (owned, or none), its colour (0-255) and
  // that colour packed as red + green x 256 + blue x 65536.
  kwRectSet* backgroundArea = nullptr;
  ColorTriple background;
  int32_t backgroundPacked = 0xFFFFFF;
  // The default colour, a level triple (0-70): the paper when nothing else is known.
  ColorTriple defaultColour;
  // The cluster lists: plain-colour, two-coloured, and all-ink clusters.
  ColorCluster* plainClusters = nullptr;
  ColorCluster* twoColourClusters = nullptr;
  ColorCluster* inkClusters = nullptr;
  // The share of a split's pixels (percent) that a cube cell must hold to
  // count for the split's direction, and the count that share gave.
  int32_t countPercent = 5;
  int32_t countThreshold = 0;
};

// The one record; reset with the recognizer's state, and its lists and
// background area forgotten whenever the blackboard is reset between pages
// (they live in the page's pools).
ColorAnalysisData& TheColorAnalysis();
