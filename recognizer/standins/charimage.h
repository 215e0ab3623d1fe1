// Interim image of one object of the character recognizer: its runs as
// edges per row (page x positions) from its first page row on.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/runrows.h"

class kwCharImage {
 public:
  kwCharImage() = default;
  ~kwCharImage() = default;
  kwCharImage(const kwCharImage&) = delete;
  kwCharImage& operator=(const kwCharImage&) = delete;
  int16_t GetFirstRow() const { return firstRow; }

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  int16_t firstRow = 0;
  kwRunRows runs;
};
