/*
 * Computes the small integer tables in one call, by formula or by running sums, with no input but
 * the loop index. The running ones need their loops to go upwards, since each entry builds on the
 * one before.
 */
#include "recognizer/image/arithtables.h"

#include <algorithm>
#include <bit>
#include <cmath>

Status BuildArithmeticTables(ArithmeticTables* t) {
  // The mask drops bit 11, so 2048 counts 0 and 4095 counts 11.
  for (int32_t i = 0; i < 4096; ++i) t->bitCounts[i] = static_cast<int16_t>(std::popcount(static_cast<uint32_t>(i) & 0x7FFu));
  t->lowMasks[0] = 0;
  for (int32_t k = 1; k < 13; ++k) t->lowMasks[k] = t->lowMasks[k - 1] | (1u << (k - 1));
  uint32_t s = 0, q = 0;
  for (int32_t i = 0; i < 34; ++i) {
    const int32_t tri = i * (i - 1) / 2;
    t->triangular[i] = static_cast<int16_t>(tri);
    t->packedTriangular[i] = (static_cast<uint32_t>(i) << 18) | static_cast<uint32_t>(tri);
    // s and q over j = 0 to i - 1, in unsigned 32-bit arithmetic as the table keeps them.
    t->centredMoments[i] = ((q - s) << 16) | q;
    // Below 16 this wraps, but the square comes out right modulo 2^32: for i = 0, d is 2^32 - 16
    // and d x d is 256. Adding after the store keeps index i out of its own entry.
    const uint32_t d = static_cast<uint32_t>(i - 16);
    s += d;
    q += d * d;
  }
  for (int32_t i = 0; i < 1500; ++i) {
    const long double root = std::sqrt(static_cast<long double>(i));
    t->squareRoots[i] = i == 0 ? 1 : static_cast<uint16_t>(root);
  }
  for (int32_t i = -599; i <= 598; ++i) {
    int32_t v = 0;
    if (i > 0) v = static_cast<int32_t>(2.2L * std::sqrt(static_cast<long double>(i)));
    if (i < 0) v = static_cast<int32_t>(-2.2L * std::sqrt(static_cast<long double>(-i)));
    t->signedRoots[kSignedRootZero + i] = static_cast<int8_t>(v);
  }
  for (int32_t i = 0; i < 17; ++i) t->centredSquares[i] = static_cast<int16_t>((i - 8) * (i - 8));
  int32_t sum = 0;
  for (int32_t i = 0; i < 32; ++i) {
    sum += i * i;
    t->sumsOfSquares[i] = static_cast<int16_t>(sum);
  }
  for (int32_t c = 0; c < 16; ++c)
    for (int32_t d = 0; d < 16; ++d) {
      const int32_t u = c - 8, v = d - 8;
      int32_t m = 0;
      if (u > 0 && v > 0) m = std::min(u, v);
      if (u <= 0 && v <= 0) m = std::max(u, v);
      t->minmod[c][d] = static_cast<int16_t>(m);
    }
  return kStatusOk;
}
