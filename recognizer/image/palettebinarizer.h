// The black-and-white conversion of a palette page (2 to 8 bits, 3 to 256
// colours): the page's facts gathered, then the tile analysis run on it
// into the one-bit target. Other pages are left alone.
#pragma once
#include <cstdint>

#include "recognizer/image/bitmap.h"
#include "recognizer/image/bitmapcache.h"

class kwPaletteBinarizer {
 public:
  // Empties the region lists a previous analysis left.
  kwPaletteBinarizer(BitmapHandle bitmap, BitmapHandle target);
  ~kwPaletteBinarizer() = default;
  kwPaletteBinarizer(const kwPaletteBinarizer&) = delete;
  kwPaletteBinarizer& operator=(const kwPaletteBinarizer&) = delete;

  // The bitmap's information, size, resolutions and palette: its failure;
  // 9011 for a page of 2 to 8 bits without a palette.
  Status Prepare();
  // Prepare, then on a palette page the tile analysis into the target (the
  // caller locks both and sets their windows): its first failure. -100 for
  // other pages, untouched.
  Status Analyse();

  BitmapHandle bitmap;
  BitmapHandle param;
  int16_t width = 0;
  int16_t height = 0;
  int16_t level = 1;
  int16_t xRes = 0;
  int16_t yRes = 0;
  const uint8_t (*colors)[3] = nullptr;
  kwBitmapInfo info;
  int32_t reserved = -1;
  const BitmapPalette* palette = nullptr;
  // The tile analysis's background level; -1 when it did not run or found none.
  int32_t backgroundLevel = -1;
};
