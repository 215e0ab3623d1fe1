// The one-bit working page of a grey or colour page: by the threshold
// binarization of the whole page, or cluster by cluster after the colour
// refinement, each pixel inside a two-coloured cluster's area classified
// as ink or paper by its colour against the cluster's two colours, the
// areas of the all-ink clusters made black. What no cluster covers is the
// page's own paper: classified by the two-coloured cluster on that paper
// when there is one (ink too sparse to make a tile of its own, a lone page
// number, would otherwise be lost), else white.
#pragma once
#include <cstdint>

#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/pageprep/colour/coloranalysis.h"

class kwBinarizer {
 public:
  kwBinarizer(BitmapHandle page, kwPageRaster* raster);
  ~kwBinarizer() { ReleaseBuffers(); }
  kwBinarizer(const kwBinarizer&) = delete;
  kwBinarizer& operator=(const kwBinarizer&) = delete;

  void SetPagePalette(const BitmapPalette* p) { palette = p; }
  // The threshold binarization of the whole page (option: its threshold).
  Status MakeBilevel(BitmapHandle* out, int32_t option);
  // A new page of the raster's whole cells (the page's last partial cell
  // row and column dropped), white but for the clusters' areas (in raster
  // cells). 9011 without buffers; 9026 on a stop (out stays the caller's).
  Status BinarizeByClusters(BitmapHandle* out);
  void ReleaseBuffers();

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  Status status = kStatusOk;
  kwPageRaster* raster;
  BitmapHandle page;
  int32_t cellSize = 0;
  int32_t rowLength = 0;
  int32_t depth = 0;
  int32_t paletteCount = 0;
  int32_t xResolution = 0;
  int32_t yResolution = 0;
  BitmapHandle output = -1;
  int32_t outputHeight = 0;
  int32_t outputWidth = 0;
  int32_t cellBytes = 0;
  int32_t outRowBytes = 0;
  uint8_t bitMasks[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
  uint8_t* outRows = nullptr;
  uint8_t* srcRows = nullptr;
  uint8_t** srcRowAddresses = nullptr;
  const BitmapPalette* palette = nullptr;
  uint8_t* paletteClass = nullptr;
  double mixWindow = 0.25;
  uint8_t planeTest = 0;
  uint8_t nearFirstTest = 1;
  int32_t threshold = 0;
  // The cluster being worked on.
  bool coloursKnown = false;
  ColorTriple first;
  ColorTriple second;
  ColorTriple middle;
  ColorTriple firstLessSecond;
  ColorTriple secondLessMiddle;
  // The colours classified so far, as ink and as paper.
  int64_t inkSum[3] = {0, 0, 0};
  int64_t inkCount = 0;
  int64_t paperSum[3] = {0, 0, 0};
  int64_t paperCount = 0;

 private:
  Status AllocateBuffers();
  Status CreateOutput();
  // Cell row r, cell columns b to n - 1.
  Status BinarizeCellRow(int32_t r, int32_t b, int32_t n, bool allInk);
  void ClassifyCellPixels(const uint8_t* sourceRow, int32_t column, uint8_t* outByte, bool allInk);
  bool ClassifyColour(const ColorTriple& colour) const;
  void TakeCluster(const ColorCluster& cluster);
  Status WalkArea(const kwRectSet* area, bool allInk);
  // The cells no cluster of the three lists covers, by the paper cluster.
  Status BinarizeUncovered(const ColorCluster& paper);
};
