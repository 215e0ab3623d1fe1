/*
 * Adds the ink of one character image into a running sum. AddSample finds the ink's bounding box,
 * tests the moved box against the target, and only then changes pixels, weight and flag, so a
 * refused sample leaves no partial sum.
 */
#include "recognizer/framework/protoimage.h"

Status kwProtoImage::AddSample(const kwProtoImage& sample, int16_t dx, int16_t dy) {
  // Refusals also return kStatusOk; callers can tell them only from the unchanged fields.
  if (int32_t{weight} + sample.weight >= 128) return kStatusOk;
  if (!image || !sample.image || sample.width <= 0 || sample.height <= 0) return kStatusOk;
  const int32_t sw = sample.width, sh = sample.height;
  int32_t top = sh, left = sw, bottom = 0, right = 0;
  for (int32_t r = 0; r < sh; ++r)
    for (int32_t c = 0; c < sw; ++c)
      if (sample.image[r * sw + c]) {
        if (r < top) top = r;
        if (c < left) left = c;
        if (r + 1 > bottom) bottom = r + 1;
        if (c + 1 > right) right = c + 1;
      }
  if (bottom == 0) return kStatusOk;  // no ink
  const int32_t adx = dx < 0 ? -int32_t{dx} : dx, ady = dy < 0 ? -int32_t{dy} : dy;
  // Stricter than the next test: ink one column wide moved by -3 needs a width of 4, even if it
  // would land in column 0.
  if ((right - left) + adx > width || (bottom - top) + ady > height) return kStatusOk;
  if (left + dx < 0 || right + dx > width || top + dy < 0 || bottom + dy > height) return kStatusOk;
  weight = static_cast<int16_t>(weight + sample.weight);
  for (int32_t r = top; r < bottom; ++r)
    for (int32_t c = left; c < right; ++c) {
      uint8_t v = sample.image[r * sw + c];
      if (v) {
        uint8_t& to = image[(r + dy) * int32_t{width} + (c + dx)];
        to = static_cast<uint8_t>(to + v);
      }
    }
  flag = 1;
  return kStatusOk;
}
