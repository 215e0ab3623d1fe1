// The skew detector: measures the slant of the text lines of a page on its
// working raster by cutting the page's content into strips, finding the
// lines of each strip in its profile and matching the lines of neighbouring
// strips; it decides whether the lines run across the page or down it, and
// writes the page's line statistics into the raster for the region finder.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/image/projprofile.h"
#include "recognizer/layout/structure/objects/slope.h"

// Directions of the search: lines across the page in strips side by side
// (1), or lines down the page in strips one above the other (0).
constexpr int16_t kAcrossLines = 1;
constexpr int16_t kDownLines = 0;

// The tuning values of the measurement.
constexpr int32_t kSkewScoreLimit = 50;
constexpr int32_t kSkewWeakScore = 25;
constexpr int32_t kVerticalRatio = 8;
constexpr int32_t kVerticalFactor = 4;
// Against horizontal lines of only the weak score, valid vertical lines win
// by half as much again (rows across the lines of a page on its side score
// 30 to 40, its lines 60 and more).
constexpr int32_t kWeakVerticalRatio = 3;
constexpr int32_t kWeakVerticalFactor = 2;
constexpr int32_t kWideningScore = 5;
constexpr int32_t kLineDensityLow = 70;
constexpr int32_t kLineDensityHigh = 630;
// Where the best results of a search start.
constexpr int16_t kNoScore = -327;
// Status of a page with nothing to measure.
constexpr Status kStatusNothingToMeasure = 9012;

// What MatchStrips adds up over one strip count.
struct kwStripMatch {
  int32_t pairs = 0;
  int32_t offsets = 0;
  int32_t areas = 0;
  int32_t inks = 0;
};

class kwSkewDetector {
 public:
  // The profile over the raster and the line and area tables; status 9019
  // without a raster, 9011 when an allocation fails (nothing is kept).
  explicit kwSkewDetector(kwPageRaster* raster);
  ~kwSkewDetector();
  kwSkewDetector(const kwSkewDetector&) = delete;
  kwSkewDetector& operator=(const kwSkewDetector&) = delete;

  // The measurement: -100, or 9012 when the page holds nothing measurable
  // (the tables are then freed). The mode is not used.
  Status Measure(int32_t mode);
  // The lines of one strip (cells low to high along the direction, the whole
  // content box across): start and end of each in lines (two entries a
  // line, profile positions), box area and ink in areas and inks (0 and 0
  // for lines of a density outside 70-630); at most capacity lines.
  Status FindStripLines(int16_t* lines, int32_t* areas, int32_t* inks, int32_t low, int32_t high,
                        int16_t direction, int32_t* count);

  // The steps of the measurement.
  Status FindContentBox();
  Status Analyse(int32_t* verticalOut);
  // One direction's search: best strip width, line pieces, lines per strip and score.
  void SearchDirection(int16_t direction, int16_t* stripWidth, int32_t* linePieces, int32_t* linesPerStrip,
                       int32_t* score);
  // The least and most strips for an extent of e cells.
  void StripCountRange(int32_t extent, int32_t* least, int32_t* most) const;
  void CountLinesInStrips(int16_t direction, int32_t strips, int32_t width, int32_t* total, int32_t* perStrip);
  void MatchStrips(int16_t direction, int32_t strips, int32_t width, int32_t minHeight, int32_t maxHeight,
                   kwStripMatch* match);
  void MatchLines(int32_t previousStrip, int32_t strips, int32_t previousCount, int32_t currentCount,
                  int32_t minHeight, int32_t maxHeight, kwStripMatch* match);
  bool IsBetterResult(int16_t direction, int32_t bestPercent, int32_t currentPercent) const;
  // Whether valid vertical lines of scoreV win over the horizontal search's
  // scoreH: twice as high, or half as high again over a weak horizontal result.
  static bool VerticalLinesWin(int32_t scoreV, int32_t scoreH, bool weakHorizontal);
  void SetDefaultLineStatistics();
  void SetLineStatistics(int32_t linePieces, const int16_t* counts);
  void FreeTables();

  static void* operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().ksPool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }

  Status status = kStatusOk;
  kwSlope slope;
  bool horizontalValid = false;
  bool verticalValid = false;
  bool valid = false;
  kwPageRaster* raster = nullptr;
  kwProjProfile* profile = nullptr;
  kwRect contentBox;
  kwRect stripRect;
  int32_t vertical = 0;
  int16_t* previousLines = nullptr;
  int16_t* currentLines = nullptr;
  int32_t* previousAreas = nullptr;
  int32_t* previousInks = nullptr;
  int32_t* currentAreas = nullptr;
  int32_t* currentInks = nullptr;
  int16_t capacity = 0;
  int16_t defaultLineHeight = 0;
  int16_t minimumStripWidth = 24;
  int16_t stripDivisor = 12;
  kwSlope candidate;
  kwSlope horizontal;
  kwSlope verticalSlope;
  kwSlope reference;
  int32_t tried = 0;
  int32_t matched = 0;
  int32_t emptyWeight = 0;
  // Index kDownLines and kAcrossLines.
  int16_t bestStripWidths[2] = {};
  int32_t bestLineCounts[2] = {};
  int32_t bestDensities[2] = {};
  // The density the last search chose, for whichever direction wins.
  int32_t chosenDensity = 0;

 private:
  Status AllocateTables();
  // The strip rectangle of cells low to high along the direction.
  kwRect StripRect(int16_t direction, int32_t low, int32_t high) const;
  int16_t* DirectionTable(int16_t direction) const;
  // The relative spread of a height table, as IsBetterResult weighs it.
  static int64_t RelativeSpread(const int16_t* counts);
};
