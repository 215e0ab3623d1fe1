// Interim image maker and page raster of the image code: the maker hands
// out nothing yet, so its reset at the end of a page has nothing to free;
// the page raster holds no tables until page preparation fills one.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"

class kwImageMaker {
 public:
  // Frees everything made for the page (nothing yet); counted for the tests.
  void Reset() { ++resets_; }
  int32_t ResetCount() const { return resets_; }

 private:
  int32_t resets_ = 0;
};

// The one image maker; reset with the recognizer's state.
kwImageMaker& TheImageMaker();

class kwPageRaster {
 public:
  kwPageRaster() = default;
  ~kwPageRaster() { FreeRuns(); }
  kwPageRaster(const kwPageRaster&) = delete;
  kwPageRaster& operator=(const kwPageRaster&) = delete;
  // Frees the band tables (none yet).
  void FreeRuns() {}

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }
};
