// Interim memory-reporting base of the contour module: no fields, five slots.
#pragma once
#include <cstdint>

class kwMemObject {
 public:
  virtual ~kwMemObject() = default;
  virtual void GetMemoryUsage(int32_t* size, int32_t* heapSize) const {
    *size = 0;
    *heapSize = 0;
  }
  virtual void MemoryHook() {}
  virtual void MemoryHook(int32_t) {}
  virtual void GetOwnSize(int32_t* size, int32_t* heapSize) const {
    *size = 0;
    *heapSize = 0;
  }
};
