// The general stroker: strokes in reals with the pen's geometry in pen space, for large coordinates, dashes, elliptic pens and strokepath outlines.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/paths/appending.h"
#include "interp/paths/segments.h"
#include "interp/paths/strokestate.h"

namespace {

// Path callbacks receive coordinates as raw 32-bit words, so the bits are copied into a float
// rather than converted as a number.
float RealOf(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

FloatPoint Add(FloatPoint a, FloatPoint b) { return FloatPoint{a.x + b.x, a.y + b.y}; }
FloatPoint Sub(FloatPoint a, FloatPoint b) { return FloatPoint{a.x - b.x, a.y - b.y}; }
FloatPoint Mul(FloatPoint a, float k) { return FloatPoint{a.x * k, a.y * k}; }
float Length(FloatPoint a) { return VectorLength(a.x, a.y); }

// The comparison is written so that it must succeed: a NaN coordinate makes it false and the point
// counts as out of range.
bool InRange(const FloatPoint* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (!(std::fabs(p[i].x) <= 16000.0f && std::fabs(p[i].y) <= 16000.0f)) return false;
  }
  return true;
}

// Compares the points' bounding box with the clip box, held as low x, low y, high x, high y.
// Without a clip box nothing is rejected, and a box that only touches the clip edge is kept.
bool DisjointFromClip(const FloatPoint* p, int32_t n, const StrokerState* s) {
  if (!s->clipBox) return false;
  float lx = p[0].x, ly = p[0].y, hx = p[0].x, hy = p[0].y;
  for (int32_t i = 1; i < n; ++i) {
    lx = std::min(lx, p[i].x);
    ly = std::min(ly, p[i].y);
    hx = std::max(hx, p[i].x);
    hy = std::max(hy, p[i].y);
  }
  const float* c = s->clipBox;
  return c[2] < lx || c[0] > hx || c[3] < ly || c[1] > hy;
}

void AppendPolygon(const FloatPoint* p, int32_t n, SegmentCursor* c) {
  AppendMoveTo(p[0].x, p[0].y, c);
  for (int32_t i = 1; i < n; ++i) AppendLineTo(p[i].x, p[i].y, c);
  AppendClosePath(c);
}

// A polygon beyond the fixed range, filled in reals.
void FillRealPolygon(const FloatPoint* p, int32_t n, StrokerState* s) {
  // This function owns the segment list, so it is released in the guard's second callback as well
  // as on the normal way out.
  SegmentCursor c{};
  RunGuarded(
      [&] {
        AppendPolygon(p, n, &c);
        FlushSinkWork(s->sink);
        FillSegmentList(ListOf(&c), s->flatness, 0, 0, s->sink, nullptr);
      },
      [&] { FreeSegmentList(ListOf(&c)); });
  FreeSegmentList(ListOf(&c));
}

FixedPoint ToFixed(FloatPoint p) {
  FixedPoint f;
  PointToFixed(&p, &f);
  return f;
}

// Picks one of three outputs. In strokepath mode the outline is appended before any clip test, so
// that path is never culled. Otherwise points that fit go out in fixed point, and larger ones are
// filled in reals unless they miss the clip.
void RealTriangle(FloatPoint p1, FloatPoint p2, FloatPoint p3, int32_t skipTiny, StrokerState* s) {
  const FloatPoint pts[3] = {p1, p2, p3};
  if (s->strokepathMode) {
    AppendPolygon(pts, 3, s->output);
  } else if (s->fitsFixed || InRange(pts, 3)) {
    EmitTriangle(ToFixed(p1), ToFixed(p2), ToFixed(p3), skipTiny, s->emit, s->sink);
  } else if (!DisjointFromClip(pts, 3, s)) {
    FillRealPolygon(pts, 3, s);
  }
}

// Pushes the chord's midpoint out from the centre to distance r. From (1,0) to (0,1) about the
// origin with r = 1, m is (0.5,0.5), l is 0.7071 and the result is (0.7071,0.7071). Fails when the
// midpoint is the centre, since there is no direction to push in.
bool ArcMidpoint(FloatPoint from, FloatPoint to, FloatPoint centre, float r, FloatPoint* out) {
  const FloatPoint m = Sub(Mul(Add(from, to), 0.5f), centre);
  const float l = Length(m);
  if (l == 0.0f) return false;
  *out = Add(centre, Mul(m, r / l));
  return true;
}

// Fills the sector between two edge points as triangles meeting at the centre. Each pass recurses
// on the first half and loops on the second, and depth 4 stops the splitting, so there are at most
// 16 triangles. Callers pass zero radii because these are worked out at depth 0.
void RealRoundArc(FloatPoint from, FloatPoint to, FloatPoint centre, int32_t depth, float rFrom, float rTo,
                  StrokerState* s) {
  while (depth < 4) {
    const float ax = std::fabs(to.x - from.x), ay = std::fabs(to.y - from.y);
    // A length estimate without a square root that is never below the true chord: sides 3 and 4
    // give 5.5, not 5.
    const float g = std::max(ax, ay) + std::min(ax, ay) / 2.0f;
    if (g == 0.0f) return;
    // The chord limit is cached, so it must be refreshed before the comparison below reads it.
    if (s->joinFlatStale) JoinChordLimit(s);
    if (s->joinChordReal >= g) break;
    const FloatPoint pc = ToPen(centre, s);
    if (depth == 0) {
      // Adjustment may leave the two edge points at different distances from the centre, so both
      // are measured and each split takes their average. Radii 2 and 4 give 3 at the middle, then
      // 2.5 and 3.5.
      if (s->strokeAdjust) {
        rFrom = Length(Sub(ToPen(from, s), pc));
        rTo = Length(Sub(ToPen(to, s), pc));
      } else {
        rFrom = rTo = s->halfWidth;
      }
    }
    const float r = (rFrom + rTo) / 2.0f;
    FloatPoint q;
    if (!ArcMidpoint(ToPen(from, s), ToPen(to, s), pc, r, &q)) return;
    q = FromPen(q, s);
    RealRoundArc(from, q, centre, depth + 1, rFrom, r, s);
    from = q;
    rFrom = r;
    ++depth;
  }
  RealTriangle(from, to, centre, depth == 0, s);
}

// True when the turn from a to m and the turn from m to b, seen from p, have the same sign, which
// places m between a and b. Two zero turns also pass.
bool RealSideTest(FloatPoint a, FloatPoint m, FloatPoint b, FloatPoint p) {
  const double c1 = static_cast<double>(a.x - p.x) * (m.y - p.y) - static_cast<double>(m.x - p.x) * (a.y - p.y);
  const double c2 = static_cast<double>(m.x - p.x) * (b.y - p.y) - static_cast<double>(b.x - p.x) * (m.y - p.y);
  return (c1 > 0) - (c1 < 0) == (c2 > 0) - (c2 < 0);
}

// Intersects the line through a along v with the line through b along u, all in pen space. Returns
// false when the miter limit is exceeded or the lines are almost parallel, and the caller then
// bevels.
bool RealMiterPoint(FloatPoint a, FloatPoint v, FloatPoint b, FloatPoint u, FloatPoint p, FloatPoint* m,
                    const StrokerState* s) {
  // Perpendicular, axis-aligned lines: the corner takes one coordinate from each point and needs
  // no division.
  if ((v.x == 0.0f && u.y == 0.0f) || (u.x == 0.0f && v.y == 0.0f)) {
    *m = v.x == 0.0f ? FloatPoint{a.x, b.y} : FloatPoint{b.x, a.y};
    // For a right angle the cosine tested below would be about 0.7071, so a constant replaces the
    // calculation.
    if (s->invMiterLimit > 0.7f) return false;
  } else {
    const FloatPoint sum = Add(v, u);
    const float n = Length(sum);
    if (n == 0.0f) return false;
    // The dot product is the cosine of half the turn, the reciprocal of miter length over line
    // width. A 90 degree turn gives 0.7071, a ratio of 1.414.
    if (std::fabs((sum.x / n) * v.x + (sum.y / n) * v.y) < s->invMiterLimit) return false;
    // This cross product is the denominator of the general solution below, so near zero the corner
    // would run far away.
    if (std::fabs(v.x * u.y - u.x * v.y) < 0.0001f) return false;
    const double ax = a.x, ay = a.y, bx = b.x, by = b.y;
    if (v.x == 0.0f) {
      *m = FloatPoint{a.x, static_cast<float>((ax - bx) * u.y / u.x + by)};
    } else if (u.x == 0.0f) {
      *m = FloatPoint{b.x, static_cast<float>((bx - ax) * v.y / v.x + ay)};
    } else if (v.y == 0.0f) {
      *m = FloatPoint{static_cast<float>((ay - by) * u.x / u.y + bx), a.y};
    } else if (u.y == 0.0f) {
      *m = FloatPoint{static_cast<float>((by - ay) * v.x / v.y + ax), b.y};
    } else {
      const double pp = static_cast<double>(v.x) * u.y, q = static_cast<double>(u.x) * v.y;
      *m = FloatPoint{static_cast<float>(((ay - by) * v.x * u.x + bx * pp - ax * q) / (pp - q)),
                      static_cast<float>(((bx - ax) * v.y * u.y + ay * pp - by * q) / (pp - q))};
    }
  }
  return !s->strokeAdjust || RealSideTest(a, *m, b, p);
}

bool SameTruncatedPixel(FloatPoint a, FloatPoint b) {
  return static_cast<int64_t>(a.x) == static_cast<int64_t>(b.x) && static_cast<int64_t>(a.y) == static_cast<int64_t>(b.y);
}

// Fills the gap between the previous segment's edges, le and re, and the new segment's starting
// edges, l0 and r0. It must run before le and re are overwritten.
void RealJoin(FloatPoint l0, FloatPoint r0, FloatPoint u, StrokerState* s) {
  if (s->halfWidth == 0.0f) return;
  const FloatPoint v = s->rl.prevDir, c = s->rl.cur;
  const int32_t join = JoinOf(s);
  // Corners of the path take the chosen join here. Vertices inside a flattened curve, and adjusted
  // round joins, go on to the arc code below.
  if (s->realVertex && (!s->strokeAdjust || join != kJoinRound)) {
    if (join == kJoinRound) {
      PlaceRoundDot(c.x, c.y, s);
      return;
    }
    const int32_t side = CrossProductSign(v.x, v.y, u.x, u.y);
    if (join == kJoinMiter && side != 0) {
      FloatPoint m;
      // The gap opens on the side away from the turn: the left edge when side is zero or negative,
      // otherwise the right.
      const FloatPoint& outer = side <= 0 ? s->rl.le : s->rl.re;
      const FloatPoint& next = side <= 0 ? l0 : r0;
      if (RealMiterPoint(ToPen(outer, s), v, ToPen(next, s), u, ToPen(c, s), &m, s)) {
        m = FromPen(m, s);
        // A tip in the same whole-number cell as either edge point adds nothing over a bevel, so
        // control falls through to the triangle.
        if (!SameTruncatedPixel(m, outer) && !SameTruncatedPixel(m, next)) {
          // The two orders of points mirror each other, so the quad winds the same way for left
          // and right turns.
          if (side <= 0) {
            EmitRealQuad(outer, c, next, m, s);
          } else {
            EmitRealQuad(outer, m, next, c, s);
          }
          return;
        }
      }
    }
    if (side <= 0) {
      RealTriangle(s->rl.le, l0, c, 1, s);
    } else {
      RealTriangle(s->rl.re, r0, c, 1, s);
    }
    return;
  }
  if (s->realVertex) {
    const auto& f = s->rl;
    // Equal x on the old edges means a horizontal segment, and equal y on the new ones a vertical
    // segment, or the reverse. Such a square corner gets a whole dot.
    if ((f.le.x == f.re.x && l0.y == r0.y) || (f.le.y == f.re.y && l0.x == r0.x)) {
      PlaceRoundDot(c.x, c.y, s);
      return;
    }
  }
  const int32_t side = CrossProductSign(v.x, v.y, u.x, u.y);
  // Equal directions leave no gap. Parallel but different ones are treated as a reversal, which
  // needs a half circle across the old end.
  if (side == 0) {
    if (u.x != v.x || u.y != v.y) RealHalfCircle(s->rl.le, s->rl.re, s);
  } else if (side < 0) {
    RealRoundArc(s->rl.le, l0, c, 0, 0.0f, 0.0f, s);
  } else {
    RealRoundArc(s->rl.re, r0, c, 0, 0.0f, 0.0f, s);
  }
}

// An adjusted diagonal stroke gets a half circle built on its actual edge points. Otherwise a
// whole dot is placed, centred between the edges if they were adjusted.
void RoundCap(FloatPoint a, FloatPoint b, FloatPoint centre, bool drawn, StrokerState* s) {
  if (drawn && s->strokeAdjust) {
    if (a.x != b.x && a.y != b.y) {
      RealHalfCircle(a, b, s);
    } else {
      PlaceRoundDot((a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, s);
    }
  } else {
    PlaceRoundDot(centre.x, centre.y, s);
  }
}

// Half the stroke width as the edges really lie, measured in pen space. Only the vector is
// transformed, so translation plays no part.
float PenHalfLength(FloatPoint a, FloatPoint b, const StrokerState* s) {
  FloatPoint d = Sub(a, b);
  if (s->transformed) DTransformPoint(d.x, d.y, &s->inverse, &d);
  return Length(d) / 2.0f;
}

}  // namespace

FloatPoint ToPen(FloatPoint p, const StrokerState* s) {
  if (!s->transformed) return p;
  FloatPoint out;
  TransformPoint(p.x, p.y, &s->inverse, &out);
  return out;
}

FloatPoint FromPen(FloatPoint p, const StrokerState* s) {
  if (!s->transformed) return p;
  FloatPoint out;
  TransformPoint(p.x, p.y, &s->penMatrix, &out);
  return out;
}

FloatPoint PenVectorToDevice(FloatPoint v, const StrokerState* s) {
  if (!s->transformed) return v;
  FloatPoint out;
  DTransformPoint(v.x, v.y, &s->penMatrix, &out);
  return out;
}

// Split into two quarters because the chord's midpoint is the centre itself, where ArcMidpoint
// would fail. The apex is l turned a quarter about the middle: l (-1,0) and r (1,0) give (0,1).
// Swapping l and r therefore bulges the other way.
void RealHalfCircle(FloatPoint l, FloatPoint r, StrokerState* s) {
  const FloatPoint pl = ToPen(l, s), pr = ToPen(r, s);
  const FloatPoint m = Mul(Add(pl, pr), 0.5f);
  const FloatPoint apex{pl.y - m.y + m.x, m.y - (pl.x - m.x)};
  const FloatPoint dm = FromPen(m, s), da = FromPen(apex, s);
  RealRoundArc(l, da, dm, 0, 0.0f, 0.0f, s);
  RealRoundArc(da, r, dm, 0, 0.0f, 0.0f, s);
}

// Cohen-Sutherland clipping to the fixed range, changing the points in place; returns 0 if no part
// remains. From (-20000,0) to (20000,8000), p becomes (-16000,800) and then q becomes
// (16000,7200).
int32_t ClipLineToRange(FloatPoint* p, FloatPoint* q) {
  constexpr float kLimit = 16000.0f;
  auto code = [](FloatPoint a) {
    int32_t c = 0;
    if (a.x < -kLimit) c |= 1;
    if (a.x > kLimit) c |= 2;
    if (a.y > kLimit) c |= 4;
    if (a.y < -kLimit) c |= 8;
    return c;
  };
  // Each pass moves one end exactly onto a limit. The bound on passes ends the loop even if
  // rounding keeps pushing an end outside.
  for (int32_t guard = 0; guard < 8; ++guard) {
    const int32_t cp = code(*p), cq = code(*q);
    if ((cp | cq) == 0) return 1;
    if (cp & cq) return 0;
    FloatPoint* out = cp ? p : q;
    const int32_t c = cp ? cp : cq;
    const double x0 = p->x, y0 = p->y, x1 = q->x, y1 = q->y;
    if (c & 1) {
      *out = FloatPoint{-kLimit, static_cast<float>(y0 + (y1 - y0) * (-kLimit - x0) / (x1 - x0))};
    } else if (c & 2) {
      *out = FloatPoint{kLimit, static_cast<float>(y0 + (y1 - y0) * (kLimit - x0) / (x1 - x0))};
    } else if (c & 8) {
      *out = FloatPoint{static_cast<float>(x0 + (x1 - x0) * (-kLimit - y0) / (y1 - y0)), -kLimit};
    } else {
      *out = FloatPoint{static_cast<float>(x0 + (x1 - x0) * (kLimit - y0) / (y1 - y0)), kLimit};
    }
  }
  return 0;
}

void EmitRealQuad(FloatPoint p0, FloatPoint p1, FloatPoint p2, FloatPoint p3, StrokerState* s) {
  const FloatPoint pts[4] = {p0, p1, p2, p3};
  if (s->strokepathMode) {
    AppendPolygon(pts, 4, s->output);
    return;
  }
  if (s->fitsFixed || InRange(pts, 4)) {
    EmitQuad(ToFixed(p0), ToFixed(p1), ToFixed(p2), ToFixed(p3), s);
    return;
  }
  if (DisjointFromClip(pts, 4, s)) return;
  if (!s->thin) {
    FillRealPolygon(pts, 4, s);
    return;
  }
  // A thin quad has no useful width, so only the line from p0 to p2 is kept, clipped and emitted
  // as a trapezoid of zero width. Callers must therefore put the line's two ends in p0 and p2.
  FloatPoint a = p0, b = p2;
  if (!ClipLineToRange(&a, &b)) return;
  if (b.y < a.y) std::swap(a, b);
  const FixedPoint top = ToFixed(a), bottom = ToFixed(b);
  s->emit(bottom.y, top.y, bottom.x, bottom.x, top.x, top.x, s->sink);
}

void StrokeLineTo(uint32_t x, uint32_t y, void* user) {
  auto* s = static_cast<StrokerState*>(user);
  FloatPoint end{RealOf(x), RealOf(y)};
  FloatPoint d = Sub(end, s->rl.cur);
  // The current point stays where it is, so dropped movement is included in the next segment.
  if (s->skipTiny && std::fabs(d.x) < 0.01f && std::fabs(d.y) < 0.01f) return;
  if (s->strokeAdjust) {
    FloatPoint n;
    bool changed = false;
    if (NudgeRealPoint(s->rl.cur.x, s->rl.cur.y, d.x, d.y, &n, s)) {
      s->rl.cur = Add(s->rl.cur, n);
      end = Add(end, n);
      changed = true;
    }
    if (GridMode(s) && SnapRealPointToGrid(&s->rl.cur, &end, d.x, d.y, s)) changed = true;
    // The pen-space copy must follow the moved point, or the segment would start from the old
    // position.
    if (changed) s->curPen = ToPen(s->rl.cur, s);
  }
  const FloatPoint e = ToPen(end, s);
  FloatPoint u;
  // A thin solid line skips offsets and joins altogether, and u stays unnormalised here.
  if (s->thin && !s->dashed) {
    EmitRealQuad(s->rl.cur, s->rl.cur, end, end, s);
    u = Sub(end, s->rl.cur);
  } else {
    const FloatPoint dp = Sub(e, s->curPen);
    const float eps = s->eps;
    double h;
    if (std::fabs(dp.x) < eps) {
      // Too short in pen space to have a direction. Returning before firstPending is cleared lets
      // a subpath made only of such segments still count as undrawn.
      if (std::fabs(dp.y) < eps) return;
      u = FloatPoint{0.0f, dp.y <= 0.0f ? -1.0f : 1.0f};
      h = std::fabs(dp.y);
    } else if (std::fabs(dp.y) < eps) {
      u = FloatPoint{dp.x <= 0.0f ? -1.0f : 1.0f, 0.0f};
      h = std::fabs(dp.x);
    } else {
      h = VectorLength(dp.x, dp.y);
      u = FloatPoint{static_cast<float>(dp.x / h), static_cast<float>(dp.y / h)};
    }
    // The normal is scaled in pen space and then mapped to the device, which is how an elliptic
    // pen gets its shape. A step of (3,4) gives u (0.6,0.8) and n (-0.8,0.6).
    const FloatPoint n{-u.y, u.x};
    const FloatPoint o = Mul(n, OffsetLength(n.x, n.y, s));
    const FloatPoint od = PenVectorToDevice(o, s);
    const FloatPoint c = s->rl.cur;
    const FloatPoint l0 = Add(c, od), r0 = Sub(c, od);
    // The first segment has nothing to join yet. Its edges and direction are kept for the closing
    // join or the start cap.
    if (s->firstPending) {
      s->rl.ls = l0;
      s->rl.rs = r0;
      s->rl.firstDir = u;
    } else if (!s->dashed || s->dashOn) {
      RealJoin(l0, r0, u, s);
    }
    s->rl.le = l0;
    s->rl.re = r0;
    EmitStrokeSegment(s->curPen, e, u, o, h, s);
  }
  s->firstPending = 0;
  s->rl.cur = end;
  s->curPen = e;
  s->rl.prevDir = u;
  if (s->insideCurve) s->realVertex = 0;
  s->skipTiny = 0;
}

void StrokeClosePath(void* user) {
  auto* s = static_cast<StrokerState*>(user);
  // Nothing was drawn, so there are no edges to join; only round caps leave a mark, a single dot.
  if (s->firstPending) {
    if (CapOf(s) == kCapRound) PlaceRoundDot(s->rl.start.x, s->rl.start.y, s);
    return;
  }
  uint32_t wx, wy;
  std::memcpy(&wx, &s->rl.start.x, 4);
  std::memcpy(&wy, &s->rl.start.y, 4);
  StrokeLineTo(wx, wy, user);
  // The closing line ended in a gap, so there is nothing to join to the start and the subpath is
  // finished as an open one.
  if (s->dashed && !s->dashOn) {
    StrokeEndSubpath(user);
    return;
  }
  RealJoin(s->rl.ls, s->rl.rs, s->rl.firstDir, s);
}

// Adds the caps of an open subpath. A dashed end gets one only if the dash is on there, and the
// start only if the pattern began on. Zero width has nothing to cap.
int32_t StrokeEndSubpath(void* user) {
  auto* s = static_cast<StrokerState*>(user);
  if (s->halfWidth == 0.0f) return 0;
  auto& f = s->rl;
  const bool drawn = !s->firstPending;
  const bool endOn = !s->dashed || s->dashOn;
  const bool startOff = s->dashed && !s->dashOn0;
  switch (CapOf(s)) {
    case kCapRound:
      if (drawn && endOn) RoundCap(f.le, f.re, f.cur, true, s);
      if (startOff) break;
      // The edges are passed right first, which turns the half circle backwards, away from the
      // first segment. An undrawn subpath gets a dot at its start.
      RoundCap(f.rs, f.ls, f.start, drawn, s);
      break;
    case kCapSquare: {
      if (!drawn) break;
      if (endOn) {
        // The cap reaches out by half the line width, taken from the actual edges when adjustment
        // may have changed them. With h = 2 and direction (1,0), an untransformed end at x = 10
        // extends to 12.
        const float h = s->strokeAdjust ? PenHalfLength(f.le, f.re, s) : s->halfWidth;
        const FloatPoint e = PenVectorToDevice(Mul(f.prevDir, h), s);
        EmitRealQuad(f.re, Add(f.re, e), Add(f.le, e), f.le, s);
      }
      if (startOff) break;
      const float h = s->strokeAdjust ? PenHalfLength(f.ls, f.rs, s) : s->halfWidth;
      const FloatPoint e = PenVectorToDevice(Mul(f.firstDir, h), s);
      EmitRealQuad(f.rs, f.ls, Sub(f.ls, e), Sub(f.rs, e), s);
      break;
    }
    default:
      break;
  }
  return 0;
}
