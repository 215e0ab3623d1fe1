// Dictionary-entry lookups for packages: typed and ranged entries, with the key and value kept for errorinfo.
#include "interp/entries.h"

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/operands.h"

namespace {

// The type code for entry checks: the subtype of an extended object.
int32_t EntryTypeCode(const PSObject& o) {
  // Callers pass a subtype number to ask for an extended object, so the check on the generic type
  // code must not be reached for one.
  if (ObjType(o) == PSObjectType::Extended) return static_cast<int32_t>(ObjSubtype(o));
  return static_cast<int32_t>(ObjType(o));
}

// The key goes into notedDict and the value into notedKey. Nulling notedKey here keeps a value
// from an earlier lookup from being paired with the new key.
void NoteKey(const PSObject& key) {
  if (!g_contextState) return;
  g_contextState->notedDict = key;
  g_contextState->notedKey = MakeNull();
}
void NoteValue(const PSObject& value) {
  if (g_contextState) g_contextState->notedKey = value;
}

}  // namespace

bool LookupDictEntry(const PSObject& dict, const PSObject& key, PSObject* out) {
  // Noted before the dictionary itself is examined, so a typecheck for a non-dictionary still has
  // the key on record.
  NoteKey(key);
  if (ObjType(dict) == PSObjectType::Null) return false;
  if (ObjType(dict) != PSObjectType::Dictionary) RaiseTypeCheck();
  if (!DictFindNoCheck(dict, key, out)) return false;
  NoteValue(*out);
  return true;
}

void RequireDictEntry(const PSObject& dict, const PSObject& key, PSObject* out) {
  // A null dictionary ends in undefined too, since the lookup answers false for it just as for a
  // missing key.
  if (!LookupDictEntry(dict, key, out)) RaiseUndefined();
}

bool LookupTypedEntry(const PSObject& dict, const PSObject& key, PSObject* out, int32_t type) {
  if (!LookupDictEntry(dict, key, out)) return false;
  int32_t t = EntryTypeCode(*out);
  // The entry is already in out and noted when this check fails, so the raised typecheck leaves
  // both key and value behind.
  bool ok = type == -1 ? IsArrayLike(*out) : t == type;
  if (!ok) RaiseTypeCheck();
  switch (ObjType(*out)) {
    case PSObjectType::String:
    case PSObjectType::File:
    case PSObjectType::Array:
    case PSObjectType::PackedArray: RequireReadAccess(*out); break;
    case PSObjectType::Dictionary:
      // A dictionary without read access is not refused outright: CheckSuperExecAccess has the
      // last word.
      if (!DictHasReadAccess(*out)) CheckSuperExecAccess();
      break;
    case PSObjectType::Extended:
      if (ObjSubtype(*out) == ExtSubtype::GState) RequireReadAccess(*out);
      break;
    default: break;
  }
  return true;
}

void RequireTypedEntry(const PSObject& dict, const PSObject& key, PSObject* out, int32_t type) {
  if (!LookupTypedEntry(dict, key, out, type)) RaiseUndefined();
}

bool LookupIntEntry(const PSObject& dict, const PSObject& key, int32_t* out, int32_t min, int32_t max) {
  PSObject v;
  if (!LookupDictEntry(dict, key, &v)) return false;
  *out = CheckIntegerRange(v, min, max);
  return true;
}

int32_t GetIntEntryOrDefault(const PSObject& dict, const PSObject& key, int32_t min, int32_t max, int32_t dflt) {
  int32_t v;
  // The default covers absence alone and is not range-checked: with range 0 to 5 and default 9, a
  // missing key gives 9, while a stored 7 raises.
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
  // Written as a negated conjunction because comparisons with NaN are false: testing d < min || d
  // > max would let NaN through.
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
  // Runs after the value was noted, so an entry that is no procedure is on record when the error
  // is raised.
  CheckProcedure(*out);
  return true;
}

void RequireProcedureEntry(const PSObject& dict, const PSObject& key, PSObject* out) {
  if (!LookupProcedureEntry(dict, key, out)) RaiseUndefined();
}

// Overwrites both slots together, unlike a lookup, which fills in the value once it is found.
void SetCheckedEntry(const PSObject& key, const PSObject& value) {
  if (!g_contextState) return;
  g_contextState->notedDict = key;
  g_contextState->notedKey = value;
}

// A successful lookup leaves its notes in place; clearing them keeps a later, unrelated error from
// finding a stale key and value.
void ClearCheckedEntry() { SetCheckedEntry(MakeNull(), MakeNull()); }

