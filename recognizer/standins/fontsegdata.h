// Interim font-segregation record of a character: what the character object
// needs of it (an owned record with a size of its own).
#pragma once
#include <cstdint>

#include "recognizer/framework/memobject.h"
#include "recognizer/framework/pools.h"

class kwFontSegData : public kwMemObject {
 public:
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override {
    *size = static_cast<int32_t>(sizeof(kwFontSegData));
    *heapSize = static_cast<int32_t>(PoolBlockSize(this));
  }
};
