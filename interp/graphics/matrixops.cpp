// Matrix operands and the matrix operators, with the device-pixel snapping idioms that transform skips while the PDF output is current.
#include "interp/graphics/matrixops.h"

#include "interp/access.h"
#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/graphics/gstate.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"

namespace {

// One element of an idiom: a real (any value) or an operator by its handler index.
struct IdiomStep {
  // A value must have exactly this type; an integer in the place of a real does not match.
  PSObjectType type;
  uint16_t set;
  // Null for a real, which has no operator to look up.
  const char* name;
};
constexpr IdiomStep R{PSObjectType::Real, 0, nullptr};
constexpr IdiomStep Op(uint16_t set, const char* name) { return {PSObjectType::Operator, set, name}; }
constexpr uint16_t kL = kOpSetLanguage;
constexpr uint16_t kG = kOpSetGraphics;

// The remainder of a procedure after transform: subtract, round, add for y, the same for x, then
// back to user space. With 0.25 as both constants, 3.7 becomes 3.45, 3 and then 3.25.
const IdiomStep kOffsetSnap[] = {R,           Op(kL, "sub"), Op(kL, "round"), R,           Op(kL, "add"),
                                 Op(kL, "exch"), R,          Op(kL, "sub"),   Op(kL, "round"), R,
                                 Op(kL, "add"), Op(kL, "exch"), Op(kG, "itransform")};
const IdiomStep kPlainSnap[] = {Op(kL, "round"), Op(kL, "exch"), Op(kL, "round"), Op(kL, "exch"),
                                Op(kG, "itransform")};

// The index array has room for the longest idiom, 13 steps; a longer one needs a larger array.
struct Idiom {
  const IdiomStep* steps;
  uint32_t count;
  int32_t index[13];  // operator handler indexes, filled at init
};
Idiom g_idioms[2] = {{kOffsetSnap, 13, {}}, {kPlainSnap, 5, {}}};

// Compares the first elements of the procedure with the idiom; whatever follows them is ignored.
// It walks a copy, so the caller's object is unchanged.
bool MatchesIdiom(const PSObject& proc, const Idiom& idiom) {
  if (ObjLength(proc) < idiom.count) return false;
  PSObject rest = proc;
  for (uint32_t i = 0; i < idiom.count; ++i) {
    PSObject e;
    NextArrayElement(&rest, &e);
    // Procedures that were not bound hold names, which are looked up as execution would. If a
    // program has redefined round, its value is no longer the operator and the idiom does not
    // match.
    if (ObjType(e) == PSObjectType::Name) {
      PSObject value;
      if (!LookupName(e, &value)) return false;
      e = value;
    }
    const IdiomStep& step = idiom.steps[i];
    if (ObjType(e) != step.type) return false;
    // An operator is recognised by its handler index; a negative index stands for one that was not
    // found and matches nothing.
    if (step.type == PSObjectType::Operator && (idiom.index[i] < 0 || LengthOrIndex(e.tag) != uint32_t(idiom.index[i])))
      return false;
  }
  return true;
}

// The point and an optional matrix operand (array or packed array).
bool PopMatrixOperand(Matrix* m) {
  if (StackDepth(g_operandStack) == 0) return false;
  PSObject top = TopOperand();
  // Anything but an array is left on the stack as part of the point.
  if (ObjType(top) != PSObjectType::Array && ObjType(top) != PSObjectType::PackedArray) return false;
  PopMatrix(m);
  return true;
}

// translate, scale and rotate take only an array (not a packed array) as their matrix.
bool TopIsArray() { return StackDepth(g_operandStack) > 0 && ObjType(TopOperand()) == PSObjectType::Array; }

using PointMap = void (*)(float x, float y, const Matrix* m, FloatPoint* out);
// The matrix lies above the point, so it is popped first; without one the current transformation
// matrix is used.
void MapPointOperator(PointMap map) {
  Matrix m;
  bool given = PopMatrixOperand(&m);
  FloatPoint p;
  PopPoint(&p);
  FloatPoint q;
  map(p.x, p.y, given ? &m : GetCTMRef(), &q);
  PushPoint(q);
}

}  // namespace

void NumberToReal(const PSObject& o, float* out) {
  switch (ObjType(o)) {
    case PSObjectType::Integer: *out = static_cast<float>(ObjInt(o)); return;
    case PSObjectType::Real: *out = ObjReal(o); return;
    default: RaiseTypeCheck();
  }
}

// Reads six numbers into a local array first, so out is unchanged if an element turns out not to
// be a number.
void ArrayToMatrix(const PSObject& a, Matrix* out) {
  if (ObjType(a) != PSObjectType::Array && ObjType(a) != PSObjectType::PackedArray) RaiseTypeCheck();
  if (ObjLength(a) != 6) RaiseRangeCheck();
  float v[6];
  for (uint32_t i = 0; i < 6; ++i) {
    PSObject e;
    ArrayGetChecked(a, i, &e);
    NumberToReal(e, &v[i]);
  }
  *out = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The target must be a plain array of six elements. Packed arrays, which ArrayToMatrix accepts as
// input, are refused here.
void MatrixToArray(const Matrix* m, const PSObject& a) {
  if (ObjType(a) != PSObjectType::Array) RaiseTypeCheck();
  if (ObjLength(a) != 6) RaiseRangeCheck();
  const float v[6] = {m->a, m->b, m->c, m->d, m->tx, m->ty};
  for (uint32_t i = 0; i < 6; ++i) {
    PSObject r = MakeReal(v[i]);
    ArrayPutChecked(a, i, &r);
  }
}

void PopMatrix(Matrix* out) {
  PSObject a = PopOperand();
  ArrayToMatrix(a, out);
}

void StoreMatrixAndPush(const PSObject& a, const Matrix& m) {
  MatrixToArray(&m, a);
  PushOperand(a);
}

// Transforms all four corners, because under a rotation the extremes may come from any of them,
// and widens the result by 1 on each side. Under the identity, 0 0 10 20 gives -1 -1 11 21. An
// inverted box is a rangecheck, an empty one is allowed.
void TransformBBox(const Matrix* m, const float box[4], float out[4]) {
  if (box[0] > box[2] || box[1] > box[3]) RaiseRangeCheck();
  const float corners[4][2] = {{box[0], box[1]}, {box[2], box[3]}, {box[0], box[3]}, {box[2], box[1]}};
  FloatPoint p;
  TransformPoint(corners[0][0], corners[0][1], m, &p);
  float x0 = p.x, y0 = p.y, x1 = p.x, y1 = p.y;
  for (int i = 1; i < 4; ++i) {
    TransformPoint(corners[i][0], corners[i][1], m, &p);
    if (p.x < x0) x0 = p.x;
    if (p.x > x1) x1 = p.x;
    if (p.y < y0) y0 = p.y;
    if (p.y > y1) y1 = p.y;
  }
  out[0] = x0 - 1.0f;
  out[1] = y0 - 1.0f;
  out[2] = x1 + 1.0f;
  out[3] = y1 + 1.0f;
}

// Looks at what is left of the running procedure on top of the execution stack. If it starts with
// a snapping idiom, those steps are removed so that they will not run, and the result is 0;
// otherwise nothing changes and the result is 1.
int32_t SkipSnapIdiom() {
  if (StackDepth(g_execStack) == 0) return 1;
  PSObject proc = TopExec();
  if (ObjType(proc) != PSObjectType::Array && ObjType(proc) != PSObjectType::PackedArray) return 1;
  for (const Idiom& idiom : g_idioms) {
    if (!MatchesIdiom(proc, idiom)) continue;
    PSObject* top = StackTopSlot(g_execStack);
    // When the idiom is all that remains, the entry is dropped; otherwise it is shortened to the
    // part behind it. With 8 elements left and the 5-step idiom, the last 3 remain to be run.
    if (ObjLength(*top) == idiom.count) {
      StackDiscard(g_execStack);
    } else {
      GetSubarray(top->tag, top->value, idiom.count, ObjLength(*top) - idiom.count, top);
    }
    return 0;
  }
  return 1;
}

// --- operators -------------------------------------------------------------------------------------

void MatrixOperator() {
  PSObject a;
  NewArray(6, &a);
  StoreMatrixAndPush(a, kIdentityMatrix);
}

void IdentMatrixOperator() { StoreMatrixAndPush(PopOperand(), kIdentityMatrix); }

// Operands come off in reverse: the target, then the second matrix, then the first. The product is
// built in a local, so the target may be the same array as either input.
void ConcatMatrixOperator() {
  PSObject m3 = PopOperand();
  if (ObjType(m3) != PSObjectType::Array && ObjType(m3) != PSObjectType::PackedArray) RaiseTypeCheck();
  Matrix m1, m2, r;
  PopMatrix(&m2);
  PopMatrix(&m1);
  ConcatMatrices(&m1, &m2, &r);
  StoreMatrixAndPush(m3, r);
}

// As in concatmatrix, the source is read completely before the target is written, so one array may
// serve as both.
void InvertMatrixOperator() {
  PSObject m2 = PopOperand();
  if (ObjType(m2) != PSObjectType::Array && ObjType(m2) != PSObjectType::PackedArray) RaiseTypeCheck();
  Matrix m1, r;
  PopMatrix(&m1);
  InvertMatrix(&m1, &r);
  StoreMatrixAndPush(m2, r);
}

// With an array on top, the matrix is stored there and the current transformation is untouched;
// with two numbers, the current transformation itself changes. The y value is popped first because
// it is on top.
void TranslateOperator() {
  if (TopIsArray()) {
    PSObject a = PopOperand();
    float ty = PopNumber(), tx = PopNumber();
    Matrix m;
    MakeTranslateMatrix(tx, ty, &m);
    StoreMatrixAndPush(a, m);
    return;
  }
  float ty = PopNumber(), tx = PopNumber();
  TranslateCTM(tx, ty);
}

void ScaleOperator() {
  if (TopIsArray()) {
    PSObject a = PopOperand();
    float sy = PopNumber(), sx = PopNumber();
    Matrix m;
    MakeScaleMatrix(sx, sy, &m);
    StoreMatrixAndPush(a, m);
    return;
  }
  float sy = PopNumber(), sx = PopNumber();
  ScaleCTM(sx, sy);
}

// Chooses between array and current matrix as translate does, with a single angle as operand.
void RotateOperator() {
  if (TopIsArray()) {
    PSObject a = PopOperand();
    float angle = PopNumber();
    Matrix m;
    MakeRotateMatrix(angle, &m);
    StoreMatrixAndPush(a, m);
    return;
  }
  RotateCTM(PopNumber());
}

// Has its own body instead of MapPointOperator, because the form without a matrix must look for
// the snapping idioms.
void TransformOperator() {
  Matrix m;
  if (PopMatrixOperand(&m)) {
    FloatPoint p, q;
    PopPoint(&p);
    TransformPoint(p.x, p.y, &m, &q);
    PushPoint(q);
    return;
  }
  FloatPoint p;
  PopPoint(&p);
  // The idiom is removed only while a PDF device is current. It ends in itransform, so the skipped
  // steps would have led back to user space; pushing the untransformed point gives the same
  // position without the rounding.
  if (g_currentPDFDevice && SkipSnapIdiom() == 0) {
    PushPoint(p);
    return;
  }
  FloatPoint q;
  UserToDevice(p.x, p.y, &q);
  PushPoint(q);
}

void DTransformOperator() { MapPointOperator(DTransformPoint); }
void ITransformOperator() { MapPointOperator(ITransformPoint); }
void IDTransformOperator() { MapPointOperator(IDTransformPoint); }

// Resolves the operator names once, when operators are registered. This must come before any
// matching, since the indexes are 0 until then.
void InitMatrixOps(InitReason reason) {
  if (reason != InitReason::RegisterOperators) return;
  for (Idiom& idiom : g_idioms)
    for (uint32_t i = 0; i < idiom.count; ++i)
      idiom.index[i] = idiom.steps[i].name ? OperatorIndexByName(idiom.steps[i].set, idiom.steps[i].name) : -1;
}
