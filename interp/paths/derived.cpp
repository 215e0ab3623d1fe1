// Derived path kinds turned into segment lists (clip intersections, rectangles, stroke outlines, flattened references), and the box and rectangle queries for every kind.
#include "interp/paths/derived.h"

#include <algorithm>

#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/appending.h"
#include "interp/paths/decomposer.h"
#include "interp/paths/pathwalk.h"
#include "interp/paths/regionops.h"
#include "interp/paths/regions.h"
#include "interp/paths/segments.h"
#include "interp/paths/stroker.h"

namespace {

constexpr uint32_t kFatalPathKind = kFatalNoId;

// Storage of the path's own with the client mark cleared.
PathStorage* NewRebuiltStorage(PathRecord* path) {
  PathStorage* s = NewPathStorage(path);
  s->flags &= ~kStorageClientMark;
  return s;
}

// The old contents go; the path takes the rebuilt value, keeping the flag
// bits given.
void Commit(PathRecord* path, PathRecord* rebuilt, uint32_t keptBits) {
  // Read first, because the assignment below replaces all flags. Pointers into the old record,
  // such as r in the callers, must not be used after this call.
  uint32_t kept = path->flags & keptBits;
  ClearPathRecord(path);
  *path = *rebuilt;
  path->flags = (path->flags & ~keptBits) | kept;
}

// Turns both operands into segment lists first, which recurses down a chain of older clips. The
// rule stored in the record applies to the intersected path alone, as IntersectSegmentLists takes
// it for its first list.
void MaterializeIntersection(PathRecord* path) {
  auto* r = RefTo<ClipIntersection>(path->record);
  MaterializePath(&r->intersected);
  MaterializePath(&r->olderClip);
  PathRecord result{};
  PathStorage* s = NewRebuiltStorage(&result);
  // If either side has no segments, the result stays an empty list.
  if (HasSegments(&r->intersected) && HasSegments(&r->olderClip)) {
    RunGuarded(
        [&] {
          IntersectSegmentLists(PathList(&r->intersected), PathList(&r->olderClip), g_gstate->flatness, r->evenOdd,
                                &s->cursor, nullptr);
        },
        [&] { ClearPathRecord(&result); });
  }
  Commit(path, &result, 0);
}

void MaterializeRectangle(PathRecord* path) {
  const auto* r = RefTo<PathRectangle>(path->record);
  PathRecord result{};
  PathStorage* s = NewRebuiltStorage(&result);
  RunGuarded(
      [&] {
        AppendMoveTo(r->corners[0].x, r->corners[0].y, &s->cursor);
        for (int i = 1; i < 4; ++i) AppendLineTo(r->corners[i].x, r->corners[i].y, &s->cursor);
        AppendClosePath(&s->cursor);
      },
      [&] { ClearPathRecord(&result); });
  // The outline is unchanged, so a cached answer of IsRectangularPath remains valid and is kept.
  Commit(path, &result, kPathIsRectangle | kPathRectangleKnown);
}

void MaterializeStroked(PathRecord* path) {
  auto* r = RefTo<StrokedPath>(path->record);
  // These device-dependent parameters are fetched when the outline is built, not taken as the
  // record holds them. The inverse is refreshed only when the matrix classifies as 1.
  r->params.diagonalCorrection = GetStrokeDiagonalCorrection();
  CopyDeviceStrokeWords(&r->params);
  if (ClassifyMatrix(&r->params.matrix) == 1) InvertMatrix(&r->params.matrix, &r->params.inverse);
  MaterializePath(&r->source);
  PathRecord result{};
  PathStorage* s = NewRebuiltStorage(&result);
  if (HasSegments(&r->source)) {
    RunGuarded(
        [&] { StrokePathToPath(PathList(&r->source), &r->flatness, &r->params, &s->cursor, nullptr); },
        [&] { ClearPathRecord(&result); });
  }
  // The flag comes from the source and has to be copied before Commit drops the record that holds
  // it.
  result.flags |= r->source.flags & kPathBit8;
  Commit(path, &result, 0);
}

// An empty source leaves a result without any storage, unlike the other kinds, which allocate
// theirs in every case.
void MaterializeFlattened(PathRecord* path) {
  auto* r = RefTo<FlattenedPath>(path->record);
  PathRecord result{};
  if (!IsPathEmpty(&r->source)) {
    MaterializePath(&r->source);
    PathStorage* s = NewRebuiltStorage(&result);
    if (HasSegments(&r->source)) {
      RunGuarded([&] { FlattenSegmentList(PathList(&r->source), r->flatness, &s->cursor, nullptr); },
                 [&] { ClearPathRecord(&result); });
    }
  }
  Commit(path, &result, 0);
}

void Accumulate(uint32_t x, uint32_t y, void* user) {
  auto* acc = static_cast<float*>(user);  // box[4], then a started flag
  float px, py;
  std::memcpy(&px, &x, 4);
  std::memcpy(&py, &y, 4);
  // A separate flag marks the first point, since a box of zeros could also be a real position.
  if (acc[4] == 0.0f) {
    acc[0] = acc[2] = px;
    acc[1] = acc[3] = py;
    acc[4] = 1.0f;
    return;
  }
  acc[0] = std::min(acc[0], px);
  acc[1] = std::min(acc[1], py);
  acc[2] = std::max(acc[2], px);
  acc[3] = std::max(acc[3], py);
}
void IgnoreClose(void*) {}

// The tight box of a flattened reference's points.
void ComputeFlattenedBox(PathRecord* path) {
  auto* r = RefTo<FlattenedPath>(path->record);
  MaterializePath(&r->source);
  const SegmentList* l = PathList(&r->source);
  // Without codes there are no points, and the stored box stays as it was.
  if (!l || l->codes == 0) return;
  float acc[5] = {0, 0, 0, 0, 0};
  PathSegmentCallbacks cb{Accumulate, Accumulate, nullptr, IgnoreClose, nullptr, nullptr};
  float flatness = r->flatness;
  WalkSegmentList(l, 0, &flatness, &cb, acc, nullptr, 0);
  for (int i = 0; i < 4; ++i) path->box[i] = acc[i];
}

// Tests both ways round, as the first side may run vertically or horizontally. Corners (0,0),
// (0,5), (3,5), (3,0) match the first form. The comparison is exact, so the slightest rotation
// fails it.
bool CornersAxisParallel(const PathRectangle* r) {
  const FloatPoint* p = r->corners;
  return (p[0].x == p[1].x && p[2].x == p[3].x && p[1].y == p[2].y && p[0].y == p[3].y) ||
         (p[0].y == p[1].y && p[2].y == p[3].y && p[1].x == p[2].x && p[0].x == p[3].x);
}

// Two opposite corners suffice only for an axis-parallel rectangle, which the caller checks first.
// Taking minimum and maximum makes the corner order irrelevant, as after a mirroring matrix.
void CornerBox(const PathRectangle* r, float box[4]) {
  box[0] = std::min(r->corners[0].x, r->corners[2].x);
  box[1] = std::min(r->corners[0].y, r->corners[2].y);
  box[2] = std::max(r->corners[0].x, r->corners[2].x);
  box[3] = std::max(r->corners[0].y, r->corners[2].y);
}


}  // namespace

// Converts the path in place, so later callers can read its segment list. A path without a record
// or already made of segments is left alone, and an unknown kind is fatal.
void MaterializePath(PathRecord* path) {
  if (!path->record) return;
  switch (PathKind(path)) {
    case kPathSegments: return;
    case kPathClipIntersection: MaterializeIntersection(path); return;
    case kPathKindRectangle: MaterializeRectangle(path); return;
    case kPathStroked: MaterializeStroked(path); return;
    case kPathKindReference: MaterializeFlattened(path); return;
    default: FatalSystemError(kFatalPathKind);
  }
}

// A list with codes supplies its own box. Otherwise the box in the path answers, computed on first
// use for a flattened reference. The pointer leads into the path or its list and must not outlive
// either.
const float* GetPathBBox(PathRecord* path) {
  if (const SegmentList* l = PathList(path); l && l->codes > 0) return l->box;
  if (PathKind(path) == kPathKindReference && path->record && !HasPathBBox(path)) ComputeFlattenedBox(path);
  return path->box;
}

void CopyPathBBox(PathRecord* path, float out[4]) {
  const float* b = GetPathBBox(path);
  for (int i = 0; i < 4; ++i) out[i] = b[i];
}

// An all-zero box stands for one not yet set, so a reference whose only point is the origin is
// measured again on each query.
int32_t HasPathBBox(const PathRecord* path) {
  for (float v : path->box)
    if (v != 0.0f) return 1;
  return 0;
}

int32_t IsRectangularPath(PathRecord* path) {
  // The cached answer is returned without looking at the path, so code that changes the contents
  // must also clear this flag.
  if (path->flags & kPathRectangleKnown) return (path->flags & kPathIsRectangle) ? 1 : 0;
  bool answer = false;
  const auto* holder = RefTo<RegionHolder>(path->region);
  const RegionList* region = holder ? RefTo<RegionList>(holder->region) : nullptr;
  // An attached region decides before the record does: it must be a single piece that is itself a
  // rectangle.
  if (region) {
    answer = region->next == 0 && IsRegionRectangle(region);
  } else if (path->record) {
    switch (PathKind(path)) {
      case kPathKindRectangle: answer = CornersAxisParallel(RefTo<PathRectangle>(path->record)); break;
      case kPathSegments: {
        const SegmentList* l = PathList(path);
        answer = l && IsClosedRectangleList(l, nullptr);
        break;
      }
      case kPathKindReference: answer = IsRectangularPath(ReferencedPath(path)) != 0; break;
      default: break;
    }
  }
  path->flags = (path->flags & ~kPathIsRectangle) | kPathRectangleKnown | (answer ? kPathIsRectangle : 0);
  return answer ? 1 : 0;
}

int32_t PathAsRectangle(PathRecord* path, float box[4], int32_t lenient) {
  if (!path->record) return 0;
  uint32_t kind = PathKind(path);
  if (kind == kPathKindReference) return PathAsRectangle(ReferencedPath(path), box, lenient);
  if (IsRectangularPath(path)) {
    if (kind == kPathKindRectangle) {
      const auto* r = RefTo<PathRectangle>(path->record);
      // The cached flag may stem from the region, so the corners are tested again before two of
      // them are trusted as a box.
      if (!CornersAxisParallel(r)) return 0;
      CornerBox(r, box);
      return 1;
    }
    if (kind == kPathSegments) {
      const SegmentList* l = PathList(path);
      if (!l) return 0;
      return lenient ? IsRectangleLikeList(l, box) : IsClosedRectangleList(l, box);
    }
    return 0;
  }
  // Strict callers stop here; only lenient ones accept rectangle-like lists and chains of clips.
  if (!lenient) return 0;
  if (kind == kPathSegments) {
    const SegmentList* l = PathList(path);
    return l ? IsRectangleLikeList(l, box) : 0;
  }
  if (kind != kPathClipIntersection) return 0;
  // Every intersected path of the chain and its oldest clip must be
  // rectangles; the answer is their common box.
  float common[4] = {0, 0, 0, 0};
  bool first = true;
  auto take = [&](PathRecord* part) {
    float b[4];
    if (!PathAsRectangle(part, b, 1)) return false;
    if (first) {
      for (int i = 0; i < 4; ++i) common[i] = b[i];
      first = false;
    } else {
      // The common box takes the larger minima and the smaller maxima: (0,0,10,10) with
      // (5,-2,20,8) gives (5,0,10,8). Parts that do not overlap still answer 1, with a minimum
      // above its maximum.
      common[0] = std::max(common[0], b[0]);
      common[1] = std::max(common[1], b[1]);
      common[2] = std::min(common[2], b[2]);
      common[3] = std::min(common[3], b[3]);
    }
    return true;
  };
  PathRecord* p = path;
  while (PathKind(p) == kPathClipIntersection && p->record) {
    auto* r = RefTo<ClipIntersection>(p->record);
    if (!take(&r->intersected)) return 0;
    p = &r->olderClip;
  }
  // The oldest clip ends the chain and is not an intersection itself, so it is taken separately.
  // If it has no record, the answer is 0.
  if (!take(p)) return 0;
  for (int i = 0; i < 4; ++i) box[i] = common[i];
  return 1;
}

namespace {

// The trapezoid callback gets no cursor, so the target is passed through this variable. It points
// to a local of IntersectSegmentLists and is valid only during its sweep.
SegmentCursor* g_intersection = nullptr;

// A trapezoid of the two-polygon sweep as a closed four-point subpath.
void EmitIntersectionTrapezoid(Fixed y1, Fixed y0, Fixed xl1, Fixed xr1, Fixed xl0, Fixed xr0, FillSink*) {
  auto x = [](Fixed v) { return static_cast<float>(GridToDevice(v, 0)); };
  auto y = [](Fixed v) { return static_cast<float>(GridToDevice(v, 1)); };
  AppendMoveTo(x(xl0), y(y0), g_intersection);
  AppendLineTo(x(xr0), y(y0), g_intersection);
  AppendLineTo(x(xr1), y(y1), g_intersection);
  AppendLineTo(x(xl1), y(y1), g_intersection);
  AppendClosePath(g_intersection);
}

const float kDecomposerSquare[4] = {-kFixedCoordLimit, -kFixedCoordLimit, kFixedCoordLimit, kFixedCoordLimit};
// Slightly wider than the 16000 to which the decomposer's box is clamped, yet inside its margin of
// 10: -16008 plus the offset 16010 is still 2.
const float kClipSquare[4] = {-16008.0f, -16008.0f, 16008.0f, 16008.0f};

void FeedPolygon(const SegmentList* l, float flatness, const float* box) {
  PathSegmentCallbacks cb{AddRealPoint, AddRealPoint, nullptr, ClosePolygon, ClosePolygonOpenEnd, nullptr};
  // A list that compares as 0 goes straight to the grid; others pass through the clipping stage,
  // which keeps their points within the range the grid can hold.
  if (CompareRealBoxes(l->box, kDecomposerSquare) != 0) {
    SetPolygonClip(AddRealPoint, ClosePolygon, kClipSquare);
    cb = PathSegmentCallbacks{ClipLineTo, ClipLineTo, nullptr, ClipClose, ClipOpenEnd, nullptr};
  }
  WalkSegmentList(l, 0, &flatness, &cb, nullptr, box, box ? 1 : 0);
}

}  // namespace

// The first list is the subject and follows evenOdd, while the second always fills by nonzero
// winding. The scale must be set before any point is fed, and each list must follow its own mode
// call.
void IntersectSegmentLists(const SegmentList* a, const SegmentList* b, float flatness, int32_t evenOdd,
                           SegmentCursor* result, const float* box) {
  if (CompareRealBoxes(a->box, kDecomposerSquare) == 1 || CompareRealBoxes(b->box, kDecomposerSquare) == 1) return;
  // The trapezoids are collected in a list of their own, so the cleanup can free a half-built one
  // without touching what result already holds.
  SegmentCursor own{};
  RunGuarded(
      [&] {
        // Both polygons share one grid, so its scale comes from the union of their boxes.
        float u[4] = {std::min(a->box[0], b->box[0]), std::min(a->box[1], b->box[1]), std::max(a->box[2], b->box[2]),
                      std::max(a->box[3], b->box[3])};
        SetDecomposerScaleForBox(u);
        ResetDecomposer();
        SetPolygonMode(0);
        FeedPolygon(a, flatness, box);
        SetPolygonMode(1);
        FeedPolygon(b, flatness, box);
        g_intersection = &own;
        FillTrapezoids(EmitIntersectionTrapezoid, 1, evenOdd, nullptr);
      },
      [&] {
        ResetDecomposer();
        FreeSegmentList(ListOf(&own));
      });
  JoinSegmentLists(&own, result);
  ClearCursorHead(&own);
}
