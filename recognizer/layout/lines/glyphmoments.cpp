/*
 * Turns a glyph record into 13 numbers that describe how its ink, its enclosed background and its
 * row spans are spread. The ink step adds up products of row distance and column distance in four
 * bands of rows, then divides them by the ink amount and by two spreads taken from a root table.
 * It has to run first, because the hole step scales by the row spread it returns, and a failure
 * there ends the whole computation. The span step needs only the record and the table.
 */
#include "recognizer/layout/lines/glyphmoments.h"

#include "recognizer/framework/wrap16.h"

namespace {

// Truncating division that gives 0 for a zero divisor.
int64_t Quotient(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

// The index is held to 0..1499. The table gives 1 for index 0, so the root can serve as a divisor.
int16_t Root(const kwFeatureTables& tables, int64_t i) {
  if (i < 0) i = 0;
  if (i > 1499) i = 1499;
  return static_cast<int16_t>(tables.isqrt[i]);
}

struct RowMoments {
  uint32_t lo = 0;
  uint32_t hi = 0;
};

RowMoments RowSums(const kwGlyphRecord& glyph, const kwFeatureTables& tables, int32_t r) {
  RowMoments m;
  const int32_t bytes = glyph.edgeCounts[r];
  for (int32_t k = 0; k + 1 < bytes && k + 1 < kGlyphSize; k += 2) {
    int32_t a = glyph.clampedEdges[r][k], b = glyph.clampedEdges[r][k + 1];
    if (a < 0) a = 0;
    if (b > 33) b = 33;
    if (b <= a) continue;
    // Entries are running sums over columns c, (c - 16)^2 in the low half and (c - 16)(c - 17) in
    // the high half. Neither term is negative, so the subtraction borrows nothing between the
    // halves. Columns 15 and 16 give lo 1 and hi 2; lo - hi is the sum of c - 16, here -1.
    const uint32_t d = static_cast<uint32_t>(tables.columnMoments[b]) - static_cast<uint32_t>(tables.columnMoments[a]);
    m.lo += d & 0xffffu;
    m.hi += d >> 16;
  }
  return m;
}

}  // namespace

Status GlyphInkMoments(kwGlyphRecord& glyph, const kwFeatureTables& tables, int16_t* out, int16_t* count,
                       int16_t* spreadB) {
  const int32_t T = glyph.firstRow, B = glyph.lastRow, M = glyph.medianRow, N = glyph.weightedMass;
  const int32_t topCut = M - (M - T) / 2, bottomCut = M + (B - M) / 2;
  struct Band {
    int32_t from, to;  // rows, to exclusive
    bool outer, top;
  };
  // The bands cover each row from T to B once. With T 4, M 6 and B 9 the cuts are 5 and 7, giving
  // rows 4, 7 to 9, 5 and 6.
  const Band bands[4] = {{T, topCut, true, true},
                         {bottomCut, B + 1, true, false},
                         {topCut, M, false, true},
                         {M, bottomCut, false, false}};
  int32_t W = 1, V = 1, D = 0, E = 0, F = 0, G = 0, R = 0;
  for (const Band& band : bands) {
    int16_t L = 0, U = 0;
    uint32_t P1 = 0, P2 = 0, Q1 = 0, Q2 = 0;
    for (int32_t r = band.from; r < band.to; ++r) {
      if (r < 0 || r >= kGlyphSize) continue;
      const int32_t s = r - M;
      const int32_t t = s * s / 2;
      const uint32_t as = static_cast<uint32_t>(s < 0 ? -s : s);
      const RowMoments m = RowSums(glyph, tables, r);
      const int32_t u = glyph.rowMass[r];
      L = Wrap16(L + static_cast<int32_t>(m.lo));
      U = Wrap16(U + Wrap16(u * t));
      R += u * s;
      const uint32_t ut = static_cast<uint32_t>(t);
      // Outer bands drop one more bit here and are divided by half as much below, so both kinds
      // add up at one scale: D gets 1/2 * 1/4 from an outer band and 1/8 from an inner one.
      if (band.outer) {
        P1 += (m.lo * as) >> 1;
        P2 += (m.hi * as) >> 1;
        Q1 += (m.lo * ut) >> 3;
        Q2 += (m.hi * ut) >> 3;
      } else {
        P1 += m.lo * as;
        P2 += m.hi * as;
        Q1 += (m.lo * ut) >> 2;
        Q2 += (m.hi * ut) >> 2;
      }
    }
    W += L / 2;
    V += static_cast<int16_t>(U >> 1);
    const int32_t p1 = static_cast<int32_t>(P1), p2 = static_cast<int32_t>(P2);
    const int32_t q1 = static_cast<int32_t>(Q1), q2 = static_cast<int32_t>(Q2);
    if (band.outer) {
      D += band.top ? -(p1 / 4) : p1 / 4;
      // The row distance was taken without its sign, so the top band, where s is negative, enters
      // with the signs swapped.
      E += band.top ? p2 - p1 : p1 - p2;
      F += q1 / 8;
      G += (q1 - q2) / 2;
    } else {
      D += band.top ? -(p1 / 8) : p1 / 8;
      E += band.top ? (p2 - p1) / 2 : (p1 - p2) / 2;
      F += q1 / 16;
      G += (q1 - q2) / 4;
    }
  }
  // Set before the check below, so the glyph has its offset even when no features follow.
  glyph.rowCentreOffset = Wrap16(static_cast<int32_t>(Quotient(R, N)));
  if (W <= 0 || V <= 0) return kStatusBadArgument;
  const int16_t sA = Root(tables, Quotient(4 * static_cast<int64_t>(W), N));
  const int16_t sB = Root(tables, Quotient(4 * static_cast<int64_t>(V), N));
  *spreadB = sB;
  const int64_t W4 = (W >> 2) < 1 ? 1 : (W >> 2), V4 = (V >> 2) < 1 ? 1 : (V >> 2);
  const int64_t S = glyph.totalSpan;
  // With N 17, W 269 and V 1 the roots are 7 and 1, which gives 136 / 7 - 42 = -23.
  out[0] = Wrap16(static_cast<int32_t>(Quotient(8 * static_cast<int64_t>(N), static_cast<int64_t>(sA) * sB) - 42));
  out[1] = Wrap16(static_cast<int32_t>(Quotient(32 * static_cast<int64_t>(sA - sB), sB) - 2));
  out[2] = Wrap16(static_cast<int32_t>(Quotient(32 * (S - N), N) - 32));
  out[3] = Wrap16(static_cast<int32_t>(Quotient(64 * static_cast<int64_t>(glyph.rowCentreOffset), sB)));
  out[4] = Wrap16(static_cast<int32_t>(Quotient(128 * static_cast<int64_t>(E), static_cast<int64_t>(N) * sA * sB) + 3));
  out[5] = Wrap16(static_cast<int32_t>(Quotient(64 * static_cast<int64_t>(G), V4 * sA) - 7));
  out[6] = Wrap16(static_cast<int32_t>(Quotient(32 * static_cast<int64_t>(D), sB * W4)));
  out[7] = Wrap16(static_cast<int32_t>(Quotient(32 * static_cast<int64_t>(N) * F, W4 * V4) - 32));
  *count = 8;
  return kStatusOk;
}

Status GlyphHoleMoments(const kwGlyphRecord& glyph, int16_t* out, int16_t* count, int16_t spreadB) {
  const int32_t K = glyph.totalBits, N = glyph.weightedMass, M = glyph.medianRow;
  // Without enclosed background, or with too little ink to scale by, no hole features.
  if (K == 0 || N / 4 == 0) {
    out[0] = out[1] = out[2] = -32;
  } else {
    int32_t X1 = 0, X2 = 1;
    for (int32_t r = glyph.firstRow; r <= glyph.lastRow && r < kGlyphSize; ++r) {
      if (r < 0) continue;
      const int32_t s = r - M;
      // With M 6 and 3 enclosed pixels in each of rows 6 and 7, h1 is 0 and 3, so X1 ends at 3 and
      // X2, which starts at 1, at 4.
      const int16_t h1 = Wrap16(glyph.rowBits[r] * s);
      X1 += h1;
      X2 += Wrap16(h1 * s);
    }
    const int64_t sB = spreadB;
    out[0] = Wrap16(static_cast<int32_t>(Quotient(16 * static_cast<int64_t>(K), N / 4) - 28));
    out[1] = Wrap16(static_cast<int32_t>(Quotient(Quotient(32 * static_cast<int64_t>(X1), K), sB) - 7));
    out[2] = Wrap16(static_cast<int32_t>(Quotient(Quotient(32 * static_cast<int64_t>(X2), K), sB * sB) - 27));
  }
  *count = 3;
  return kStatusOk;
}

Status GlyphSpanMoments(const kwGlyphRecord& glyph, const kwFeatureTables& tables, int16_t* out, int16_t* count) {
  const int64_t S = glyph.totalSpan, N = glyph.weightedMass, M = glyph.medianRow;
  if (N >= S) {
    out[0] = out[1] = -32;
  } else {
    int64_t W2 = 1, X = 0, Z = 0;
    for (int32_t r = glyph.firstRow; r <= glyph.lastRow && r < kGlyphSize; ++r) {
      if (r < 0) continue;
      const int64_t s = r - M;
      const int64_t e = glyph.rowSpan[r] * s * s;
      W2 += e;
      X += e * s;
      Z += (e * s * s) >> 2;
    }
    int64_t i = Quotient(4 * W2, S);
    if (i > 1499) i = 1499;
    const int64_t half = W2 / 2;
    // Rows 4 to 9 with spans 6, 6, 7, 7, 6, 6 and M 6 give S 38, W2 116 and X 163; the root of 464
    // / 38 = 12 is 3, so the value is 5216 / 348 = 14.
    out[0] = Wrap16(static_cast<int32_t>(Quotient(32 * X, Root(tables, i) * W2)));
    out[1] = Wrap16(static_cast<int32_t>(Quotient(S * Z, half * half / 16 + 1) - 32));
  }
  *count = 2;
  return kStatusOk;
}

Status ComputeGlyphMomentFeatures(kwGlyphRecord& glyph, const kwFeatureTables& tables, int16_t* out, int16_t* count) {
  int16_t ink = 0, holes = 0, spans = 0, sB = 1;
  *count = 0;
  if (Status s = GlyphInkMoments(glyph, tables, out, &ink, &sB); s != kStatusOk) {
    *count = ink;
    return s;
  }
  // The offsets 8 and 11 rely on the ink step having filled its 8 places. Both calls return
  // kStatusOk on every path, so their status is not kept.
  GlyphHoleMoments(glyph, out + 8, &holes, sB);
  GlyphSpanMoments(glyph, tables, out + 11, &spans);
  *count = static_cast<int16_t>(ink + holes + spans);
  return kStatusOk;
}
