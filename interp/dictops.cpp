// Dictionary operators: begin end def load store where known dict maxlength currentdict countdictstack dictstack cleardictstack internaldict >> undef.
#include "interp/dictops.h"

#include "interp/base/errors.h"
#include "interp/computed.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/names.h"
#include "interp/quirks.h"
#include "interp/stacks.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vmroot.h"

namespace {

// Moves operands between the operand stack and the dictionary core or dictionary stack, and pushes
// what comes back. Operands come off in reverse order, so a value is popped before its key and a
// key before its dictionary. Loads and definitions first try the slot cached in the name's record,
// then fall back to a search or to DictPutEntry.
PSObject PopDictOperand() {
  PSObject d = PopOperand();
  if (ObjType(d) != PSObjectType::Dictionary) RaiseTypeCheck();
  return d;
}

inline bool IsInternalDictNumber(const PSObject& o) {
  if (ObjType(o) == PSObjectType::Integer)
    return o.value == 3009292024u || ObjInt(o) == 1183615869;
  // The constant is rounded to a float as well, since near 3009292024 floats are 256 apart: both
  // sides become 3009292032 and compare equal.
  return ObjType(o) == PSObjectType::Real && ObjReal(o) == static_cast<float>(3009292024.0);
}

}  // namespace

void BeginOperator() { BeginDict(PopDictOperand()); }

void EndOperator() { EndDict(); }

void DefOperator() {
  PSObject value = PopOperand();
  PSObject key = PopOperand();
  if (DefRunsDriverRestore(key, value)) return;
  PSObject dict = CurrentDict();
  // Only overwrites a slot the name already has cached in this dictionary. New keys, string keys
  // and restricted dictionaries fall through to DictPutEntry.
  if (DictStoreCached(dict, key, &value)) return;
  DictPutEntry(&key, &value, dict, true, true);
}

void LoadOperator() {
  PSObject key = PopOperand();
  PSObject value;
  if (ObjType(key) == PSObjectType::Name) {
    NameRecord* n = NameOf(key);
    // A current generation says the binding fits the dictionary stack; the slot is tested too
    // because zero is no slot to read.
    if (NameCacheValid(n) && n->cachedSlot) {
      PushOperand(RefTo<DictSlot>(n->cachedSlot)->value);
      return;
    }
    if (!LookupNameSlow(key, &value)) RaiseUndefined();
  } else if (!LookupName(key, &value)) {
    RaiseUndefined();
  }
  PushOperand(value);
}

void StoreOperator() {
  PSObject value = PopOperand();
  PSObject key = PopOperand();
  PSObject dict;
  // A search that finds nothing, or finds something that is not a dictionary, makes store act like
  // def.
  if (!DictStackFind(key, &dict) || ObjType(dict) != PSObjectType::Dictionary) dict = CurrentDict();
  DictPutEntry(&key, &value, dict, true, true);
}

void WhereOperator() {
  PSObject key = PopOperand();
  PSObject d;
  bool known = false;
  if (FreeHandWhere(key, &d, &known)) {
    if (known) PushOperand(d);
    PushOperand(MakeBool(known));
    return;
  }
  if (DictStackFind(key, &d)) {
    PushOperand(d);
    PushOperand(MakeBool(true));
  } else {
    PushOperand(MakeBool(false));
  }
}

void KnownOperator() {
  PSObject key = PopOperand();
  PSObject d = PopDictOperand();
  PushOperand(MakeBool(DictKnown(d, key, true)));
}

void DictOperator() {
  uint32_t n = PopCount();
  PSObject d;
  NewDict(n, &d);
  PushOperand(d);
}

void MaxLengthOperator() {
  PSObject dict = PopDictOperand();
  DictRecord* d = ResolveDict(dict);
  if (!(d->flags & kDictRead)) CheckSuperExecAccess();
  uint32_t n = d->maxlength;
  // The length procedure is asked with 1 here, while DictLength asks it with 0. Without such a
  // procedure the answer is 0.
  if (d->flags & kDictProcBacked) {
    PSObject m = MarkerSlot(d)->value;
    const ComputedProcs* p = ProcsOf(m);
    n = p->length ? p->length(dict, 1, ClientDataOf(m)) : 0;
  }
  PushOperand(MakeInteger(static_cast<int32_t>(n)));
}

void CurrentDictOperator() { PushOperand(CurrentDict()); }

void CountDictStackOperator() { PushOperand(MakeInteger(static_cast<int32_t>(StackDepth(g_dictStack)))); }

void DictStackOperator() {
  PSObject a = PopOperand();
  if (ObjType(a) != PSObjectType::Array && ObjType(a) != PSObjectType::PackedArray) RaiseTypeCheck();
  if (ObjLength(a) < StackDepth(g_dictStack)) RaiseRangeCheck();
  CopyStackToArray(&a, g_dictStack);
  PushOperand(a);
}

void ClearDictStackOperator() {
  PSStack* s = g_dictStack;
  while (StackDepth(s) > g_permanentDictCount) StackDiscard(s);
  if (g_contextState) g_contextState->procDictCount = 0;
  // Names may still be bound to slots of the dictionaries just discarded, so all bindings are made
  // stale at once.
  BumpNameCacheGeneration();
}

void InternalDictOperator() {
  PSObject n = PopOperand();
  if (ObjType(n) != PSObjectType::Integer && ObjType(n) != PSObjectType::Real) RaiseTypeCheck();
  if (!IsInternalDictNumber(n)) {
    CheckSuperExecAccess();
    return;
  }
  PushOperand(g_globalRoot->internalDict);
}

void DictMarkCloseOperator() {
  ResetScratchRegionIfFree();
  uint32_t n = CountToMark(g_operandStack);
  // Checked before anything is popped, so an odd count leaves the operands in place.
  if (n & 1) RaiseRangeCheck();
  PSObject d;
  NewDict(n / 2, &d);
  // Pairs come off the top, so the leftmost of two equal keys is stored last and wins: << /a 1 /a
  // 2 >> gives 1.
  for (uint32_t i = 0; i < n / 2; ++i) {
    PSObject value = PopOperand();
    PSObject key = PopOperand();
    // The new dictionary is not on the dictionary stack, so the store must not mark the names'
    // caches current.
    DictPutEntry(&key, &value, d, false, true);
  }
  StackDiscard(g_operandStack);
  PushOperand(d);
}

void UndefOperator() {
  PSObject key = PopOperand();
  PSObject d = PopDictOperand();
  DictRemove(d, key, true);
}
