// Curve flattening by midpoint subdivision: in reals, in 16.16 for large curves, and in 1/256 units with a six-deep stack for curves under 127 device units.
#include "interp/paths/flatten.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The span limit keeps every offset from the origin at 0x7EFF or less in 1/256 units, so the
// offsets fit the 16 bits that FlattenSmallCurve narrows them to.
constexpr int64_t kSmallCurveSpan = 0x7F0000;  // 127 device units
constexpr int32_t kSmallStackDepth = 6;
constexpr int32_t kSmallMax = 0x7FFF;
// The flatness tests compare strictly, so a flatness of 0 would never pass for a curve with a
// chord and would split it down to the depth limit.
constexpr int32_t kMinSmallFlatness = 8;  // 1/32 device unit

uint32_t FloatBits(float v) {
  uint32_t w;
  std::memcpy(&w, &v, 4);
  return w;
}

// The two words given to lineto hold either 16.16 values or the raw bits of the floats, as
// fixedOutput says; the receiver has to read them in the same form.
void EmitReal(FlattenContext* ctx, float x, float y) {
  if (ctx->fixedOutput) {
    ctx->lineto(static_cast<uint32_t>(FloatToFixed(x)), static_cast<uint32_t>(FloatToFixed(y)), ctx->user);
  } else {
    ctx->lineto(FloatBits(x), FloatBits(y), ctx->user);
  }
}

void EmitFixed(FlattenContext* ctx, Fixed x, Fixed y) {
  if (ctx->fixedOutput) {
    ctx->lineto(static_cast<uint32_t>(x), static_cast<uint32_t>(y), ctx->user);
  } else {
    ctx->lineto(FloatBits(FixedToFloat(x)), FloatBits(FixedToFloat(y)), ctx->user);
  }
}

// The sum is taken in 64 bits because two large 16.16 values overflow 32. The shift rounds down,
// so the middle of -1 and 0 is -1.
Fixed Mid(Fixed a, Fixed b) { return static_cast<Fixed>((static_cast<int64_t>(a) + b) >> 1); }

Fixed SaturatedSum(Fixed a, int64_t b) {
  int64_t v = static_cast<int64_t>(a) + b;
  return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// One sub-curve of the small-curve phase, in 1/256 units from the origin.
struct SmallCurve {
  int32_t p[8];  // x0 y0 x1 y1 x2 y2 x3 y3
  bool inside;
  bool band;
  int32_t depth;  // halvings from the whole curve; the stack holds depth + 1 at most
};

// The small-curve clip box: minima at 0 or above, maxima at most 0x7fff.
void SmallClipBox(const Fixed box[4], int32_t out[4]) {
  // Sub-curve coordinates start at 0, so raising a negative minimum to 0 changes no comparison.
  for (int i = 0; i < 2; ++i) out[i] = box[i] <= 0 ? 0 : box[i] >> 8;
  for (int i = 2; i < 4; ++i) out[i] = box[i] >= 0x800000 ? kSmallMax : box[i] >> 8;
}

// Both control points must lie strictly inside the box of the end points widened by flat.
// DeviationHolds measures only the distance from the endless line through the ends, so it would
// accept a control point far beyond an end. With ends (0,0) and (100,0) and flat 8, a control
// point at (200,0) deviates by 0 but fails here, as 200 is not below 108.
bool BandHolds(const SmallCurve& c, int32_t flat) {
  const int32_t* p = c.p;
  int32_t lox = std::min(p[0], p[6]) - flat, hix = std::min(std::max(p[0], p[6]) + flat, kSmallMax);
  int32_t loy = std::min(p[1], p[7]) - flat, hiy = std::min(std::max(p[1], p[7]) + flat, kSmallMax);
  for (int i = 2; i <= 4; i += 2)
    if (!(p[i] > lox && p[i] < hix && p[i + 1] > loy && p[i + 1] < hiy)) return false;
  return true;
}

// 1 emit, 0 split.
bool DeviationHolds(const SmallCurve& c, int32_t flat) {
  const int32_t* p = c.p;
  int64_t dx = p[0] - p[6], dy = p[7] - p[1];
  // A chord of no length makes d zero, which the strict comparisons below could never meet.
  if (dx == 0 && dy == 0) return true;
  int64_t m = std::llabs(dx) >= std::llabs(dy) ? dx : dy;
  int64_t d = std::llabs(static_cast<int64_t>(flat) * m);
  int64_t e1 = (p[2] - p[0]) * dy + (p[3] - p[1]) * dx;
  int64_t e2 = (p[4] - p[0]) * dy + (p[5] - p[1]) * dx;
  return std::llabs(e1) < d && std::llabs(e2) < d;
}

// Both halves share the point (xm, ym), so the lines stay joined. They stay within the hull of the
// parent's control points, so the inside flag remains true for them; the band flag is handed on
// too and is not tested again.
void SplitSmall(const SmallCurve& c, SmallCurve* first, SmallCurve* second) {
  const int32_t* p = c.p;
  int32_t x01 = (p[0] + p[2]) >> 1, y01 = (p[1] + p[3]) >> 1;
  int32_t x12 = (p[2] + p[4]) >> 1, y12 = (p[3] + p[5]) >> 1;
  int32_t x23 = (p[4] + p[6]) >> 1, y23 = (p[5] + p[7]) >> 1;
  int32_t xa = (x01 + x12) >> 1, ya = (y01 + y12) >> 1;
  int32_t xb = (x12 + x23) >> 1, yb = (y12 + y23) >> 1;
  int32_t xm = (xa + xb) >> 1, ym = (ya + yb) >> 1;
  *first = SmallCurve{{p[0], p[1], x01, y01, xa, ya, xm, ym}, c.inside, c.band, c.depth + 1};
  *second = SmallCurve{{xm, ym, xb, yb, x23, y23, p[6], p[7]}, c.inside, c.band, c.depth + 1};
}

}  // namespace

// Both clip boxes start as zeros, so the caller must fill the one its curves use before flattening
// with inside clear.
void InitFlattenContext(FlattenContext* ctx, float flatness, FlattenPointProc lineto, void* user,
                        int32_t fixedOutput) {
  *ctx = FlattenContext{};
  ctx->depth = kFlattenDepth;
  ctx->flatness = flatness;
  ctx->flatnessFixed = FloatToFixed(flatness);
  ctx->lineto = lineto;
  ctx->user = user;
  ctx->fixedOutput = fixedOutput;
}

// Recurses on the first half and then the second, so points come out in order from P0 to P3. The
// depth in the context is lowered around the two calls and restored after them; from 10 it allows
// at most 1024 lines.
void FlattenCurveReal(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                      FlattenContext* ctx, int32_t inside) {
  if ((x0 == x1 && y0 == y1 && x2 == x3 && y2 == y3) || ctx->depth <= 0) {
    EmitReal(ctx, x3, y3);
    return;
  }
  if (!inside) {
    float bx0 = std::min({x0, x1, x2, x3}), bx1 = std::max({x0, x1, x2, x3});
    float by0 = std::min({y0, y1, y2, y3}), by1 = std::max({y0, y1, y2, y3});
    const float* b = ctx->realBox;
    // The curve lies within the box of its control points, so it cannot enter the clip box here.
    // The line to its end is still emitted to keep the path connected.
    if (b[0] > bx1 || b[2] < bx0 || b[1] > by1 || b[3] < by0) {
      EmitReal(ctx, x3, y3);
      return;
    }
    // Halves of a curve inside the clip box are inside as well, so the flag spares them this test.
    if (bx0 >= b[0] && bx1 <= b[2] && by0 >= b[1] && by1 <= b[3]) inside = 1;
  }
  float f = ctx->flatness;
  float lox = std::min(x0, x3) - f, hix = std::max(x0, x3) + f;
  float loy = std::min(y0, y3) - f, hiy = std::max(y0, y3) + f;
  if (x1 > lox && x1 < hix && y1 > loy && y1 < hiy && x2 > lox && x2 < hix && y2 > loy && y2 < hiy) {
    float m = std::max(std::fabs(x3 - x0), std::fabs(y3 - y0));
    // Coincident ends would make the division below divide by zero; the control points are already
    // known to be within the flatness of that point.
    if (m == 0.0f) {
      EmitReal(ctx, x3, y3);
      return;
    }
    float d1 = std::fabs((x0 - x3) * (y1 - y0) + (y3 - y0) * (x1 - x0)) / m;
    float d2 = std::fabs((x0 - x3) * (y2 - y0) + (y3 - y0) * (x2 - x0)) / m;
    if (d1 < f && d2 < f) {
      EmitReal(ctx, x3, y3);
      return;
    }
  }
  float x01 = (x0 + x1) * 0.5f, y01 = (y0 + y1) * 0.5f;
  float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
  float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
  float xa = (x01 + x12) * 0.5f, ya = (y01 + y12) * 0.5f;
  float xb = (x12 + x23) * 0.5f, yb = (y12 + y23) * 0.5f;
  float xm = (xa + xb) * 0.5f, ym = (ya + yb) * 0.5f;
  --ctx->depth;
  FlattenCurveReal(x0, y0, x01, y01, xa, ya, xm, ym, ctx, inside);
  FlattenCurveReal(xm, ym, xb, yb, x23, y23, x3, y3, ctx, inside);
  ++ctx->depth;
}

// Halves the curve until its control box is under 127 units both ways, then passes it to
// FlattenSmallCurve. Evenly spaced points 300 units wide take two halvings, to 150 and then 75.
void FlattenCurveFixed(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3,
                       FlattenContext* ctx, int32_t inside) {
  if ((x0 == x1 && y0 == y1 && x2 == x3 && y2 == y3) || ctx->depth <= 0) {
    EmitFixed(ctx, x3, y3);
    return;
  }
  Fixed bx0 = std::min({x0, x1, x2, x3}), bx1 = std::max({x0, x1, x2, x3});
  Fixed by0 = std::min({y0, y1, y2, y3}), by1 = std::max({y0, y1, y2, y3});
  if (!inside) {
    const Fixed* b = ctx->fixedBox;
    if (b[0] > bx1 || b[2] < bx0 || b[1] > by1 || b[3] < by0) {
      EmitFixed(ctx, x3, y3);
      return;
    }
    if (bx0 >= b[0] && bx1 <= b[2] && by0 >= b[1] && by1 <= b[3]) inside = 1;
  }
  if (static_cast<int64_t>(bx1) - bx0 >= kSmallCurveSpan || static_cast<int64_t>(by1) - by0 >= kSmallCurveSpan) {
    Fixed x01 = Mid(x0, x1), y01 = Mid(y0, y1);
    Fixed x12 = Mid(x1, x2), y12 = Mid(y1, y2);
    Fixed x23 = Mid(x2, x3), y23 = Mid(y2, y3);
    Fixed xa = Mid(x01, x12), ya = Mid(y01, y12);
    Fixed xb = Mid(x12, x23), yb = Mid(y12, y23);
    Fixed xm = Mid(xa, xb), ym = Mid(ya, yb);
    --ctx->depth;
    FlattenCurveFixed(x0, y0, x01, y01, xa, ya, xm, ym, ctx, inside);
    FlattenCurveFixed(xm, ym, xb, yb, x23, y23, x3, y3, ctx, inside);
    ++ctx->depth;
    return;
  }
  // The lowest corner serves as origin, so that no offset is negative in the small-curve phase.
  ctx->origin[0] = bx0;
  ctx->origin[1] = by0;
  Fixed saved[4];
  std::memcpy(saved, ctx->fixedBox, sizeof saved);
  if (!inside) {
    // The small-curve phase compares offsets, so the box moves by the origin: with an origin x of
    // 150 units, an xmax of 200 becomes 50. Index i & 1 picks x for 0 and 2, y for 1 and 3. The
    // sum saturates because box edges may be near the ends of the range.
    for (int i = 0; i < 4; ++i) ctx->fixedBox[i] = SaturatedSum(saved[i], -static_cast<int64_t>(ctx->origin[i & 1]));
  }
  FlattenSmallCurve(x0, y0, x1, y1, x2, y2, x3, y3, ctx, inside);
  // The curves that follow need the box in its own coordinates again.
  if (!inside) std::memcpy(ctx->fixedBox, saved, sizeof saved);
}

// Needs ctx->origin at the lowest corner of the control box and, with inside clear, fixedBox
// relative to that origin, as FlattenCurveFixed sets them. It works from an explicit stack and
// leaves ctx->depth alone.
void FlattenSmallCurve(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3,
                       FlattenContext* ctx, int32_t inside) {
  const Fixed ox = ctx->origin[0], oy = ctx->origin[1];
  auto unit = [](Fixed v, Fixed o) { return static_cast<int32_t>(static_cast<int16_t>((v - o) >> 8)); };
  int32_t clip[4] = {0, 0, kSmallMax, kSmallMax};
  if (!inside) SmallClipBox(ctx->fixedBox, clip);
  // A flatness of 1.0 is 0x10000 and becomes 256 here; 0.01 would become 2 and is raised to 8.
  int32_t flat = std::max(ctx->flatnessFixed >> 8, kMinSmallFlatness);

  SmallCurve stack[kSmallStackDepth];
  int32_t n = 1;
  stack[0] = SmallCurve{{unit(x0, ox), unit(y0, oy), unit(x1, ox), unit(y1, oy), unit(x2, ox), unit(y2, oy),
                         unit(x3, ox), unit(y3, oy)},
                        inside != 0,
                        false,
                        0};
  while (n > 0) {
    SmallCurve& top = stack[n - 1];
    // A sub-curve that would need a seventh level is emitted as it is: the
    // stack holds six sub-curves then, and a curve gives 32 lines at most.
    bool emit = n == kSmallStackDepth || top.depth == kSmallStackDepth - 1;
    bool split = false;
    if (!emit && !top.inside) {
      const int32_t* p = top.p;
      int32_t xmin = std::min({p[0], p[2], p[4], p[6]}), xmax = std::max({p[0], p[2], p[4], p[6]});
      int32_t ymin = std::min({p[1], p[3], p[5], p[7]}), ymax = std::max({p[1], p[3], p[5], p[7]});
      if (clip[0] > xmax || clip[2] < xmin || clip[1] > ymax || clip[3] < ymin) {
        emit = true;
      } else if (xmin >= clip[0] && xmax <= clip[2] && ymin >= clip[1] && ymax <= clip[3]) {
        top.inside = true;
      }
    }
    // Once the band test has held, this sub-curve and its halves need only the deviation test.
    if (!emit && !top.band) {
      if (BandHolds(top, flat)) {
        top.band = true;
      } else {
        split = true;
      }
    }
    if (!emit && !split) {
      if (DeviationHolds(top, flat)) {
        emit = true;
      } else {
        split = true;
      }
    }
    if (emit) {
      int32_t ex = top.p[6], ey = top.p[7];
      --n;
      // The last point uses the caller's exact end, so that the next segment starts where this one
      // stops. Earlier points have lost their low 8 bits: an offset of 0x12345 comes back as
      // 0x12300.
      if (n == 0) {
        EmitFixed(ctx, x3, y3);
      } else {
        EmitFixed(ctx, static_cast<Fixed>((ex << 8) + ox), static_cast<Fixed>((ey << 8) + oy));
      }
      continue;
    }
    SmallCurve first, second;
    SplitSmall(top, &first, &second);
    // The second half takes the parent's slot and the first goes above it, so the half nearer P0
    // is emitted first. Both were computed beforehand, since top is overwritten here.
    top = second;
    stack[n++] = first;
  }
}
