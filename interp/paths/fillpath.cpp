// The fill front end: the choice between the span filler and the exact decomposer, the protected runs of both over a segment list or an outline, quadrilateral regions, and the outside-point filter of clipped walks.
#include "interp/paths/fillpath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/memory/heaps.h"
#include "interp/paths/decomposer.h"
#include "interp/paths/pathwalk.h"
#include "interp/paths/regionops.h"
#include "interp/paths/scanfill.h"
#include "interp/paths/segments.h"

namespace {

// Boxes beyond this distance from the origin are rejected or clamped before the decomposer gets
// its scale.
constexpr float kSquare = 16000.0f;
// The clip square lies 8 units outside the 16000 limit, so an outline that ends exactly at 16000
// is not cut there.
constexpr float kClipSide = 16008.0f;
const float kFillClipSquare[4] = {-kClipSide, -kClipSide, kClipSide, kClipSide};

// Scans the code blocks one by one up to the first curve, which is why ChooseSpanFiller leaves
// this test until last.
bool HasCurve(const SegmentList* l) {
  for (const CodeBlock* b = RefTo<CodeBlock>(l->firstCodes); b; b = RefTo<CodeBlock>(b->next))
    for (int32_t i = 0; i < b->used; ++i)
      if (b->codes[i] == kSegCurveTo) return true;
  return false;
}

// The clamp comes before the cast because converting a float outside the integer's range is
// undefined. The cast drops the fraction towards zero, so -3.5 gives -3.
int32_t RowOf(float v) { return static_cast<int32_t>(std::clamp(v, -32768.0f, 32767.0f)); }

// Takes the rows common to the list and the clip box, widened by one on each side to make up for
// RowOf's truncation: a box from -3.5 to 10.2 gives rows -4 to 11.
void RowRange(const SegmentList* l, const float* clipBox, int32_t* first, int32_t* last) {
  float top = l->box[1], bottom = l->box[3];
  if (clipBox) top = std::max(top, clipBox[1]), bottom = std::min(bottom, clipBox[3]);
  *first = RowOf(top) - 1;
  *last = RowOf(bottom) + 1;
}

void ClampedBox(const float in[4], float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = std::clamp(in[i], -kSquare, kSquare);
}

// --- the outside-point filter ---------------------------------------------------------------------

struct OutsideFilter {
  void (*point)(uint32_t, uint32_t, void*) = nullptr;
  void (*close)(void*) = nullptr;
  int32_t (*openEnd)(void*) = nullptr;
  // Left, low y, right and high y in 16.16, already widened by SetOutsidePointFilter.
  Fixed box[4] = {0, 0, 0, 0};
  bool subpathStart = true;
  // The zone of the latest point, whether passed or held, and the zone of the subpath's first
  // point.
  int32_t zone = 0, startZone = 0;
  // Set while hx and hy contain a point that has not been passed on; each further point of the run
  // overwrites it.
  bool held = false;
  uint32_t hx = 0, hy = 0;
};
// One shared state, so a filtered walk must end before SetOutsidePointFilter starts another.
OutsideFilter g_filter;

// Two points with the same nonzero zone lie beyond the same side, so the line between them cannot
// touch the box. Since x is tested first, corner areas count as left or right. Points on the
// border are inside.
int32_t Zone(Fixed x, Fixed y) {
  if (x < g_filter.box[0]) return 1;
  if (x > g_filter.box[2]) return 2;
  if (y > g_filter.box[3]) return 3;
  if (y < g_filter.box[1]) return 4;
  return 0;
}

// Sends the last point of an outside run before the point that leaves it, so the connecting edge
// starts at its true place.
void PassHeld(void* user) {
  if (g_filter.held) g_filter.point(g_filter.hx, g_filter.hy, user);
  g_filter.held = false;
}

// A held point in the start zone can be dropped, because the line back to the first point then
// stays beyond the same side. In another zone that line might cross the box, so the point is
// passed.
void EndFilteredSubpath(void* user) {
  if (g_filter.held && g_filter.zone != g_filter.startZone) g_filter.point(g_filter.hx, g_filter.hy, user);
  g_filter.held = false;
  g_filter.subpathStart = true;
}

}  // namespace

int32_t ChooseSpanFiller(const SegmentList* segments, int32_t considerCurves) {
  const int32_t n = segments->points;
  if (n == 0) return 1;
  const float* b = segments->box;
  // The span filler takes fixed lists within the 16-bit range. Written as a negated test, so a NaN
  // in the box also selects the decomposer.
  if (!segments->fixed || !(b[0] > -32768.0f && b[1] > -32768.0f && b[2] < 32767.0f && b[3] < 32767.0f)) return 0;
  const int64_t h = static_cast<int64_t>(static_cast<int32_t>(b[3])) - static_cast<int32_t>(b[1]);
  // Tall shapes with few points go to the decomposer: 4 points allow a height of 64 * 4 + 444 =
  // 700, and 701 is too much.
  if (64 * static_cast<int64_t>(n) + 444 < h) return 0;
  if (!considerCurves) return 1;
  if (n > 16) return 1;
  if (h < 100 && n > 8) return 1;
  // What is left is small in points; curves decide. A plain four-point rectangle therefore goes to
  // the decomposer.
  return HasCurve(segments) ? 1 : 0;
}

void FillSpansFromSegments(const SegmentList* segments, float flatness, int32_t evenOdd, FillSink* sink,
                           const float* clipBox) {
  RunGuarded(
      [&] {
        // Scan memory must be set up before the walk, whose callbacks enter the edges that
        // FillSpans then reads row by row.
        InitScanMemory(nullptr);
        PathSegmentCallbacks cb{EdgeLineTo, EdgeLineTo, nullptr, EdgeClosePath, EdgeOpenEnd, nullptr};
        WalkSegmentList(segments, 1, &flatness, &cb, nullptr, clipBox, clipBox ? 1 : 0);
        int32_t first, last;
        RowRange(segments, clipBox, &first, &last);
        FillSpans(evenOdd, sink->procs->band, -32767, 32766, first, last, nullptr, sink);
      },
      [] { ReleaseScanMemory(); });
}

// Points are collected by the walk and turned into trapezoids only by FillTrapezoids at the end.
// Reset, mode and scale have to come before the first point.
void FillTrapezoidsFromSegments(const SegmentList* segments, float flatness, int32_t evenOdd, FillSink* sink,
                                const float* clipBox) {
  RunGuarded(
      [&] {
        ResetDecomposer();
        SetPolygonMode(0);
        PathSegmentCallbacks cb{};
        if (segments->fixed) {
          SetDecomposerScale(static_cast<int32_t>(segments->box[0]), static_cast<int32_t>(segments->box[1]),
                             static_cast<int32_t>(segments->box[2]), static_cast<int32_t>(segments->box[3]));
          cb = PathSegmentCallbacks{AddFixedPoint, AddFixedPoint, nullptr, ClosePolygon, ClosePolygonOpenEnd, nullptr};
          WalkSegmentList(segments, 1, &flatness, &cb, nullptr, clipBox, clipBox ? 1 : 0);
        } else {
          // A real list may reach past the square, so its points run through the polygon clip,
          // which hands the result to AddRealPoint and ClosePolygon.
          SetDecomposerScaleForBox(segments->box);
          SetPolygonClip(AddRealPoint, ClosePolygon, kFillClipSquare);
          cb = PathSegmentCallbacks{ClipLineTo, ClipLineTo, nullptr, ClipClose, ClipOpenEnd, nullptr};
          WalkSegmentList(segments, 0, &flatness, &cb, nullptr, clipBox, clipBox ? 1 : 0);
        }
        FillTrapezoids(EmitScaledTrapezoid, 0, evenOdd, sink);
      },
      [] { ResetDecomposer(); });
  // The sink collects trapezoids in a buffer that is otherwise flushed when full, so the last ones
  // must be sent on here.
  FlushSinkIfAny(sink);
}

void FillSegmentList(const SegmentList* segments, float flatness, int32_t evenOdd, int32_t exact, FillSink* sink,
                     const float* clipBox) {
  const float* b = segments->box;
  if (b[1] > kSquare || b[0] > kSquare || b[3] < -kSquare || b[2] < -kSquare) return;
  if (!exact && ChooseSpanFiller(segments, 1)) {
    FillSpansFromSegments(segments, flatness, evenOdd, sink, clipBox);
    return;
  }
  HandlerFrame f;
  if (RunProtected(f, [&] { FillTrapezoidsFromSegments(segments, flatness, evenOdd, sink, clipBox); })) return;
  // A second try needs the sink's consent and fixed points, since the span filler takes no reals.
  // Otherwise the decomposer's error goes on to the caller.
  if (!(sink->flags & kFillSpanFallback) || !segments->fixed) Reraise(f);
  // The span filler's own failure is raised as it is.
  FillSpansFromSegments(segments, flatness, evenOdd, sink, clipBox);
}

void FillOutline(const OutlineSource* o, int32_t evenOdd, FillSink* sink, const float box[4]) {
  if (CompareRealBoxes(box, kFillClipSquare) == 1) return;
  // A box inside the clip square but past 16000, such as one with its right side at 16004, also
  // counts as partly outside, so its scale comes from a clamped box.
  const bool partly = CompareRealBoxes(box, kFillClipSquare) != 0 || box[0] < -kSquare || box[1] < -kSquare ||
                      box[2] > kSquare || box[3] > kSquare;
  RunGuarded(
      [&] {
        if (partly || !o->isSimple(o->source, 1)) {
          ResetDecomposer();
          SetPolygonMode(0);
          if (partly) {
            float c[4];
            ClampedBox(box, c);
            SetDecomposerScaleForBox(c);
            SetPolygonClip(AddRealPoint, ClosePolygon, kFillClipSquare);
            o->enumerate(o->source, ClipLineTo, ClipClose, 0);
          } else {
            SetDecomposerScaleForBox(box);
            o->enumerate(o->source, AddRealPoint, ClosePolygon, 0);
          }
          FillTrapezoids(EmitScaledTrapezoid, 0, evenOdd, sink);
        } else {
          InitScanMemory(nullptr);
          // The hasFixedPoints callback may be null; enumerateFixed is called only after it has
          // answered nonzero. Otherwise enumerate is asked for 16.16 points by its last argument.
          if (o->hasFixedPoints && o->hasFixedPoints(o->source)) {
            o->enumerateFixed(o->source, EdgeLineTo, EdgeClosePath);
          } else {
            o->enumerate(o->source, EdgeLineTo, EdgeClosePath, 1);
          }
          FillSpans(evenOdd, sink->procs->band, -32767, 32766, RowOf(box[1]) - 1, RowOf(box[3]) + 1, nullptr, sink);
        }
        FlushSinkIfAny(sink);
      },
      [] {
        // Both are undone because this function does not know which branch ran.
        ReleaseScanMemory();
        ResetDecomposer();
      });
}

namespace {

// A quadrilateral goes into a single node, so a full buffer cannot be emptied into another one and
// raises a limit error.
void QuadFlushFull(FillSink*) { RaiseLimitCheck(); }
const FillSinkProcs kQuadProcs = {nullptr, nullptr, QuadFlushFull, nullptr, nullptr, nullptr, nullptr};

// A sink over the node, which gets a buffer when it has none.
FillSink QuadSink(RegionList* node) {
  // A node that already has items keeps them and its count, so new trapezoids follow the old ones.
  if (!node->items) {
    void* items = DefaultAllocZeroed(16 * sizeof(TrapezoidItem));
    if (!items) RaiseLimitCheck();
    node->items = PtrToRef(items);
    node->capacity = 16;
    node->count = 0;
  }
  node->kind = kRegionTrapezoids;
  FillSink s{};
  s.procs = &kQuadProcs;
  s.buffer = node;
  return s;
}

}  // namespace

void QuadRegionFixed(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3,
                     RegionList* node) {
  FillSink s = QuadSink(node);
  // The box is computed from the corners below, so KeepItem must not widen it. PixelBox takes the
  // y bounds before the x bounds.
  s.flags = kFillBoxGiven;
  PixelBox(&node->box, std::min({y0, y1, y2, y3}), std::max({y0, y1, y2, y3}), std::min({x0, x1, x2, x3}),
           std::max({x0, x1, x2, x3}));
  QuadToTrapezoids(x0, y0, x1, y1, x2, y2, x3, y3, AddTrapezoid, &s);
}

void QuadRegionReal(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                    RegionList* node) {
  FillSink s = QuadSink(node);
  // Without kFillBoxGiven the box starts empty and KeepItem grows it.
  SetEmptyBox(&node->box);
  const float box[4] = {std::min({x0, x1, x2, x3}), std::min({y0, y1, y2, y3}), std::max({x0, x1, x2, x3}),
                        std::max({y0, y1, y2, y3})};
  if (box[0] > kSquare || box[1] > kSquare || box[2] < -kSquare) return;
  RunGuarded(
      [&] {
        ResetDecomposer();
        float c[4];
        ClampedBox(box, c);
        SetDecomposerScaleForBox(c);
        SetPolygonMode(0);
        SetPolygonClip(AddRealPoint, ClosePolygon, kFillClipSquare);
        const float p[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
        for (int i = 0; i < 4; ++i) {
          uint32_t wx, wy;
          // The walk callbacks take reals as raw bits, so the float is copied, not converted: 1.0
          // travels as 0x3F800000.
          std::memcpy(&wx, &p[2 * i], 4);
          std::memcpy(&wy, &p[2 * i + 1], 4);
          ClipLineTo(wx, wy, nullptr);
        }
        // Closing supplies the fourth side, from the last corner back to the first.
        ClipClose(nullptr);
        FillTrapezoids(EmitScaledTrapezoid, 0, 0, &s);
      },
      [] { ResetDecomposer(); });
}

void SetOutsidePointFilter(void (*point)(uint32_t, uint32_t, void*), void (*close)(void*), int32_t (*openEnd)(void*),
                           const float* clipBox) {
  g_filter = OutsideFilter{};
  g_filter.point = point;
  g_filter.close = close;
  g_filter.openEnd = openEnd;
  // The box is kept in 16.16, so the filter suits walks that deliver fixed points. A left side of
  // 100 becomes 92: x = 92 is inside, x = 91.5 is in zone 1.
  g_filter.box[0] = FloatToFixed(clipBox[0] - 8.0f);
  g_filter.box[1] = FloatToFixed(clipBox[1] - 8.0f);
  g_filter.box[2] = FloatToFixed(clipBox[2] + 8.0f);
  g_filter.box[3] = FloatToFixed(clipBox[3] + 8.0f);
}

// With that left side, points at x = 50, 60, 70 and 120 come out as 50, 70 and 120: 50 opens the
// subpath, 60 is overwritten by 70, and 120 changes the zone and releases 70 first.
void FilterPoint(uint32_t x, uint32_t y, void* user) {
  const int32_t z = Zone(static_cast<Fixed>(x), static_cast<Fixed>(y));
  if (g_filter.subpathStart) {
    g_filter.subpathStart = false;
    g_filter.held = false;
    g_filter.zone = g_filter.startZone = z;
    g_filter.point(x, y, user);
    return;
  }
  if (z != 0 && z == g_filter.zone) {
    g_filter.held = true;
    g_filter.hx = x, g_filter.hy = y;
    return;
  }
  PassHeld(user);
  g_filter.point(x, y, user);
  g_filter.zone = z;
}

// The held point has to go out before the close, or it would land in the next subpath.
void FilterClose(void* user) {
  EndFilteredSubpath(user);
  g_filter.close(user);
}

int32_t FilterOpenEnd(void* user) {
  EndFilteredSubpath(user);
  return g_filter.openEnd ? g_filter.openEnd(user) : 0;
}
