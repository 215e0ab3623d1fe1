// PREPARE_PAGE, knowledge source 1: the first work on every page. It turns
// the scanned image into the 1-bit working image that later knowledge
// sources see (reduced above 800 dpi, binarized when grey or colour,
// turned, deskewed), builds its working raster with the line statistics,
// and leaves the slant and the position transform on the page.
#pragma once
#include <cstdint>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/page.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/structure/objects/slope.h"

class kwPrepareWork;
class kwSkewDetector;

constexpr int32_t kPreparePageKS = 1;
// Parameter ids.
constexpr int32_t kParamCharsPerRegion = 12;
constexpr int32_t kParamDeskewThreshold = 13;
constexpr int32_t kParamBwThreshLevel = 14;
constexpr int32_t kParamProcessColor = 15;
constexpr int32_t kParamSaveProcImage = 16;
constexpr int32_t kParamSaveDistrFunc = 17;
// A debug file that could not be written.
constexpr Status kStatusDebugFile = 9017;

// What page preparation sets for the knowledge sources after it: the number
// of sample regions of the orientation test, the largest colour sample area
// (square millimetres) and the characters a sample region must hold.
struct PagePrepState {
  int32_t sampleRegions = 4;
  int32_t colourSampleLimit = 1450;
  int32_t charsPerRegion = 100;
};
PagePrepState& PagePrepGlobals();
void ResetPagePrepState();

// The threshold in force for a run, in tenths of a degree: 999 by job type
// (0 to 4: 2 to 6, other types 0), 0 gives 1000, others as they are.
int32_t DeskewLimit(int32_t threshold, int32_t jobType);
// Whether a measured slant is deskewed under the limit: a limit of 1 to 449
// below the slant's magnitude in tenths of a degree (as FormatDegrees rounds it).
bool ShouldDeskew(int32_t limit, bool measured, const kwSlope& slant);
// The eight height statistics times (new + 2 x old) / (2 x new), the density kept.
void RescaleLineStatistics(kwRasterStatistics* statistics, int32_t oldFactor, int32_t newFactor);

class KW_PreparingPage : public kwKS {
 public:
  KW_PreparingPage();
  ~KW_PreparingPage() override;
  const char* GetClassName() const override { return "KW_PreparingPage"; }
  Status RunOnBBO(kwBBO* bbo) override;
  Status SetParameter(int32_t parameterId, int32_t value) override;

  // The steps of a run.
  Status Finish(kwPageBBO* page);
  Status FreeWork();
  Status PrepareGreyOrColour(kwPageBBO* page, BitmapHandle* out);
  // The orientation test on the 1-bit image of a grey or colour page (made
  // in, its successor out): a page found turned gets its scanned image
  // turned the same way, and the grey or colour pass runs again on that.
  Status OrientGreyOrColour(kwPageBBO* page, BitmapHandle* made);
  Status LoadAndMeasure(kwPageBBO* page, BitmapHandle image);
  // The orientation test: the page image turned to the allowed orientation
  // its sample regions read best in (out image set when it was turned).
  Status ChooseOrientation(BitmapHandle image, BitmapHandle* out);
  Status TestOrientations(BitmapHandle image, const OrientOptions& options, BitmapHandle* out);
  Status SaveProcessedImage();
  Status SavePageStatistics();
  Status RestorePageStatistics(int32_t oldFactor, int32_t newFactor);
  // The folder's STEM.blw (black raster) or STEM.clr (colour raster).
  Status WriteRasterTables(const char* folder, bool black);

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  BitmapHandle inputImage = -1;
  BitmapHandle reducedImage = -1;
  BitmapHandle orientedImage = -1;
  BitmapHandle deskewedImage = -1;
  BitmapHandle currentImage = -1;
  int16_t depth = 0;
  int16_t inputBottom = 0;
  int16_t inputRight = 0;
  int32_t orientationCode = 0;
  kwSlope deskewSlope;
  bool bilevel = false;
  bool greyPalette = false;
  int16_t processColor = 2;
  int16_t bwThreshLevel = 0;
  int32_t deskewThreshold = 0;
  int32_t deskewLimit = 0;
  bool saveProcImage = false;
  bool saveDistrFunc = false;
  bool coarseReduction = false;
  const BitmapPalette* palette = nullptr;
  bool deskewed = false;
  kwPrepareWork* work = nullptr;
  kwSkewDetector* skewDetector = nullptr;
  kwPageRaster* workingRaster = nullptr;
  char imageFileName[256] = {};
  kwRasterStatistics savedStatistics = {};

 private:
  Status Run(kwPageBBO* page);
  Status ReplaceImage(BitmapHandle* image);
  // The step after a measurement: 9012 finishes the page.
  Status AfterMeasure(kwPageBBO* page, Status measured, bool* finished);
  kwPageBBO* page_ = nullptr;
  // The page was finished inside the grey or colour pass.
  bool finished_ = false;
};

// Fills KS 1's maker slot.
bool RegisterPreparePageKS();
