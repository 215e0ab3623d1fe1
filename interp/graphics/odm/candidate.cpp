// The candidate page-device dictionary: the default dictionary a request starts from, the request accumulated, unsupported keys removed, merges by level and parsing through the validators.
#include "interp/graphics/odm/candidate.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/odmerror.h"
#include "interp/graphics/odm/odmstate.h"
#include "interp/graphics/odm/trace.h"
#include "interp/graphics/odm/validators.h"

namespace {

struct MergeStatics {
  // The level 0 key whose value is being merged. MergeFilter sets it at level 0, and it keeps that
  // value while deeper levels are visited.
  ODMHandle topKey;
};
ODMStatics<MergeStatics> g_merge;

// A removed value goes back: an atom's use became a hold.
void DiscardRemoved(ODMValue v) {
  if (v.kind == kODMAtom) {
    ReleaseODMAtomHold(v.payload);
  } else {
    ReleaseODMValue(v);
  }
}

// Source entries win over destination entries. Two dictionaries under the same key are merged in
// place when the filter agrees; otherwise the source value replaces the whole destination value.
// With {P: {A 0}} as destination and {P: {B 1}} as source, an agreeing filter gives {P: {A 0, B
// 1}} and a refusing one {P: {B 1}}.
void MergeLevel(int32_t level, ODMMergeFilter filter, ODMHandle source, ODMHandle destination) {
  if (!source || !destination || ODMDictCount(source) == 0) return;
  if (level == 0) ODMTrace(kODMTraceMerge, "Merging Dictionaries\n");
  ODMTrace(kODMTraceMerge, "**Merging dictionaries at level %d\n", level);
  DumpODMDict(kODMTraceMerge, "\ndictionary to merge:", source);
  DumpODMDict(kODMTraceMerge, "\ndictionary to be merged into: ", destination);
  ODMDictWalk walk(source);
  ODMHandle key;
  ODMValue v;
  while (walk.Next(&key, &v)) {
    ODMValue d;
    // The filter comes last in the test, so it is asked just about keys that hold a dictionary on
    // both sides.
    if (v.kind == kODMDict && ODMDictLookup(destination, key, &d) && d.kind == kODMDict && filter(level, key)) {
      MergeLevel(level + 1, filter, v.payload, d.payload);
      continue;
    }
    // The source keeps its own value, so the destination is given a copy.
    ODMValue copy;
    CopyODMValue(&v, &copy);
    ODMDictReplace(destination, key, copy);
  }
  ODMTrace(kODMTraceMerge, "\n**At Level %d: ", level);
  DumpODMDict(kODMTraceMerge, "merged sub-dictionary: ", destination);
}

bool HasPersistentDict(const char* name) { return FindPersistentDict(name) != kODMNullHandle; }

// The name of an OutputDevice value that the host's dictionary and a
// persistent dictionary both know; false otherwise.
bool KnownDeviceName(ODMValue v, char* name) {
  if (GetOpdName(v, name) < 0) return false;
  ODMValue d;
  ODMHandle devices = OutputDevicesDict();
  return devices && ODMDictLookupText(devices, name, static_cast<int32_t>(std::strlen(name)), &d) &&
         HasPersistentDict(name);
}

}  // namespace

int32_t NeverMergeFilter(int32_t, ODMHandle) { return 0; }
int32_t AlwaysMergeFilter(int32_t, ODMHandle) { return 1; }

// The host's filter may allow a merge at whatever level it likes. Without its consent, the four
// built-in keys merge at level 0 alone, so a dictionary nested inside one of them is replaced
// whole.
int32_t MergeFilter(int32_t level, ODMHandle key) {
  if (level == 0) g_merge->topKey = key;
  ODMMergeFilter host = HostMergeFilter();
  if (host && host(level, key)) return 1;
  ODMHandle top = g_merge->topKey;
  return level == 0 && (top == PoliciesAtom() || top == InputAttributesAtom() || top == FaxOptionsAtom() ||
                        top == OutputAttributesAtom());
}

void MergeDicts(ODMMergeFilter filter, ODMHandle source, ODMHandle destination) {
  // A null filter means no nested merging: the top level is still merged key by key.
  MergeLevel(0, filter ? filter : NeverMergeFilter, source, destination);
}

// With two dictionaries, the result is a copy of base overlaid with source, and neither input
// changes. In other cases base is ignored and the result is a copy of source.
void MergeValues(ODMMergeFilter filter, ODMValue source, ODMValue base, ODMValue* out) {
  if (source.kind == kODMDict && base.kind == kODMDict) {
    ODMOwned copy(ODMDictValue(CopyODMDict(base.payload)));
    MergeDicts(filter, source.payload, copy.get().payload);
    *out = copy.take();
    return;
  }
  CopyODMValue(&source, out);
}

void MergeAllLevels(ODMHandle source, ODMHandle destination) { MergeDicts(AlwaysMergeFilter, source, destination); }

void DictPutValue(ODMHandle dict, ODMHandle key, ODMValue value) {
  ODMValue copy;
  CopyODMValue(&value, &copy);
  ODMDictPut(dict, key, copy);
}

// The first value given for a key stays: if argDict holds A = 1 and the request brings A = 2 and B
// = 3, argDict ends with A = 1 and B = 3. A null request still makes sure that argDict exists.
void MergeRequestIntoArgDict(ODMHandle request) {
  ODMState* st = RequestState();
  if (!st->argDict) st->argDict = NewODMDictionary();
  if (!request) return;
  ODMDictWalk walk(request);
  ODMHandle key;
  ODMValue v, old;
  while (walk.Next(&key, &v)) {
    // The private record is the ODM's own: a request never replaces it.
    if (key == ODMPrivateAtom()) continue;
    if (ODMDictLookup(st->argDict, key, &old)) continue;
    DictPutValue(st->argDict, key, v);
    // RemoveUnsupportedKeys marks a key here when it drops it. A new request for that key takes
    // the mark away, since the key is to be judged again.
    if (st->failedKeyPolicyDict && ODMDictLookup(st->failedKeyPolicyDict, key, &old)) {
      ODMDictRemove(st->failedKeyPolicyDict, key, &old);
      DiscardRemoved(old);
    }
  }
}

// A non-empty current dictionary is kept unless the arguments name another device known to both
// the host and the persistent dictionaries. With no current dictionary, the known requested device
// is used, or else the one of currentPersistent. A returned dictionary is a copy that belongs to
// the caller.
ODMHandle ChooseDefaultDict(ODMHandle current, ODMHandle argDict) {
  char name[kOpdNameSize] = {0};
  ODMValue od;
  bool haveArg = argDict && ODMDictCount(argDict) > 0 && ODMDictLookup(argDict, OutputDeviceAtom(), &od);
  if (current && ODMDictCount(current) > 0) {
    bool change = false;
    if (haveArg) {
      ValidateFeature(OutputDeviceAtom(), od);
      change = KnownDeviceName(od, name) && std::strcmp(name, DeviceNameOfDict(current)) != 0;
    }
    if (!change) {
      const char* currentName = DeviceNameOfDict(current);
      SetCurrentOutputDevice(currentName);
      ODMTrace(kODMTracePolicies | kODMTraceDevices, "No need to change default output device dict for %s\n",
               currentName);
      return kODMNullHandle;
    }
  } else if (!(haveArg && KnownDeviceName(od, name))) {
    ODMState* st = RequestState();
    if (!st->currentPersistent) FatalSystemError(kODMFatalNull);
    const char* n = DeviceNameOfDict(st->currentPersistent);
    // The buffer needs one byte for the terminating zero, so the longest name that fits has
    // kOpdNameSize - 1 characters.
    if (std::strlen(n) > static_cast<size_t>(kOpdNameSize - 1)) FatalSystemError(kODMFatalBad);
    std::strcpy(name, n);
  }
  ODMHandle copy = CopyPersistentDict(name);
  if (!copy) FatalSystemError(kODMFatalNull);
  SetCurrentOutputDevice(name);
  ODMTrace(kODMTracePolicies | kODMTraceDevices, "No need to change default output device dict for %s\n", name);
  return copy;
}

// A key is unsupported when the default dictionary lacks it, and MatchAll counts as unsupported
// even when it is there. Policy 1 drops the key from argDict and marks it in failedKeyPolicyDict;
// other policies report a configuration error. CandidateDict must have put Policies into argDict
// before this runs.
void RemoveUnsupportedKeys() {
  ODMState* st = RequestState();
  ODMValue policies;
  if (!ODMDictLookup(st->argDict, PoliciesAtom(), &policies) || policies.kind != kODMDict) {
    FatalSystemError(kODMFatalMissing);
  }
  // The walk goes over a copy because the loop removes entries from argDict.
  ODMOwned copy(ODMDictValue(CopyODMDict(st->argDict)));
  ODMDictWalk walk(copy.get().payload);
  ODMHandle key;
  ODMValue v, d;
  while (walk.Next(&key, &v)) {
    if (key == PoliciesAtom()) continue;
    if (ODMDictLookup(st->defaultDict, key, &d) && key != MatchAllAtom()) continue;
    // Fetched anew for each key, as argDict may have lost entries since the last round.
    ODMDictLookup(st->argDict, PoliciesAtom(), &policies);
    int32_t p = PolicyAt(policies.payload, key);
    if (ODMTracing(kODMTracePolicies | kODMTraceDevices)) {
      DumpODMValue(kODMTracePolicies | kODMTraceDevices, ODMAtomValue(key), 0);
      ODMTrace(kODMTracePolicies | kODMTraceDevices, " is not supported -- ");
      ODMTrace(kODMTracePolicies | kODMTraceDevices,
               p == 1 ? "removed.\n" : "error will be raised because policy is not 1.\n");
    }
    if (p != 1) ErrorRaised(key, &v, kErrConfigurationError, "");
    ODMDictReplace(st->failedKeyPolicyDict, key, ODMIntegerValue(1));
    ODMValue removed;
    ODMDictRemove(st->argDict, key, &removed);
    DiscardRemoved(removed);
  }
}

// Builds newDict in layers, later ones winning: the default dictionary, then the device's answer
// about deferred media selection, then the arguments. A nonzero flag asks the device even if the
// selection has not changed.
void CandidateDict(int32_t flag) {
  ODMState* st = RequestState();
  bool args = st->argDict && ODMDictCount(st->argDict) > 0;
  if (args) {
    ODMValue dp, ap;
    if (!ODMDictLookup(st->defaultDict, PoliciesAtom(), &dp)) FatalSystemError(kODMFatalMissing);
    if (ODMDictLookup(st->argDict, PoliciesAtom(), &ap)) {
      ValidateFeature(PoliciesAtom(), ap);
      ODMTrace(kODMTraceMerge, "CandidateDict: merging in policies from arg dict...\n");
      ODMValue merged;
      // Requested policies override the defaults key by key. Defaults {A 1, B 0} with a request of
      // {B 3} give {A 1, B 3}, so policies the request does not mention remain in force.
      MergeValues(NeverMergeFilter, ap, dp, &merged);
      ODMDictReplace(st->argDict, PoliciesAtom(), merged);
    } else {
      DictPutValue(st->argDict, PoliciesAtom(), dp);
    }
    RemoveUnsupportedKeys();
  }
  FreeODMDictField(&st->newDict);
  st->newDict = CopyODMDict(st->defaultDict);
  // Stays 0 when the device need not be asked. With flag 0 and a default of false, a request for
  // true sets kOutDevDMSTrue, while a request for false leaves it 0.
  int32_t reason = 0;
  ODMValue dd, ad;
  if (ODMDictLookup(st->defaultDict, DeferredMediaSelectionAtom(), &dd)) {
    if (st->argDict && ODMDictLookup(st->argDict, DeferredMediaSelectionAtom(), &ad) &&
        (flag || ad.kind != dd.kind || ad.payload != dd.payload)) {
      reason = ODMIsTrue(ad) ? kOutDevDMSTrue : kOutDevDMSFalse;
    } else if (flag) {
      reason = ODMIsTrue(dd) ? kOutDevDMSTrue : kOutDevDMSFalse;
    }
  }
  if (reason) {
    FreeODMDictField(&st->dmsDict);
    st->dmsDict = NewODMDictionary();
    GetOutDevParams(st->dmsDict, reason);
    if (ODMDictCount(st->dmsDict) > 0) {
      ODMTrace(kODMTraceMerge, "Merging in DMS dict...\n");
      MergeDicts(MergeFilter, st->dmsDict, st->newDict);
    }
  }
  if (args) {
    ODMTrace(kODMTraceMerge, "Merging in argument dict...\n");
    MergeDicts(MergeFilter, st->argDict, st->newDict);
  }
}

// The request is merged first because ChooseDefaultDict looks for the output device in argDict.
// Both dictionary fields are freed before current is read, so current must not be one of them.
void SetUpDicts(ODMHandle request, ODMHandle current, int32_t flag) {
  ODMState* st = RequestState();
  MergeRequestIntoArgDict(request);
  FreeODMDictField(&st->defaultDict);
  FreeODMDictField(&st->newDict);
  ODMHandle chosen = ChooseDefaultDict(current, st->argDict);
  if (chosen) {
    st->defaultDict = chosen;
    FreeODMDictField(&st->printerStateDict);
    st->printerStateDict = NewODMDictionary();
    GetOutDevParams(st->printerStateDict, kOutDevJobSetup);
    ODMTrace(kODMTracePolicies | kODMTraceMerge | kODMTraceDevices, "SetUpDicts: merging in printer states.\n");
    // Printer states go into the default dictionary itself, so the keys they bring count as
    // supported in RemoveUnsupportedKeys.
    MergeDicts(MergeFilter, st->printerStateDict, st->defaultDict);
    FreeODMDictField(&st->printerStateDict);
    CandidateDict(1);
  } else {
    // Reached with a non-empty current, since ChooseDefaultDict returns null in no other case.
    st->defaultDict = CopyODMDict(current);
    CandidateDict(flag);
  }
  ParseDict(&st->newDict);
}

void ParseFeature(ODMHandle previous, ODMHandle key, ODMValue value, ODMHandle target) {
  if (ODMTracing(kODMTracePolicies | kODMTraceDevices)) {
    ODMTrace(kODMTracePolicies | kODMTraceDevices, "Parsing feature: ");
    DumpODMValue(kODMTracePolicies | kODMTraceDevices, ODMAtomValue(key), 0);
    DumpODMValue(kODMTracePolicies | kODMTraceDevices, value, 0);
  }
  // The validator may supply its own insert procedure, which then decides what goes into target;
  // without one the value is stored as a copy.
  ODMInsertProc insert = ValidateFeature(key, value);
  if (insert) {
    insert(previous, key, value, target);
  } else {
    DictPutValue(target, key, value);
  }
}

void ParseDict(ODMHandle* field) {
  ODMState* st = RequestState();
  ODMTrace(kODMTracePolicies | kODMTraceDevices, "\n\n**Parsing Dictionary**\n");
  ODMOwned result(ODMDictValue(NewODMDictionary()));
  {
    // The walk has its own block so that it ends before the dictionary it reads is freed.
    ODMDictWalk walk(*field);
    ODMHandle key;
    ODMValue v;
    while (walk.Next(&key, &v)) {
      // Each feature is parsed under its own handler, so a failure can be reported with the key
      // and value that caused it.
      HandlerFrame f;
      if (!RunProtected(f, [&] { ParseFeature(st->previousNewDict, key, v, result.get().payload); })) {
        ErrorRaised(key, &v, ODMErrorCode(f), "Failure in parsing feature!");
      }
    }
  }
  FreeODMDictField(field);
  *field = result.take().payload;
  FreeODMDictField(&st->previousNewDict);
  // Kept as a separate copy: the next parse hands it to the insert procedures as the previous
  // state.
  st->previousNewDict = CopyODMDict(*field);
}
