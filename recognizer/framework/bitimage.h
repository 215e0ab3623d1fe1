// The header of a packed 1-bit image: rows padded to whole 32-bit words.
#pragma once
#include <cstdint>

struct kwBitImage {
  // Rows of whole 32-bit words; a negative width or height counts as 0.
  void SetSize(int16_t width, int16_t height);

  int32_t totalBytes = 0;
  int16_t width = 0;
  int16_t bytesPerRow = 0;
  int16_t wordsPerRow = 0;
  int16_t height = 0;
};
