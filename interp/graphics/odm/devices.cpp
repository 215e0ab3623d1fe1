// Output devices, the host's dictionary of device defaults, the persistent dictionary of each device and the private record of every page-device dictionary.
#include "interp/graphics/odm/devices.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/memref.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/candidate.h"
#include "interp/graphics/odm/convert.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/media.h"
#include "interp/graphics/odm/odmerror.h"
#include "interp/graphics/odm/odmstate.h"
#include "interp/graphics/odm/trace.h"
#include "interp/graphics/odm/validators.h"
#include "interp/memory/heaps.h"
#include "interp/stream/format.h"

namespace {

// Keeps the registered output devices, the host's dictionary of their defaults and one persistent
// dictionary for each device. ODM_Init has to come first, because it stores and completes the
// defaults that the later steps look up; devices must be registered before CreatePersistentDicts
// walks their list. That function copies a device's defaults, merges in what the device reports
// and attaches a private record naming the device. Later lookups recognise a dictionary by this
// record. When carried PostScript objects have been released, RebuildPersistentDicts replaces the
// dictionaries with copies in which defaults stand in for the lost values.
struct DeviceStatics {
  // Owned here: ODM_Init frees the previous dictionary when it is given a different one.
  ODMHandle outputDevicesDict;
  // Head of a list linked through the descriptions themselves. They are not copied, so a
  // registered description must stay alive and must not be in another list through the same link.
  OutputDeviceDescription* devices;
  ODMMergeFilter hostFilter;
  // Zero until ODMPrivateKind registers the kind.
  uint32_t privateKind;
};
ODMStatics<DeviceStatics> g_dev;

// Indexed by the reason passed to GetOutDevParams, so the order must follow the reason values 0 to
// 4.
const char* const kReasonTexts[] = {"wholecloth", "jobsetup", "updating attributes", "DeferredMediaSelection true",
                                    "DeferredMediaSelection false"};

// Turns a missing allocator into kErrLimitCheck, so callers can use the result without a test.
Allocator* DeviceSystemAllocator() {
  Allocator* a = SystemAllocator();
  if (!a) RaiseError(kErrLimitCheck);
  return a;
}

ODMPrivateRecord* PrivateRecordOf(ODMValue v) { return static_cast<ODMPrivateRecord*>(RefToPtr(v.payload)); }

// Gives the copy a record of its own but shares the two attribute descriptions, taking one more
// reference to each. PrivateFree gives these references back.
void PrivateCopy(const ODMValue* source, ODMValue* destination) {
  *destination = *source;
  ODMPrivateRecord* from = PrivateRecordOf(*source);
  // A value without a record is already complete after the plain assignment.
  if (!from) return;
  auto* to = static_cast<ODMPrivateRecord*>(DeviceSystemAllocator()->ops->Alloc(DeviceSystemAllocator(), sizeof(ODMPrivateRecord)));
  if (!to) RaiseError(kErrLimitCheck);
  *to = *from;
  RetainAttrDesc(to->input);
  RetainAttrDesc(to->output);
  destination->payload = PtrToRef(to);
}

void PrivateFree(ODMValue value) {
  ODMPrivateRecord* r = PrivateRecordOf(value);
  if (!r) return;
  ReleaseAttrDesc(r->input);
  ReleaseAttrDesc(r->output);
  DeviceSystemAllocator()->ops->Free(DeviceSystemAllocator(), r);
}

// The title doubles as the format string and must consume one integer, the count.
void PrintDesc(StreamRecord* s, const char* title, const AttrDesc* d) {
  if (!d) return;
  StreamPrintf(s, title, d->count);
  for (int32_t i = 0; i < d->count; ++i) {
    char text[64];
    int32_t n = ODMAtomLength(d->entries[i].key);
    StreamPrintf(s, "%13c", ' ');
    // The buffer holds 64 bytes, so a name of up to 63 characters leaves room for the terminator
    // added below. Empty and longer names are printed as UNKNOWN.
    if (n > 0 && n < 64) {
      ODMAtomText(d->entries[i].key, text);
      text[n] = 0;
      StreamPrintf(s, "(key, code) = (%s,\t%x)\n", text, d->entries[i].bit);
    } else {
      StreamPrintf(s, "(key, code) = (UNKNOWN,\t0x%x)\n", d->entries[i].bit);
    }
  }
  StreamPrintf(s, "refcnt = %d\n", d->refs);
}

void PrivatePrint(ODMValue value, StreamRecord* s) {
  ODMPrivateRecord* r = PrivateRecordOf(value);
  if (!r) return;
  StreamPrintf(s, "ODM Private: OutputDevice: %s, persistent: %s\n", r->device ? r->device->name : "NIL",
               r->persistent ? "true" : "false");
  PrintDesc(s, "ODM Private: Input AttrDesc: %d entries as follows:\n", r->input);
  PrintDesc(s, "ODM Private: Output AttrDesc: %d entries as follows:\n", r->output);
}

ODMValue IntegerEntry(int32_t v) { return ODMIntegerValue(v); }

// Adds what the host left out and keeps what it set, so running it twice changes nothing more.
void NormaliseDeviceDict(ODMHandle dict) {
  ODMValue v;
  if (ODMDictLookup(dict, PoliciesAtom(), &v)) {
    // A Policies entry that is not a dictionary is a fault of the host's setup and stops the
    // system; it is not replaced by a default.
    if (v.kind != kODMDict || !v.payload) FatalSystemError(kODMFatalNull);
    ODMValue e;
    if (!ODMDictLookup(v.payload, PageSizeAtom(), &e)) ODMDictPut(v.payload, PageSizeAtom(), IntegerEntry(0));
    if (!ODMDictLookup(v.payload, OutputDeviceAtom(), &e)) ODMDictPut(v.payload, OutputDeviceAtom(), IntegerEntry(0));
    if (!ODMDictLookup(v.payload, PolicyNotFoundAtom(), &e)) {
      // In PostScript's policies 1 means that an unsatisfied request is ignored and 0 that it ends
      // in configurationerror. Unknown keys are thus tolerated by default, while PageSize and
      // OutputDevice are not.
      ODMDictPut(v.payload, PolicyNotFoundAtom(), IntegerEntry(1));
    }
  } else {
    // The owner frees the new dictionary if one of the puts raises; take() ends that once it goes
    // into the device dictionary.
    ODMOwned p(ODMDictValue(NewODMDictionary()));
    ODMDictPut(p.get().payload, PageSizeAtom(), IntegerEntry(0));
    ODMDictPut(p.get().payload, OutputDeviceAtom(), IntegerEntry(0));
    ODMDictPut(p.get().payload, PolicyNotFoundAtom(), IntegerEntry(1));
    ODMDictPut(dict, PoliciesAtom(), p.take());
  }
  if (!ODMDictLookup(dict, InputAttributesAtom(), &v)) ODMDictPut(dict, InputAttributesAtom(), ODMDictValue(NewODMDictionary()));
  // A null here becomes an empty dictionary, but a missing entry stays missing, unlike
  // InputAttributes above.
  if (ODMDictLookup(dict, OutputAttributesAtom(), &v) && v.kind == kODMNull) {
    ODMDictReplace(dict, OutputAttributesAtom(), ODMDictValue(NewODMDictionary()));
  }
  if (!ODMDictLookup(dict, ReportPageInfoAtom(), &v)) ODMDictPut(dict, ReportPageInfoAtom(), ODMBooleanValue(false));
}

// The result still belongs to the devices dictionary: callers copy it or only read from it.
ODMHandle DeviceDefaults(const char* name) {
  ODMValue v;
  ODMHandle devices = g_dev->outputDevicesDict;
  if (!devices || !ODMDictLookupText(devices, name, static_cast<int32_t>(std::strlen(name)), &v) ||
      v.kind != kODMDict) {
    FatalSystemError(kODMFatalMissing);
  }
  return v.payload;
}

template <class Work>
void FatalOnError(uint32_t id, Work&& work) {
  // Any error raised by the work ends in the fatal error given by id; the original code is not
  // passed on.
  HandlerFrame f;
  if (!RunProtected(f, work)) FatalSystemError(id);
}

// A null name matches nothing, not even another null.
bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

uint32_t ODMPrivateKind() {
  // Registers once and remembers the kind, since values already stored are recognised by comparing
  // with it.
  if (!g_dev->privateKind) g_dev->privateKind = RegisterODMKind(PrivateCopy, PrivateFree, PrivatePrint);
  return g_dev->privateKind;
}

void ODM_Init(ODMHandle devices, ODMMergeFilter* filter) {
  if (!devices) FatalSystemError(kODMFatalNull);
  EnsureODMPackageHook();
  // Passing the same dictionary again must not free it, as it is about to be stored and used.
  if (g_dev->outputDevicesDict && g_dev->outputDevicesDict != devices) {
    ODMTrace(kODMTraceDevices, "Destroying and re-assigning outputDevicesDict\n");
    FreeODMDict(g_dev->outputDevicesDict);
  }
  g_dev->outputDevicesDict = devices;
  FatalOnError(kODMFatalInit, [&] {
    ODMTraceStream();
    EnsureValidatorRegistry();
    if (!KeyHasValidator(ODMPrivateAtom())) RegisterValidator(ODMPrivateAtom(), AcceptAnything);
    ODMPrivateKind();
    ODMDictWalk walk(devices);
    ODMHandle key;
    ODMValue v;
    while (walk.Next(&key, &v)) {
      // Entries that are not dictionaries, such as the atom under DefaultDevice, are passed over.
      // The changes go into the nested dictionary and not into the one being walked.
      if (v.kind == kODMDict) NormaliseDeviceDict(v.payload);
    }
    // Follows the loop, so the dictionaries it is given already contain the filled-in entries.
    RegisterDeviceKeyValidators(devices);
  });
  DumpODMDict(kODMTraceDevices, "ODM_Init: outputDevicesDict: ", devices);
  // A null pointer and a pointer to a null filter both mean that there is no host filter.
  g_dev->hostFilter = filter && *filter ? *filter : nullptr;
}

ODMHandle OutputDevicesDict() { return g_dev->outputDevicesDict; }
ODMMergeFilter HostMergeFilter() { return g_dev->hostFilter; }

void RegisterOutputDevice(OutputDeviceDescription* device) {
  if (!device) FatalSystemError(kODMFatalNullArgument);
  for (OutputDeviceDescription* d = g_dev->devices; d; d = d->next) {
    // Linking a device a second time would close the list into a ring, and every search for an
    // unknown name would run forever.
    if (d == device) return;
  }
  // New devices go to the front, so of two with the same name the later one is found.
  device->next = g_dev->devices;
  g_dev->devices = device;
}

OutputDeviceDescription* FindOutputDevice(const char* name) {
  for (OutputDeviceDescription* d = g_dev->devices; d; d = d->next) {
    if (SameName(d->name, name)) return d;
  }
  return nullptr;
}

OutputDeviceDescription* CurrentOutputDevice() {
  ODMState* s = CurrentODMState();
  return s ? s->currentDevice : nullptr;
}

void SetCurrentOutputDevice(const char* name) {
  OutputDeviceDescription* d = FindOutputDevice(name);
  if (!d) FatalSystemError(kODMFatalNullArgument);
  EnsureODMState()->currentDevice = d;
}

void NotifyOutputDevice(ODMHandle dict) {
  if (!dict) FatalSystemError(kODMFatalNullArgument);
  // Device and flag are read before the callback, which is handed the dictionary itself. The
  // record is fetched again afterwards in case its entry was replaced.
  ODMPrivateRecord* r = GetPrivateRecord(dict);
  OutputDeviceDescription* device = r->device;
  int32_t persistent = r->persistent;
  FatalOnError(kODMFatalDevice, [&] {
    if (device && device->procs && device->procs->setOutDevParams) device->procs->setOutDevParams(device, dict, persistent);
  });
  r = GetPrivateRecord(dict);
  // The persistent flag counts for one notification and is then cleared.
  r->persistent = 0;
  if (device) EnsureODMState()->currentDevice = device;
}

void GetOutDevParams(ODMHandle dict, int32_t reason) {
  if (reason < 0 || reason > 4) FatalSystemError(kODMFatalBad);
  OutputDeviceDescription* d = CurrentOutputDevice();
  uint32_t classes = kODMTracePolicies | kODMTraceMerge | kODMTraceDevices;
  ODMTrace(classes, "\n***GetOutDevParams ");
  ODMTrace(classes, "for %s ...\n", kReasonTexts[reason]);
  // A device without this procedure is no error; the dictionary stays as it was passed in.
  if (d && d->procs && d->procs->getOutDevParams) d->procs->getOutDevParams(d, dict, reason);
  DumpODMDict(classes, "Printer State Dict ", dict);
}

void CheckOutputDevicesDict() {
  ODMHandle devices = g_dev->outputDevicesDict;
  if (!devices) ErrorRaised(kODMNullHandle, nullptr, kErrRangeCheck, "outputDevicesDict is NIL!");
  ODMValue dflt;
  if (!ODMDictLookup(devices, DefaultDeviceAtom(), &dflt)) {
    ErrorRaised(DefaultDeviceAtom(), nullptr, kErrUndefined, "No DefaultDevice entry in outputDevicesDict!");
  }
  ODMDictWalk walk(devices);
  ODMHandle key;
  ODMValue v;
  while (walk.Next(&key, &v)) {
    // DefaultDevice holds a name and the other keys hold dictionaries. With DefaultDevice set to
    // /Printer, the lookup below then requires an entry Printer.
    bool ok = key == DefaultDeviceAtom() ? v.kind == kODMAtom : v.kind == kODMDict;
    if (!ok) ErrorRaised(key, &v, kErrTypeCheck, "<unknown key> has wrong type!");
  }
  ODMValue d;
  if (!ODMDictLookup(devices, dflt.payload, &d)) {
    ErrorRaised(DefaultDeviceAtom(), &dflt, kErrUndefined, "<unknown key> is not defined in outputDevicesDict!");
  }
}

void CreatePersistentDicts() {
  ODMState* st = EnsureODMState();
  const char* chosen = nullptr;
  FatalOnError(kODMFatalPersistent, [&] {
    ODMValue dflt;
    ODMDictLookup(g_dev->outputDevicesDict, DefaultDeviceAtom(), &dflt);
    for (OutputDeviceDescription* d = g_dev->devices; d; d = d->next) {
      // Works on a copy, so merging and parsing leave the host's defaults as they are for a later
      // rebuild.
      ODMHandle copy = CopyODMDict(DeviceDefaults(d->name));
      // Needed before the calls below: GetOutDevParams and RegisterPrivateRecord both take the
      // device from the current one.
      SetCurrentOutputDevice(d->name);
      HandlerFrame f;
      if (!RunProtected(f, [&] {
            st->printerStateDict = NewODMDictionary();
            GetOutDevParams(st->printerStateDict, kOutDevWholecloth);
            MergeDicts(MergeFilter, st->printerStateDict, copy);
            ODMHandle ps = st->printerStateDict;
            // The state lets go of the dictionary before it is freed, so it is not left with a
            // dead handle.
            st->printerStateDict = kODMNullHandle;
            FreeODMDict(ps);
            ParseDict(&copy);
            // Comes after the merge and ParseDict, because the attribute descriptions are built
            // from the finished dictionary.
            RegisterPrivateRecord(1, copy);
          })) {
        FreeODMDict(copy);
        // Passes the error on to the enclosing FatalOnError, once the copy is freed.
        Reraise(f);
      }
      auto* node = static_cast<PersistentDictNode*>(DeviceSystemAllocator()->ops->Alloc(DeviceSystemAllocator(), sizeof(PersistentDictNode)));
      if (!node) {
        FreeODMDict(copy);
        RaiseError(kErrLimitCheck);
      }
      *node = PersistentDictNode{copy, st->persistent};
      st->persistent = node;
      if (ODMAtomIs(dflt.payload, d->name)) {
        st->currentPersistent = copy;
        chosen = d->name;
      }
      if (ODMTracing(kODMTraceDevices)) {
        ODMTrace(kODMTraceDevices, "\n\nCreated persistent dict for ");
        ODMTrace(kODMTraceDevices, "%s", d->name);
        DumpODMDict(kODMTraceDevices, "", copy);
      }
    }
  });
  if (!chosen) FatalSystemError(kODMFatalNullArgument);
  // The loop left the last device of the list as the current one; this puts the default device
  // back.
  SetCurrentOutputDevice(chosen);
  ODMTrace(kODMTraceDevices, "current output device name set to %s\n", chosen);
}

namespace {

// Declared ahead because values and arrays call each other for nested structures.
void SanitizeValue(ODMValue d, bool haveDefault, ODMValue v, ODMValue* out, bool* drop);

// Copies old's elements into a fresh array; false when one had to go.
bool SanitizeArray(ODMValue d, bool haveDefault, ODMHandle old, ODMOwned* out) {
  int32_t n = ODMArrayLength(old);
  // Single elements can be repaired only from a default of equal length. With a released element 1
  // and defaults of length 3, the default's element 1 is used; with length 2 the array is given up
  // and the caller takes the whole default.
  bool sameShape = haveDefault && d.kind == kODMArray && ODMArrayLength(d.payload) == n;
  out->reset(ODMArrayValue(NewODMArray(n)));
  for (int32_t i = 0; i < n; ++i) {
    ODMValue e, de = ODMNullValue(), copy;
    ODMArrayGet(old, i, &e);
    if (sameShape) ODMArrayGet(d.payload, i, &de);
    bool drop = false;
    SanitizeValue(de, sameShape, e, &copy, &drop);
    if (drop) return false;
    ODMArrayReplace(out->get().payload, i, copy);
  }
  ODMValue p, dp = ODMNullValue(), copy;
  ODMArrayGetPrivate(old, &p);
  if (p.kind != kODMNull) {
    if (sameShape) ODMArrayGetPrivate(d.payload, &dp);
    bool drop = false;
    SanitizeValue(dp, sameShape, p, &copy, &drop);
    // A lost private slot does not cost the array its elements; the slot is simply not filled.
    if (!drop) ODMArrayReplacePrivate(out->get().payload, copy);
  }
  return true;
}

// When drop comes back true, out has not been set and must not be used. Dictionaries are not
// dropped as a whole: their entries are judged one by one.
void SanitizeValue(ODMValue d, bool haveDefault, ODMValue v, ODMValue* out, bool* drop) {
  *drop = false;
  if (v.kind == kODMDict) {
    ODMOwned fresh(ODMDictValue(NewODMDictionary()));
    SanitizeInto(haveDefault && d.kind == kODMDict ? d.payload : kODMNullHandle, v.payload, fresh.get().payload);
    *out = fresh.take();
    return;
  }
  if (v.kind == kODMArray) {
    ODMOwned fresh;
    if (SanitizeArray(d, haveDefault, v.payload, &fresh)) {
      *out = fresh.take();
    } else if (haveDefault) {
      CopyODMValue(&d, out);
    } else {
      *drop = true;
    }
    return;
  }
  if (IsReleasedPSValue(v)) {
    if (haveDefault) {
      CopyODMValue(&d, out);
    } else {
      *drop = true;
    }
    return;
  }
  CopyODMValue(&v, out);
}

}  // namespace

// Walks the old entries, so a key found only in the defaults is not added. Released values with a
// default get a copy of it, and those without one disappear.
void SanitizeInto(ODMHandle defaults, ODMHandle old, ODMHandle fresh) {
  ODMDictWalk walk(old);
  ODMHandle key;
  ODMValue v;
  while (walk.Next(&key, &v)) {
    ODMValue d = ODMNullValue();
    bool haveDefault = defaults && ODMDictLookup(defaults, key, &d);
    ODMValue copy;
    bool drop = false;
    SanitizeValue(d, haveDefault, v, &copy, &drop);
    if (!drop) ODMDictPut(fresh, key, copy);
  }
}

void RebuildPersistentDicts() {
  ODMState* st = EnsureODMState();
  FatalOnError(kODMFatalDevice, [&] {
    for (PersistentDictNode* n = st->persistent; n; n = n->next) {
      // The device is known through the private record, which the sanitised copy receives as well,
      // so a later rebuild can find it again.
      ODMHandle defaults = DeviceDefaults(DeviceNameOfDict(n->dict));
      ODMOwned fresh(ODMDictValue(NewODMDictionary()));
      SanitizeInto(defaults, n->dict, fresh.get().payload);
      ODMHandle old = n->dict;
      n->dict = fresh.take().payload;
      // Both references are moved to the new dictionary before the old one is released.
      if (st->currentPersistent == old) st->currentPersistent = n->dict;
      ReleasePageDeviceDict(old);
    }
  });
}

void RegisterPrivateRecord(int32_t persistent, ODMHandle dict) {
  FatalOnError(kODMFatalDevice, [&] {
    auto* r = static_cast<ODMPrivateRecord*>(DeviceSystemAllocator()->ops->Alloc(DeviceSystemAllocator(), sizeof(ODMPrivateRecord)));
    if (!r) RaiseError(kErrLimitCheck);
    *r = ODMPrivateRecord{CurrentOutputDevice(), persistent, nullptr, nullptr};
    ODMValue v{ODMPrivateKind(), PtrToRef(r)};
    // From here on the owner frees the record if building a description raises. That is why the
    // record starts with null descriptions and enters the dictionary last.
    ODMOwned owned(v);
    r->input = BuildAttrDesc(dict, nullptr, 1);
    r->output = BuildAttrDesc(dict, nullptr, 0);
    ODMDictReplace(dict, ODMPrivateAtom(), owned.take());
  });
}

// Does not return null: a missing, foreign or empty record is fatal. The record remains the
// dictionary's, so the pointer is good until the entry is replaced or the dictionary freed.
ODMPrivateRecord* GetPrivateRecord(ODMHandle dict) {
  ODMValue v;
  if (!dict) FatalSystemError(kODMFatalNull);
  if (!ODMDictLookup(dict, ODMPrivateAtom(), &v) || v.kind != ODMPrivateKind() || !v.payload) {
    FatalSystemError(kODMFatalMissing);
  }
  return PrivateRecordOf(v);
}

// Changes the record in place and keeps its attribute descriptions.
OutputDeviceDescription* SetPrivateDevice(int32_t persistent, ODMHandle dict) {
  ODMPrivateRecord* r = GetPrivateRecord(dict);
  r->persistent = persistent;
  r->device = CurrentOutputDevice();
  return r->device;
}

const char* DeviceNameOfDict(ODMHandle dict) {
  ODMPrivateRecord* r = GetPrivateRecord(dict);
  if (!r->device) FatalSystemError(kODMFatalNull);
  // The text belongs to the device description, so it stays valid after the dictionary is gone.
  return r->device->name;
}

ODMHandle FindPersistentDict(const char* name) {
  ODMState* st = CurrentODMState();
  ODMTrace(kODMTracePolicies | kODMTraceDevices, "finding persistent dictionary for %s\n", name);
  ODMHandle found = kODMNullHandle;
  if (st) {
    // Tries the current dictionary before the list. The handle returned is still owned by the
    // state and must not be freed by the caller.
    if (st->currentPersistent && SameName(DeviceNameOfDict(st->currentPersistent), name)) {
      found = st->currentPersistent;
    } else {
      for (PersistentDictNode* n = st->persistent; n && !found; n = n->next) {
        if (SameName(DeviceNameOfDict(n->dict), name)) found = n->dict;
      }
    }
  }
  ODMTrace(kODMTracePolicies | kODMTraceDevices, found ? "persist dict found\n" : "WARNING: persist dict NOT found\n");
  return found;
}

// The copy belongs to the caller; an unknown name gives the null handle.
ODMHandle CopyPersistentDict(const char* name) {
  ODMHandle d = FindPersistentDict(name);
  return d ? CopyODMDict(d) : kODMNullHandle;
}
