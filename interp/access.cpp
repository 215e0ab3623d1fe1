// Object access for packages: queries, conversions, typed pops and pushes, entry lookups, string operations.
#include "interp/access.h"

#include <cmath>
#include <cstring>

#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/fatalids.h"
#include "interp/names.h"
#include "interp/packed.h"
#include "interp/stream/stream.h"
#include "interp/vm/gc.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

PSObject g_productName = {0, 0};
PSObject g_fontTypeName = {0, 0};
const FileObjectProcs* g_fileProcs = nullptr;

struct RestoreCallbackNode {
  RestoreCallbackNode* next;
  RestoreCallback proc;
  void* data;
};
RestoreCallbackNode* g_restoreCallbacks = nullptr;

void NotifyRestoreCallbacks(VMEventReason reason, const VMEvent* event) {
  for (RestoreCallbackNode* n = g_restoreCallbacks; n; n = n->next) n->proc(reason, event, n->data);
}

inline float NumberValue(const PSObject& o) {
  return ObjType(o) == PSObjectType::Integer ? static_cast<float>(ObjInt(o)) : ObjReal(o);
}
inline void NeedRead(const PSObject& o) {
  if (!HasReadAccess(o)) CheckSuperExecAccess();
}

// Real to integer; round adds 0.5 first. Out of the 32-bit range (or NaN): rangecheck.
int32_t RealToInt(float f, bool round) {
  double d = static_cast<double>(f);
  if (round) d += 0.5;
  d = std::trunc(d);
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) RaiseRangeCheck();
  return static_cast<int32_t>(d);
}

// The type code for entry checks: the subtype of an extended object.
int32_t EntryTypeCode(const PSObject& o) {
  if (ObjType(o) == PSObjectType::Extended) return static_cast<int32_t>(ObjSubtype(o));
  return static_cast<int32_t>(ObjType(o));
}

void NoteKey(const PSObject& key) {
  if (!g_contextState) return;
  g_contextState->notedDict = key;
  g_contextState->notedKey = MakeNull();
}
void NoteValue(const PSObject& value) {
  if (g_contextState) g_contextState->notedKey = value;
}

const uint8_t* BytesOf(const PSObject& s) { return RefTo<const uint8_t>(s.value); }

// A name's text as a string-like view for comparisons.
struct TextView {
  const uint8_t* bytes;
  uint32_t length;
};
TextView ViewOf(const PSObject& o) {
  if (ObjType(o) == PSObjectType::Name || ObjType(o) == PSObjectType::Operator) {
    NameRecord* n = NameOf(o);
    return {n ? NameText(n) : nullptr, n ? NameLength(n) : 0};
  }
  return {BytesOf(o), ObjLength(o)};
}
bool ViewsEqual(const TextView& a, const TextView& b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.bytes, b.bytes, a.length) == 0);
}

}  // namespace

// --- queries and values ----------------------------------------------------------------------

ObjectKind KindOfObject(const PSObject& o) {
  PSObjectType t = ObjType(o);
  if (static_cast<uint8_t>(t) <= 9) return static_cast<ObjectKind>(t);
  if (t == PSObjectType::PackedArray) return ObjectKind::PackedArray;
  if (t == PSObjectType::Extended) {
    switch (ObjSubtype(o)) {
      case ExtSubtype::GState: return ObjectKind::GState;
      case ExtSubtype::Condition: return ObjectKind::Condition;
      case ExtSubtype::Lock: return ObjectKind::Lock;
      default: break;
    }
  }
  return ObjectKind::Other;
}

int32_t ObjectType(const PSObject& o) {
  PSObjectType t = ObjType(o);
  if (t == PSObjectType::Extended) return static_cast<int32_t>(ObjSubtype(o));
  if (t == PSObjectType::PackedArray) return static_cast<int32_t>(PSObjectType::Array);
  return static_cast<int32_t>(t);
}

uint32_t ObjectLength(const PSObject& o) {
  switch (ObjType(o)) {
    case PSObjectType::Name:
    case PSObjectType::Operator: return NameOf(o) ? NameLength(NameOf(o)) : 0;
    case PSObjectType::String:
    case PSObjectType::Array:
    case PSObjectType::PackedArray: return ObjLength(o);
    case PSObjectType::Dictionary: return DictLength(o);
    default: FatalSystemError(kFatalObjectLength);
  }
}

uint32_t ObjectAccess(const PSObject& o) { return ObjAccess(o); }

bool IsLiteralNameOrArray(const PSObject& o) {
  return !IsExecutable(o) && (ObjType(o) == PSObjectType::Name || ObjType(o) == PSObjectType::Array);
}

uint32_t ObjectValue(const PSObject& o) { return o.value; }

void* ObjectPointer(const PSObject& o) { return RefToPtr(o.value); }

const uint8_t* ObjectText(const PSObject& o) {
  switch (ObjType(o)) {
    case PSObjectType::Name:
    case PSObjectType::Operator: return NameOf(o) ? NameText(NameOf(o)) : nullptr;
    case PSObjectType::String: return BytesOf(o);
    default: FatalSystemError(kFatalObjectText);
  }
}

int32_t ObjectIntValue(const PSObject& o) {
  switch (ObjType(o)) {
    case PSObjectType::Integer:
    case PSObjectType::FontId: return ObjInt(o);
    case PSObjectType::Real: return RealToInt(ObjReal(o), false);
    default: RaiseTypeCheck();
  }
}

int32_t ObjectRoundedIntValue(const PSObject& o) {
  switch (ObjType(o)) {
    case PSObjectType::Integer:
    case PSObjectType::FontId: return ObjInt(o);
    case PSObjectType::Real: return RealToInt(ObjReal(o), true);
    default: RaiseTypeCheck();
  }
}

void ObjectFloatValue(const PSObject& o, float* out) {
  if (ObjType(o) == PSObjectType::Integer) {
    *out = static_cast<float>(ObjInt(o));
    return;
  }
  std::memcpy(out, &o.value, 4);
}

void MakeIntegerObject(PSObject* out, int32_t value) { *out = MakeInteger(value); }

void MakeRealObject(PSObject* out, float value) { *out = MakeReal(value); }

PSObject MakeStringObject(const char* text, bool executable) {
  uint32_t n = static_cast<uint32_t>(std::strlen(text));
  if (n > 65535) RaiseLimitCheck();
  PSObject s;
  NewString(n, &s);
  if (n) std::memcpy(RefToPtr(s.value), text, n);
  SetExecutable(s, executable);
  return s;
}

const PSObject* GetProductNameObject() {
  g_productName = MakeStringObj(0, 0, AllocIsGlobal(), g_allocStamp);
  return &g_productName;
}

StreamRecord* FileObjectStream(const PSObject& file) {
  if (g_fileProcs && g_fileProcs->streamOf) return g_fileProcs->streamOf(file.tag, file.value);
  return nullptr;
}

void NumberArrayToFloats(const PSObject& array, float* out) {
  if (!IsArrayLike(array)) FatalSystemError(kFatalNumberArrayType);
  PSObject rest = array;
  for (uint32_t i = 0, n = ObjLength(array); i < n; ++i) {
    PSObject e;
    NextArrayElement(&rest, &e);
    if (!IsNumber(e)) RaiseTypeCheck();
    out[i] = NumberValue(e);
  }
}

// --- names and dictionaries ------------------------------------------------------------------

void NameFromText(const char* text, uint32_t length, PSObject* out) {
  LookupNameText(reinterpret_cast<const uint8_t*>(text), length, out, true);
  SetExecutable(*out, false);
}

bool NamesEqual(const PSObject& a, const PSObject& b) {
  return ObjType(a) == PSObjectType::Name && ObjType(b) == PSObjectType::Name && a.value == b.value;
}

bool CompareStringObjects(const PSObject& a, const PSObject& b) { return CompareStringValues(a, b) != 0; }

void ArrayGet(const PSObject& array, uint32_t index, PSObject* out) { ArrayGetElement(array, index, out); }

bool DictFind(const PSObject& dict, const PSObject& key, PSObject* out) {
  if (!out) return DictKnown(dict, key, false);
  return DictFindNoCheck(dict, key, out);
}

void DictStore(const PSObject& dict, const PSObject& key, const PSObject& value) {
  PSObject k = key, v = value;
  DictPut(dict, &k, &v);
}

namespace {

struct EnumerateData {
  DictEntryProc proc;
  void* data;
};

bool EnumerateSlot(DictSlot* slot, void* data) {
  auto* d = static_cast<EnumerateData*>(data);
  return d->proc(slot->key, slot->value, d->data) != 0;
}

}  // namespace

bool DictEnumerate(const PSObject& dict, DictEntryProc proc, void* data) {
  EnumerateData d{proc, data};
  return DictIterate(dict, EnumerateSlot, &d) != nullptr;
}

bool IsFontDict(const PSObject& o) {
  if (ObjType(o) != PSObjectType::Dictionary) return false;
  if (!(ResolveDict(o)->flags & kDictNotifyHook)) return false;
  if (ObjType(g_fontTypeName) != PSObjectType::Name) NameFromText("FontType", 8, &g_fontTypeName);
  PSObject v;
  return DictFindNoCheck(o, g_fontTypeName, &v) && v.value != 0xFFFFFFFFu;
}

void GetSystemDict(PSObject* out) { *out = g_globalRoot ? g_globalRoot->systemDict : MakeNull(); }

void GetInternalDict(PSObject* out) { *out = g_globalRoot ? g_globalRoot->internalDict : MakeNull(); }

// --- operand and execution stacks --------------------------------------------------------------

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

void PopReadableString(PSObject* out) {
  PopString(out);
  NeedRead(*out);
}

void PopArray(PSObject* out) {
  *out = PopOperand();
  if (!IsArrayLike(*out)) RaiseTypeCheck();
}

void CheckProcedure(const PSObject& o) {
  if (!IsArrayLike(o) || !IsExecutable(o)) RaiseTypeCheck();
  if (!HasExecAccess(o)) CheckSuperExecAccess();
}

void PopProcedure(PSObject* out) {
  *out = PopOperand();
  CheckProcedure(*out);
}

void PopOperandOfKind(ObjectKind kind, PSObject* out) {
  *out = PopOperand();
  if (kind == ObjectKind::Any) return;
  ObjectKind k = KindOfObject(*out);
  if (k != kind || k == ObjectKind::Other) RaiseTypeCheck();
}

ObjectKind TopOperandKind() { return KindOfObject(TopOperand()); }

void PopPoint(FloatPoint* out) {
  float y = PopNumber();
  float x = PopNumber();
  out->x = x;
  out->y = y;
}

void PushInteger(int32_t value) { PushOperand(MakeInteger(value)); }

void PushUInt16(uint32_t value) { PushOperand(MakeInteger(static_cast<int32_t>(value & 0xFFFF))); }

void PushBoolean(bool value) { PushOperand(MakeBool(value)); }

void PushReal(float value) { PushOperand(MakeReal(value)); }

void PushPoint(const FloatPoint& p) {
  PushOperand(MakeReal(p.x));
  PushOperand(MakeReal(p.y));
}

void PushObject(const PSObject& o) { PushOperand(o); }

void PushFileObject(StreamRecord* s, bool executable) {
  PSObject f;
  if (g_fileProcs && g_fileProcs->makeFileObject) {
    g_fileProcs->makeFileObject(s, executable, &f);
  } else {
    f = MakeNull();
  }
  PushOperand(f);
}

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

// --- dictionary-entry lookups ------------------------------------------------------------------

bool LookupDictEntry(const PSObject& dict, const PSObject& key, PSObject* out) {
  NoteKey(key);
  if (ObjType(dict) == PSObjectType::Null) return false;
  if (ObjType(dict) != PSObjectType::Dictionary) RaiseTypeCheck();
  if (!DictFindNoCheck(dict, key, out)) return false;
  NoteValue(*out);
  return true;
}

void RequireDictEntry(const PSObject& dict, const PSObject& key, PSObject* out) {
  if (!LookupDictEntry(dict, key, out)) RaiseUndefined();
}

bool LookupTypedEntry(const PSObject& dict, const PSObject& key, PSObject* out, int32_t type) {
  if (!LookupDictEntry(dict, key, out)) return false;
  int32_t t = EntryTypeCode(*out);
  bool ok = type == -1 ? IsArrayLike(*out) : t == type;
  if (!ok) RaiseTypeCheck();
  switch (ObjType(*out)) {
    case PSObjectType::String:
    case PSObjectType::File:
    case PSObjectType::Array:
    case PSObjectType::PackedArray: NeedRead(*out); break;
    case PSObjectType::Dictionary:
      if (!DictHasReadAccess(*out)) CheckSuperExecAccess();
      break;
    case PSObjectType::Extended:
      if (ObjSubtype(*out) == ExtSubtype::GState) NeedRead(*out);
      break;
    default: break;
  }
  return true;
}

void RequireTypedEntry(const PSObject& dict, const PSObject& key, PSObject* out, int32_t type) {
  if (!LookupTypedEntry(dict, key, out, type)) RaiseUndefined();
}

int32_t CheckIntegerRange(const PSObject& o, int32_t min, int32_t max) {
  if (ObjType(o) != PSObjectType::Integer) RaiseTypeCheck();
  int32_t v = ObjInt(o);
  if (v < min || v > max) RaiseRangeCheck();
  return v;
}

bool LookupIntEntry(const PSObject& dict, const PSObject& key, int32_t* out, int32_t min, int32_t max) {
  PSObject v;
  if (!LookupDictEntry(dict, key, &v)) return false;
  *out = CheckIntegerRange(v, min, max);
  return true;
}

int32_t GetIntEntryOrDefault(const PSObject& dict, const PSObject& key, int32_t min, int32_t max, int32_t dflt) {
  int32_t v;
  return LookupIntEntry(dict, key, &v, min, max) ? v : dflt;
}

int32_t RequireIntEntry(const PSObject& dict, const PSObject& key, int32_t min, int32_t max) {
  int32_t v;
  if (!LookupIntEntry(dict, key, &v, min, max)) RaiseUndefined();
  return v;
}

bool LookupRealEntry(const PSObject& dict, const PSObject& key, float* out, double min, double max) {
  PSObject v;
  if (!LookupDictEntry(dict, key, &v)) return false;
  if (!IsNumber(v)) RaiseTypeCheck();
  float f = NumberValue(v);
  double d = static_cast<double>(f);
  if (!(min <= d && d <= max)) RaiseRangeCheck();
  *out = f;
  return true;
}

float GetRealEntryOrDefault(const PSObject& dict, const PSObject& key, double min, double max, float dflt) {
  float v;
  return LookupRealEntry(dict, key, &v, min, max) ? v : dflt;
}

float RequireRealEntry(const PSObject& dict, const PSObject& key, double min, double max) {
  float v;
  if (!LookupRealEntry(dict, key, &v, min, max)) RaiseUndefined();
  return v;
}

bool LookupBoolEntry(const PSObject& dict, const PSObject& key, bool* out) {
  PSObject v;
  if (!LookupDictEntry(dict, key, &v)) return false;
  if (ObjType(v) != PSObjectType::Boolean) RaiseTypeCheck();
  *out = ObjBool(v);
  return true;
}

bool GetBoolEntryOrDefault(const PSObject& dict, const PSObject& key, bool dflt) {
  bool v;
  return LookupBoolEntry(dict, key, &v) ? v : dflt;
}

bool LookupProcedureEntry(const PSObject& dict, const PSObject& key, PSObject* out) {
  if (!LookupDictEntry(dict, key, out)) return false;
  CheckProcedure(*out);
  return true;
}

void RequireProcedureEntry(const PSObject& dict, const PSObject& key, PSObject* out) {
  if (!LookupProcedureEntry(dict, key, out)) RaiseUndefined();
}

void SetCheckedEntry(const PSObject& key, const PSObject& value) {
  if (!g_contextState) return;
  g_contextState->notedDict = key;
  g_contextState->notedKey = value;
}

void ClearCheckedEntry() { SetCheckedEntry(MakeNull(), MakeNull()); }

// --- string operations ---------------------------------------------------------------------------

int32_t CompareStringValues(const PSObject& a, const PSObject& b) {
  PSObjectType ta = ObjType(a), tb = ObjType(b);
  if (IsNumber(a) && IsNumber(b)) {
    if (ta == PSObjectType::Integer && tb == PSObjectType::Integer) return a.value == b.value;
    return NumberValue(a) == NumberValue(b);
  }
  bool aText = ta == PSObjectType::Name || ta == PSObjectType::String;
  bool bText = tb == PSObjectType::Name || tb == PSObjectType::String;
  if (aText && bText) {
    if (ta == PSObjectType::Name && tb == PSObjectType::Name) return a.value == b.value;
    if (ta == PSObjectType::String) NeedRead(a);
    if (tb == PSObjectType::String) NeedRead(b);
    return ViewsEqual(ViewOf(a), ViewOf(b));
  }
  if (ta != tb) return 0;
  switch (ta) {
    case PSObjectType::Null: return 1;
    case PSObjectType::Boolean: return ObjBool(a) == ObjBool(b);
    case PSObjectType::Operator: return (a.tag >> 16) == (b.tag >> 16);
    case PSObjectType::Dictionary: return ResolveDict(a) == ResolveDict(b);
    case PSObjectType::Array:
    case PSObjectType::PackedArray: return a.value == b.value && ObjLength(a) == ObjLength(b);
    case PSObjectType::File: return a.value == b.value && ObjLength(a) == ObjLength(b);
    case PSObjectType::FontId: return a.value == b.value;
    case PSObjectType::Extended: {
      ExtSubtype sa = ObjSubtype(a);
      if (sa != ObjSubtype(b)) return 0;
      if (sa == ExtSubtype::Mark) return 1;
      if (sa >= ExtSubtype::Save && sa <= ExtSubtype::Lock) return a.value == b.value;
      return 0;
    }
    default: return 0;
  }
}

int32_t CompareStringBytes(const PSObject& a, const PSObject& b) {
  TextView va = ViewOf(a), vb = ViewOf(b);
  uint32_t n = va.length < vb.length ? va.length : vb.length;
  for (uint32_t i = 0; i < n; ++i) {
    if (va.bytes[i] != vb.bytes[i]) return va.bytes[i] < vb.bytes[i] ? -1 : 1;
  }
  if (va.length == vb.length) return 0;
  return va.length < vb.length ? -1 : 1;
}

void SubInterval(const PSObject& o, uint32_t index, uint32_t count, PSObject* out) {
  uint32_t length = ObjLength(o);
  if (index > length || count > length - index) RaiseRangeCheck();
  switch (ObjType(o)) {
    case PSObjectType::String:
      *out = o;
      SetObjLength(*out, count);
      out->value = count ? o.value + index : 0;
      return;
    case PSObjectType::Array:
    case PSObjectType::PackedArray: GetSubarray(o.tag, o.value, index, count, out); return;
    default: RaiseTypeCheck();
  }
}

void PutIntervalBytes(const PSObject& source, uint32_t index, const PSObject& destination) {
  uint32_t length = ObjLength(destination);
  uint32_t count = ObjLength(source);
  if (index > length || count > length - index) RaiseRangeCheck();
  if (ObjType(destination) == PSObjectType::String && ObjType(source) == PSObjectType::String) {
    if (count == 0) return;
    PSObject part;
    SubInterval(destination, index, count, &part);
    CopyStringBytes(source.tag, source.value, part.tag, part.value);
    return;
  }
  if (ObjType(destination) == PSObjectType::Array && IsArrayLike(source)) {
    PutArrayInterval(source, index, destination);
    return;
  }
  RaiseTypeCheck();
}

void CopyStringPrefix(const PSObject& source, PSObject* destination) {
  uint32_t count = ObjLength(source);
  if (count > ObjLength(*destination)) RaiseRangeCheck();
  if (count) CopyStringBytes(source.tag, source.value, destination->tag, destination->value);
  SetObjLength(*destination, count);
  if (count == 0) destination->value = 0;
}

bool MatchAt(const PSObject& pattern, const PSObject& text, uint32_t offset) {
  TextView p = ViewOf(pattern), t = ViewOf(text);
  if (offset > t.length || p.length > t.length - offset) return false;
  return p.length == 0 || std::memcmp(p.bytes, t.bytes + offset, p.length) == 0;
}

uint32_t FormatRadix(char* buffer, uint32_t value, uint32_t radix) {
  if (radix < 2 || radix > 36) RaiseRangeCheck();
  char digits[kFormatRadixSize];
  uint32_t n = 0;
  do {
    uint32_t d = value % radix;
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
    value /= radix;
  } while (value != 0 && n < kFormatRadixSize - 1);
  for (uint32_t i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
  buffer[n] = 0;
  return n;
}

uint16_t CheckIndex16(const PSObject& o) { return static_cast<uint16_t>(CheckIntegerRange(o, 0, 65535)); }

// --- running PostScript from C ---------------------------------------------------------------

int32_t RunString(const char* text) { return ExecuteObject(MakeStringObject(text, true)); }

void ExecuteSystemName(uint32_t index) {
  PSObject table = g_globalRoot ? g_globalRoot->systemNameTable : MakeNull();
  if (!IsArrayLike(table) || index >= ObjLength(table)) RaiseUndefined();
  PSObject name;
  ArrayGetElement(table, index, &name);
  if (ObjType(name) != PSObjectType::Name) RaiseUndefined();
  SetExecutable(name, false);
  PSObject value;
  DictGet(g_globalRoot->systemDict, name, &value);
  if (ObjType(value) == PSObjectType::Operator && IsExecutable(value)) {
    OperatorHandlerAt(value.tag >> 16)();
    return;
  }
  if (ExecuteObject(value) != 0) {
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    RaiseError(code);
  }
}

// --- defining operators --------------------------------------------------------------------------

void DefineOperator(const char* text, OperatorHandler handler) { RegisterOperatorByName(text, handler); }

// --- VM events -----------------------------------------------------------------------------------

void AddRestoreCallback(RestoreCallback proc, void* data) {
  auto* n = static_cast<RestoreCallbackNode*>(VMAllocOrLimit(1, sizeof(RestoreCallbackNode)));
  bool first = g_restoreCallbacks == nullptr;
  n->proc = proc;
  n->data = data;
  n->next = g_restoreCallbacks;
  g_restoreCallbacks = n;
  if (first) RegisterVMNotifyProc(NotifyRestoreCallbacks, 15);
}

// --- file procedures and init ------------------------------------------------------------------------

void SetFileObjectProcs(const FileObjectProcs* procs) { g_fileProcs = procs; }

const FileObjectProcs* GetFileObjectProcs() { return g_fileProcs; }

void InitObjectAccess(int32_t reason) {
  if (reason != 0) return;
  g_productName = MakeNull();
  g_fontTypeName = MakeNull();
  g_restoreCallbacks = nullptr;
  // The kept name lives as long as it is kept: a global collection must not drop it.
  RegisterGCRootProc([](void*, GCState* state) { GCMarkObject(state, g_fontTypeName); }, nullptr);
}
