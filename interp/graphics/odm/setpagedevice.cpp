// The set-page-device request: the negotiation loop that turns a request into a new page-device dictionary or a configurationerror naming the failing key.
#include "interp/graphics/odm/setpagedevice.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/candidate.h"
#include "interp/graphics/odm/devices.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/media.h"
#include "interp/graphics/odm/odmerror.h"
#include "interp/graphics/odm/odmstate.h"
#include "interp/graphics/odm/policies.h"
#include "interp/graphics/odm/trace.h"
#include "interp/memory/heaps.h"

namespace {

// Each retry of the device check adds a rejected key: this is never reached.
constexpr int32_t kMaxCheckPasses = 64;

// The field is cleared before the dictionary is freed, so it never names one that is going away. A
// null field is left alone, which lets cleanup run at any stage of a request.
void FreePageDictField(ODMHandle* field) {
  if (*field) {
    ODMHandle d = *field;
    *field = kODMNullHandle;
    FreeODMDict(d);
  }
}

// A null dictionary holds nothing. The output is written only when the key is found, so callers
// must test the result before they read it.
bool PageDictHolds(ODMHandle dict, ODMHandle key, ODMValue* out = nullptr) {
  ODMValue v;
  bool found = dict && ODMDictLookup(dict, key, &v);
  if (found && out) *out = v;
  return found;
}

// The error carries the value from the new dictionary, which may differ from the one requested, or
// no value when the key is absent there.
[[noreturn]] void RaiseNewDictValue(ODMHandle key, int32_t code, const char* message) {
  ODMValue v;
  bool have = PageDictHolds(RequestState()->newDict, key, &v);
  ErrorRaised(key, have ? &v : nullptr, code, message);
}

// Input 1 selects the attributes matched for InSlot and 0 those matched for OutSlot. Keys are
// compared as atom handles, not as text.
bool InDescriptor(int32_t input, ODMHandle key) {
  const AttrDesc* d = AttrDescOf(input);
  for (int32_t i = 0; i < d->count; ++i) {
    if (d->entries[i].key == key) return true;
  }
  return false;
}

// A code dictionary freed when the scope ends.
struct CodesGuard {
  // A pointer to the choice, not to one dictionary, because NegotiateMedia stores a new codes
  // dictionary for each matching. It frees them itself as it goes, so the destructor has work only
  // when the scope is left in between.
  SlotChoice* choice;
  ~CodesGuard() {
    if (choice->codes) FreeODMDict(choice->codes);
    choice->codes = kODMNullHandle;
  }
};

// Matching needs a slot to match against: an InputAttributes that is null,
// or a dictionary without slot entries, gives none.
bool NoInputSlots(ODMHandle newDict) {
  ODMValue v;
  if (!PageDictHolds(newDict, InputAttributesAtom(), &v) || v.kind != kODMDict) return true;
  ODMDictWalk walk(v.payload);
  ODMHandle key;
  ODMValue slot;
  while (walk.Next(&key, &slot)) {
    if (IsSlotEntry(key, slot)) return false;
  }
  return true;
}

int32_t SlotNumber(ODMHandle atom) {
  int32_t n = kNoSlot;
  ParseAtomInteger(atom, &n);
  return n;
}

}  // namespace

// Collects the rejected keys whose recorded policy is the integer 2, for a confirmation call. The
// array ends with a null handle, so an empty result is one null element, not a null pointer. The
// caller releases it with FreePolicy2Array.
ODMHandle* GetPolicy2Array(ODMHandle rejected, int32_t matched) {
  Allocator* a = SystemAllocator();
  int32_t n = ODMDictCount(rejected);
  auto* keys = static_cast<ODMHandle*>(a ? a->ops->AllocZeroed(a, static_cast<uint32_t>(n + 1), sizeof(ODMHandle))
                                         : nullptr);
  if (!keys) ErrorRaised(kODMNullHandle, nullptr, kErrLimitCheck, "GetPolicy2Array: insufficient storage");
  int32_t count = 0;
  ODMDictWalk walk(rejected);
  ODMHandle key;
  ODMValue p;
  while (walk.Next(&key, &p)) {
    if (p.kind != kODMInteger || ODMInteger(p) != 2) continue;
    // Output attributes are left out in every case, input attributes only when input matching took
    // place. With matched 0, a rejected input attribute under policy 2 stays in the list.
    if (InDescriptor(0, key) || (matched && InDescriptor(1, key))) continue;
    keys[count++] = key;
  }
  keys[count] = kODMNullHandle;
  return keys;
}

void FreePolicy2Array(ODMHandle* keys) {
  Allocator* a = SystemAllocator();
  if (keys && a) a->ops->Free(a, keys);
}

// Picks one rejected key to name in the error. Class 0 is policy 0 and present in argDict, 1 is
// policy 0 but absent, 2 is another policy and present, 3 is another policy and absent; the lowest
// class filled wins. If an argDict key failed under policy 1 and an absent one under policy 0,
// classes 2 and 1 are filled and the second key is named. Within a class the last key walked wins.
void HandleFailedKey() {
  ODMState* st = RequestState();
  ODMHandle chosen[4] = {};
  int32_t policies[4] = {};
  ODMDictWalk walk(st->rejectedDict);
  ODMHandle key;
  ODMValue p;
  while (walk.Next(&key, &p)) {
    // An entry that is not an integer counts as policy 1.
    int32_t policy = p.kind == kODMInteger ? ODMInteger(p) : 1;
    int32_t cls = (policy == 0 ? 0 : 2) + (PageDictHolds(st->argDict, key) ? 0 : 1);
    chosen[cls] = key;
    policies[cls] = policy;
  }
  int32_t cls = 0;
  while (cls < 4 && !chosen[cls]) ++cls;
  // An empty rejectedDict is fatal, so call this only after a rejection.
  if (cls == 4) FatalSystemError(kODMFatalBad);
  if (ODMTracing(kODMTracePolicies)) {
    ODMTrace(kODMTracePolicies, "A configuration error will be generated for the following rejected feature:\n");
    ODMTrace(kODMTracePolicies, "  feature: ");
    DumpODMValue(kODMTracePolicies, ODMAtomValue(chosen[cls]), 0);
    ODMTrace(kODMTracePolicies, "  policy: %d\n", policies[cls]);
    ODMTrace(kODMTracePolicies, cls < 2 ? "0; in argument dict? " : "Non 0; in argument dict? ");
    ODMTrace(kODMTracePolicies, cls % 2 == 0 ? "YES\n" : "NO\n");
  }
  RaiseNewDictValue(chosen[cls], kErrConfigurationError, "HandleFailedKey");
}

// Completes PageSize in place: elements 2 and 3 become the medium's sides and element 4 tells
// whether the match was exact. InSlot must already be settled, since it decides which medium is
// read.
void FinishPageSize(ODMHandle newDict, uint32_t code) {
  ODMValue ps;
  if (!PageDictHolds(newDict, PageSizeAtom(), &ps) || ps.kind != kODMArray || ODMArrayLength(ps.payload) < 5) {
    FatalSystemError(kODMFatalMissing);
  }
  // Set from the requested sides, this decides whether elements 2 and 3 are stored as reals or as
  // integers.
  bool real = false;
  float w = ArrayRealAt(ps, 0, &real), h = ArrayRealAt(ps, 1, &real);
  float mw, mh;
  bool exact;
  int32_t pagePolicy = PolicyFor(newDict, PageSizeAtom());
  ODMValue inSlot;
  if (PageDictHolds(newDict, InSlotAtom(), &inSlot) && pagePolicy != 7) {
    if (inSlot.kind != kODMInteger) FatalSystemError(kODMFatalWrongKind);
    if (ODMInteger(inSlot) < 0) FatalSystemError(kODMFatalNegative);
    ODMValue entry = FindSlotEntry(newDict, ODMInteger(inSlot)), medium;
    if (entry.kind != kODMDict) FatalSystemError(kODMFatalNull);
    if (!ODMDictLookup(entry.payload, PageSizeAtom(), &medium)) FatalSystemError(kODMFatalMissing);
    bool mediumReal = false;
    mw = ArrayRealAt(medium, 0, &mediumReal);
    mh = ArrayRealAt(medium, 1, &mediumReal);
    // Turns the medium to the request's orientation: for a request of 792 by 612, a medium of 612
    // by 792 becomes 792 by 612. A square request leaves it alone.
    if ((h < w && mh > mw) || (h > w && mh < mw)) {
      float t = mw;
      mw = mh;
      mh = t;
    }
    exact = MatchCodeClass(code, 3) == 0;
    ODMValue roll;
    bool rollFed = PageDictHolds(newDict, RollFedMediaAtom(), &roll) && ODMIsTrue(roll);
    // The medium's size stands when the match is exact, the policy is neither 3 nor 4, or the page
    // is smaller on both sides. Roll-fed media then take the requested size instead.
    if (exact || (pagePolicy != 3 && pagePolicy != 4) || (w < mw && h < mh)) {
      if (rollFed) {
        mw = w;
        mh = h;
      }
    } else if (rollFed) {
      // The smaller ratio keeps the request's proportions within the medium: 1000 by 500 on 800 by
      // 600 has ratios 0.8 and 1.2, so the result is 800 by 400. It is stored as reals, since
      // scaling can leave fractions.
      float s = mw / w < mh / h ? mw / w : mh / h;
      ODMTrace(kODMTracePolicies, "Policy 3-4 and roll fed condition:\n");
      ODMTrace(kODMTracePolicies, "actual [w h] = [%x %x]\n", static_cast<int32_t>(mw), static_cast<int32_t>(mh));
      ODMTrace(kODMTracePolicies, "request [w h] = [%x %x]\n", static_cast<int32_t>(w), static_cast<int32_t>(h));
      mw = s * w;
      mh = s * h;
      real = true;
    }
  } else {
    // With no slot, or under policy 7, the request itself serves as the medium, shorter side
    // first: 792 by 612 gives 612 and 792.
    mw = h > w ? w : h;
    mh = h > w ? h : w;
    exact = true;
  }
  ODMArrayReplace(ps.payload, 2, real ? ODMRealValue(mw) : ODMIntegerValue(static_cast<int32_t>(mw)));
  ODMArrayReplace(ps.payload, 3, real ? ODMRealValue(mh) : ODMIntegerValue(static_cast<int32_t>(mh)));
  ODMArrayReplace(ps.payload, 4, ODMBooleanValue(exact));
  ODMArrayReplacePrivate(ps.payload, ODMNullValue());
}

// Expects SetUpDicts to have filled newDict. An empty rejectedDict afterwards means success; the
// return value only tells whether input media were matched in the last pass.
int32_t NegotiateMedia(ODMHandle request, ODMHandle current) {
  ODMState* st = RequestState();
  FreePageDictField(&st->rejectedDict);
  // Made once, outside the loop, so keys rejected in one pass are still there in the next.
  st->rejectedDict = NewODMDictionary();
  SlotChoice slot{IntegerAtom(kNoSlot), kODMNullHandle};
  CodesGuard guard{&slot};
  PolicyInvocation inv{1, nullptr, 0, &slot, current, 0, kODMNullHandle};
  int32_t matched = 0;
  for (int32_t pass = 0;; ++pass) {
    if (pass > 0) {
      ODMTrace(kODMTracePolicies, "setting up dicts again: opd changed!\n");
      SetUpDicts(request, current, 1);
    }
    ODMValue v;
    bool dms = PageDictHolds(st->newDict, DeferredMediaSelectionAtom(), &v) && ODMIsTrue(v);
    bool manual = PageDictHolds(st->newDict, ManualFeedAtom(), &v) && ODMIsTrue(v);
    bool noInput = NoInputSlots(st->newDict);
    int32_t pagePolicy = PolicyFor(st->newDict, PageSizeAtom());
    // Any one of deferred selection, manual feed, no usable slots or PageSize policy 7 is enough
    // to skip input matching.
    matched = !dms && !manual && !noInput && pagePolicy != 7;
    uint32_t code = 0;
    int32_t inSlot = kNoSlot;
    bool haveInSlot = false;
    if (matched) {
      slot.slot = IntegerAtom(kNoSlot);
      slot.codes = NewODMDictionary();
      MatchMedia(1, &slot);
      ODMValue c;
      // Read before the codes are freed; FinishPageSize needs it to tell an exact match.
      if (ODMDictLookup(slot.codes, slot.slot, &c) && c.kind == kODMInteger) code = c.payload;
      inSlot = SlotNumber(slot.slot);
      haveInSlot = true;
      FreePageDictField(&slot.codes);
    } else {
      st->attrKeyCount = AttrDescOf(1)->count;
      if (pagePolicy == 7 && !manual) {
        // Policy 7 without manual feed reuses the slot of the last successful negotiation. If
        // there is none, it takes the first key in the default InputAttributes that is a
        // non-negative integer.
        if (st->lastInSlot != kNoSlot) {
          inSlot = st->lastInSlot;
          haveInSlot = true;
        } else if (PageDictHolds(st->defaultDict, InputAttributesAtom(), &v) && v.kind == kODMDict) {
          ODMDictWalk walk(v.payload);
          ODMHandle key;
          ODMValue e;
          int32_t n;
          while (!haveInSlot && walk.Next(&key, &e)) {
            if (ParseAtomInteger(key, &n) && n >= 0) {
              inSlot = n;
              haveInSlot = true;
            }
          }
        }
      }
    }
    if (haveInSlot) {
      ODMDictReplace(st->newDict, InSlotAtom(), ODMIntegerValue(inSlot));
    } else if (PageDictHolds(st->newDict, InSlotAtom())) {
      // A leftover InSlot would make FinishPageSize look up a medium that this pass did not
      // choose.
      ODMValue removed;
      ODMDictRemove(st->newDict, InSlotAtom(), &removed);
    }
    FinishPageSize(st->newDict, code);
    if (PageDictHolds(st->newDict, OutputAttributesAtom())) {
      slot.slot = IntegerAtom(kNoSlot);
      slot.codes = NewODMDictionary();
      MatchMedia(0, &slot);
      ODMDictReplace(st->newDict, OutSlotAtom(), ODMIntegerValue(SlotNumber(slot.slot)));
      FreePageDictField(&slot.codes);
    }
    // Output matching used the same record, so the input slot is put back before the device check,
    // which reaches it through inv.
    slot.slot = IntegerAtom(haveInSlot ? inSlot : kNoSlot);
    if (!CheckOutDevParams(matched, &inv) || pass + 1 >= kMaxCheckPasses) break;
  }
  if (ODMDictCount(st->rejectedDict) == 0) {
    if (PageDictHolds(st->newDict, FailedKeyPolicyDictAtom())) FatalSystemError(kODMFatalFailedKeys);
    ODMHandle failed = st->failedKeyPolicyDict;
    // The dictionary now passes to newDict. Clearing the field keeps the later cleanup from
    // freeing it there.
    st->failedKeyPolicyDict = kODMNullHandle;
    ODMDictPut(st->newDict, FailedKeyPolicyDictAtom(), ODMDictValue(failed));
    ODMValue in;
    // Remembered only on success, for a later request under policy 7.
    if (PageDictHolds(st->newDict, InSlotAtom(), &in) && in.kind == kODMInteger) st->lastInSlot = ODMInteger(in);
  }
  return matched;
}

// Negotiates at most twice. The second round comes only after a policy 2 confirmation that
// rejected no key; if keys are still rejected then, HandleFailedKey raises the error.
void NewODMDict(ODMHandle request, ODMHandle current) {
  ODMState* st = RequestState();
  int32_t setUpAgain = 0;
  bool first = true, triedConfirmation = false, ok = false;
  for (;;) {
    // The second round keeps the current dictionaries unless the confirmation reported a changed
    // device.
    if (first || setUpAgain) {
      SetUpDicts(request, current, setUpAgain);
      first = false;
    }
    int32_t matched = NegotiateMedia(request, current);
    if (ODMDictCount(st->rejectedDict) == 0) {
      ok = true;
      break;
    }
    if (triedConfirmation) {
      ODMTrace(kODMTracePolicies, "There remain rejected features following getOdpConfirmation.\n");
      ODMTrace(kODMTracePolicies, "This should not occur. Nonetheless a configuration error will be generated.\n");
      break;
    }
    triedConfirmation = true;
    ODMHandle* keys = GetPolicy2Array(st->rejectedDict, matched);
    if (!keys[0]) {
      ODMTrace(kODMTracePolicies, "There are no rejected features with policy 2 problems.\n");
      ODMTrace(kODMTracePolicies, "Matching will not be retried, a configuration error will be generated.\n");
      FreePolicy2Array(keys);
      break;
    }
    PolicyInvocation inv{2, keys, 0, nullptr, current, 0, kODMNullHandle};
    HandlerFrame f;
    // Protected so that the key array is freed before an error travels on.
    if (!RunProtected(f, [&] { InvokePolicy(&inv, st->failedKeyPolicyDict); })) {
      FreePolicy2Array(keys);
      Reraise(f);
    }
    FreePolicy2Array(keys);
    setUpAgain = inv.deviceChanged;
    // The confirmation named a key, which goes straight into the error without HandleFailedKey's
    // ranking.
    if (inv.result) RaiseNewDictValue(inv.result, kErrConfigurationError, "NewODMDict -- confirmation failed!");
  }
  if (!ok) HandleFailedKey();
}

// Runs the whole request under protection, so success and failure both free the working
// dictionaries and reset the error array. The caller receives the new dictionary itself; on
// failure it is freed and the error raised again.
ODMHandle ODMSetPageDevice(ODMHandle request, ODMHandle current, int32_t persist, ODMHandle errorArray) {
  SetODMErrorArray(errorArray);
  ODMState* st = EnsureODMState();
  ODMHandle result = kODMNullHandle;
  // newDict is not in this list because on success it is the result; the failure path frees it
  // separately.
  auto releaseWorking = [st] {
    FreePageDictField(&st->dmsDict);
    FreePageDictField(&st->defaultDict);
    FreePageDictField(&st->printerStateDict);
    FreePageDictField(&st->argDict);
    FreePageDictField(&st->rejectedDict);
    FreePageDictField(&st->previousNewDict);
    FreePageDictField(&st->failedKeyPolicyDict);
  };
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    FreePageDictField(&st->failedKeyPolicyDict);
    // Needed for each request, since a successful negotiation moves this dictionary into the
    // result.
    st->failedKeyPolicyDict = NewODMDictionary();
    CheckOutputDevicesDict();
    if (!st->persistent) {
      CreatePersistentDicts();
    } else if (st->rebuild) {
      RebuildPersistentDicts();
      // Cleared after the rebuild, so an error during it leaves the flag set for the next request.
      st->rebuild = 0;
    }
    NewODMDict(request, current);
    if (persist) {
      OutputDeviceDescription* device = CurrentOutputDevice();
      PersistentDictNode* node = st->persistent;
      while (node && !(device && std::strcmp(DeviceNameOfDict(node->dict), device->name) == 0)) node = node->next;
      if (!node) FatalSystemError(kODMFatalNullArgument);
      // The persistent list gets its own copy, separate from the result handed to the caller.
      ODMHandle copy = CopyODMDict(st->newDict);
      SetPrivateDevice(1, copy);
      ODMHandle old = node->dict;
      node->dict = copy;
      st->currentPersistent = copy;
      // Released last, when neither the node nor currentPersistent refers to it any longer.
      ReleasePageDeviceDict(old);
    }
    SetPrivateDevice(persist, st->newDict);
    result = st->newDict;
    st->newDict = kODMNullHandle;
  });
  if (!ok) {
    FreePageDictField(&st->newDict);
    releaseWorking();
    SetODMErrorArray(kODMNullHandle);
    Reraise(f);
  }
  releaseWorking();
  SetODMErrorArray(kODMNullHandle);
  return result;
}
