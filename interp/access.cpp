// Object access for packages: kinds, queries and values of objects, names and dictionaries, file objects.
#include "interp/access.h"

#include <cmath>
#include <cstring>

#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/fatalids.h"
#include "interp/names.h"
#include "interp/pkgservices.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

// Gives packages plain functions over interpreter objects: they classify an object, convert its
// number, reach its text, and search or fill dictionaries. Script mistakes leave through the Raise
// functions, while types that a query cannot serve at all end in FatalSystemError. Three statics
// are shared: the product name object, the FontType name that IsFontDict looks up on first use,
// and the table of file procs that FileObjectStream needs installed first. InitObjectAccess resets
// the two objects but leaves the table alone.
PSObject g_productName = {0, 0};
PSObject g_fontTypeName = {0, 0};
const FileObjectProcs* g_fileProcs = nullptr;

// Real to integer; round adds 0.5 first. Out of the 32-bit range (or NaN): rangecheck.
int32_t RealToInt(float f, bool round) {
  // A double holds every 32-bit integer and every float exactly, so neither the added 0.5 nor the
  // limits below lose digits.
  double d = static_cast<double>(f);
  if (round) d += 0.5;
  d = std::trunc(d);
  // The test is written as a negated "in range" because NaN fails every comparison and so raises
  // too. It must precede the cast, which is undefined for values that do not fit.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) RaiseRangeCheck();
  return static_cast<int32_t>(d);
}

}  // namespace

// --- queries and values ----------------------------------------------------------------------

ObjectKind KindOfObject(const PSObject& o) {
  PSObjectType t = ObjType(o);
  // Types 0 to 9 have the same numbers in both enums, so a cast is enough; the packed array and
  // the extended subtypes need explicit mapping.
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
  // An extended object carries its real type in the subtype, so a mark answers 16 and not the
  // shared Extended code.
  if (t == PSObjectType::Extended) return static_cast<int32_t>(ObjSubtype(o));
  if (t == PSObjectType::PackedArray) return static_cast<int32_t>(PSObjectType::Array);
  return static_cast<int32_t>(t);
}

uint32_t ObjectLength(const PSObject& o) {
  switch (ObjType(o)) {
    case PSObjectType::Name:
    // A name object without a name record counts as length 0; ObjectText answers null for the same
    // object.
    case PSObjectType::Operator: return NameOf(o) ? NameLength(NameOf(o)) : 0;
    case PSObjectType::String:
    case PSObjectType::Array:
    case PSObjectType::PackedArray: return ObjLength(o);
    case PSObjectType::Dictionary: return DictLength(o);
    default: FatalSystemError(kFatalObjectLength);
  }
}

uint32_t ObjectAccess(const PSObject& o) { return ObjAccess(o); }

// The executable bit must be clear, and a packed array does not count even when literal.
bool IsLiteralNameOrArray(const PSObject& o) {
  return !IsExecutable(o) && (ObjType(o) == PSObjectType::Name || ObjType(o) == PSObjectType::Array);
}

uint32_t ObjectValue(const PSObject& o) { return o.value; }

void* ObjectPointer(const PSObject& o) { return RefToPtr(o.value); }

const uint8_t* ObjectText(const PSObject& o) {
  switch (ObjType(o)) {
    case PSObjectType::Name:
    case PSObjectType::Operator: return NameOf(o) ? NameText(NameOf(o)) : nullptr;
    // String bytes carry no terminator, so a reader must take the length from ObjectLength.
    case PSObjectType::String: return RefTo<const uint8_t>(o.value);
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
  // There is no type check: a real gives its own value, while any other non-integer gives whatever
  // float its bits happen to spell. Copying with memcpy keeps clear of the aliasing rules.
  std::memcpy(out, &o.value, 4);
}

void MakeIntegerObject(PSObject* out, int32_t value) { *out = MakeInteger(value); }

void MakeRealObject(PSObject* out, float value) { *out = MakeReal(value); }

PSObject MakeStringObject(const char* text, bool executable) {
  uint32_t n = static_cast<uint32_t>(std::strlen(text));
  // Checked before NewString, so text that is too long raises without allocating anything.
  if (n > 65535) RaiseLimitCheck();
  PSObject s;
  NewString(n, &s);
  if (n) std::memcpy(RefToPtr(s.value), text, n);
  SetExecutable(s, executable);
  return s;
}

const PSObject* GetProductNameObject() {
  // The object takes the allocation mode and stamp of the moment. Callers share this one static,
  // so a later call overwrites what an earlier pointer shows.
  g_productName = MakeStringObj(0, 0, AllocIsGlobal(), g_allocStamp);
  return &g_productName;
}

StreamRecord* FileObjectStream(const PSObject& file) {
  // Until a table with streamOf is installed the answer is null, which callers must expect.
  if (g_fileProcs && g_fileProcs->streamOf) return g_fileProcs->streamOf(file.tag, file.value);
  return nullptr;
}

void NumberArrayToFloats(const PSObject& array, float* out) {
  if (!IsArrayLike(array)) FatalSystemError(kFatalNumberArrayType);
  // NextArrayElement advances this copy and leaves the caller's array untouched. Walking on suits
  // both layouts, whereas fetching by index would skip through a packed array from its start each
  // time.
  PSObject rest = array;
  for (uint32_t i = 0, n = ObjLength(array); i < n; ++i) {
    PSObject e;
    NextArrayElement(&rest, &e);
    // Elements before the offending one have already been written to out when this raises.
    if (!IsNumber(e)) RaiseTypeCheck();
    out[i] = NumberValue(e);
  }
}

int32_t CheckIntegerRange(const PSObject& o, int32_t min, int32_t max) {
  // Reals are refused even when whole: 3.0 gives a typecheck, not 3.
  if (ObjType(o) != PSObjectType::Integer) RaiseTypeCheck();
  int32_t v = ObjInt(o);
  if (v < min || v > max) RaiseRangeCheck();
  return v;
}

uint16_t CheckIndex16(const PSObject& o) { return static_cast<uint16_t>(CheckIntegerRange(o, 0, 65535)); }

// --- names and dictionaries ------------------------------------------------------------------

void NameFromText(const char* text, uint32_t length, PSObject* out) {
  LookupNameText(reinterpret_cast<const uint8_t*>(text), length, out, true);
  SetExecutable(*out, false);
}

bool NamesEqual(const PSObject& a, const PSObject& b) {
  // Names are found or created by text, so equal text means the same value word. The tags are not
  // compared, so a literal and an executable name of the same text are equal.
  return ObjType(a) == PSObjectType::Name && ObjType(b) == PSObjectType::Name && a.value == b.value;
}

void ArrayGet(const PSObject& array, uint32_t index, PSObject* out) { ArrayGetElement(array, index, out); }

bool DictFind(const PSObject& dict, const PSObject& key, PSObject* out) {
  if (!out) return DictKnown(dict, key, false);
  return DictFindNoCheck(dict, key, out);
}

void DictStore(const PSObject& dict, const PSObject& key, const PSObject& value) {
  // DictPut takes pointers to modifiable objects; the copies keep the caller's key and value
  // unchanged.
  PSObject k = key, v = value;
  DictPut(dict, &k, &v);
}

namespace {

// Carries the caller's callback and its data through the single pointer that DictIterate passes
// on. It lives on the stack of DictEnumerate, for the length of that call.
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
  // DictIterate hands back the slot where EnumerateSlot answered true, or null after a full pass,
  // so non-null means stopped early.
  return DictIterate(dict, EnumerateSlot, &d) != nullptr;
}

bool IsFontDict(const PSObject& o) {
  if (ObjType(o) != PSObjectType::Dictionary) return false;
  if (!(ResolveDict(o)->flags & kDictNotifyHook)) return false;
  // Looked up once and kept; after a reset the object is null again, which makes the next call
  // repeat the lookup.
  if (ObjType(g_fontTypeName) != PSObjectType::Name) NameFromText("FontType", 8, &g_fontTypeName);
  PSObject v;
  // An entry whose value word is all ones is treated as if FontType were missing. The value's type
  // is not looked at.
  return DictFindNoCheck(o, g_fontTypeName, &v) && v.value != 0xFFFFFFFFu;
}

// Before the global root exists the answer is a null object, not an error.
void GetSystemDict(PSObject* out) { *out = g_globalRoot ? g_globalRoot->systemDict : MakeNull(); }

void GetInternalDict(PSObject* out) { *out = g_globalRoot ? g_globalRoot->internalDict : MakeNull(); }

// --- file objects and init ------------------------------------------------------------------------

void SetFileObjectProcs(const FileObjectProcs* procs) { g_fileProcs = procs; }

const FileObjectProcs* GetFileObjectProcs() { return g_fileProcs; }

void InitObjectAccess(InitReason reason) {
  // Every other init reason leaves the state as it is.
  if (reason != InitReason::ResetStatics) return;
  g_productName = MakeNull();
  g_fontTypeName = MakeNull();
  ResetRestoreCallbacks();
  // The kept name lives as long as it is kept: a global collection must not drop it.
  RegisterGCRootProc([](void*, GCState* state) { GCMarkObject(state, g_fontTypeName); }, nullptr);
}
