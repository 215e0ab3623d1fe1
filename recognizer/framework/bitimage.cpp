/*
 * Works out the row and total byte sizes of a packed image.
 */
#include "recognizer/framework/bitimage.h"

void kwBitImage::SetSize(int16_t w, int16_t h) {
  int32_t wide = w < 0 ? 0 : w;
  int32_t high = h < 0 ? 0 : h;
  // Width 33 rounds up to 64 bits, 8 bytes.
  int32_t bytes = ((wide + 31) / 32 * 32) / 8;
  width = w;
  height = h;
  bytesPerRow = static_cast<int16_t>(bytes);
  wordsPerRow = static_cast<int16_t>(bytes / 4);
  totalBytes = high * bytes;
}
