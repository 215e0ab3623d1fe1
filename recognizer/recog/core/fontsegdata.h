// A character's font-segregation record: what the font segregator measured
// on that one character (stem, slant, serif, the vertical metrics and its
// box), for the reading it assumed. The character owns it.
#pragma once
#include <cstdint>
#include <ostream>

#include "recognizer/framework/memobject.h"
#include "recognizer/framework/pools.h"

// Values of a field that has not been measured.
constexpr int8_t kAngleUnknown = -100;
constexpr int16_t kMetricUnknown = -1;

class kwFontSegData : public kwMemObject {
 public:
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }
  void GetOwnSize(int32_t* size, int32_t* heapSize) const override {
    *size = static_cast<int32_t>(sizeof(kwFontSegData));
    *heapSize = static_cast<int32_t>(PoolBlockSize(this));
  }

  bool IsSmallCap() const { return (flags & 1) != 0; }
  // The record as the debugging views show it: one labelled line per field
  // (the stem in pixels, -1 when unknown, then in eighths), a rule of dashes.
  void Print(std::ostream& out) const;

  int8_t italicAngle = kAngleUnknown;  // degrees, -50..50; negative leans right going up
  int8_t cfSerifDiff = -1;             // pixels
  char cachedChar = 0;                 // the reading the measurement assumed
  int8_t confidence = 0;               // of that reading
  uint8_t flags = 0;                   // bit 0: a small capital
  int16_t charXHeight = kMetricUnknown;
  int16_t charCapHeight = kMetricUnknown;
  int16_t charAscender = kMetricUnknown;
  int16_t charDescender = kMetricUnknown;
  int16_t height = 0;
  int16_t width = 0;
  // Eighths of a pixel; negative: a width the word's outlier filter
  // rejected (its magnitude the measured width), which still votes.
  int16_t stemWidth = kMetricUnknown;
};
