// Filling a path with every edge moved sideways by an offset: the emboldening of glyphs.
#include "interp/paths/offsetfill.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/numconv.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/derived.h"
#include "interp/paths/fillpath.h"
#include "interp/paths/painting.h"
#include "interp/paths/pathwalk.h"
#include "interp/paths/strokestate.h"

namespace {

// Fills the current path after shifting its edges along their left normals. FillOffsetPath chooses
// between a plain fill and the offset fill, puts the offsets in g_off and runs the fill under
// protection, doubling the flatness after a failure. The filler pulls the outline through an
// OutlineSource; WalkOffset walks the segment list, and the callbacks pass moved vertices to the
// filler's procs. A vertex needs both its edges, so output lags one edge behind and the first
// corner comes last, at the close. The state in g_off is shared, so fills cannot be nested.
constexpr Fixed kShortEdge = 64;     // both components below: the edge is ignored
constexpr Fixed kAxisEdge = 650;     // the other component beyond: the edge is axis-parallel
// In 2.30 this is 1/1024, compared with the sine of the turn.
constexpr Frac kNearlyParallel = 0x100000;
constexpr Fixed kSpike = 0x18000;    // 1.5 pixels
constexpr int32_t kRetries = 3;

Frac g_sqrt2 = 0;
int32_t g_failAttemptsForTest = 0;

// The module state of one offset fill.
struct OffsetState {
  Frac u0, k;
  bool active;
  bool atStart;
  // start and previous are unmoved path points; previousEnd is the previous edge's end after its
  // shift.
  FixedPoint start, previous, previousEnd;
  Frac px, py, pw;  // previous unit direction and offset length
  Frac fx, fy, fw;  // the subpath's first edge
  FixedPoint firstStart;
  OutlinePointProc pointOut;
  OutlineCloseProc close;
  bool realOut;  // the filler wants reals
};
OffsetState g_off;

Fixed Saturate(int64_t v) { return v > kFixedMax ? kFixedMax : v < kFixedMin ? kFixedMin : static_cast<Fixed>(v); }
Frac SaturateFrac(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<Frac>(v); }

void Out(FixedPoint p) {
  if (g_off.realOut) {
    // The point proc takes 32-bit words, so a real travels as its bit pattern.
    const float x = FixedToFloat(p.x), y = FixedToFloat(p.y);
    uint32_t wx, wy;
    std::memcpy(&wx, &x, 4);
    std::memcpy(&wy, &y, 4);
    g_off.pointOut(wx, wy, nullptr);
  } else {
    g_off.pointOut(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y), nullptr);
  }
}

FixedPoint Add(FixedPoint a, Fixed dx, Fixed dy) {
  return FixedPoint{Saturate(int64_t(a.x) + dx), Saturate(int64_t(a.y) + dy)};
}

// The output point of the vertex between the previous edge and a new edge
// of unit direction u and offset length w.
void OffsetJoin(Frac ux, Frac uy, FixedPoint offsetStart, Frac w, FixedPoint* out) {
  const Frac px = g_off.px, py = g_off.py, pw = g_off.pw;
  const FixedPoint P = g_off.previous;
  const Frac s = SaturateFrac(int64_t(FracMul(py, ux)) + FracMul(px, -uy));
  if (std::abs(int64_t(s)) < kNearlyParallel) {
    *out = g_off.previousEnd;
    return;
  }
  // Finds where the two moved lines cross, as a displacement from P. Going up and then right with
  // both lengths 1, p = (0, 1) and u = (1, 0) give s = 1, h = -1 and o = 1, so a top left corner
  // moves left and up.
  const Fixed h = FixedDiv(SaturateFrac(int64_t(FracMul(w, px)) - FracMul(pw, ux)), s);
  const Fixed o = FixedDiv(SaturateFrac(int64_t(FracMul(w, py)) - FracMul(pw, uy)), s);
  const int64_t ah = std::llabs(int64_t(h)), ao = std::llabs(int64_t(o));
  // Estimates the length without a square root, erring on the long side. A square corner with two
  // 1 pixel offsets gives 1 + 1/2 = 1.5, exactly kSpike, and so stays whole.
  const int64_t r = std::max(ah, ao) + std::min(ah, ao) / 2;
  if (r <= kSpike) {
    *out = Add(P, h, o);
    return;
  }
  // On the inner side of the turn the intersection serves; on the outer side
  // the corner becomes a tip cut at 1.5 pixels between the previous edge's
  // offset end and the new edge's offset start.
  const bool left = FixedCrossSign(px >> 14, py >> 14, ux >> 14, uy >> 14) == 1;
  const bool inner = left == (g_off.u0 >= 0);
  const FixedPoint F = inner ? Add(P, h, o) : g_off.previousEnd;
  Out(F);
  const Fixed rr = Saturate(r);
  // Scales (h, o) by 1.5 / r. For h = 3 and o = 4, r is 5.5 and the tip lies about (0.82, 1.09)
  // from P.
  const Fixed tipX = FixedDiv(Saturate(int64_t(h) + h / 2), rr), tipY = FixedDiv(Saturate(int64_t(o) + o / 2), rr);
  Out(Add(P, tipX, tipY));
  *out = inner ? F : offsetStart;
}

void OffsetMoveTo(uint32_t x, uint32_t y, void*) {
  g_off.previous = g_off.start = FixedPoint{static_cast<Fixed>(x), static_cast<Fixed>(y)};
  g_off.atStart = true;
  // An active walk holds the start back, because its moved position also depends on the closing
  // edge.
  if (!g_off.active) Out(g_off.start);
}

void OffsetLineTo(uint32_t x, uint32_t y, void*) {
  const FixedPoint to{static_cast<Fixed>(x), static_cast<Fixed>(y)};
  if (!g_off.active) {
    Out(to);
    g_off.atStart = false;
    return;
  }
  const int64_t dx = int64_t(to.x) - g_off.previous.x, dy = int64_t(to.y) - g_off.previous.y;
  const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  Frac ux, uy;
  // previous stays put, so short edges add up: after two steps of 40 units in x, the second call
  // sees 80 and takes the edge.
  if (adx < kShortEdge && ady < kShortEdge) return;
  if (adx < kShortEdge && ady > kAxisEdge) {
    ux = 0, uy = dy > 0 ? kFracOne : -kFracOne;
  } else if (ady < kShortEdge && adx > kAxisEdge) {
    ux = dx > 0 ? kFracOne : -kFracOne, uy = 0;
  } else {
    // Dividing by the larger component avoids squaring the lengths. For dx = 30 and dy = 40
    // pixels, c = 0.75, h = 1.25, L = 50 and the direction is (0.6, 0.8).
    const Fixed M = Saturate(std::max(adx, ady)), m = Saturate(std::min(adx, ady));
    const Frac c = FracDiv(m, M);
    const Frac h = c == kFracOne ? g_sqrt2 : FracSqrt(SaturateFrac(int64_t(FracMul(c, c)) + kFracOne));
    const Fixed L = FracMul(M, h);
    ux = FracDiv(Saturate(dx), L);
    uy = FracDiv(Saturate(dy), L);
  }
  const Frac w = SaturateFrac(int64_t(FracMul(g_off.k, FracMul(std::abs(ux), std::abs(uy)))) + g_off.u0);
  const Fixed vx = FracMul(-w, uy) >> 14, vy = FracMul(w, ux) >> 14;
  const FixedPoint B = Add(g_off.previous, vx, vy);
  if (g_off.atStart) {
    g_off.fx = ux, g_off.fy = uy, g_off.fw = w;
    g_off.firstStart = B;
  } else {
    FixedPoint out;
    OffsetJoin(ux, uy, B, w, &out);
    Out(out);
  }
  g_off.previousEnd = Add(to, vx, vy);
  g_off.previous = to;
  g_off.px = ux, g_off.py = uy, g_off.pw = w;
  g_off.atStart = false;
}

void OffsetClosePath(void*) {
  if (g_off.atStart) return;
  FixedPoint out = g_off.start;
  if (g_off.active) {
    // Adds the closing edge, which is ignored as too short if the path is already back at its
    // start. The join with the saved first edge then gives the corner held back since the move.
    OffsetLineTo(static_cast<uint32_t>(g_off.start.x), static_cast<uint32_t>(g_off.start.y), nullptr);
    OffsetJoin(g_off.fx, g_off.fy, g_off.firstStart, g_off.fw, &out);
  }
  Out(out);
  g_off.close(nullptr);
  g_off.atStart = true;
}

int32_t OffsetOpenEnd(void* user) {
  OffsetClosePath(user);
  return 0;
}

struct OffsetSource {
  const SegmentList* list;
  float flatness;
};

// Each walk starts afresh with its own procs, while u0, k and active stay as FillOffsetPath set
// them, so the outline can be enumerated more than once.
void WalkOffset(OffsetSource* src, OutlinePointProc point, OutlineCloseProc close, bool realOut) {
  g_off.pointOut = point;
  g_off.close = close;
  g_off.realOut = realOut;
  g_off.atStart = true;
  const PathSegmentCallbacks cb{OffsetMoveTo, OffsetLineTo, nullptr, OffsetClosePath, OffsetOpenEnd, nullptr};
  WalkSegmentList(src->list, 1, &src->flatness, &cb, nullptr, nullptr, 0);
}

int32_t OffsetIsSimple(void* source, int32_t considerCurves) {
  return ChooseSpanFiller(static_cast<OffsetSource*>(source)->list, considerCurves);
}
void OffsetEnumerate(void* source, OutlinePointProc point, OutlineCloseProc close, int32_t fixedFlag) {
  WalkOffset(static_cast<OffsetSource*>(source), point, close, fixedFlag == 0);
}
int32_t OffsetHasFixed(void*) { return 1; }
void OffsetEnumerateFixed(void* source, OutlinePointProc point, OutlineCloseProc close) {
  WalkOffset(static_cast<OffsetSource*>(source), point, close, false);
}

// The offset outline filled into the device sink.
void FillOffsetOutline(const SegmentList* list, float flatness, const float box[4]) {
  if (g_failAttemptsForTest > 0) {
    --g_failAttemptsForTest;
    RaiseLimitCheck();
  }
  OffsetSource src{list, flatness};
  const OutlineSource outline{&src, OffsetIsSimple, OffsetEnumerate, OffsetHasFixed, OffsetEnumerateFixed};
  FillSink* sink = DeviceFillSink();
  sink->procs->begin(sink, 1);
  sink->clipRelation = 2;
  sink->procs->setBox(box, sink);
  FillOutline(&outline, 0, sink, box);
  sink->procs->end(sink);
}

}  // namespace

void InitOffsetFill(InitReason reason) {
  if (reason != InitReason::ResetStatics) return;
  // 2.0 itself does not fit in 2.30, so the root is taken of the largest value below it.
  g_sqrt2 = FracSqrt(0x7fffffff);
  g_off = OffsetState{};
  g_failAttemptsForTest = 0;
}

void FailOffsetFillAttemptsForTest(int32_t n) { g_failAttemptsForTest = n; }

int32_t FillOffsetPath(Fixed offset, Fixed diagonal) {
  PathRecord* path = GetGStatePath();
  if (IsPathEmpty(path) || IsPathEmpty(GetGStateClip())) return 0;
  const float* b = GetPathBBox(path);
  const float hw = RoundFloat((b[2] - b[0]) * 0.5f), hh = RoundFloat((b[3] - b[1]) * 0.5f);
  // From 16.16 to 2.30: 1 pixel becomes 0x40000000. The 64-bit product lets an offset of 3 pixels
  // reach the range test below and go to the plain fill.
  const int64_t u0 = int64_t(offset) * (int64_t(1) << 14);
  const SegmentList* list = PathList(path);
  const bool plain = (g_gstate->flags & kGSCharPath) || (offset == 0 && diagonal == 0) || !(hw <= 16000.0f) ||
                     !(hh <= 16000.0f) || PathKind(path) != kPathSegments || !list || list->fixed != 1 ||
                     u0 > INT32_MAX || u0 < INT32_MIN;
  if (plain) {
    FillPath(path, 0);
    return 1;
  }
  g_off.u0 = static_cast<Frac>(u0);
  g_off.active = true;
  g_off.k = FloatToFrac(static_cast<float>(diagonal) / 65536.0f);
  const Matrix* m = GetCTMRef();
  // True for a negative determinant: a mirroring matrix reverses the winding in device space, so
  // the edges must move to the other side.
  if (double(m->b) * m->c - double(m->a) * m->d > 0.0) {
    g_off.u0 = -g_off.u0;
    g_off.k = g_off.k == INT32_MIN ? INT32_MAX : -g_off.k;
  }
  // A larger offset asks for finer flattening: 1 pixel divides the flatness by 3.
  float f = g_gstate->flatness / (2.0f * std::fabs(static_cast<float>(offset)) / 65536.0f + 1.0f);
  // The outline reaches beyond the path's box by the offset and the spikes.
  const float grow = 2.0f * std::fabs(FixedToFloat(offset)) + std::fabs(FixedToFloat(diagonal)) + 2.0f;
  const float box[4] = {b[0] - grow, b[1] - grow, b[2] + grow, b[3] + grow};
  // Up to four attempts run, at f, 2f, 4f and 8f; the lambda reads f by reference and so sees each
  // doubling. The last failure is raised again, after active is cleared.
  for (int32_t attempt = 0;; ++attempt) {
    HandlerFrame frame;
    if (RunProtected(frame, [&] { FillOffsetOutline(list, f, box); })) break;
    if (attempt == kRetries) {
      g_off.active = false;
      Reraise(frame);
    }
    f *= 2.0f;
  }
  g_off.active = false;
  return 1;
}
