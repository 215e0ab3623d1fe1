// Dashes: the phase from the dash offset, segment bodies cut into dashes with their caps, and the shortcut for a lone axis-parallel segment.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "interp/paths/strokestate.h"

namespace {

FloatPoint AddFloatPoints(FloatPoint a, FloatPoint b) { return FloatPoint{a.x + b.x, a.y + b.y}; }
FloatPoint SubFloatPoints(FloatPoint a, FloatPoint b) { return FloatPoint{a.x - b.x, a.y - b.y}; }
FloatPoint Mul(FloatPoint a, float k) { return FloatPoint{a.x * k, a.y * k}; }

}  // namespace

// Finds the pattern element in which a subpath starts, whether it is drawn, and how much of it is
// left. With dashes 3 and 2 and offset 4, taking off 3 leaves 1 and moves to the gap; taking off 2
// gives -1, so the stroke starts in the gap with 1 to go.
void SetDashPhase(StrokerState* s) {
  const StrokeParams* p = s->params;
  const int32_t n = p->dashCount;
  float phase;
  if (!s->transformed) {
    const float scale = VectorLength(p->matrix.a, p->matrix.b);
    float* dev = DeviceDashLengths();
    for (int32_t i = 0; i < n; ++i) dev[i] = p->dash[i] * scale;
    // The lengths now lie in a shared buffer in device units. With a transformed pen they stay in
    // the caller's parameters, in pen units, as the walk then measures in pen space.
    s->dashLengths = dev;
    phase = p->dashOffset * scale;
  } else {
    s->dashLengths = p->dash;
    phase = p->dashOffset;
  }
  const float* e = s->dashLengths;
  // Whole periods of the pattern are taken off first, so that the walk ends.
  double period = 0.0;
  for (int32_t i = 0; i < n; ++i) period += e[i];
  // With an odd count, on and off swap at every pass, so the pattern repeats after two. A single 3
  // means 3 on and 3 off, a period of 6.
  if (n % 2) period *= 2.0;
  if (period > 0.0 && std::fabs(phase) > period) {
    phase = static_cast<float>(std::copysign(std::fmod(std::fabs(static_cast<double>(phase)), period), phase));
  }
  int32_t index, on;
  float remain;
  int32_t steps = 0;
  // A period has at most 2n elements, so a walk that makes progress ends well below this limit.
  const int32_t maxSteps = 4 * n + 4;
  // Negative zero counts as zero and takes the forward walk.
  if (!std::signbit(phase) || phase == 0.0f) {
    index = 0;
    on = 1;
    for (;;) {
      phase -= e[index];
      // An offset that falls exactly on an element's end stays there with nothing left, and the
      // stroking loop steps on at once.
      if (phase <= 0.0f) break;
      on = !on;
      index = index + 1 == n ? 0 : index + 1;
      if (++steps > maxSteps) break;
    }
    remain = -phase;
  } else {
    // A negative offset walks back from the pattern's start, and what lies just before the start
    // is a gap. With 3 and 2 and offset -1, the gap of 2 has 1 left.
    index = n - 1;
    on = 0;
    for (;;) {
      phase += e[index];
      if (phase >= 0.0f) break;
      on = !on;
      index = index == 0 ? n - 1 : index - 1;
      if (++steps > maxSteps) break;
    }
    remain = e[index] - phase;
  }
  if (steps > maxSteps) {
    // No progress through the pattern: the stroke is refused after the walk.
    s->stuck = 1;
    index = 0;
    on = 1;
    remain = e[0];
  }
  // The copies ending in 0 are kept so that each moveto can restart the pattern from the same
  // phase.
  s->dashIndex0 = s->dashIndex = index;
  s->dashOn0 = s->dashOn = on;
  s->dashRemain0 = s->dashRemain = remain;
}

// Extends the stroke from the edge points kept in rl.le and rl.re to the segment's end, and leaves
// the new edge there for the next call. Distances run along u in pen space; points become device
// points just before they are emitted.
void EmitStrokeSegment(FloatPoint start, FloatPoint end, FloatPoint u, FloatPoint o, double length,
                       StrokerState* s) {
  const FloatPoint e = FromPen(end, s);
  const FloatPoint od = PenVectorToDevice(o, s);
  const FloatPoint l1 = AddFloatPoints(e, od), r1 = SubFloatPoints(e, od);
  if (!s->dashed) {
    EmitRealQuad(s->rl.le, s->rl.re, r1, l1, s);
    s->rl.le = l1;
    s->rl.re = r1;
    return;
  }
  const int32_t n = s->params->dashCount;
  const float* lengths = s->dashLengths;
  const int32_t cap = CapOf(s);
  double r = length;
  FloatPoint c{0.0f, 0.0f};
  if (cap == kCapSquare) c = Mul(u, OffsetLength(u.x, u.y, s));
  const bool simple = !s->strokeAdjust || l1.x == r1.x || l1.y == r1.y;
  double b = s->dashRemain;
  int32_t wraps = 0;
  // An element ending exactly at the segment's end is finished here. Length 4 with dashes 3 and 2
  // draws 3, then has 1 left against a gap of 2, so 1 of the gap carries over to the next segment.
  while (b <= r) {
    r -= b;
    const FloatPoint p = AddFloatPoints(start, Mul(u, static_cast<float>(b)));
    start = p;
    FloatPoint q = p;
    // dashOn still describes the element that ends at p: a dash is lengthened past its end, while
    // after a gap the next dash begins earlier by the same amount.
    if (cap == kCapSquare) q = s->dashOn ? AddFloatPoints(p, c) : SubFloatPoints(p, c);
    const FloatPoint qd = FromPen(q, s);
    const FloatPoint lp = AddFloatPoints(qd, od), rp = SubFloatPoints(qd, od);
    if (s->dashOn) EmitRealQuad(s->rl.le, s->rl.re, rp, lp, s);
    s->rl.le = lp;
    s->rl.re = rp;
    if (cap == kCapRound && s->halfWidth != 0.0f) {
      if (simple) {
        const FloatPoint pd = FromPen(p, s);
        PlaceRoundDot(pd.x, pd.y, s);
      } else if (s->dashOn) {
        RealHalfCircle(lp, rp, s);
      } else {
        RealHalfCircle(rp, lp, s);
      }
    }
    if (++s->dashIndex == n) {
      s->dashIndex = 0;
      // Two passes through the pattern that used up none of the length would repeat forever. The
      // flag lets StrokeSegmentList raise the error once the walk is over.
      if (++wraps >= 2 && r == length) {
        s->stuck = 1;
        s->rl.le = l1;
        s->rl.re = r1;
        return;
      }
    }
    s->dashOn = !s->dashOn;
    b = lengths[s->dashIndex];
  }
  s->dashRemain = static_cast<float>(b - r);
  if (s->dashOn) EmitRealQuad(s->rl.le, s->rl.re, r1, l1, s);
  s->rl.le = l1;
  s->rl.re = r1;
}

// Answers 1 when the segment was drawn as plain rectangles and 0 when the general walk has to do
// it. A deviation of up to 1000 in 65536, about 0.015 pixel, still counts as parallel to an axis.
int32_t StrokeStraightSegment(Fixed x0, Fixed y0, Fixed x1, Fixed y1, FillSink* sink, StrokerState* s) {
  FixedPoint d{x1 - x0, y1 - y0};
  if (d.x == 0 && d.y == 0) return 0;
  if (std::abs(d.x) > 1000 && std::abs(d.y) > 1000) return 0;
  const bool vertical = std::abs(d.x) <= 1000;
  const StrokeParams* p = s->params;
  const int32_t n = p->dashCount;
  Fixed lengths[kMaxDashElements];
  Fixed remain0 = 0;
  if (s->dashed) {
    // Lengths beyond 32000 or rounding to nothing are left to the general walk.
    for (int32_t i = 0; i < n; ++i) {
      if (s->dashLengths[i] > 32000.0f) return 0;
      lengths[i] = FloatToFixed(s->dashLengths[i]);
      if (lengths[i] <= 0) return 0;
    }
    remain0 = FloatToFixed(s->dashRemain0);
  }
  FixedPoint end{x1, y1};
  if (s->strokeAdjust) {
    // The adjusting calls work on fx.cur and end, so the start is put there first and both ends
    // are read back afterwards.
    s->fx.cur = FixedPoint{x0, y0};
    NudgeFixedSegment(d, &end, s);
    if (GridMode(s)) SnapFixedSegmentToGrid(d, &end, s);
    x0 = s->fx.cur.x;
    y0 = s->fx.cur.y;
    x1 = end.x;
    y1 = end.y;
  }
  Fixed f = s->halfWidthF;
  if (GridMode(s) && s->strokeAdjust) f = vertical ? s->pixelHalfX : s->pixelHalfY;
  Fixed g = 0;
  // 0x8000 is half a pixel, and g is added on both sides, so one unit of widening makes the line a
  // whole pixel wider.
  if (!s->strokeAdjust) g = (vertical ? p->deviceWideningX : p->deviceWideningY) * 0x8000 + s->devWideningF;
  // The rectangle between two distances along the segment from its start.
  auto emit = [&](Fixed from, Fixed to) {
    if (vertical) {
      // Distances count from the segment's start even when it runs towards smaller coordinates;
      // max and min then put the edges in the order emit takes.
      const Fixed dir = y1 >= y0 ? 1 : -1;
      const Fixed ya = y0 + dir * from, yb = y0 + dir * to;
      const Fixed xl = x0 - g - f, xr = x0 + g + f;
      s->emit(std::max(ya, yb), std::min(ya, yb), xl, xr, xl, xr, sink);
    } else {
      const Fixed dir = x1 >= x0 ? 1 : -1;
      const Fixed xa = x0 + dir * from, xb = x0 + dir * to;
      s->emit(y0 + g + f, y0 - g - f, std::min(xa, xb), std::max(xa, xb), std::min(xa, xb), std::max(xa, xb),
              sink);
    }
  };
  const Fixed span = vertical ? std::abs(y1 - y0) : std::abs(x1 - x0);
  if (!s->dashed) {
    emit(0, span);
    return 1;
  }
  // Only the saved starting phase is read, so the running dash state is left alone.
  int32_t index = s->dashIndex0;
  int32_t on = s->dashOn0;
  Fixed l = remain0;
  Fixed pos = 0;
  while (span - pos >= l) {
    if (on) emit(pos, pos + l);
    pos += l;
    index = index + 1 == n ? 0 : index + 1;
    on = !on;
    l = lengths[index];
  }
  if (on) emit(pos, span);
  return 1;
}
