// The small integer tables of the network loader, computed once into one
// record: bit counts, masks, triangular numbers, centred moments, square
// roots, the signed root map, squares and the minmod table.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

// Offset of entry 0 in the signed root map (index -599 to 598).
constexpr int32_t kSignedRootZero = 599;

struct ArithmeticTables {
  // Set bits among bits 0 to 10 of i.
  int16_t bitCounts[4096];
  // Entry k: the low k bits set.
  uint32_t lowMasks[13];
  // i x (i - 1) / 2.
  int16_t triangular[34];
  // (i << 18) | i x (i - 1) / 2.
  uint32_t packedTriangular[34];
  // ((q - s) << 16) | q with s, q the sums of (j - 16) and (j - 16)^2 over j < i, in 32 bits.
  uint32_t centredMoments[34];
  // The truncated square root of i; 1 for 0.
  uint16_t squareRoots[1500];
  // signedRoots[kSignedRootZero + i]: the truncation of 2.2 x sqrt(i), negated for negative i.
  int8_t signedRoots[1198];
  // (i - 8)^2.
  int16_t centredSquares[17];
  // The sum of j^2 for j = 0 to i.
  int16_t sumsOfSquares[32];
  // [c][d] with u = c - 8, v = d - 8: min(u, v) when both are above 0, max(u, v) when both are 0 or below, else 0.
  int16_t minmod[16][16];
};

// Fills every table of the record: -100.
Status BuildArithmeticTables(ArithmeticTables* tables);
