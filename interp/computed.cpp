// Computed entries: dictionary values produced and stored by native procedures, and procedure-backed dictionaries.
#include "interp/computed.h"

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/fatalids.h"
#include "interp/packages.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"

namespace {

// Empty slots are null, and a record that names one ends in a fatal error in ProcsOf, so a slot
// must be registered before entries using it are read or written.
const ComputedProcs* g_computedProcs[kComputedProcsSlots];

}  // namespace

void ResetComputedProcs() {
  for (auto& p : g_computedProcs) p = nullptr;
}

PSObject MarkerKey() { return LanguageRootEntry(kLangMarkerKey); }

const ComputedProcs* ProcsOf(const PSObject& computed) {
  // The get index alone finds the set, because DefineComputedEntry writes the same number into get
  // and put.
  uint32_t i = RefTo<ComputedRecord>(computed.value)->get;
  if (i >= kComputedProcsSlots || !g_computedProcs[i]) FatalSystemError(kFatalNoProcs);
  return g_computedProcs[i];
}

void ProduceComputed(const PSObject& dict, const PSObject& key, const PSObject& computed, PSObject* out) {
  const ComputedProcs* p = ProcsOf(computed);
  if (!p->get) RaiseUndefined();
  p->get(dict, key, ClientDataOf(computed), out);
}

void StoreComputed(const PSObject& dict, const PSObject& key, const PSObject& computed, PSObject* value) {
  const ComputedProcs* p = ProcsOf(computed);
  // Inside superexec a missing put procedure is no error: the check passes and the value is
  // dropped.
  if (!p->put) CheckSuperExecAccess();
  if (p->put) p->put(dict, key, value, ClientDataOf(computed));
}

DictSlot* MarkerSlot(DictRecord* d) {
  DictSlot* slot = nullptr;
  if (!DictProbe(d, MarkerKey(), &slot)) FatalSystemError(kFatalNoMarker);
  return slot;
}

bool ProcBackedKnows(const PSObject& dict, DictRecord* d, const PSObject& key) {
  // The marker's own record supplies the procedures and client data, so the dictionary must have a
  // marker; MarkerSlot stops the system otherwise.
  PSObject m = MarkerSlot(d)->value;
  const ComputedProcs* p = ProcsOf(m);
  return p->known && p->known(dict, key, ClientDataOf(m));
}

void RegisterComputedProcs(uint32_t index, const ComputedProcs* procs) {
  if (index >= kComputedProcsSlots) FatalSystemError(kFatalNoProcs);
  g_computedProcs[index] = procs;
}

void DefineComputedEntry(const PSObject& dict, PSObject key, uint32_t procsIndex, uint32_t clientData) {
  NormalizeDictKey(&key, true);
  DictRecord* d = ResolveDict(dict);
  bool marker = IsMarker(key);
  if (marker && d->count != 0) FatalSystemError(kFatalMarkerNotFirst);
  DictSlot* slot = nullptr;
  PSObject rec;
  bool existing = DictProbe(d, key, &slot) && IsComputedValue(slot->value);
  if (existing) {
    rec = slot->value;
  } else {
    // The record goes into the same kind of VM as the dictionary that will hold it, whatever the
    // current allocation mode.
    AllocationModeScope mode(DictIsGlobal(d));
    NewVMRecord(static_cast<uint8_t>(ExtSubtype::Computed), sizeof(ComputedRecord), &rec);
  }
  auto* r = RefTo<ComputedRecord>(rec.value);
  r->clientData = clientData;
  r->get = r->put = procsIndex;
  // A marker answers for the whole dictionary, so index 5 on a marker fills all six fields with 5;
  // an ordinary entry gets 5 in get and put and 0 here.
  r->known = r->length = r->enumerate = r->undefine = marker ? procsIndex : 0;
  // A second definition only updates the record: a store would go to its put procedure.
  if (!existing) DictPutEntry(&key, &rec, dict, false, false);
  // Resolved again after the store, so that the header copied below is the one the store left; the
  // flags are then added to those already set.
  d = ResolveDict(dict);
  DictRecord h = *d;
  h.flags |= kDictComputed;
  if (marker) {
    h.flags |= kDictProcBacked;
    h.membership = 0xFFFFFFFF;
  }
  WriteDictHeader(d, h);
}
