#include "recognizer/layout/lines/rectorder.h"

#include <cstring>

int32_t CompareInt16(const void* a, const void* b) {
  int16_t x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return int32_t{x} - int32_t{y};
}

int32_t CompareReadingOrder(const kwRect& a, const kwRect& b) {
  const int32_t ma = (a.top + a.bottom) / 2;
  const int32_t mb = (b.top + b.bottom) / 2;
  // Wholly above or below, then wholly left or right.
  if (b.top > a.bottom) return -1;
  if (a.top > b.bottom) return 1;
  if (b.left > a.right) return -1;
  if (a.left > b.right) return 1;
  // One's middle beyond the other's rows.
  if (mb > a.bottom) return -1;
  if (mb < a.top) return 1;
  if (ma > b.bottom) return 1;
  if (ma < b.top) return -1;
  // Left edges, then right edges.
  if (b.left > a.left) return -1;
  if (b.left < a.left) return 1;
  if (b.right > a.right) return -1;
  if (b.right < a.right) return 1;
  return 0;
}
