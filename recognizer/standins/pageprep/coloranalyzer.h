// Interim colour analyzer of page preparation: it finds no colours. Its run
// leaves the background at white (70, 70, 70 on the 0-70 scale) and the
// three cluster lists empty, and every sample area it is asked for is
// empty, so that colour pages go to the plain binarization.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/status.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/pageprep/colour/colortypes.h"

class kwColorAnalyzer {
 public:
  explicit kwColorAnalyzer(kwPageRaster* colourRaster);
  kwColorAnalyzer(const kwColorAnalyzer&) = delete;
  kwColorAnalyzer& operator=(const kwColorAnalyzer&) = delete;

  // -100; 9019 without a colour raster.
  Status Run();
  // The background colour (0-70 scale).
  const ColorTriple& GetBackgroundColor() const { return background_; }
  // A new, empty area in out (raster cells; the caller owns it); 9011 when it cannot be had.
  Status SampleColourArea(const ColorTriple& colour, int32_t limit, kwRectSet** out);
  Status SampleClassArea(int16_t classId, int32_t limit, kwRectSet** out);

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  Status status = kStatusOk;

 private:
  Status EmptyArea(kwRectSet** out);
  kwPageRaster* raster_;
  ColorTriple background_{{70, 70, 70}};
};
