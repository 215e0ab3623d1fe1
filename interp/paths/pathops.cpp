// The path construction and query operators and the path-level appenders that keep the graphics state's current point.
#include "interp/fonts/showops.h"
#include "interp/paths/painting.h"
#include "interp/paths/pathops.h"

#include <algorithm>
#include <cstring>

#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/exec.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/matrixops.h"
#include "interp/operands.h"
#include "interp/paths/appending.h"
#include "interp/paths/derived.h"
#include "interp/paths/pathwalk.h"
#include "interp/paths/segments.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"

namespace {

PathRecord* Current() { return &g_gstate->path; }
// StorageOf gives null for a path without segment storage, so callers ready, materialize or check
// the path before they ask for its cursor.
SegmentCursor* CursorOf(PathRecord* p) { return &StorageOf(p)->cursor; }

// Other records, such as the path charpath records into, can be extended without moving the
// graphics state's current point.
void SetCurrentPoint(PathRecord* path, float x, float y) {
  if (path == Current()) g_gstate->currentPoint = FloatPoint{x, y};
}

FloatPoint PopUserPoint() {
  FloatPoint p;
  PopPoint(&p);
  return p;
}

FloatPoint ToDevice(FloatPoint p) {
  FloatPoint d;
  TransformPoint(p.x, p.y, &g_gstate->ctm, &d);
  return d;
}

// The next point popped, in device space: transformed, or with relative an
// offset from the current point.
FloatPoint PopDevicePoint(bool relative) {
  FloatPoint p = PopUserPoint();
  if (!relative) return ToDevice(p);
  FloatPoint d;
  // The current point is read here and not changed, so several relative points popped in a row are
  // all measured from the same place.
  DTransformAndOffset(p.x, p.y, &g_gstate->ctm, &g_gstate->currentPoint, &d);
  return d;
}

// moveto, rmoveto, lineto, rlineto: the path readied (needing a current point
// when asked), the point appended and made the current point.
void PointOperator(void (*append)(float, float, SegmentCursor*), int32_t needPoint, bool relative) {
  // Readying the path comes before any operand is popped, so "(a) (b) lineto" on an empty path
  // reports nocurrentpoint and not typecheck.
  PreparePathForAppend(Current(), needPoint);
  FloatPoint d = PopDevicePoint(relative);
  append(d.x, d.y, CursorOf(Current()));
  // Set after the append, so an append that raises leaves the current point where it was.
  g_gstate->currentPoint = d;
}

// curveto and rcurveto: the points popped last first, the end made current.
void CurveOperator(bool relative) {
  PreparePathForAppend(Current(), 1);
  // All three pops see the old current point because it is replaced last: after 10 10 moveto, "1 2
  // 3 4 5 6 rcurveto" gives 11 12, 13 14 and 15 16.
  FloatPoint p3 = PopDevicePoint(relative);
  FloatPoint p2 = PopDevicePoint(relative);
  FloatPoint p1 = PopDevicePoint(relative);
  AppendCurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, CursorOf(Current()));
  g_gstate->currentPoint = p3;
}

// --- pathforall -----------------------------------------------------------------------------------

struct ForAllState {
  // The index is the one the ForAll callbacks pass to Deliver as which.
  PSObject procs[4];  // move, line, curve, close
  // Taken once from the CTM before the walk, so a procedure that changes the CTM does not shift
  // the points still to come.
  Matrix inverse;
  bool abandoned;
};

float RealFromBits(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Pushes the points in user space and runs the procedure; a procedure that
// does not complete ends the walk.
void Deliver(ForAllState* s, int which, const uint32_t* words, int32_t points) {
  // The callbacks return nothing that could stop the walk, so once a procedure has ended it the
  // remaining segments pass through here without pushing or running anything.
  if (s->abandoned) return;
  for (int32_t i = 0; i < points; ++i) {
    FloatPoint u;
    TransformPoint(RealFromBits(words[2 * i]), RealFromBits(words[2 * i + 1]), &s->inverse, &u);
    PushReal(u.x);
    PushReal(u.y);
  }
  // Both exit and stop end up here; the interrupt stays pending until the walk is over and
  // PathForAllOperator looks at it.
  if (ExecuteObject(s->procs[which]) != 0) s->abandoned = true;
}

// The walk runs in real output, so every word pair is a real point.
void ForAllMove(uint32_t x, uint32_t y, void* u) {
  const uint32_t w[2] = {x, y};
  Deliver(static_cast<ForAllState*>(u), 0, w, 1);
}
void ForAllLine(uint32_t x, uint32_t y, void* u) {
  const uint32_t w[2] = {x, y};
  Deliver(static_cast<ForAllState*>(u), 1, w, 1);
}
void ForAllCurve(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, uint32_t x3, uint32_t y3, void* u) {
  const uint32_t w[6] = {x1, y1, x2, y2, x3, y3};
  // Pushed in order, so the curve's end point is on top of the stack when the procedure starts.
  Deliver(static_cast<ForAllState*>(u), 2, w, 3);
}
void ForAllClose(void* u) { Deliver(static_cast<ForAllState*>(u), 3, nullptr, 0); }

// The copy to walk: flattened references give their source and flatness,
// other derived kinds become segment lists.
void ResolveForWalk(PathRecord* copy, float* flatness, bool* flattened) {
  // References can nest. Each pass overwrites the flatness, so the innermost one is used for the
  // walk.
  while (PathKind(copy) == kPathKindReference && copy->record) {
    *flatness = RefTo<FlattenedPath>(copy->record)->flatness;
    *flattened = true;
    PathRecord source;
    // The source takes its own reference before the copy is cleared, since clearing may free the
    // flattened record the source is stored in. The plain assignment afterwards hands that
    // reference to the copy without counting it again.
    CopyPathRecord(&source, ReferencedPath(copy));
    ClearPathRecord(copy);
    *copy = source;
  }
  if (PathKind(copy) != kPathSegments) MaterializePath(copy);
}

}  // namespace

// --- path-level appenders -----------------------------------------------------------------------

void PathMoveTo(float x, float y, PathRecord* path) {
  // A moveto may start an empty path, so no current point is asked for; the line and curve
  // appenders pass 1.
  PreparePathForAppend(path, 0);
  AppendMoveTo(x, y, CursorOf(path));
  SetCurrentPoint(path, x, y);
}

void PathLineTo(float x, float y, PathRecord* path) {
  PreparePathForAppend(path, 1);
  AppendLineTo(x, y, CursorOf(path));
  SetCurrentPoint(path, x, y);
}

void PathCurveTo(float x1, float y1, float x2, float y2, float x3, float y3, PathRecord* path) {
  PreparePathForAppend(path, 1);
  AppendCurveTo(x1, y1, x2, y2, x3, y3, CursorOf(path));
  SetCurrentPoint(path, x3, y3);
}

void PathClosePath(PathRecord* path) {
  if (PathKind(path) != kPathSegments) MaterializePath(path);
  // Closing an empty path does nothing and raises no error, unlike lineto.
  if (!HasSegments(path)) return;
  if (StorageOf(path)->refCount > 1) UnsharePathStorage(path);
  // Fetched after the unsharing, which gives the path a different storage; a cursor taken earlier
  // would close the other holder's subpath.
  SegmentCursor* c = CursorOf(path);
  AppendClosePath(c);
  // Closing keeps the filled area (the region stays) but not the shape's
  // rectangle answer.
  path->flags &= ~(kPathIsRectangle | kPathRectangleKnown);
  if (path != Current()) return;
  // The current point goes back to the start of the subpath, so 10 10 moveto 50 10 lineto
  // closepath leaves 10 10. The cursor holds that start in the number form of its list, and the
  // fixed form has to be converted.
  if (ListOf(c)->fixed) {
    FixedPairToPoint(c->startFixed.x, c->startFixed.y, &g_gstate->currentPoint);
  } else {
    g_gstate->currentPoint = c->start;
  }
}

// Follows flattened references down to their source and reads the last point there. The reference
// itself stays as it is, because flattening does not move the end point.
void LoadCurrentPoint() {
  PathRecord* p = Current();
  if (IsPathEmpty(p)) RaiseNoCurrentPoint();
  while (PathKind(p) == kPathKindReference && p->record) p = ReferencedPath(p);
  if (PathKind(p) != kPathSegments) MaterializePath(p);
  // Checked again because IsPathEmpty answers for clip intersections by kind alone, while
  // materializing one can still yield no segments.
  if (!HasSegments(p)) RaiseNoCurrentPoint();
  LastListPoint(CursorOf(p), &g_gstate->currentPoint);
}

void NewPath() {
  // Releasing comes first: the reset just zeroes the fields and would lose the reference the path
  // holds.
  ReleasePathContents(Current());
  ResetPathRecord(Current());
  g_gstate->currentPoint = FloatPoint{0.0f, 0.0f};
}

void PathBBoxInUserSpace(FloatPoint* min, FloatPoint* max, int32_t always) {
  PathRecord* p = Current();
  float box[4];
  PathStorage* s = StorageOf(p);
  // An unbounded segment path first tries to leave out a trailing moveto: 0 0 moveto 10 10 lineto
  // 100 100 moveto gives 0 0 10 10. A derived path, a path under setbbox, or one where that fails,
  // such as a lone moveto, uses the full box.
  if (always || !s || s->cursor.bounded || !BBoxWithoutTrailingMoveTo(&s->cursor, box)) CopyPathBBox(p, box);
  // All four corners are mapped, since two are not enough under rotation. With a CTM turned by 45
  // degrees the device corners 0 0 and 10 10 land at 0 0 and 14.14 0, a box of no height; the
  // other two supply y from -7.07 to 7.07.
  const float xs[2] = {box[0], box[2]}, ys[2] = {box[1], box[3]};
  bool first = true;
  for (float x : xs) {
    for (float y : ys) {
      FloatPoint u;
      DeviceToUser(x, y, &u);
      if (first) {
        *min = *max = u;
        first = false;
        continue;
      }
      min->x = std::min(min->x, u.x);
      min->y = std::min(min->y, u.y);
      max->x = std::max(max->x, u.x);
      max->y = std::max(max->y, u.y);
    }
  }
}

void SetPathBounds(const float box[4], int32_t makeBounded) {
  PathRecord* p = Current();
  if (PathKind(p) != kPathSegments) MaterializePath(p);
  PathStorage* s = StorageOf(p);
  bool bounded = s && s->cursor.bounded;
  if (!bounded && !makeBounded) return;
  if (s && s->refCount > 1) {
    // The other holder's segments and bounds stay; this path keeps its bounds.
    float kept[4] = {0, 0, 0, 0};
    // Saved before the unsharing, because the path's new storage does not carry the bounds over.
    if (const SegmentList* l = ListOf(&s->cursor)) std::memcpy(kept, l->box, sizeof kept);
    UnsharePathStorage(p);
    s = StorageOf(p);
    if (bounded) {
      if (!s->cursor.list) BindCursorToList(&s->cursor, NewSegmentList());
      std::memcpy(ListOf(&s->cursor)->box, kept, sizeof kept);
      s->cursor.bounded = 1;
    }
  }
  if (!s) s = NewPathStorage(p);
  if (!s->cursor.list) BindCursorToList(&s->cursor, NewSegmentList());
  SegmentList* l = ListOf(&s->cursor);
  // Bounds in force or existing segments are widened, never cut: 50 50 moveto 0 0 10 10 setbbox
  // ends with a box reaching to 50 50. With neither, the list box holds no extent worth merging
  // and is simply replaced.
  if (s->cursor.bounded || l->codes > 0) {
    l->box[0] = std::min(l->box[0], box[0]);
    l->box[1] = std::min(l->box[1], box[1]);
    l->box[2] = std::max(l->box[2], box[2]);
    l->box[3] = std::max(l->box[3], box[3]);
  } else {
    std::memcpy(l->box, box, 4 * sizeof(float));
  }
  s->cursor.bounded = 1;
  // The box may now be larger than the segments, so a rectangle answer found earlier is forgotten.
  p->flags &= ~(kPathIsRectangle | kPathRectangleKnown);
}

void PrepareCharPathRecording() {
  PathRecord* p = Current();
  PreparePathForAppend(p, 0);
  PathStorage* s = StorageOf(p);
  // A client already attached is kept, so a second charpath on the same storage asks for no new
  // recording.
  if (!(s->flags & kStorageClientMark) || s->client) return;
  void* slot = nullptr;
  PDFRecordCharPath(&slot);
  s->client = static_cast<ClientRecord*>(slot);
}

// --- operators ------------------------------------------------------------------------------------------

void MoveToOperator() { PointOperator(AppendMoveTo, 0, false); }
// Appends with the same function as moveto but needs a current point, because its operands are an
// offset.
void RMoveToOperator() { PointOperator(AppendMoveTo, 1, true); }
void LineToOperator() { PointOperator(AppendLineTo, 1, false); }
void RLineToOperator() { PointOperator(AppendLineTo, 1, true); }
void CurveToOperator() { CurveOperator(false); }
void RCurveToOperator() { CurveOperator(true); }

void ClosePathOperator() { PathClosePath(Current()); }

void PathBBoxOperator() {
  if (IsPathEmpty(Current())) RaiseNoCurrentPoint();
  FloatPoint min, max;
  PathBBoxInUserSpace(&min, &max, 0);
  PushPoint(min);
  PushPoint(max);
}

void SetBBoxOperator() {
  FloatPoint ur = PopUserPoint();
  FloatPoint ll = PopUserPoint();
  // Written as negated comparisons so that a NaN coordinate is refused too. Equal corners pass,
  // which allows a box of zero width or height.
  if (!(ur.x >= ll.x) || !(ur.y >= ll.y)) RaiseRangeCheck();
  const float user[4] = {ll.x, ll.y, ur.x, ur.y};
  float device[4];
  TransformBBox(&g_gstate->ctm, user, device);
  SetPathBounds(device, 1);
}

void PathForAllOperator() {
  ForAllState s{};
  // The procedures are popped in reverse order and before the emptiness test, so an empty path
  // still consumes and type-checks all four.
  PopProcedure(&s.procs[3]);
  PopProcedure(&s.procs[2]);
  PopProcedure(&s.procs[1]);
  PopProcedure(&s.procs[0]);
  if (IsPathEmpty(Current())) return;
  PathRecord copy;
  // The copy holds its own reference to the storage. A procedure that appends to the current path
  // unshares it, and one that runs newpath drops a different reference, so the walk sees the path
  // as it was at the start.
  CopyPathRecord(&copy, Current());
  float flatness = 0.0f;
  bool flattened = false;
  RunGuarded([&] { ResolveForWalk(&copy, &flatness, &flattened); }, [&] { ClearPathRecord(&copy); });
  // The list belongs to the copy, which therefore must not be cleared until the walk has finished.
  const SegmentList* l = PathList(&copy);
  if (!l || l->codes == 0) {
    ClearPathRecord(&copy);
    return;
  }
  // No collection runs inside the nested executions, so the popped
  // procedures need no other root while the walk runs.
  RunGuarded(
      [&] {
        InvertMatrix(&g_gstate->ctm, &s.inverse);
        PathSegmentCallbacks cb{ForAllMove, ForAllLine, ForAllCurve, ForAllClose, nullptr, nullptr};
        WalkSegmentList(l, 0, flattened ? &flatness : nullptr, &cb, &s, nullptr, 0);
      },
      [&] { ClearPathRecord(&copy); });
  ClearPathRecord(&copy);
  // An exit was meant for this loop and is used up here; a stop stays pending for the enclosing
  // stopped.
  if (PendingInterrupt() == kRaiseExitNested) SetPendingInterrupt(0);
}

void FlattenPathOperator() {
  PathRecord* p = Current();
  if (IsPathEmpty(p)) return;
  PathRecord result{};
  // A device with a mark procedure gets the flattened segments at once; otherwise the path becomes
  // a reference that is flattened when its points are needed.
  if (g_gstate->device->procs->mark) {
    if (PathKind(p) != kPathSegments) MaterializePath(p);
    PathStorage* s = NewPathStorage(&result);
    s->flags &= ~kStorageClientMark;
    if (const SegmentList* l = PathList(p); l && l->codes > 0) {
      RunGuarded([&] { FlattenSegmentList(l, g_gstate->flatness, &s->cursor, nullptr); },
                 [&] { ClearPathRecord(&result); });
    }
  } else {
    FlattenedPath* r = NewFlattenedPath();
    // Recorded now, so a later change of the graphics state's flatness does not alter this path.
    r->flatness = g_gstate->flatness;
    CopyPathRecord(&r->source, p);
    result.flags = kPathKindReference;
    result.record = PtrToRef(r);
  }
  // The old contents go last: the result is complete by then, and an error while flattening leaves
  // the current path untouched.
  ReleasePathContents(p);
  *p = result;
}

void ReversePathOperator() {
  PathRecord* p = Current();
  if (IsPathEmpty(p)) return;
  PathRecord* target = p;
  if (PathKind(p) == kPathKindReference) {
    // The source is what gets reversed, so the path stays a lazily flattened reference.
    auto* r = RefTo<FlattenedPath>(p->record);
    if (r->refCount > 1) {
      // Another holder keeps its reference unreversed: this path gets its own.
      FlattenedPath* own = NewFlattenedPath();
      own->flatness = r->flatness;
      CopyPathRecord(&own->source, &r->source);
      // A plain decrement is enough, since the count was above 1 and cannot reach zero here.
      --r->refCount;
      p->record = PtrToRef(own);
      r = own;
    }
    target = &r->source;
  }
  if (PathKind(target) != kPathSegments) MaterializePath(target);
  if (!HasSegments(target)) return;
  if (StorageOf(target)->refCount > 1) UnsharePathStorage(target);
  DropPathRegionCache(p);
  ReverseSegmentList(CursorOf(target));
  // The end of the reversed path is its old start: 0 0 moveto 10 0 lineto 10 10 lineto leaves the
  // current point at 0 0.
  LoadCurrentPoint();
}

void CharPathOperator() {
  GStateChain* chain = g_gstateChain;
  void* outer = chain->charPathRecording;
  CharPathRecording recording{};
  ResetPathRecord(&recording.path);
  chain->charPathRecording = &recording;
  auto restore = [&] {
    // The flag follows from whether an outer charpath is running: a nested one leaves it set, and
    // the outermost one clears it.
    if (outer) {
      g_gstate->flags |= kGSCharPath;
    } else {
      g_gstate->flags &= ~kGSCharPath;
    }
    chain->charPathRecording = outer;
  };
  RunGuarded(
      [&] {
        // Set inside the guard, before the operands are popped, so a typecheck on them also goes
        // through the restoring handler.
        g_gstate->flags |= kGSCharPath;
        recording.stroke = PopBoolean() ? 1 : 0;
        PSObject text;
        PopString(&text);
        PrepareCharPathRecording();
        CharPathShow(text, recording.stroke);
        FloatPoint at = g_gstate->currentPoint;
        // Ends the recording with a moveto to the point the show reached, so the joined path
        // finishes there. The recording is not the current path, so the graphics state's point is
        // not touched.
        PathMoveTo(at.x, at.y, &recording.path);
        AppendPathToPath(Current(), &recording.path);
        ClearPathRecord(&recording.path);
      },
      [&] {
        // The outlines collected so far are discarded. The recording is a local variable, so the
        // chain has to stop pointing at it before the error travels on.
        ClearPathRecord(&recording.path);
        restore();
      });
  restore();
}

// Accepted without effect: it takes no operands and leaves the path and the stack alone.
void UCacheOperator() {}
