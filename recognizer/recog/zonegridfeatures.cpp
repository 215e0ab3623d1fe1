/*
 * Turns a glyph's bitmap and its ink bounds into two sets of small numbers that describe its
 * shape. ZoneFeatures gives 3 values from the upper edges of the ink in three column zones, and
 * GridFeatures gives 49 from a grid of four row bands by three columns. They share no state and
 * can run in either order. The caller's array must have room for the full set, whose size is
 * returned in count.
 */
#include "recognizer/recog/zonegridfeatures.h"

#include <cstdlib>

#include "recognizer/framework/wrap16.h"

namespace {

enum Plane { kInk, kRunEnds, kEdges, kCorner1, kCorner2, kAny, kPlanes };

}  // namespace

Status ZoneFeatures(FeatureContext& ctx, int16_t* values, int16_t* count) {
  const kwGlyphRecord& g = ctx.glyph;
  int32_t ends[kGlyphSize] = {};
  // Counts, column by column, the ink with no ink right above it. Row 0 has no row above and adds
  // nothing. Column 0 is the highest bit of a row.
  for (int32_t r = 1; r < kGlyphSize; ++r) {
    const uint32_t up = g.rows[r] & ~g.rows[r - 1];
    for (int32_t c = 0; c < kGlyphSize; ++c) ends[c] += (up >> (31 - c)) & 1;
  }
  const int32_t XL = g.inkLeft, XR = g.inkRight;
  // A third of the ink's width, rounded up. With XL = 12 and XR = 31 it is 7 and the zones are
  // columns 12-18, 18-24 and 25-31, so column 18 counts twice.
  const int32_t c = ((XR - XL + 1) + 2) / 3;
  const int32_t from[3] = {XL - XR + 31, (XR + 2 * XL + 1) / 3, 32 - c};
  const int32_t to[3] = {XL - XR + 30 + c, (XL + 2 * XR + 2) / 3 - 1, 31};
  for (int32_t z = 0; z < 3; ++z) {
    const int32_t n = to[z] - from[z] + 1;
    int32_t u = 0;
    for (int32_t col = from[z]; col <= to[z]; ++col)
      if (col >= 0 && col < kGlyphSize) u += ends[col];
    // A zone without columns gets the lowest value, -32. Seven columns with 14 edges give 168 / 7
    // - 32 = -8.
    values[z] = Wrap16(n <= 0 ? -32 : 12 * u / n - 32);
  }
  *count = 3;
  return kStatusOk;
}

Status GridFeatures(FeatureContext& ctx, int16_t* values, int16_t* count) {
  const kwGlyphRecord& g = ctx.glyph;
  const kwFeatureTables& t = ctx.tables;
  const int32_t F = g.firstRow, La = g.lastRow, H = g.inkHeight, W = g.inkWidth;
  // Planes per row; rows outside F..La stay empty.
  uint32_t planes[kPlanes][kGlyphSize] = {};
  for (int32_t r = F; r <= La && r < kGlyphSize; ++r) {
    if (r < 0) continue;
    const uint32_t w = g.rows[r];
    // rightEnds keeps ink whose next higher bit is empty, leftEnds ink whose next lower bit is:
    // 0110 gives 0100 and 0010.
    const uint32_t rightEnds = w & ~(w >> 1), leftEnds = w & ~(w << 1);
    // Beyond the first and last ink rows counts as empty, so all ink in row F is an upper edge.
    const uint32_t upper = r == F ? w : w & ~g.rows[r - 1];
    const uint32_t lower = r == La || r + 1 >= kGlyphSize ? w : w & ~g.rows[r + 1];
    const uint32_t v = leftEnds | rightEnds, e = upper | lower;
    planes[kInk][r] = w;
    planes[kRunEnds][r] = v;
    planes[kEdges][r] = e;
    planes[kCorner1][r] = (leftEnds & lower) | (rightEnds & upper);
    planes[kCorner2][r] = (rightEnds & lower) | (upper & leftEnds);
    planes[kAny][r] = e | v;
  }
  // Bands may overlap, and rowTo is not included. With F = 0, La = 19 and H = 20 they are rows
  // 0-4, 5-9, 9-13 and 14-18.
  const int32_t hh = (H + 1) >> 1, q = (hh + 1) >> 1;
  const int32_t rowFrom[4] = {F, F + hh - q, La - hh, La - q};
  const int32_t rowTo[4] = {F + q, F + hh, La - hh + q, La};
  auto bits = [&](int32_t m) { return t.lowMask[m < 0 ? 0 : m > 12 ? 12 : m]; };
  const int32_t w0 = (W + 2) / 3, w1 = 2 * W / 3 - W / 3;
  const int32_t shift1 = W / 3, shift2 = W - W / 3 - (W + 2) / 3;
  int32_t cells[12][kPlanes] = {};
  for (int32_t z = 0; z < 4; ++z)
    for (int32_t r = rowFrom[z]; r < rowTo[z]; ++r) {
      if (r < 0 || r >= kGlyphSize) continue;
      for (int32_t p = 0; p < kPlanes; ++p) {
        uint32_t word = planes[p][r];
        const uint32_t c0 = word & static_cast<uint32_t>(bits(w0));
        // Shifting a 32-bit word by 32 or more is undefined in C++, so such a shift gives an empty
        // cell instead.
        word = shift1 >= 32 || shift1 < 0 ? 0 : word >> shift1;
        const uint32_t c1 = word & static_cast<uint32_t>(bits(w1));
        word = shift2 >= 32 || shift2 < 0 ? 0 : word >> shift2;
        const uint32_t c2 = word & static_cast<uint32_t>(bits(w0));
        cells[3 * z + 0][p] += t.bitCount[c0 & 0xFFF];
        cells[3 * z + 1][p] += t.bitCount[c1 & 0xFFF];
        cells[3 * z + 2][p] += t.bitCount[c2 & 0xFFF];
      }
    }
  int32_t S = 0;
  for (int32_t k = 0; k < 12; ++k) S += cells[k][kInk];
  // At least 1, so a glyph without ink divides safely. A cell with an eighth of the ink gets P =
  // 32, and its value is then 0.
  int32_t s = S >> 3;
  if (s < 1) s = 1;
  int32_t P[12];
  for (int32_t k = 0; k < 12; ++k) P[k] = 32 * cells[k][kInk] / s;
  const int32_t h1 = H == 0 ? 1 : H;
  int32_t v[49];
  for (int32_t k = 0; k < 12; ++k) v[k] = P[k] - 32;
  v[12] = ((W - H) * 16 / h1) * 3 + 5;
  // The shift rounds negative numbers down where a division would round toward zero: -5 >> 2 is
  // -2, but -5 / 4 is -1. Swapping them changes the values.
  v[13] = ((P[0] + P[1] + P[2] + P[3] + P[4] + P[5]) - (P[6] + P[7] + P[8] + P[9] + P[10] + P[11])) >> 2;
  v[14] = ((((P[0] + P[3] + P[6] + P[9]) - (P[2] + P[5] + P[8] + P[11])) + 25) >> 2) - 12;
  const int32_t T = std::abs(P[0] - P[9]) + std::abs(P[1] - P[10]) + std::abs(P[2] - P[11]);
  v[15] = (T >> 1) - 32;
  const int32_t M = std::abs(P[3] - P[6]) + std::abs(P[4] - P[7]) + std::abs(P[5] - P[8]);
  v[16] = (T + M - 90) >> 2;
  v[17] = ((5 * (std::abs(P[0] - P[2]) + std::abs(P[3] - P[5]) + std::abs(P[6] - P[8]) + std::abs(P[9] - P[11]))) >> 4) - 32;
  v[18] = ((std::abs(P[0] - P[11]) + std::abs(P[1] - P[10]) + std::abs(P[2] - P[9]) + std::abs(P[3] - P[8]) + std::abs(P[4] - P[7]) +
            std::abs(P[5] - P[6])) >>
           2) -
          37;
  v[19] = 8 * S / h1 - 50;
  {
    // Weighs the cells around one corner against those around the opposite one. Cells 2 and 9, on
    // the diagonal between, are in neither sum.
    const int32_t a = (P[0] + P[1] + P[3] + P[4] + P[6]) >> 4, b = (P[5] + P[7] + P[8] + P[10] + P[11]) >> 4;
    v[20] = (a * a - b * b) >> 2;
  }
  {
    const int32_t a = (P[1] + P[2] + P[4] + P[5] + P[8]) >> 4, b = (P[3] + P[6] + P[7] + P[9] + P[10]) >> 4;
    v[21] = (a * a - b * b) >> 2;
  }
  {
    const int32_t c = (P[1] + P[4] + P[7] + P[10]) >> 4;
    const int32_t e = (P[0] + P[2] + P[3] + P[5] + P[6] + P[8] + P[9] + P[11]) >> 4;
    // e covers eight cells and c four, hence the factor 4. Evenly spread ink with P = 21 gives e =
    // 10, c = 5 and the value 0.
    v[22] = (e * e - 4 * c * c) >> 3;
  }
  {
    const int32_t gg = (P[0] + P[1] + P[2]) >> 3, f = (P[9] + P[10] + P[11]) >> 3;
    v[23] = (gg * gg - f * f) >> 3;
  }
  {
    const int32_t u = P[4] + P[7] - 90;
    // Squares u but keeps its sign: u = 32 gives 40 and u = -32 gives 24.
    v[24] = ((std::abs(u) * u) >> 7) + 32;
  }
  for (int32_t k = 0; k < 12; ++k) {
    const int32_t a = cells[k][kAny];
    // Both planes are subsets of kAny, so the quotient stays within -32 and 32.
    v[25 + 2 * k] = a == 0 ? 0 : (cells[k][kRunEnds] - cells[k][kEdges]) * 32 / a;
    v[26 + 2 * k] = a == 0 ? 0 : (cells[k][kCorner1] - cells[k][kCorner2]) * 32 / a;
  }
  for (int32_t i = 0; i < 49; ++i) values[i] = Wrap16(v[i]);
  *count = 49;
  return kStatusOk;
}
