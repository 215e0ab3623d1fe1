// Interim image of one object of the character recognizer: its runs as
// edges per row (page x positions) from its first page row on, its run box,
// and a copy of another image's runs.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/runrows.h"
#include "recognizer/framework/status.h"

class kwCharImage {
 public:
  kwCharImage() = default;
  virtual ~kwCharImage() = default;
  kwCharImage(const kwCharImage&) = delete;
  kwCharImage& operator=(const kwCharImage&) = delete;
  int16_t GetFirstRow() const { return firstRow; }
  // The page rows that hold runs (bottom exclusive), the smallest first edge
  // and the largest last edge; all at the first row for an image without runs.
  kwRect GetRunBox() const;
  // The source's runs over its run box, or over the box given (runs cut to
  // its columns): -100; 9011 out of memory; 9020 an empty or too large box;
  // 9005 the image itself as its source.
  Status CopyRunsFrom(const kwCharImage& source, const kwRect* box = nullptr);

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  int16_t firstRow = 0;
  kwRunRows runs;
};
