// Segment images and margins.
#include "recognizer/recog/segmentimage.h"

#include <cstring>

void SegmentMargins(const kwCutSides& cut, int16_t height, int16_t* top, int16_t* bottom) {
  int16_t t = 0;
  while (t < height && cut.rowInk[t] == 0) ++t;
  if (t == height) {
    *top = *bottom = height;
    return;
  }
  int16_t b = 0;
  while (b < height && cut.rowInk[height - 1 - b] == 0) ++b;
  *top = t;
  *bottom = b;
}

kwSegmentBox SegmentBox(int16_t segLeftA, int16_t segRightB, int16_t top, int16_t bottom, int16_t height) {
  kwSegmentBox box;
  box.top = top;
  box.rows = static_cast<int16_t>(height - bottom - top);
  box.width = static_cast<int16_t>(segRightB - segLeftA - 1);
  box.rowBytes = static_cast<int16_t>(((box.width + 31) / 8) & ~3);
  box.image = box.rows >= 3 && box.width > 2;
  return box;
}

void RenderSegment(const kwCutImage& image, int16_t rowBytesOfImage, const kwSegmentBox& box, int16_t segLeftA,
                   const kwCutSides& a, const kwCutSides& b, uint8_t* buffer) {
  if (!box.image) return;
  std::memset(buffer, 0, static_cast<size_t>(box.rowBytes) * static_cast<size_t>(box.rows));
  const int32_t first = segLeftA + 1;
  for (int32_t r = 0; r < box.rows; ++r) {
    const int32_t y = box.top + r;
    if (y < 0 || y >= image.height) continue;
    // A right cut that lies left of the segment in this row leaves it empty.
    if (b.leftSide[y] < first) continue;
    uint8_t* out = buffer + static_cast<size_t>(r) * static_cast<size_t>(box.rowBytes);
    // Pixel by pixel: the row of the word image is never read past its end.
    for (int32_t x = first; x < first + box.width && x < image.width; ++x) {
      if (x <= a.rightSide[y] || x >= b.leftSide[y]) continue;
      if (x >> 3 >= rowBytesOfImage || !image.Ink(x, y)) continue;
      const int32_t at = x - first;
      out[at >> 3] = static_cast<uint8_t>(out[at >> 3] | (0x80 >> (at & 7)));
    }
  }
}
