// The walk over a segment list with optional flattening and clip box, the enumeration the PDF output reads paths through, the parts of a clip, and the flattening copy.
#include "interp/paths/pathwalk.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/paths/appending.h"
#include "interp/paths/derived.h"
#include "interp/paths/fatalids.h"
#include "interp/paths/fillpath.h"
#include "interp/paths/segments.h"

namespace {

// A point as two raw words, either 16.16 or float bits; the walk's output form tells which.
struct Word2 {
  uint32_t x, y;
};

// Words already in the wanted form pass through untouched, so nothing is rounded. Otherwise the
// pair is converted: 0.5 stored as 0x8000 comes out as the float bits 0x3F000000.
Word2 Convert(const uint32_t* w, bool listFixed, bool fixedOutput) {
  if (listFixed == fixedOutput) return Word2{w[0], w[1]};
  if (fixedOutput) {
    FixedPoint f = StoredPointAsFixed(w, false);
    return Word2{static_cast<uint32_t>(f.x), static_cast<uint32_t>(f.y)};
  }
  FloatPoint p = StoredPointAsReal(w, true);
  Word2 out;
  std::memcpy(&out.x, &p.x, 4);
  std::memcpy(&out.y, &p.y, 4);
  return out;
}

Fixed AsFixed(const uint32_t* w) { return static_cast<Fixed>(w[0]); }
float AsReal(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// --- the enumeration's adapters from words to reals ------------------------------------------------

struct RealCallbacks {
  RealPointProc moveto;
  RealPointProc lineto;
  RealCurveProc curveto;
  PathEndProc closepath;
  PathOpenEndProc openEnd;
  // The caller's own pointer. The walk's user pointer is this struct, and the adapters below
  // unpack it.
  void* user;
};

void RealMove(uint32_t x, uint32_t y, void* u) {
  auto* r = static_cast<RealCallbacks*>(u);
  r->moveto(AsReal(x), AsReal(y), r->user);
}
void RealLine(uint32_t x, uint32_t y, void* u) {
  auto* r = static_cast<RealCallbacks*>(u);
  r->lineto(AsReal(x), AsReal(y), r->user);
}
void RealCurve(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint32_t x3, uint32_t y3, void* u) {
  auto* r = static_cast<RealCallbacks*>(u);
  r->curveto(AsReal(x1), AsReal(y1), AsReal(x2), AsReal(y2), AsReal(x3), AsReal(y3), r->user);
}
void RealClose(void* u) {
  auto* r = static_cast<RealCallbacks*>(u);
  r->closepath(r->user);
}
// Installed only when the caller gave an openEnd, so the pointer needs no test here.
int32_t RealOpenEnd(void* u) {
  auto* r = static_cast<RealCallbacks*>(u);
  return r->openEnd(r->user);
}

// --- the flattening copy's appenders --------------------------------------------------------------------

void CopyMoveFixed(uint32_t x, uint32_t y, void* c) {
  AppendMoveToFixed(static_cast<Fixed>(x), static_cast<Fixed>(y), static_cast<SegmentCursor*>(c));
}
void CopyLineFixed(uint32_t x, uint32_t y, void* c) {
  AppendLineToFixed(static_cast<Fixed>(x), static_cast<Fixed>(y), static_cast<SegmentCursor*>(c));
}
void CopyMoveReal(uint32_t x, uint32_t y, void* c) { AppendMoveTo(AsReal(x), AsReal(y), static_cast<SegmentCursor*>(c)); }
void CopyLineReal(uint32_t x, uint32_t y, void* c) { AppendLineTo(AsReal(x), AsReal(y), static_cast<SegmentCursor*>(c)); }
// The flattening copy always walks with a flatness, which turns curves into linetos, so arriving
// here means the walk broke its own rule.
void CopyCurve(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*) {
  FatalSystemError(kFatalFlattenedCurve);
}
void CopyClose(void* c) { AppendClosePath(static_cast<SegmentCursor*>(c)); }

}  // namespace

// Goes through the codes in order while a point reader supplies one point for a moveto or lineto
// and three for a curve. The list must begin with a moveto, as the appenders ensure, because a
// curve is flattened from the current point.
int32_t WalkSegmentList(const SegmentList* list, int32_t fixedOutput, const float* flatness,
                        const PathSegmentCallbacks* cb, void* user, const float* box, int32_t clipFlag) {
  const bool listFixed = list->fixed != 0;
  const bool boxActive = flatness && box && clipFlag;
  // A fixed fill walk with a box goes through the outside-point filter.
  PathSegmentCallbacks filtered;
  // Equal moveto and lineto callbacks mark a consumer that takes plain points, so one filter
  // function can stand in for both.
  if (boxActive && listFixed && fixedOutput && cb->moveto == cb->lineto) {
    // The filter gets the original callbacks, so this must come before cb is redirected to the
    // filtered set.
    SetOutsidePointFilter(cb->moveto, cb->closepath, cb->openEnd, box);
    filtered = PathSegmentCallbacks{FilterPoint, FilterPoint, cb->curveto, FilterClose,
                                    cb->openEnd ? FilterOpenEnd : nullptr, cb->bracket};
    cb = &filtered;
  }
  FlattenContext ctx;
  // Set up after the filter is chosen: cb->lineto may now be FilterPoint, and flattened points
  // then pass through the filter too.
  if (flatness) InitFlattenContext(&ctx, *flatness, cb->lineto, user, fixedOutput);
  if (boxActive) {
    if (listFixed) {
      FixedPoint lo, hi;
      FloatPoint a{box[0], box[1]}, b{box[2], box[3]};
      PointToFixed(&a, &lo);
      PointToFixed(&b, &hi);
      // Widens the box by one unit, 0x10000 in 16.16, so a left edge of 10.0 becomes 9.0. Near the
      // ends of the integer range the step is left out to avoid overflow.
      ctx.fixedBox[0] = lo.x - (lo.x > INT32_MIN + 0x10000 ? 0x10000 : 0);
      ctx.fixedBox[1] = lo.y - (lo.y > INT32_MIN + 0x10000 ? 0x10000 : 0);
      ctx.fixedBox[2] = hi.x + (hi.x < INT32_MAX - 0x10000 ? 0x10000 : 0);
      ctx.fixedBox[3] = hi.y + (hi.y < INT32_MAX - 0x10000 ? 0x10000 : 0);
    } else {
      ctx.realBox[0] = box[0] - 1.0f;
      ctx.realBox[1] = box[1] - 1.0f;
      ctx.realBox[2] = box[2] + 1.0f;
      ctx.realBox[3] = box[3] + 1.0f;
    }
  }
  // Without an active box the value is 1, as neither box in the context has been filled in.
  const int32_t inside = boxActive ? 0 : 1;
  // Each openEnd call overwrites this; it stays 0 when none runs.
  int32_t result = 0;
  bool open = false;
  // These point at the stored words, not at converted output, so a curve is flattened in the
  // list's own form whatever the output form is.
  const uint32_t* current = nullptr;
  const uint32_t* start = nullptr;
  PointReader points(list);
  int32_t remaining = list->codes;
  for (const CodeBlock* b = RefTo<CodeBlock>(list->firstCodes); b; b = RefTo<CodeBlock>(b->next)) {
    for (int32_t i = 0; i < b->used; ++i) {
      // Counted down before the switch, so 0 means that this code is the list's last.
      --remaining;
      switch (b->codes[i]) {
        case kSegMoveTo:
        case kSegImplicitMoveTo: {
          // Taken even when the moveto is not delivered, or the reader would fall out of step with
          // the codes.
          const uint32_t* p = points.Take();
          // The previous subpath's open end is reported before the new moveto.
          if (open && cb->openEnd) result = cb->openEnd(user);
          open = false;
          current = start = p;
          // An implicit moveto with nothing after it is dropped: m 3 3 h is stored as three codes
          // but delivered as a moveto and a closepath.
          if (b->codes[i] == kSegImplicitMoveTo && remaining == 0) break;
          Word2 w = Convert(p, listFixed, fixedOutput != 0);
          cb->moveto(w.x, w.y, user);
          break;
        }
        case kSegLineTo: {
          const uint32_t* p = points.Take();
          Word2 w = Convert(p, listFixed, fixedOutput != 0);
          cb->lineto(w.x, w.y, user);
          current = p;
          open = true;
          break;
        }
        case kSegCurveTo: {
          const uint32_t* p1 = points.Take();
          const uint32_t* p2 = points.Take();
          const uint32_t* p3 = points.Take();
          if (!flatness) {
            Word2 a = Convert(p1, listFixed, fixedOutput != 0);
            Word2 c = Convert(p2, listFixed, fixedOutput != 0);
            Word2 e = Convert(p3, listFixed, fixedOutput != 0);
            cb->curveto(a.x, a.y, c.x, c.y, e.x, e.y, user);
          } else {
            if (cb->bracket) cb->bracket(1, user);
            if (listFixed) {
              FlattenCurveFixed(AsFixed(current), AsFixed(current + 1), AsFixed(p1), AsFixed(p1 + 1), AsFixed(p2),
                                AsFixed(p2 + 1), AsFixed(p3), AsFixed(p3 + 1), &ctx, inside);
            } else {
              FlattenCurveReal(AsReal(current[0]), AsReal(current[1]), AsReal(p1[0]), AsReal(p1[1]), AsReal(p2[0]),
                               AsReal(p2[1]), AsReal(p3[0]), AsReal(p3[1]), &ctx, inside);
            }
            if (cb->bracket) cb->bracket(0, user);
          }
          // Only moved on after flattening, which needs the old current point as the curve's
          // start.
          current = p3;
          open = true;
          break;
        }
        case kSegClosePath:
          open = false;
          cb->closepath(user);
          // Closing returns the current point to the subpath's start.
          current = start;
          break;
        default:
          break;
      }
    }
  }
  // The last subpath has no following moveto to report its open end.
  if (open && cb->openEnd) result = cb->openEnd(user);
  return result;
}

int32_t EnumeratePathSegments(const PathRecord* path, RealPointProc moveto, RealPointProc lineto,
                              RealCurveProc curveto, PathEndProc closepath, PathOpenEndProc openEnd,
                              const float* flatness, void* user) {
  // Lives outside the loop because flatness may point at it until the walk is done.
  float ownFlatness = 0.0f;
  // Follows nested references down to the real path. Each one overwrites the flatness, so the
  // innermost wins: 1.0 outside and 0.5 inside gives 0.5. Without a flatness from the caller none
  // is taken up and curves stay curves.
  while (PathKind(path) == kPathKindReference && path->record) {
    if (flatness) {
      ownFlatness = RefTo<FlattenedPath>(path->record)->flatness;
      flatness = &ownFlatness;
    }
    path = ReferencedPath(path);
  }
  if (!path->record) return 0;
  // Delivered from the four corners directly, without building segments. The subpath is closed, so
  // openEnd is not called.
  if (PathKind(path) == kPathKindRectangle) {
    const auto* r = RefTo<PathRectangle>(path->record);
    moveto(r->corners[0].x, r->corners[0].y, user);
    for (int i = 1; i < 4; ++i) lineto(r->corners[i].x, r->corners[i].y, user);
    closepath(user);
    return 1;
  }
  PathRecord temporary{};
  if (PathKind(path) != kPathSegments) {
    // Segments are built in a copy, which leaves the caller's path in its own kind.
    CopyPathRecord(&temporary, path);
    RunGuarded([&] { MaterializePath(&temporary); }, [&] { ClearPathRecord(&temporary); });
    path = &temporary;
  }
  int32_t delivered = 0;
  if (const SegmentList* l = PathList(path); l && l->codes > 0) {
    RealCallbacks real{moveto, lineto, curveto, closepath, openEnd, user};
    PathSegmentCallbacks cb{RealMove, RealLine, RealCurve, RealClose, openEnd ? RealOpenEnd : nullptr, nullptr};
    // The callbacks may raise an error, so the temporary is cleared on that way out too. If it was
    // not used it is still an empty record and clearing it does no harm.
    RunGuarded([&] { WalkSegmentList(l, 0, flatness, &cb, &real, nullptr, 0); },
               [&] { ClearPathRecord(&temporary); });
    delivered = 1;
  }
  ClearPathRecord(&temporary);
  return delivered;
}

int32_t ForEachClipPart(PathRecord* path, ClipPartProc proc, void* user) {
  if (PathKind(path) != kPathClipIntersection || !path->record) {
    return proc(path, (path->flags & kPathEvenOddRegion) ? 1 : 0, user);
  }
  // For A clipped by B and then by C the calls are C, B, A. An intersected path is handed over
  // whole, even if it is an intersection itself.
  while (PathKind(path) == kPathClipIntersection && path->record) {
    auto* r = RefTo<ClipIntersection>(path->record);
    // The answer is ignored here, so proc cannot end the loop early; only the oldest clip's answer
    // is returned.
    proc(&r->intersected, r->evenOdd, user);
    path = &r->olderClip;
  }
  return proc(path, (path->flags & kPathEvenOddRegion) ? 1 : 0, user);
}

SegmentList* FlattenSegmentList(const SegmentList* list, float flatness, SegmentCursor* destination,
                                const float* box) {
  SegmentCursor own{};
  SegmentCursor* target = destination ? destination : &own;
  const bool fixed = list->fixed != 0;
  // The appenders match the source list's form, so the walk passes the words on unconverted.
  // Moveto and lineto differ, which keeps the walk from putting its outside-point filter in
  // between, even with a box.
  PathSegmentCallbacks cb{fixed ? CopyMoveFixed : CopyMoveReal, fixed ? CopyLineFixed : CopyLineReal, CopyCurve,
                          CopyClose, nullptr, nullptr};
  RunGuarded([&] { WalkSegmentList(list, fixed ? 1 : 0, &flatness, &cb, target, box, box ? 1 : 0); },
             [&] {
               // Only a list built here is freed. A caller's destination keeps the segments
               // appended before the error, and the caller still owns it.
               if (!destination) FreeSegmentList(ListOf(&own));
             });
  // Null when the source has no codes and the cursor is fresh, since a list is made only with the
  // first segment.
  return ListOf(target);
}
