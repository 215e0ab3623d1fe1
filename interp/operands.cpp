// Typed pops and pushes of the operand and execution stacks, for packages.
#include "interp/operands.h"

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/stacks.h"

// The range is checked after the pop, on the signed value: 65535 passes, while 65536 and -1 raise
// rangecheck and so cannot wrap in the cast.
uint16_t PopUInt16() {
  int32_t v = PopInteger();
  if (v < 0 || v > 65535) RaiseRangeCheck();
  return static_cast<uint16_t>(v);
}

float PopNumber() {
  PSObject o = PopOperand();
  if (!IsNumber(o)) RaiseTypeCheck();
  return NumberValue(o);
}

void PopNumber(float* out) { *out = PopNumber(); }

// The word is not converted: the integer 3 gives the word 3, but a real gives its float bits. The
// caller must use the answer to decide how to read it.
int32_t PopNumberKind(uint32_t* word) {
  PSObject o = PopOperand();
  if (!IsNumber(o)) RaiseTypeCheck();
  *word = o.value;
  return ObjType(o) == PSObjectType::Integer ? 1 : 0;
}

void PopDict(PSObject* out) {
  *out = PopOperand();
  if (ObjType(*out) != PSObjectType::Dictionary) RaiseTypeCheck();
}

void PopFile(PSObject* out) {
  *out = PopOperand();
  if (ObjType(*out) != PSObjectType::File) RaiseTypeCheck();
}

void PopString(PSObject* out) {
  *out = PopOperand();
  if (ObjType(*out) != PSObjectType::String) RaiseTypeCheck();
}

// The type check comes first, so a non-string gives typecheck whatever its access is.
void PopReadableString(PSObject* out) {
  PopString(out);
  RequireReadAccess(*out);
}

void PopArray(PSObject* out) {
  *out = PopOperand();
  if (!IsArrayLike(*out)) RaiseTypeCheck();
}

// Type and executable bit are tested before access. An object without execute access is passed on
// to the superexec check, which decides whether it is still allowed.
void CheckProcedure(const PSObject& o) {
  if (!IsArrayLike(o) || !IsExecutable(o)) RaiseTypeCheck();
  if (!HasExecAccess(o)) CheckSuperExecAccess();
}

void PopProcedure(PSObject* out) {
  *out = PopOperand();
  CheckProcedure(*out);
}

// Other stands for objects with no kind of their own, so asking for Other fails even when the
// operand is of that kind; such operands can be taken with Any only.
void PopOperandOfKind(ObjectKind kind, PSObject* out) {
  *out = PopOperand();
  if (kind == ObjectKind::Any) return;
  ObjectKind k = KindOfObject(*out);
  if (k != kind || k == ObjectKind::Other) RaiseTypeCheck();
}

ObjectKind TopOperandKind() { return KindOfObject(TopOperand()); }

// The pops must run in this order, because y was pushed last.
void PopPoint(FloatPoint* out) {
  float y = PopNumber();
  float x = PopNumber();
  out->x = x;
  out->y = y;
}

void PushInteger(int32_t value) { PushOperand(MakeInteger(value)); }

// Only the low 16 bits are kept, so 0x10001 is pushed as 1.
void PushUInt16(uint32_t value) { PushOperand(MakeInteger(static_cast<int32_t>(value & 0xFFFF))); }

void PushBoolean(bool value) { PushOperand(MakeBool(value)); }

void PushReal(float value) { PushOperand(MakeReal(value)); }

void PushPoint(const FloatPoint& p) {
  PushOperand(MakeReal(p.x));
  PushOperand(MakeReal(p.y));
}

void PushObject(const PSObject& o) { PushOperand(o); }

// Without registered file procedures a null object is pushed, so the stack still grows by one and
// the operator's result count holds.
void PushFileObject(StreamRecord* s, bool executable) {
  PSObject f;
  if (const FileObjectProcs* procs = GetFileObjectProcs(); procs && procs->makeFileObject) {
    procs->makeFileObject(s, executable, &f);
  } else {
    f = MakeNull();
  }
  PushOperand(f);
}

// The execution stack has its own pops, which must mirror the pushes in reverse order.
int32_t PopExecInteger() {
  PSObject o = PopExec();
  if (ObjType(o) != PSObjectType::Integer) RaiseTypeCheck();
  return ObjInt(o);
}

float PopExecNumber() {
  PSObject o = PopExec();
  if (!IsNumber(o)) RaiseTypeCheck();
  return NumberValue(o);
}

void PushExecInteger(int32_t value) { PushExec(MakeInteger(value)); }

void PushExecReal(float value) { PushExec(MakeReal(value)); }

