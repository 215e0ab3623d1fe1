// Refinement of the page's colour clusters from the image pixels: the true
// colours of the background and of every cluster inside its area, the two
// colours of every two-coloured cluster (text on a coloured ground) with
// their spreads and mix weight, and the tidying of the cluster lists.
// Results go into the clusters and the analysis (TheColorAnalysis).
#pragma once
#include <cstdint>

#include "recognizer/framework/rectset.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/pageprep/colour/coloranalysis.h"

constexpr int32_t kCubeCells = 512;
// The most passes of a split.
constexpr int32_t kSplitPasses = 20;

// The colour cube of one area: every cell's levels and pixel count, the
// total, the largest count, the box of the levels seen, and the two ends a
// split found (0-70).
struct kwColorCube {
  struct Cell {
    ColorTriple levels;
    int32_t count = 0;
  };
  Cell cells[kCubeCells];
  int64_t total = 0;
  int32_t largest = 0;
  ColorBox box;
  ColorTriple end1;
  ColorTriple end2;
};

// The two ends TwoEnds gives: the weighted means of the cells on each side
// of the plane through the middle, and the mean separations of those cells
// from the ends it was given.
struct kwEndPair {
  bool found = false;
  ColorTriple first;
  ColorTriple second;
  double spread1 = 0.0;
  double spread2 = 0.0;
};

class kwColorRefiner {
 public:
  // status 9011 when the cube cannot be had.
  kwColorRefiner();
  ~kwColorRefiner() { FreeBuffers(); }
  kwColorRefiner(const kwColorRefiner&) = delete;
  kwColorRefiner& operator=(const kwColorRefiner&) = delete;

  void SetImage(BitmapHandle h) { handle = h; }
  // The refinement of every cluster (the caller locks the page). 9019
  // without an image; 9011 without memory; the area operations' failures.
  Status Run();
  void FreeBuffers();

  // The mean colour of the area's pixels (inside the page); out unchanged
  // for an area without pixels.
  Status MeanColourOfArea(kwRectSet* area, ColorTriple* out);
  // The cube of the area's pixels quantised to levels 0-7.
  Status FillCube(kwRectSet* area);
  // The two end colours (0-255) of the area's cube: equal for one colour.
  Status SplitCluster(kwRectSet* area, ColorTriple* first, ColorTriple* second);
  kwEndPair TwoEnds(const ColorTriple& first, const ColorTriple& second) const;
  // New ends, spreads, mix weight and middle colour of the cluster from its first and second colour.
  void MixEnds(ColorCluster* cluster) const;
  Status FinishClusters();

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  Status status = kStatusOk;
  BitmapHandle handle = -1;
  const BitmapPalette* palette = nullptr;
  uint8_t depth = 0;
  int16_t minPairGap = 32767;
  int32_t* indexCounts = nullptr;
  int16_t* paletteWork = nullptr;
  kwColorCube* cube = nullptr;
  ColorTriple white;
  // The last split found one colour only; the passes it ran.
  bool splitEmpty = false;
  int32_t splitPasses = 0;

 private:
  // Calls back with every pixel's colour (palette entry or colour row) of
  // the area's rectangles inside the page, row by row; false from the
  // callback stops the walk.
  template <class F>
  Status ForEachPixel(kwRectSet* area, F visit);
  void PrincipalDirection(double point[3], double direction[3]) const;
};
