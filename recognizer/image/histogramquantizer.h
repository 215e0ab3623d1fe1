// A histogram divided into levels: a one-dimensional Lloyd quantizer that
// starts from one level and grows by splitting its worst level, until a
// split improves the error too little or the levels reach their limit.
// With two levels the first bound is the threshold between dark and light.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class kwHistogramQuantizer {
 public:
  kwHistogramQuantizer() { Init(); }
  ~kwHistogramQuantizer() { Free(); }
  kwHistogramQuantizer(const kwHistogramQuantizer&) = delete;
  kwHistogramQuantizer& operator=(const kwHistogramQuantizer&) = delete;

  // No arrays, no histogram, no levels, at most 16 levels.
  void Init();
  // The limit of levels and arrays for it: -100, 9011 (no arrays, no levels).
  Status SetMaxLevels(int16_t n);
  // The bin counts (not owned) and their number.
  void SetHistogram(const int32_t* histogram, int16_t size);
  // The levels of the histogram: -100, 9011.
  Status Quantize();
  // bounds[i] ends level i's bins (exclusive); none and 0 without levels.
  void GetBounds(const int16_t** bounds, int16_t* count) const;
  const int16_t* Centers() const { return centers_; }
  void Free();

  // The mean bin of [a, e), rounded; the middle when it holds nothing; -1 for a bad range.
  int16_t Mean(int32_t a, int32_t e) const;
  void SplitLevel(int32_t w);

 private:
  Status MakeArrays();
  void BoundsFromCenters();
  // The total error; the first level of the largest error in worst.
  double Error(int32_t* worst) const;

  int16_t* bounds_ = nullptr;
  int16_t* centers_ = nullptr;
  const int32_t* histogram_ = nullptr;
  int16_t levelCount_ = 0;
  int16_t histSize_ = 0;
  int16_t maxLevels_ = 16;
  int16_t capacity_ = 0;
  double innerTolerance_ = 0.0002;
  double splitTolerance_ = 0.0005;
};
