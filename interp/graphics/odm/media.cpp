// Media matching: attribute descriptors, match codes that rank slots, the choice of input slot and output bin.
#include "interp/graphics/odm/media.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/candidate.h"
#include "interp/graphics/odm/devices.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/odmerror.h"
#include "interp/graphics/odm/odmstate.h"
#include "interp/graphics/odm/policies.h"
#include "interp/graphics/odm/trace.h"
#include "interp/memory/heaps.h"
#include "interp/stream/format.h"

namespace {

// --- the attribute table -----------------------------------------------------------------

ODMHandle NewDictValue() { return RequestState()->newDict; }

// Only payloads are compared, not kinds. Atoms are equal when they are the same atom; for arrays
// and dictionaries this means the same handle, not equal contents.
bool PayloadEqual(ODMValue a, ODMValue b) { return a.payload == b.payload; }

void Sorted(float a, float b, float* small, float* large) {
  *small = a < b ? a : b;
  *large = a < b ? b : a;
}

// Reads the first two elements, smaller first, so that portrait and landscape forms of a size
// compare alike. A malformed value gives false, where ArrayRealAt would stop with a fatal error.
bool PairOf(ODMValue array, float* small, float* large) {
  if (array.kind != kODMArray || !array.payload || ODMArrayLength(array.payload) < 2) return false;
  bool real;
  Sorted(ArrayRealAt(array, 0, &real), ArrayRealAt(array, 1, &real), small, large);
  return true;
}

// A request for 612 x 792 matches a slot of 792 x 612, as both sort to 612 and 792. Without roll
// media each side may differ by up to 5 either way. With it the request only has to fit: 500 x 600
// passes on a 612 x 792 slot because 500 <= 617 and 600 <= 797. RollFedMedia is read from the
// current request, not from the slot.
bool MatchPageSize(ODMValue request, ODMValue slot) {
  float rs, rl, ss, sl;
  if (!PairOf(request, &rs, &rl) || !PairOf(slot, &ss, &sl)) return false;
  ODMValue roll;
  if (ODMDictLookup(NewDictValue(), RollFedMediaAtom(), &roll) && ODMIsTrue(roll)) {
    return rs <= ss + 5.0f && rl <= sl + 5.0f;
  }
  return std::fabs(rs - ss) <= 5.0f && std::fabs(rl - sl) <= 5.0f;
}

bool MatchPayload(ODMValue request, ODMValue slot) { return PayloadEqual(request, slot); }

// The tolerance is 2 percent of the request, which SlotMatches passes first: a request of 75
// accepts 73.5 to 76.5. Swapping the arguments would change the limits.
bool MatchMediaWeight(ODMValue a, ODMValue b) {
  if (!ODMIsNumber(a) || !ODMIsNumber(b)) return false;
  return std::fabs(ODMNumber(b) - ODMNumber(a)) <= 0.02f * ODMNumber(a);
}

// Returns 1 to say that null is a usable default. ComputeSlotCode relies on this when it asks
// whether a slot would still serve with the attribute left unspecified.
int32_t DefaultNull(ODMHandle, ODMValue* out) {
  *out = ODMNullValue();
  return 1;
}

// Stops on an atom that is not a number and on kNoSlot, so callers must have a chosen slot before
// they ask for its medium.
int32_t SlotNumberOf(ODMHandle slot) {
  int32_t n;
  if (!ParseAtomInteger(slot, &n) || n == kNoSlot) FatalSystemError(kODMFatalMissing);
  return n;
}

// Without a slot there is no size to offer, so 0 is returned and ComputeSlotCode leaves the policy
// class as it is. With one, the medium's size is given in its stored orientation as a new
// five-element array of which only the first two are filled. Both numbers stay integers unless at
// least one of the slot's was real.
int32_t DefaultPageSize(ODMHandle slot, ODMValue* out) {
  *out = ODMNullValue();
  if (!slot) return 0;
  float w, h;
  bool real = SlotPageSize(NewDictValue(), slot, false, &w, &h);
  ODMOwned a(ODMArrayValue(NewODMArray(5)));
  ODMArrayPut(a.get().payload, 0, real ? ODMRealValue(w) : ODMIntegerValue(static_cast<int32_t>(std::lround(w))));
  ODMArrayPut(a.get().payload, 1, real ? ODMRealValue(h) : ODMIntegerValue(static_cast<int32_t>(std::lround(h))));
  *out = a.take();
  return 1;
}

int32_t DefaultInsertSheet(ODMHandle slot, ODMValue* out) {
  *out = ODMNullValue();
  if (!slot) return 0;
  ODMValue entry = FindSlotEntry(NewDictValue(), SlotNumberOf(slot)), v;
  // A medium that says nothing about insert sheets has none.
  if (entry.kind != kODMDict || !ODMDictLookup(entry.payload, InsertSheetAtom(), &v)) {
    *out = ODMBooleanValue(false);
    return 1;
  }
  // The caller owns what a default procedure hands out, as ComputeSlotCode shows by wrapping it in
  // ODMOwned, so the slot's own value must not be given away.
  CopyODMValue(&v, out);
  return 1;
}

// Unlike MatchPageSize this is exact and keeps the order: 612 x 792 and 792 x 612 differ here.
// Elements after the first two are ignored.
bool ComparePageSize(ODMValue a, ODMValue b) {
  if (a.kind != kODMArray || b.kind != kODMArray || !a.payload || !b.payload) return false;
  if (ODMArrayLength(a.payload) < 2 || ODMArrayLength(b.payload) < 2) return false;
  bool real;
  for (int32_t i = 0; i < 2; ++i) {
    if (ArrayRealAt(a, i, &real) != ArrayRealAt(b, i, &real)) return false;
  }
  return true;
}

// Two nulls are equal whatever their payloads hold.
bool CompareKindPayload(ODMValue a, ODMValue b) {
  return a.kind == b.kind && (a.kind == kODMNull || a.payload == b.payload);
}

// Asks whether two settings are the same, so it uses a tiny absolute tolerance instead of the 2
// percent allowed between a request and a medium.
bool CompareWeight(ODMValue a, ODMValue b) {
  if (a.kind == kODMNull && b.kind == kODMNull) return true;
  return ODMIsNumber(a) && ODMIsNumber(b) && std::fabs(ODMNumber(a) - ODMNumber(b)) < 0.0001f;
}

bool ComparePayload(ODMValue a, ODMValue b) { return PayloadEqual(a, b); }

// What is known about one attribute. match takes the request first and the medium's value second;
// defaultValue supplies a value when nothing is requested; compare tells whether two settings are
// the same.
struct MediaAttrRow {
  const char* key;
  ODMMatchProc match;
  ODMDefaultProc defaultValue;
  ODMCompareProc compare;
};

// Rows 0-6 input, row 7 output.
const MediaAttrRow kMediaAttrTable[] = {
    {"PageSize", MatchPageSize, DefaultPageSize, ComparePageSize},
    {"LeadingEdge", MatchPayload, DefaultNull, CompareKindPayload},
    {"MediaType", MatchPayload, DefaultNull, CompareKindPayload},
    {"MediaClass", MatchPayload, DefaultNull, CompareKindPayload},
    {"MediaColor", MatchPayload, DefaultNull, CompareKindPayload},
    {"MediaWeight", MatchMediaWeight, DefaultNull, CompareWeight},
    {"InsertSheet", MatchPayload, DefaultInsertSheet, ComparePayload},
    {"OutputType", MatchPayload, DefaultNull, CompareKindPayload},
};
constexpr int32_t kMediaRows = 8;
// BuildAttrDesc takes rows below this number for input and the rest for output, so a new input row
// must go before OutputType and raise this count.
constexpr int32_t kInputRows = 7;
static_assert(sizeof kMediaAttrTable / sizeof kMediaAttrTable[0] == kMediaRows);
static_assert(kInputRows <= kMaxAttrEntries, "a code holds one bit per key in a byte");

struct MediaStatics {
  ODMHandle keys[kMediaRows];
};
ODMStatics<MediaStatics> g_media;

// Finds the key atom of a table row, making it on first use. Code here compares it directly with
// getters such as PageSizeAtom, which relies on equal texts giving the same atom.
ODMHandle RowKey(int32_t row) {
  ODMHandle& k = g_media->keys[row];
  if (!k) k = MakeODMAtom(static_cast<int32_t>(std::strlen(kMediaAttrTable[row].key)), kMediaAttrTable[row].key, 0);
  return k;
}

// Places the four policy classes in a 32-bit code, from the heaviest byte down: 0, 2, 3, 1. A
// smaller code is therefore a better slot, and a single class 0 failure outweighs any number of
// others. The class must be 0 to 3, since it indexes the table unchecked.
int32_t ClassShift(int32_t policyClass) {
  static const int32_t kShifts[4] = {24, 0, 16, 8};
  return kShifts[policyClass];
}

ODMHandle AttributesKey(int32_t input) { return input ? InputAttributesAtom() : OutputAttributesAtom(); }

std::string AtomText(ODMHandle atom) {
  int32_t n = ODMAtomLength(atom);
  std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ODMAtomText(atom, s.data());
  return s;
}

// The atom of a slot number when it exists.
ODMHandle ExistingSlotAtom(int32_t n) {
  char text[16];
  int32_t length = SPrintf(text, sizeof text, "%d ", n);
  // Looks the atom up instead of making it, so asking about an unknown slot leaves no new
  // permanent atom behind.
  return FindODMAtom(text, length);
}

// The code was stored as a signed integer value; the payload gives its bits back unsigned, so that
// class 0 failures compare as large and not as negative.
uint32_t CodeOf(ODMValue v) { return v.kind == kODMInteger ? v.payload : kWorstMatchCode; }

bool SlotMatches(const AttrEntry& e, ODMValue request, ODMValue slotValue, bool matchAll) {
  ODMValue hw;
  bool holds = slotValue.kind == kODMDict && ODMDictLookup(slotValue.payload, e.key, &hw) && hw.kind != kODMNull;
  // A null request asks for nothing, so it fails only on a medium that insists on MatchAll and has
  // a value for this attribute.
  if (request.kind == kODMNull) return !(matchAll && holds);
  // A real request fails when the medium leaves the attribute out or null.
  return holds && e.match(request, hw);
}

// Sets one bit for each requested attribute the slot fails, in the byte of that attribute's policy
// class; 0 is a perfect match. With entry bits 4, 2 and 1 for PageSize, MediaType and MediaColor,
// a MediaType failure under policy 2 gives 0x20000 and a MediaColor failure under policy 1 adds 1,
// making 0x20001.
uint32_t ComputeSlotCode(ODMHandle newDict, const AttrDesc* desc, ODMValue slotValue, bool matchAll) {
  uint32_t code = 0;
  for (int32_t i = 0; i < desc->count; ++i) {
    const AttrEntry& e = desc->entries[i];
    ODMValue request;
    if (!ODMDictLookup(newDict, e.key, &request)) {
      // Attributes not in the request are skipped, but PageSize must be there.
      if (e.key == PageSizeAtom()) FatalSystemError(kODMFatalMissing);
      continue;
    }
    if (SlotMatches(e, request, slotValue, matchAll)) continue;
    int32_t f = PolicyFor(newDict, e.key);
    // A medium of no known size serves no request under any policy.
    ODMValue size;
    if (e.key == PageSizeAtom() &&
        !(slotValue.kind == kODMDict && ODMDictLookup(slotValue.payload, e.key, &size) && size.kind == kODMArray)) {
      f = 0;
    }
    if (ODMTracing(kODMTracePolicies)) {
      std::string k = AtomText(e.key);
      if (k.size() >= 64) {
        ODMTrace(kODMTracePolicies, " -- print name too long | %d\n", f);
      } else {
        ODMTrace(kODMTracePolicies, " -- %s | %d\n", k.c_str(), f);
      }
    }
    // Policies above 3 share class 3 here. ForcePageSizeSlot reads the unclamped policy again to
    // tell 4 and 6 from the rest.
    if (f > 3) f = 3;
    if (f < 0) f = 0;
    // Policy 1 means going on without the request, but a MatchAll medium may refuse that as well.
    // If MediaColor fails on such a slot and the slot names a color, the null default fails too
    // and the failure moves to class 0. PageSize and InsertSheet give no default without a slot,
    // so they stay in class 1.
    if (matchAll && f == 1 && request.kind != kODMNull) {
      ODMValue sub;
      if (e.defaultValue(kODMNullHandle, &sub)) {
        ODMOwned owned(sub);
        if (!SlotMatches(e, sub, slotValue, matchAll)) {
          f = 0;
          ODMTrace(kODMTracePolicies, "Above parameter (with policy 1) failed because of matchAll situation\n");
        }
      }
    }
    code |= MatchCodeBit(f, e.bit);
  }
  return code;
}

// Tells whether some slot is held back by policy 2 with nothing in class 0, so that changing the
// attributes might make it usable. Classes 1 and 3 may be set as well.
bool AnySlotWithClass2Only(ODMHandle codes) {
  ODMDictWalk walk(codes);
  ODMHandle slot;
  ODMValue v;
  while (walk.Next(&slot, &v)) {
    uint32_t c = CodeOf(v);
    if (MatchCodeClass(c, 2) && !MatchCodeClass(c, 0)) return true;
  }
  return false;
}

void Invoke(int32_t policy, const std::vector<ODMHandle>& keyList, SlotChoice* context, PolicyInvocation* out) {
  // The policy code gets a null-terminated key array, so the list is copied to add the terminator.
  std::vector<ODMHandle> keys = keyList;
  keys.push_back(kODMNullHandle);
  *out = PolicyInvocation{policy, keys.data(), 1, context, kODMNullHandle, 0, kODMNullHandle};
  InvokePolicy(out, RequestState()->failedKeyPolicyDict);
  // The array dies with this function, so the pointer is cleared. The result stays in out for the
  // caller.
  out->keys = nullptr;
}

// Bounds the matching loop: each pass drops or confirms something.
constexpr int32_t kMaxMatchPasses = 8;

}  // namespace

// For example, MatchCodeClass(0x20001, 2) is 2 and MatchCodeClass(0x20001, 1) is 1.
uint32_t MatchCodeClass(uint32_t code, int32_t policyClass) { return (code >> ClassShift(policyClass)) & 0xFF; }
uint32_t MatchCodeBit(int32_t policyClass, uint32_t bit) { return (bit & 0xFF) << ClassShift(policyClass); }

// Searches input and output rows alike and returns null for a key that is not a media attribute,
// so callers must test the result.
ODMCompareProc MediaCompareProc(ODMHandle key) {
  for (int32_t row = 0; row < kMediaRows; ++row) {
    if (RowKey(row) == key) return kMediaAttrTable[row].compare;
  }
  return nullptr;
}

// Collects the attributes that take part, first those in the null-terminated preferred list, in
// its order, then the others in table order. preferred may be null. An attribute takes part if
// dict holds its key; PageSize does so in any case for input. The result starts with one
// reference, to be given up through ReleaseAttrDesc.
AttrDesc* BuildAttrDesc(ODMHandle dict, const ODMHandle* preferred, int32_t input) {
  ODMTrace(kODMTraceDevices, "Building media order array for %s attrbiutes\n", input ? "input" : "output");
  std::vector<int32_t> rows;
  auto takesPart = [&](int32_t row) {
    ODMValue v;
    return RowKey(row) == PageSizeAtom() || ODMDictLookup(dict, RowKey(row), &v);
  };
  int32_t first = input ? 0 : kInputRows, last = input ? kInputRows : kMediaRows;
  for (const ODMHandle* p = preferred; p && *p; ++p) {
    for (int32_t row = first; row < last; ++row) {
      if (RowKey(row) == *p && takesPart(row)) rows.push_back(row);
    }
  }
  for (int32_t row = first; row < last; ++row) {
    bool seen = false;
    for (int32_t r : rows) seen = seen || r == row;
    if (!seen && takesPart(row)) rows.push_back(row);
  }
  // The order as an array of the key atoms, as the descriptor's source.
  ODMOwned order(ODMArrayValue(NewODMArray(static_cast<int32_t>(rows.size()))));
  for (size_t i = 0; i < rows.size(); ++i) {
    ODMArrayPut(order.get().payload, static_cast<int32_t>(i), ODMAtomValue(RowKey(rows[i])));
    if (ODMTracing(kODMTraceDevices)) {
      ODMTrace(kODMTraceDevices, "index = %d, inserting %s into slot %d\n", rows[i], AtomText(RowKey(rows[i])).c_str(),
               static_cast<int32_t>(i));
    }
  }
  Allocator* a = SystemAllocator();
  auto* d = static_cast<AttrDesc*>(a ? a->ops->AllocZeroed(a, 1, sizeof(AttrDesc)) : nullptr);
  if (!d) RaiseError(kErrLimitCheck);
  d->output = input ? 0 : 1;
  d->count = static_cast<int32_t>(rows.size());
  d->refs = 1;
  for (int32_t i = 0; i < d->count; ++i) {
    ODMValue k;
    ODMArrayGet(order.get().payload, i, &k);
    const MediaAttrRow& row = kMediaAttrTable[rows[static_cast<size_t>(i)]];
    // Earlier entries get higher bits: with three entries the bits are 4, 2 and 1. Within a policy
    // class, failing an earlier attribute thus ranks worse than failing all the later ones
    // together.
    d->entries[i] = AttrEntry{k.payload, 1u << (d->count - i - 1), row.match, row.defaultValue, row.compare};
  }
  return d;
}

void RetainAttrDesc(AttrDesc* desc) {
  if (!desc) return;
  // A count that wrapped round would free the descriptor while it is still in use.
  if (desc->refs == INT32_MAX) FatalSystemError(kODMFatalBad);
  ++desc->refs;
}

void ReleaseAttrDesc(AttrDesc* desc) {
  if (!desc || --desc->refs > 0) return;
  Allocator* a = SystemAllocator();
  if (a) a->ops->Free(a, desc);
}

// Finds the descriptor in the private record of the current device's persistent dictionary. No
// reference is added, so a caller that keeps the pointer must call RetainAttrDesc.
AttrDesc* AttrDescOf(int32_t input) {
  OutputDeviceDescription* device = CurrentOutputDevice();
  if (!device) FatalSystemError(kODMFatalNullArgument);
  ODMHandle persistent = FindPersistentDict(device->name);
  if (!persistent) FatalSystemError(kODMFatalNullArgument);
  ODMPrivateRecord* r = GetPrivateRecord(persistent);
  AttrDesc* d = input ? r->input : r->output;
  if (!d) FatalSystemError(kODMFatalNull);
  return d;
}

const AttrEntry* AttrDescEntry(int32_t input, ODMHandle key) {
  const AttrDesc* d = AttrDescOf(input);
  for (int32_t i = 0; i < d->count; ++i) {
    if (d->entries[i].key == key) return &d->entries[i];
  }
  if (ODMTracing(kODMTracePolicies)) {
    ODMTrace(kODMTracePolicies, "WARNING: NIL attrEntry for %s\n", input ? "input" : "output");
  }
  return nullptr;
}

// MediaPosition concerns input slots only, so the answer for output is false.
bool MediaPositionRequested(ODMHandle newDict, int32_t input) {
  ODMValue v;
  return input && ODMDictLookup(newDict, MediaPositionAtom(), &v) && v.kind != kODMNull;
}

// A missing or non-dictionary middle step gives false, not a fatal error as in FindSlotEntry.
bool LookupPath(ODMHandle dict, ODMHandle key1, ODMHandle key2, ODMValue* out) {
  ODMValue v;
  return ODMDictLookup(dict, key1, &v) && v.kind == kODMDict && v.payload && ODMDictLookup(v.payload, key2, out);
}

// An unknown slot gives null, and so does a slot whose entry is null; a request without an
// InputAttributes dictionary is fatal.
ODMValue FindSlotEntry(ODMHandle dict, int32_t slot) {
  ODMValue attributes;
  if (!ODMDictLookup(dict, InputAttributesAtom(), &attributes)) FatalSystemError(kODMFatalMissing);
  if (attributes.kind != kODMDict) FatalSystemError(kODMFatalWrongKind);
  ODMHandle atom = ExistingSlotAtom(slot);
  ODMValue entry;
  if (!atom || !ODMDictLookup(attributes.payload, atom, &entry)) return ODMNullValue();
  return entry;
}

float ArrayRealAt(ODMValue array, int32_t index, bool* wasReal) {
  if (array.kind != kODMArray) FatalSystemError(kODMFatalWrongKind);
  if (!array.payload) FatalSystemError(kODMFatalNull);
  ODMValue e;
  ODMArrayGet(array.payload, index, &e);
  // The flag is only ever raised, so one variable can gather the answer over several elements. The
  // caller must set it to false first if it means to read it. An element that is not a number
  // reads as 0.
  if (e.kind == kODMReal) *wasReal = true;
  return ODMIsNumber(e) ? ODMNumber(e) : 0.0f;
}

// Returns true when either side is stored as a real. With ordered set, w gets the shorter side and
// h the longer; otherwise they keep the stored order. The slot must exist and have a PageSize.
bool SlotPageSize(ODMHandle newDict, ODMHandle slot, bool ordered, float* w, float* h) {
  ODMValue entry = FindSlotEntry(newDict, SlotNumberOf(slot)), ps;
  if (entry.kind != kODMDict || !ODMDictLookup(entry.payload, PageSizeAtom(), &ps)) FatalSystemError(kODMFatalMissing);
  bool real = false;
  float a = ArrayRealAt(ps, 0, &real), b = ArrayRealAt(ps, 1, &real);
  if (ordered) {
    Sorted(a, b, w, h);
  } else {
    *w = a;
    *h = b;
  }
  return real;
}

// Tells slots from other keys in an attributes dictionary, such as Priority, whose text is not a
// number. Null counts as a slot entry; negative numbers do not.
bool IsSlotEntry(ODMHandle key, ODMValue value) {
  int32_t n;
  return (value.kind == kODMNull || value.kind == kODMDict) && ParseAtomInteger(key, &n) && n >= 0;
}

// Ignores orientation, but has only a rounding tolerance, not the 5 units of MatchPageSize. Both
// slots must have a PageSize in attributes.
bool SamePageSize(ODMHandle a, ODMHandle b, ODMHandle attributes) {
  float s[2][2];
  ODMHandle slots[2] = {a, b};
  for (int32_t i = 0; i < 2; ++i) {
    ODMValue entry, ps;
    if (!ODMDictLookup(attributes, slots[i], &entry) || entry.kind != kODMDict ||
        !ODMDictLookup(entry.payload, PageSizeAtom(), &ps)) {
      FatalSystemError(kODMFatalMissing);
    }
    bool real = false;
    Sorted(ArrayRealAt(ps, 0, &real), ArrayRealAt(ps, 1, &real), &s[i][0], &s[i][1]);
  }
  return std::fabs(s[0][0] - s[1][0]) <= 0.0001f && std::fabs(s[0][1] - s[1][1]) <= 0.0001f;
}

// Scores the slots or bins into *codes and puts the lowest code in *best. Returns 1 if that code
// has nothing in class 0 or 2, so failures of class 1 or 3 still count as success and are dealt
// with afterwards by MatchMedia.
int32_t MatchAttributes(ODMHandle newDict, const AttrDesc* desc, uint32_t* best, ODMHandle* codes) {
  bool input = !desc->output;
  ODMValue attributes;
  if (!ODMDictLookup(newDict, AttributesKey(input), &attributes)) attributes = ODMNullValue();
  bool positioned = MediaPositionRequested(newDict, input);
  int32_t position = -1;
  if (positioned) {
    ODMValue mp;
    ODMDictLookup(newDict, MediaPositionAtom(), &mp);
    position = mp.kind == kODMInteger ? ODMInteger(mp) : -1;
  }
  if (*codes && ODMDictCount(*codes) > 0) {
    // Codes from an earlier pass may belong to slots that are skipped now. The new dictionary is
    // made before the old one is freed, so *codes does not point at a freed one if making it
    // raises an error.
    ODMHandle old = *codes;
    *codes = NewODMDictionary();
    FreeODMDict(old);
  }
  if (!*codes) *codes = NewODMDictionary();
  if (ODMTracing(kODMTracePolicies)) {
    ODMTrace(kODMTracePolicies, input ? "Matching Media Requests\n" : "Matching Bin Requests\n");
    for (int32_t i = 0; i < desc->count; ++i) {
      ODMValue r;
      if (ODMDictLookup(newDict, desc->entries[i].key, &r)) {
        DumpODMValue(kODMTracePolicies, ODMAtomValue(desc->entries[i].key), 0);
        DumpODMValue(kODMTracePolicies, r, 0);
      }
    }
    if (positioned) ODMTrace(kODMTracePolicies, "MediaPosition %d\n", position);
  }
  *best = kWorstMatchCode;
  if (attributes.kind == kODMDict) {
    ODMDictWalk walk(attributes.payload);
    ODMHandle slot;
    ODMValue value;
    while (walk.Next(&slot, &value)) {
      HandlerFrame f;
      if (!RunProtected(f, [&] {
            int32_t n;
            // Keys that are not slot numbers, such as Priority, get no code.
            if (!ParseAtomInteger(slot, &n)) return;
            // With a position requested, other slots are left out of codes altogether. If that
            // slot does not exist, codes stays empty and *best stays at kWorstMatchCode.
            if (positioned && n != position) {
              ODMTrace(kODMTracePolicies, "Requested Media Position is %d, skipping slot %d\n", position, n);
              return;
            }
            bool matchAll = false;
            if (value.kind == kODMDict) {
              ODMValue m;
              matchAll = ODMDictLookup(value.payload, MatchAllAtom(), &m) && ODMIsTrue(m);
            } else if (value.kind != kODMNull) {
              FatalSystemError(kODMFatalWrongKind);
            }
            ODMTrace(kODMTracePolicies, input ? "Slot " : "Bin ");
            ODMTrace(kODMTracePolicies, "%d features\n", n);
            ODMTrace(kODMTracePolicies, "Failing matches (key|policy): \n");
            // A null entry still gets a code, the worst one, so that it is listed but ranks last.
            uint32_t code = value.kind == kODMDict ? ComputeSlotCode(newDict, desc, value, matchAll) : kWorstMatchCode;
            ODMDictReplace(*codes, slot, ODMIntegerValue(static_cast<int32_t>(code)));
            if (code == 0) {
              ODMTrace(kODMTracePolicies, "NONE\n");
            } else {
              ODMTrace(kODMTracePolicies, "code = 0x%x\n", code);
            }
            if (code < *best) *best = code;
          })) {
        ODMTrace(kODMTracePolicies, "MatchAttributes failure!\n");
        Reraise(f);
      }
    }
  }
  ODMTrace(kODMTracePolicies, *best == 0 ? "Matching succeeded!\n" : "Matching failed!\n");
  return MatchCodeClass(*best, 0) || MatchCodeClass(*best, 2) ? 0 : 1;
}

// Picks the key to blame in the configurationerror. The first entry of the descriptor is the
// default; MediaPosition takes its place when no slot scored better than the worst code and a
// position was requested.
void ReportMatchFailure(uint32_t best, const AttrDesc* desc) {
  ODMState* st = RequestState();
  ODMTrace(kODMTracePolicies, "configuration error: Determining correct key for ErrorInfo: ");
  bool input = !desc->output;
  ODMHandle key = desc->count > 0 ? desc->entries[0].key : AttributesKey(input);
  if (best == kWorstMatchCode) {
    if (input && MediaPositionRequested(st->newDict, 1)) key = MediaPositionAtom();
  } else {
    uint32_t c = 0;
    for (int32_t cls : {0, 1, 2, 3}) {
      c = MatchCodeClass(best, cls);
      if (c) break;
    }
    if (!c) FatalSystemError(kODMFatalBad);
    // Goes from the high bit down to find the earliest failed attribute. With three entries and a
    // class byte of 2, bit 1 is the first one set, which leads back to entry 3 - 1 - 1 = 1.
    for (int32_t bit = desc->count - 1; bit >= 0; --bit) {
      if (c & (1u << bit)) {
        key = desc->entries[desc->count - 1 - bit].key;
        break;
      }
    }
  }
  ODMValue v;
  bool have = ODMDictLookup(st->newDict, key, &v);
  ErrorRaised(key, have ? &v : nullptr, kErrConfigurationError, "Error in matching detected");
}

// Settles on one slot. A requested MediaPosition wins outright; otherwise the first suitable slot
// in Priority is taken, then the forced slot or a better one of its size, and last the first slot
// whose code equals best. If nothing fits, the result is the atom of kNoSlot.
ODMHandle ChooseSlot(ODMHandle newDict, int32_t input, ODMHandle forced, uint32_t best, ODMHandle codes,
                     ODMHandle attributes) {
  int32_t chosen = kNoSlot;
  if (input && MediaPositionRequested(newDict, input)) {
    ODMValue mp;
    ODMDictLookup(newDict, MediaPositionAtom(), &mp);
    chosen = ODMInteger(mp);
  } else {
    ODMHandle candidate = forced;
    uint32_t target = best;
    if (forced) {
      ODMValue fc;
      if (!ODMDictLookup(codes, forced, &fc)) FatalSystemError(kODMFatalMissing);
      target = CodeOf(fc);
      // The forced slot fixes only the page size. Another slot of that size with a lower code
      // serves the rest of the request better, so it takes over and its code becomes the target.
      ODMDictWalk walk(codes);
      ODMHandle slot;
      ODMValue v;
      while (walk.Next(&slot, &v)) {
        if (CodeOf(v) < target && SamePageSize(slot, forced, attributes)) {
          candidate = slot;
          target = CodeOf(v);
        }
      }
    }
    int32_t n;
    if (candidate && ParseAtomInteger(candidate, &n)) chosen = n;
    ODMValue priority;
    if (attributes && ODMDictLookup(attributes, PriorityAtom(), &priority) && priority.kind == kODMArray) {
      int32_t count = ODMArrayLength(priority.payload);
      for (int32_t i = 0; i < count; ++i) {
        ODMValue e, c;
        ODMArrayGet(priority.payload, i, &e);
        if (e.kind != kODMInteger) continue;
        ODMHandle atom = ExistingSlotAtom(ODMInteger(e));
        // Priority only breaks ties. With codes 0x400, 0 and 0 for slots 0, 1 and 2, a best of 0
        // and Priority [0 2 1], slot 0 is passed over and slot 2 is chosen.
        if (!atom || !ODMDictLookup(codes, atom, &c) || CodeOf(c) != target) continue;
        if (forced && !SamePageSize(atom, forced, attributes)) continue;
        chosen = ODMInteger(e);
        break;
      }
    }
  }
  if (chosen == kNoSlot) {
    ODMDictWalk walk(codes);
    ODMHandle slot;
    ODMValue v;
    while (walk.Next(&slot, &v)) {
      int32_t n;
      if (CodeOf(v) == best && ParseAtomInteger(slot, &n)) {
        chosen = n;
        break;
      }
    }
  }
  ODMTrace(kODMTracePolicies, "\n***Choosing slot %d\n", chosen);
  return IntegerAtom(chosen);
}

// Looks for a substitute page size among slots with class 3 failures and none in class 0 or 2, by
// difference in area. For 612 x 792, a 595 x 842 slot is 16286 away and a 792 x 1224 slot 484704
// away. The first is nearest, but only the second covers both sides, so policies 4 and 6 take it.
// The result is null when no slot qualifies.
ODMHandle ForcePageSizeSlot(ODMHandle newDict, ODMHandle codes) {
  int32_t policy = PolicyFor(newDict, PageSizeAtom());
  ODMTrace(kODMTracePolicies, "Forcing page size as a result of policy %d\n", policy);
  ODMValue ps;
  if (!ODMDictLookup(newDict, PageSizeAtom(), &ps)) FatalSystemError(kODMFatalMissing);
  float rw, rh;
  bool real = false;
  Sorted(ArrayRealAt(ps, 0, &real), ArrayRealAt(ps, 1, &real), &rw, &rh);
  float bestNearest = 2.0e9f, bestLarger = 2.0e9f;
  ODMHandle nearest = kODMNullHandle, larger = kODMNullHandle;
  ODMDictWalk walk(codes);
  ODMHandle slot;
  ODMValue v;
  while (walk.Next(&slot, &v)) {
    uint32_t c = CodeOf(v);
    if (!MatchCodeClass(c, 3) || MatchCodeClass(c, 0) || MatchCodeClass(c, 2)) continue;
    float w, h;
    SlotPageSize(newDict, slot, true, &w, &h);
    float d = std::fabs(w * h - rw * rh);
    if (d < bestLarger && w >= rw && h >= rh && !(w == rw && h == rh)) {
      larger = slot;
      bestLarger = d;
    }
    if (d < bestNearest) {
      nearest = slot;
      bestNearest = d;
    }
  }
  // When no slot covers the request, policies 4 and 6 fall back to the nearest one.
  ODMHandle result = larger && (policy == 4 || policy == 6) ? larger : nearest;
  int32_t n = -1;
  if (result) ParseAtomInteger(result, &n);
  ODMTrace(kODMTracePolicies, "Force PageSize slot chosen: %d\n", n);
  return result;
}

// Brings the device's present attributes into the request, so that the next matching pass sees
// media changed while policy 2 was handled. If the device reports none, the request stays as it
// was.
void UpdateAttributes(ODMHandle newDict, int32_t input) {
  ODMHandle key = AttributesKey(input);
  ODMValue v;
  if (!ODMDictLookup(newDict, key, &v)) FatalSystemError(kODMFatalMissing);
  ODMOwned state(ODMDictValue(NewODMDictionary()));
  GetOutDevParams(state.get().payload, kOutDevUpdateAttributes);
  if (!ODMDictLookup(state.get().payload, key, &v)) return;
  ODMOwned parsed(ODMDictValue(NewODMDictionary()));
  ParseFeature(RequestState()->previousNewDict, key, v, parsed.get().payload);
  ODMTrace(kODMTraceMerge, "Merging in updated %s attributes...", input ? "input" : "output");
  MergeAllLevels(parsed.get().payload, newDict);
}

// Runs the whole choice for input or output: match, let policies 2 and 1 alter the request and
// match again, report a failure, let policy 3 force a page size, choose the slot, and last apply
// policy 1 to the requests the best code ignores. Codes and slot are left in record.
void MatchMedia(int32_t input, SlotChoice* record) {
  ODMState* st = RequestState();
  const AttrDesc* desc = AttrDescOf(input);
  st->attrKeyCount = desc->count;
  uint32_t best = kWorstMatchCode;
  bool triedPolicy2 = false, ok = false;
  for (int32_t pass = 0; pass < kMaxMatchPasses; ++pass) {
    ok = MatchAttributes(st->newDict, desc, &best, &record->codes) != 0;
    if (ok) break;
    bool positioned = MediaPositionRequested(st->newDict, input);
    int32_t positionPolicy = positioned ? PolicyFor(st->newDict, MediaPositionAtom()) : -1;
    if (AnySlotWithClass2Only(record->codes) || (positioned && positionPolicy == 2)) {
      // Policy 2 is tried once per call; if matching still fails for the same reason, the failure
      // is reported.
      if (triedPolicy2) break;
      triedPolicy2 = true;
      std::vector<ODMHandle> keys;
      for (int32_t i = 0; i < desc->count; ++i) {
        // Lists every attribute under policy 2, not only those that failed.
        if (PolicyFor(st->newDict, desc->entries[i].key) == 2) keys.push_back(desc->entries[i].key);
      }
      if (positioned && positionPolicy == 2) keys.push_back(MediaPositionAtom());
      if (keys.empty()) FatalSystemError(kODMFatalNull);
      PolicyInvocation inv;
      Invoke(2, keys, record, &inv);
      // A result here ends the matching with ok still false, so the failure is reported. Without
      // one, the attributes are read again for another pass.
      if (inv.result) break;
      ODMTrace(kODMTracePolicies, "Updating Attributes to reflect new values.\n");
      UpdateAttributes(st->newDict, input);
    } else if (positioned && positionPolicy == 1) {
      PolicyInvocation inv;
      Invoke(1, {MediaPositionAtom()}, record, &inv);
    } else {
      break;
    }
  }
  if (!ok) ReportMatchFailure(best, desc);
  ODMHandle forced = kODMNullHandle;
  // No slot has the requested size within tolerance under class 3 rules, so the policy code
  // supplies the slot that sets the size. ChooseSlot may still swap it for another of the same
  // size.
  if (MatchCodeClass(best, 3)) {
    PolicyInvocation inv;
    Invoke(3, {PageSizeAtom()}, record, &inv);
    forced = inv.result;
  }
  ODMValue attributes;
  if (!ODMDictLookup(st->newDict, AttributesKey(input), &attributes) || attributes.kind != kODMDict) {
    attributes = ODMNullValue();
  }
  record->slot = ChooseSlot(st->newDict, input, forced, best, record->codes, attributes.payload);
  uint32_t class1 = MatchCodeClass(best, 1);
  if (class1) {
    std::vector<ODMHandle> keys;
    for (int32_t i = 0; i < desc->count; ++i) {
      const AttrEntry& e = desc->entries[i];
      ODMValue r;
      if ((class1 & e.bit) && ODMDictLookup(st->newDict, e.key, &r) && PolicyFor(st->newDict, e.key) == 1) {
        keys.push_back(e.key);
      }
    }
    // Passes the chosen slot in a separate record without codes, so record itself is not exposed
    // to this call. The slot must be chosen before this point.
    SlotChoice chosen{record->slot, kODMNullHandle};
    PolicyInvocation inv;
    Invoke(1, keys, &chosen, &inv);
  }
}
