// The fixed-point stroker: segment bodies, joins, caps and miters in 16.16 device coordinates, and the triangles and round arcs they are made of.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "interp/base/numconv.h"
#include "interp/paths/strokestate.h"

namespace {

// The square root of the largest 2.30 value, just under 2.0, hence just under the root of 2. It
// stays 0 until InitFixedStrokerConstants has run, and until then FixedVectorLength gives 0 for
// exact diagonals.
Frac g_strokeSqrt2 = 0;
float g_cosTable[46];  // cos 0, 2, ..., 90 degrees

FixedPoint Add(FixedPoint a, FixedPoint b) { return FixedPoint{a.x + b.x, a.y + b.y}; }
FixedPoint Sub(FixedPoint a, FixedPoint b) { return FixedPoint{a.x - b.x, a.y - b.y}; }
// The sum is taken in 32 bits before the shift, so both coordinates must be small enough for it to
// stay below 32768 in 16.16. The shift rounds down, also for negative values.
FixedPoint Mid(FixedPoint a, FixedPoint b) { return FixedPoint{(a.x + b.x) >> 1, (a.y + b.y) >> 1}; }
FixedPoint Scale(FixedPoint a, Fixed k) { return FixedPoint{FixedMul(a.x, k), FixedMul(a.y, k)}; }
// The shift is a floor, so -0.5 lies in pixel -1 and not in pixel 0.
bool SamePixel(FixedPoint a, FixedPoint b) { return (a.x >> 16) == (b.x >> 16) && (a.y >> 16) == (b.y >> 16); }
bool Equal(FixedPoint a, FixedPoint b) { return a.x == b.x && a.y == b.y; }

int32_t Sign64(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
int64_t Cross64(FixedPoint a, FixedPoint b) { return Mul64(a.x, b.y) - Mul64(b.x, a.y); }

// n / d in 16.16 from a 64-bit 16.16 numerator.
Fixed Div64Fixed(int64_t n, Fixed d) { return Div64By32(n * 65536, d, true); }

// Under stroke adjustment a miter point must lie on the same side of P-A as of P-B.
bool FixedSideTest(FixedPoint a, FixedPoint m, FixedPoint b, FixedPoint p) {
  // Equal signs mean that the turn from A to M about P goes the same way as the turn from M to B,
  // so M lies between them. Two zero products also count as equal.
  return Sign64(Cross64(Sub(a, p), Sub(m, p))) == Sign64(Cross64(Sub(m, p), Sub(b, p)));
}

// Intersects the line through a along v with the line through b along u, both unit directions.
// False means that there is no usable miter and the caller draws a bevel; m may have been written
// by then.
bool FixedMiterPoint(FixedPoint a, FixedPoint v, FixedPoint b, FixedPoint u, FixedPoint p, FixedPoint* m,
                     const StrokerState* s) {
  if ((v.x == 0 && u.y == 0) || (u.x == 0 && v.y == 0)) {
    *m = v.x == 0 ? FixedPoint{a.x, b.y} : FixedPoint{b.x, a.y};
    // The miter ratio of a right angle is the root of 2, whose inverse is about 0.707, tested here
    // as 0.7. A limit of 1.5 has inverse 0.667 and passes; 1.4 has 0.714 and is refused.
    if (s->invMiterLimit > 0.7f) return false;
  } else {
    // The sum of the two unit directions points along their bisector and shrinks towards 0 as the
    // path doubles back. Testing its length first keeps the divisions below away from a tiny
    // divisor.
    const Fixed n = FixedVectorLength(v.x + u.x, v.y + u.y);
    if (n < s->invMiterF) return false;
    // c is the cosine of half the turning angle, and the miter ratio is 1 / c. A turn of 120
    // degrees gives c = 0.5 and a ratio of 2, so it passes when the inverse limit is at most 0.5.
    const Fixed c = std::abs(FixedMul(FixedDiv(v.y + u.y, n), v.y) + FixedMul(FixedDiv(v.x + u.x, n), v.x));
    if (c < s->invMiterF) return false;
    // When one direction is parallel to an axis, one coordinate of the tip is already known and
    // the other follows from the slope of the other line. If both are parallel to the same axis,
    // the lines have no single crossing.
    if (v.x == 0) {
      if (u.x == 0) return false;
      *m = FixedPoint{a.x, FixedMulDiv(a.x - b.x, u.y, u.x, true) + b.y};
    } else if (u.x == 0) {
      *m = FixedPoint{b.x, FixedMulDiv(b.x - a.x, v.y, v.x, true) + a.y};
    } else if (v.y == 0) {
      if (u.y == 0) return false;
      *m = FixedPoint{FixedMulDiv(a.y - b.y, u.x, u.y, true) + b.x, a.y};
    } else if (u.y == 0) {
      *m = FixedPoint{FixedMulDiv(b.y - a.y, v.x, v.y, true) + a.x, b.y};
    } else {
      const Fixed pp = FixedMul(v.x, u.y), q = FixedMul(u.x, v.y);
      // pp - q is the cross product of the directions and the divisor below. Under 8 units of
      // 1/65536 the lines count as parallel.
      if (std::abs(pp - q) < 8) return false;
      // The terms are summed in 64 bits, because together they can exceed 16.16 even when each one
      // fits.
      const int64_t nx = static_cast<int64_t>(FixedMul(a.y - b.y, FixedMul(v.x, u.x))) + FixedMul(b.x, pp) -
                         static_cast<int64_t>(FixedMul(a.x, q));
      const int64_t ny = static_cast<int64_t>(FixedMul(b.x - a.x, FixedMul(v.y, u.y))) + FixedMul(a.y, pp) -
                         static_cast<int64_t>(FixedMul(b.y, q));
      *m = FixedPoint{Div64Fixed(nx, pp - q), Div64Fixed(ny, pp - q)};
    }
  }
  return !s->strokeAdjust || FixedSideTest(a, *m, b, p);
}

// Halves the arc until each chord is short enough, then emits a triangle from the chord to the
// centre. The first half is handled by recursion and the second by the loop; depth stops at 4, so
// one arc gives at most 16 triangles. Callers start at depth 0 and may pass 0 for the radii, which
// are set on the first split.
void FixedRoundArc(FixedPoint from, FixedPoint to, FixedPoint centre, int32_t depth, Fixed rFrom, Fixed rTo,
                   StrokerState* s) {
  while (depth < 4) {
    const Fixed ax = std::abs(to.x - from.x), ay = std::abs(to.y - from.y);
    // A cheap estimate of the chord length without a square root: for 3 by 4 it gives 4 + 1.5 =
    // 5.5 instead of 5.
    const Fixed g = std::max(ax, ay) + std::min(ax, ay) / 2;
    if (g == 0) return;
    if (s->joinFlatStale) JoinChordLimit(s);
    if (g <= s->joinChord) break;
    if (depth == 0) {
      // Adjusted corners may lie at different distances from the centre, so both radii are
      // measured and each split takes their mean. The arc then passes smoothly from one to the
      // other.
      if (s->strokeAdjust) {
        const FixedPoint df = Sub(from, centre), dt = Sub(to, centre);
        rFrom = FixedVectorLength(df.x, df.y);
        rTo = FixedVectorLength(dt.x, dt.y);
      } else {
        rFrom = rTo = s->halfWidthF;
      }
    }
    const FixedPoint mid = Sub(Mid(from, to), centre);
    const Fixed l = FixedVectorLength(mid.x, mid.y);
    // The midpoint falls on the centre when the ends are opposite, which leaves no direction to
    // push it out in. FixedHalfCircle therefore splits its arc at an apex first.
    if (l == 0) return;
    const Fixed r = (rFrom + rTo) / 2;
    const FixedPoint q = Add(centre, Scale(mid, FixedDiv(r, l)));
    FixedRoundArc(from, q, centre, depth + 1, rFrom, r, s);
    from = q;
    rFrom = r;
    ++depth;
  }
  // Tiny triangles may be dropped only if the arc was never split; the parts of a split arc are
  // passed on without that test.
  EmitTriangle(from, to, centre, depth == 0, s->emit, s->sink);
}

void FixedHalfCircle(FixedPoint l, FixedPoint r, StrokerState* s) {
  const FixedPoint m = Mid(l, r);
  // The apex is l turned a quarter about the midpoint. For l = (0, 1) and r = (0, -1) it is (1,
  // 0), so swapping l and r makes the half circle bulge the other way.
  const FixedPoint apex{l.y - m.y + m.x, m.y - (l.x - m.x)};
  FixedRoundArc(l, apex, m, 0, 0, 0, s);
  FixedRoundArc(apex, r, m, 0, 0, 0, s);
}

bool RightAngle(const StrokerState* s, FixedPoint l0, FixedPoint r0) {
  const auto& f = s->fx;
  // True when one segment is horizontal and the other vertical: the corners across a horizontal
  // segment share their x, those across a vertical one their y.
  return (f.le.x == f.re.x && l0.y == r0.y) || (f.le.y == f.re.y && l0.x == r0.x);
}

// fx.le and fx.re are still the end corners of the previous body, while l0, r0 and u belong to the
// next one. It must therefore run before those fields are overwritten.
void FixedJoin(FixedPoint l0, FixedPoint r0, FixedPoint u, StrokerState* s) {
  if (s->halfWidthF == 0) return;
  const FixedPoint v = s->fx.prevDir, p = s->fx.cur;
  const int32_t join = JoinOf(s);
  // Vertices inside a flattened curve skip this block and get a round arc below, whatever join
  // style is set.
  if (s->realVertex) {
    const bool simple = join != kJoinRound || (!s->strokeAdjust && !HasPenVector(s) && !GridMode(s));
    if (simple) {
      if (join == kJoinRound) {
        PlaceFixedDot(p.x, p.y, s);
        return;
      }
      // The sign tells the turn and so the outer side, where the gap is: negative means the left
      // corners, positive the right. Zero means straight on or doubling back, where no miter is
      // tried.
      const int32_t side = FixedCrossSign(v.x, v.y, u.x, u.y);
      if (join == kJoinMiter && side != 0) {
        FixedPoint m;
        if (side <= 0) {
          // A tip in the same pixel as either corner is not drawn as a miter and falls through to
          // the bevel.
          if (FixedMiterPoint(s->fx.le, v, l0, u, p, &m, s) && !SamePixel(m, s->fx.le) && !SamePixel(m, l0)) {
            EmitQuad(s->fx.le, p, l0, m, s);
            return;
          }
        } else if (FixedMiterPoint(s->fx.re, v, r0, u, p, &m, s) && !SamePixel(m, s->fx.re) && !SamePixel(m, r0)) {
          EmitQuad(s->fx.re, m, r0, p, s);
          return;
        }
      }
      if (side <= 0) {
        EmitTriangle(s->fx.le, l0, p, 1, s->emit, s->sink);
      } else {
        EmitTriangle(s->fx.re, r0, p, 1, s->emit, s->sink);
      }
      return;
    }
    if (!HasPenVector(s) && !GridMode(s) && RightAngle(s, l0, r0)) {
      PlaceFixedDot(p.x, p.y, s);
      return;
    }
  }
  const int32_t side = FixedCrossSign(v.x, v.y, u.x, u.y);
  if (side == 0) {
    // With a zero cross product, equal directions leave no gap, while a reversal gets a half
    // circle over the end of the old body.
    if (!Equal(u, v)) FixedHalfCircle(s->fx.le, s->fx.re, s);
  } else if (side < 0) {
    FixedRoundArc(s->fx.le, l0, p, 0, 0, 0, s);
  } else {
    FixedRoundArc(s->fx.re, r0, p, 0, 0, 0, s);
  }
}

// A round cap between two offset points around the given centre.
void FixedRoundCap(FixedPoint a, FixedPoint b, FixedPoint centre, StrokerState* s) {
  if (HasPenVector(s) || GridMode(s)) {
    FixedHalfCircle(a, b, s);
  } else if (s->strokeAdjust) {
    // Offset points that differ in both x and y belong to a slanted line, which gets a half
    // circle. Lines parallel to an axis get a whole dot midway between the points.
    if (a.x != b.x && a.y != b.y) {
      FixedHalfCircle(a, b, s);
    } else {
      const FixedPoint m = Mid(a, b);
      PlaceFixedDot(m.x, m.y, s);
    }
  } else {
    PlaceFixedDot(centre.x, centre.y, s);
  }
}

}  // namespace

void InitFixedStrokerConstants() {
  g_strokeSqrt2 = FracSqrt(0x7FFFFFFF);
  for (int i = 0; i <= 45; ++i) g_cosTable[i] = static_cast<float>(std::cos(i * 2.0 * M_PI / 180.0));
}

Fixed FixedVectorLength(Fixed dx, Fixed dy) {
  const Fixed ax = std::abs(dx), ay = std::abs(dy);
  const Fixed big = std::max(ax, ay), small = std::min(ax, ay);
  if (big == 0) return 0;
  if (small != big) {
    // Scaling by the larger side keeps the sum of squares within 2.30. For (3, 4), c is 0.75, the
    // root of 1.5625 is 1.25, and 4 * 1.25 = 5.
    const Frac c = FracDiv(small, big);
    // c exactly 1.0 would make c * c + 1.0 overflow 2.30.
    if (c != kFracOne) return FracMul(big, FracSqrt(FracMul(c, c) + kFracOne));
  }
  return FracMul(big, g_strokeSqrt2);
}

int32_t FixedCrossSign(Fixed ax, Fixed ay, Fixed bx, Fixed by) {
  // Each product is rounded to 16.16 before the subtraction, so nearly parallel directions can
  // give 0 here where Cross64 would still see a difference.
  const int64_t d = static_cast<int64_t>(FixedMul(ax, by)) - FixedMul(bx, ay);
  return Sign64(d);
}

void EmitQuad(FixedPoint p0, FixedPoint p1, FixedPoint p2, FixedPoint p3, const StrokerState* s) {
  QuadToTrapezoids(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, s->emit, s->sink);
}

void JoinChordLimit(StrokerState* s) {
  float r = s->transformed ? DeviceHalfWidth(0, s) : s->halfWidth;
  if (r < 1.0f) r = 1.0f;
  // The allowed gap between chord and arc grows from 0.25 at radius 1 to 0.9 at radius 5 and stays
  // there.
  const float t = r < 5.0f ? (r - 1.0f) * 0.1625f + 0.25f : 0.9f;
  if (r != s->joinRadius) {
    // A chord whose half angle has cosine c leaves a gap of r * (1 - c). The search takes the
    // widest table angle whose cosine is not below this c: radius 5 gives c = 0.82, hence 34
    // degrees and a chord of about 5.6.
    const float c = 1.0f - t / r;
    int32_t i = c > g_cosTable[22] ? 21 : 44;
    while (i > 0 && g_cosTable[i] < c) --i;
    const float chord = 2.0f * r * static_cast<float>(std::sin(i * 2.0 * M_PI / 180.0));
    s->joinChordReal = chord >= 16000.0f ? 16000.0f : chord;
    s->joinChord = FloatToFixed(s->joinChordReal);
    s->joinRadius = r;
  }
  s->joinFlatStale = 0;
}

void EmitTriangle(FixedPoint p1, FixedPoint p2, FixedPoint p3, int32_t skipTiny, TrapezoidProc emit, FillSink* sink) {
  auto col = [](FixedPoint p) { return p.x >> 16; };
  auto row = [](FixedPoint p) { return p.y >> 16; };
  auto fracX = [](FixedPoint p) { return (p.x & 0xFFFF) != 0; };
  auto fracY = [](FixedPoint p) { return (p.y & 0xFFFF) != 0; };
  // A whole-number coordinate lies on the border of two pixels, so its pixel alone does not show
  // what is touched. These tests therefore ask for nonzero fractions before dropping a triangle.
  if (skipTiny) {
    if (SamePixel(p1, p2) && ((fracX(p1) && fracY(p1)) || (fracX(p2) && fracY(p2)))) return;
    if (fracX(p1) && fracX(p2) && fracX(p3)) {
      if (col(p1) == col(p2) && col(p2) == col(p3)) return;
      if (row(p1) == row(p2) && std::abs(col(p1) - col(p2)) == 1 && (col(p3) == col(p1) || col(p3) == col(p2))) {
        return;
      }
    }
    if (fracY(p1) && fracY(p2) && fracY(p3)) {
      if (row(p1) == row(p2) && row(p2) == row(p3)) return;
      if (col(p1) == col(p2) && std::abs(row(p1) - row(p2)) == 1 && (row(p3) == row(p1) || row(p3) == row(p2))) {
        return;
      }
    }
  }
  FixedPoint a = p1, b = p2, c = p3;
  // Three exchanges order the points by y, so a.y <= b.y <= c.y holds for all the cases below.
  if (b.y < a.y) std::swap(a, b);
  if (c.y < b.y) std::swap(b, c);
  if (b.y < a.y) std::swap(a, b);
  if (row(a) == row(b) && row(b) == row(c)) {
    const Fixed lo = std::min(a.x, std::min(b.x, c.x)), hi = std::max(a.x, std::max(b.x, c.x));
    emit(c.y, a.y, lo, hi, lo, hi, sink);
    return;
  }
  if (a.y == b.y) {
    emit(c.y, a.y, c.x, c.x, std::min(a.x, b.x), std::max(a.x, b.x), sink);
    return;
  }
  if (b.y == c.y) {
    emit(c.y, a.y, std::min(b.x, c.x), std::max(b.x, c.x), a.x, a.x, sink);
    return;
  }
  // xs is where the long edge from a to c crosses the height of b; the triangle is split there
  // into two trapezoids with a common side. The divisor cannot be 0, since a triangle within one
  // row has already returned.
  const Fixed xs = a.x + FixedMul(c.x - a.x, FixedDiv(b.y - a.y, c.y - a.y));
  const Fixed lo = std::min(b.x, xs), hi = std::max(b.x, xs);
  const auto between = [&](FixedPoint apex) { return (lo >> 16) <= col(apex) && col(apex) <= (hi >> 16); };
  // A half whose apex shares the row of the split and lies within its columns touches only pixels
  // that the other half touches too, so it is left out.
  const bool skipUpper = row(a) == (b.y >> 16) && between(a);
  const bool skipLower = !skipUpper && (b.y >> 16) == row(c) && between(c);
  if (!skipUpper) emit(b.y, a.y, lo, hi, a.x, a.x, sink);
  if (!skipLower) emit(c.y, b.y, c.x, c.x, lo, hi, sink);
}

void FixedStrokeLineTo(uint32_t x, uint32_t y, void* user) {
  auto* s = static_cast<StrokerState*>(user);
  FixedPoint end{static_cast<Fixed>(x), static_cast<Fixed>(y)};
  FixedPoint d = Sub(end, s->fx.cur);
  // 656 is about 0.01 in 16.16. The current point does not move on this return, so a run of tiny
  // steps adds up until one is long enough to draw.
  if (s->skipTiny && std::abs(d.x) < 656 && std::abs(d.y) < 656) return;
  if (s->strokeAdjust) {
    NudgeFixedSegment(d, &end, s);
    if (GridMode(s)) SnapFixedSegmentToGrid(d, &end, s);
    // Both adjustments may move the end point, so the vector is taken again before the direction
    // is worked out.
    d = Sub(end, s->fx.cur);
  }
  FixedPoint u;
  // Nearly axis-parallel segments get an exact unit direction, which the tests for zero components
  // in FixedMiterPoint rely on. A segment with no length in either axis leaves the state
  // untouched.
  if (std::abs(d.x) < kFixedEps) {
    if (std::abs(d.y) < kFixedEps) return;
    u = FixedPoint{0, d.y <= 0 ? -kFixedOne : kFixedOne};
  } else if (std::abs(d.y) < kFixedEps) {
    u = FixedPoint{d.x <= 0 ? -kFixedOne : kFixedOne, 0};
  } else {
    const Fixed len = FixedVectorLength(d.x, d.y);
    if (len == 0) return;
    u = FixedPoint{FixedDiv(d.x, len), FixedDiv(d.y, len)};
  }
  const Fixed w = FixedOffsetLength(-u.y, u.x, s);
  // The offset is the direction turned a quarter and scaled to the half width: heading along +x
  // with half width 1 it is (0, 1), so the left corners have the larger y.
  const FixedPoint o{FixedMul(-u.y, w), FixedMul(u.x, w)};
  const FixedPoint l0 = Add(s->fx.cur, o), r0 = Sub(s->fx.cur, o);
  // The first segment has nothing to join to. Its corners and direction are kept for the join of a
  // closepath or the cap at the start.
  if (s->firstPending) {
    s->fx.ls = l0;
    s->fx.rs = r0;
    s->fx.firstDir = u;
  } else {
    FixedJoin(l0, r0, u, s);
  }
  s->fx.le = l0;
  s->fx.re = r0;
  // The segment body.
  const FixedPoint r1 = Sub(end, o), l1 = Add(end, o);
  EmitQuad(s->fx.le, s->fx.re, r1, l1, s);
  s->fx.re = r1;
  s->fx.le = l1;
  s->firstPending = 0;
  s->fx.cur = end;
  s->fx.prevDir = u;
  // The first segment of a flattened curve joins as a real vertex; after it, the joints within the
  // curve are treated as smooth.
  if (s->insideCurve) s->realVertex = 0;
  s->skipTiny = 0;
}

void FixedStrokeClosePath(void* user) {
  auto* s = static_cast<StrokerState*>(user);
  // No segment has been drawn, so there is neither a body nor a join; a round cap still leaves one
  // dot.
  if (s->firstPending) {
    if (CapOf(s) == kCapRound) PlaceFixedDot(s->fx.start.x, s->fx.start.y, s);
    return;
  }
  FixedStrokeLineTo(static_cast<uint32_t>(s->fx.start.x), static_cast<uint32_t>(s->fx.start.y), user);
  // The closing line has just set the end corners, which are now joined to those saved from the
  // first segment. If the path was already back at its start, that line returned early and the
  // last segment's corners are used.
  FixedJoin(s->fx.ls, s->fx.rs, s->fx.firstDir, s);
}

int32_t FixedStrokeEndSubpath(void* user) {
  auto* s = static_cast<StrokerState*>(user);
  if (s->halfWidthF == 0) return 0;
  auto& f = s->fx;
  switch (CapOf(s)) {
    case kCapRound:
      if (!s->firstPending) {
        FixedRoundCap(f.le, f.re, f.cur, s);
        // The start corners are passed right before left, so that a half circle bulges backward,
        // away from the line.
        FixedRoundCap(f.rs, f.ls, f.start, s);
      } else {
        PlaceFixedDot(f.start.x, f.start.y, s);
      }
      break;
    case kCapSquare: {
      if (s->firstPending) break;
      FixedPoint d = Sub(f.le, f.re);
      // Adjustment can change the distance between the corners, so the length of the cap is taken
      // from them instead of from the nominal half width.
      Fixed h = s->strokeAdjust ? FixedVectorLength(d.x, d.y) / 2 : s->halfWidthF;
      FixedPoint e = Scale(f.prevDir, h);
      EmitQuad(f.re, Add(f.re, e), Add(f.le, e), f.le, s);
      d = Sub(f.ls, f.rs);
      h = s->strokeAdjust ? FixedVectorLength(d.x, d.y) / 2 : s->halfWidthF;
      // The start cap extends against the first direction, hence the subtraction below: a line
      // starting at x 0 with half width 1 gets a cap from 0 to -1.
      e = Scale(f.firstDir, h);
      EmitQuad(f.ls, f.rs, Sub(f.rs, e), Sub(f.ls, e), s);
      break;
    }
    default:
      break;
  }
  return 0;
}
