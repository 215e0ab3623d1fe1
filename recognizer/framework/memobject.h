// The root of the containers and image records that take part in memory
// reports: no data, only the operations through which a report asks an
// object for its size (0 bytes unless a class says otherwise).
#pragma once
#include <cstdint>

class kwMemObject {
 public:
  virtual ~kwMemObject() = default;
  // Bytes the object holds, and of those on the heap.
  virtual void GetMemoryUsage(int32_t* size, int32_t* heapSize) const {
    *size = 0;
    *heapSize = 0;
  }
  virtual void MemoryHook() {}
  virtual void MemoryHook(int32_t) {}
  // The object's own declared size and its heap block's size.
  virtual void GetOwnSize(int32_t* size, int32_t* heapSize) const {
    *size = 0;
    *heapSize = 0;
  }
};
