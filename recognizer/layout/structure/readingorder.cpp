#include "recognizer/layout/structure/readingorder.h"

int32_t CompareReadingOrder(const kwRect& a, const kwRect& b) {
  const int32_t ma = (a.top + a.bottom) / 2, mb = (b.top + b.bottom) / 2;
  if (b.top > a.bottom) return -1;
  if (a.top > b.bottom) return 1;
  if (b.left > a.right) return -1;
  if (a.left > b.right) return 1;
  if (mb > a.bottom) return -1;
  if (mb < a.top) return 1;
  if (ma > b.bottom) return 1;
  if (ma < b.top) return -1;
  if (b.left > a.left) return -1;
  if (b.left < a.left) return 1;
  if (b.right > a.right) return -1;
  if (b.right < a.right) return 1;
  return 0;
}
