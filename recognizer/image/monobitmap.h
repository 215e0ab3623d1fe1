// The one-bit image buffer the recognizers and the word cutter hand
// around: filled from an object's run image over a rectangle, or wrapping a
// buffer another part holds. Its own buffer comes from the BBO pool, is
// reused while images fit and grows to twice the need when one does not.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/framework/memobject.h"

class MonoBitmap : public kwMemObject {
 public:
  MonoBitmap() = default;
  // Frees the buffer when it is owned.
  ~MonoBitmap() override;
  MonoBitmap(const MonoBitmap&) = delete;
  MonoBitmap& operator=(const MonoBitmap&) = delete;

  // Width = right - left + extra, height = bottom - top, rows padded to
  // 32-bit words; the buffer cleared, then the image's runs set (ink = 1,
  // leftmost pixel in the highest bit) with page column left - extra as
  // column 0. -100; 9011 out of memory (capacity 0, no buffer); 9020 for a
  // negative or too large size.
  Status AllocateForRect(const kwCharImage& image, const kwRect& rect, int16_t extra);
  // The same over the image's run box.
  Status AllocateForObject(const kwCharImage& image, int16_t extra);
  // Frees an owned buffer, then wraps the given one (capacity 0); an owned
  // buffer given here must come from a pool. -100.
  Status AttachBuffer(uint8_t* bits, int16_t bitsWidth, int16_t bitsHeight, int16_t bitsRowBytes, bool own);

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  int16_t height = 0;
  int16_t width = 0;
  int16_t rowBytes = 0;
  uint8_t* buffer = nullptr;
  int32_t capacity = 0;
  uint8_t owned = 1;

 private:
  void ReleaseBuffer();
};
