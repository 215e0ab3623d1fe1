// Procedures behind particular charstring commands: blends, flex, seac offsets, override checks, matrix inversion, sink forwarders.
#include "interp/fonts/type1/charsupport.h"

#include <cstdlib>
#include <initializer_list>

#include "interp/base/errors.h"
#include "interp/fonts/type1/fixedops.h"
#include "interp/fonts/type1/transforms.h"

namespace {

// Shared by EmitCurve and DrawFlex. It stays callable without a null check because the setter
// replaces null with PlainTransform.
GlyphPointProc g_pointTransform = PlainTransform;

// A result at either end of the range is taken as overflow, so a genuine value equal to a bound is
// refused too.
bool Saturated(int32_t v) { return v == kFixedMax || v == kFixedMin; }

// Rounded to a whole unit (16.16).
Fixed RoundWhole(Fixed v) { return static_cast<Fixed>((static_cast<int64_t>(v) + 0x8000) & ~int64_t{0xFFFF}); }

Fixed Ceil(Fixed v) { return static_cast<Fixed>((static_cast<int64_t>(v) + 0xFFFF) & ~int64_t{0xFFFF}); }

// Returns a reference, so DrawFlex can read or assign the chosen coordinate with the same
// expression.
Fixed& Depth(FixedPoint& p, bool y) { return y ? p.y : p.x; }

}  // namespace

void SetGlyphPointTransform(GlyphPointProc proc) { g_pointTransform = proc ? proc : PlainTransform; }

GlyphPointProc CurrentGlyphPointTransform() { return g_pointTransform; }

// The operands below top are k base values followed by k groups of n - 1 deltas. With n = 3 and k
// = 2 they are b0 b1 d01 d02 d11 d12, and b0 becomes b0 + w1*d01 + w2*d02. weights[0] is not read.
// Results overwrite the bases, and the returned pointer is the new top, just past them.
Fixed* BlendValues(Fixed* top, const Fixed* weights, int32_t n, int32_t k) {
  Fixed* base = top - k * n;
  const Fixed* deltas = base + k;
  for (int32_t i = 0; i < k; ++i) {
    Fixed v = base[i];
    for (int32_t j = 1; j < n; ++j) v = WrappingAdd(v, FixedMul(weights[j], deltas[i * (n - 1) + (j - 1)]));
    base[i] = v;
  }
  return base + k;
}

// current advances to the transformed end even when curve is null, so the next segment still
// starts in the right place.
void EmitCurve(const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* end, FixedPoint* current,
               FlexCurveProc curve, void* client) {
  FixedPoint d1, d2, d3;
  g_pointTransform(c1, &d1);
  g_pointTransform(c2, &d2);
  g_pointTransform(end, &d3);
  FixedPoint from = *current;
  if (curve) curve(&from, &d1, &d2, &d3, client);
  *current = d3;
}

void FlexAsCurves(FlexRecord* flex, FixedPoint* current, FlexCurveProc curve, void* client) {
  FixedPoint* p = flex->p;
  EmitCurve(&p[2], &p[3], &p[5], current, curve, client);
  EmitCurve(&p[6], &p[7], &p[8], current, curve, client);
  p[1] = p[9];
}

void DrawFlex(FlexRecord* flex, Fixed height, FixedPoint* current, FlexLineProc line, FlexCurveProc curve,
              void* client, bool stroked) {
  FixedPoint* p = flex->p;
  const CurrentTransform& t = g_currentTransform;
  // Height is in hundredths of a device unit: 50.0 gives a threshold of 0.5.
  Fixed h = FixedDiv(SaturatedAbs(height), 100 * kFixedOne);
  // p[1] is where the joint lands when flattened, so the larger distance from it to p[5] shows the
  // depth axis; a tie picks x.
  bool depthY = SaturatedAbs(WrappingSub(p[1].x, p[5].x)) < SaturatedAbs(WrappingSub(p[1].y, p[5].y));
  // The device axis that carries the depth.
  bool deviceY = depthY != (t.kind == kTransformAntiDiagonal);
  // Adjustments go to copies, leaving the record's own curve points unchanged.
  FixedPoint c2 = p[2], c3 = p[3], joint = p[5], c6 = p[6], c7 = p[7];
  bool axial = t.kind == kTransformDiagonal || t.kind == kTransformAntiDiagonal;
  // Unequal depths also keep the divisor below from being zero.
  if (axial && Depth(p[8], depthY) != Depth(p[5], depthY)) {
    Fixed end = Depth(p[8], depthY);
    // Ratio that brings the joint's depth to that of p[1]. With end at 0, joint at 10 and p[1] at
    // 2, e is 0.2, so a control point at depth 10 moves to 2.
    Fixed e = SaturatedAbs(FixedDiv(WrappingSub(Depth(p[1], depthY), end), WrappingSub(Depth(p[5], depthY), end)));
    FixedPoint v{0, 0};
    Depth(v, depthY) = RoundWhole(WrappingSub(Depth(p[4], depthY), Depth(p[0], depthY)));
    FixedPoint dv;
    t.forward(&v, &dv);
    Fixed d = Depth(dv, deviceY);
    if (SaturatedAbs(d) < h) {
      for (FixedPoint* c : {&c2, &c3, &c6, &c7})
        Depth(*c, depthY) = WrappingAdd(end, FixedMul(WrappingSub(Depth(*c, depthY), end), e));
      joint = p[1];
    } else if (SaturatedAbs(WrappingSub(Depth(p[5], depthY), Depth(p[1], depthY))) > 66) {
      // Joint offsets of 66 raw units (about 0.001) or less skip this step, otherwise the one-unit
      // minimum below would blow them up.
      FixedPoint w{0, 0};
      Depth(w, depthY) = RoundWhole(WrappingSub(Depth(p[5], depthY), Depth(p[1], depthY)));
      FixedPoint dw;
      t.forward(&w, &dw);
      Fixed moved = RoundWhole(Depth(dw, deviceY));
      // A visible flex keeps at least one device unit of depth, with its sign: -0.3 rounds to 0
      // and becomes -1.
      if (moved == 0) moved = Depth(dw, deviceY) < 0 ? -kFixedOne : kFixedOne;
      FixedPoint ref, oldJoint;
      g_pointTransform(&p[1], &ref);
      g_pointTransform(&p[5], &oldJoint);
      Fixed half = stroked ? 0 : kFixedOne / 2;
      Fixed x = WrappingAdd(WrappingSub(Depth(ref, deviceY), half), moved);
      // Reflects x within its device unit; a whole x is unchanged. For a fill with ref 10.5 and
      // moved 1, x is 11 and placed is 11.5.
      Fixed placed = WrappingAdd(WrappingSub(WrappingAdd(FloorFixed(x), Ceil(x)), x), half);
      FixedPoint diff{0, 0};
      Depth(diff, deviceY) = WrappingSub(placed, Depth(oldJoint, deviceY));
      FixedPoint back;
      t.inverseD(&diff, &back);
      // The shift was mapped back to character space because these points are transformed again
      // when emitted. Moving both neighbouring control points with the joint preserves the
      // tangents there.
      for (FixedPoint* c : {&joint, &c3, &c6}) {
        c->x = WrappingAdd(c->x, back.x);
        c->y = WrappingAdd(c->y, back.y);
      }
    }
  }
  // A joint exactly level with the end in either axis turns the whole flex into one line.
  if (joint.x == p[8].x || joint.y == p[8].y) {
    FixedPoint d;
    g_pointTransform(&p[8], &d);
    if (line) line(&d, client);
    *current = d;
  } else {
    EmitCurve(&c2, &c3, &joint, current, curve, client);
    EmitCurve(&c6, &c7, &p[8], current, curve, client);
  }
  p[1] = p[9];
}

// The offset is operand 1 minus operand 0 plus sbx, and operand 2 plus sby: 50, 120, 200 with
// sidebearing (30, 0) gives (100, 200) before the transform. The shifts drop the 16 fraction bits
// of the character codes.
void SeacOffsets(const Fixed* operands, SeacRecord* out, Fixed sbx, Fixed sby, uint32_t flags) {
  FixedPoint offset{WrappingAdd(WrappingSub(operands[1], operands[0]), sbx), WrappingAdd(operands[2], sby)};
  FixedPoint device;
  g_currentTransform.forward(&offset, &device);
  device = RestoreOrientation(OrientationIndex(flags), device);
  out->dx = device.x;
  out->dy = device.y;
  out->base = operands[3] >> 16;
  out->accent = operands[4] >> 16;
}

// Both limits are inclusive.
Fixed CheckOverride(Fixed value, Fixed limit) {
  if (value < -limit || value > limit)
    RaiseError(kErrOverrideRange, reinterpret_cast<intptr_t>("sidebearing or width override out of bounds"));
  return value;
}

// Inverts {a, b, c, d} by elimination, returning 0 on overflow and writing inverse only on
// success.
int32_t InvertMatrix(const Fixed* m, Fixed* inverse) {
  Fixed a = m[0], b = m[1], c = m[2], d = m[3];
  // Swapping rows makes |a| at least |c|, so q stays within 1 in magnitude and the recursion goes
  // one level deep. Swapping the result's columns undoes it: {0, 1, 2, 0} gives {0, 0.5, 1, 0}.
  if (SaturatedAbs(a) < SaturatedAbs(c)) {
    Fixed pivoted[4] = {c, d, a, b};
    Fixed r[4];
    if (!InvertMatrix(pivoted, r)) return 0;
    inverse[0] = r[1];
    inverse[1] = r[0];
    inverse[2] = r[3];
    inverse[3] = r[2];
    return 1;
  }
  Frac q = FracDiv(c, a);
  if (Saturated(q)) return 0;
  Fixed bq = FracMul(b, q);
  if (Saturated(bq)) return 0;
  Fixed e = WrappingSub(d, bq);
  Fixed dI, cI;
  // A reciprocal above 1 may not fit a Frac, so small e uses Fixed; otherwise Frac keeps more
  // precision and is rounded from 30 to 16 fraction bits.
  if (SaturatedAbs(e) < kFixedOne) {
    dI = FixedDiv(kFixedOne, e);
    if (Saturated(dI)) return 0;
    Fixed qd = FracMul(q, dI);
    if (Saturated(qd)) return 0;
    cI = -qd;
  } else {
    Frac f = FracDiv(kFixedOne, e);
    if (Saturated(f)) return 0;
    dI = (f + 0x2000) >> 14;
    Frac qf = FracMul(q, f);
    if (Saturated(qf)) return 0;
    cI = static_cast<Fixed>((-static_cast<int64_t>(qf) + 0x2000) >> 14);
  }
  Fixed bd;
  // Computes dI * b / a, dividing first whichever factor is smaller than a, so the quotient fits a
  // Frac.
  if (SaturatedAbs(b) < SaturatedAbs(a)) {
    Frac r = FracDiv(b, a);
    if (Saturated(r)) return 0;
    bd = FracMul(dI, r);
  } else if (SaturatedAbs(dI) < SaturatedAbs(a)) {
    Frac r = FracDiv(dI, a);
    if (Saturated(r)) return 0;
    bd = FracMul(b, r);
  } else {
    Fixed r = FixedDiv(b, a);
    if (Saturated(r)) return 0;
    bd = FixedMul(dI, r);
  }
  if (Saturated(bd)) return 0;
  Fixed bI = -bd;
  Fixed aI;
  Fixed bc = FixedMul(b, cI);
  // When b * cI overflows, the 1 in (1 - b * cI) / a is negligible, so it is dropped and the
  // larger factor is divided by a before multiplying.
  if (Saturated(bc)) {
    bool bLarger = SaturatedAbs(b) >= SaturatedAbs(cI);
    Fixed large = bLarger ? b : cI;
    Fixed small = bLarger ? cI : b;
    Fixed la = FixedDiv(large, a);
    if (Saturated(la)) return 0;
    Fixed prod = FixedMul(la, small);
    if (Saturated(prod)) return 0;
    aI = -prod;
  } else {
    aI = FixedDiv(WrappingSub(kFixedOne, bc), a);
    if (Saturated(aI)) return 0;
  }
  inverse[0] = aI;
  inverse[1] = bI;
  inverse[2] = cI;
  inverse[3] = dI;
  return 1;
}

// The inverse translation is the negated translation times the inverted matrix: {2, 0, 0, 2, 10,
// 6} gives {0.5, 0, 0, 0.5, -5, -3}. Output is written after the last check, so m and inverse may
// be the same array.
int32_t InvertTransform(const Fixed* m, Fixed* inverse) {
  Fixed r[4];
  if (!InvertMatrix(m, r)) return 0;
  Fixed tx = m[4], ty = m[5];
  Fixed p1 = FixedMul(tx, r[0]), p2 = FixedMul(ty, r[2]);
  Fixed p3 = FixedMul(tx, r[1]), p4 = FixedMul(ty, r[3]);
  for (Fixed v : {p1, p2, p3, p4})
    if (Saturated(-v) || Saturated(v)) return 0;
  // Summed in 64 bits so that overflow can be detected instead of wrapping.
  int64_t x = -static_cast<int64_t>(p1) - p2;
  int64_t y = -static_cast<int64_t>(p3) - p4;
  if (x >= kFixedMax || x <= kFixedMin || y >= kFixedMax || y <= kFixedMin) return 0;
  for (int i = 0; i < 4; ++i) inverse[i] = r[i];
  inverse[4] = static_cast<Fixed>(x);
  inverse[5] = static_cast<Fixed>(y);
  return 1;
}

// Inner callbacks are optional, and receive the wrapped client, not the wrapper.
void WrappedBegin(void* wrapper) {
  auto* w = static_cast<SinkWrapper*>(wrapper);
  if (w->inner->begin) w->inner->begin(w->client);
}

void WrappedClosePath(void* wrapper) {
  auto* w = static_cast<SinkWrapper*>(wrapper);
  if (w->inner->closePath) w->inner->closePath(w->client);
}

void WrappedEnd(void* wrapper) {
  auto* w = static_cast<SinkWrapper*>(wrapper);
  if (w->inner->end) w->inner->end(w->client);
}

void WrappedCurveTo(const FixedPoint* current, const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* end,
                    void* wrapper) {
  auto* w = static_cast<SinkWrapper*>(wrapper);
  if (!w->inner->curveTo) return;
  // The inner sink gets points with the orientation in flags undone, held in local copies.
  int32_t index = OrientationIndex(w->flags);
  FixedPoint p0 = RestoreOrientation(index, *current), p1 = RestoreOrientation(index, *c1);
  FixedPoint p2 = RestoreOrientation(index, *c2), p3 = RestoreOrientation(index, *end);
  w->inner->curveTo(&p0, &p1, &p2, &p3, w->client);
}
