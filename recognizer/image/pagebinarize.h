// The one-bit working copy of a grey, palette or colour page: a fixed
// threshold, a row-adaptive threshold, or, for palette pages, the tile
// analysis that also finds the page's background level.
#pragma once
#include <cstdint>

#include "recognizer/image/bitmapcache.h"

// The process-wide values of the binarization: the caller's latest
// threshold, the row-adaptive method's offset, floor and start value, and
// the background level the latest tile analysis found (-1 none).
struct PageBinarizationState {
  int32_t threshold = 0;
  int32_t offset = 40;
  int32_t floor = 105;
  int32_t start = 200;
  int32_t backgroundLevel = -1;
};
PageBinarizationState& PageBinarizationGlobals();

// A new one-bit bitmap of the source's size and resolution in out (-1
// until it exists). threshold above 0: black where the pixel's grey (the
// palette colour's green with useTiles) is at most threshold; 0 or below:
// the tile analysis with useTiles (palette pages of 2 to 8 bits and 3 to
// 256 colours; others go adaptive), else the row-adaptive threshold, whose
// floor is -threshold when threshold is negative. 9011 without a palette
// or memory, or for a source deeper than 24 bits; 9026 on a stop in the
// tile pass; otherwise the last row write's status. The caller frees out.
Status BinarizePageImage(BitmapHandle source, BitmapHandle* out, bool useTiles, int32_t threshold);

// Row routines: one byte a pixel in, 0 or 1 (black) a pixel out. The
// adaptive ones carry the threshold row (width + 1 values) from row to row.
// grey[i] is the grey of palette entry i; black[i] whether it is black.
void BinarizeRowPaletteAdaptive(const uint8_t* values, int32_t width, const uint8_t* grey, uint8_t* thresholdRow,
                                uint8_t* out);
void BinarizeRowPaletteFixed(const uint8_t* values, int32_t width, const uint8_t* black, uint8_t* out);
void BinarizeRowRGBAdaptive(const uint8_t* rgb, int32_t width, uint8_t* thresholdRow, uint8_t* out);
// 0/1 bytes to bits, the most significant first; the last byte filled from the top, the rest of bytes cleared.
void PackBitsRow(const uint8_t* bits, int32_t width, uint8_t* packed, int32_t bytes);
