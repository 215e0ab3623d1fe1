// The user-path operators (uappend, ufill, ueofill, ustroke, ustrokepath, upath) and the user-path cache's operators and parameters.
#include "interp/paths/upathops.h"

#include <cmath>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/color.h"
#include "interp/graphics/device.h"
#include "interp/graphics/forms.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/matrixops.h"
#include "interp/memory/params.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/paths/derived.h"
#include "interp/paths/fatalids.h"
#include "interp/paths/fillpath.h"
#include "interp/paths/painting.h"
#include "interp/paths/pathops.h"
#include "interp/paths/pathwalk.h"
#include "interp/paths/regionbuild.h"
#include "interp/paths/regionops.h"
#include "interp/paths/stroker.h"
#include "interp/paths/strokeparams.h"
#include "interp/paths/upath.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"

namespace {

// Both the starting value of the cache size and the upper end of its clamp.
constexpr int32_t kMaxUPathCacheLimit = 300000;
constexpr int32_t kDefaultMaxUPathItem = 5000;

// Only reported and used as a bound for the item limit; no cache is allocated for it.
int32_t g_maxUPathCache = kMaxUPathCacheLimit;
int32_t g_fallbackItem = kDefaultMaxUPathItem;  // before any context exists

// The item limit lives in the graphics state chain, so the cell is looked up for each access
// rather than kept in a pointer.
int32_t* ItemCell() { return g_gstateChain ? &g_gstateChain->maxUPathItem : &g_fallbackItem; }

int32_t ClampInt(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Serves both cache parameters, told apart by the selector in their table rows. A write to
// CurUPathCache changes nothing. A write to MaxUPathCache is clamped to 0 to 300000 and the value
// in force is handed back, so 400000 comes back as 300000 and -1 as 0.
void CacheParamProc(const ParamDescriptor* d, const char*, int32_t op, ParamValue* value, intptr_t) {
  if (d->selector == 1) {  // CurUPathCache: nothing is cached
    if (op == kParamRead) value->integer = 0;
    return;
  }
  if (op == kParamRead) {
    value->integer = g_maxUPathCache;
    return;
  }
  g_maxUPathCache = ClampInt(value->integer, 0, kMaxUPathCacheLimit);
  value->integer = g_maxUPathCache;
}

// Clamped to a third of the cache and kept through save and restore.
void StoreItemLimit(int32_t v) {
  // With the default cache size the ceiling is 300000 / 3 = 100000, and with a cache size of 0
  // only 0 is left. The bound is applied when the item limit is set.
  v = ClampInt(v, 0, g_maxUPathCache / 3);
  AddRestoreAction(ItemCell(), &v, sizeof v, nullptr);
}

// After a write the cell is read back, so the caller gets the clamped limit and not the number it
// asked for.
void ItemParamProc(const ParamDescriptor*, const char*, int32_t op, ParamValue* value, intptr_t) {
  if (op == kParamRead) {
    value->integer = *ItemCell();
    return;
  }
  StoreItemLimit(value->integer);
  value->integer = *ItemCell();
}

// No length is passed at registration, so the row of nulls has to stay last. The final number in a
// row is the selector that CacheParamProc tests.
const ParamDescriptor kSystemParams[] = {
    {"MaxUPathCache", kParamInteger, kMaxUPathCacheLimit, nullptr, CacheParamProc, 0},
    {"CurUPathCache", kParamInteger, 0, nullptr, CacheParamProc, 1},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

const ParamDescriptor kUserParams[] = {
    {"MaxUPathItem", kParamInteger, kDefaultMaxUPathItem, nullptr, ItemParamProc, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

}  // namespace

// --- parameters -------------------------------------------------------------------------------------

void RegisterUPathParams(InitReason reason) {
  // The statics get their defaults before the tables are registered, so the values are in place
  // for the first access. Shutting down takes the same two tables out again; other reasons need
  // nothing here.
  if (reason == InitReason::ResetStatics) {
    g_maxUPathCache = kMaxUPathCacheLimit;
    g_fallbackItem = kDefaultMaxUPathItem;
    RegisterParams("system", nullptr, kSystemParams, nullptr);
    RegisterParams("user", nullptr, kUserParams, nullptr);
  } else if (reason == InitReason::ShutDown) {
    UnregisterParams("system", kSystemParams);
    UnregisterParams("user", kUserParams);
  }
}

void InitUserPathContext() {
  // A starting value, so it is written straight into the cell without a restore action.
  if (g_gstateChain) g_gstateChain->maxUPathItem = kDefaultMaxUPathItem;
}

int32_t MaxUPathItem() { return *ItemCell(); }
int32_t MaxUPathCache() { return g_maxUPathCache; }

// --- the cache operators ----------------------------------------------------------------------------

void UCacheStatusOperator() {
  // The operands are left in the order of the PostScript operator, with the limits in their places
  // and zeros for everything that counts cached data. With the defaults the stack ends as mark 0
  // 300000 0 0 5000.
  PushObject(MakeMark());
  PushInteger(0);
  PushInteger(g_maxUPathCache);
  PushInteger(0);
  PushInteger(0);
  PushInteger(MaxUPathItem());
}

void SetUCacheParamsOperator() {
  // The topmost number above the mark becomes the item limit and any below it are ignored; with
  // none the limit stays as it was. The type is checked before anything is popped, so a typecheck
  // finds the operands still in place.
  const uint32_t n = CountToMark(g_operandStack);
  if (n > 0) {
    const PSObject& top = *StackPositionOf(g_operandStack, 0);
    if (ObjType(top) != PSObjectType::Integer) RaiseTypeCheck();
    StoreItemLimit(ObjInt(top));
  }
  // Runs n + 1 times to take the mark as well: two numbers above the mark mean three pops.
  for (uint32_t i = 0; i <= n; ++i) PopOperand();
}

// --- the outline source of a user path ------------------------------------------------------------

namespace {

// The filler's close procedure, which also ends an open subpath.
struct FillClose {
  OutlineCloseProc close;
};
// Passes on the same user pointer that the walk gives to the point and close procedures, so the
// filler sees no difference between a closed subpath and one that merely ended. Filling treats
// both as closed.
int32_t EndByClose(void* user) {
  static_cast<FillClose*>(user)->close(user);
  return 0;
}
void NoBracket(int32_t, void*) {}

int32_t SourceIsSimple(void* source, int32_t considerCurves) {
  return IsSimpleUserPath(static_cast<UserPathState*>(source), considerCurves) ? 1 : 0;
}

// Moves and lines go to the same point procedure, so a close is what separates subpaths, and an
// open one has to end in a close too. The trailing moveto is dropped because it encloses nothing.
// The callbacks point to the local closer, so they are valid for this walk alone and another walk
// needs its own set-up.
void SourceEnumerate(void* source, OutlinePointProc point, OutlineCloseProc close, int32_t fixedFlag) {
  FillClose closer{close};
  const StrokeWalkCallbacks cb{point, point, close, EndByClose, NoBracket, &closer};
  auto* s = static_cast<UserPathState*>(source);
  SetUpUserPathWalk(s, &cb, 1, g_gstate->flatness, fixedFlag, 0);
  WalkUserPath(s);
}

// A yes also prepares the fixed matrix and box in the state, so this has to be asked before
// SourceEnumerateFixed runs.
int32_t SourceHasFixedPoints(void* source) {
  return UserPathHasFixedForm(static_cast<UserPathState*>(source)) ? 1 : 0;
}

void SourceEnumerateFixed(void* source, OutlinePointProc point, OutlineCloseProc close) {
  FillClose closer{close};
  const StrokeWalkCallbacks cb{point, point, close, EndByClose, NoBracket, &closer};
  auto* s = static_cast<UserPathState*>(source);
  SetUpUserPathWalk(s, &cb, 1, g_gstate->flatness, 1, 0);
  WalkUserPathFixed(s);
}

// Unlike the fill's walks, this one keeps a trailing moveto and passes the stroker's own callbacks
// through, because a stroke must tell an open end from a closed one. The flatness is the caller's,
// not read from the graphics state here.
void StrokeWalkReal(void* context, const StrokeWalkCallbacks* callbacks, float flatness, int32_t toFixed) {
  auto* s = static_cast<UserPathState*>(context);
  SetUpUserPathWalk(s, callbacks, 0, flatness, toFixed, 0);
  WalkUserPath(s);
}

int32_t StrokeCanWalkFixed(void* context) {
  return UserPathHasFixedForm(static_cast<UserPathState*>(context)) ? 1 : 0;
}

void StrokeWalkFixed(void* context, const StrokeWalkCallbacks* callbacks, float flatness) {
  auto* s = static_cast<UserPathState*>(context);
  SetUpUserPathWalk(s, callbacks, 0, flatness, 1, 0);
  WalkUserPathFixed(s);
}

// A colour record or colour space that is not set counts as no pattern.
bool PatternColour() {
  const ColorRecord* c = g_gstate->color;
  return c && c->space && IsPatternColorSpace(c->space);
}

const float* ClipBoxOf() { return GetPathBBox(GetClipBBox()); }

// Runs the painting inside gsave and grestore.
template <class F>
void InGSave(F paint) {
  // The save stays outside the guard, so a failure in it does not lead to a restore without a
  // matching save. The guard's second procedure runs when the painting raises an error and the
  // last line covers the normal exit; each way restores once.
  GSave();
  RunGuarded(paint, [] { GRestore(); });
  GRestore();
}

// Fills the popped path without building a current path. The operand is popped before the test for
// an empty clip, so it is consumed even when nothing can be painted.
void FillUserPathDirect(int32_t evenOdd) {
  UserPathState s;
  PopUserPath(&s);
  if (IsPathEmpty(GetGStateClip())) return;
  ReadUserPathBBox(&s);
  const float* c = ClipBoxOf();
  const float clip[4] = {c[0], c[1], c[2], c[3]};
  // A result of 1 leaves nothing to paint. A result of 2, or a clip that is not a rectangle, makes
  // the sink begin with its clipping argument set.
  const int32_t mode = CompareRealBoxesMargin(s.deviceBox, clip);
  if (mode == 1) return;
  FillSink* sink = DeviceFillSink();
  sink->clipRelation = static_cast<uint32_t>(mode);
  sink->procs->begin(sink, mode == 2 || !IsClipRectangular() ? 1 : 0);
  // Set a second time so that the relation holds for the fill whatever begin does to the field.
  sink->clipRelation = static_cast<uint32_t>(mode);
  sink->procs->setBox(s.deviceBox, sink);
  const OutlineSource source{&s, SourceIsSimple, SourceEnumerate, SourceHasFixedPoints, SourceEnumerateFixed};
  FillOutline(&source, evenOdd, sink, s.deviceBox);
  sink->procs->end(sink);
}

// The optional matrix shapes the pen and not the path, so the path's box, matrix and single-line
// points are all taken before it is concatenated.
void StrokeUserPathDirect(const Matrix* m) {
  UserPathState s;
  PopUserPath(&s);
  if (IsPathEmpty(GetGStateClip())) return;
  ReadUserPathBBox(&s);
  FloatPoint a{0, 0}, b{0, 0};
  bool withinFixed = true;
  // The shortcut for a single line is considered only when all four box values lie strictly
  // between -16000 and 16000. Otherwise UserPathAsLine is not called and both points stay at zero,
  // with the flag passed as 0.
  for (float v : s.deviceBox) withinFixed = withinFixed && std::fabs(v) < 16000.0f;
  const bool single = withinFixed && UserPathAsLine(&s, &a, &b);
  const Matrix saved = g_gstate->ctm;
  if (m) ConcatCTM(m);
  RunGuarded(
      [&] {
        const float* clip = ClipBoxOf();
        StrokeParams params{};
        // Read after the concatenation, so the stroke's parameters are taken with the combined
        // matrix in force.
        GetStrokeParams(&params);
        FillSink* sink = DeviceFillSink();
        // Clipping is requested without comparing boxes, because the pen can reach past the box of
        // the path. The sink's fields are filled in after begin.
        sink->procs->begin(sink, 1);
        sink->clipRelation = 2;
        sink->flags |= kFillClipBoxTest;
        // Added only for a rectangular clip, where the box stored in the next line describes the
        // whole clip.
        if (IsClipRectangular()) sink->flags |= kFillInsideNoClip;
        for (int i = 0; i < 4; ++i) sink->clipBox[i] = clip[i];
        DeviceRecord* d = g_gstate->device;
        // The device may have no such procedure; the stroker then gets a null provider.
        void* provider = d->procs->dotProvider ? d->procs->dotProvider(d) : nullptr;
        StrokeUserPath(&s, &params, sink, static_cast<DotProvider*>(provider), s.deviceBox, g_gstate->flatness,
                       StrokeWalkReal, StrokeCanWalkFixed, StrokeWalkFixed, single ? 1 : 0, a.x, a.y, b.x, b.y);
        sink->procs->end(sink);
      },
      [&] {
        if (m) SetCTM(&saved);
      });
  // The normal exit; the guard above restores the matrix when an error is raised. Without a matrix
  // operand there is nothing to undo.
  if (m) SetCTM(&saved);
}

// The routes of ufill, ueofill and ustroke: the PDF output sees an ordinary
// path; otherwise the user path goes to the fillers or the stroker directly,
// inside the pattern's cell for a pattern colour.
void PaintUserPath(void (*direct)(int32_t evenOdd, const Matrix* m), void (*ordinary)(const Matrix* m),
                   int32_t evenOdd, const Matrix* m) {
  // The user path is still on the operand stack here. Each route pops it itself, and popping it
  // earlier would leave them without their operand. The ordinary route starts a new path, so it
  // runs inside gsave and grestore to keep the current one.
  if (g_currentPDFDevice) {
    InGSave([&] { ordinary(m); });
    return;
  }
  if (!PatternColour()) {
    direct(evenOdd, m);
    return;
  }
  // A pattern colour space can be current with no pattern chosen yet, which shows as a null
  // pattern; no cell device is asked for then.
  const bool patternSet = !IsType(g_gstate->color->pattern, PSObjectType::Null);
  DeviceRecord* cell = patternSet ? GetPatternCellDeviceForUse() : nullptr;
  if (!cell) {
    InGSave([&] {
      NewPath();
      UAppendOperator();
      if (patternSet) ordinary(m);
    });
    return;
  }
  // The cell is released once on either exit, by the guard after an error and by the next line
  // after success.
  RunGuarded([&] { direct(evenOdd, m); }, [&] { cell->procs->release(cell); });
  cell->procs->release(cell);
}

// The two wrappers give fill and stroke one signature for PaintUserPath; a fill has no use for the
// matrix and a stroke none for the rule.
void FillDirect(int32_t evenOdd, const Matrix*) { FillUserPathDirect(evenOdd); }
void StrokeDirect(int32_t, const Matrix* m) { StrokeUserPathDirect(m); }
void OrdinaryFill(const Matrix*) {
  NewPath();
  UAppendOperator();
  FillOperator();
}
void OrdinaryEoFill(const Matrix*) {
  NewPath();
  UAppendOperator();
  EoFillOperator();
}
// The matrix is concatenated after the path is built, so it affects the pen alone. It is not
// undone here because the caller's grestore brings the old one back.
void OrdinaryStroke(const Matrix* m) {
  NewPath();
  UAppendOperator();
  if (m) ConcatCTM(m);
  StrokeOperator();
}

// The optional matrix operand, popped.
bool PopMatrixOperand(Matrix* m) {
  // The test does not pop, so without a matrix the user path stays on top and m is left unset. A
  // valid user path cannot pass for a matrix: it holds setbbox, or is an encoded pair, and so is
  // never six numbers.
  if (!HasMatrixOperand()) return false;
  ArrayToMatrix(*StackPositionOf(g_operandStack, 0), m);
  PopOperand();
  return true;
}

// --- upath --------------------------------------------------------------------------------------------

struct UPathBuild {
  // Filled in two passes over the same path: the first adds up count, the second stores at index.
  PSObject array;
  uint32_t index;
  uint32_t count;  // elements the segments take
  // Leads from the device space of the current path back to user space.
  Matrix inverse;
  PSObject ops[4];  // moveto lineto curveto closepath
};

// The array is sized by the counting pass, so running past its end means that the two passes
// disagree. That is an internal error and not one the job can catch.
void PutElement(UPathBuild* b, PSObject o) {
  if (b->index >= ObjLength(b->array)) FatalSystemError(kFatalUPathLength);
  StoreIntoComposite(b->array.tag, b->array.value, b->index++, &o);
}

void PutUserPoint(UPathBuild* b, float x, float y) {
  FloatPoint p;
  TransformPoint(x, y, &b->inverse, &p);
  PutElement(b, MakeReal(p.x));
  PutElement(b, MakeReal(p.y));
}

// These counts must match what the Store procedures put: two numbers and an operator make 3, six
// numbers and an operator 7, closepath alone 1. A moveto, lineto, curveto and closepath take 3 + 3
// + 7 + 1 = 14 elements.
void CountPoint(float, float, void* user) { static_cast<UPathBuild*>(user)->count += 3; }
void CountCurve(float, float, float, float, float, float, void* user) { static_cast<UPathBuild*>(user)->count += 7; }
void CountClose(void* user) { static_cast<UPathBuild*>(user)->count += 1; }
void StoreMove(float x, float y, void* user) {
  auto* b = static_cast<UPathBuild*>(user);
  PutUserPoint(b, x, y);
  PutElement(b, b->ops[0]);
}
void StoreLine(float x, float y, void* user) {
  auto* b = static_cast<UPathBuild*>(user);
  PutUserPoint(b, x, y);
  PutElement(b, b->ops[1]);
}
void StoreCurve(float x1, float y1, float x2, float y2, float x3, float y3, void* user) {
  auto* b = static_cast<UPathBuild*>(user);
  PutUserPoint(b, x1, y1);
  PutUserPoint(b, x2, y2);
  PutUserPoint(b, x3, y3);
  PutElement(b, b->ops[2]);
}
void StoreClose(void* user) {
  auto* b = static_cast<UPathBuild*>(user);
  PutElement(b, b->ops[3]);
}

// Yields the operator object and not its name, so running the finished path does not depend on
// what the job has defined under that name.
PSObject OperatorOf(uint16_t set, const char* name) {
  const int32_t index = OperatorIndexByName(set, name);
  if (index < 0) RaiseUndefined();
  PSObject o;
  OperatorObjectByIndex(static_cast<uint32_t>(index), &o);
  return o;
}

}  // namespace

// --- operators ---------------------------------------------------------------------------------------

void UAppendOperator() {
  PathRecord* path = GetGStatePath();
  // The path is about to grow, so a region cached for its old shape must go first.
  DropPathRegionCache(path);
  UserPathState s;
  PopUserPath(&s);
  // The operators are checked here, before the current path's bounds or points are touched.
  ReadUserPathBBox(&s);
  float bounds[4];
  TransformBBox(&s.matrix, s.userBox, bounds);  // as setbbox bounds the path
  SetPathBounds(bounds, 1);
  // Null callbacks send the points to the current path. The trailing moveto is kept, since it sets
  // the current point for whatever follows.
  SetUpUserPathWalk(&s, nullptr, 0, g_gstate->flatness, 0, 0);
  WalkUserPath(&s);
}

void UFillOperator() { PaintUserPath(FillDirect, OrdinaryFill, 0, nullptr); }
void UEoFillOperator() { PaintUserPath(FillDirect, OrdinaryEoFill, 1, nullptr); }

void UStrokeOperator() {
  Matrix m;
  // The matrix lies above the user path, so it has to be popped before the path can be reached.
  const bool withMatrix = PopMatrixOperand(&m);
  PaintUserPath(StrokeDirect, OrdinaryStroke, 0, withMatrix ? &m : nullptr);
}

void UStrokePathOperator() {
  Matrix m;
  const bool withMatrix = PopMatrixOperand(&m);
  // There is no gsave here because the outline has to remain as the current path. Only the matrix
  // is put back, on both exits.
  const Matrix saved = g_gstate->ctm;
  RunGuarded(
      [&] {
        NewPath();
        UAppendOperator();
        if (withMatrix) ConcatCTM(&m);
        StrokePathOperator();
      },
      [&] { SetCTM(&saved); });
  SetCTM(&saved);
}

void UPathOperator() {
  const bool ucache = PopBoolean();
  LoadCurrentPoint();
  UPathBuild b{};
  InvertMatrix(GetCTMRef(), &b.inverse);
  PathRecord* path = GetGStatePath();
  EnumeratePathSegments(path, CountPoint, CountPoint, CountCurve, CountClose, nullptr, nullptr, &b);
  // The 5 stands for the four box numbers and setbbox. The 14 elements of the example above give
  // 19, or 20 with ucache.
  const uint32_t length = b.count + 5 + (ucache ? 1 : 0);
  // An array holds at most 65535 elements; the test comes before the array is made.
  if (length > 65535) RaiseLimitCheck();
  b.ops[0] = OperatorOf(kOpSetGraphics, "moveto");
  b.ops[1] = OperatorOf(kOpSetGraphics, "lineto");
  b.ops[2] = OperatorOf(kOpSetGraphics, "curveto");
  b.ops[3] = OperatorOf(kOpSetGraphics, "closepath");
  NewArray(length, &b.array);
  SetExecutable(b.array, true);
  // Has to be the first element, since the reader accepts ucache only ahead of the box.
  if (ucache) PutElement(&b, OperatorOf(kOpSetGraphicsLevel2, "ucache"));
  FloatPoint min, max;
  PathBBoxInUserSpace(&min, &max, 0);
  PutElement(&b, MakeReal(min.x));
  PutElement(&b, MakeReal(min.y));
  PutElement(&b, MakeReal(max.x));
  PutElement(&b, MakeReal(max.y));
  PutElement(&b, OperatorOf(kOpSetGraphicsLevel2, "setbbox"));
  // The second pass must see the path just as it was counted, so nothing between the two may
  // change it.
  EnumeratePathSegments(path, StoreMove, StoreLine, StoreCurve, StoreClose, nullptr, nullptr, &b);
  PushObject(b.array);
}

// Expects a state that PopUserPath has already filled; the box is read here, because the region
// builder needs it in device space.
RegionList* BuildUserPathRegion(UserPathState* s, int32_t evenOdd) {
  ReadUserPathBBox(s);
  const OutlineSource source{s, SourceIsSimple, SourceEnumerate, SourceHasFixedPoints, SourceEnumerateFixed};
  return BuildOutlineRegion(&source, evenOdd, s->deviceBox);
}
