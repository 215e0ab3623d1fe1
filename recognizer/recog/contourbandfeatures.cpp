/*
 * Computes five groups of glyph features from row-wise edges, spans and bit rows: line fits along
 * the outer contours, stroke counts, indentation of the outer edges, ink spans and edge profiles.
 * The functions split the inked rows into bands, write from values[0] on and set *count. The
 * context also carries results: OuterEdgeFeatures and ProfileBandFeatures fill ctx.left and
 * ctx.right anew, and BandStrokeCountFeatures leaves its counts in ctx.strokeCounts.
 */
#include "recognizer/recog/contourbandfeatures.h"

#include <cstdlib>

#include "recognizer/framework/wrap16.h"

namespace {

int32_t PopCount(uint32_t w) {
  int32_t n = 0;
  for (; w; w &= w - 1) ++n;
  return n;
}

// Sums over contour points, s being the row and x the column. They simply add up, so bands can be
// joined into longer segments without going over the rows again.
struct FitSums {
  int32_t n = 0, s = 0, ss = 0, x = 0, xx = 0, sx = 0;
  void Add(const FitSums& o) {
    n += o.n;
    s += o.s;
    ss += o.ss;
    x += o.x;
    xx += o.xx;
    sx += o.sx;
  }
};

// Value and angle of one segment; `shifted` false gives value 12's form.
void FitSegment(const kwFeatureTables& tables, const FitSums& f, bool shifted, int32_t* value, int32_t* angle) {
  if (f.n <= 0) {
    *value = -32;
    *angle = 0;
    return;
  }
  // Squared deviations of columns and rows from their means, then the mixed sum. The added 1 keeps
  // vx above zero for a vertical line, as it is a divisor below. Rows 10, 11, 12 with columns 3,
  // 4, 5 give vx = 3, vs = 3 and c = 2, so div is 5.
  const int32_t vx = f.xx - Wrap32(static_cast<int64_t>(f.x) * f.x) / f.n + 1;
  const int32_t vs = f.ss - Wrap32(static_cast<int64_t>(f.s) * f.s) / f.n + 1;
  const int32_t c = f.sx - Wrap32(static_cast<int64_t>(f.x) * f.s) / f.n;
  int32_t div = Wrap32(static_cast<int64_t>(vx) * vs - static_cast<int64_t>(c) * c);
  // The fit's divisor is positive for every real contour; guard the rest.
  if (div == 0) div = 1;
  // Small when the points spread evenly, large when they lie along a line. In the example 36 / 5 =
  // 7, so the value is 7 - 30 = -23 unshifted and 1 - 30 = -29 shifted.
  const int32_t q = Wrap32(static_cast<int64_t>(vs + vx) * (vs + vx)) / div;
  *value = (shifted ? q >> 2 : q) - 30;
  int32_t t = vs < vx ? Wrap32(8 * static_cast<int64_t>(c)) / vx : Wrap32(8 * static_cast<int64_t>(vs)) / (c == 0 ? 1 : c);
  t = Wrap16(t);
  // Steep lines of either direction end at +500, so the index below lies between 99 and 1099.
  if (std::abs(t) > 500) t = 500;
  *angle = tables.signedRoots[t + 599];
}

// Rows without ink get 0 on both sides. ProfileBandFeatures overwrites these arrays with levelled
// edges, so a function that needs the plain ones has to fill them again first.
void FillOuterEdges(FeatureContext& ctx) {
  const kwGlyphRecord& g = ctx.glyph;
  for (int32_t r = 0; r < kGlyphSize; ++r) {
    const int32_t n = g.edgeCounts[r];
    ctx.left[r] = n > 0 ? g.edges[r][0] : 0;
    ctx.right[r] = n > 0 ? g.edges[r][n - 1] : 0;
  }
}

}  // namespace

Status ContourFitFeatures(FeatureContext& ctx, int16_t* values, int16_t* count) {
  const kwGlyphRecord& g = ctx.glyph;
  const int32_t F = g.plainFirstRow, La = g.plainLastRow;
  const int32_t c = (La - F + 1) / 3;
  // Half-open bands; the middle one takes the rows left over. Rows 0 to 9 give c = 3 and bounds 0,
  // 3, 7, 10. With fewer than three rows the outer bands are empty.
  const int32_t bounds[4] = {F, F + c, La - c + 1, La + 1};
  FitSums left[3], right[3];
  for (int32_t band = 0; band < 3; ++band)
    for (int32_t s = bounds[band]; s < bounds[band + 1]; ++s) {
      if (s < 0 || s >= kGlyphSize || g.plainEdgeCounts[s] == 0) continue;
      const int32_t xl = g.plainEdges[s][0], xr = g.plainEdges[s][g.plainEdgeCounts[s] - 1];
      FitSums* sums[2] = {&left[band], &right[band]};
      const int32_t xs[2] = {xl, xr};
      for (int32_t k = 0; k < 2; ++k) {
        FitSums& f = *sums[k];
        ++f.n;
        f.s += s;
        f.ss += s * s;
        f.x += xs[k];
        f.xx += xs[k] * xs[k];
        f.sx += s * xs[k];
      }
    }
  // Upper and middle, middle and lower, all three, then upper and lower without the middle. Even k
  // takes the left contour, odd k the right one.
  const int32_t combos[4][3] = {{1, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
  int32_t value[8], angle[8];
  for (int32_t k = 0; k < 8; ++k) {
    FitSums f;
    const FitSums* side = k & 1 ? right : left;
    for (int32_t b = 0; b < 3; ++b)
      if (combos[k >> 1][b]) f.Add(side[b]);
    FitSegment(ctx.tables, f, true, &value[k], &angle[k]);
  }
  value[6] -= 15;
  value[7] -= 15;
  for (int32_t k = 0; k < 8; ++k) values[k] = Wrap16(value[k]);
  for (int32_t k = 0; k < 4; ++k) values[8 + k] = Wrap16(angle[2 * k] - angle[2 * k + 1]);
  FitSums f0 = left[0];
  f0.Add(left[1]);
  int32_t v12, a12;
  // The same points as value 0, but without the shift, so finer steps survive.
  FitSegment(ctx.tables, f0, false, &v12, &a12);
  values[12] = Wrap16(v12);
  *count = 13;
  return kStatusOk;
}

Status BandStrokeCountFeatures(FeatureContext& ctx, int16_t* values, int16_t* count) {
  const kwGlyphRecord& g = ctx.glyph;
  const int32_t F = g.firstRow, La = g.lastRow, H = g.inkHeight;
  // Bands include both ends. Rows 0 to 29 give a = 10 and e = 6, so the bands are 0-6, 10-19 and
  // 23-29.
  const int32_t a = (H + 2) / 3, e = (H + 3) / 5;
  const int32_t from[3] = {F, F + a, La - e}, to[3] = {F + e, La - a, La};
  for (int32_t band = 0; band < 3; ++band) {
    uint32_t w = 0;
    for (int32_t r = from[band]; r <= to[band]; ++r)
      if (r >= 0 && r < kGlyphSize) w |= g.rows[r];
    // The exclusive or marks the changes between ink and gap in the combined rows; a run touching
    // the lowest bit shows only one change, hence the rounding up in (t + 1) / 2. The stored count
    // is one less than the runs: an empty band, one run and two runs give -1, 0 and 1, and so -28,
    // -20 and -12.
    const int32_t t = w == 0 ? 0 : PopCount(w ^ (w >> 1));
    ctx.strokeCounts[band] = static_cast<int16_t>((t + 1) / 2 - 1);
    values[band] = Limit127(8 * ctx.strokeCounts[band] - 20);
  }
  *count = 3;
  return kStatusOk;
}

Status OuterEdgeFeatures(FeatureContext& ctx, int16_t* values, int16_t* count) {
  const kwGlyphRecord& g = ctx.glyph;
  FillOuterEdges(ctx);
  const int32_t F = g.firstRow, La = g.lastRow, H = g.inkHeight, W = g.inkWidth;
  const int32_t XL = g.leftmostEdge, XR = g.rightmostColumn;
  int32_t b = 100, smallest = 32, largest = 0, f = -100;
  for (int32_t r = F + H / 4; r <= La - H / 4; ++r) {
    if (r < 0 || r >= kGlyphSize) continue;
    const int32_t L = ctx.left[r], R = ctx.right[r];
    if (R < b) b = R;
    if (R - L < smallest) smallest = R - L;
    if (R - L > largest) largest = R - L;
    if (L > f) f = L;
  }
  *count = 4;
  if (W == 0) {
    for (int32_t k = 0; k < 4; ++k) values[k] = 0;
    return kStatusOk;
  }
  // Scaled so that 0 gives -32 and the full width 32: an indentation of 5 at W = 20 gives 16 - 32
  // = -16.
  values[0] = Limit127(Wrap16(f - XL) * 64 / W - 32);
  values[1] = Limit127(Wrap16(XR - b + 1) * 64 / W - 32);
  values[2] = Limit127(Wrap16(smallest) * 64 / W - 32);
  values[3] = Limit127(Wrap16(largest) * 64 / W - 32);
  return kStatusOk;
}

Status BandSpanFeatures(FeatureContext& ctx, int16_t* values, int16_t* count) {
  const kwGlyphRecord& g = ctx.glyph;
  const int32_t F = g.firstRow, La = g.lastRow, H = g.inkHeight;
  const int32_t c = (H + 3) / 5, a = (2 * H + 3) / 5;
  // Neighbouring bands share their border row, so the five shares can add up to more than 128.
  // Rows 0 to 29 give 0-6, 6-12, 12-17, 17-23 and 23-29.
  const int32_t from[5] = {F, F + c, F + a, La - a, La - c}, to[5] = {F + c, F + a, La - a, La - c, La};
  int32_t p[7];
  for (int32_t k = 0; k < 5; ++k) {
    int32_t sum = 0;
    for (int32_t r = from[k]; r <= to[k]; ++r)
      if (r >= 0 && r < kGlyphSize) sum += g.rowSpan[r];
    p[k] = g.totalSpan == 0 ? 0 : sum * 128 / g.totalSpan;
  }
  p[5] = std::abs(p[1] - p[3]) + std::abs(p[0] - p[4]);
  const int32_t m = (p[1] + p[0]) >> 2, o = (p[3] + p[4]) >> 2;
  // Positive when the upper bands are wider: shares of 32 and 32 above, 16 and 16 below give m =
  // 16, o = 8 and (256 - 64) >> 5 = 6.
  p[6] = (m * m - o * o) >> 5;
  for (int32_t k = 0; k < 6; ++k) values[k] = Limit127(p[k] - 32);
  values[6] = Limit127(p[6]);
  *count = 7;
  return kStatusOk;
}

Status ProfileBandFeatures(FeatureContext& ctx, int16_t* values, int16_t* count) {
  const kwGlyphRecord& g = ctx.glyph;
  FillOuterEdges(ctx);
  int16_t* L = ctx.left;
  int16_t* R = ctx.right;
  const int32_t F = g.firstRow, La = g.lastRow, H = g.inkHeight, W = g.inkWidth;
  const int32_t XL = g.leftmostEdge, XR = g.rightmostColumn;
  auto ink = [&](int32_t r) { return r >= 0 && r < kGlyphSize && g.edgeCounts[r] > 0; };
  auto at = [&](const int16_t* t, int32_t r) { return r >= 0 && r < kGlyphSize ? static_cast<int32_t>(t[r]) : 0; };
  // 1. Edges relative to their means, then to the least-squares slope.
  int32_t sumL = 0, sumR = 0, rows = 0;
  for (int32_t r = F; r <= La && r < kGlyphSize; ++r)
    if (ink(r)) {
      sumL += L[r];
      sumR += R[r];
      ++rows;
    }
  if (rows < 1) rows = 1;
  const int32_t meanL = sumL / rows, meanR = sumR / rows;
  for (int32_t r = F; r <= La && r < kGlyphSize; ++r)
    if (ink(r)) {
      L[r] = Wrap16(L[r] - meanL);
      R[r] = Wrap16(R[r] - meanR);
    }
  const int32_t first = F + H / 6, last = La - H / 6;
  const int32_t k = last - first + 1 > 0 ? last - first + 1 : 0;
  int32_t S = 0, P = 0;
  // Takes k + 1 rows, starting one above first. Rows 0 to 29 give first = 5, last = 24 and k = 20,
  // so rows 4 to 24 are used; at() gives 0 for a row outside the grid.
  for (int32_t p = 0; p <= k; ++p) {
    const int32_t r = first - 1 + p;
    const int32_t v = at(L, r) + at(R, r);
    S += v;
    P += p * v;
  }
  const int32_t T = k * (k + 1) / 2;
  const int32_t U = ctx.tables.squareSums[k < 31 ? k : 31];
  // v adds both edges, so it moves twice as far as their midpoint; with the factor 32 the slope
  // comes out in 64ths, which the >> 6 below takes back. Edges moving one column per row give 64,
  // and d equals r.
  const int32_t num = Wrap32(32 * (static_cast<int64_t>(k + 1) * P - static_cast<int64_t>(S) * T));
  const int32_t div = Wrap32(static_cast<int64_t>(k + 1) * U - static_cast<int64_t>(T) * T);
  const int32_t slope = div < 1 ? num : num / div;
  for (int32_t r = F; r <= La && r < kGlyphSize; ++r)
    if (ink(r)) {
      const int32_t d = Wrap32(static_cast<int64_t>(slope) * r) >> 6;
      L[r] = Wrap16(L[r] - d);
      R[r] = Wrap16(R[r] - d);
    }
  // 2. Row differences.
  int16_t dL[kGlyphSize] = {}, dR[kGlyphSize] = {};
  for (int32_t r = F + 1; r <= La && r < kGlyphSize; ++r) {
    if (r < 1) continue;
    const bool here = ink(r), above = ink(r - 1);
    // Next to a gap the edge is compared with the glyph's outermost columns instead of the empty
    // row; between two empty rows the difference stays 0.
    if (here && above) {
      dL[r] = Wrap16(L[r] - L[r - 1]);
      dR[r] = Wrap16(R[r] - R[r - 1]);
    } else if (here) {
      dL[r] = Wrap16(L[r] - XL);
      dR[r] = Wrap16(R[r] - XR);
    } else if (above) {
      dL[r] = Wrap16(XL - L[r - 1]);
      dR[r] = Wrap16(XR - R[r - 1]);
    }
  }
  // The first row has none above it to compare with and borrows the second row's difference.
  if (F >= 0 && F + 1 < kGlyphSize) {
    dL[F] = dL[F + 1];
    dR[F] = dR[F + 1];
  }
  // 3. Six bands.
  int32_t DL[6], DR[6], ML[6], MR[6];
  for (int32_t j = 0; j < 6; ++j) {
    // When H is not a multiple of 6, neighbouring bands may overlap: rows 0 to 9 give 0-1, 1-3,
    // 3-4, 5-6, 6-8 and 8-9.
    const int32_t from = F + j * H / 6, to = La - (5 - j) * H / 6;
    int32_t m = to - from + 1;
    if (m < 1) m = 1;
    int32_t sdl = 0, sdr = 0, sl = 0, sr = 0;
    for (int32_t r = from; r <= to; ++r) {
      sdl += at(dL, r);
      sdr += at(dR, r);
      sl += at(L, r);
      sr += at(R, r);
    }
    DL[j] = 8 * sdl / m;
    DR[j] = 8 * sdr / m;
    ML[j] = 8 * sl / m;
    MR[j] = 8 * sr / m;
  }
  // 4-6. Sums over the bands.
  struct Sums {
    int32_t A, B, C, D, E, G;
  };
  // C is 0 when both sides run parallel, E when they mirror each other. D and G read the right
  // side from bottom to top, so G is 0 for a profile unchanged by a half turn.
  auto sums = [](const int32_t* l, const int32_t* r) {
    Sums s{0, 0, 0, 0, 0, 0};
    for (int32_t j = 0; j < 6; ++j) {
      s.A = Wrap16(s.A + std::abs(l[j]));
      s.B = Wrap16(s.B + std::abs(r[j]));
      s.C = Wrap16(s.C + std::abs(l[j] - r[j]));
      s.D = Wrap16(s.D + std::abs(l[j] - r[5 - j]));
      s.E = Wrap16(s.E + std::abs(l[j] + r[j]));
      s.G = Wrap16(s.G + std::abs(l[j] + r[5 - j]));
    }
    return s;
  };
  int32_t v[38];
  const int32_t w1 = W < 1 ? 1 : W;
  const Sums m = sums(ML, MR);
  v[0] = (m.A - m.B) * 4 / w1;
  v[1] = m.C * 4 / w1 - 32;
  v[2] = m.D * 4 / w1 - 32;
  v[3] = m.E / w1 - 32;
  v[4] = m.G / w1 - 32;
  int32_t pl = 0, qr = 0;
  for (int32_t j = 0; j < 3; ++j) {
    pl = Wrap16(pl + std::abs(ML[j] - ML[5 - j]));
    qr = Wrap16(qr + std::abs(MR[j] - MR[5 - j]));
  }
  v[5] = 6 * pl / w1 - 32;
  v[6] = 6 * qr / w1 - 32;
  const int32_t V = 3 * W < 1 ? 1 : 3 * W;
  const Sums d = sums(DL, DR);
  v[7] = (d.A - d.B) * 24 / V;
  v[8] = d.C * 24 / V - 32;
  v[9] = d.D * 24 / V - 32;
  v[10] = d.E * 24 / V - 32;
  v[11] = d.G * 24 / V - 32;
  v[12] = (3 * DL[0]) >> 2;
  v[13] = (3 * DR[0]) >> 2;
  v[14] = ML[0] >> 2;
  v[15] = MR[0] >> 2;
  // Bands 1 to 4 fill v[16] to v[31], four values each; the two end bands have weights of their
  // own.
  for (int32_t j = 1; j <= 4; ++j) {
    v[12 + 4 * j] = DL[j];
    v[13 + 4 * j] = DR[j];
    v[14 + 4 * j] = ML[j] >> 2;
    v[15 + 4 * j] = MR[j] >> 2;
  }
  v[32] = (3 * DL[5]) >> 2;
  v[33] = DR[5] >> 1;
  v[34] = ML[5] >> 3;
  v[35] = MR[5] >> 3;
  const int32_t u = (ML[0] + ML[1] + ML[2]) >> 4, uv = (ML[3] + ML[4] + ML[5]) >> 4;
  // Squaring drops the sign of each half, so the result tells which half lies farther from zero.
  v[36] = (u * u - uv * uv) >> 3;
  const int32_t ur = (MR[0] + MR[1] + MR[2]) >> 4, vr = (MR[3] + MR[4] + MR[5]) >> 4;
  v[37] = (ur * ur - vr * vr) >> 3;
  // The wrap comes before the limit: 40000 would reach Limit127 as -25536.
  for (int32_t i = 0; i < 38; ++i) values[i] = Limit127(Wrap16(v[i]));
  *count = 38;
  return kStatusOk;
}
