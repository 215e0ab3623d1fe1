// Computed entries: dictionary values produced and stored by native procedures, and procedure-backed dictionaries.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/dicts.h"

// The procedures of a computed entry or of a procedure-backed dictionary.
// They are kept in a table filled at every start; VM records hold the index.
struct ComputedProcs {
  void (*get)(const PSObject& dict, const PSObject& key, uint32_t data, PSObject* out);
  void (*put)(const PSObject& dict, const PSObject& key, PSObject* value, uint32_t data);
  bool (*known)(const PSObject& dict, const PSObject& key, uint32_t data);
  uint32_t (*length)(const PSObject& dict, int32_t selector, uint32_t data);
  void (*enumerate)(const PSObject& dict, const PSObject& proc, uint32_t data);
  void (*undefine)(const PSObject& dict, const PSObject& key, uint32_t data);
};
constexpr uint32_t kComputedProcsSlots = 32;
// Slots of the table that packages fill.
constexpr uint32_t kComputedFontDirectory = 4;  // systemdict FontDirectory (contexts)
constexpr uint32_t kComputedParamEntries = 5;   // statusdict and systemdict parameter entries
void RegisterComputedProcs(uint32_t index, const ComputedProcs* procs);

// The 32-byte computed-value record (extended subtype 22).
struct ComputedRecord {
  uint32_t header;
  uint32_t clientData;
  uint32_t get, put, known, length, enumerate, undefine;  // ComputedProcs indexes
};
static_assert(sizeof(ComputedRecord) == 32);

void DefineComputedEntry(const PSObject& dict, PSObject key, uint32_t procsIndex, uint32_t clientData);

// --- for the dictionary modules ---------------------------------------------------------------

void ResetComputedProcs();
// The key of the marker entry that makes a dictionary procedure-backed.
PSObject MarkerKey();
inline bool IsMarker(const PSObject& key) {
  PSObject m = MarkerKey();
  return ObjType(key) == PSObjectType::Name && ObjType(m) == PSObjectType::Name && key.value == m.value;
}
inline bool IsComputedValue(const PSObject& v) { return IsExtended(v, ExtSubtype::Computed); }
const ComputedProcs* ProcsOf(const PSObject& computed);
inline uint32_t ClientDataOf(const PSObject& computed) { return RefTo<ComputedRecord>(computed.value)->clientData; }
// The value of a computed entry (undefined without a get procedure).
void ProduceComputed(const PSObject& dict, const PSObject& key, const PSObject& computed, PSObject* out);
// A store into a computed entry (invalidaccess outside superexec without a put procedure).
void StoreComputed(const PSObject& dict, const PSObject& key, const PSObject& computed, PSObject* value);
// The marker's slot of a procedure-backed dictionary.
DictSlot* MarkerSlot(DictRecord* d);
// Whether a procedure-backed dictionary knows the key.
bool ProcBackedKnows(const PSObject& dict, DictRecord* d, const PSObject& key);
