// The colour sampler of the colour recognizer: runs of pixels read from a
// page image and averaged, and the places where the backgrounds of a page,
// a region and a line, the ink of a word and the ink of a graphic line are
// read. Colours are 0x00BBGGRR values; -1 is no colour.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/bitmap.h"

class kwCharImage;

class kwColorSampler {
 public:
  // The image is locked by the caller; its window is set to its bounds.
  kwColorSampler(BitmapHandle image, int16_t fastMode, int16_t range, int16_t tolerance);

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  // The largest absolute difference of the two colours' channels.
  static int32_t MaxChannelDiff(int32_t a, int32_t b);
  static int32_t MeanColor(int32_t a, int32_t b);
  // Greys (by the weighted channel tests) become their mean in every
  // channel, other colours keep three quarters of each channel.
  static int32_t GreyOrDark(int32_t colour);

  void Clear();
  // One pixel; a pixel outside the image is not read.
  void AddSample(int32_t x, int32_t y);
  // length pixels rightwards from (x, y), or downwards with down.
  void AddRun(int32_t x, int32_t y, int32_t length, bool down = false);
  // The mean of the samples since Clear; -1 without any.
  int32_t Average() const;

  int32_t PageBackground(const kwBBO& page);
  int32_t RegionBackground(const kwBBO& region);
  int32_t LineBackground(const kwBBO& line);
  int32_t SingleWordBackground(const kwBBO& word);
  int32_t WordColor(const kwBBO& word, int32_t previous);
  int32_t GraphicLineColor(const kwBBO& line);

  int16_t fastMode = 0;
  int16_t range = 10;
  int16_t tolerance = 24;
  int16_t count = 0;
  int32_t sums[3] = {0, 0, 0};

 private:
  int32_t Pixel(int32_t x, int32_t y) const;
  // The middle of the first run of the middle row of the image's first block of inked rows.
  bool InkSamplePoint(const kwCharImage& image, int32_t* x, int32_t* y, int32_t* row) const;
  void AddInkSamples(const kwCharImage& image, int32_t x, int32_t y, int32_t row);

  BitmapHandle image_;
  kwRect bounds_;
};
