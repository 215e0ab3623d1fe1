// The region engine's one process-wide state: the working raster of the run,
// the page's text statistics and density thresholds, the step tables of the
// slants, the block profile, the two block lists and the scratch tables
// that every pass of the engine shares. The engine is not re-entrant.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/profilepeak.h"
#include "recognizer/layout/structure/objects/slope.h"

class kwPageRaster;
class kwBlockProfile;

// Records of every peak table; its filling loops stop one short of it.
constexpr int16_t kPeakTableSize = 200;
constexpr int16_t kPeakTableFill = 199;

struct PeakTable {
  ProfilePeak* entries = nullptr;
  int16_t count = 0;
};

// One text line of the best strip of a block's texture test.
struct LineSlot {
  char freeBefore = 0;
  char freeAfter = 0;
  char afterLine = 0;
  int16_t top = 0;
  int16_t topValue = 0;
  int16_t bodyStart = 0;
  int16_t lowLimit = 0;
  int16_t bottom = 0;
  int16_t bottomValue = 0;
  int16_t bodyEnd = 0;
  int16_t highLimit = 0;
  int16_t height = 0;
  int16_t peak = 0;
  int16_t peakValue = 0;
  int16_t stripStart = 0;
  int16_t stripEnd = 0;
  char firstStrip = 0;
  char firstStripCopy = 0;
  char lastStrip = 0;
  char lastStripCopy = 0;
};

// One entry of the column routines' tables: the rows and columns a column
// group (or a column piece) spans.
struct ColumnEntry {
  int16_t top = 0;
  int16_t bottom = 0;
  int16_t left = 0;
  int16_t right = 0;
};
constexpr int16_t kColumnTableSize = 50;

struct RuleCandidate;
struct ColorCluster;
class StripSplitter;
// The band profile of one line slot over a window along its line.
constexpr int32_t kSlotWindowEntries = 512;
struct SlotWindow {
  int16_t values[kSlotWindowEntries] = {};
  int32_t first = 0;
  int32_t count = 0;
  int32_t At(int32_t offset) const {
    const int32_t i = offset - first;
    return i >= 0 && i < count ? values[i] : 0;
  }
};
constexpr int16_t kRuleTableSize = 100;

struct RegionEngineState {
  // Run control and page geometry.
  int32_t status = 3;
  int32_t textDirection = 0;
  kwPageRaster* raster = nullptr;
  int16_t xResolution = 0;
  int16_t yResolution = 0;
  int16_t cellSize = 0;
  int16_t contentTop = 0;
  int16_t contentBottom = 0;
  int16_t contentLeft = 0;
  int16_t contentRight = 0;
  int16_t contentWidth = 0;
  int16_t contentHeight = 0;
  kwRect inkBox;
  // The page rectangle sheared by the page slope.
  kwRect pageRect;
  kwSlope pageSlope;
  // A level slope for measurements without slant.
  kwSlope levelSlope;
  int16_t* pageSteps = nullptr;
  int16_t pageStepCount = 0;
  int16_t* explicitSteps = nullptr;
  int16_t explicitStepCount = 0;
  int16_t stepCapacity = 0;
  kwBlockProfile* profile = nullptr;

  // Text statistics, in raster cells.
  int16_t minTextHeight = 0;       // S
  int16_t maxTextHeight = 0;       // Lg
  int16_t typicalTextHeight = 0;   // T
  int16_t fiveTimesLimit = 0;      // Q
  int16_t sevenEighthsLimit = 0;   // S78
  int16_t twoHeightLimit = 0;
  int16_t fourHeightLimit = 0;
  int16_t largeLimit = 0;
  int16_t pageDensityStatistic = 0;
  int16_t maxTextHeightPlusOne = 0;  // Lg1, set by every line analysis
  // Densities (black count x 100 / cells).
  int16_t textDensity = 0;
  int16_t lowDensity = 35;
  int16_t textDensityLimit = 280;
  int16_t veryDarkLimit = 350;
  int16_t graphicsDensityLimit = 420;
  int16_t pageDensity = 0;
  int16_t speckDensity = 7;
  // The line tests' gap width, ten times a width in cells.
  int16_t gapWidthCriterion = 20;

  // Block lists and counters.
  int16_t nextBlockId = 0;
  int16_t blockCount = 0;
  int16_t consideredCount = 0;
  int16_t defaultGapAllowance = 0;
  int16_t cutCounter = -1;
  kwLayoutBlock* probeBlock = nullptr;
  uint8_t inserted = 0;
  // Statistics of the considered done blocks (finishing passes).
  int16_t statsTop = 0;
  int16_t statsBottom = 0;
  int16_t statsLeft = 0;
  int16_t statsRight = 0;
  int16_t innerTop = 0;
  int16_t innerBottom = 0;
  int16_t innerLeft = 0;
  int16_t innerRight = 0;
  int32_t statsTotalArea = 0;
  int32_t statsLargestArea = 0;
  // The column routines' tables of pieces and of column groups.
  ColumnEntry* columnPieces = nullptr;
  int16_t columnPieceCount = 0;
  ColumnEntry* columns = nullptr;
  int16_t columnCount = 0;
  // The rule candidate tables: cross rules (0) and line rules (1).
  RuleCandidate* ruleTables[2] = {};
  int16_t ruleCounts[2] = {};
  // The strip splitters of the block being cut at its rules (cross rules, line rules).
  StripSplitter* crossSplitter = nullptr;
  StripSplitter* lineSplitter = nullptr;
  // The window profile of the line slot being grown.
  SlotWindow slotWindow;
  // Set for the layout routines while a large block is cut at its rules.
  uint8_t noTextStatistics = 0;
  // The colour classes page preparation left (text colours, mono colours,
  // pictures); areas in page pixels. Read, never freed, by the engine.
  ColorCluster* textClusters = nullptr;
  ColorCluster* monoClusters = nullptr;
  ColorCluster* pictureClusters = nullptr;
  // The window test of the dense-area search: full window area and its threshold.
  int32_t windowArea = 0;
  int32_t windowThreshold = 0;
  // Five area sums of each segmentation chain: total, top, bottom, left, right bands.
  int32_t segmentSums[2][5] = {};
  // Set while a run of the engine is under way.
  uint8_t running = 0;

  // Scratch of the run: four line-entry buffers, the peak tables of the
  // analyses, the texture test's line slots, a buffer of the step capacity.
  ProfilePeak* lineBuffers[4] = {};
  PeakTable zonePeaks;
  PeakTable crossPeaks;
  PeakTable bandPeaks;
  PeakTable stripPeaks;
  LineSlot* slots = nullptr;
  int16_t slotCount = 0;
  int16_t* shortBuffer = nullptr;
  // The area chains of the segmentation.
  kwRectSet* segmentAreas[2] = {};
  int16_t segmentCounts[2] = {};
  // The connectivity operations' scratch.
  int16_t* areaScratch = nullptr;
  int32_t areaScratchCapacity = 0;

  // The texture test's work block and results.
  kwLayoutBlock* stripBlock = nullptr;
  int16_t stripWidth = 0;
  int16_t meanLineDensity = 0;
  int16_t meanLineHeight = 0;
};

// The one state record (reset with the recognizer's state).
RegionEngineState& RegionEngine();
// The engine's lists: pending blocks, and finished ones (the layout
// routines read the latter).
kwLayoutBlock** PendingList();
kwLayoutBlock** DoneList();

// Status 3, text direction 0, no step tables or scratch.
void ResetEngineState();
// The vertex pool and the probe block; counters, lists and ids cleared, the
// cut counter -1 and the page slope level. 3, or 6 (status 6).
int32_t AllocateEngine();
// The raster's statistics, the block profile, the step tables and the
// scratch of one page (the previous page's freed first). 3, or 6 (status 6).
int32_t SetupEnginePage(kwPageRaster* raster);
// Everything the two calls above made; the done list stays the caller's.
void FreeEngine();
void FreeEnginePageBuffers();
// The line analyses of this library as the layout block's analysers.
void RegisterRegionLineAnalysers();
