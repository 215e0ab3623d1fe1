// PostScript objects to ODM values and back: requests into ODM dictionaries, page-device dictionaries onto the operand stack, and PostScript objects the ODM carries without understanding them.
#include "interp/graphics/odm/convert.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/contexts.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/odmerror.h"
#include "interp/graphics/odm/odmstate.h"
#include "interp/graphics/odm/validators.h"
#include "interp/memory/heaps.h"
#include "interp/names.h"
#include "interp/objtext.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/stream/format.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"

// A counted holder for something the ODM stores without looking inside. The records of one ODM
// state form a circular doubly linked ring, which lets the collector and restores find the
// PostScript objects they hold.
struct PdlSpecificRecord {
  ODMValue inner;  // of PSObjectKind or a string
  // The number of ODM values that share this record; copying a value raises it and the last
  // release frees the record.
  int32_t refs;
  PdlSpecificRecord* next;
  PdlSpecificRecord* prev;
  // The state whose ring holds the record, null while it is on no ring.
  ODMState* root;
};

namespace {

using ToODMHook = bool (*)(const PSObject& object, ODMValue* out, int32_t depth);
using ToPSHook = bool (*)(ODMValue value, int32_t readOnly, bool* pushed);

// Special treatment for one dictionary key, in either direction. A null procedure, or one that
// returns false, leaves the value to the ordinary conversion.
struct KeyHook {
  ODMHandle key;
  ToPSHook toPS;
  ToODMHook toODM;
};
// Must equal the number of rows in EnsureKeyHooks: a missing row would leave a null key there for
// strlen.
constexpr int32_t kHookCount = 11;

struct ConvertStatics {
  // Both kinds are 0 until first registered, and code below reads 0 as "no such value can exist
  // yet".
  uint32_t psKind;
  uint32_t pdlKind;
  bool hooksReady;
  KeyHook hooks[kHookCount];
  bool rootsRegistered;
};
ODMStatics<ConvertStatics> g_conv;

Allocator* Sys() {
  Allocator* a = SystemAllocator();
  if (!a) RaiseError(kErrLimitCheck);
  return a;
}

// Raises limitcheck instead of returning null, so callers use the result unchecked.
void* SysAlloc(uint32_t bytes) {
  void* p = Sys()->ops->Alloc(Sys(), bytes);
  if (!p) RaiseError(kErrLimitCheck);
  return p;
}

void SysFree(void* p) {
  if (p) Sys()->ops->Free(Sys(), p);
}

PSObject* ObjectOf(ODMValue v) { return static_cast<PSObject*>(RefToPtr(v.payload)); }
PdlSpecificRecord* RecordOf(ODMValue v) { return static_cast<PdlSpecificRecord*>(RefToPtr(v.payload)); }

// --- the two kinds ---------------------------------------------------------------------

void PSKindCopy(const ODMValue* source, ODMValue* destination) {
  *destination = *source;
  // A released value has payload 0 and has no object to duplicate; its copy is released as well.
  if (!source->payload) return;
  // A copy gets a block of its own, which is why PSKindFree can free without counting.
  auto* p = static_cast<PSObject*>(SysAlloc(sizeof(PSObject)));
  *p = *ObjectOf(*source);
  destination->payload = PtrToRef(p);
}
void PSKindFree(ODMValue value) { SysFree(ObjectOf(value)); }
void PSKindPrint(ODMValue value, StreamRecord* s) {
  StreamPrintf(s, "PS reg kind: %3d\n", value.kind);
  if (PSObject* o = ObjectOf(value)) {
    WriteObjectText(*o, 5, s);
  } else {
    StreamPrintf(s, "NIL PS object pointer!");
  }
  StreamPrintf(s, "\n");
}

void Unlink(PdlSpecificRecord* r) {
  ODMState* root = r->root;
  if (!root) return;
  // The last record on the ring points to itself, so the ring becomes empty rather than being
  // relinked.
  if (r->next == r) {
    root->ring = nullptr;
  } else {
    r->prev->next = r->next;
    r->next->prev = r->prev;
    // The state must not keep a freed record as the head of its ring.
    if (root->ring == r) root->ring = r->next;
  }
  r->next = r->prev = nullptr;
  r->root = nullptr;
}

void PdlCopy(const ODMValue* source, ODMValue* destination) {
  *destination = *source;
  if (PdlSpecificRecord* r = RecordOf(*source)) {
    // A wrapped count would free the record while values still refer to it.
    if (r->refs == INT32_MAX) FatalSystemError(kODMFatalBad);
    ++r->refs;
  }
}
void PdlFree(ODMValue value) {
  PdlSpecificRecord* r = RecordOf(value);
  // Values that still share the record keep it alive; just the last release goes on from here.
  if (!r || --r->refs > 0) return;
  Unlink(r);
  // Taken out before the record is freed, because releasing it comes last. By then the record is
  // off the ring, so no ring walk can meet it.
  ODMValue inner = r->inner;
  SysFree(r);
  ReleaseODMValue(inner);
}
void PdlPrint(ODMValue value, StreamRecord* s) {
  PdlSpecificRecord* r = RecordOf(value);
  StreamPrintf(s, "pdlSpecificKind: %3d, regVal: %lx\n", value.kind, static_cast<uint64_t>(value.payload));
  if (!r) return;
  StreamPrintf(s, "ref count: %3d, next: %lx, prev: %lx, root: %lx\n", r->refs,
               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(r->next)),
               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(r->prev)),
               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(r->root)));
  PrintODMValue(r->inner, s, 2);
}

uint32_t PdlKind() {
  if (!g_conv->pdlKind) g_conv->pdlKind = RegisterODMKind(PdlCopy, PdlFree, PdlPrint);
  return g_conv->pdlKind;
}

// Payload 0 marks a carried object as gone. A string is exempt from this test whatever its
// payload.
bool IsReleased(const PdlSpecificRecord* r) { return r->inner.kind != kODMString && r->inner.payload == 0; }

// --- the collector and restores ----------------------------------------------------------

template <class Fn>
void ForEachCarried(Fn&& fn) {
  // Until the kind is registered, no record can hold a PostScript object.
  if (!g_conv->psKind) return;
  for (ODMState* s = FirstODMState(); s; s = s->nextState) {
    PdlSpecificRecord* first = s->ring;
    PdlSpecificRecord* r = first;
    while (r) {
      // Read before fn runs; null once the lap is back at the first record.
      PdlSpecificRecord* next = r->next == first ? nullptr : r->next;
      if (r->inner.kind == g_conv->psKind && r->inner.payload) fn(s, r);
      r = next;
    }
  }
}

void MarkCurrentRing(void*, GCState* state) {
  ODMState* current = CurrentODMState();
  ForEachCarried([&](ODMState* s, PdlSpecificRecord* r) {
    // All objects carried by the current state are marked, local or global. Those of other states
    // are left to MarkGlobalObjects, which marks the global ones.
    if (s == current) GCMarkObject(state, *ObjectOf(r->inner));
  });
}

void MarkGlobalObjects(void*, GCState* state) {
  ForEachCarried([&](ODMState*, PdlSpecificRecord* r) {
    const PSObject& o = *ObjectOf(r->inner);
    if (IsGlobalObj(o)) GCMarkObject(state, o);
  });
}

// A restore or a destroyed VM ends what it held: such a carried object is
// released as at shutdown.
void FollowVMEvent(VMEventReason, const VMEvent* event, void*) {
  ForEachCarried([&](ODMState* s, PdlSpecificRecord* r) {
    PSObject* o = ObjectOf(r->inner);
    // A simple object holds its value in itself, so just composite objects can lose their storage
    // to the event.
    if (IsComposite(*o) && TrackHeldObject(o, event)) {
      ReleaseODMValue(r->inner);
      // The record stays on the ring for the values that share it. Payload 0 makes IsReleased true
      // and leaves PdlFree no block to free a second time.
      r->inner.payload = 0;
      s->rebuild = 1;
    }
  });
}

void RegisterRoots() {
  if (g_conv->rootsRegistered) return;
  g_conv->rootsRegistered = true;
  RegisterGCMarkProc(MarkCurrentRing, nullptr);
  RegisterGCRootProc(MarkGlobalObjects, nullptr);
  AddRestoreCallback(FollowVMEvent, nullptr);
}

// Ties the ring to the interpreter's life: a reset of statics allows the roots to be registered
// again, operator registration registers them, and shutdown releases the carried PostScript
// objects while carried strings stay.
void ODMPackageInit(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_conv->rootsRegistered = false;
  } else if (reason == InitReason::RegisterOperators) {
    RegisterRoots();
  } else if (reason == InitReason::ShutDown && g_conv->psKind) {
    // The closing 0 ends the list that ReleasePSValues walks.
    const uint32_t kinds[] = {g_conv->psKind, 0};
    ReleasePSValues(kinds);
  }
}

// Installed before any package starts, so that the ring is a root from the
// first collection on.
const bool g_hookInstalled = (SetODMPackageHook(ODMPackageInit), true);

// --- PostScript to ODM --------------------------------------------------------------------

void CheckDepth(int32_t depth) {
  // A PostScript array can contain itself, so without this limit the recursion would not end.
  if (depth > kMaxConversionDepth) RaiseError(kErrLimitCheck);
}

void NeedRead(const PSObject& o) {
  if (!HasReadAccess(o)) CheckSuperExecAccess();
}

// The object copied and wrapped on the ring.
void WrapObject(const PSObject& object, ODMValue* out) {
  PSObject o = object;
  // The block outlives the current operation, so an object in the scratch region has to be moved
  // to lasting storage first.
  if (IsScratchObj(o)) PersistScratchRegion(&o, nullptr);
  auto* block = static_cast<PSObject*>(SysAlloc(sizeof(PSObject)));
  *block = o;
  // MakePdlSpecificValue copies its inner value, so this one and its block are released at the end
  // of the function.
  ODMOwned inner(ODMValue{PSObjectKind(), PtrToRef(block)});
  MakePdlSpecificValue(&inner.get(), out);
}

void ConvertObject(const PSObject& object, ODMValue* out, int32_t depth);
ODMHandle ConvertArray(const PSObject& array, int32_t depth);
ODMHandle ConvertDict(const PSObject& dict, int32_t errorInfo, int32_t depth);

std::string NameString(const PSObject& name) {
  NameRecord* n = NameOf(name);
  return std::string(reinterpret_cast<const char*>(NameText(n)), NameLength(n));
}

// An atom value with a hold the caller drops after storing it.
ODMValue HeldAtomOf(const PSObject& name) {
  std::string text = NameString(name);
  return ODMAtomValue(HoldODMAtom(text.data(), static_cast<int32_t>(text.size())));
}

// To be called once the value is stored: names come out of ConvertObject with a hold on their
// atom. Other kinds are left to the container that took them.
void DropHold(const ODMValue& v) {
  if (v.kind == kODMAtom) ReleaseODMAtomHold(v.payload);
}

// Simple values map directly, dictionaries and arrays are converted recursively one level deeper,
// and types without an ODM counterpart are carried as they are.
void ConvertObject(const PSObject& object, ODMValue* out, int32_t depth) {
  CheckDepth(depth);
  switch (ObjType(object)) {
    case PSObjectType::Null: *out = ODMNullValue(); return;
    case PSObjectType::Integer: *out = ODMIntegerValue(ObjInt(object)); return;
    case PSObjectType::Real: *out = ODMRealValue(ObjReal(object)); return;
    case PSObjectType::Boolean: *out = ODMBooleanValue(ObjBool(object)); return;
    case PSObjectType::Name: *out = HeldAtomOf(object); return;
    case PSObjectType::String: {
      NeedRead(object);
      uint16_t n = ObjLength(object);
      // The ODM keeps at most 65534 bytes of text.
      if (n > kODMMaxTextLength) RaiseError(kErrLimitCheck);
      *out = ODMStringValue(MakeODMString(n, n ? RefTo<const char>(object.value) : nullptr));
      return;
    }
    // Error details are off for nested dictionaries, so an error is reported with the key and
    // value of the outermost entry.
    case PSObjectType::Dictionary: *out = ODMDictValue(ConvertDict(object, 0, depth + 1)); return;
    case PSObjectType::Array:
    case PSObjectType::PackedArray: {
      ODMHandle a = ConvertArray(object, depth + 1);
      if (a) {
        *out = ODMArrayValue(a);
        return;
      }
      // No ODM array came back, so the PostScript array itself is carried.
      WrapObject(object, out);
      return;
    }
    default: WrapObject(object, out); return;
  }
}

ODMHandle ConvertArray(const PSObject& array, int32_t depth) {
  CheckDepth(depth);
  if (ObjType(array) != PSObjectType::Array && ObjType(array) != PSObjectType::PackedArray) RaiseError(kErrTypeCheck);
  NeedRead(array);
  int32_t n = ObjLength(array);
  ODMOwned result(ODMArrayValue(NewODMArray(n)));
  for (int32_t i = 0; i < n; ++i) {
    PSObject e;
    ArrayGet(array, static_cast<uint32_t>(i), &e);
    ODMValue v;
    ConvertObject(e, &v, depth);
    ODMArrayPut(result.get().payload, i, v);
    DropHold(v);
  }
  // An executable array is kept twice: as converted elements the ODM can read, and as the original
  // object in the private slot. PushValue returns that original, so a procedure comes back as the
  // same object.
  if (IsExecutable(array)) {
    ODMValue wrapper;
    WrapObject(array, &wrapper);
    ODMArraySetPrivate(result.get().payload, wrapper);
  }
  return result.take().payload;
}

// --- the key hooks -------------------------------------------------------------------------

bool ProcedureHook(const PSObject& o, ODMValue* out, int32_t) {
  // Anything but a procedure falls through to the ordinary conversion.
  if (!IsProcedure(o)) return false;
  WrapObject(o, out);
  return true;
}

// Does not convert anything itself: it refuses a procedure as the direct value of the key and
// hands the rest on.
bool NoProceduresHook(const PSObject& o, ODMValue*, int32_t) {
  if (IsProcedure(o)) RaiseError(kErrTypeCheck);
  return false;
}

bool ArrayOfTwoHook(const PSObject& o, ODMValue* out, int32_t depth) {
  if (ObjType(o) != PSObjectType::Array && ObjType(o) != PSObjectType::PackedArray) return false;
  // Enforced for arrays alone; a value of another type was passed on above.
  if (ObjLength(o) != 2) RaiseError(kErrRangeCheck);
  *out = ODMArrayValue(ConvertArray(o, depth + 1));
  return true;
}

bool PushODMArrayOf(ODMHandle array, int32_t count, int32_t readOnly, int32_t depth);

bool TwoElementsHook(ODMValue v, int32_t readOnly, bool* pushed) {
  // Pushes the first two elements, so [612 792 1] would come out as [612 792]. Shorter arrays and
  // other kinds take the ordinary path.
  if (v.kind != kODMArray || !v.payload || ODMArrayLength(v.payload) <= 1) return false;
  *pushed = PushODMArrayOf(v.payload, 2, readOnly, 1);
  return true;
}

void EnsureKeyHooks() {
  if (g_conv->hooksReady) return;
  struct Row {
    const char* key;
    ToPSHook toPS;
    ToODMHook toODM;
  };
  static const Row kRows[kHookCount] = {
      {"BeginPage", nullptr, ProcedureHook},      {"Confirmation", nullptr, ProcedureHook},
      {"CoverSheet", nullptr, ProcedureHook},     {"EndPage", nullptr, ProcedureHook},
      {"FaxOptions", nullptr, NoProceduresHook},  {"HWResolution", TwoElementsHook, ArrayOfTwoHook},
      {"Install", nullptr, ProcedureHook},        {"PageCaption", nullptr, ProcedureHook},
      {"PageSize", TwoElementsHook, ArrayOfTwoHook}, {"PolicyReport", nullptr, ProcedureHook},
      {"Margins", TwoElementsHook, ArrayOfTwoHook},
  };
  for (int32_t i = 0; i < kHookCount; ++i) {
    // Atoms are made once so that HookOf can compare handles instead of text.
    ODMHandle atom = MakeODMAtom(static_cast<int32_t>(std::strlen(kRows[i].key)), kRows[i].key, 0);
    g_conv->hooks[i] = KeyHook{atom, kRows[i].toPS, kRows[i].toODM};
  }
  g_conv->hooksReady = true;
}

const KeyHook* HookOf(ODMHandle key) {
  EnsureKeyHooks();
  for (const KeyHook& h : g_conv->hooks) {
    if (h.key == key) return &h;
  }
  return nullptr;
}

struct EntryList {
  std::vector<std::pair<PSObject, PSObject>> entries;
};

bool CollectEntry(DictSlot* slot, void* data) {
  static_cast<EntryList*>(data)->entries.emplace_back(slot->key, slot->value);
  return false;
}

ODMHandle ConvertDict(const PSObject& dict, int32_t errorInfo, int32_t depth) {
  CheckDepth(depth);
  if (!DictHasReadAccess(dict)) CheckSuperExecAccess();
  EntryList list;
  // The entries are gathered first and converted after the walk has ended, so conversion does not
  // run inside the iteration.
  DictIterate(dict, CollectEntry, &list);
  ODMOwned result(ODMDictValue(NewODMDictionary()));
  for (const auto& entry : list.entries) {
    const PSObject& key = entry.first;  // named, not bound: the lambda below takes them
    const PSObject& value = entry.second;
    HandlerFrame f;
    // Run under a handler for each entry, so that a failure can still name the key and value being
    // converted.
    bool ok = RunProtected(f, [&] {
      std::string text;
      if (ObjType(key) == PSObjectType::Name) {
        text = NameString(key);
      } else if (ObjType(key) == PSObjectType::Integer) {
        char digits[16];
        // The trailing space sets an integer key apart from a name made of the same digits: 3
        // becomes "3 ". The longest text, "-2147483648 ", takes 12 characters and a terminator and
        // fits the buffer.
        text.assign(digits, static_cast<size_t>(SPrintf(digits, sizeof digits, "%d ", ObjInt(key))));
      } else {
        RaiseError(kErrTypeCheck);
      }
      ODMAtomHold atom(text.data(), static_cast<int32_t>(text.size()));
      ODMValue existing;
      // An integer key and a name of the same text would be one entry.
      if (ODMDictLookup(result.get().payload, atom.get(), &existing)) RaiseError(kErrTypeCheck);
      ODMValue v;
      const KeyHook* hook = HookOf(atom.get());
      // The key's hook has first say; ConvertObject runs when there is no hook or it declines.
      if (!(hook && hook->toODM && hook->toODM(value, &v, depth))) ConvertObject(value, &v, depth);
      ODMDictPut(result.get().payload, atom.get(), v);
      DropHold(v);
    });
    if (!ok) {
      int e = PSErrorOfCode(ODMErrorCode(f));
      // Codes that are no PostScript error, and calls that asked for no details, have the original
      // error raised again.
      if (errorInfo && e >= 0) {
        // The partly built dictionary is let go before the new error leaves the function.
        result.reset(ODMNullValue());
        RaisePSErrorWithArgs(ErrorNameObject(static_cast<PSError>(e)), key, value);
      }
      Reraise(f);
    }
  }
  return result.take().payload;
}

// --- ODM to PostScript ----------------------------------------------------------------------

bool PushValue(ODMValue value, int32_t readOnly, int32_t depth);

// Even a failed conversion leaves one object on the stack. PushValue and its helpers keep to this
// rule, so a caller pops one object whether it got true or false.
void PushNullFailure() { PushOperand(MakeNull()); }

// Pushes what a carried inner value stands for.
bool PushCarried(ODMValue inner) {
  if (inner.kind == g_conv->psKind && inner.payload) {
    // The original object is pushed as it is; a request for read-only results does not reach
    // carried objects.
    PushOperand(*ObjectOf(inner));
    return true;
  }
  if (inner.kind == kODMString) {
    int32_t n = ODMStringLength(inner.payload);
    std::string text(static_cast<size_t>(n), '\0');
    if (n > 0) ODMStringText(inner.payload, text.data());
    uint32_t before = StackDepth(g_operandStack);
    PSObject s;
    NewString(static_cast<uint32_t>(n), &s);
    if (n) std::memcpy(RefToPtr(s.value), text.data(), static_cast<size_t>(n));
    // Carried text is PostScript code: it is executed and must leave exactly one object. "{pop}"
    // leaves a procedure and succeeds, while "1 2" leaves two and an empty text none, which both
    // count as failures.
    SetExecutable(s, true);
    int32_t failed = ExecuteObject(s);
    uint32_t after = StackDepth(g_operandStack);
    if (!failed && after == before + 1) return true;
    // A failed run leaves its code pending for the outer level.
    while (StackDepth(g_operandStack) > before) PopOperand();
  }
  PushNullFailure();
  return false;
}

PSObject KeyObject(ODMHandle atom) {
  int32_t v;
  // Reverses the integer keys made by ConvertDict.
  if (ParseAtomInteger(atom, &v)) return MakeInteger(v);
  int32_t n = ODMAtomLength(atom);
  std::string text(static_cast<size_t>(n), '\0');
  if (n > 0) ODMAtomText(atom, text.data());
  PSObject name;
  LookupNameText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(n), &name, true);
  // Names come back literal, even if they were executable when converted.
  SetExecutable(name, false);
  return name;
}

// The new array and dictionary stay on the operand stack while they are
// filled, and are read from there again: an allocation may move what lies
// in the scratch region, and the stack's copy is the one repointed.
bool PushODMArrayOf(ODMHandle array, int32_t count, int32_t readOnly, int32_t depth) {
  // count may be smaller than the array, as TwoElementsHook uses it, but not larger.
  if (!array || count > ODMArrayLength(array)) RaiseError(kErrRangeCheck);
  PSObject a;
  NewArray(static_cast<uint32_t>(count), &a);
  PushOperand(a);
  for (int32_t i = 0; i < count; ++i) {
    ODMValue e;
    ODMArrayGet(array, i, &e);
    if (!PushValue(e, readOnly, depth + 1)) {
      // Drops the failed element and leaves the unfinished array as the one object the caller
      // expects to pop.
      PopOperand();
      return false;
    }
    PSObject element = PopOperand();
    PSObject target = TopOperand();
    StoreIntoComposite(target.tag, target.value, static_cast<uint32_t>(i), &element);
  }
  if (readOnly) {
    // SetAccess works on the object at hand, so the array is taken off, changed and pushed again.
    // This comes after the elements have been stored.
    PSObject done = PopOperand();
    SetAccess(done, kTagRead);
    PushOperand(done);
  }
  return true;
}

bool PushDictOf(ODMHandle dict, int32_t readOnly, int32_t depth) {
  PSObject d;
  NewDict(static_cast<uint32_t>(ODMDictCount(dict)), &d);
  PushOperand(d);
  ODMDictWalk walk(dict);
  ODMHandle key;
  ODMValue v;
  while (walk.Next(&key, &v)) {
    // These four keys are left out when they hold the kind named here. With another kind, such as
    // a string under InSlot, the entry is pushed like the rest.
    if ((key == InSlotAtom() && v.kind == kODMInteger) || (key == OutSlotAtom() && v.kind == kODMInteger) ||
        (key == ReportPageInfoAtom() && v.kind == kODMBoolean) ||
        (key == FailedKeyPolicyDictAtom() && v.kind == kODMDict)) {
      continue;
    }
    // The key waits on the operand stack while its value is built, for the same reason as the
    // dictionary below it.
    PushOperand(KeyObject(key));
    bool pushed = false;
    const KeyHook* hook = HookOf(key);
    if (!(hook && hook->toPS && hook->toPS(v, readOnly, &pushed))) pushed = PushValue(v, readOnly, depth + 1);
    if (!pushed) {
      // A value that cannot be converted takes its key with it: the entry is left out and the rest
      // of the dictionary is still delivered.
      PopOperand();
      PopOperand();
      continue;
    }
    PSObject value = PopOperand();
    PSObject k = PopOperand();
    DictStore(TopOperand(), k, value);
  }
  // Done after the last DictStore, since the dictionary has to accept entries until then.
  if (readOnly) ReduceDictAccess(TopOperand(), 1);
  return true;
}

bool PushValue(ODMValue value, int32_t readOnly, int32_t depth) {
  if (depth > kMaxConversionDepth) {
    PushNullFailure();
    return false;
  }
  switch (value.kind) {
    case kODMEmpty:
    case kODMNull: PushOperand(MakeNull()); return true;
    case kODMInteger: PushOperand(MakeInteger(ODMInteger(value))); return true;
    case kODMReal: PushOperand(MakeReal(ODMReal(value))); return true;
    case kODMBoolean: PushOperand(MakeBool(value.payload != 0)); return true;
    case kODMString: {
      int32_t n = ODMStringLength(value.payload);
      std::string text(static_cast<size_t>(n), '\0');
      if (n > 0) ODMStringText(value.payload, text.data());
      PSObject s;
      NewString(static_cast<uint32_t>(n), &s);
      if (n) std::memcpy(RefToPtr(s.value), text.data(), static_cast<size_t>(n));
      if (readOnly) SetAccess(s, kTagRead);
      PushOperand(s);
      return true;
    }
    case kODMAtom: PushOperand(KeyObject(value.payload)); return true;
    case kODMArray: {
      ODMValue priv;
      ODMArrayGetPrivate(value.payload, &priv);
      // A private value means the array came from an executable one, so the carried original is
      // pushed instead of the elements. If that original has been released, the conversion fails.
      if (priv.kind != kODMNull) {
        ODMValue inner;
        if (!GetPSCarriedValue(priv, &inner)) {
          PushNullFailure();
          return false;
        }
        return PushCarried(inner);
      }
      return PushODMArrayOf(value.payload, ODMArrayLength(value.payload), readOnly, depth);
    }
    case kODMDict: return PushDictOf(value.payload, readOnly, depth);
    default: {
      ODMValue inner;
      if (GetPSCarriedValue(value, &inner)) return PushCarried(inner);
      PushNullFailure();
      return false;
    }
  }
}

}  // namespace

// --- public ---------------------------------------------------------------------------------

uint32_t PSObjectKind() {
  if (!g_conv->psKind) g_conv->psKind = RegisterODMKind(PSKindCopy, PSKindFree, PSKindPrint);
  return g_conv->psKind;
}

// The new record copies inner, so the caller still owns its own. The record starts with a count of
// 1, which belongs to the value written to out.
void MakePdlSpecificValue(const ODMValue* inner, ODMValue* out) {
  uint32_t kind = PdlKind();
  auto* r = static_cast<PdlSpecificRecord*>(SysAlloc(sizeof(PdlSpecificRecord)));
  *r = PdlSpecificRecord{ODMNullValue(), 1, nullptr, nullptr, nullptr};
  HandlerFrame f;
  // An error while copying must not lose the record, which nothing else refers to yet.
  if (!RunProtected(f, [&] { CopyODMValue(inner, &r->inner); })) {
    SysFree(r);
    Reraise(f);
  }
  ODMState* s;
  // From here on the inner copy exists too, so a failure has to release both.
  if (!RunProtected(f, [&] { s = EnsureODMState(); })) {
    ReleaseODMValue(r->inner);
    SysFree(r);
    Reraise(f);
  }
  if (!s->ring) {
    r->next = r->prev = r;
    s->ring = r;
  } else {
    // The head's prev is the tail, so the record is appended without walking the ring.
    PdlSpecificRecord* last = s->ring->prev;
    r->prev = last;
    r->next = s->ring;
    last->next = r;
    s->ring->prev = r;
  }
  r->root = s;
  *out = ODMValue{kind, PtrToRef(r)};
}

// Accepts a carried value itself or an array that has one in its private slot. The result is not a
// copy: the record still owns it, so the caller must not release it. False, with a null inner,
// covers released values as well.
bool GetPSCarriedValue(ODMValue value, ODMValue* inner) {
  *inner = ODMNullValue();
  if (value.kind == kODMArray && value.payload) {
    ODMValue priv;
    ODMArrayGetPrivate(value.payload, &priv);
    if (priv.kind < kODMFirstRegisteredKind) return false;
    value = priv;
  }
  if (!g_conv->pdlKind || value.kind != g_conv->pdlKind || !value.payload) return false;
  PdlSpecificRecord* r = RecordOf(value);
  if (IsReleased(r)) return false;
  *inner = r->inner;
  return true;
}

bool IsReleasedPSValue(ODMValue value) {
  if (!g_conv->pdlKind || value.kind != g_conv->pdlKind || !value.payload) return false;
  return IsReleased(RecordOf(value));
}

// kinds ends with 0. Matching inner values are released and zeroed while their records stay on the
// rings, since ODM values may still refer to them.
void ReleasePSValues(const uint32_t* kinds) {
  for (ODMState* s = FirstODMState(); s; s = s->nextState) {
    PdlSpecificRecord* first = s->ring;
    for (PdlSpecificRecord* r = first; r;) {
      PdlSpecificRecord* next = r->next == first ? nullptr : r->next;
      if (r->inner.kind >= kODMFirstRegisteredKind && r->inner.payload) {
        for (const uint32_t* k = kinds; *k; ++k) {
          if (*k == r->inner.kind) {
            ReleaseODMValue(r->inner);
            r->inner.payload = 0;
            break;
          }
        }
      }
      r = next;
    }
    // Set on every state, whether or not one of its values was released.
    s->rebuild = 1;
  }
}

ODMHandle ToODMDict(const PSObject& dict) {
  if (ObjType(dict) != PSObjectType::Dictionary) RaiseError(kErrTypeCheck);
  // Turns error details on, so a failing entry is raised together with its key and value.
  return ConvertDict(dict, 1, 0);
}

ODMHandle ConvertPSDict(const PSObject& dict, int32_t errorInfo) { return ConvertDict(dict, errorInfo, 0); }
ODMHandle ConvertPSArray(const PSObject& array) { return ConvertArray(array, 0); }
void ConvertPSObject(const PSObject& object, ODMValue* out) { ConvertObject(object, out, 0); }

void PushPageDict(ODMHandle dict, int32_t readOnly) { PushDictOf(dict, readOnly, 0); }

bool PushErrorInfo(ODMHandle array, int32_t readOnly) {
  return PushODMArrayOf(array, ODMArrayLength(array), readOnly, 0);
}

bool PushODMValue(ODMValue value, int32_t readOnly) { return PushValue(value, readOnly, 0); }

// Stores the procedure as text. It is turned into an object by PushCarried, which runs the text
// each time the entry is pushed.
void PutProcedureText(ODMHandle dict, ODMHandle key, const char* text, int32_t length) {
  EnsureKeyHooks();
  ODMOwned inner(ODMStringValue(MakeODMString(length, text)));
  ODMValue wrapper;
  MakePdlSpecificValue(&inner.get(), &wrapper);
  ODMDictReplace(dict, key, wrapper);
}

void RegisterProcKey(const char* text) {
  ODMHandle atom = MakeODMAtom(static_cast<int32_t>(std::strlen(text)), text, 1);
  // A validator that the key already has takes precedence.
  if (!KeyHasValidator(atom)) RegisterValidator(atom, CheckProcedureValue);
}

// Passes a carried PostScript object or carried text, and raises typecheck for plain ODM values
// and for objects already released.
void CheckProcedureValue(ODMHandle, ODMValue value) {
  ODMValue inner;
  if (!GetPSCarriedValue(value, &inner) || (inner.kind != g_conv->psKind && inner.kind != kODMString)) {
    RaiseError(kErrTypeCheck);
  }
}

void EnsureODMPackageHook() {
  (void)g_hookInstalled;
  // Setting the same procedure again changes nothing. A call from another file also makes the
  // linker take this one from a static library, and the initialiser of g_hookInstalled with it.
  SetODMPackageHook(ODMPackageInit);
}
