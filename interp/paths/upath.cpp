// User paths: checking an array or encoded user path, its device bounding box, and walking it in reals or 16.16 into callbacks or the current path.
#include "interp/paths/upath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/matrixops.h"
#include "interp/operands.h"
#include "interp/paths/arcs.h"
#include "interp/paths/flatten.h"
#include "interp/paths/pathops.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"

namespace {

// Turns a user path operand into callbacks or into segments of the current path. PopUserPath tells
// the array form from the encoded form, ReadUserPathBBox consumes the setbbox prefix and derives
// the device box, and SetUpUserPathWalk chooses the destination. A walk then decodes operators
// with their numbers and passes them to Apply, which transforms the coordinates and calls the step
// functions. The steps check points against the box and advance the subpath state kept in
// UserPathState; arcs re-enter the same steps through a callback table. These stages must run in
// that order, since each reads fields the one before it has set.
enum : uint32_t {
  kOpSetBBox = 0,
  kOpMoveTo = 1,
  kOpRMoveTo = 2,
  kOpLineTo = 3,
  kOpRLineTo = 4,
  kOpCurveTo = 5,
  kOpRCurveTo = 6,
  kOpArc = 7,
  kOpArcN = 8,
  kOpArcT = 9,
  kOpClosePath = 10,
  kOpUCache = 11,
  kOpCount = 12,
  // A byte of 33 or more is a repeat count of that byte minus 32 for the operator byte after it:
  // 35 applies the next operator three times.
  kRepeatFirst = 33,
};

// Indexed by operator code, so the order must match the enum; both walks and the encoded form's
// length check depend on it.
constexpr uint8_t kNumbersOf[kOpCount] = {4, 2, 2, 2, 2, 6, 6, 5, 5, 5, 0, 0};
// 16.16 holds magnitudes below 32768, so even the distance between two points at -16000 and 16000,
// which is 32000, still fits.
constexpr float kFixedLimit = 16000.0f;
constexpr int64_t kFixedSlack = 64;  // 16.16 units: the float rounding of points near 16000

// The name record of each operator (rebuilt for every user path: the name
// table belongs to the VM).
struct OperatorNames {
  Ref records[kOpCount];
};

void LoadOperatorNames(OperatorNames* n) {
  // The texts must stay in the order of the operator codes, because OperatorCode returns the index
  // of the record that matches.
  static const char* const names[kOpCount] = {"setbbox",  "moveto", "rmoveto", "lineto", "rlineto",   "curveto",
                                              "rcurveto", "arc",    "arcn",    "arct",   "closepath", "ucache"};
  for (uint32_t i = 0; i < kOpCount; ++i) {
    PSObject o;
    NameFromText(names[i], static_cast<uint32_t>(std::strlen(names[i])), &o);
    n->records[i] = o.value;
  }
}

// The operator code of an operator object or executable name; -1 for
// anything else.
int32_t OperatorCode(const OperatorNames* n, const PSObject& e) {
  // A literal name such as /lineto is not accepted as an operator; only operator objects and
  // executable names are compared with the table.
  const bool named = IsType(e, PSObjectType::Operator) || (IsType(e, PSObjectType::Name) && IsExecutable(e));
  if (!named) return -1;
  for (uint32_t i = 0; i < kOpCount; ++i)
    if (n->records[i] == e.value) return static_cast<int32_t>(i);
  return -1;
}

// Tests the kind of object only, without the name table; whether it is a user path operator is
// settled later by OperatorCode.
bool IsOperatorLike(const PSObject& e) {
  return IsType(e, PSObjectType::Operator) || (IsType(e, PSObjectType::Name) && IsExecutable(e));
}

void CheckReadable(const PSObject& o) {
  if (!HasReadAccess(o)) CheckSuperExecAccess();
}

const uint8_t* StringBytes(const PSObject& o) { return RefTo<const uint8_t>(o.value); }

// --- points of the two walks -----------------------------------------------------------------------

inline uint32_t Word(float f) {
  // A real coordinate travels through the callbacks' uint32_t parameters as its bit pattern, not
  // as a converted integer.
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

Fixed Saturate(int64_t v) {
  return v > kFixedMax ? kFixedMax : v < kFixedMin ? kFixedMin : static_cast<Fixed>(v);
}

void Emit(const UserPathState* s, void (*proc)(uint32_t, uint32_t, void*), const FloatPoint& p) {
  // The walk in reals can still deliver 16.16 points: positions are computed and checked as
  // floats, and converted only here.
  if (s->flags & kUPathFixedPoints) {
    FixedPoint f;
    PointToFixed(&p, &f);
    proc(static_cast<uint32_t>(f.x), static_cast<uint32_t>(f.y), s->procs.user);
  } else {
    proc(Word(p.x), Word(p.y), s->procs.user);
  }
}

void Emit(const UserPathState* s, void (*proc)(uint32_t, uint32_t, void*), const FixedPoint& p) {
  proc(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y), s->procs.user);
}

bool Inside(const UserPathState* s, const FloatPoint& p) {
  // Points on the edge count as inside. A NaN coordinate fails the comparisons and so counts as
  // outside.
  return p.x >= s->deviceBox[0] && p.x <= s->deviceBox[2] && p.y >= s->deviceBox[1] && p.y <= s->deviceBox[3];
}

bool Inside(const UserPathState* s, const FixedPoint& p) {
  // fixedBox is filled in by UserPathHasFixedForm, which must have succeeded before a 16.16 walk
  // reaches this test.
  return p.x >= s->fixedBox[0] && p.x <= s->fixedBox[2] && p.y >= s->fixedBox[1] && p.y <= s->fixedBox[3];
}

// The unnamed pointer parameter only selects the overload for the walk's point type; callers pass
// null and it is never read.
FloatPoint& StartOf(UserPathState* s, FloatPoint*) { return s->start; }
FixedPoint& StartOf(UserPathState* s, FixedPoint*) { return s->fixedStart; }
FloatPoint& CurrentOf(UserPathState* s, FloatPoint*) { return s->current; }
FixedPoint& CurrentOf(UserPathState* s, FixedPoint*) { return s->fixedCurrent; }

FloatPoint ToFloat(const FloatPoint& p) { return p; }
FloatPoint ToFloat(const FixedPoint& p) { return FloatPoint{FixedToFloat(p.x), FixedToFloat(p.y)}; }

void ToDevice(const UserPathState* s, float x, float y, FloatPoint* out) { TransformPoint(x, y, &s->matrix, out); }
void ToDeviceDelta(const UserPathState* s, float x, float y, FloatPoint* out) {
  DTransformPoint(x, y, &s->matrix, out);
}

// A user point in 16.16: the real walk's float point, rounded, so that a
// path filled from the 16.16 walk covers the pixels the same path covers
// when it is built with the path operators. The translation is left out for
// deltas.
void ToDeviceFixed(const UserPathState* s, float x, float y, bool delta, FixedPoint* out) {
  FloatPoint f;
  if (delta) {
    DTransformPoint(x, y, &s->matrix, &f);
  } else {
    TransformPoint(x, y, &s->matrix, &f);
  }
  PointToFixed(&f, out);
}

FloatPoint Plus(const FloatPoint& a, const FloatPoint& b) { return FloatPoint{a.x + b.x, a.y + b.y}; }
FixedPoint Plus(const FixedPoint& a, const FixedPoint& b) {
  // The sum is formed in 64 bits and clamped, since a wrapped 32-bit sum could come back inside
  // the box and pass the range check.
  return FixedPoint{Saturate(int64_t(a.x) + b.x), Saturate(int64_t(a.y) + b.y)};
}

void UserToDevice(const UserPathState* s, float x, float y, FloatPoint* out) { ToDevice(s, x, y, out); }
void UserToDevice(const UserPathState* s, float x, float y, FixedPoint* out) { ToDeviceFixed(s, x, y, false, out); }
void UserDelta(const UserPathState* s, float x, float y, FloatPoint* out) { ToDeviceDelta(s, x, y, out); }
void UserDelta(const UserPathState* s, float x, float y, FixedPoint* out) { ToDeviceFixed(s, x, y, true, out); }

// --- the walk's steps --------------------------------------------------------------------------------

template <class P>
void DeliverPendingMove(UserPathState* s) {
  // A moveto is held back until a segment needs it, so of several movetos in a row only the last
  // one is sent before the line or curve.
  Emit(s, s->procs.moveto, StartOf(s, static_cast<P*>(nullptr)));
  s->state = kUPathSubpathOpen;
}

void RequireAppendMove(const UserPathState* s) {
  // When appending, lines, curves and closepath need a moveto from the user path itself; a point
  // already in the current path is not enough.
  if (!(s->flags & kUPathMovedInAppend)) RaiseTypeCheck();
}

template <class P>
void StepMoveTo(UserPathState* s, const P& p) {
  // The range check comes before the state changes, so a refused point neither ends the open
  // subpath nor moves the start point.
  if (!Inside(s, p)) RaiseRangeCheck();
  // The open subpath is ended before its start point is overwritten, and the state then turns to
  // pending for the new one.
  if (s->state == kUPathSubpathOpen) s->procs.endSubpath(s->procs.user);
  if (s->state == kUPathSubpathOpen || s->state == kUPathNoPoint) s->state = kUPathMovePending;
  if (s->state == kUPathAppend) {
    // The append state itself never changes during the steps, so this flag is what records that
    // the path has made its own moveto.
    s->flags |= kUPathMovedInAppend;
    const FloatPoint f = ToFloat(p);
    PathMoveTo(f.x, f.y, GetGStatePath());
  }
  StartOf(s, static_cast<P*>(nullptr)) = p;
  CurrentOf(s, static_cast<P*>(nullptr)) = p;
}

template <class P>
void StepLineTo(UserPathState* s, const P& p) {
  if (s->state == kUPathNoPoint) RaiseTypeCheck();
  if (!Inside(s, p)) RaiseRangeCheck();
  switch (s->state) {
    case kUPathMovePending:
      DeliverPendingMove<P>(s);
      [[fallthrough]];
    case kUPathSubpathOpen:
      Emit(s, s->procs.lineto, p);
      break;
    // Only the append state gets here, since the missing current point was refused above. The
    // segment goes straight into the graphics state's path.
    default: {
      RequireAppendMove(s);
      const FloatPoint f = ToFloat(p);
      PathLineTo(f.x, f.y, GetGStatePath());
      break;
    }
  }
  CurrentOf(s, static_cast<P*>(nullptr)) = p;
}

void FlattenCurve(UserPathState* s, const FloatPoint& p0, const FloatPoint& p1, const FloatPoint& p2,
                  const FloatPoint& p3) {
  FlattenContext ctx;
  const int32_t fixedOut = (s->flags & kUPathFixedPoints) ? 1 : 0;
  InitFlattenContext(&ctx, s->flatness, s->procs.lineto, s->procs.user, fixedOut);
  // The flattener's arithmetic and the form of its output are chosen separately: this flag selects
  // 16.16 arithmetic for small boxes, while fixedOut decides what the lineto callback receives.
  if (s->flags & kUPathFlattenFixed) {
    FixedPoint q[4];
    PointToFixed(&p0, &q[0]);
    PointToFixed(&p1, &q[1]);
    PointToFixed(&p2, &q[2]);
    PointToFixed(&p3, &q[3]);
    FlattenCurveFixed(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y, &ctx,
                      (s->flags & kUPathFixedOption) ? 0 : 1);
  } else {
    FlattenCurveReal(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, &ctx, 1);
  }
}

void FlattenCurve(UserPathState* s, const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2,
                  const FixedPoint& p3) {
  FlattenContext ctx;
  InitFlattenContext(&ctx, s->flatness, s->procs.lineto, s->procs.user, 1);
  FlattenCurveFixed(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, &ctx, (s->flags & kUPathFixedOption) ? 0 : 1);
}

template <class P>
void StepCurveTo(UserPathState* s, const P& p1, const P& p2, const P& p3) {
  if (s->state == kUPathNoPoint) RaiseTypeCheck();
  if (!Inside(s, p1) || !Inside(s, p2) || !Inside(s, p3)) RaiseRangeCheck();
  P& current = CurrentOf(s, static_cast<P*>(nullptr));
  switch (s->state) {
    case kUPathMovePending:
      DeliverPendingMove<P>(s);
      [[fallthrough]];
    case kUPathSubpathOpen:
      // The marks 1 and 0 bracket the flattened pieces, so the receiver can tell lines that came
      // from one curve from lines the path drew itself.
      s->procs.curveMark(1, s->procs.user);
      FlattenCurve(s, current, p1, p2, p3);
      s->procs.curveMark(0, s->procs.user);
      break;
    default: {
      // When appending, the curve is stored as a curve and not flattened here.
      RequireAppendMove(s);
      const FloatPoint a = ToFloat(p1), b = ToFloat(p2), c = ToFloat(p3);
      PathCurveTo(a.x, a.y, b.x, b.y, c.x, c.y, GetGStatePath());
      break;
    }
  }
  // current is a reference into the state and is also the curve's first point, so it may be
  // overwritten only after the curve has been delivered.
  current = p3;
}

template <class P>
void StepClosePath(UserPathState* s) {
  switch (s->state) {
    case kUPathMovePending:
      // The held moveto is sent directly and the state stays pending, so a line after this
      // closepath sends the start point again and opens a new subpath.
      Emit(s, s->procs.moveto, StartOf(s, static_cast<P*>(nullptr)));
      s->procs.closepath(s->procs.user);
      break;
    case kUPathSubpathOpen:
      s->procs.closepath(s->procs.user);
      // After closing, the current point is the start point again. Going back to pending makes a
      // following line begin a new subpath there with its own moveto.
      s->state = kUPathMovePending;
      break;
    case kUPathAppend:
      RequireAppendMove(s);
      PathClosePath(GetGStatePath());
      break;
    default:
      // Without a current point closepath does nothing, where a line or curve would raise a
      // typecheck.
      return;
  }
  CurrentOf(s, static_cast<P*>(nullptr)) = StartOf(s, static_cast<P*>(nullptr));
}

template <class P>
void StepEnd(UserPathState* s) {
  // Pending here means a last moveto without a segment, or a path that ended in closepath; both
  // send the start point unless the caller asked to drop it.
  if (s->state == kUPathMovePending && !(s->flags & kUPathDropTrailingMove))
    Emit(s, s->procs.moveto, StartOf(s, static_cast<P*>(nullptr)));
  if (s->state == kUPathSubpathOpen) s->procs.endSubpath(s->procs.user);
  if (s->state != kUPathAppend) s->state = kUPathNoPoint;
}

// --- arcs ----------------------------------------------------------------------------------------------

// The walk an arc is drawn into (one walk runs at a time).
UserPathState* g_arcWalk = nullptr;
// Tells the arc callbacks which point type to step with. They receive only a PathRecord, so the
// walk and this choice have to reach them through globals.
bool g_arcFixed = false;

int32_t ArcIsEmpty(const PathRecord*) {
  // When the walk goes to callbacks, its own state tells whether there is a current point; when
  // appending, the graphics state's path does.
  const UserPathState* s = g_arcWalk;
  return s->state == kUPathNoPoint || (s->state == kUPathAppend && IsPathEmpty(GetGStatePath()));
}

FixedPoint FixedOf(float x, float y) {
  FloatPoint f{x, y};
  FixedPoint p;
  PointToFixed(&f, &p);
  return p;
}

void ArcMoveTo(float x, float y, PathRecord*) {
  if (g_arcFixed) {
    // The point goes to the step without a transform, because StepArc gave the matrix to the arc
    // code and the steps expect device coordinates.
    StepMoveTo(g_arcWalk, FixedOf(x, y));
  } else {
    StepMoveTo(g_arcWalk, FloatPoint{x, y});
  }
}

void ArcLineTo(float x, float y, PathRecord*) {
  if (g_arcFixed) {
    StepLineTo(g_arcWalk, FixedOf(x, y));
  } else {
    StepLineTo(g_arcWalk, FloatPoint{x, y});
  }
}

void ArcCurveTo(float x1, float y1, float x2, float y2, float x3, float y3, PathRecord*) {
  if (g_arcFixed) {
    StepCurveTo(g_arcWalk, FixedOf(x1, y1), FixedOf(x2, y2), FixedOf(x3, y3));
  } else {
    StepCurveTo(g_arcWalk, FloatPoint{x1, y1}, FloatPoint{x2, y2}, FloatPoint{x3, y3});
  }
}

// Installs the walk for the arc callbacks and puts the previous one back when the scope ends, so
// the globals do not keep pointing at a finished walk.
struct ArcScope {
  UserPathState* saved;
  bool savedFixed;
  ArcScope(UserPathState* s, bool fixed) : saved(g_arcWalk), savedFixed(g_arcFixed) {
    g_arcWalk = s;
    g_arcFixed = fixed;
  }
  ~ArcScope() {
    g_arcWalk = saved;
    g_arcFixed = savedFixed;
  }
};

template <class P>
void StepArc(UserPathState* s, uint32_t code, const float* n) {
  ArcScope scope(s, std::is_same_v<P, FixedPoint>);
  const ArcTarget target{ArcIsEmpty, ArcMoveTo, ArcLineTo, ArcCurveTo, GetGStatePath()};
  if (code != kOpArcT) {
    AppendArc(n[0], n[1], n[2], n[3], n[4], code == kOpArc ? 1 : 0, &target, &s->matrix);
    return;
  }
  // arct depends on the current point. The walk keeps that point in device space, while the arc's
  // numbers are in user space, so it has to be carried back first.
  FloatPoint device;
  switch (s->state) {
    case kUPathMovePending:
    case kUPathSubpathOpen:
      device = ToFloat(CurrentOf(s, static_cast<P*>(nullptr)));
      break;
    case kUPathAppend:
      // The graphics state's point is read on the next line, so it is loaded first.
      LoadCurrentPoint();
      device = g_gstate->currentPoint;
      break;
    default:
      RaiseTypeCheck();
  }
  Matrix inverse;
  // The walk's own matrix is inverted, not the CTM, so this undoes exactly the transform, with its
  // rounded translation, that the walk applied.
  InvertMatrix(&s->matrix, &inverse);
  FloatPoint p0, t1, t2;
  TransformPoint(device.x, device.y, &inverse, &p0);
  AppendArcTo(p0.x, p0.y, n[0], n[1], n[2], n[3], n[4], &t1, &t2, &target, &s->matrix);
}

template <class P>
void Apply(UserPathState* s, uint32_t code, const float* n) {
  P p1, p2, p3;
  P& current = CurrentOf(s, static_cast<P*>(nullptr));
  switch (code) {
    case kOpMoveTo:
      UserToDevice(s, n[0], n[1], &p1);
      StepMoveTo(s, p1);
      return;
    case kOpRMoveTo:
      // When appending, a leading rmoveto is allowed if the current path has a point, because
      // SetUpUserPathWalk seeds current from it. Into an empty path it has nothing to be relative
      // to.
      if (s->state == kUPathNoPoint ||
          (s->state == kUPathAppend && !(s->flags & kUPathMovedInAppend) && IsPathEmpty(GetGStatePath())))
        RaiseTypeCheck();
      UserDelta(s, n[0], n[1], &p1);
      StepMoveTo(s, Plus(current, p1));
      return;
    case kOpLineTo:
      UserToDevice(s, n[0], n[1], &p1);
      StepLineTo(s, p1);
      return;
    case kOpRLineTo:
      if (s->state == kUPathNoPoint) RaiseTypeCheck();
      UserDelta(s, n[0], n[1], &p1);
      StepLineTo(s, Plus(current, p1));
      return;
    case kOpCurveTo:
      UserToDevice(s, n[0], n[1], &p1);
      UserToDevice(s, n[2], n[3], &p2);
      UserToDevice(s, n[4], n[5], &p3);
      StepCurveTo(s, p1, p2, p3);
      return;
    case kOpRCurveTo: {
      if (s->state == kUPathNoPoint) RaiseTypeCheck();
      P d1, d2, d3;
      UserDelta(s, n[0], n[1], &d1);
      UserDelta(s, n[2], n[3], &d2);
      UserDelta(s, n[4], n[5], &d3);
      // All three deltas count from the point before the curve and are not chained: at x = 10 with
      // device deltas 1, 2 and 3, the points lie at 11, 12 and 13.
      StepCurveTo(s, Plus(current, d1), Plus(current, d2), Plus(current, d3));
      return;
    }
    case kOpArc:
    case kOpArcN:
    case kOpArcT:
      StepArc<P>(s, code, n);
      return;
    case kOpClosePath:
      StepClosePath<P>(s);
      return;
    default:
      RaiseTypeCheck();  // setbbox and ucache after the start
  }
}

template <class P>
void WalkArrayForm(UserPathState* s) {
  // The walk consumes a copy, so s->path keeps its full length for another walk or for the shape
  // tests.
  PSObject rest = s->path;
  if (ObjLength(rest) > 0) {
    OperatorNames names;
    LoadOperatorNames(&names);
    // An ordinary array that does not end in an operator is refused before anything is delivered.
    // A packed array skips this early test and relies on the count check after the loop.
    if (IsType(rest, PSObjectType::Array)) {
      PSObject last;
      ArrayGet(rest, ObjLength(rest) - 1u, &last);
      if (!IsOperatorLike(last)) RaiseTypeCheck();
    }
    float n[6];
    uint32_t count = 0;
    while (ObjLength(rest) > 0) {
      PSObject e;
      NextArrayElement(&rest, &e);
      if (IsNumber(e)) {
        // Six numbers, for the curves, is the most any operator takes; a seventh would overrun n.
        if (count == 6) RaiseTypeCheck();
        n[count++] = NumberValue(e);
        continue;
      }
      const int32_t code = OperatorCode(&names, e);
      // The count must match exactly: lineto after three numbers is a typecheck, not a use of the
      // last two. The sign test comes first because code also indexes the table.
      if (code < 0 || code == kOpSetBBox || code == kOpUCache || count != kNumbersOf[code]) RaiseTypeCheck();
      Apply<P>(s, static_cast<uint32_t>(code), n);
      count = 0;
    }
    if (count) RaiseTypeCheck();
  }
  StepEnd<P>(s);
}

void RestartNumbers(UserPathState* s) {
  // Each walk starts a fresh sequence and skips the four box numbers, so it does not matter how
  // far an earlier reader got.
  InitNumberSequence(s->numberSource, &s->numbers);
  s->numbers.skip(&s->numbers, 4);
}

template <class P>
void WalkEncodedForm(UserPathState* s) {
  RestartNumbers(s);
  const uint8_t* ops = StringBytes(s->operators);
  const uint32_t length = ObjLength(s->operators);
  float n[6];
  // operatorStart already lies past an optional ucache and the setbbox byte, so meeting either
  // code in this loop is an error.
  for (uint32_t i = s->operatorStart; i < length;) {
    uint32_t code = ops[i++];
    uint32_t repeat = 1;
    if (code >= kRepeatFirst) {
      if (i >= length) RaiseTypeCheck();
      repeat = code - 32;
      code = ops[i++];
    }
    if (code >= kOpCount || code == kOpSetBBox || code == kOpUCache) RaiseTypeCheck();
    for (uint32_t r = 0; r < repeat; ++r) {
      // Each repetition reads its own numbers: the bytes 34 and 3 take four numbers and draw two
      // lines. The reads stay within the sequence because ReadUserPathBBox matched the total
      // against its count.
      for (uint32_t k = 0; k < kNumbersOf[code]; ++k) n[k] = s->numbers.nextFloat(&s->numbers);
      Apply<P>(s, code, n);
    }
  }
  StepEnd<P>(s);
}

bool WithinFixedRange(const float box[4]) {
  // Written as a negated less-than so that a NaN edge is refused too.
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(box[i]) < kFixedLimit)) return false;
  return true;
}

// Elements after setbbox of an array form.
uint32_t BodyLength(const UserPathState* s) { return ObjLength(s->path); }

}  // namespace

// --- reading ----------------------------------------------------------------------------------------------

void PopUserPath(UserPathState* s) {
  *s = UserPathState{};
  // The operand is only looked at until its form has been accepted; PopOperand comes after the
  // last check, so an error leaves it on the stack.
  if (!StackHasAtLeast(g_operandStack, 1)) RaiseStackUnderflow();
  PSObject path = *StackPositionOf(g_operandStack, 0);
  if (!IsArrayLike(path)) RaiseTypeCheck();
  CheckReadable(path);
  if (IsType(path, PSObjectType::PackedArray)) s->flags |= kUPathPacked;
  bool encoded = false;
  PSObject first, second;
  if (ObjLength(path) == 2) {
    ArrayGet(path, 0, &first);
    ArrayGet(path, 1, &second);
    // Two elements are taken as encoded only if numbers in a string or array are followed by a
    // non-empty operator string; anything else goes on as the array form.
    encoded = (IsType(first, PSObjectType::String) || IsArrayLike(first)) && IsType(second, PSObjectType::String) &&
              ObjLength(second) >= 1;
  }
  if (encoded) {
    CheckReadable(first);
    CheckReadable(second);
    s->operators = second;
    s->numberSource = first;
    InitNumberSequence(first, &s->numbers);
    // Four numbers are the least that setbbox needs; the full count is checked in
    // ReadUserPathBBox.
    if (s->numbers.count < 4) RaiseTypeCheck();
    s->flags |= kUPathEncoded;
    if (StringBytes(second)[0] == kOpUCache) {
      if (ObjLength(second) == 1) RaiseTypeCheck();
      // A leading ucache is stepped over here, and cut off the array in the other form, so in both
      // forms setbbox is the next thing to read.
      s->operatorStart = 1;
      s->flags |= kUPathUCache;
    }
  } else {
    if (ObjLength(path) == 0) RaiseTypeCheck();
    PSObject rest = path, e;
    NextArrayElement(&rest, &e);
    OperatorNames names;
    LoadOperatorNames(&names);
    if (OperatorCode(&names, e) == kOpUCache) {
      if (ObjLength(rest) == 0) RaiseTypeCheck();
      path = rest;
      s->flags |= kUPathUCache;
    }
  }
  s->path = path;
  PopOperand();
  s->state = kUPathNoPoint;
}

void ReadUserPathBBox(UserPathState* s) {
  s->matrix = g_gstate->ctm;
  // The translation is rounded in the state's copy only. The box and the walk both use this copy,
  // so points on the declared edge are not refused for a differing offset.
  s->matrix.tx = RoundFloat(s->matrix.tx);
  s->matrix.ty = RoundFloat(s->matrix.ty);
  float* u = s->userBox;
  if (s->flags & kUPathEncoded) {
    const uint8_t* ops = StringBytes(s->operators);
    const uint32_t length = ObjLength(s->operators);
    uint64_t needed = 0;
    for (uint32_t i = s->operatorStart; i < length;) {
      uint32_t code = ops[i++];
      uint32_t repeat = 1;
      if (code >= kRepeatFirst) {
        if (i >= length) RaiseTypeCheck();
        repeat = code - 32;
        code = ops[i++];
      }
      if (code >= kOpCount) RaiseTypeCheck();
      needed += uint64_t(repeat) * kNumbersOf[code];
    }
    // Too many numbers are refused as well as too few: setbbox, moveto and lineto need exactly 4 +
    // 2 + 2 = 8. This is what lets the encoded walk read without checking for the end.
    if (needed != s->numbers.count) RaiseTypeCheck();
    // setbbox must stand as a plain byte; a repeat count in front of it is refused here.
    if (ops[s->operatorStart] != kOpSetBBox) RaiseTypeCheck();
    for (int i = 0; i < 4; ++i) u[i] = s->numbers.nextFloat(&s->numbers);
    s->operatorStart += 1;
  } else {
    if (ObjLength(s->path) < 5) RaiseTypeCheck();
    PSObject rest = s->path, e;
    for (int i = 0; i < 4; ++i) {
      NextArrayElement(&rest, &e);
      if (!IsNumber(e)) RaiseTypeCheck();
      u[i] = NumberValue(e);
    }
    NextArrayElement(&rest, &e);
    OperatorNames names;
    LoadOperatorNames(&names);
    if (OperatorCode(&names, e) != kOpSetBBox) RaiseTypeCheck();
    // From here on the path holds only what follows setbbox, which is the length BodyLength
    // reports.
    s->path = rest;
  }
  // The negated comparisons also catch NaN. Equal edges pass, so a box of zero width or height is
  // legal.
  if (!(u[0] <= u[2]) || !(u[1] <= u[3]) || !std::isfinite(u[0]) || !std::isfinite(u[1]) || !std::isfinite(u[2]) ||
      !std::isfinite(u[3]))
    RaiseRangeCheck();
  // The box enclosing the corners: a point beyond it is outside the path's
  // declared bounds.
  const float corners[4][2] = {{u[0], u[1]}, {u[2], u[3]}, {u[0], u[3]}, {u[2], u[1]}};
  float* d = s->deviceBox;
  // All four corners are needed because rotation changes which one is extreme: a box from 0 to 10
  // turned by 90 degrees spans x from -10 to 0. The first corner seeds the minimum and maximum.
  for (int i = 0; i < 4; ++i) {
    FloatPoint p;
    TransformPoint(corners[i][0], corners[i][1], &s->matrix, &p);
    if (i == 0 || p.x < d[0]) d[0] = p.x;
    if (i == 0 || p.y < d[1]) d[1] = p.y;
    if (i == 0 || p.x > d[2]) d[2] = p.x;
    if (i == 0 || p.y > d[3]) d[3] = p.y;
  }
}

void SetUpUserPathWalk(UserPathState* s, const StrokeWalkCallbacks* callbacks, int32_t dropTrailingMoveTo,
                       float flatness, int32_t fixedPoints, int32_t fixedOption) {
  // Null callbacks select appending to the current path; procs is then left alone, as the append
  // branches do not call it.
  s->state = callbacks ? kUPathNoPoint : kUPathAppend;
  s->flatness = flatness;
  if (callbacks) s->procs = *callbacks;
  // Choices left from an earlier walk are cleared so the state can be walked again, while the
  // flags describing the operand's form are kept.
  s->flags &= ~(kUPathDropTrailingMove | kUPathFixedOption | kUPathFixedPoints | kUPathFlattenFixed |
                kUPathMovedInAppend);
  if (dropTrailingMoveTo) s->flags |= kUPathDropTrailingMove;
  if (fixedOption) s->flags |= kUPathFixedOption;
  if (fixedPoints) s->flags |= kUPathFixedPoints;
  if (fixedPoints || WithinFixedRange(s->deviceBox)) s->flags |= kUPathFlattenFixed;
  // The seed matters when appending, where a leading rmoveto is relative to the graphics state's
  // current point.
  s->start = s->current = g_gstate->currentPoint;
  PointToFixed(&s->start, &s->fixedStart);
  s->fixedCurrent = s->fixedStart;
}

void WalkUserPath(UserPathState* s) {
  if (s->flags & kUPathEncoded) {
    WalkEncodedForm<FloatPoint>(s);
  } else {
    WalkArrayForm<FloatPoint>(s);
  }
}

void WalkUserPathFixed(UserPathState* s) {
  // fixedWalk remembers an earlier success, so the test is repeated only if it has not run or has
  // failed.
  if (!s->fixedWalk && !UserPathHasFixedForm(s)) RaiseRangeCheck();
  s->flags |= kUPathFixedPoints;
  if (s->flags & kUPathEncoded) {
    WalkEncodedForm<FixedPoint>(s);
  } else {
    WalkArrayForm<FixedPoint>(s);
  }
}

bool UserPathHasFixedForm(UserPathState* s) {
  // Cleared first so that each early return below leaves the 16.16 walk marked as unavailable.
  s->fixedWalk = false;
  if (s->flags & kUPathPacked) return false;
  if (!WithinFixedRange(s->deviceBox)) return false;
  const Matrix& m = s->matrix;
  if (m.b == 0.0f && m.c == 0.0f) {
    // Class 0 is unit scale, 1 the same with y flipped, 2 any other matrix without b and c; below,
    // 3 has only b and c, and 4 is the rest.
    s->matrixClass = (m.a == 1.0f && m.d == 1.0f) ? 0 : (m.a == 1.0f && m.d == -1.0f) ? 1 : 2;
  } else {
    s->matrixClass = (m.a == 0.0f && m.d == 0.0f) ? 3 : 4;
  }
  const float* u = s->userBox;
  const float corners[4][2] = {{u[0], u[1]}, {u[2], u[3]}, {u[0], u[3]}, {u[2], u[1]}};
  // The box starts inverted, so the first corner replaces all four values.
  Fixed box[4] = {kFixedMax, kFixedMax, kFixedMin, kFixedMin};
  for (const auto& c : corners) {
    FixedPoint p;
    ToDeviceFixed(s, c[0], c[1], false, &p);
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
  }
  // Each edge from the 16.16 transform must lie within 0x4000 units of the real one, which is
  // 16384 / 65536 or a quarter pixel; otherwise the 16.16 walk is declined.
  for (int i = 0; i < 4; ++i)
    if (std::llabs(int64_t(FloatToFixed(s->deviceBox[i])) - box[i]) >= 0x4000) return false;
  // The real walk's box as 16.16, with room for the rounding of the two
  // walks' points.
  s->fixedBox[0] = Saturate(int64_t(FloatToFixed(s->deviceBox[0])) - kFixedSlack);
  s->fixedBox[1] = Saturate(int64_t(FloatToFixed(s->deviceBox[1])) - kFixedSlack);
  s->fixedBox[2] = Saturate(int64_t(FloatToFixed(s->deviceBox[2])) + kFixedSlack);
  s->fixedBox[3] = Saturate(int64_t(FloatToFixed(s->deviceBox[3])) + kFixedSlack);
  s->fixedWalk = true;
  return true;
}

bool IsSimpleUserPath(const UserPathState* s, int32_t considerCurves) {
  // n is a rough size, not a count of segments: 40 encoded numbers, box included, give 10, and an
  // array body counts half its elements.
  const uint32_t n = (s->flags & kUPathEncoded) ? s->numbers.count / 4 : BodyLength(s) / 2;
  if (!(s->deviceBox[2] < 32767.0f) || !(s->deviceBox[3] < 32767.0f)) return false;
  const int64_t h = int64_t(s->deviceBox[3]) - int64_t(s->deviceBox[1]);
  // The height allowed grows with n: n = 4 permits 64 * 4 + 444 = 700 device units, and a taller
  // path gets false.
  if (64 * int64_t(n) + 444 < h) return false;
  // The operators are scanned only when curves matter and the path is small: up to 16, or up to 8
  // if it is less than 100 high.
  if (considerCurves == 0 || n > 16 || (h < 100 && n > 8)) return true;
  if (s->flags & kUPathEncoded) {
    const uint8_t* ops = StringBytes(s->operators);
    // A repeat count or ucache byte gives true at once, without decoding what follows.
    for (uint32_t i = 0; i < ObjLength(s->operators); ++i)
      if ((ops[i] >= kOpCurveTo && ops[i] <= kOpArcT) || ops[i] >= kRepeatFirst || ops[i] == kOpUCache) return true;
    return false;
  }
  OperatorNames names;
  LoadOperatorNames(&names);
  PSObject rest = s->path, e;
  while (ObjLength(rest) > 0) {
    NextArrayElement(&rest, &e);
    const int32_t code = OperatorCode(&names, e);
    // Numbers give -1 from OperatorCode, so the comparison is made in signed integers to leave
    // them out.
    if (code >= static_cast<int32_t>(kOpCurveTo) && code <= static_cast<int32_t>(kOpArcT)) return true;
  }
  return false;
}

bool UserPathAsLine(const UserPathState* s, FloatPoint* first, FloatPoint* second) {
  // Only the exact body "x y moveto x y lineto", or rlineto, can match; its six elements are
  // examined below.
  if ((s->flags & kUPathEncoded) || BodyLength(s) != 6) return false;
  PSObject rest = s->path, e[6];
  for (PSObject& o : e) NextArrayElement(&rest, &o);
  if (!IsNumber(e[0]) || !IsNumber(e[1]) || !IsNumber(e[3]) || !IsNumber(e[4])) return false;
  OperatorNames names;
  LoadOperatorNames(&names);
  if (OperatorCode(&names, e[2]) != kOpMoveTo) return false;
  const int32_t second_op = OperatorCode(&names, e[5]);
  if (second_op != kOpLineTo && second_op != kOpRLineTo) return false;
  // The points go through the matrix GetCTMRef returns, not the walk's copy with the rounded
  // translation.
  const Matrix* m = GetCTMRef();
  TransformPoint(NumberValue(e[0]), NumberValue(e[1]), m, first);
  if (second_op == kOpLineTo) {
    TransformPoint(NumberValue(e[3]), NumberValue(e[4]), m, second);
  } else {
    // The rlineto offset is transformed without translation and added to the first point, which
    // already includes it.
    FloatPoint d;
    DTransformPoint(NumberValue(e[3]), NumberValue(e[4]), m, &d);
    *second = FloatPoint{first->x + d.x, first->y + d.y};
  }
  return true;
}

bool HasMatrixOperand() {
  if (!StackHasAtLeast(g_operandStack, 1)) return false;
  // The operand is only peeked at and never popped. A wrong type or length gives false instead of
  // an error, so the caller can treat the operand as something else.
  const PSObject& top = *StackPositionOf(g_operandStack, 0);
  if (!IsArrayLike(top) || ObjLength(top) != 6) return false;
  PSObject rest = top, e;
  while (ObjLength(rest) > 0) {
    NextArrayElement(&rest, &e);
    if (!IsNumber(e)) return false;
  }
  return true;
}
