// The region cache of paths and clipping: regions attached to paths, rectangle paths with their regions, the clip operators and the clip serial.
#include "interp/paths/clipping.h"

#include <algorithm>

#include "interp/base/errors.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/pdfoperands.h"
#include "interp/memory/heaps.h"
#include "interp/operands.h"
#include "interp/paths/derived.h"
#include "interp/paths/fillpath.h"
#include "interp/paths/fillsinks.h"
#include "interp/paths/pathops.h"
#include "interp/paths/regionbuild.h"
#include "interp/paths/regionops.h"
#include "interp/paths/segments.h"
#include "interp/stacks.h"

namespace {

constexpr int32_t kRectangleTrapezoids = 7;
// IntersectClipRecord flattens a clip nested this deep before adding another intersection to it.
constexpr int32_t kClipChainLimit = 6;

// A fresh trapezoid node with a buffer for a rectangle's few trapezoids.
RegionList* NewRectangleNode() {
  // The caller owns the node until AttachPathRegion hands it to a path, and has to free it if
  // anything raises before then.
  RegionList* node = InitRegionNode(MustNewRegionList(), nullptr);
  void* items = DefaultAllocZeroed(kRectangleTrapezoids * sizeof(TrapezoidItem));
  if (!items) {
    FreeRegionList(node);
    RaiseLimitCheck();
  }
  node->kind = kRegionTrapezoids;
  node->items = PtrToRef(items);
  node->capacity = kRectangleTrapezoids;
  return node;
}

// The limits themselves count as in range. EnsurePathRegion asks this before converting corners to
// 16.16.
bool CornersInRange(const PathRectangle* r) {
  for (const FloatPoint& p : r->corners)
    if (p.x < -kFixedCoordLimit || p.x > kFixedCoordLimit || p.y < -kFixedCoordLimit || p.y > kFixedCoordLimit)
      return false;
  return true;
}

// A rectangle's trapezoids must fit the node's fixed buffer; running out raises limitcheck instead
// of chaining another node.
void RectNodeFull(FillSink*) { RaiseLimitCheck(); }
const FillSinkProcs kRectSinkProcs = {nullptr, nullptr, RectNodeFull, nullptr, nullptr, nullptr, nullptr};

// The path becomes a kind-2 rectangle of the record and box.
void BecomeRectangle(PathRecord* path, PathRectangle* rect, const float box[4], bool axis) {
  // The old contents go first, then the path takes over the rectangle record. No region is
  // attached here, so the caller has to add one.
  ClearPathRecord(path);
  path->flags = kPathKindRectangle | kPathRectangleKnown | (axis ? kPathIsRectangle : 0);
  path->record = PtrToRef(rect);
  for (int i = 0; i < 4; ++i) path->box[i] = box[i];
}

// Counts nested intersections along the older clips and stops at the limit, so a deeper chain also
// answers 6 and the equality test in IntersectClipRecord holds.
int32_t ChainDepth(const PathRecord* clip) {
  int32_t depth = 0;
  const PathRecord* p = clip;
  while (PathKind(p) == kPathClipIntersection && p->record && depth < kClipChainLimit) {
    ++depth;
    p = &RefTo<ClipIntersection>(p->record)->olderClip;
  }
  return depth;
}

// The clip's box as the rectangle test sees it: its region's first
// trapezoid when it has one.
void ClipTestBox(PathRecord* clip, float box[4]) {
  // Trapezoid coordinates are relative to the region's origin, which is added back to compare them
  // with the path's box.
  const RegionList* r = CachedPathRegion(clip);
  if (r && r->kind == kRegionTrapezoids && r->count > 0) {
    const auto* t = RefTo<TrapezoidItem>(r->items);
    box[0] = static_cast<float>(t->leftFirst + r->originX);
    box[1] = static_cast<float>(t->ytop + r->originY);
    box[2] = static_cast<float>(t->rightFirst + r->originX);
    box[3] = static_cast<float>(t->ybottom + r->originY);
    return;
  }
  CopyPathBBox(clip, box);
}

// The rectangle shortcut of IntersectClip; false when the general case must run.
bool IntersectRectangularClip(PathRecord* clip, PathRecord* path, int32_t evenOdd) {
  float clipBox[4], pathBox[4];
  ClipTestBox(clip, clipBox);
  CopyPathBBox(path, pathBox);
  switch (CompareRealBoxes(pathBox, clipBox)) {
    case 0: {
      PathRecord copy;
      CopyPathRecord(&copy, path);
      // The region is built on a copy while the old clip is still whole. If building raises, the
      // copy is released and the clip stays as it was.
      RunGuarded(
          [&] {
            EnsurePathRegion(&copy, evenOdd);
            IndexRegionBands(CachedPathRegion(&copy));
          },
          [&] { ClearPathRecord(&copy); });
      ClearPathRecord(clip);
      *clip = copy;
      return true;
    }
    case 1: ClearPathRecord(clip); return true;
    default: break;
  }
  float a[4], b[4];
  // Nothing has been changed at this point, so returning false lets the general case start from
  // the same clip.
  if (!PathAsRectangle(path, a, 1) || !PathAsRectangle(clip, b, 1)) return false;
  // The larger of the low edges and the smaller of the high ones: a path box of 0 0 10 10 and a
  // clip of 5 5 20 20 leave 5 5 10 10.
  const float common[4] = {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
  PathRectangle* r = NewPathRectangle();
  r->corners[0] = FloatPoint{common[0], common[1]};
  r->corners[1] = FloatPoint{common[2], common[1]};
  r->corners[2] = FloatPoint{common[2], common[3]};
  r->corners[3] = FloatPoint{common[0], common[3]};
  PathRecord fresh{};
  fresh.flags = kPathKindRectangle | kPathIsRectangle | kPathRectangleKnown;
  fresh.record = PtrToRef(r);
  for (int i = 0; i < 4; ++i) fresh.box[i] = common[i];
  // The winding rule makes no difference to a plain rectangle, so the region is built as nonzero
  // whatever rule was asked for.
  RunGuarded([&] { EnsurePathRegion(&fresh, 0); }, [&] { ClearPathRecord(&fresh); });
  ClearPathRecord(clip);
  *clip = fresh;
  return true;
}

void IntersectGeneral(PathRecord* clip, PathRecord* path, int32_t evenOdd) {
  // The new clip keeps copies of the older clip and of the path besides their common region, so
  // its outline can still be worked out later. From here on the local record holds everything
  // made, and one clearing on failure covers it.
  ClipIntersection* ci = NewClipIntersection();
  ci->evenOdd = evenOdd;
  PathRecord made{};
  made.flags = kPathClipIntersection;
  made.record = PtrToRef(ci);
  RunGuarded(
      [&] {
        RegionHolder* holder = NewRegionHolder(0);
        made.region = PtrToRef(holder);
        CopyPathRecord(&ci->olderClip, clip);
        CopyPathRecord(&ci->intersected, path);
        EnsurePathRegion(&ci->intersected, evenOdd);
        // Both sides must have a cached region. The path's copy gets its own just above, while the
        // clip has to bring one along, which is why clips are stored with their regions attached.
        RegionList* region = IntersectRegions(CachedPathRegion(clip), CachedPathRegion(&ci->intersected), nullptr, 0);
        if (!region) RaiseLimitCheck();
        holder->region = PtrToRef(region);
      },
      [&] { ClearPathRecord(&made); });
  const RegionList* region = CachedPathRegion(&made);
  ClearPathRecord(clip);
  // An intersection without trapezoids becomes an empty path record, since the callers recognise
  // an empty clip through IsPathEmpty.
  if (region->count == 0 && region->next == 0) {
    ClearPathRecord(&made);
    return;
  }
  RegionDeviceBounds(made.box, region);
  *clip = made;
}

// Intersects a clip that is not empty with the path filled by the rule.
void IntersectClipRecord(PathRecord* clip, PathRecord* path, int32_t evenOdd) {
  if (IsPathEmpty(path)) {
    ClearPathRecord(clip);
    return;
  }
  // Turning the chain into a segment list starts the nesting count again. The region must then be
  // ensured, because IntersectGeneral reads the clip's cached one.
  if (ChainDepth(clip) == kClipChainLimit) {
    MaterializePath(clip);
    EnsurePathRegion(clip, evenOdd);
  }
  // The shortcut may still decline by returning false, and the general case then runs on the
  // untouched clip.
  if (!(IsRectangularPath(clip) && !HasTrailingMoveTo(path) && IntersectRectangularClip(clip, path, evenOdd)))
    IntersectGeneral(clip, path, evenOdd);
}

}  // namespace

void AttachPathRegion(PathRecord* path, RegionList* region, int32_t evenOdd) {
  // The previous region reference is overwritten without being released, so callers clear the path
  // or drop its cache first. If the holder cannot be made, the region still belongs to the caller.
  path->region = PtrToRef(NewRegionHolder(PtrToRef(region)));
  path->flags = (path->flags & ~kPathEvenOddRegion) | (evenOdd ? kPathEvenOddRegion : 0);
}

void EnsurePathRegion(PathRecord* path, int32_t evenOdd) {
  // An intersection's region is computed when the clip is made and cannot be rebuilt from a single
  // outline, so it is kept whatever rule is asked for.
  if (PathKind(path) == kPathClipIntersection) return;
  // A cached region serves only the rule it was filled with; asking for the other rule drops and
  // rebuilds it.
  if (CachedPathRegion(path) && ((path->flags & kPathEvenOddRegion) != 0) == (evenOdd != 0)) return;
  DropPathRegionCache(path);
  const uint32_t kind = PathKind(path);
  if (kind == kPathStroked || kind == kPathKindReference) MaterializePath(path);
  RegionList* region = nullptr;
  if (PathKind(path) == kPathKindRectangle && path->record) {
    const auto* r = RefTo<PathRectangle>(path->record);
    if (CornersInRange(r)) {
      region = NewRectangleNode();
      RunGuarded(
          [&] {
            FixedPoint f[4];
            for (int i = 0; i < 4; ++i) PointToFixed(&r->corners[i], &f[i]);
            QuadRegionFixed(f[0].x, f[0].y, f[1].x, f[1].y, f[2].x, f[2].y, f[3].x, f[3].y, region);
          },
          [&] { FreeRegionList(region); });
    } else {
      // Corners beyond the 16.16 range cannot be converted, so the rectangle becomes a segment
      // list and takes the general builder below.
      MaterializePath(path);
    }
  }
  if (!region) {
    if (const SegmentList* l = PathList(path); l && l->codes > 0) {
      region = BuildPathRegion(l, g_gstate->flatness, evenOdd, nullptr, 1, 0, 0);
    } else {
      // A path without segments still gets a region node, an empty one, so that callers can use
      // the cached region without a null test.
      region = InitRegionNode(MustNewRegionList(), nullptr);
    }
  }
  RunGuarded([&] { AttachPathRegion(path, region, evenOdd); }, [&] { FreeRegionList(region); });
}

// The rect, region, path and done arguments may each be null, except that a path needs a rect,
// which becomes its record. The path also takes over the region. The result is 1 when the sides
// are parallel to the device axes.
int32_t MakeRectanglePath(float x, float y, float w, float h, const Matrix* m, RegionList* region,
                          PathRectangle* rect, float box[4], PathRecord* path, int32_t* done) {
  bool axis = false;
  FloatPoint c[4];
  auto order = [](float at, float extent, float* lo, float* hi) {
    if (extent < 0) {
      *lo = at + extent;
      *hi = at;
    } else {
      *lo = at;
      *hi = at + extent;
    }
  };
  // An all-zero matrix is left to the next branch, where it collapses to a point. Example: a = 2,
  // d = -1, ty = 100 with x = 10, w = 5, y = 20, h = 30 gives x from 20 to 30 and y from 50 to 80.
  if (m->b == 0 && m->c == 0 && !(m->a == 0 && m->d == 0)) {
    order(m->a * x + m->tx, w * m->a, &box[0], &box[2]);
    order(m->d * y + m->ty, h * m->d, &box[1], &box[3]);
    axis = true;
  } else if (m->a == 0 && m->d == 0) {
    // With a and d zero the axes are swapped: user y and the height set the device x range, user x
    // and the width the y range.
    order(m->c * y + m->tx, h * m->c, &box[0], &box[2]);
    order(m->b * x + m->ty, w * m->b, &box[1], &box[3]);
    axis = true;
  } else {
    FloatPoint p0{m->a * x + m->c * y + m->tx, m->b * x + m->d * y + m->ty};
    FloatPoint wv{w * m->a, w * m->b}, hv{h * m->c, h * m->d};
    // Edges pointing towards lower y are reversed and the corner moved to their other end. After
    // both tests p0 has the smallest y, which box[1] relies on.
    if (wv.y < 0) {
      p0 = FloatPoint{p0.x + wv.x, p0.y + wv.y};
      wv = FloatPoint{-wv.x, -wv.y};
    }
    if (hv.y < 0) {
      p0 = FloatPoint{p0.x + hv.x, p0.y + hv.y};
      hv = FloatPoint{-hv.x, -hv.y};
    }
    c[0] = p0;
    c[1] = FloatPoint{p0.x + hv.x, p0.y + hv.y};
    c[2] = FloatPoint{p0.x + hv.x + wv.x, p0.y + hv.y + wv.y};
    c[3] = FloatPoint{p0.x + wv.x, p0.y + wv.y};
    box[0] = std::min({c[0].x, c[1].x, c[2].x, c[3].x});
    box[2] = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
    box[1] = p0.y;
    box[3] = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
  }
  const bool inRange = box[0] >= -kFixedCoordLimit && box[1] >= -kFixedCoordLimit && box[2] <= kFixedCoordLimit &&
                       box[3] <= kFixedCoordLimit;
  if (axis) {
    c[0] = FloatPoint{box[0], box[3]};
    c[1] = FloatPoint{box[2], box[3]};
    c[2] = FloatPoint{box[2], box[1]};
    c[3] = FloatPoint{box[0], box[1]};
  }
  if (rect)
    for (int i = 0; i < 4; ++i) rect->corners[i] = c[i];
  if (region) {
    // Outside the fixed range the quad is built from reals; inside it an axis-parallel box goes
    // straight in as a single trapezoid with vertical sides.
    if (!inRange) {
      QuadRegionReal(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, region);
    } else if (axis) {
      const Fixed x0 = FloatToFixed(box[0]), y0 = FloatToFixed(box[1]);
      const Fixed x1 = FloatToFixed(box[2]), y1 = FloatToFixed(box[3]);
      PixelBox(&region->box, y0, y1, x0, x1);
      region->kind = kRegionTrapezoids;
      FillSink sink{};
      sink.procs = &kRectSinkProcs;
      sink.buffer = region;
      sink.flags = kFillBoxGiven;
      AddTrapezoid(y1, y0, x0, x1, x0, x1, &sink);
    } else {
      FixedPoint f[4];
      for (int i = 0; i < 4; ++i) PointToFixed(&c[i], &f[i]);
      QuadRegionFixed(f[0].x, f[0].y, f[1].x, f[1].y, f[2].x, f[2].y, f[3].x, f[3].y, region);
    }
    if (done) *done = 1;
    // A slightly turned rectangle can still come out as one trapezoid with vertical sides on the
    // pixel grid. It then counts as axis-parallel, a result available only when a region was
    // requested.
    if (!axis && region->count == 1 && region->next == 0) {
      const auto* t = RefTo<TrapezoidItem>(region->items);
      if (t->leftFirst == t->leftLast && t->rightFirst == t->rightLast && t->leftDx == 0 && t->rightDx == 0)
        axis = true;
    }
  }
  if (path) {
    PathRecord fresh{};
    fresh.flags = kPathKindRectangle | kPathRectangleKnown | (axis ? kPathIsRectangle : 0);
    fresh.record = PtrToRef(rect);
    for (int i = 0; i < 4; ++i) fresh.box[i] = box[i];
    if (region) fresh.region = PtrToRef(NewRegionHolder(PtrToRef(region)));
    // The new record is complete before the old contents are released, so a failure while making
    // the region holder leaves the path as it was.
    ReleasePathContents(path);
    *path = fresh;
  }
  return axis ? 1 : 0;
}

void MakeRectClipPath(PathRecord* path) {
  if (!StackHasAtLeast(g_operandStack, 4)) RaiseStackUnderflow();
  // The operands are checked before the first one is popped, so a stackunderflow or typecheck
  // leaves them on the stack.
  for (int32_t i = 0; i < 4; ++i)
    if (!IsNumber(*StackPositionOf(g_operandStack, i))) RaiseTypeCheck();
  const float h = PopNumber(), w = PopNumber(), y = PopNumber(), x = PopNumber();
  // The record is held here until the path takes it.
  PathRecord made{};
  made.flags = kPathKindRectangle;
  made.record = PtrToRef(NewPathRectangle());
  RegionList* region = nullptr;
  RunGuarded([&] { region = NewRectangleNode(); }, [&] { ClearPathRecord(&made); });
  int32_t done = 0;
  float box[4];
  int32_t axis = 0;
  RunGuarded(
      [&] {
        // No path is passed, so the rectangle stays with the local record and the region with this
        // function, and the cleanup below can release both.
        axis = MakeRectanglePath(x, y, w, h, &g_gstate->ctm, region, RefTo<PathRectangle>(made.record), box,
                                 nullptr, &done);
      },
      [&] {
        FreeRegionList(region);
        ClearPathRecord(&made);
      });
  if (!done) {
    FreeRegionList(region);
    region = nullptr;
  }
  made.flags = kPathKindRectangle | kPathRectangleKnown | (axis ? kPathIsRectangle : 0);
  for (int i = 0; i < 4; ++i) made.box[i] = box[i];
  ClearPathRecord(path);
  *path = made;
  if (region) {
    RunGuarded([&] { AttachPathRegion(path, region, 0); }, [&] { FreeRegionList(region); });
  } else {
    EnsurePathRegion(path, 0);
  }
}

void SetDeviceBoxPath(void (*procedure)(DeviceRecord* d, int32_t box[4]), PathRecord* path) {
  int32_t b[4] = {0, 0, 0, 0};  // x0, x1, y0, y1
  procedure(g_gstate->device, b);
  ClearPathRecord(path);
  const float x0 = static_cast<float>(b[0]), x1 = static_cast<float>(b[1]);
  const float y0 = static_cast<float>(b[2]), y1 = static_cast<float>(b[3]);
  RegionList* region = NewRectangleNode();
  auto* t = RefTo<TrapezoidItem>(region->items);
  *t = TrapezoidItem{};
  t->ytop = static_cast<int16_t>(b[2]);
  t->ybottom = static_cast<int16_t>(b[3]);
  t->leftFirst = t->leftLast = static_cast<int16_t>(b[0]);
  t->rightFirst = t->rightLast = static_cast<int16_t>(b[1]);
  // The edges are in 16.16 and the last column is included: a right edge of 611 is stored as 611 *
  // 65536 + 65535, the final fraction of that pixel.
  t->leftX = b[0] * 65536;
  t->rightX = b[1] * 65536 + 0xFFFF;
  region->count = 1;
  region->box = RegionBox{t->leftFirst, t->rightFirst, t->ytop, t->ybottom};
  PathRectangle* r = nullptr;
  RunGuarded([&] { r = NewPathRectangle(); }, [&] { FreeRegionList(region); });
  r->corners[0] = FloatPoint{x0, y0};
  r->corners[1] = FloatPoint{x1, y0};
  r->corners[2] = FloatPoint{x1, y1};
  r->corners[3] = FloatPoint{x0, y1};
  const float box[4] = {x0, y0, x1, y1};
  // The path owns the rectangle record from here on; the region stays separate until the next step
  // attaches it, hence its own cleanup.
  BecomeRectangle(path, r, box, true);
  RunGuarded([&] { AttachPathRegion(path, region, 0); }, [&] { FreeRegionList(region); });
}

int32_t HasTrailingMoveTo(const PathRecord* path) {
  while (PathKind(path) == kPathKindReference && path->record) path = ReferencedPath(path);
  const PathStorage* s = StorageOf(path);
  return s && BBoxWithoutTrailingMoveTo(&s->cursor, nullptr) ? 1 : 0;
}

void IntersectClip(PathRecord* path, int32_t evenOdd) {
  PathRecord* clip = GetGStateClip();
  // A glyph the PDF output records keeps the clip its procedure makes apart
  // from the bitmap's, which the cache box bounds: the PDF draws every mark
  // the procedure's own clip lets through, inside the box or beyond it.
  PathRecord* own = PDFGlyphKeepsOwnClip() ? &g_gstate->glyphClip : nullptr;
  // InitClip sets the serial to 0, so 0 marks the first clip since then. The glyph's own clip
  // starts as a copy of that path rather than as an intersection.
  const bool ownFirst = own && g_gstate->clipSerial == 0;
  // After the first clip an empty own clip means nothing is left to draw, and further
  // intersections cannot bring anything back.
  if (own && !ownFirst && IsPathEmpty(own)) own = nullptr;
  if (IsPathEmpty(clip) && !own) return;
  if (ownFirst) {
    ClearPathRecord(own);
    if (!IsPathEmpty(path)) {
      PathRecord copy;
      CopyPathRecord(&copy, path);
      RunGuarded([&] { EnsurePathRegion(&copy, evenOdd); }, [&] { ClearPathRecord(&copy); });
      *own = copy;
    }
  } else if (own) {
    IntersectClipRecord(own, path, evenOdd);
  }
  if (!IsPathEmpty(clip)) IntersectClipRecord(clip, path, evenOdd);
  // Reached only when the clips above were updated without an error. The new serial also ends the
  // first-clip state tested through ownFirst.
  g_gstate->clipSerial = NextClipSerial();
}

void ClipOperator(int32_t evenOdd) { IntersectClip(GetGStatePath(), evenOdd); }
void ClipOp() { ClipOperator(0); }
void EoClipOp() { ClipOperator(1); }

void InitClip() {
  // The glyph clip and the serial are reset together with the device clip, because IntersectClip
  // reads serial 0 as no glyph clip made yet.
  SetDeviceBoxPath(DeviceInitialClip, GetGStateClip());
  ClearPathRecord(&g_gstate->glyphClip);
  g_gstate->clipSerial = 0;
}

void ClipPathOperator() {
  NewPath();
  PathRecord* clip = GetGStateClip();
  if (IsPathEmpty(clip)) {
    // An empty clip is returned as a closed subpath of a single point at the device origin, so the
    // current path has segments but encloses no area.
    FloatPoint origin{0.0f, 0.0f};
    PathMoveTo(origin.x, origin.y, GetGStatePath());
    PathClosePath(GetGStatePath());
    return;
  }
  // The copy keeps the clip's kind, so the current path may be a rectangle or an intersection
  // record rather than a segment list.
  CopyPathRecord(GetGStatePath(), clip);
}
