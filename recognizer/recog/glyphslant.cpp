/*
 * Measures how far a glyph leans and straightens it, working on two views of the same ink in
 * ctx.glyph: the bit rows and the list of run edges of each row. NormalizeGlyphSlant fixes the
 * order: measuring yields the slant and centres, shearing uses them to shift the rows outside a
 * band around the centroid row, and clamping limits a copy of the edges to columns 0 to 32. Edges
 * are recentred during the shear, but bit rows only at the end of the clamping, so between the two
 * steps the views are offset from each other.
 */
#include "recognizer/recog/glyphslant.h"

#include <cstdlib>

#include "recognizer/framework/wrap16.h"
#include "recognizer/image/holefill.h"

namespace {

struct ShearRow {
  int8_t k;
  int8_t shifts[24];
};

// Indexed by shear class minus 1. In class 1, k is 4: with the centroid at row 16, rows 13 to 19
// stay, row 12 moves by shifts[0] = 1 and row 9 by shifts[3] = 2.
constexpr ShearRow kShears[15] = {
    {4, {1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8}},
    {3, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9}},
    {3, {1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 5, 5, 6, 6, 7, 7, 7, 8, 8, 9, 9, 10, 10, 10}},
    {3, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 11, 2}},
    {1, {1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 2}},
    {1, {1, 2, 2, 3, 4, 4, 5, 5, 6, 7, 7, 8, 8, 9, 10, 10, 11, 11, 12, 13, 13, 14, 14, 2}},
    {1, {1, 2, 3, 3, 4, 5, 5, 6, 7, 7, 8, 9, 9, 10, 11, 11, 12, 13, 13, 14, 15, 15, 16, 2}},
    {1, {2, 2, 3, 4, 5, 5, 6, 7, 7, 8, 9, 10, 10, 11, 12, 12, 13, 14, 15, 15, 16, 17, 17, 2}},
    {1, {2, 3, 3, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 12, 13, 14, 14, 15, 16, 17, 17, 18, 19, 2}},
    {1, {2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 10, 11, 12, 13, 14, 15, 15, 16, 17, 18, 19, 20, 20, 2}},
    {1, {2, 3, 4, 5, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 17, 18, 19, 20, 21, 22, 2}},
    {1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 23, 1}},
    {1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 1}},
    {1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 1}},
    {1, {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 25, 26, 27, 0}},
};


// Word shifts that lose what leaves the word (also for 32 and more).
uint32_t ShiftRight(uint32_t w, int32_t n) { return n >= 32 ? 0 : n <= 0 ? w : w >> n; }
// C++ leaves a shift of a 32-bit word by 32 or more undefined, hence the explicit 0. A negative
// count returns the word unchanged.
uint32_t ShiftLeft(uint32_t w, int32_t n) { return n >= 32 ? 0 : n <= 0 ? w : w << n; }

// The sum is wrapped to 8 bits before it is stored back.
void AddToEdges(kwGlyphRecord& g, int32_t row, int32_t delta) {
  for (int32_t x = 0; x < g.edgeCounts[row]; ++x) g.edges[row][x] = Wrap8(g.edges[row][x] + delta);
}

// Smallest first edge and largest last edge over the rows of two edges or more.
void EdgeExtent(const kwGlyphRecord& g, int32_t* leftmost, int32_t* rightmost) {
  *leftmost = 62;
  *rightmost = -20;
  for (int32_t r = 0; r < kGlyphSize; ++r) {
    // Only the first and last edge are read, so a row's edges must be in ascending order. If no
    // row has two edges, the start values 62 and -20 remain and the extent is inverted.
    if (g.edgeCounts[r] < 2) continue;
    if (g.edges[r][0] < *leftmost) *leftmost = g.edges[r][0];
    if (g.edges[r][g.edgeCounts[r] - 1] > *rightmost) *rightmost = g.edges[r][g.edgeCounts[r] - 1];
  }
}

}  // namespace

// Slants from -8 to 8 give 0. Beyond that each class spans two values: 9 and 10 give 1, 11 and 12
// give 2, and from 37 on the result stays 15. The sign is lost, so the caller must take the
// direction from the slant itself.
int16_t ShearClass(int16_t slant) {
  if (slant > 8) return static_cast<int16_t>((slant - 7) >> 1 < 15 ? (slant - 7) >> 1 : 15);
  if (slant < -8) return static_cast<int16_t>((-slant - 7) >> 1 < 15 ? (-slant - 7) >> 1 : 15);
  return 0;
}

// Needs a class from 1 to 15; class 0 has no table row.
int16_t ShearHalfWidth(int16_t shearClass) { return kShears[shearClass - 1].k; }

int16_t ShearShift(int16_t shearClass, int32_t beyond) {
  if (beyond < 0) beyond = 0;
  if (beyond > 23) beyond = 23;
  return kShears[shearClass - 1].shifts[beyond];
}

int16_t SlantFromMoments(int32_t N, int32_t Sx, int32_t Sy, int32_t Sxy, int32_t Q) {
  // Every product is formed in 64 bits and then wrapped, which gives int32 wrapping without signed
  // overflow. With N 10, Sx 0, Sy 20, Sxy 30 and Q 30, num is 30000, den is 3 * (600 - 400) = 600,
  // and the slant is 50.
  const int32_t num = Wrap32(100 * static_cast<int64_t>(Wrap32(Wrap32(static_cast<int64_t>(N) * Sxy) -
                                                               Wrap32(static_cast<int64_t>(Sx) * Sy))));
  const int32_t den = Wrap32(3 * static_cast<int64_t>(Wrap32(Wrap32(static_cast<int64_t>(N) * 2 * Q) -
                                                             Wrap32(static_cast<int64_t>(Sy) * Sy))));
  // A zero denominator (no spread of rows) is no slant.
  if (den == 0) return 0;
  // The 64-bit division also covers the smallest int32 divided by -1, which would overflow in 32
  // bits.
  return Wrap16(Wrap32(static_cast<int64_t>(num) / den));
}

Status MeasureGlyphSlant(FeatureContext& ctx) {
  kwGlyphRecord& g = ctx.glyph;
  // Each runSums entry packs two running totals: a pixel count from bit 18 up and a column sum
  // below. Subtracting the entries at a run's two edges gives both totals for that run at once.
  const int32_t* runSum = ctx.tables.runSums;
  uint32_t holes[32];
  FillHoles32(g.rows, holes);
  uint32_t A = 0, B = 0, C = 0;
  int32_t Q = 1;
  int32_t totalBits = 0;
  int32_t lastEdge = 0;
  // Rows outside firstRow to lastRow are not visited below, so they must be zeroed here.
  for (int32_t r = 0; r < kGlyphSize; ++r) {
    g.rowMass[r] = 0;
    g.rowBits[r] = 0;
    g.rowSpan[r] = 0;
  }
  for (int32_t i = g.firstRow; i <= g.lastRow && i < kGlyphSize; ++i) {
    const int32_t n = g.edgeCounts[i];
    uint32_t b = 0;
    // Edges are taken in pairs; an unpaired last edge adds nothing.
    for (int32_t x = 0; x + 1 < n; x += 2)
      b += static_cast<uint32_t>(runSum[g.edges[i][x + 1]]) - static_cast<uint32_t>(runSum[g.edges[i][x]]);
    g.rowMass[i] = static_cast<int16_t>(b >> 18);
    A += b;
    // Weighting the packed value by the row gives the row moment in the high bits and the mixed
    // moment in the low 18 bits. Unsigned arithmetic lets it wrap with a defined result.
    B += static_cast<uint32_t>(i) * b;
    // Holds half of the sum of squares, which is why SlantFromMoments doubles it. Odd rows lose
    // their half: row 5 counts 12, not 12.5.
    Q += g.rowMass[i] * ((i * i) >> 1);
    const uint32_t h = holes[i];
    // The word is looked up in pieces of 11, 11 and 10 bits. They come from the image FillHoles32
    // wrote, so rowBits can differ from rowMass, which comes from the edges.
    g.rowBits[i] = static_cast<int16_t>(ctx.tables.bitCount[h & 0x7FF] + ctx.tables.bitCount[(h >> 11) & 0x7FF] +
                                         ctx.tables.bitCount[h >> 22]);
    totalBits += g.rowBits[i];
    const int32_t firstEdge = n >= 2 ? g.edges[i][0] : 0;
    if (n >= 2) lastEdge = g.edges[i][n - 1];
    // The span runs from first to last edge and so includes the gaps between runs, unlike b.
    const uint32_t s = static_cast<uint32_t>(runSum[lastEdge]) - static_cast<uint32_t>(runSum[firstEdge]);
    g.rowSpan[i] = static_cast<int16_t>(static_cast<int32_t>(s) >> 18);
    C += s;
  }
  g.totalBits = Wrap16(totalBits);
  // The added 1 keeps N from being 0 as a divisor.
  const int32_t N = static_cast<int32_t>(A >> 18) + 1;
  const int32_t Sy = static_cast<int32_t>(B >> 18);
  const int32_t Sx = static_cast<int16_t>(A & 0xFFFFu);
  const int32_t Sxy = static_cast<int32_t>(B & 0x3FFFFu);
  const int32_t totalSpan = static_cast<int32_t>(C) >> 18;
  g.weightedMass = Wrap16(N);
  g.totalSpan = Wrap16(totalSpan);
  g.slant = SlantFromMoments(N, Sx, Sy, Sxy, Q);
  // totalSpan divides below, so an empty span must leave here. The slant and the totals are
  // already stored by then, the centres are not.
  if (totalSpan <= 0 || N <= 0) return kStatusBadArgument;
  g.centroidColumn = Wrap16(Sx / N);
  g.centroidRow = Wrap16(Sy / N);
  g.spanCentre = Wrap16(static_cast<int16_t>(C & 0xFFFFu) / totalSpan);
  int32_t median = g.firstRow, sum = 0;
  // Walks down until half the mass is passed. Row masses 4, 6 and 10 from row 5 give N = 21 and a
  // target of 10, reached after row 6; median is then 7, hence the minus 1 below.
  while (sum < (N >> 1) && median < kGlyphSize) {
    sum += g.rowMass[median];
    ++median;
  }
  g.medianRow = static_cast<int16_t>(median - 1);
  return kStatusOk;
}

void ShearGlyphRows(FeatureContext& ctx) {
  kwGlyphRecord& g = ctx.glyph;
  int32_t leftmost, rightmost;
  EdgeExtent(g, &leftmost, &rightmost);
  g.leftmostEdge = static_cast<int16_t>(leftmost);
  g.rightmostColumn = static_cast<int16_t>(rightmost);
  const int32_t w = rightmost - leftmost + 1;
  const int32_t h = g.lastRow - g.firstRow + 1;
  g.inkWidth = static_cast<int16_t>(w);
  g.inkHeight = static_cast<int16_t>(h);
  // Only narrow glyphs are sheared: 18 columns by 30 rows qualifies (54 < 60), 20 by 30 does not.
  // Others are just recentred.
  const int16_t b = 3 * w < 2 * h ? g.slant : 0;
  // The distance that brings the span centre to column 16.
  const int32_t d = static_cast<int8_t>(Wrap8(g.spanCentre - 16));
  const int16_t f = ShearClass(b);
  if (f > 0) {
    const int32_t k = ShearHalfWidth(f);
    const int32_t e = g.centroidRow;
    for (int32_t j = g.firstRow; j <= g.lastRow && j < kGlyphSize; ++j) {
      const bool above = j <= e - k, below = j >= e + k;
      if (!above && !below) {
        AddToEdges(g, j, -d);
        continue;
      }
      const int32_t shift = above ? ShearShift(f, (e - k) - j) : ShearShift(f, j - (e + k));
      // With a positive slant the rows above the band move right and those below move left; a
      // negative slant reverses both.
      const bool right = (b > 0) == above;
      if (right) {
        g.rows[j] = ShiftRight(g.rows[j], shift);
        // The bits move by the shear alone, the edges also by the recentring. With shift 3 and d
        // 2, edges of a right-moving row change by +1 and those of a left-moving row by -5.
        AddToEdges(g, j, shift - d);
      } else {
        g.rows[j] = ShiftLeft(g.rows[j], shift);
        AddToEdges(g, j, -(shift + d));
      }
    }
  } else if (g.spanCentre != 16) {
    for (int32_t j = g.firstRow; j <= g.lastRow && j < kGlyphSize; ++j) AddToEdges(g, j, -d);
  }
  // ClampGlyphExtent cuts only this copy; g.edges keeps columns outside the frame.
  for (int32_t r = 0; r < kGlyphSize; ++r)
    for (int32_t x = 0; x < g.edgeCounts[r]; ++x) g.clampedEdges[r][x] = g.edges[r][x];
}

Status ClampGlyphExtent(FeatureContext& ctx) {
  kwGlyphRecord& g = ctx.glyph;
  int32_t leftmost, rightmost;
  EdgeExtent(g, &leftmost, &rightmost);
  int32_t inkLeft = leftmost, inkRight = rightmost;
  bool clamped = false;
  if (leftmost < 0) {
    inkLeft = 0;
    clamped = true;
    // Ascending edges allow the scan to stop at the first one inside the frame; the right side
    // scans backwards for the same reason.
    for (int32_t r = g.firstRow; r <= g.lastRow && r < kGlyphSize; ++r)
      for (int32_t x = 0; x < g.edgeCounts[r] && g.clampedEdges[r][x] < 0; ++x) g.clampedEdges[r][x] = 0;
  }
  if (rightmost > 32) {
    inkRight = 32;
    clamped = true;
    for (int32_t r = g.firstRow; r <= g.lastRow && r < kGlyphSize; ++r)
      for (int32_t x = g.edgeCounts[r] - 1; x >= 0 && g.clampedEdges[r][x] > 32; --x) g.clampedEdges[r][x] = 32;
  }
  (void)clamped;
  // From here on the right bound is the last ink column, no longer the exclusive end of a run.
  inkRight -= 1;
  g.inkLeft = static_cast<int16_t>(inkLeft);
  g.inkRight = static_cast<int16_t>(inkRight);
  g.inkWidth = static_cast<int16_t>(inkRight - inkLeft + 1);
  g.leftmostEdge = static_cast<int16_t>(leftmost);
  g.rightmostColumn = static_cast<int16_t>(rightmost - 1);
  g.inkHeight = static_cast<int16_t>(g.lastRow - g.firstRow + 1);
  // Combines the recentring still due to the bit rows, spanCentre - 16 to the left, with the move
  // that puts column inkRight in the lowest bit. Centre 18 and inkRight 25 give -4: two left, six
  // right.
  const int32_t t = g.spanCentre + inkRight - 47;
  for (int32_t r = g.firstRow; r <= g.lastRow && r < kGlyphSize; ++r)
    g.rows[r] = t > 0 ? ShiftLeft(g.rows[r], t) : ShiftRight(g.rows[r], -t);
  return kStatusOk;
}

// The order is fixed: the shear reads slant, centroidRow and spanCentre from the measuring, and
// the clamping reads the clampedEdges the shear filled. A failed measuring leaves the rows and
// edges unchanged.
Status NormalizeGlyphSlant(FeatureContext& ctx) {
  ctx.glyph.prepared = 0;
  const Status status = MeasureGlyphSlant(ctx);
  if (status != kStatusOk) return status;
  ShearGlyphRows(ctx);
  return ClampGlyphExtent(ctx);
}

// Computes nothing itself, so the glyph must have been measured before.
Status SlantFeature(FeatureContext& ctx, int16_t* values, int16_t* count) {
  values[0] = ctx.glyph.slant;
  *count = 1;
  return kStatusOk;
}
