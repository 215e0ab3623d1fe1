// Arrays and packed arrays: elements, subarrays, intervals, forall, and the array operators (array astore aload).
#include "interp/arrays.h"

#include "interp/base/errors.h"
#include "interp/opsets.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"

// Reads, slices and fills arrays, and runs the operators array, astore and aload and the array
// form of forall. Plain arrays are indexed directly, while packed ones are decoded by walking from
// an element onward. Element stores go through StoreIntoComposite or CopyObjectsWithUndo and not
// through raw writes. A forall keeps its state on the execution stack, where ArrayForallStep finds
// it again for each element; InitArrayForall must have registered the operator before a loop
// starts.
PSObject g_arrayForallOp = {0, 0};

// --- elements and intervals ------------------------------------------------------------

void GetSubarray(uint32_t tag, Ref value, uint32_t start, uint32_t count, PSObject* out) {
  PSObject o{tag, value};
  if (ObjType(o) == PSObjectType::PackedArray) {
    SkipPackedElements(&o, start);
  } else {
    // Plain elements take 8 bytes each, so start 3 moves the reference by 24. Bounds are not
    // checked here; start and count must already fit the array.
    o.value = value + start * 8;
  }
  SetObjLength(o, count);
  // An empty result refers to no storage, even when start equals the array's length.
  if (count == 0) o.value = 0;
  *out = o;
}

void ArrayGetElement(const PSObject& array, uint32_t index, PSObject* out) {
  if (index >= ObjLength(array)) RaiseRangeCheck();
  if (ObjType(array) == PSObjectType::PackedArray) {
    // Skipping advances the object it is given, so it works on a copy.
    PSObject p = array;
    SkipPackedElements(&p, index);
    DecodePackedElement(&p, out);
    return;
  }
  *out = RefTo<PSObject>(array.value)[index];
}

void ArrayGetChecked(const PSObject& array, uint32_t index, PSObject* out) {
  if (index >= ObjLength(array)) RaiseRangeCheck();
  if (!HasReadAccess(array)) CheckSuperExecAccess();
  ArrayGetElement(array, index, out);
}

void ArrayPutChecked(const PSObject& array, uint32_t index, PSObject* obj) {
  if (index >= ObjLength(array)) RaiseRangeCheck();
  StoreIntoComposite(array.tag, array.value, index, obj);
}

void ArrayPutNoAccessCheck(const PSObject& array, uint32_t index, PSObject* obj) {
  if (index >= ObjLength(array)) RaiseRangeCheck();
  // The write bit is added only to the tag passed on, which lets the store through; the array
  // object keeps its own access.
  StoreIntoComposite(array.tag | kTagWrite, array.value, index, obj);
}

void PutArrayInterval(const PSObject& source, uint32_t index, const PSObject& destination) {
  PSObject dest;
  // Index 0 of dest is slot index of the destination: with length 10 and index 4, dest covers
  // slots 4 to 9.
  GetSubarray(destination.tag, destination.value, index, ObjLength(destination) - index, &dest);
  if (ObjType(source) == PSObjectType::PackedArray) {
    if (!HasReadAccess(source)) CheckSuperExecAccess();
    PSObject src = source;
    // The packed copy stops at the shorter of the two lengths.
    uint32_t n = ObjLength(src) < ObjLength(dest) ? ObjLength(src) : ObjLength(dest);
    for (uint32_t i = 0; i < n; ++i) {
      PSObject e;
      NextArrayElement(&src, &e);
      StoreIntoComposite(dest.tag, dest.value, i, &e);
    }
    return;
  }
  CopyObjectsWithUndo(source.tag, source.value, dest.tag, dest.value);
}

void ArrayForall(const PSObject& array, const PSObject& proc) {
  if (!HasReadAccess(array)) CheckSuperExecAccess();
  // The order matters: the operator on top runs first, pops the array below it and finds the
  // procedure beneath.
  PushExec(proc);
  PushExec(array);
  PushExec(g_arrayForallOp);
}

// --- operators -----------------------------------------------------------------------------

void ArrayOperator() {
  uint32_t n = PopCount();
  ResetScratchRegionIfFree();
  PSObject a;
  NewArray(n, &a);
  PushOperand(a);
}

void AstoreOperator() {
  PSObject a = PopOperand();
  if (ObjType(a) == PSObjectType::PackedArray) {
    // A packed array is refused in any case; if the access check raises, its error comes before
    // the typecheck.
    CheckSuperExecAccess();
    RaiseTypeCheck();
  }
  if (ObjType(a) != PSObjectType::Array) RaiseTypeCheck();
  uint32_t n = ObjLength(a);
  // Checked before the loop, so too few operands raise before any element is stored. The array
  // itself is already popped and not counted.
  if (StackDepth(g_operandStack) < n) RaiseStackUnderflow();
  // The top operand belongs in the last slot: with 1 2 3 on the stack, 3 goes to index 2. Testing
  // before the decrement also ends the unsigned loop correctly for n = 0.
  for (uint32_t i = n; i-- > 0;) {
    PSObject o = PopOperand();
    StoreIntoComposite(a.tag, a.value, i, &o);
  }
  PushOperand(a);
}

void AloadOperator() {
  PSObject a = PopOperand();
  if (ObjType(a) != PSObjectType::Array && ObjType(a) != PSObjectType::PackedArray) RaiseTypeCheck();
  if (!HasReadAccess(a)) CheckSuperExecAccess();
  PSObject rest = a;
  for (uint32_t i = 0, n = ObjLength(a); i < n; ++i) {
    PSObject e;
    NextArrayElement(&rest, &e);
    PushOperand(e);
  }
  PushOperand(a);
}

void ArrayForallStep() {
  PSObject rest = PopExec();
  if (ObjType(rest) != PSObjectType::Array && ObjType(rest) != PSObjectType::PackedArray) RaiseTypeCheck();
  if (ObjLength(rest) == 0) {
    // The array is used up; the procedure still lies beneath it and must go too, which ends the
    // loop.
    StackDiscard(g_execStack);
    return;
  }
  PSObject e;
  NextArrayElement(&rest, &e);
  // Copied without popping, because the original stays at the bottom for the next step.
  PSObject proc = *StackTopSlot(g_execStack);
  // The stack becomes procedure, rest, operator, procedure, so the body runs first and then this
  // step again. For [7 8] two steps push 7 and 8, and a third finds length 0 and cleans up.
  PushExec(rest);
  PushExec(g_arrayForallOp);
  PushOperand(e);
  PushExec(proc);
}

void InitArrayForall(InitReason reason) {
  // The operator object stays null from the reset until registration fills it in.
  if (reason == InitReason::ResetStatics) g_arrayForallOp = MakeNull();
  if (reason == InitReason::RegisterOperators) DefineControlOperator("@arrayforall", ArrayForallStep, ControlKind::Repeat, &g_arrayForallOp);
}
