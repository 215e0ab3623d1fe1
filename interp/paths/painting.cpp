// Painting paths: fill, eofill, stroke and strokepath, the entry points that paint a path for other code, moving one path's segments onto another, the device fill sink and the region collector.
#include "interp/paths/painting.h"

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/color.h"
#include "interp/graphics/device.h"
#include "interp/graphics/fillsink.h"
#include "interp/graphics/forms.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/pdfoperands.h"
#include "interp/paths/appending.h"
#include "interp/paths/clipping.h"
#include "interp/paths/derived.h"
#include "interp/paths/fatalids.h"
#include "interp/paths/fillpath.h"
#include "interp/paths/pagedtables.h"
#include "interp/paths/pathops.h"
#include "interp/paths/regionbuild.h"
#include "interp/paths/regionops.h"
#include "interp/paths/segments.h"
#include "interp/paths/stroker.h"
#include "interp/paths/strokeparams.h"
#include "interp/pdfdevice.h"
#include "interp/vm/vm.h"

namespace {

// InitDeviceFillSink uses this one number both for the size of the table and for the node's
// capacity, so a change here keeps the two equal.
constexpr int32_t kDeviceSinkTrapezoids = 64;
// Collector calls past this number go unlogged, but their regions still join the context's list.
constexpr int32_t kCollectedLog = 64;

// Null until InitDeviceFillSink has run with ResetStatics. FillPath and StrokePath use it without
// a test, so that start-up has to come first.
FillSink* g_deviceSink = nullptr;
CollectedRegion g_collected[kCollectedLog];
int32_t g_collectedCount = 0;

// The entries are matched to the fields of FillSinkProcs by position, so reordering either side
// rewires the sink.
const FillSinkProcs kDeviceSinkProcs = {SetSinkClipFlag, FlushSinkIfAny,  FlushFillTrapezoids, SetSinkBox,
                                        TestSinkClipBox, DropFillMasks, AddFillRectangle};

// Without a mark procedure the fill and stroke routes stop before the device's sink, after the PDF
// output has been told.
bool DevicePaints() { return g_gstate->device->procs->mark != nullptr; }

// The bitmap's clip is empty, and the marks are still the PDF glyph's when
// its procedure's own clip is not.
bool PDFGlyphTakesMarksPastEmptyClip() { return PDFGlyphKeepsOwnClip() && !IsPathEmpty(GetPDFClip()); }

// The PDF device is handed the path painted and the state it is painted with.
void TellPDFFill(PathRecord* path, int32_t evenOdd) {
  PDFDevice* pdf = g_currentPDFDevice;
  if (!pdf || !PDFProcsOf(pdf)->PDFFill) return;
  // The operands live on this stack frame, so the PDF procedure must take what it needs from them
  // before it returns.
  PDFPaintOperands paint;
  ReadPDFPaintOperands(&paint);
  paint.path = path;
  PDFProcsOf(pdf)->PDFFill(pdf, evenOdd, &paint);
}

void TellPDFStroke(PathRecord* path) {
  PDFDevice* pdf = g_currentPDFDevice;
  if (!pdf || !PDFProcsOf(pdf)->PDFStroke) return;
  PDFPaintOperands paint;
  StrokeParams line;
  ReadPDFStrokeOperands(&paint, &line);
  paint.path = path;
  PDFProcsOf(pdf)->PDFStroke(pdf, &paint);
}

// The segment list a path paints and its flatness: its own, or for a
// flattened reference its source's (materialised when needed).
const SegmentList* PaintedList(PathRecord* path, float* flatness) {
  // A reference is painted with the flatness stored in its record, whatever the graphics state
  // holds now; otherwise the current flatness applies.
  if (PathKind(path) == kPathKindReference && path->record) {
    auto* r = RefTo<FlattenedPath>(path->record);
    if (PathKind(&r->source) != kPathSegments) MaterializePath(&r->source);
    *flatness = r->flatness;
    return PathList(&r->source);
  }
  *flatness = g_gstate->flatness;
  return PathList(path);
}

const float* ClipBox() { return GetPathBBox(GetClipBBox()); }

bool OffersWholePaths() {
  DeviceRecord* d = g_gstate->device;
  return d->procs->takesWholePaths && d->procs->takesWholePaths(d) != 0;
}

CharPathRecording* Recording() { return static_cast<CharPathRecording*>(g_gstateChain->charPathRecording); }

// The region route: a path that carries its region.
void FillRegion(PathRecord* path, int32_t evenOdd) {
  const RegionList* region = CachedPathRegion(path);
  // Without a cached region nothing is painted and the PDF output is not told either, so FillPath
  // calls EnsurePathRegion first for rectangles and stroked paths.
  if (!region) return;
  if (IsPathEmpty(GetGStateClip())) {
    if (PDFGlyphTakesMarksPastEmptyClip()) TellPDFFill(path, evenOdd);
    return;
  }
  TellPDFFill(path, evenOdd);
  if (DevicePaints()) CollectDeviceRegion(region, GetClipRegion());
}

bool IsPatternColour() {
  const ColorRecord* c = g_gstate->color;
  return c && c->space && IsPatternColorSpace(c->space);
}

// Gives StrokePath the two-argument shape that PaintCurrent and PaintWithPattern call. A stroke
// has no fill rule, so the second argument is dropped.
void StrokeWithRule(PathRecord* path, int32_t) { StrokePath(path); }

}  // namespace

// --- painting entry points -----------------------------------------------------------------------

void FillPath(PathRecord* path, int32_t evenOdd) {
  uint32_t kind = PathKind(path);
  // If the fatal error call returns, an unknown kind is treated as a clip intersection and takes
  // the region route at the end.
  if (kind > kPathKindReference) {
    FatalSystemError(kFatalPaintKind);
    kind = kPathClipIntersection;
  }
  if (kind == kPathSegments || kind == kPathKindReference) {
    if (IsPathEmpty(path)) return;
    // During charpath the segments move into the recording, and neither the PDF output nor the
    // device sees them. The closepath is added because a fill treats open subpaths as closed,
    // while a recorded outline has to carry its own closing.
    if (InCharPath()) {
      CharPathRecording* rec = Recording();
      AppendPathToPath(&rec->path, path);
      if (PathStorage* s = StorageOf(&rec->path); s && ListOf(&s->cursor)) AppendClosePath(&s->cursor);
      ResetPathRecord(path);
      return;
    }
    // A cached region serves just the rule it was built with. If it was built for the nonzero
    // rule, eofill finds the flag clear while evenOdd is 1, passes this by and fills again from
    // the segments.
    if (CachedPathRegion(path) && ((path->flags & kPathEvenOddRegion) != 0) == (evenOdd != 0)) {
      FillRegion(path, evenOdd);
      return;
    }
    if (IsPathEmpty(GetGStateClip())) {
      if (PDFGlyphTakesMarksPastEmptyClip()) TellPDFFill(path, evenOdd);
      return;
    }
    float flatness;
    const SegmentList* list = PaintedList(path, &flatness);
    if (!list || list->codes == 0) return;
    const float* clipBox = ClipBox();
    float clip[4] = {clipBox[0], clipBox[1], clipBox[2], clipBox[3]};
    // The relation of the path's box to the clip's box: 1 means they do not meet, 0 that the path
    // lies inside, 2 that it may cross the edge. For boxes 100 to 120 against 0 to 20 the answer
    // is 1 and the device gets nothing.
    const uint32_t mode = static_cast<uint32_t>(CompareRealBoxesMargin(list->box, clip));
    FillSink* sink = g_deviceSink;
    sink->clipRelation = mode;
    if (mode == 1) {
      // A glyph the PDF records keeps the marks beyond its cache box.
      if (PDFGlyphKeepsOwnClip()) TellPDFFill(path, evenOdd);
      return;
    }
    // The PDF output comes before the test of the device, so a device that makes no marks still
    // lets the fill reach the PDF.
    TellPDFFill(path, evenOdd);
    if (!DevicePaints()) return;
    const bool rectClip = IsClipRectangular() != 0;
    // The result of the offer is not read, so the filler below runs whether or not the offer was
    // made.
    if (OffersWholePaths())
      TryDeviceFillPath(list, 1, evenOdd, mode == 0 && rectClip ? nullptr : GetClipRegion(), flatness);
    // The flag is 0 just for a path inside a rectangular clip, where no cutting is needed. Lying
    // inside the box of a clip of another shape proves nothing, so that case passes 1 even with
    // relation 0.
    sink->procs->begin(sink, mode == 2 || !rectClip ? 1 : 0);
    sink->clipRelation = mode;
    sink->procs->setBox(list->box, sink);
    FillSegmentList(list, flatness, evenOdd, 0, sink, clip);
    sink->procs->end(sink);
    return;
  }
  // These two kinds may not have their region yet. A clip intersection goes to FillRegion with
  // whatever region is cached for it.
  if (kind == kPathKindRectangle || kind == kPathStroked) EnsurePathRegion(path, evenOdd);
  FillRegion(path, evenOdd);
}

void StrokePath(PathRecord* path) {
  if (IsPathEmpty(path)) return;
  if (InCharPath()) {
    CharPathRecording* rec = Recording();
    // The recording's stroke flag decides what it receives: the path's own segments, moved without
    // a closepath, or the outline of their stroke.
    if (!rec->stroke) {
      AppendPathToPath(&rec->path, path);
      ResetPathRecord(path);
      return;
    }
    // The outline is a temporary record, so it is cleared both when an error is raised and on the
    // normal way out.
    PathRecord outline{};
    RunGuarded(
        [&] {
          StrokeOutlineToPath(&outline, path);
          AppendPathToPath(&rec->path, &outline);
        },
        [&] { ClearPathRecord(&outline); });
    ClearPathRecord(&outline);
    return;
  }
  if (IsPathEmpty(GetGStateClip())) {
    if (PDFGlyphTakesMarksPastEmptyClip()) TellPDFStroke(path);
    return;
  }
  // Unlike FillPath, no box is compared with the clip first, so the PDF output is told even of a
  // stroke that lies wholly outside it.
  TellPDFStroke(path);
  if (!DevicePaints()) return;
  // The stroker needs a segment list. A reference is left alone here because PaintedList reaches
  // through it to its source.
  if (PathKind(path) != kPathSegments && PathKind(path) != kPathKindReference) MaterializePath(path);
  float flatness;
  const SegmentList* list = PaintedList(path, &flatness);
  if (!list || list->codes == 0) return;
  StrokeParams params{};
  GetStrokeParams(&params);
  const bool rectClip = IsClipRectangular() != 0;
  if (OffersWholePaths()) TryDeviceFillPath(list, 0, 0, GetClipRegion(), flatness);
  FillSink* sink = g_deviceSink;
  sink->procs->begin(sink, 1);
  // The path's box leaves out the line width, so it cannot show that the stroke stays inside the
  // clip. Relation 2 is therefore fixed and the clip box test is switched on. Skipping the clip
  // for pieces inside the box is allowed just for a rectangular clip, where box and clip are the
  // same area.
  sink->clipRelation = 2;
  sink->flags |= kFillClipBoxTest;
  if (rectClip) sink->flags |= kFillInsideNoClip;
  const float* clipBox = ClipBox();
  for (int i = 0; i < 4; ++i) sink->clipBox[i] = clipBox[i];
  DeviceRecord* d = g_gstate->device;
  void* provider = d->procs->dotProvider ? d->procs->dotProvider(d) : nullptr;
  StrokePathToRegion(list, &flatness, &params, 0, sink, static_cast<DotProvider*>(provider));
  sink->procs->end(sink);
}

void AppendPathToPath(PathRecord* destination, PathRecord* source) {
  if (PathKind(source) != kPathSegments) MaterializePath(source);
  // The segments are about to be taken out of this storage. If another record shared it, that
  // record would lose its segments too, so the source gets a copy of its own first.
  if (PathStorage* s = StorageOf(source); s && s->refCount > 1) UnsharePathStorage(source);
  if (!HasSegments(source)) {
    ClearPathRecord(source);
    return;
  }
  DropPathRegionCache(source);
  // An empty destination of another kind has nothing worth converting; it is replaced by new
  // storage below.
  if (PathKind(destination) != kPathSegments && !IsPathEmpty(destination)) MaterializePath(destination);
  if (!StorageOf(destination)) {
    ClearPathRecord(destination);
    NewPathStorage(destination);
  } else if (StorageOf(destination)->refCount > 1) {
    UnsharePathStorage(destination);
  }
  DropPathRegionCache(destination);
  // The rectangle answer was worked out for the old segments and no longer holds once others are
  // joined on.
  destination->flags &= ~(kPathIsRectangle | kPathRectangleKnown);
  PathStorage* src = StorageOf(source);
  PathStorage* dst = StorageOf(destination);
  JoinSegmentLists(&src->cursor, &dst->cursor);
  // The destination owns the segments now. Emptying the source's cursor keeps the ClearPathRecord
  // at the end from freeing them.
  src->cursor = SegmentCursor{};
  // The client marks: a destination without a client takes the source's.
  const bool srcMark = (src->flags & kStorageClientMark) != 0;
  // A marked destination without a client keeps its mark just when the source is marked too, and
  // then adopts the source's client if there is one. When both have clients and the source is
  // marked, the destination loses its mark.
  if (!dst->client && (dst->flags & kStorageClientMark)) {
    if (!srcMark) {
      dst->flags &= ~kStorageClientMark;
    } else if (src->client) {
      dst->client = src->client;
      // Retained before the source is cleared, so the destination holds a reference of its own.
      dst->client->retain(dst->client);
    }
  } else if (dst->client && src->client && srcMark) {
    dst->flags &= ~kStorageClientMark;
  }
  ClearPathRecord(source);
}

void StrokeOutlineToPath(PathRecord* destination, PathRecord* path) {
  // The outline is built in a local record and replaces the destination at the end, so an error on
  // the way leaves the destination as it was.
  PathRecord result{};
  PathStorage* s = NewPathStorage(&result);
  s->flags &= ~kStorageClientMark;
  RunGuarded(
      [&] {
        if (PathKind(path) != kPathSegments) MaterializePath(path);
        if (const SegmentList* l = PathList(path); l && l->codes > 0) {
          StrokeParams params{};
          GetStrokeParams(&params);
          float flatness = g_gstate->flatness;
          StrokePathToPath(l, &flatness, &params, &s->cursor, nullptr);
        }
      },
      [&] { ClearPathRecord(&result); });
  ClearPathRecord(destination);
  *destination = result;
}

RegionList* StrokedPathRegion(PathRecord* path) {
  if (PathKind(path) != kPathSegments) MaterializePath(path);
  const SegmentList* l = PathList(path);
  // An empty path gives a fresh empty node instead of null, because MakeStrokedPath reads the
  // bounds of whatever it gets.
  if (!l || l->codes == 0) return InitRegionNode(MustNewRegionList(), nullptr);
  StrokeParams params{};
  GetStrokeParams(&params);
  return BuildPathRegion(l, g_gstate->flatness, 0, &params, 0, 0, 1);
}

void MakeStrokedPath(RegionList* (*regionProc)(PathRecord* path), PathRecord* path) {
  StrokedPath* r = NewStrokedPath();
  PathRecord made{};
  made.flags = kPathStroked;
  // The record hangs on the local path before anything can raise, so clearing that path releases
  // all that has been built so far.
  made.record = PtrToRef(r);
  RunGuarded(
      [&] {
        r->params = StrokeParams{};
        GetStrokeParams(&r->params);
        // These changes follow GetStrokeParams because that call fills in the record they alter.
        r->params.flags &= ~kStrokeDevicePixelsMask;
        r->params.diagonalCorrection = 0.0f;
        r->flatness = g_gstate->flatness;
        r->strokeWords[0] = g_gstate->strokeCache;
        std::memcpy(&r->strokeWords[1], &g_gstate->strokeReserved, 4);
        if (g_activeFormDependency) NoteStrokeParamsQueried();
        RegionHolder* holder = NewRegionHolder(0);
        // The holder is attached before the region procedure runs, so an error in it does not
        // leave the holder without an owner.
        made.region = PtrToRef(holder);
        RegionList* region = regionProc(path);
        holder->region = PtrToRef(region);
        RegionDeviceBounds(made.box, region);
        CopyPathRecord(&r->source, path);
      },
      [&] { ClearPathRecord(&made); });
  // The old path is released once its copy is in the record and the new path is complete; an error
  // before this point leaves it current.
  ClearPathRecord(path);
  *path = made;
}

int32_t TryDeviceFillPath(const SegmentList*, int32_t, int32_t, const RegionList*, float) { return 0; }

void IgnoreRegionPair(void*, void*) {}

// --- the region collector ---------------------------------------------------------------------------

void CollectDeviceRegion(const RegionList* region, const RegionList* clip) {
  // The log comes before the collecting test, so it also shows calls whose regions were then
  // dropped.
  if (g_collectedCount < kCollectedLog)
    g_collected[g_collectedCount++] = CollectedRegion{region->kind, region->count, region->box, clip,
                                                      g_gstateChain && g_gstateChain->collecting != 0};
  GStateChain* chain = g_gstateChain;
  if (!chain || !chain->collecting) return;
  if (region->kind != kRegionTrapezoids && region->kind != kRegionBands) FatalSystemError(kFatalCollectKind);
  // The list gets nodes of its own, since the caller's region may be a cached one or a work node
  // that is filled again later.
  RegionList* copy = clip ? IntersectRegions(region, clip, nullptr, 0) : CopyRegionListOrRaise(region);
  if (!copy) RaiseLimitCheck();
  if (chain->collectedTail) {
    chain->collectedTail->next = PtrToRef(copy);
  } else {
    chain->collectedHead = copy;
  }
  // The copy can be a chain of several nodes. The tail has to be its last one, or the next append
  // would cut off the nodes behind it.
  RegionList* last = copy;
  while (RegionList* next = RefTo<RegionList>(last->next)) last = next;
  chain->collectedTail = last;
}

RegionList* TakeCollectedRegions() {
  RegionList* head = g_gstateChain->collectedHead;
  // Both ends are reset together. A tail left behind would link the next region onto a list that
  // the caller may have freed.
  g_gstateChain->collectedHead = g_gstateChain->collectedTail = nullptr;
  return head;
}

int32_t CollectedRegionCount() { return g_collectedCount; }
const CollectedRegion* CollectedRegionAt(int32_t index) {
  return index >= 0 && index < g_collectedCount ? &g_collected[index] : nullptr;
}
void ClearCollectedRegions() { g_collectedCount = 0; }

// --- the device fill sink -------------------------------------------------------------------------

void InitDeviceFillSink(InitReason reason) {
  if (reason != InitReason::ResetStatics) return;
  ClearCollectedRegions();
  ResetStrokeDiagonalCorrection();
  g_deviceSink = static_cast<FillSink*>(VMAllocOrLimit(1, sizeof(FillSink)));
  *g_deviceSink = FillSink{};
  auto* node = static_cast<RegionList*>(VMAllocOrLimit(1, sizeof(RegionList)));
  auto* items = VMAllocOrLimit(kDeviceSinkTrapezoids, sizeof(TrapezoidItem));
  InitRegionNode(node, nullptr);
  node->kind = kRegionTrapezoids;
  node->capacity = kDeviceSinkTrapezoids;
  node->items = PtrToRef(items);
  g_deviceSink->buffer = node;
  g_deviceSink->procs = &kDeviceSinkProcs;
}

FillSink* DeviceFillSink() { return g_deviceSink; }

// --- operators ----------------------------------------------------------------------------------------

void PaintWithPattern(void (*paint)(PathRecord* path, int32_t evenOdd), PathRecord* path, int32_t evenOdd) {
  // The Null pattern returns before a cell device is asked for, so there is nothing to release.
  if (IsType(g_gstate->color->pattern, PSObjectType::Null)) return;
  DeviceRecord* cell = GetPatternCellDeviceForUse();
  if (!cell) FatalSystemError(kFatalNoPatternCell);
  // The cell device is released once on either way out: by the second lambda after an error, by
  // the line below otherwise.
  RunGuarded([&] { paint(path, evenOdd); }, [&] { cell->procs->release(cell); });
  cell->procs->release(cell);
}

namespace {
void PaintCurrent(void (*paint)(PathRecord* path, int32_t evenOdd), int32_t evenOdd) {
  PathRecord* path = GetGStatePath();
  // The path is emptied after an error as well as after success, including when a pattern colour
  // had no pattern and nothing was painted.
  RunGuarded(
      [&] {
        if (IsPatternColour()) {
          PaintWithPattern(paint, path, evenOdd);
        } else {
          paint(path, evenOdd);
        }
      },
      [] { NewPath(); });
  NewPath();
}
}  // namespace

void FillOperator() { PaintCurrent(FillPath, 0); }
void EoFillOperator() { PaintCurrent(FillPath, 1); }
void StrokeOperator() { PaintCurrent(StrokeWithRule, 0); }
// This does not go through PaintCurrent, which would clear the path that strokepath has just made.
void StrokePathOperator() { MakeStrokedPath(StrokedPathRegion, GetGStatePath()); }

int32_t StartRegionModule() {
  MakeIntersectionBuffer();
  // Four pages of 8192 bytes, the page size that the paged table test asserts.
  SetPagedTableLimit(32768);
  return 0;
}

void FillImageArea(float x, float y, float width, float height, const Matrix* imageToDevice, RegionList* node,
                   void*, void*, void*, int32_t* result) {
  if (result) *result = 0;
  // A context that collects wants the area even when the device makes no marks. On this return and
  // the next, result stays 0.
  if (!DevicePaints() && !(g_gstateChain && g_gstateChain->collecting)) return;
  if (IsPathEmpty(GetGStateClip())) return;
  // A temporary node exists just when the caller gave none, and it alone is freed here; a caller's
  // node stays with the caller.
  RegionList* own = node ? nullptr : InitRegionNode(MustNewRegionList(), nullptr);
  RegionList* target = node ? node : own;
  RunGuarded(
      [&] {
        float box[4];
        MakeRectanglePath(x, y, width, height, imageToDevice, target, nullptr, box, nullptr, nullptr);
        if (target->count > 0) CollectDeviceRegion(target, IsClipRectangular() ? nullptr : GetClipRegion());
      },
      [&] {
        if (own) FreeRegionList(own);
      });
  if (own) FreeRegionList(own);
  // The answer is 1 once the area has been worked out, even if it gave no trapezoids and nothing
  // was collected.
  if (result) *result = 1;
}
