// Dictionary-entry lookups for packages: typed and ranged entries, with the key and value kept for errorinfo.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// Each records the key under examination (and the value when found) for errorinfo.

// False for a null dictionary object or a missing key; typecheck for a non-dictionary.
bool LookupDictEntry(const PSObject& dict, const PSObject& key, PSObject* out);
// Missing: undefined.
void RequireDictEntry(const PSObject& dict, const PSObject& key, PSObject* out);
// The type code (subtype of an extended object) must be type, -1 accepting
// array or packed array; strings, files, arrays and gstates need read access,
// dictionaries their header's read access.
bool LookupTypedEntry(const PSObject& dict, const PSObject& key, PSObject* out, int32_t type);
void RequireTypedEntry(const PSObject& dict, const PSObject& key, PSObject* out, int32_t type);

bool LookupIntEntry(const PSObject& dict, const PSObject& key, int32_t* out, int32_t min, int32_t max);
int32_t GetIntEntryOrDefault(const PSObject& dict, const PSObject& key, int32_t min, int32_t max, int32_t dflt);
int32_t RequireIntEntry(const PSObject& dict, const PSObject& key, int32_t min, int32_t max);
// A number (integer converted) in [min, max], else rangecheck (NaN fails).
bool LookupRealEntry(const PSObject& dict, const PSObject& key, float* out, double min, double max);
float GetRealEntryOrDefault(const PSObject& dict, const PSObject& key, double min, double max, float dflt);
float RequireRealEntry(const PSObject& dict, const PSObject& key, double min, double max);
bool LookupBoolEntry(const PSObject& dict, const PSObject& key, bool* out);
bool GetBoolEntryOrDefault(const PSObject& dict, const PSObject& key, bool dflt);
bool LookupProcedureEntry(const PSObject& dict, const PSObject& key, PSObject* out);
void RequireProcedureEntry(const PSObject& dict, const PSObject& key, PSObject* out);

// For callers that examine entries themselves.
void SetCheckedEntry(const PSObject& key, const PSObject& value);
void ClearCheckedEntry();
