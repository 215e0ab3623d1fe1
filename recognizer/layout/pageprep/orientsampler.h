// The sample regions of the orientation test: up to four small text
// regions of the page, each meant to hold about CHARS_PER_REG characters of
// clean, regular lines. The skew detector's lines are scored by how typical
// their height is and how well they stand apart from their neighbours, the
// best are grouped into runs of consecutive lines in a strip, and regions
// grow from the longest runs. A small page is cut into slices instead. The
// regions are free-standing TEXT_REGIONs (on no page) on the page image.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"
#include "recognizer/image/bitmapcache.h"

class kwPageRaster;
class kwRegion;
class kwSkewDetector;

struct kwOrientLine {
  int16_t strip;
  int16_t line;
  int16_t start;
  int16_t end;  // exclusive
  int16_t isolation;  // 1000 - separation
  int16_t score;
};

struct kwOrientRun {
  int16_t strip;
  int16_t start;
  int16_t end;  // exclusive
  int16_t firstLine;
  int16_t lastLine;
};

class kwOrientSampler {
 public:
  static constexpr int16_t kMaxRegions = 4;

  // Status 9019 without a detector or without its raster.
  kwOrientSampler(BitmapHandle image, int32_t charsPerRegion, kwSkewDetector* detector);
  ~kwOrientSampler();
  kwOrientSampler(const kwOrientSampler&) = delete;
  kwOrientSampler& operator=(const kwOrientSampler&) = delete;

  // Fills the region slots: -100 (also when no region is found), 9011 when
  // memory runs out (nothing is kept then), 9019 when a region cannot take the image.
  Status FindRegions();
  kwRegion* Region(int16_t i) const { return i >= 0 && i < kMaxRegions ? regions_[i] : nullptr; }

  // The steps, open to the tests.
  Status AddRun(const kwRect& rect);
  void CountGoodLines(int32_t* good, int32_t* meanHeight10);
  Status BuildRuns(kwOrientLine* records, int32_t count);
  // The k-th line of the detector's current strip tables: whether it is good, with its start, end and separation.
  bool IsGoodLine(const int16_t* lines, const int32_t* inks, int32_t k, int16_t* start, int16_t* end,
                  int32_t* separation) const;

  // The orderings: score descending, strip ascending, line index descending;
  // strip, then line index ascending; runs by their line count descending.
  static bool CompareLineScores(const kwOrientLine& a, const kwOrientLine& b);
  static bool CompareLinePositions(const kwOrientLine& a, const kwOrientLine& b);
  static bool CompareRunLengths(const kwOrientRun& a, const kwOrientRun& b);

  static void* operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().ksPool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }

  Status status = kStatusOk;
  int16_t linesPerRegion = 0;
  int32_t minimumRegionArea = 0;
  int32_t contentArea = 0;
  int32_t charsPerRegion = 0;
  bool newRegion = true;
  int16_t regionCount = 0;
  int16_t minimumLineHeight = 1;
  int16_t maximumLineHeight = 0;
  int16_t stripCount = 0;
  kwOrientRun* runs = nullptr;
  int32_t runCount = 0;

 private:
  Status FindInSlices();
  Status FinishRegions();
  void FreeAll();
  // The strip's span of cells along the extent.
  void StripSpan(int32_t k, int32_t* low, int32_t* high) const;
  // The detector's lines of strip k into its current tables; their count.
  int32_t StripLines(int32_t k);

  kwRegion* regions_[kMaxRegions] = {};
  BitmapHandle image_ = -1;
  kwSkewDetector* detector_ = nullptr;
  kwPageRaster* raster_ = nullptr;
  kwOrientLine* records_ = nullptr;
  bool vertical_ = false;
  int32_t lo_ = 0, hi_ = 0, step_ = 0;
  int16_t madeCount_ = 0;
};
