// Interim contour list and tracer of the contour module: the tracer traces
// nothing yet; it records each image it is given as one contour of the
// list (its mode, first row, row count and run box), so that callers can
// see what they handed over. A test can make its nth trace fail.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"
#include "recognizer/standins/charimage.h"
#include "recognizer/standins/memobject.h"

struct kwContour {
  kwContour* next = nullptr;
  int16_t mode = 0;
  int16_t firstRow = 0;
  int16_t rowCount = 0;
  kwRect runBox;

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }
};

class kwContourList : public kwMemObject {
 public:
  kwContourList() = default;
  // Deletes every contour.
  ~kwContourList() override;
  kwContourList(const kwContourList&) = delete;
  kwContourList& operator=(const kwContourList&) = delete;
  void Append(kwContour* contour);

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  kwContour* head = nullptr;
  kwContour* tail = nullptr;
  int32_t count = 0;
};

class kwContourTracer {
 public:
  void SetMode(int16_t mode) { mode_ = mode; }
  int16_t Mode() const { return mode_; }

 private:
  int16_t mode_ = 0;
};

class kwCharImageTracer : public kwContourTracer {
 public:
  // One contour recording the image, from the BBO pool: -100; 9011 when
  // none can be had or when the test hook fails this trace.
  Status Begin(kwContourList& owner, const kwCharImage& image);
};

// Test hook: the nth trace from now fails (0: none).
void FailNthTrace(int32_t n);
// Traces made since the recognizer's state was reset.
int32_t TraceCount();
