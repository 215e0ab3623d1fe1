// Reduction of a bilevel page scanned above 800 dpi to a working
// resolution near 300 dpi: every factor x factor block of pixels becomes
// one pixel, black when any of the block is black.
#pragma once
#include <cstdint>

#include "recognizer/image/bitmapcache.h"

// What page preparation keeps while it reduces a page: the unreduced
// page's height and width, and the two row buffers (from ksPool).
struct kwPageReduction {
  int16_t pageHeight = 0;
  int16_t pageWidth = 0;
  uint8_t* sourceRow = nullptr;
  uint8_t* reducedRow = nullptr;

  kwPageReduction() = default;
  ~kwPageReduction() { FreeBuffers(); }
  kwPageReduction(const kwPageReduction&) = delete;
  kwPageReduction& operator=(const kwPageReduction&) = delete;
  void FreeBuffers();
};

// A 1-bit page above 800 dpi becomes a new page reduced by x resolution /
// 300 (at most 4); out -1 (and -100) for any other page, and for one too
// small to give a whole reduced byte or row. The columns past the last
// whole group of 8 x factor are dropped. 9011 without buffers or rows;
// 9026 on a stop (out keeps the reduced handle for the caller).
Status ReduceHighResolutionPage(kwPageReduction* prep, BitmapHandle page, BitmapHandle* out);
// A new 1-bit bitmap at the resolutions, locked, its window its bounds.
Status CreateReducedBitmap(int16_t width, int16_t height, int16_t xResolution, int16_t yResolution,
                           BitmapHandle* out);
// Source rows first to first + factor - 1 (from the page's top) OR-ed over
// length bytes, packed (n bytes) and written as reduced row first / factor.
Status ReduceRowsByOr(kwPageReduction* prep, BitmapHandle source, BitmapHandle reduced, int32_t first,
                      int32_t factor, int32_t length, int32_t n);
