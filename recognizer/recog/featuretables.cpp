/*
 * Fills the caller's lookup tables in one pass, with integer arithmetic only; the roots are found
 * by counting upward. The built flag is tested first and set last, so a later call returns at
 * once.
 */
#include "recognizer/recog/featuretables.h"

namespace {

int32_t FloorRoot(int32_t j) {
  int32_t root = 0;
  while ((root + 1) * (root + 1) <= j) ++root;
  return root;
}

// trunc(2.2 sqrt(m)) for m > 0, in integers: the largest r with r^2 <= 4.84 m.
int32_t ScaledRoot(int32_t m) {
  int32_t r = 0;
  while (static_cast<int64_t>(r + 1) * (r + 1) * 100 <= static_cast<int64_t>(484) * m) ++r;
  return r;
}

}  // namespace

Status InitFeatureTables(kwFeatureTables* t) {
  if (t->built) return kStatusOk;
  for (int32_t i = 0; i < 4096; ++i) {
    int32_t n = 0;
    for (int32_t b = 0; b <= 10; ++b) n += (i >> b) & 1;
    t->bitCount[i] = static_cast<int16_t>(n);
  }
  for (int32_t m = 0; m <= 12; ++m) t->lowMask[m] = (1 << m) - 1;
  for (int32_t j = 0; j < 1500; ++j) {
    const int32_t r = FloorRoot(j);
    t->isqrt[j] = static_cast<uint16_t>(r < 1 ? 1 : r);
  }
  int32_t sum = 0, lo = 0, hi = 0;
  for (int32_t l = 0; l < 34; ++l) {
    // Stored before the additions, so entry l covers 0 to l - 1: sums[3] is 0 + 1 + 2 = 3.
    t->sums[l] = static_cast<uint16_t>(sum);
    t->runSums[l] = sum | (l << 18);
    t->columnMoments[l] = (hi << 16) | lo;
    sum += l;
    lo += (l - 16) * (l - 16);
    hi += (l - 16) * (l - 17);
  }
  for (int32_t m = -599; m <= 598; ++m)
    t->signedRoots[m + 599] = static_cast<int8_t>(m > 0 ? ScaledRoot(m) : m < 0 ? -ScaledRoot(-m) : 0);
  for (int32_t d = 0; d <= 16; ++d) t->centredSquares[d] = static_cast<uint16_t>((d - 8) * (d - 8));
  int32_t squares = 0;
  for (int32_t d = 0; d < 32; ++d) {
    // Added before storing, unlike the sums above, so entry 2 already holds 0 + 1 + 4 = 5.
    squares += d * d;
    t->squareSums[d] = static_cast<uint16_t>(squares);
  }
  for (int32_t e = 0; e < 16; ++e)
    for (int32_t f = 0; f < 16; ++f) {
      // f is limited to the span between e and 8: e = 3, f = 1 gives 3 - 8 = -5.
      const int32_t low = e < 8 ? e : 8, high = e < 8 ? 8 : e;
      const int32_t v = f < low ? low : f > high ? high : f;
      t->limited[e][f] = static_cast<int16_t>(v - 8);
    }
  for (int32_t v = 0; v < 256; ++v) {
    uint8_t n = 0;
    for (int32_t bit = 7; bit >= 0; --bit)
      if ((v >> bit) & 1) t->bytePositions[v][n++] = static_cast<uint8_t>(7 - bit);
    t->byteCounts[v] = n;
  }
  t->built = true;
  return kStatusOk;
}
