/*
 * Turns the run edges of a character image into a bitmap of one bit per pixel, or wraps bits
 * supplied by a caller. The buffer is kept between images and replaced only when too small; owned
 * decides whether it is freed here.
 */
#include "recognizer/image/monobitmap.h"

#include <algorithm>
#include <cstring>

MonoBitmap::~MonoBitmap() { ReleaseBuffer(); }

// Leaves capacity as it was, so callers must set it afterwards.
void MonoBitmap::ReleaseBuffer() {
  if (owned && buffer) PoolFree(buffer);
  buffer = nullptr;
}

Status MonoBitmap::AttachBuffer(uint8_t* bits, int16_t bitsWidth, int16_t bitsHeight, int16_t bitsRowBytes, bool own) {
  ReleaseBuffer();
  buffer = bits;
  width = bitsWidth;
  height = bitsHeight;
  rowBytes = bitsRowBytes;
  // Zero capacity makes the next image with any pixels allocate its own buffer instead of drawing
  // into the attached bits.
  capacity = 0;
  owned = own ? 1 : 0;
  return kStatusOk;
}

Status MonoBitmap::AllocateForObject(const kwCharImage& image, int16_t extra) {
  return AllocateForRect(image, image.GetRunBox(), extra);
}

Status MonoBitmap::AllocateForRect(const kwCharImage& image, const kwRect& rect, int16_t extra) {
  const int32_t w = rect.right - rect.left + extra;
  const int32_t h = rect.bottom - rect.top;
  if (w < 0 || h < 0 || w > INT16_MAX) return RecordError(kStatusLimit);
  // Rows are padded to 32 bits: 33 pixels take 8 bytes.
  const int32_t stride = 4 * ((w + 31) / 32);
  const int32_t size = h * stride;
  if (capacity < size) {
    ReleaseBuffer();
    buffer = static_cast<uint8_t*>(PoolAlloc(2 * static_cast<size_t>(size), 0, PoolGlobals().bboPool));
    if (!buffer) {
      capacity = 0;
      return RecordError(kStatusNoMemory);
    }
    owned = 1;
    // The spare half lets somewhat larger images reuse the buffer.
    capacity = 2 * size;
  }
  width = static_cast<int16_t>(w);
  height = static_cast<int16_t>(h);
  rowBytes = static_cast<int16_t>(stride);
  if (size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
  // Page column origin is column 0: the image starts after extra blank columns.
  const int32_t origin = rect.left - extra;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t row = rect.top + y - image.GetFirstRow();
    // Edges are read in pairs, so an odd last one is dropped.
    const int32_t n = image.runs.EdgeCount(row) & ~1;
    uint8_t* bits = buffer + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int32_t i = 0; i < n; i += 2) {
      const int32_t x0 = std::max(image.runs.EdgeAt(row, i) - origin, 0);
      const int32_t x1 = std::min(image.runs.EdgeAt(row, i + 1) - origin, w);
      // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
      for (int32_t x = x0; x < x1; ++x) bits[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
  }
  return kStatusOk;
}
