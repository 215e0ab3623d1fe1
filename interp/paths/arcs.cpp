// Circular arcs as cubic Bezier sections in device space: arc, arcn, arcto and arct, with the centring of full circles between pixel boundaries.
#include "interp/paths/arcs.h"

#include <cmath>

#include "interp/base/errors.h"
#include "interp/graphics/gstate.h"
#include "interp/operands.h"
#include "interp/paths/pathops.h"

namespace {

constexpr double kInverse90 = 0.011111111111111112;  // floor of the quadrant
constexpr float kInverse90Single = 0.011111111f;      // count of the quarters
constexpr float kQuarterControl = 0.552f;
constexpr float kSectionFactor = 1.3333333f;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Turns the angle normalisation may take; an arc beyond that is refused.
constexpr int64_t kMaxNormalisingTurns = int64_t{1} << 24;

FloatPoint Through(const Matrix* m, float x, float y) {
  FloatPoint p;
  TransformPoint(x, y, m, &p);
  return p;
}

// m := rotate(degrees) x m.
void RotateFrame(Matrix* m, float degrees) {
  // The rotation goes in first, inside the frame's unit circle, so the frame's (1, 0) moves along
  // the arc while radius, centre and device matrix stay as they are.
  Matrix r;
  MakeRotateMatrix(degrees, &r);
  ConcatMatrices(&r, m, m);
}

// ang2 moved by whole turns until it lies on the arc's side of ang1; an
// angle the turns cannot reach, or only after too many, is refused.
double NormaliseEndAngle(double ang1, double ang2, int32_t ccw) {
  // A NaN would make each comparison below false and slip through as an angle already in place.
  if (!std::isfinite(ang1) || !std::isfinite(ang2)) RaiseLimitCheck();
  // An end angle already on the right side has no positive gap and stays as it is, so 0 to 720
  // keeps both turns. For 350 to 10 counterclockwise the gap is 340 and one turn gives 370.
  double gap = ccw ? ang1 - ang2 : ang2 - ang1;
  if (gap > 0 && gap / 360.0 > static_cast<double>(kMaxNormalisingTurns)) RaiseLimitCheck();
  if (ccw) {
    while (ang2 < ang1) {
      double next = ang2 + 360.0;
      // For very large angles adding 360 is lost to rounding, and without this test the loop would
      // not end.
      if (next == ang2) RaiseLimitCheck();
      ang2 = next;
    }
  } else {
    while (ang2 > ang1) {
      double next = ang2 - 360.0;
      if (next == ang2) RaiseLimitCheck();
      ang2 = next;
    }
  }
  return ang2;
}

ArcTarget CurrentPathTarget() { return ArcTarget{IsPathEmpty, PathMoveTo, PathLineTo, PathCurveTo, &g_gstate->path}; }

void ArcOperatorFor(int32_t ccw) {
  double ang2 = PopNumber();
  double ang1 = PopNumber();
  double r = PopNumber();
  FloatPoint c;
  PopPoint(&c);
  ArcTarget t = CurrentPathTarget();
  AppendArc(c.x, c.y, r, ang1, ang2, ccw, &t, &g_gstate->ctm);
}

void ArcToOperatorFor(bool push) {
  float r = PopNumber();
  FloatPoint p2, p1;
  PopPoint(&p2);
  PopPoint(&p1);
  LoadCurrentPoint();
  FloatPoint p0;
  // The tangent construction works in user space, while the current point is held in device space.
  DeviceToUser(g_gstate->currentPoint.x, g_gstate->currentPoint.y, &p0);
  FloatPoint t1, t2;
  ArcTarget t = CurrentPathTarget();
  AppendArcTo(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, r, &t1, &t2, &t, &g_gstate->ctm);
  if (!push) return;
  PushPoint(t1);
  PushPoint(t2);
}

}  // namespace

float PixelCentringOffset(float centre, float radius) {
  float r = std::fabs(radius);
  float lo = centre - r, hi = centre + r;
  // f is the slack between the low edge and the pixel boundary below it, g that between the high
  // edge and the boundary above. Centre 10.3 with radius 5 spans 5.3 to 15.3, so f is 0.3, g is
  // 0.7 and the offset 0.2, which leaves 0.5 on both sides.
  float f = lo - static_cast<float>(std::floor(lo));
  float g = hi == std::floor(hi) ? 0.0f : static_cast<float>(std::floor(hi)) - hi + 1.0f;
  return (g - f) * 0.5f;
}

void AppendArcSection(double degrees, const Matrix* frame, int32_t ccw, const ArcTarget* target, int32_t useEnd,
                      float endX, float endY) {
  double radians = degrees * kRadiansPerDegree;
  double half = radians / 2.0;
  // This equals 4/3 tan(degrees / 4), the control arm length on a unit circle; 80 degrees give
  // about 0.485. Zero degrees would divide by zero, so callers skip empty sections.
  float k = static_cast<float>(static_cast<double>(kSectionFactor) * (1.0 - FloatCos(half)) / FloatSin(half));
  float s = static_cast<float>(FloatSin(radians));
  float c = static_cast<float>(FloatCos(radians));
  float sign = ccw ? 1.0f : -1.0f;
  FloatPoint c1 = Through(frame, 1.0f, sign * k);
  // The second control point steps back from the end (c, s) along the tangent there by k. The sign
  // mirrors the section for clockwise arcs.
  FloatPoint c2 = Through(frame, c + k * s, sign * (s - k * c));
  FloatPoint end = useEnd ? FloatPoint{endX, endY} : Through(frame, c, sign * s);
  target->curveto(c1.x, c1.y, c2.x, c2.y, end.x, end.y, target->path);
}

void AppendArc(float x, float y, double r, double ang1, double ang2, int32_t ccw, const ArcTarget* target,
               const Matrix* m) {
  Matrix frame, step;
  // The frame is rotate(ang1), scale(r), translate(x, y), then m, in that order. It carries the
  // unit circle to device space with (1, 0) at the start of the arc.
  MakeRotateMatrix(static_cast<float>(ang1), &frame);
  MakeScaleMatrix(static_cast<float>(r), static_cast<float>(r), &step);
  ConcatMatrices(&frame, &step, &frame);
  MakeTranslateMatrix(x, y, &step);
  ConcatMatrices(&frame, &step, &frame);
  ConcatMatrices(&frame, m, &frame);

  ang2 = NormaliseEndAngle(ang1, ang2, ccw);
  double q1 = std::floor(ang1 * kInverse90), q2 = std::floor(ang2 * kInverse90);
  // Both remainders lie from 0 up to 90. They split the arc at quadrant boundaries into a first
  // section, whole quarters and a last section: 10 to 100 counterclockwise gives first 80, no
  // quarters and last 10.
  double rem1 = ang1 - 90.0 * q1, rem2 = ang2 - 90.0 * q2;
  double first = 0.0, last = 0.0, span = 0.0;
  if (q1 == q2) {
    first = std::fabs(ang2 - ang1);
  } else if (ccw) {
    if (rem1 != 0.0) first = 90.0 - rem1, ang1 += first;
    if (rem2 != 0.0) last = rem2, ang2 -= rem2;
    span = ang2 - ang1;
  } else {
    if (rem1 != 0.0) first = rem1, ang1 -= rem1;
    if (rem2 != 0.0) last = 90.0 - rem2, ang2 += last;
    span = ang1 - ang2;
  }
  // The single-precision factor rounds slightly above 1/90, so a span of 90 gives 1.00000002 and
  // does not truncate to zero quarters.
  double quarters = span * static_cast<double>(kInverse90Single);
  // Written as a negation so that a NaN is refused too; the cast below needs a value that fits.
  if (!(quarters < 2147483647.0)) RaiseLimitCheck();
  int32_t n = static_cast<int32_t>(quarters);
  // The comparison is exact and means one turn: 45 to 405 adds up as 45 + 45 + 270, whereas 720
  // degrees does not count.
  bool fullCircle = first + last + span == 360.0;

  int32_t classOfMatrix = ClassifyMatrix(m);
  if ((g_gstate->flags & kGSArcAdjust) && fullCircle && target->isEmpty(target->path) && classOfMatrix != 2) {
    float rr = static_cast<float>(r);
    float rx, ry;
    if (classOfMatrix == 0) {
      FloatPoint d;
      DTransformPoint(rr, 0.0f, m, &d);
      rx = ry = VectorLength(d.x, d.y);
    } else {
      FloatPoint ux, uy;
      // A device unit vector taken back to user space has length 1/scale along that axis. With x
      // scaled by 2 the length is 0.5, and radius 5 becomes 10 device units.
      IDTransformPoint(1.0f, 0.0f, m, &ux);
      IDTransformPoint(0.0f, 1.0f, m, &uy);
      rx = rr / VectorLength(ux.x, ux.y);
      ry = rr / VectorLength(uy.x, uy.y);
    }
    FloatPoint centre = Through(m, x, y);
    // Shifting the frame moves the whole circle, so this has to come before the start point is
    // computed.
    frame.tx += PixelCentringOffset(centre.x, rx);
    frame.ty += PixelCentringOffset(centre.y, ry);
  }

  FloatPoint start = Through(&frame, 1.0f, 0.0f);
  if (target->isEmpty(target->path)) {
    target->moveto(start.x, start.y, target->path);
  } else {
    target->lineto(start.x, start.y, target->path);
  }
  if (first != 0.0) {
    AppendArcSection(first, &frame, ccw, target, 0, 0.0f, 0.0f);
    RotateFrame(&frame, static_cast<float>(ccw ? first : -first));
  }
  if (n >= 1) {
    Matrix quarter;
    MakeRotateMatrix(ccw ? 90.0f : -90.0f, &quarter);
    float sign = ccw ? 1.0f : -1.0f;
    for (int32_t i = 0; i < n; ++i) {
      FloatPoint c1 = Through(&frame, 1.0f, sign * kQuarterControl);
      FloatPoint c2 = Through(&frame, kQuarterControl, sign * 1.0f);
      FloatPoint end = Through(&frame, 0.0f, sign * 1.0f);
      // Repeated rotation gathers rounding errors; reusing the start point closes the circle
      // exactly. When a last section follows, that section gets the start point instead.
      if (fullCircle && last == 0.0 && i == n - 1) end = start;
      target->curveto(c1.x, c1.y, c2.x, c2.y, end.x, end.y, target->path);
      ConcatMatrices(&quarter, &frame, &frame);
    }
  }
  if (last != 0.0) AppendArcSection(last, &frame, ccw, target, fullCircle ? 1 : 0, start.x, start.y);
}

void AppendArcTo(float x0, float y0, float x1, float y1, float x2, float y2, float r, FloatPoint* t1,
                 FloatPoint* t2, const ArcTarget* target, const Matrix* m) {
  float ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
  float la = VectorLength(ax, ay), lb = VectorLength(bx, by);
  if (la == 0.0f || lb == 0.0f) RaiseUndefinedResult();
  float uax = ax / la, uay = ay / la, ubx = bx / lb, uby = by / lb;
  // c is the cosine of the turn at P1: 1 when the path runs straight on, 0 for a right angle, -1
  // when it doubles back. Near either extreme no arc is fitted, which also keeps 1 + c from
  // reaching zero below.
  float c = -(uax * ubx + uay * uby);
  float t = 0.0f;
  bool line = std::fabs(c) > 0.9999f && std::fabs(c) < 1.0001f;
  if (!line) {
    t = static_cast<float>(FloatSqrt((1.0 - c) / (1.0 + c)));
    line = std::fabs(t) < 0.0001f;
  }
  if (line) {
    FloatPoint p = Through(m, x1, y1);
    target->lineto(p.x, p.y, target->path);
    *t1 = *t2 = FloatPoint{x1, y1};
    return;
  }
  float d = t * r;
  *t1 = FloatPoint{x1 + d * uax, y1 + d * uay};
  *t2 = FloatPoint{x1 + d * ubx, y1 + d * uby};
  // t is the tangent of half the turn and l that of a quarter of it. For a right angle with r = 5,
  // d is 5, l is 0.414 and q is 2.24, so the control points lie 2.24 from the corner.
  float l = (static_cast<float>(FloatSqrt(static_cast<double>(t) * t + 1.0)) - 1.0f) / t;
  float q = d - kSectionFactor * l * r;
  FloatPoint c1 = Through(m, x1 + q * uax, y1 + q * uay);
  FloatPoint c2 = Through(m, x1 + q * ubx, y1 + q * uby);
  FloatPoint dt1 = Through(m, t1->x, t1->y);
  FloatPoint dt2 = Through(m, t2->x, t2->y);
  FloatPoint dp0 = Through(m, x0, y0);
  // The joining line is left out when the tangent point is within half a device unit of P0 in both
  // coordinates; the curve then starts at the current point itself.
  if (std::fabs(dt1.x - dp0.x) > 0.5f || std::fabs(dt1.y - dp0.y) > 0.5f) target->lineto(dt1.x, dt1.y, target->path);
  target->curveto(c1.x, c1.y, c2.x, c2.y, dt2.x, dt2.y, target->path);
}

void ArcOperator() { ArcOperatorFor(1); }
void ArcNOperator() { ArcOperatorFor(0); }
void ArcToOperator() { ArcToOperatorFor(true); }
void ArcTOperator() { ArcToOperatorFor(false); }
