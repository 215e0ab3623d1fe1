// Policies and the device check: what happens to a feature the output device cannot give.
#include "interp/graphics/odm/policies.h"

#include <cstring>
#include <vector>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/candidate.h"
#include "interp/graphics/odm/devices.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/odmerror.h"
#include "interp/graphics/odm/odmstate.h"
#include "interp/graphics/odm/trace.h"

namespace {

// Checks the candidate page-device dictionary, newDict, against the output device and applies a
// policy to the features that the device refuses. CheckOutDevParams collects the refused keys
// through RejectKey, passes those with policy 1 to InvokePolicy and tells its caller whether to
// check again. InvokePolicy chooses the handler: 0 raises an error, 1 puts back a default or
// previous value, 2 asks the device for confirmation and 3 settles the page size by forcing a
// slot. The handlers work on the dictionaries of the shared ODMState and report through the
// PolicyInvocation. Key arrays end with a null handle.
int32_t KeyCount(const ODMHandle* keys) {
  int32_t n = 0;
  while (keys && keys[n]) ++n;
  return n;
}

// A null dictionary counts as holding nothing, so callers can pass optional state such as dmsDict
// directly. The out value is written only when the key is found.
bool Holds(ODMHandle dict, ODMHandle key, ODMValue* out = nullptr) {
  ODMValue v;
  bool found = dict && ODMDictLookup(dict, key, &v);
  if (found && out) *out = v;
  return found;
}

void TraceKeys(const ODMHandle* keys) {
  if (!ODMTracing(kODMTracePolicies)) return;
  for (const ODMHandle* k = keys; k && *k; ++k) DumpODMValue(kODMTracePolicies, ODMAtomValue(*k), 1);
}

// Takes the keys by value to append the closing null handle. inv->keys points into this local
// vector, so it is cleared before the vector goes.
void Invoke1(PolicyInvocation* inv, std::vector<ODMHandle> keys) {
  keys.push_back(kODMNullHandle);
  inv->keys = keys.data();
  InvokePolicy(inv, RequestState()->failedKeyPolicyDict);
  inv->keys = nullptr;
}

// Runs all the checks even after one fails, so that a single pass gathers every refusal in
// rejectedDict. newDict must hold InputAttributes, since the check on it is fatal when the key is
// missing; OutputAttributes and OutputDevice are optional and looked up first.
void CheckCandidate(int32_t matched) {
  ODMState* st = RequestState();
  ODMValue od;
  if (Holds(st->newDict, OutputDeviceAtom(), &od)) {
    char name[kOpdNameSize] = {0};
    if (GetOpdName(od, name) < 0 || !FindOutputDevice(name)) {
      ODMTrace(kODMTracePolicies, "Output Device name %s is invalid, rejected\n", name);
      RejectKey(OutputDeviceAtom(), nullptr);
    }
  }
  OutputDeviceDescription* device = CurrentOutputDevice();
  if (!CheckAttributesAgainstSpec(device, st->newDict, InputAttributesAtom())) RejectKey(InputAttributesAtom(), nullptr);
  if (Holds(st->newDict, OutputAttributesAtom()) &&
      !CheckAttributesAgainstSpec(device, st->newDict, OutputAttributesAtom())) {
    RejectKey(OutputAttributesAtom(), nullptr);
  }
  ODMTrace(kODMTracePolicies, "\nChecking outDevParamsOk ... \n");
  if (device && device->procs && device->procs->outDevParamsOk) {
    // The device gets RejectKey as its callback, so its refusals land in the same rejectedDict as
    // those found above.
    device->procs->outDevParamsOk(device, st->newDict, matched, RejectKey, nullptr);
  }
}

// The spec decides which keys matter: each of its keys must be in the request and agree, while
// extra keys in the request are ignored. If the spec has two keys and the request gives only one
// of them, the answer is false. Both values must be dictionaries, as their payloads are used
// without a check.
bool EntryAgreesWithSpec(ODMValue request, ODMValue spec) {
  ODMDictWalk walk(spec.payload);
  ODMHandle key;
  ODMValue hw;
  while (walk.Next(&key, &hw)) {
    ODMValue r;
    if (!ODMDictLookup(request.payload, key, &r)) {
      if (ODMTracing(kODMTracePolicies)) {
        ODMTrace(kODMTracePolicies, "\nFailing media key: ");
        DumpODMValue(kODMTracePolicies, ODMAtomValue(key), 0);
      }
      return false;
    }
    bool ok;
    // MatchAll has no compare procedure looked up; the raw payloads must be equal. A different key
    // without a compare procedure counts as a mismatch.
    if (key == MatchAllAtom()) {
      ok = r.payload == hw.payload;
    } else if (ODMCompareProc compare = MediaCompareProc(key)) {
      ok = compare(r, hw);
    } else {
      ODMTrace(kODMTracePolicies, "\nWARNING: null compare proc!\n");
      ok = false;
    }
    if (!ok) {
      if (ODMTracing(kODMTracePolicies)) {
        ODMTrace(kODMTracePolicies, "\nFailing media key: ");
        DumpODMValue(kODMTracePolicies, ODMAtomValue(key), 0);
        ODMTrace(kODMTracePolicies, "\nAttributes entry: ");
        DumpODMValue(kODMTracePolicies, request, 0);
        ODMTrace(kODMTracePolicies, "\nHardware spec: ");
        DumpODMValue(kODMTracePolicies, spec, 0);
      }
      return false;
    }
  }
  return true;
}

}  // namespace

// Records the key with the policy that newDict gives it; CheckOutDevParams later picks its keys by
// that number. A second refusal of the same key changes nothing. The key must be present in
// newDict and must not be one of the internal slot keys, else the error is fatal. The unused
// second parameter is there for the callback's signature.
void RejectKey(ODMHandle key, void*) {
  if (!key) FatalSystemError(kODMFatalNull);
  if (key == InSlotAtom() || key == OutSlotAtom()) FatalSystemError(kODMFatalInternalKey);
  ODMState* st = RequestState();
  if (!Holds(st->newDict, key)) FatalSystemError(kODMFatalMissing);
  if (!Holds(st->rejectedDict, key)) ODMDictPut(st->rejectedDict, key, ODMIntegerValue(PolicyFor(st->newDict, key)));
}

// Returns 1 when the attributes fit what the device offers, and also when the device has no
// procedure to describe its slots. Input slots are compared in detail; for output it is enough
// that the slot exists.
int32_t CheckAttributesAgainstSpec(OutputDeviceDescription* device, ODMHandle newDict, ODMHandle key) {
  bool input = key == InputAttributesAtom();
  ODMTrace(kODMTracePolicies, "Checking %s attributes against spec.\n", input ? "InputAttributes" : "OutputAttributes");
  ODMValue attributes;
  if (!ODMDictLookup(newDict, key, &attributes)) FatalSystemError(kODMFatalMissing);
  // Null is a legal value for InputAttributes only.
  if (attributes.kind != kODMDict && !(input && attributes.kind == kODMNull)) FatalSystemError(kODMFatalNoText);
  if (!device || !device->procs || !device->procs->getAttributeSpec) return 1;
  ODMOwned spec(ODMDictValue(NewODMDictionary()));
  device->procs->getAttributeSpec(device, spec.get().payload, input ? 1 : 0);
  ODMHandle s = spec.get().payload;
  // A device that offers no slots fits only null InputAttributes; a dictionary is refused here,
  // even an empty one. Past this line the device has slots, so null is refused in turn.
  if (ODMDictCount(s) == 0) return input && attributes.kind == kODMNull ? 1 : 0;
  if (attributes.kind != kODMDict) return 0;
  ODMDictWalk walk(attributes.payload);
  ODMHandle slot;
  ODMValue entry;
  while (walk.Next(&slot, &entry)) {
    // Entries that are not slots are skipped, not refused.
    if (!IsSlotEntry(slot, entry)) continue;
    int32_t n = -1;
    ParseAtomInteger(slot, &n);
    ODMValue hw;
    if (!ODMDictLookup(s, slot, &hw)) {
      ODMTrace(kODMTracePolicies, "rejecting attributes entry: unknown slot # %d\n", n);
      return 0;
    }
    if (!input) continue;
    // A slot requested as null agrees only with a slot that the device also gives as null.
    if (entry.kind == kODMNull) {
      if (hw.kind != kODMNull) return 0;
      continue;
    }
    if (hw.kind != kODMDict) {
      ODMTrace(kODMTracePolicies, "rejecting input attributes:known but unavailable slot # %d\n", n);
      return 0;
    }
    if (!EntryAgreesWithSpec(entry, hw)) return 0;
  }
  return 1;
}

// Returns 1 when the caller must run the check again because values were replaced, and 0 when
// nothing was refused or no new policy 1 key turned up. The keys already handled are carried from
// pass to pass, and a retry needs a key not yet among them, so the same refusal cannot cause
// retries without end. If Duplex is refused in two passes running, the first returns 1 and the
// second 0.
int32_t CheckOutDevParams(int32_t matched, PolicyInvocation* inv) {
  ODMState* st = RequestState();
  // The previous passes' keys move into saved, and the field is nulled before the new dictionary
  // is made, so that the old one never has two owners.
  ODMOwned saved(st->rejectedDict ? ODMDictValue(st->rejectedDict) : ODMNullValue());
  st->rejectedDict = kODMNullHandle;
  st->rejectedDict = NewODMDictionary();
  if (saved.get().kind == kODMNull) saved.reset(ODMDictValue(NewODMDictionary()));
  CheckCandidate(matched);
  if (ODMDictCount(st->rejectedDict) == 0) return 0;
  if (ODMTracing(kODMTracePolicies)) {
    DumpODMDict(kODMTracePolicies,
                "outDevParamsOk failed! The following features and their policies were rejected: ", st->rejectedDict);
  }
  std::vector<ODMHandle> others;
  bool outputDevice = false, dms = false;
  {
    ODMDictWalk walk(st->rejectedDict);
    ODMHandle key;
    ODMValue p;
    while (walk.Next(&key, &p)) {
      // Only policy 1 is handled here. Keys with another policy stay in rejectedDict and do not
      // cause a retry.
      if (p.kind != kODMInteger || ODMInteger(p) != 1) continue;
      if (key == OutputDeviceAtom()) {
        outputDevice = true;
      } else if (key == DeferredMediaSelectionAtom()) {
        dms = true;
      } else {
        others.push_back(key);
      }
    }
  }
  inv->policy = 1;
  inv->atMatch = 0;
  // OutputDevice goes first and alone: if its replacement changes the device, the other refusals
  // came from a device no longer wanted and are left for the next pass.
  if (outputDevice) {
    Invoke1(inv, {OutputDeviceAtom()});
  } else {
    // Clears a value left by an earlier use of inv, which would otherwise take the changed-device
    // branch below.
    inv->deviceChanged = 0;
  }
  bool retry = false;
  ODMHandle keep = saved.get().payload;
  if (inv->deviceChanged) {
    if (!Holds(keep, OutputDeviceAtom())) {
      ODMDictPut(keep, OutputDeviceAtom(), ODMIntegerValue(1));
      retry = true;
    }
  } else {
    // DeferredMediaSelection needs a call of its own, as HandlePolicy1 treats it as a fatal error
    // among several keys. It goes before the others because it can drop dmsDict, which their
    // replacement values are drawn from.
    if (dms) Invoke1(inv, {DeferredMediaSelectionAtom()});
    if (!others.empty()) Invoke1(inv, others);
    ODMDictWalk walk(st->rejectedDict);
    ODMHandle key;
    ODMValue p;
    while (walk.Next(&key, &p)) {
      if (p.kind == kODMInteger && ODMInteger(p) == 1 && !Holds(keep, key)) {
        ODMDictPut(keep, key, ODMIntegerValue(1));
        retry = true;
      }
    }
  }
  if (retry) {
    ODMTrace(kODMTracePolicies, "At least one of the rejected features is a newly rejected\n");
    ODMTrace(kODMTracePolicies, "Policy 1 feature. The rejected Policy 1 features will be\n");
    ODMTrace(kODMTracePolicies, "set to their previous values and outDevParamsOk called again.\n");
    FreeODMDictField(&st->rejectedDict);
    // Hands the collected keys to the state, where the next pass picks them up as its saved set.
    // Without a retry, rejectedDict keeps this pass's refusals instead.
    st->rejectedDict = saved.take().payload;
    return 1;
  }
  ODMTrace(kODMTracePolicies, "There are no newly rejected Policy 1 features. outDevParamsOk\n");
  ODMTrace(kODMTracePolicies, "will not be retried unless getOdpConfirmation is called\n");
  ODMTrace(kODMTracePolicies, "later and succeeds, in which case the entire parameter\n");
  ODMTrace(kODMTracePolicies, "checking process restarts from the beginning\n");
  return 0;
}

// Does nothing for an empty key list. A policy outside 1 to 3 is treated as 0, so 7 leads to a
// configuration error.
void InvokePolicy(PolicyInvocation* inv, ODMHandle failedKeyPolicyDict) {
  int32_t n = KeyCount(inv->keys);
  if (n == 0) {
    ODMTrace(kODMTracePolicies, "no keys in input policy array for policy invocation\n");
    return;
  }
  int32_t policy = inv->policy;
  ODMTrace(kODMTracePolicies, "Policy %d invoked for the following features: \n", policy);
  TraceKeys(inv->keys);
  if (policy < 1 || policy > 3) {
    if (policy != 0) ODMTrace(kODMTracePolicies, "WARNING: policy out of range, 0 used\n");
    policy = 0;
  }
  switch (policy) {
    case 0: HandlePolicy0(inv, n); break;
    case 1: HandlePolicy1(inv, n); break;
    case 2: HandlePolicy2(inv, n); break;
    default: HandlePolicy3(inv, n); break;
  }
  // Notes the policy used for each key, after the range correction. The first note for a key
  // stays, so a later policy does not overwrite it. The keys are read again here, so a handler
  // must leave the array as it is.
  if (!failedKeyPolicyDict) return;
  for (int32_t i = 0; i < n; ++i) {
    if (!Holds(failedKeyPolicyDict, inv->keys[i])) {
      ODMDictPut(failedKeyPolicyDict, inv->keys[i], ODMIntegerValue(policy));
    }
  }
}

// Only the first key goes into the error, with its value from newDict if there is one, however
// many keys were passed.
void HandlePolicy0(PolicyInvocation* inv, int32_t) {
  ODMValue v;
  bool have = Holds(RequestState()->newDict, inv->keys[0], &v);
  ErrorRaised(inv->keys[0], have ? &v : nullptr, kErrConfigurationError, "HandlePolicy0: config error!");
}

// Collects the replacement values in a dictionary of their own and merges them into the state at
// the end, so the lookups in the loop still see the request as it was. OutputDevice and
// DeferredMediaSelection must each come alone.
void HandlePolicy1(PolicyInvocation* inv, int32_t n) {
  ODMState* st = RequestState();
  ODMOwned replacements(ODMDictValue(NewODMDictionary()));
  ODMHandle repl = replacements.get().payload;
  for (int32_t i = 0; i < n; ++i) {
    ODMHandle key = inv->keys[i];
    if (n > 1 && (key == DeferredMediaSelectionAtom() || key == OutputDeviceAtom())) {
      FatalSystemError(kODMFatalInternalKey);
    }
    ODMValue dv;
    // A key without a default gets no replacement, and the requested value stays.
    if (!Holds(st->defaultDict, key, &dv)) continue;
    const AttrEntry* in = AttrDescEntry(1, key);
    const AttrEntry* out = AttrDescEntry(0, key);
    if (in && in->defaultValue && out && out->defaultValue) FatalSystemError(kODMFatalNoText);
    ODMValue value = ODMNullValue();
    // During media matching, an input attribute with a default procedure takes its value for the
    // slot in question, and MediaPosition simply becomes null.
    if (inv->atMatch && ((in && in->defaultValue) || key == MediaPositionAtom())) {
      if (key != MediaPositionAtom()) in->defaultValue(inv->context ? inv->context->slot : kODMNullHandle, &value);
    } else if (key == OutputDeviceAtom()) {
      ODMValue ref;
      // The device to go back to is the one in changeReference, or else the one of the current
      // persistent dictionary, which must then exist.
      if (Holds(inv->changeReference, OutputDeviceAtom(), &ref)) {
        CopyODMValue(&ref, &value);
      } else {
        if (!st->currentPersistent) FatalSystemError(kODMFatalNull);
        const char* name = DeviceNameOfDict(st->currentPersistent);
        value = ODMAtomValue(MakeODMAtom(static_cast<int32_t>(std::strlen(name)), name, 1));
      }
    } else {
      ODMValue dms;
      if (Holds(st->dmsDict, key, &dms)) {
        if (key == DeferredMediaSelectionAtom()) FatalSystemError(kODMFatalInternalKey);
        if (ODMTracing(kODMTracePolicies)) {
          ODMTrace(kODMTracePolicies, "ReMerging in default entry in DMSDict for ");
          DumpODMValue(kODMTracePolicies, ODMAtomValue(key), 0);
        }
        MergeValues(NeverMergeFilter, dms, dv, &value);
      } else {
        CopyODMValue(&dv, &value);
      }
    }
    ODMDictReplace(repl, key, value);
    if (key == OutputDeviceAtom()) {
      ODMValue current, chosen;
      ODMDictLookup(repl, key, &chosen);
      // The device counts as changed only if newDict names one and the replacement's name differs
      // from it.
      inv->deviceChanged = Holds(st->newDict, OutputDeviceAtom(), &current) && !SameDeviceName(current, chosen) ? 1 : 0;
    }
    // The entries in dmsDict belong to the refused setting of DeferredMediaSelection. Each of
    // their keys that has a default goes back to it, combined with the request's own value from
    // argDict where there is one, and then dmsDict is dropped.
    if (key == DeferredMediaSelectionAtom() && st->dmsDict && ODMDictCount(st->dmsDict) > 0) {
      ODMDictWalk walk(st->dmsDict);
      ODMHandle k;
      ODMValue v, d, a;
      while (walk.Next(&k, &v)) {
        if (k == DeferredMediaSelectionAtom() || !Holds(st->defaultDict, k, &d)) continue;
        ODMValue r;
        if (Holds(st->argDict, k, &a)) {
          ODMTrace(kODMTracePolicies, "re-merging in DMS dict\n");
          MergeValues(NeverMergeFilter, a, d, &r);
        } else {
          CopyODMValue(&d, &r);
        }
        ODMDictReplace(repl, k, r);
      }
      FreeODMDictField(&st->dmsDict);
    }
  }
  // With another device only argDict is updated; newDict still describes the refused device and is
  // left alone.
  if (inv->deviceChanged) {
    ODMTrace(kODMTracePolicies, "re-merging DMS dict into argDict\n");
    MergeDicts(NeverMergeFilter, repl, st->argDict);
    return;
  }
  ODMTrace(kODMTracePolicies, "re-merging DMS dict into newDict\n");
  MergeDicts(NeverMergeFilter, repl, st->newDict);
  // The check's next pass builds newDict from argDict again: the device's
  // value must be there too, or the feature is rejected once more.
  if (!inv->atMatch) MergeDicts(NeverMergeFilter, repl, st->argDict);
}

// Leaves the refused key in inv->result, or null when the device confirms. The device puts the
// values it changed into a dictionary of its own, which is merged only after confirmation, so a
// refusal leaves argDict and newDict untouched by this handler.
void HandlePolicy2(PolicyInvocation* inv, int32_t n) {
  ODMState* st = RequestState();
  OutputDeviceDescription* device = CurrentOutputDevice();
  ODMOwned change(ODMDictValue(NewODMDictionary()));
  ODMHandle ch = change.get().payload;
  ODMHandle rejected = kODMNullHandle;
  // InvokePolicy returns before this for an empty list, so only a direct call gets here; PageSize
  // then stands as the refused key.
  if (n == 0) {
    rejected = PageSizeAtom();
  } else if (!device || !device->procs || !device->procs->getOdpConfirmation) {
    // A device that cannot ask for confirmation counts as having refused the first key.
    rejected = inv->keys[0];
  } else {
    rejected = device->procs->getOdpConfirmation(device, st->newDict, ch, inv->keys);
  }
  inv->result = rejected;
  if (rejected) {
    ODMTrace(kODMTracePolicies, "confirmation rejected!\n");
    return;
  }
  ODMTrace(kODMTracePolicies, "confirmed:\n");
  ODMTrace(kODMTracePolicies, "Features Modified During Confirmation:\n");
  ODMTrace(kODMTracePolicies, "These will be merged with the argument dictionary.\n");
  if (ODMDictCount(ch) == 0) return;
  ODMValue od;
  if (Holds(ch, OutputDeviceAtom(), &od)) {
    // Media matching has already settled on a device, so changing it at this point is an error.
    if (inv->atMatch) {
      ErrorRaised(OutputDeviceAtom(), &od, kErrConfigurationError,
                  "HandlePolicy2: OutputDevice key cannot be rejected during media matching!");
    }
    ODMValue current;
    if (!Holds(st->newDict, OutputDeviceAtom(), &current)) {
      ErrorRaised(OutputDeviceAtom(), &od, kErrConfigurationError,
                  "HandlePolicy2: OutputDevice key present in changeDict but not in newDict!");
    }
    inv->deviceChanged = SameDeviceName(od, current) ? 0 : 1;
  }
  ODMValue wanted, had;
  // Acts only when the device stays and the confirmed DeferredMediaSelection differs in kind or
  // payload from the one in newDict; the device's parameters for the new setting are then fetched
  // afresh.
  if (!inv->deviceChanged && Holds(ch, DeferredMediaSelectionAtom(), &wanted) &&
      !(Holds(st->newDict, DeferredMediaSelectionAtom(), &had) && had.kind == wanted.kind &&
        had.payload == wanted.payload)) {
    FreeODMDictField(&st->dmsDict);
    st->dmsDict = NewODMDictionary();
    GetOutDevParams(st->dmsDict, ODMIsTrue(wanted) ? kOutDevDMSTrue : kOutDevDMSFalse);
    if (ODMDictCount(st->dmsDict) > 0) {
      ODMTrace(kODMTracePolicies, "Re-merging in new DMS dict\n");
      FreeODMDictField(&st->newDict);
      // newDict is built again in layers: the defaults, then the device's parameters for the new
      // setting, then argDict below. Later layers go over earlier ones, so the order matters.
      st->newDict = CopyODMDict(st->defaultDict);
      MergeDicts(MergeFilter, st->dmsDict, st->newDict);
    }
  }
  ODMTrace(kODMTracePolicies, "Re-merging changeDict into argDict\n");
  // The confirmed changes must enter argDict before argDict enters newDict; the other way round
  // newDict would miss them.
  MergeDicts(NeverMergeFilter, ch, st->argDict);
  ODMTrace(kODMTracePolicies, "Re-merging argDict into newDict\n");
  MergeDicts(MergeFilter, st->argDict, st->newDict);
  ParseDict(&st->newDict);
}

// Accepts only PageSize on its own. Outside media matching there is no slot to force, so the
// policy becomes a configuration error.
void HandlePolicy3(PolicyInvocation* inv, int32_t n) {
  if (n != 1 || inv->keys[0] != PageSizeAtom()) FatalSystemError(kODMFatalPolicy3Key);
  ODMState* st = RequestState();
  if (!inv->atMatch) {
    ODMValue v;
    bool have = Holds(st->newDict, PageSizeAtom(), &v);
    ErrorRaised(PageSizeAtom(), have ? &v : nullptr, kErrConfigurationError,
                "HandlePolicy3 -- policy 3-6 at non-match time!");
  }
  // A request that gives its own MediaPosition is not overridden: no slot is forced and the result
  // is null.
  if (MediaPositionRequested(st->newDict, 1)) {
    inv->result = kODMNullHandle;
    return;
  }
  inv->result = ForcePageSizeSlot(st->newDict, inv->context ? inv->context->codes : kODMNullHandle);
}

// A name that cannot be read makes the two different, even if both values are the same, so callers
// then take the device as changed.
int32_t SameDeviceName(ODMValue a, ODMValue b) {
  char na[kOpdNameSize], nb[kOpdNameSize];
  if (GetOpdName(a, na) < 0 || GetOpdName(b, nb) < 0) return 0;
  return std::strcmp(na, nb) == 0;
}
