// The stroke entry points: into a fill sink, into a segment list and from a user path's walk; the choice among the general, thin and fixed-point methods.
#include <cstring>

#include "interp/base/errors.h"
#include "interp/paths/pathwalk.h"
#include "interp/paths/segments.h"
#include "interp/paths/strokestate.h"

namespace {

// Set by both ways of stroking. It stays None when PrepareStroke settles the stroke without the
// shortcut.
StrokeMethod g_lastMethod = StrokeMethod::None;

// The walk hands coordinates over as raw 32-bit words; the general callbacks read them as floats
// and the fixed ones as Fixed.
float RealOf(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// These fill the thin method's places in a StrokeWalkCallbacks, where the segment-list table has
// null.
int32_t OpenEndNothing(void*) { return 0; }
void CurveMarkNothing(int32_t, void*) {}

// This table goes with a walk in reals, second argument 0 of WalkSegmentList; the two below go
// with 1. A mismatch would make the callbacks misread every coordinate.
const PathSegmentCallbacks kGeneralWalk = {StrokeMoveTo,    StrokeLineTo,    nullptr,
                                           StrokeClosePath, StrokeEndSubpath, MarkFlattenedCurve};
const PathSegmentCallbacks kThinWalk = {FixedStrokeMoveTo, HairlineLineTo, nullptr, HairlineClosePath, nullptr, nullptr};
const PathSegmentCallbacks kFixedWalk = {FixedStrokeMoveTo,    FixedStrokeLineTo, nullptr, FixedStrokeClosePath,
                                         FixedStrokeEndSubpath, MarkFlattenedCurve};

// The fixed-point methods serve plain strokes alone: coordinates that fit, no dashes, no path
// output and no transformed pen.
StrokeMethod ChooseMethod(const StrokerState* s) {
  if (!s->fitsFixed || s->dashed || s->strokepathMode || s->transformed) return StrokeMethod::General;
  return s->thin ? StrokeMethod::Thin : StrokeMethod::Fixed;
}

void StrokeSegmentList(const SegmentList* segments, const float* flatness, const StrokeParams* params,
                       int32_t noDeviceDots, FillSink* sink, DotProvider* provider, const float* clipBox,
                       SegmentCursor* holder, StrokerState* s) {
  float clip[4];
  // PrepareStroke and the walk use this local copy, while s->clipBox keeps pointing at the
  // caller's box.
  if (clipBox) std::memcpy(clip, clipBox, sizeof clip);
  s->noDeviceDots = noDeviceDots || s->requestNoDots;
  s->flatness = *flatness;
  s->clipBox = clipBox;
  s->output = holder;
  s->sink = sink;
  s->params = params;
  s->strokepathMode = holder != nullptr;
  // Devices with a fixed widening always stroke adjusted.
  StrokeParams adjusted;
  if ((params->flags & kStrokeGridMode) && params->deviceWidening != 0) {
    adjusted = *params;
    adjusted.flags |= kStrokeAdjust;
    // s->params now points to a local, so it must be set back before this function is left. That
    // happens at its end, and in StrokePathToRegion when an error cuts the stroke short.
    s->params = &adjusted;
  }
  int32_t single = 0;
  FixedPoint a{0, 0}, b{0, 0};
  // Looks for a path that is one moveto and one lineto in fixed form, such as "m 0 0 l 5 0", so
  // that PrepareStroke can try the shortcut on its two points.
  if (segments->codes == 2 && segments->fixed) {
    CodeReader codes(segments);
    const uint8_t first = codes.Code();
    codes.Next();
    if (first == kSegMoveTo && codes.Valid() && codes.Code() == kSegLineTo) {
      PointReader points(segments);
      const uint32_t* p0 = points.Take();
      const uint32_t* p1 = points.Take();
      a = FixedPoint{static_cast<Fixed>(p0[0]), static_cast<Fixed>(p0[1])};
      b = FixedPoint{static_cast<Fixed>(p1[0]), static_cast<Fixed>(p1[1])};
      single = 1;
    }
  }
  g_lastMethod = StrokeMethod::None;
  // Answer 1 means that nothing is left to walk. Answer 2 switches on the last argument of the
  // walk, for the general method only with a transformed pen.
  const int32_t r = PrepareStroke(single, a.x, a.y, b.x, b.y, provider, segments->box, clipBox ? clip : nullptr, s);
  if (r == 1) {
    if (s->tookShortcut) g_lastMethod = StrokeMethod::Shortcut;
  } else {
    const float* walkBox = clipBox ? clip : nullptr;
    const StrokeMethod method = ChooseMethod(s);
    g_lastMethod = method;
    switch (method) {
      case StrokeMethod::General:
        WalkSegmentList(segments, 0, &s->flatness, &kGeneralWalk, s, walkBox, s->transformed && r == 2);
        break;
      case StrokeMethod::Thin:
        WalkSegmentList(segments, 1, &s->flatness, &kThinWalk, s, walkBox, r == 2);
        break;
      default:
        s->invMiterF = FloatToFixed(s->invMiterLimit);
        WalkSegmentList(segments, 1, &s->flatness, &kFixedWalk, s, walkBox, r == 2);
        break;
    }
  }
  // Dots may be waiting whichever method ran, so the queue is emptied here in every case.
  FlushPlacedDots(sink, s);
  s->dashLengths = nullptr;
  s->params = params;
  // The error comes last, after the queued dots are out and the borrowed pointers are reset.
  if (s->dashed && s->stuck) RaiseUndefinedResult();
}

}  // namespace

StrokeMethod LastStrokeMethodForTest() { return g_lastMethod; }

// Does nothing without a sink, as when stroking into a path. The sink's own work goes first, then
// the dots with the box that encloses them.
void FlushPlacedDots(FillSink* sink, StrokerState* s) {
  if (!sink) return;
  FlushSinkWork(sink);
  if (s->dotsEnd != s->dotsBegin) {
    sink->procs->points(s->dotsBegin, static_cast<int32_t>(s->dotsEnd - s->dotsBegin), s->dotBox[0], s->dotBox[1],
                        s->dotBox[2], s->dotBox[3], sink);
    s->dotsEnd = s->dotsBegin;
  }
}

// Called on entering and leaving a flattened curve. From a flatness of 2 on, the pieces are
// treated like ordinary lines. Leaving a curve sets skipTiny, which the next moveto clears.
void MarkFlattenedCurve(int32_t entering, void* user) {
  auto* s = static_cast<StrokerState*>(user);
  if (s->flatness >= 2.0f) return;
  s->insideCurve = entering;
  s->realVertex = 1;
  s->skipTiny = entering == 0;
}

void FixedStrokeMoveTo(uint32_t x, uint32_t y, void* user) {
  auto* s = static_cast<StrokerState*>(user);
  s->fx.cur = s->fx.start = FixedPoint{static_cast<Fixed>(x), static_cast<Fixed>(y)};
  s->firstPending = 1;
  s->skipTiny = 0;
}

// Keeps the point in device and in pen space, and restarts the dash pattern, so every subpath
// begins with the same phase.
void StrokeMoveTo(uint32_t x, uint32_t y, void* user) {
  auto* s = static_cast<StrokerState*>(user);
  s->rl.cur = s->rl.start = FloatPoint{RealOf(x), RealOf(y)};
  s->curPen = s->startPen = ToPen(s->rl.cur, s);
  s->firstPending = 1;
  s->skipTiny = 0;
  s->dashIndex = s->dashIndex0;
  s->dashRemain = s->dashRemain0;
  s->dashOn = s->dashOn0;
}

void StrokePathToRegion(const SegmentList* segments, const float* flatness, const StrokeParams* params,
                        int32_t noDeviceDots, FillSink* sink, DotProvider* provider) {
  StrokerState* s = Stroker();
  // The clip box counts only if the sink's flag asks for it.
  const float* clipBox = (sink->flags & kFillClipBoxTest) ? sink->clipBox : nullptr;
  HandlerFrame f;
  if (!RunProtected(f, [&] {
        StrokeSegmentList(segments, flatness, params, noDeviceDots, sink, provider, clipBox, nullptr, s);
      })) {
    // The stroker outlives this call, so it must not keep a pointer to the adjusted copy of the
    // parameters.
    s->params = params;
    Reraise(f);
  }
}

// With a holder, the outline goes into the caller's cursor and stays there even after an error.
// Without one, a local cursor collects it: the list passes to the caller on success and is freed
// on an error.
SegmentList* StrokePathToPath(const SegmentList* segments, const float* flatness, const StrokeParams* params,
                              SegmentCursor* holder, const float* clipBox) {
  StrokerState* s = Stroker();
  SegmentCursor local{};
  SegmentCursor* out = holder ? holder : &local;
  HandlerFrame f;
  if (!RunProtected(f, [&] { StrokeSegmentList(segments, flatness, params, 0, nullptr, nullptr, clipBox, out, s); })) {
    if (!holder) FreeSegmentList(ListOf(&local));
    Reraise(f);
  }
  return ListOf(out);
}

// Strokes a path that the caller's functions walk, so no segment list is needed. Preparation and
// choice of method follow StrokeSegmentList, but there is no path output, and a null provider
// turns device dots off.
void StrokeUserPath(void* context, const StrokeParams* params, FillSink* sink, DotProvider* provider,
                    const float box[4], float flatness, StrokeWalkReal walkReal, StrokeCanWalkFixed canWalkFixed,
                    StrokeWalkFixed walkFixed, int32_t single, float x0, float y0, float x1, float y1) {
  StrokerState* s = Stroker();
  HandlerFrame f;
  if (!RunProtected(f, [&] {
        s->clipBox = (sink && (sink->flags & kFillClipBoxTest)) ? sink->clipBox : nullptr;
        s->noDeviceDots = provider == nullptr || s->requestNoDots;
        s->flatness = flatness;
        s->output = nullptr;
        s->sink = sink;
        s->params = params;
        s->strokepathMode = 0;
        FloatPoint p0{x0, y0}, p1{x1, y1};
        FixedPoint a{0, 0}, b{0, 0};
        PointToFixed(&p0, &a);
        PointToFixed(&p1, &b);
        g_lastMethod = StrokeMethod::None;
        const int32_t r = PrepareStroke(single, a.x, a.y, b.x, b.y, provider, box, nullptr, s);
        if (r == 1) {
          if (s->tookShortcut) g_lastMethod = StrokeMethod::Shortcut;
        } else if (!s->fitsFixed || s->transformed || s->dashed) {
          // The same choice as in ChooseMethod; strokepathMode is left out because it was just set
          // to 0.
          g_lastMethod = StrokeMethod::General;
          const StrokeWalkCallbacks cb = {StrokeMoveTo, StrokeLineTo, StrokeClosePath, StrokeEndSubpath,
                                          MarkFlattenedCurve, s};
          walkReal(context, &cb, flatness, 0);
        } else {
          StrokeWalkCallbacks cb;
          if (s->thin) {
            g_lastMethod = StrokeMethod::Thin;
            cb = {FixedStrokeMoveTo, HairlineLineTo, HairlineClosePath, OpenEndNothing, CurveMarkNothing, s};
          } else {
            g_lastMethod = StrokeMethod::Fixed;
            s->invMiterF = FloatToFixed(s->invMiterLimit);
            cb = {FixedStrokeMoveTo, FixedStrokeLineTo, FixedStrokeClosePath, FixedStrokeEndSubpath,
                  MarkFlattenedCurve, s};
          }
          // The callbacks take fixed words in both branches. If the context cannot be walked in
          // fixed form, the real walk is used with its last argument 1, where the general method
          // passes 0.
          if (canWalkFixed(context)) {
            walkFixed(context, &cb, flatness);
          } else {
            walkReal(context, &cb, flatness, 1);
          }
        }
        FlushPlacedDots(sink, s);
        // The lengths may lie in the caller's parameters, so the pointer is not kept after the
        // stroke.
        s->dashLengths = nullptr;
      })) {
    Reraise(f);
  }
}
