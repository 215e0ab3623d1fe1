// The insideness operators: whether a point or any pixel of an aperture would be painted by filling or stroking the current path or a user path.
#include "interp/paths/insideness.h"

#include <cmath>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/operands.h"
#include "interp/paths/clipping.h"
#include "interp/paths/fatalids.h"
#include "interp/paths/painting.h"
#include "interp/paths/regionops.h"
#include "interp/paths/regions.h"
#include "interp/paths/upath.h"
#include "interp/paths/upathops.h"
#include "interp/stacks.h"

namespace {

bool TopIsAperture() {
  return StackHasAtLeast(g_operandStack, 1) && IsArrayLike(*StackPositionOf(g_operandStack, 0));
}

// Frees the region when the scope ends.
struct RegionScope {
  // The scope owns this list, so only a region that nobody else keeps may be stored here.
  RegionList* region = nullptr;
  RegionScope() = default;
  RegionScope(const RegionScope&) = delete;
  RegionScope& operator=(const RegionScope&) = delete;
  ~RegionScope() {
    if (region) FreeRegionList(region);
  }
};

// The answer for the region against the point or aperture on the stack.
bool TestOperand(const RegionList* region) {
  // The type of the top operand decides: an array-like object is an aperture, anything else is
  // popped as a point. The operand is popped before the region is looked at, so an empty path
  // still consumes it and answers false.
  if (TopIsAperture()) {
    UserPathState s;
    PopUserPath(&s);
    RegionScope aperture;
    aperture.region = BuildUserPathRegion(&s, 0);
    return region && RegionsIntersect(region, aperture.region);
  }
  FloatPoint p;
  PopPoint(&p);
  return region && PointInRegion(region, p.x, p.y);
}

// Answers null when the path has no holder. The list stays with the path record and must not be
// freed by the caller.
const RegionList* CachedRegionOf(const PathRecord* p) {
  const auto* h = RefTo<RegionHolder>(p->region);
  return h ? RefTo<RegionList>(h->region) : nullptr;
}

// Casting a float outside the int32 range is undefined, so such values are clamped first. The
// negated comparisons also catch NaN, which gives INT32_MIN. Flooring puts -0.5 in pixel -1, where
// a plain cast would give 0.
int32_t FloorToInt(float v) {
  const double f = std::floor(static_cast<double>(v));
  if (!(f > -2147483648.0)) return INT32_MIN;
  if (!(f < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(f);
}

bool PointInBands(const RegionList* node, int32_t x, int32_t y) {
  const auto* bands = RefTo<const SpanBand>(node->items);
  for (int32_t i = 0; i < node->count; ++i) {
    const SpanBand* b = &bands[i];
    if (x < b->box.xmin || x >= b->box.xmax || y < b->box.ymin || y >= b->box.ymax) continue;
    const int16_t* row = FindBandRow(b, y);
    if (!row) continue;
    const int32_t n = row[0];
    for (int32_t k = 0; k < n; ++k) {
      // The row holds a count and then pairs of start and end, ends excluded, which must run from
      // left to right: the first span ending beyond x settles the answer. For the row 2, 3, 6, 10,
      // 12 and x = 7, the span 3 to 6 is passed over and 10 to 12 answers false.
      const int32_t x0 = row[1 + 2 * k], x1 = row[2 + 2 * k];
      if (x1 > x) return x >= x0;
    }
  }
  return false;
}

}  // namespace

bool PointInRegion(const RegionList* region, float x, float y) {
  FloatPoint d;
  TransformPoint(x, y, GetCTMRef(), &d);
  const int32_t px = FloorToInt(d.x), py = FloorToInt(d.y);
  for (const RegionList* node = region; node; node = RefTo<RegionList>(node->next)) {
    // Point items are compared in device pixels, before the node's origin is subtracted.
    if (node->kind == kRegionPoints) {  // placed dots of a stroke, one device pixel each
      const auto* items = RefTo<const PointItem>(node->items);
      for (int32_t i = 0; i < node->count; ++i)
        if (items[i].x == px && items[i].y == py) return true;
      continue;
    }
    // The subtraction is done in 64 bits because a clamped coordinate such as INT32_MAX less a
    // negative origin overflows 32. Narrowing waits until the box test has passed.
    const int64_t rx = int64_t(px) - node->originX, ry = int64_t(py) - node->originY;
    if (rx < node->box.xmin || rx >= node->box.xmax || ry < node->box.ymin || ry >= node->box.ymax) continue;
    const int32_t nx = static_cast<int32_t>(rx), ny = static_cast<int32_t>(ry);
    switch (node->kind) {
      case kRegionEmpty:
        break;
      case kRegionTrapezoids:
        if (PointInTrapezoids(RefTo<const TrapezoidItem>(node->items), node->count, nx, ny)) return true;
        break;
      case kRegionBands:
        if (PointInBands(node, nx, ny)) return true;
        break;
      default:
        FatalSystemError(kFatalPointRegionKind);
    }
  }
  return false;
}

void InsideFill(int32_t evenOdd) {
  PathRecord* path = GetGStatePath();
  // This must come first, as CachedRegionOf only reads what the path record already holds.
  EnsurePathRegion(path, evenOdd);
  PushBoolean(TestOperand(CachedRegionOf(path)));
}

// The user path lies above the point or aperture, so it is popped and built first, and TestOperand
// then finds its operand on top.
void InsideUserFill(int32_t evenOdd) {
  UserPathState s;
  PopUserPath(&s);
  RegionScope shape;
  shape.region = BuildUserPathRegion(&s, evenOdd);
  PushBoolean(TestOperand(shape.region));
}

void InFillOperator() { InsideFill(0); }
void InEoFillOperator() { InsideFill(1); }

void InStrokeOperator() {
  RegionScope stroke;
  stroke.region = StrokedPathRegion(GetGStatePath());
  PushBoolean(TestOperand(stroke.region));
}

void InUFillOperator() { InsideUserFill(0); }
void InUEoFillOperator() { InsideUserFill(1); }

void InUStrokeOperator() {
  // The operands are checked before anything is taken: an optional matrix,
  // the user path, then an aperture or a point.
  const uint32_t above = HasMatrixOperand() ? 1 : 0;
  if (!StackHasAtLeast(g_operandStack, above + 2)) RaiseStackUnderflow();
  if (!IsArrayLike(*StackPositionOf(g_operandStack, static_cast<int32_t>(above)))) RaiseTypeCheck();
  const PSObject& below = *StackPositionOf(g_operandStack, static_cast<int32_t>(above + 1));
  // A point takes two operands where an aperture takes one. In "50 54.5 {...} [1 0 0 3 0 0]
  // inustroke" above is 1, the user path is at position 1, y at 2 and x at 3, so four operands are
  // needed.
  if (!IsArrayLike(below)) {
    if (!StackHasAtLeast(g_operandStack, above + 3)) RaiseStackUnderflow();
    if (!IsNumber(below) || !IsNumber(*StackPositionOf(g_operandStack, static_cast<int32_t>(above + 2))))
      RaiseTypeCheck();
  }
  // The outline of the stroke becomes the current path and is then tested as a non-zero fill. The
  // save lets the caller's path and matrix come back, through the second function on an error and
  // through the last line otherwise.
  GSave();
  RunGuarded(
      [] {
        UStrokePathOperator();
        InsideFill(0);
      },
      [] { GRestore(); });
  GRestore();
}
