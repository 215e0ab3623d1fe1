// The stroker's pen: its cached half width, stroke adjustment, device widening and grid mode, the offset length along a normal, and the nudges of line ends.
#include <cmath>
#include <cstdlib>

#include "interp/base/messages.h"
#include "interp/paths/fatalids.h"
#include "interp/paths/strokestate.h"

namespace {

// Gives 0 or 1; taking the magnitude first keeps an odd negative width such as -1 from giving -1.
int32_t RoundedParity(float x) { return static_cast<int32_t>(std::fabs(RoundFloat(x))) % 2; }

float FracPart(float v) { return v - std::floor(v); }

// Takes the parity of the full width in whole pixels plus the axis's device widening: a half width
// of 1.5 without widening is 3, odd. Clearing the fractions makes NudgeRealPoint use its parity
// rule.
void SetOddWidthFlags(StrokerState* s) {
  const int32_t k = static_cast<int32_t>(s->halfWidth * 2.0f);
  s->oddX = ((k + s->params->deviceWideningX) & 1) != 0;
  s->oddY = ((k + s->params->deviceWideningY) & 1) != 0;
  s->fracX = s->fracY = 0.0f;
  s->fracXF = s->fracYF = 0;
}

void ClearFractions(StrokerState* s) {
  s->fracX = s->fracY = 0.0f;
  s->fracXF = s->fracYF = 0;
}

// Measures the width in device space. Without grid mode it becomes the rounded width less one,
// never below 0: 2.6 gives 3 - 1 = 2 and a half width of 1. In grid mode halfWidth keeps the
// unrounded width, and the snapped width goes to the snap and pixel fields that axis-aligned lines
// use.
void StrokeAdjustUniformPen(StrokerState* s) {
  const StrokeParams* p = s->params;
  FloatPoint v;
  DTransformPoint(p->lineWidth, 0.0f, &s->penMatrix, &v);
  float w = VectorLength(v.x, v.y);
  const bool grid = GridMode(s);
  if (!grid) {
    w = RoundFloat(w) - 1.0f;
    if (w < 0.0f) w = 0.0f;
  } else {
    const float wx = SnapToGridWidth(w + static_cast<float>(p->deviceWideningX));
    s->snapHalfX = s->snapUserHalfX = wx / 2.0f;
    s->pixelHalfX = FloatToFixed(wx / 2.0f);
    s->oddX = RoundedParity(wx);
    const float wy = SnapToGridWidth(w + static_cast<float>(p->deviceWideningY));
    s->snapHalfY = s->snapUserHalfY = wy / 2.0f;
    s->pixelHalfY = FloatToFixed(wy / 2.0f);
    s->oddY = RoundedParity(wy);
    ClearFractions(s);
  }
  const int32_t n = DevicePixelsOf(p);
  if (n) {
    if (grid) FatalSystemError(kFatalStrokeGridAndPixels);
    // Added after the rounding, so these whole pixels are kept in full.
    w += static_cast<float>(n);
  }
  s->halfWidth = w * 0.5f;
  if (!grid) SetOddWidthFlags(s);
}

// The pen matrix applied to (vx, vy) scaled to the line width's length.
FloatPoint ScaledPenVector(float vx, float vy, const StrokerState* s) {
  const float len = VectorLength(vx, vy);
  const float k = len > 0.0f ? std::fabs(s->params->lineWidth) / len : 0.0f;
  FloatPoint out;
  DTransformPoint(vx * k, vy * k, &s->penMatrix, &out);
  return out;
}

void StrokeAdjustTransformedPen(StrokerState* s) {
  const StrokeParams* p = s->params;
  const Matrix& m = s->penMatrix;
  // Of the user vectors as long as the line width, the one along (b, d) reaches furthest in device
  // y, so its image gives the pen's full height; (a, c) gives the full width the same way. A line
  // width of 2 under [3 0 0 2] gives wy = 4 and wx = 6.
  const float wy = std::fabs(ScaledPenVector(m.b, m.d, s).y) + static_cast<float>(p->deviceWideningY);
  const float wx = std::fabs(ScaledPenVector(m.a, m.c, s).x) + static_cast<float>(p->deviceWideningX);
  if (GridMode(s)) {
    s->halfWidth = p->lineWidth * 0.5f;
    FloatPoint u;
    const float sy = SnapToGridWidth(wy);
    DTransformPoint(0.0f, sy, &s->inverse, &u);
    // A transformed pen's offset lengths are in user space, so the snapped width is mapped back
    // through the inverse; snapHalfY stays in device pixels for placing points.
    s->snapUserHalfY = VectorLength(u.x, u.y) * 0.5f;
    s->snapHalfY = sy / 2.0f;
    s->pixelHalfY = FloatToFixed(s->snapUserHalfY);
    s->oddY = RoundedParity(sy);
    const float sx = SnapToGridWidth(wx);
    DTransformPoint(sx, 0.0f, &s->inverse, &u);
    s->snapUserHalfX = VectorLength(u.x, u.y) * 0.5f;
    s->snapHalfX = sx / 2.0f;
    s->pixelHalfX = FloatToFixed(s->snapUserHalfX);
    s->oddX = RoundedParity(sx);
    ClearFractions(s);
    return;
  }
  // The larger extent is rounded less one and the smaller shrinks by the same ratio, which keeps
  // the ellipse's shape. Extents 6 and 4 give r = 5, scale 5/6 and t = 3.33; t / 2 is 1.67, so
  // fracY is 0.67, and a line width of 2 gets a half width of 0.83.
  const float big = std::fmax(wx, wy);
  float r = RoundFloat(big) - 1.0f;
  if (r < 0.0f) r = 0.0f;
  const float scale = big > 0.0f ? r / big : 0.0f;
  const float t = std::fmin(wx, wy) * scale;
  float f = t / 2.0f - std::floor(t / 2.0f);
  // A half extent that is whole or ends in one half is left to the parity flags, so its fraction
  // becomes 0.
  if (f == 0.0f || f - 0.5f == 0.0f || f < 0.001f) f = 0.0f;
  if (wx < wy) {
    s->fracX = f;
    s->fracY = 0.0f;
    s->oddX = RoundedParity(t);
    s->oddY = RoundedParity(r);
  } else {
    s->fracY = f;
    s->fracX = 0.0f;
    s->oddX = RoundedParity(r);
    s->oddY = RoundedParity(t);
  }
  s->fracXF = FloatToFixed(s->fracX);
  s->fracYF = FloatToFixed(s->fracY);
  s->halfWidth = p->lineWidth * scale * 0.5f;
}

}  // namespace

// Rounds to a width of the form 4k - 1: 5 gives floor(1.75) * 4 - 1 = 3, and 6 gives 7.
float SnapToGridWidth(float x) { return std::floor((x + 2.0f) * 0.25f) * 4.0f - 1.0f; }

// Grows both axes of the pen's ellipse by n device pixels without turning it. [2 0 0 1] with width
// 3 has axes of 6 and 3 pixels; n = 1 makes them 7 and 4, so a becomes 2.33 and d 1.33. The
// translation is not touched.
void WidenPen(Matrix* m, int32_t n, float width) {
  const double a = m->a, b = m->b, c = m->c, d = m->d;
  const double p = ((a * a + b * b) - (c * c + d * d)) / 2.0;
  const double q = a * c + b * d;
  double theta = 0.0;
  // With p and q both near 0 the pen is almost a circle and has no clear axis direction, so theta
  // stays 0 and the matrix rows serve as the axes.
  if (!(std::fabs(p + q) < 0.01 && std::fabs(p - q) < 0.01)) theta = 0.5 * std::atan2(q, p);
  const double ct = std::cos(theta), st = std::sin(theta);
  // Rows rotated by theta: orthogonal axes u and v.
  double ux = ct * a + st * c, uy = ct * b + st * d;
  double vx = -st * a + ct * c, vy = -st * b + ct * d;
  const double bigU = width * std::hypot(ux, uy);
  const double bigV = width * std::hypot(vx, vy);
  if (bigU > 1e-10) {
    ux *= 1.0 + n / bigU;
    uy *= 1.0 + n / bigU;
  } else if (bigV > 1e-10) {
    // A collapsed axis has no direction of its own, so it is rebuilt at right angles to v, with
    // the length that makes it n pixels at this line width.
    ux = -vy * n / bigV;
    uy = vx * n / bigV;
  }
  if (bigV > 1e-10) {
    vx *= 1.0 + n / bigV;
    vy *= 1.0 + n / bigV;
  } else if (bigU > 1e-10) {
    vx = -uy * n / bigU;
    vy = ux * n / bigU;
  }
  m->a = static_cast<float>(ct * ux - st * vx);
  m->b = static_cast<float>(ct * uy - st * vy);
  m->c = static_cast<float>(st * ux + ct * vx);
  m->d = static_cast<float>(st * uy + ct * vy);
}

float DeviceHalfWidth(int32_t mode, const StrokerState* s) {
  const float h = s->halfWidth;
  FloatPoint p1, p2, p3;
  DTransformPoint(h, 0.0f, &s->penMatrix, &p1);
  DTransformPoint(0.0f, h, &s->penMatrix, &p2);
  DTransformPoint(0.707107f * h, 0.707107f * h, &s->penMatrix, &p3);
  const float l1 = VectorLength(p1.x, p1.y), l2 = VectorLength(p2.x, p2.y), l3 = VectorLength(p3.x, p3.y);
  return mode == 1 ? std::fmax(l1, std::fmax(l2, l3)) : std::fmin(l1, std::fmin(l2, l3));
}

// Needs penMatrix to be a fresh copy of the record's matrix, because WidenPen changes it in place
// and a second call would widen it again. The result is in device pixels when transformed is 0 and
// in user space when it is 1.
void SetUpPen(StrokerState* s) {
  const StrokeParams* p = s->params;
  const int32_t adjust = (p->flags & kStrokeAdjust) ? 1 : 0;
  const Matrix& m = p->matrix;
  if (p->lineWidth != s->keyWidth || m.a != s->keyMatrix.a || m.b != s->keyMatrix.b || m.c != s->keyMatrix.c ||
      m.d != s->keyMatrix.d || adjust != s->keyAdjust) {
    s->keyWidth = p->lineWidth;
    s->keyMatrix = m;
    s->keyAdjust = adjust;
    s->cachedHalfWidth = 0.0f;
  }
  // Zero means nothing is cached, so a pen whose half width came out as 0 is computed again. Only
  // untransformed pens store a value, which is why a hit can clear the transformed flag.
  if (s->cachedHalfWidth != 0.0f) {
    s->transformed = 0;
    s->halfWidth = s->cachedHalfWidth;
    if (adjust) SetOddWidthFlags(s);
    return;
  }
  const int32_t n = DevicePixelsOf(p);
  int32_t kind = ClassifyMatrix(&s->penMatrix);
  // Zero width widened by whole pixels has the same size in each direction whatever the matrix, so
  // it takes the uniform path.
  if (kind == 1 && p->lineWidth == 0.0f && n) kind = 0;
  s->transformed = kind == 1;
  if (s->transformed) {
    if (n) WidenPen(&s->penMatrix, n, p->lineWidth);
    s->inverse = p->inverse;
  }
  if (adjust && kind != 2) {
    if (s->transformed) {
      StrokeAdjustTransformedPen(s);
      return;
    }
    StrokeAdjustUniformPen(s);
    s->cachedHalfWidth = s->halfWidth;
    return;
  }
  s->halfWidth = p->lineWidth * 0.5f;
  if (!s->transformed) {
    // Half of the extra pixels go on each side: width 3 under a scale of 2 with n = 1 gives 3 +
    // 0.5 = 3.5.
    s->halfWidth = DeviceHalfWidth(1, s) + static_cast<float>(n) * 0.5f;
    s->cachedHalfWidth = s->halfWidth;
  }
}

Fixed FixedOffsetLength(Fixed nx, Fixed ny, const StrokerState* s) {
  Fixed r = s->halfWidthF;
  const bool grid = GridMode(s);
  const Fixed ax = std::abs(nx), ay = std::abs(ny);
  if (grid && s->strokeAdjust) {
    // A normal along x belongs to a vertical line, which takes the snapped half width with no
    // widening added.
    if (ay < kFixedEps && ax >= kFixedEps) return s->pixelHalfX;
    if (ax < kFixedEps && ay >= kFixedEps) return s->pixelHalfY;
  }
  if (grid) r += s->devWideningF;
  if (HasPenVector(s)) r += FixedMul(std::abs(FixedMul(nx, s->penVecXF) + FixedMul(ny, s->penVecYF)), s->penVecHalfF);
  if (s->strokeAdjust && !s->transformed && r < 10 * kFixedOne) {
    const Fixed big = ax > ay ? ax : ay;
    const Fixed small = ax > ay ? ay : ax;
    if (small != 0) {
      // f is the line's extent along the normal's larger axis. It is rounded to whole pixels and
      // the slope is taken off: r = 2.5 with the normal (0.894, 0.447) gives f = 5.59, rounded to
      // 6, less 0.5, so r becomes about 2.46.
      const Fixed f = FixedDiv(2 * r, big);
      const Fixed rounded = (f + 0x8000) & ~0xFFFF;
      r = r + FixedMul((rounded - f - FixedDiv(small, big)) / 2, big) + 1;
    }
  }
  return r;
}

float OffsetLength(float nx, float ny, const StrokerState* s) {
  const float k = s->params->diagonalCorrection;
  const bool grid = GridMode(s);
  // Without a diagonal correction the fixed computation serves, or the plain half width for a wide
  // or transformed pen. Grid mode with a transformed pen needs the real arithmetic below, since
  // its widening has to be mapped back to user space.
  if ((s->strokepathMode || k == 0.0f) && !(grid && s->transformed)) {
    if ((!s->transformed && s->halfWidth < 10.0f) || HasPenVector(s) || grid) {
      return FixedToFloat(FixedOffsetLength(FloatToFixed(nx), FloatToFixed(ny), s));
    }
    return s->halfWidth;
  }
  float r = s->halfWidth;
  const float eps = s->eps;
  const float ax = std::fabs(nx), ay = std::fabs(ny);
  if (grid && s->strokeAdjust && ay < eps && ax >= eps) {
    r = s->snapUserHalfX;
  } else if (grid && s->strokeAdjust && ax < eps && ay >= eps) {
    r = s->snapUserHalfY;
  } else {
    if (grid) {
      if (s->transformed) {
        FloatPoint dn;
        DTransformPoint(nx, ny, &s->penMatrix, &dn);
        const float len = VectorLength(dn.x, dn.y);
        if (len > 0.0f) {
          FloatPoint back;
          DTransformPoint(dn.x * s->devWidening / len, dn.y * s->devWidening / len, &s->inverse, &back);
          r += VectorLength(back.x, back.y);
        }
      } else {
        r += s->devWidening;
      }
    }
    if (HasPenVector(s)) r += std::fabs(nx * s->penVecX + ny * s->penVecY) * s->penVecHalf;
  }
  if (!s->strokepathMode && k != 0.0f) {
    if (!s->transformed) {
      // The product is 0 for horizontal and vertical lines and 0.5 at 45 degrees, so a correction
      // of 0.25 takes 0.125 off a diagonal's half width. A negative correction widens it instead.
      const float t = std::fabs(nx * ny) * k;
      r = t < r ? r - t : 0.0f;
    } else {
      FloatPoint d;
      DTransformPoint(nx * r, ny * r, &s->penMatrix, &d);
      const float len = VectorLength(d.x, d.y);
      if (len <= 0.001f) return 0.0f;
      const float t = std::fabs((d.x / len) * (d.y / len)) * k;
      // Takes t device pixels off and returns to user units through the ratio r / len.
      r = t >= len ? 0.0f : r / len * (len - t);
    }
  }
  return r;
}

namespace {

// The nudge of one coordinate across a line of the given parity.
Fixed FixedAxisNudge(Fixed frac, int32_t odd) {
  // An odd width centred on a pixel centre, like an even width centred on a pixel edge, has both
  // its edges on pixel boundaries; the small push settles which side they fall on.
  if (odd) {
    if (std::abs(frac - 0x8000) < kFixedEps) return frac >= 0x8000 ? kFixedEps : -kFixedEps;
    return 0;
  }
  if (frac < kFixedEps) return kFixedEps;
  if (frac > 0xFFC0) return -kFixedEps;
  return 0;
}

}  // namespace

// Vertical lines move in x, horizontal ones in y, and 45-degree ones in x. The end's fraction
// decides, and the segment's start in fx.cur moves by the same amount, so direction and length do
// not change.
void NudgeFixedSegment(FixedPoint d, FixedPoint* end, StrokerState* s) {
  const Fixed ax = std::abs(d.x), ay = std::abs(d.y);
  if (ax < kFixedEps && ay < kFixedEps) return;
  const Fixed fx = end->x & 0xFFFF, fy = end->y & 0xFFFF;
  Fixed mx = 0, my = 0;
  if (ax < kFixedEps) mx = FixedAxisNudge(fx, s->oddX);
  if (mx == 0 && ay < kFixedEps) my = FixedAxisNudge(fy, s->oddY);
  if (mx == 0 && my == 0 && std::abs(ax - ay) < kFixedEps) {
    const Fixed u = fx - fy, w = fx + fy - 0x10000;
    if (std::abs(u) < kFixedEps || std::abs(w) < kFixedEps) {
      mx = u < 0x4000 ? kFixedEps : u < 0x8000 ? -kFixedEps : u < 0xC000 ? kFixedEps : -kFixedEps;
    }
  }
  end->x += mx;
  end->y += my;
  s->fx.cur.x += mx;
  s->fx.cur.y += my;
}

int32_t NudgeRealPoint(float x, float y, float dx, float dy, FloatPoint* out, const StrokerState* s) {
  const float eps = s->eps;
  const float ax = std::fabs(dx), ay = std::fabs(dy);
  *out = FloatPoint{0.0f, 0.0f};
  auto axis = [&](float v, float frac, int32_t odd) -> float {
    const float fr = FracPart(v);
    if (frac != 0.0f && !GridMode(s)) {
      if (fr + frac <= 1.0f && frac <= fr) {
        // Both edges' fractions still lie within the point's pixel. At 0.6 with a fraction of 0.3,
        // n is about 0.101, which takes the right edge just past the pixel, to 1.001.
        const float n = 1.0f + eps - fr - frac;
        return fr > 0.5f ? n : -n;
      }
      return 0.0f;
    }
    if (odd) {
      if (std::fabs(fr - 0.5f) < eps) return fr >= 0.5f ? eps : -eps;
      return 0.0f;
    }
    if (fr < eps) return eps;
    if (fr > 1.0f - eps) return -eps;
    return 0.0f;
  };
  if (ax < eps && eps <= ay) {
    out->x = axis(x, s->fracX, s->oddX);
  } else if (ay < eps && eps <= ax) {
    out->y = axis(y, s->fracY, s->oddY);
  } else if (std::fabs(ax - ay) < eps) {
    const float v = FracPart(x) - FracPart(y);
    if (std::fabs(v) < eps || std::fabs(FracPart(x) + FracPart(y) - 1.0f) < eps) {
      out->x = ((v >= 0.25f && v < 0.5f) || v >= 0.75f) ? -eps : eps;
    }
  }
  return out->x != 0.0f || out->y != 0.0f;
}

void SnapFixedSegmentToGrid(FixedPoint d, FixedPoint* end, StrokerState* s) {
  const Fixed ax = std::abs(d.x), ay = std::abs(d.y);
  if (ax < kFixedEps && ay >= kFixedEps) {
    const Fixed off = s->pixelHalfX;
    // Adding 2 pixels and clearing the two lowest whole-pixel bits rounds to a multiple of 4 and
    // keeps the fraction: x = 9 with off = 1.5 goes through 7.5, 9.5 and 8.5 to 10.
    end->x = off + ((end->x - off + 0x20000) & ~0x30000);
    s->fx.cur.x = end->x;
  } else if (ay < kFixedEps && ax >= kFixedEps) {
    const Fixed off = s->pixelHalfY;
    end->y = off + ((end->y - off + 0x20000) & ~0x30000);
    s->fx.cur.y = end->y;
  }
}

int32_t SnapRealPointToGrid(FloatPoint* point, FloatPoint* copy, float dx, float dy, const StrokerState* s) {
  const float eps = s->eps;
  auto snap = [](float v, float off) {
    const float w = v - off;
    // The same rounding in reals: w = 7.5 gives 4 * floor(9 / 4) + 0.5 = 8.5 before the offset is
    // added back.
    return off + 4.0f * std::floor((std::floor(w) + 2.0f) / 4.0f) + FracPart(w);
  };
  if (std::fabs(dx) >= eps && std::fabs(dy) < eps) {
    point->y = copy->y = snap(point->y, s->snapHalfY);
    return 1;
  }
  if (std::fabs(dy) >= eps && std::fabs(dx) < eps) {
    point->x = copy->x = snap(point->x, s->snapHalfX);
    return 1;
  }
  return 0;
}
