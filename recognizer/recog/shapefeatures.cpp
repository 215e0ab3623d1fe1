/*
 * Turns a glyph's outline into 58 numbers. Stroke records are joined through their partners into
 * closed contours, each point gets a bend and a direction measure from its neighbours along the
 * contour, and these are summed over a grid of 3 columns by 4 rows. The sums, their balances and
 * symmetries become the values. ContourShapeGroup runs the steps in that order; each leaves its
 * result in ctx.shapes for the next, so none can be run alone on a new glyph.
 */
#include "recognizer/recog/shapefeatures.h"

#include <cstdlib>

#include "recognizer/framework/wrap16.h"
#include "recognizer/recog/contourbandfeatures.h"
#include "recognizer/recog/strokefeatures.h"

namespace {

// A full slot stays at kContourPoints, which TraceGlyphContours takes as overflow.
void AppendPoint(kwShapeTables& set, int32_t slot, int32_t x, int32_t y) {
  int16_t& n = set.pointCount[slot];
  // The last place takes every point past it.
  const int32_t at = n < kContourPoints ? n : kContourPoints - 1;
  set.points[slot][at] = {x, y};
  if (n < kContourPoints) ++n;
}

int32_t LastColumn(const kwShapeTables& set, int32_t slot) {
  const int16_t n = set.pointCount[slot];
  return n > 0 ? set.points[slot][n - 1].x : 0;
}

// The record holds an index into the row's edges, not a column, so the glyph's edges must still be
// those the records were made from.
int32_t EdgeColumn(const FeatureContext& ctx, const kwStrokeRecord& r, int32_t row) {
  return ctx.glyph.edges[row][r.edges[row]];
}

}  // namespace

// The kind says which ends are left out: 1 drops b, 2 drops a, 3 drops both. From 5 to 8, kind 0
// adds 5, 6, 7, 8, kind 1 adds 5, 6, 7 and kind 3 adds 6, 7.
void AppendContourSpan(kwShapeTables& set, int32_t slot, int32_t a, int32_t b, int32_t y, int32_t kind) {
  const int32_t step = b >= a ? 1 : -1;
  const int32_t from = (kind == 2 || kind == 3) ? a + step : a;
  const int32_t to = (kind == 1 || kind == 3) ? b - step : b;
  if (a == b && kind != 0) return;
  // The loop below ends only on meeting the last column, so a span emptied by its dropped ends has
  // to return here.
  if ((to - from) * step < 0) return;
  for (int32_t v = from;; v += step) {
    AppendPoint(set, slot, v, y);
    if (v == to) break;
  }
}

// Goes down one record, across to its bottom partner, up that one and across to its top partner,
// until the way closes. On an error contourCount stays 0, as it is set only at the end.
Status TraceGlyphContours(FeatureContext& ctx) {
  kwShapeTables& set = ctx.shapes;
  const kwStrokeTables& st = ctx.strokes;
  for (int32_t i = 0; i < kStrokeRecords; ++i) set.visited[i] = false;
  int32_t a = 0;
  set.contourCount = 0;
  for (int32_t i = 0; i < kContourSlots; ++i) set.pointCount[i] = 0;
  for (int32_t r = 0; r < st.count; ++r) {
    if (set.visited[r]) continue;
    set.pointCount[a] = 0;
    int32_t c = r;
    for (;;) {
      const kwStrokeRecord& rc = st.records[c];
      for (int32_t j = rc.topRow; j <= rc.bottomRow; ++j) {
        const int32_t x = EdgeColumn(ctx, rc, j);
        // A sideways shift is drawn in the lower of the two rows, here and on the way up. Going
        // down from column 5 to 8 adds 5, 6, 7 in row j, then the point 8.
        if (j > rc.topRow && x != LastColumn(set, a)) AppendContourSpan(set, a, LastColumn(set, a), x, j, 1);
        AppendPoint(set, a, x, j);
      }
      set.visited[c] = true;
      const int32_t p = rc.bottomPartner;
      if (p >= st.count || set.visited[p]) return kStatusWrongObject;
      const kwStrokeRecord& rp = st.records[p];
      const int32_t B = rc.bottomRow;
      AppendContourSpan(set, a, EdgeColumn(ctx, rc, B), EdgeColumn(ctx, rp, B), B + 1, 0);
      for (int32_t k = rp.bottomRow; k >= rp.topRow; --k) {
        const int32_t x = EdgeColumn(ctx, rp, k);
        if (k < rp.bottomRow && x != LastColumn(set, a)) AppendContourSpan(set, a, LastColumn(set, a), x, k + 1, 2);
        AppendPoint(set, a, x, k);
      }
      set.visited[p] = true;
      const int32_t t = rp.topPartner;
      // A record without a top partner closes its contour.
      if (t >= st.count) break;
      const int32_t T = rp.topRow;
      const int32_t x1 = EdgeColumn(ctx, rp, T), x2 = EdgeColumn(ctx, st.records[t], T);
      if (std::abs(x1 - x2) > 1) AppendContourSpan(set, a, x1, x2, T, 3);
      if (set.visited[t]) break;
      c = t;
    }
    if (set.pointCount[a] >= kContourPoints) return kStatusLimit;
    // Repeating the first point closes the contour, which is why later steps use pointCount - 1 as
    // the number of distinct points.
    AppendPoint(set, a, set.points[a][0].x, set.points[a][0].y);
    // A contour of 16 points or fewer is dropped by not moving on: the next one clears and reuses
    // the slot.
    if (set.pointCount[a] > 16) {
      ++a;
      if (a >= kContourSlots) return kStatusLimit;
    }
  }
  set.contourCount = static_cast<int16_t>(a);
  return kStatusOk;
}

void ContourCurvature(kwShapeTables& set) {
  for (int32_t b = 0; b < set.contourCount; ++b) {
    const int32_t n = set.pointCount[b] - 1;
    if (n <= 20) continue;
    const kwContourPoint* pt = set.points[b];
    // Wraps the index round the contour, negative ones too: with n = 30, -4 becomes 26.
    auto at = [&](int32_t i) { return pt[((i % n) + n) % n]; };
    for (int32_t i = 0; i < n; ++i) {
      const int32_t pos = 200 * b + i;
      // A second difference over four points each way: 0 on a straight run, 4 where a level run
      // from the left turns straight down. Squaring keeps the sign, so that corner has x2 = 16, y2
      // = -16 and s = 32.
      const int16_t ex = Wrap16(2 * pt[i].x - at(i - 4).x - at(i + 4).x);
      const int16_t ey = Wrap16(2 * pt[i].y - at(i - 4).y - at(i + 4).y);
      set.dx[pos] = Wrap16(std::abs(at(i + 2).x - at(i - 2).x));
      set.dy[pos] = Wrap16(std::abs(at(i + 2).y - at(i - 2).y));
      set.x2[pos] = Wrap16(ex * std::abs(ex));
      set.y2[pos] = Wrap16(ey * std::abs(ey));
      set.s[pos] = Wrap16(std::abs(set.x2[pos]) + std::abs(set.y2[pos]));
    }
  }
}

void AccumulateCurvatureZones(FeatureContext& ctx) {
  kwShapeTables& set = ctx.shapes;
  const kwGlyphRecord& g = ctx.glyph;
  for (int32_t k = 0; k < 12; ++k) set.zx[k] = set.zy[k] = set.zs[k] = set.zdx[k] = set.zdy[k] = 0;
  int32_t gw = (g.inkWidth + 3) / 3, gh = (g.inkHeight + 4) / 4;
  if (gw < 1) gw = 1;
  if (gh < 1) gh = 1;
  // The grid is laid from both sides. With gw = 7, leftmostEdge 5 and rightmostColumn 22,
  // rightBase is 3; column 12 then gives l = 1 and m = 1.
  const int32_t leftBase = g.leftmostEdge, rightBase = g.rightmostColumn - 3 * gw + 2;
  const int32_t topBase = g.firstRow, bottomBase = g.lastRow - 4 * gh + 2;
  auto add = [&](int32_t col, int32_t row, int32_t pos) {
    // Points outside the grid reach no cell.
    if (col < 0 || col > 2 || row < 0 || row > 3) return;
    const int32_t cell = 4 * col + row;
    set.zx[cell] = Wrap16(set.zx[cell] + set.x2[pos]);
    set.zy[cell] = Wrap16(set.zy[cell] + set.y2[pos]);
    set.zs[cell] = Wrap16(set.zs[cell] + set.s[pos]);
    set.zdx[cell] = Wrap16(set.zdx[cell] + set.dx[pos]);
    set.zdy[cell] = Wrap16(set.zdy[cell] + set.dy[pos]);
  };
  for (int32_t b = 0; b < set.contourCount; ++b) {
    const int32_t n = set.pointCount[b] - 1;
    // Must match the test in ContourCurvature, which writes no measures for these short contours.
    if (n <= 20) continue;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t x = set.points[b][j].x, y = set.points[b][j].y, pos = 200 * b + j;
      const int32_t l = (x - leftBase) / gw, m = (x - rightBase) / gw;
      const int32_t u = (y - topBase) / gh, w = (y - bottomBase) / gh;
      if (l < 2 && u < 2) add(l, u, pos);
      if (l < 2 && w >= 2) add(l, w, pos);
      if (m > 0 && u < 2) add(m, u, pos);
      if (m > 0 && w >= 2) add(m, w, pos);
    }
  }
  // Middle-column points can be added from both the left and the right grid, so these four cells
  // are halved.
  for (int32_t k = 4; k < 8; ++k) {
    set.zx[k] = static_cast<int16_t>(set.zx[k] / 2);
    set.zy[k] = static_cast<int16_t>(set.zy[k] / 2);
    set.zs[k] = static_cast<int16_t>(set.zs[k] / 2);
    set.zdx[k] = static_cast<int16_t>(set.zdx[k] / 2);
    set.zdy[k] = static_cast<int16_t>(set.zdy[k] / 2);
  }
  int32_t div = g.inkWidth + g.inkHeight;
  if (div == 0) div = 1;
  for (int32_t k = 0; k < 12; ++k) {
    // Scales by glyph size: a sum of 90 with ink 18 wide and 20 high gives 90 * 16 / 38 = 37.
    set.zdx[k] = Wrap16(std::abs(set.zdx[k]) * 16 / div);
    set.zdy[k] = Wrap16(std::abs(set.zdy[k]) * 16 / div);
  }
}

Status ComputeContourZones(FeatureContext& ctx) {
  const Status status = TraceGlyphContours(ctx);
  if (status != kStatusOk) return status;
  int32_t points = 0;
  for (int32_t b = 0; b < ctx.shapes.contourCount; ++b) points += ctx.shapes.pointCount[b];
  // Counts closing points too. Two contours of 17 points pass with 34, yet are too short for
  // curvature and leave the zones at 0.
  if (points < 20) return kStatusTooLittleData;
  ContourCurvature(ctx.shapes);
  AccumulateCurvatureZones(ctx);
  return kStatusOk;
}

Status ShapeFeatureValues(const kwShapeTables& set, int16_t* values, int16_t* count) {
  int32_t q[58];
  auto w = [](int32_t v) { return static_cast<int32_t>(Wrap16(v)); };
  // One contour gives 0, two give 8 and none gives -8.
  q[0] = w(8 * set.contourCount - 8);
  for (int32_t k = 0; k < 12; ++k) q[1 + k] = set.zx[k] / 2;
  q[1] /= 2;
  q[2] += 16;
  q[3] += 16;
  q[4] += 34;
  q[5] += 8;
  q[6] += 8;
  q[9] -= 42;
  for (int32_t k = 0; k < 12; ++k) q[13 + k] = set.zy[k] / 2;
  q[14] -= 16;
  q[15] /= 2;
  q[16] /= 2;
  q[17] /= 2;
  q[20] -= 12;
  q[21] = q[21] / 2 + 16;
  q[23] += 16;
  for (int32_t k = 0; k < 12; ++k) q[25 + k] = set.zs[k] / 4 - 32;
  auto rowsMinusRows = [&](const int16_t* z, bool absolute) {
    int32_t top = 0, bottom = 0;
    for (int32_t c = 0; c < 3; ++c)
      for (int32_t r = 0; r < 4; ++r) {
        const int32_t v = absolute ? std::abs(z[4 * c + r]) : z[4 * c + r];
        if (r < 2)
          top = w(top + v);
        else
          bottom = w(bottom + v);
      }
    return w(top - bottom);
  };
  auto leftMinusRight = [&](const int16_t* z, bool absolute) {
    int32_t left = 0, right = 0;
    for (int32_t r = 0; r < 4; ++r) {
      left = w(left + (absolute ? std::abs(z[r]) : z[r]));
      right = w(right + (absolute ? std::abs(z[8 + r]) : z[8 + r]));
    }
    return w(left - right);
  };
  q[37] = rowsMinusRows(set.zx, true) / 8;
  q[38] = leftMinusRight(set.zx, true) / 8;
  q[39] = rowsMinusRows(set.zy, true) / 8;
  q[40] = leftMinusRight(set.zy, true) / 8;
  q[41] = rowsMinusRows(set.zs, false) / 16;
  q[42] = leftMinusRight(set.zs, false) / 16;
  int32_t sum = 0;
  // Compares row 0 with 3 and row 1 with 2 in each column; equal halves give -40 after the offset.
  for (int32_t c = 0; c < 3; ++c)
    sum = w(sum + std::abs(set.zs[4 * c] - set.zs[4 * c + 3]) + std::abs(set.zs[4 * c + 1] - set.zs[4 * c + 2]));
  q[43] = sum / 8 - 40;
  sum = 0;
  for (int32_t r = 0; r < 4; ++r) sum = w(sum + std::abs(set.zs[r] - set.zs[8 + r]));
  q[44] = sum / 8 - 32;
  int32_t T = 0;
  for (int32_t k = 0; k < 12; ++k) {
    q[45 + k] = w(2 * set.zdx[k] - 2 * set.zdy[k]);
    // Summed before the offsets below are added; taken after them, T would be 36 higher.
    T = w(T + q[45 + k]);
  }
  q[45] += 8;
  q[46] += 12;
  q[47] += 12;
  q[49] -= 8;
  q[53] -= 8;
  q[54] += 12;
  q[55] += 8;
  q[57] = T / 8 + 8;
  for (int32_t i = 0; i < 58; ++i) values[i] = Limit127(w(q[i]));
  *count = 58;
  return kStatusOk;
}

// The stroke records must exist before the trace reads them. On failure count is 0 and values is
// left untouched; on success values needs room for 58 entries.
Status ContourShapeGroup(FeatureContext& ctx, int16_t* values, int16_t* count) {
  EnsureStrokeRecords(ctx);
  const Status status = ComputeContourZones(ctx);
  if (status != kStatusOk) {
    *count = 0;
    return status;
  }
  return ShapeFeatureValues(ctx.shapes, values, count);
}
