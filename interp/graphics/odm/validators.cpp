// Key validators: the registry of what each page-device key accepts, the table of the 62 known keys, and the insert procedures that store transformed values.
#include "interp/graphics/odm/validators.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "interp/base/errors.h"
#include "interp/base/memref.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/convert.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/graphics/odm/keys.h"
#include "interp/graphics/odm/media.h"
#include "interp/graphics/odm/odmerror.h"
#include "interp/graphics/odm/trace.h"
#include "interp/memory/heaps.h"
#include "interp/stream/format.h"

namespace {

// Page-device values are checked here against a registry that maps a key atom to a validator and
// an optional insert procedure. ValidateFeature is the main path: it finds the key's record,
// filling it from the sorted table on first use, runs the validator under a handler and returns
// the insert procedure to the caller. Validators return on success and raise on failure.
// Validators for attribute dictionaries come back through ValidateFeature for the entries inside.
// The registry lives in shared statics, and the functions that register or look up keys create it
// on demand.
struct ParseRecord {
  ODMValidProc valid;
  ODMInsertProc insert;
};

struct ValidatorStatics {
  ODMHandle registry;
  // Zero until the kind is registered. FindRecord compares against it before treating a payload as
  // a ParseRecord.
  uint32_t parseKind;
};
ODMStatics<ValidatorStatics> g_val;

// Callers read payloads straight after their checks and so depend on this not returning. The trace
// text goes through "%s" so that a percent sign in it is not taken as a conversion.
[[noreturn]] void Raise(int32_t code, const char* trace = nullptr) {
  if (trace) ODMTrace(kODMTraceAlways, "%s", trace);
  RaiseError(code);
}

// A missing allocator and a failed allocation both end in limitcheck, so the result is never null.
// The caller owns the record until it is placed in a value.
ParseRecord* NewRecord(ParseRecord r) {
  Allocator* a = SystemAllocator();
  auto* p = static_cast<ParseRecord*>(a ? a->ops->Alloc(a, sizeof(ParseRecord)) : nullptr);
  if (!p) RaiseError(kErrLimitCheck);
  *p = r;
  return p;
}

void FreeRecord(ParseRecord* p) {
  Allocator* a = SystemAllocator();
  if (p && a) a->ops->Free(a, p);
}

// Valid just for values of the registered parse kind, whose payload is a reference to a record.
ParseRecord* ParseRecordOf(ODMValue v) { return static_cast<ParseRecord*>(RefToPtr(v.payload)); }

void ParseKindCopy(const ODMValue* source, ODMValue* destination) {
  *destination = *source;
  // A copied value gets a record of its own; sharing one would let ParseKindFree release it twice.
  // A zero payload has no record and stays zero.
  if (source->payload) destination->payload = PtrToRef(NewRecord(*ParseRecordOf(*source)));
}
void ParseKindFree(ODMValue value) { FreeRecord(ParseRecordOf(value)); }
void ParseKindPrint(ODMValue value, StreamRecord* s) {
  ParseRecord* r = ParseRecordOf(value);
  StreamPrintf(s, "parseKind: %3d, validProc addr: %lx, insertProc addr: %lx\n", value.kind,
               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(r ? r->valid : nullptr)),
               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(r ? r->insert : nullptr)));
}

// Gives null both for an absent key and for an entry of another kind. RegisterParseKind changes an
// entry by writing through the returned pointer.
ParseRecord* FindRecord(ODMHandle key) {
  ODMValue v;
  if (!ODMDictLookup(g_val->registry, key, &v) || v.kind != g_val->parseKind) return nullptr;
  return ParseRecordOf(v);
}

// --- kind checks -----------------------------------------------------------------------

// Ranges: 0 any, 1 greater than 0, 2 at least 0.
bool IsKind(ODMValue v, uint32_t kind, int32_t range, int32_t* error) {
  *error = kErrTypeCheck;
  switch (kind) {
    case kODMInteger: {
      if (v.kind != kODMInteger) return false;
      int32_t n = ODMInteger(v);
      if ((range == 2 && n < 0) || (range == 1 && n <= 0)) {
        *error = kErrRangeCheck;
        return false;
      }
      return true;
    }
    case kODMReal: {
      if (v.kind != kODMReal) return false;
      // The test works on the bits of the float. Negative numbers have the top bit set, so -1.0 is
      // 0xBF800000 and fails range 2, while negative zero is exactly 0x80000000 and passes as
      // zero. For range 1 the signed view is zero or below for both zeros and for negative
      // numbers.
      if ((range == 2 && v.payload > 0x80000000u) || (range == 1 && static_cast<int32_t>(v.payload) <= 0)) {
        *error = kErrRangeCheck;
        return false;
      }
      return true;
    }
    case kODMFirstRegisteredKind:
      // This kind stands for the whole group of registered kinds, so a value at or above it
      // matches.
      return v.kind >= kODMFirstRegisteredKind;
    default:
      return v.kind == kind;
  }
}

// A wrong kind raises only with the raise flag; a range failure always.
bool CheckDictKind(ODMValue v, uint32_t kind, bool raise, int32_t range) {
  int32_t error;
  if (IsKind(v, kind, range, &error)) return true;
  // Returning false lets a caller try a second kind. A range failure means the kind was right, so
  // trying another would only hide the real error: a real of -2.0 raises rangecheck at once.
  if (raise || error == kErrRangeCheck) Raise(error, "Error raised in CheckDictKind\n");
  return false;
}

// Both ends are included: with n of 4, the values 0 to 4 pass, and -1 and 5 raise rangecheck. A
// value that is not an integer raises typecheck.
void CheckIntRange0ToN(ODMValue v, int32_t n) {
  CheckDictKind(v, kODMInteger, true, 2);
  if (ODMInteger(v) > n) Raise(kErrRangeCheck, "Error raised in CheckIntRange0ToN\n");
}

ODMValue ValueElement(ODMValue array, int32_t i) {
  ODMValue e;
  ODMArrayGet(array.payload, i, &e);
  return e;
}

// The array must have exactly end elements: the first start of them numbers, the rest null. With
// start 2 and end 4, [600 600 null null] passes.
void CheckNumArrayN(ODMValue value, int32_t start, int32_t end, int32_t range, bool realOnly, bool intOnly) {
  CheckDictKind(value, kODMArray, true, 0);
  if (!value.payload) Raise(kErrRangeCheck, "CheckNumArrayN: NIL array\n");
  if (ODMArrayLength(value.payload) != end || end == 0) Raise(kErrRangeCheck, "CheckNumArrayN: Bad Array length!\n");
  for (int32_t i = start; i < end; ++i) {
    if (ValueElement(value, i).kind != kODMNull) {
      ODMTrace(kODMTraceAlways, "CheckNumArrayN: wrong kinds for elements #%d!\n", i);
      RaiseError(kErrRangeCheck);
    }
  }
  for (int32_t i = 0; i < start; ++i) {
    ODMValue e = ValueElement(value, i);
    if (intOnly) {
      CheckDictKind(e, kODMInteger, true, range);
    } else if (realOnly) {
      CheckDictKind(e, kODMReal, true, range);
    } else if (!CheckDictKind(e, kODMReal, false, range)) {
      CheckDictKind(e, kODMInteger, true, range);
    }
  }
}

bool IsNull(ODMValue v) { return v.kind == kODMNull; }

// --- validators --------------------------------------------------------------------------

void CheckBoolean(ODMHandle, ODMValue v) { CheckDictKind(v, kODMBoolean, true, 0); }
void CheckIntegerTo4(ODMHandle, ODMValue v) { CheckIntRange0ToN(v, 4); }
void CheckIntegerTo3(ODMHandle, ODMValue v) { CheckIntRange0ToN(v, 3); }
void CheckNonNegativeInteger(ODMHandle, ODMValue v) { CheckDictKind(v, kODMInteger, true, 2); }
void CheckLeadingEdge(ODMHandle, ODMValue v) {
  if (!IsNull(v)) CheckIntRange0ToN(v, 3);
}
// A dictionary is accepted without looking at its entries; other kinds must pass CheckPSCarried.
void CheckFaxOptions(ODMHandle key, ODMValue v) {
  if (v.kind != kODMDict) CheckPSCarried(key, v);
}
void CheckNullOrString(ODMHandle, ODMValue v) {
  if (!IsNull(v)) CheckDictKind(v, kODMString, true, 0);
}
void CheckNullOrNonNegativeInteger(ODMHandle, ODMValue v) {
  if (!IsNull(v)) CheckDictKind(v, kODMInteger, true, 2);
}
void CheckMediaWeight(ODMHandle, ODMValue v) {
  // A negative real raises inside this call, so the integer check below sees values that are
  // neither null nor real.
  if (IsNull(v) || CheckDictKind(v, kODMReal, false, 2)) return;
  CheckDictKind(v, kODMInteger, true, 2);
}
void CheckAtomOrString(ODMHandle, ODMValue v) {
  if (!CheckDictKind(v, kODMAtom, false, 0)) CheckDictKind(v, kODMString, true, 0);
}
void CheckNullAtomOrString(ODMHandle key, ODMValue v) {
  if (!IsNull(v)) CheckAtomOrString(key, v);
}
void CheckTwoNumbers(ODMHandle, ODMValue v) { CheckNumArrayN(v, 2, 2, 0, false, false); }
// Null passes; otherwise exactly four numbers, none below zero, are needed.
void CheckImagingBBox(ODMHandle, ODMValue v) {
  if (!IsNull(v)) CheckNumArrayN(v, 4, 4, 2, false, false);
}

void ValidatePageSize(ODMHandle, ODMValue v) {
  CheckDictKind(v, kODMArray, true, 0);
  if (!v.payload) Raise(kErrRangeCheck, "ValidatePageSize: NIL array\n");
  int32_t n = ODMArrayLength(v.payload);
  // Two elements is the plain form. Five is the length InsertPageSize stores, so a stored page
  // size can be validated again.
  if (n != 2 && n != 5) Raise(kErrRangeCheck, "ValidatePageSize: BAD array length!\n");
  // Just the width and height positions are checked, and both must be above zero: [612 792] passes
  // and [612 0] raises rangecheck.
  for (int32_t i = 0; i < 2; ++i) {
    ODMValue e = ValueElement(v, i);
    if (!CheckDictKind(e, kODMInteger, false, 1)) CheckDictKind(e, kODMReal, true, 1);
  }
}

void ValidatePolicies(ODMHandle, ODMValue v) {
  CheckDictKind(v, kODMDict, true, 0);
  if (!v.payload) Raise(kErrRangeCheck, "ValidatePolicies -- Policy Dict is NIL!\n");
  HandlerFrame f;
  // The handler is here to add a trace line; Reraise then passes the same error on. The PageSize
  // policy may run from 0 to 7, other policies from 0 to 2, and the PolicyReport entry must
  // satisfy CheckPSCarried.
  if (!RunProtected(f, [&] {
        ODMDictWalk walk(v.payload);
        ODMHandle key;
        ODMValue e;
        while (walk.Next(&key, &e)) {
          if (key == PolicyReportAtom()) {
            CheckPSCarried(key, e);
          } else if (key == PageSizeAtom()) {
            CheckIntRange0ToN(e, 7);
          } else {
            CheckIntRange0ToN(e, 2);
          }
        }
      })) {
    ODMTrace(kODMTraceAlways, "ValidatePolicies -- sub level key has bad syntax!\n");
    Reraise(f);
  }
}

void ValidatePCMStr(ODMHandle, ODMValue v) {
  if (!CheckDictKind(v, kODMString, false, 0)) CheckDictKind(v, kODMAtom, true, 0);
  if (!v.payload) {
    Raise(kErrRangeCheck, v.kind == kODMString ? "ValidatePCMStr -- NULL ODMString\n" : "ValidatePCMStr -- NULL Atom\n");
  }
  int32_t n = ODMAtomLength(v.payload);
  if (n <= 0) Raise(kErrRangeCheck, "ValidatePCMStr -- Bad ODMString/Atom length\n");
  // The limit keeps the text within the 64-byte buffer; a longer name skips the comparison and
  // ends in rangecheck.
  if (n <= 63) {
    char text[64];
    ODMAtomText(v.payload, text);
    for (const char* model : {"DeviceGray", "DeviceRGB", "DeviceCMY", "DeviceCMYK", "DeviceRGBK"}) {
      if (std::strncmp(text, model, static_cast<size_t>(n)) == 0) return;
    }
  }
  Raise(kErrRangeCheck, "ValidatePCMStr -- invalid Process Color Model Entry!\n");
}

// Built-in kinds pass whatever their content; registered kinds raise typecheck.
void CheckProductData(ODMHandle, ODMValue v) {
  if (v.kind >= kODMFirstRegisteredKind) RaiseError(kErrTypeCheck);
}

void ValidateStrOrAtomArray(ODMHandle, ODMValue v) {
  CheckDictKind(v, kODMArray, true, 0);
  if (!v.payload) Raise(kErrRangeCheck, "ValidateStrOrAtomArray -- NIL ODMArray!\n");
  int32_t n = ODMArrayLength(v.payload);
  // An empty array passes, as there is no element to refuse.
  for (int32_t i = 0; i < n; ++i) {
    ODMValue e = ValueElement(v, i);
    if (!CheckDictKind(e, kODMString, false, 0)) CheckDictKind(e, kODMAtom, true, 0);
  }
}

void CheckSlotOrBin(ODMValue v) {
  if (IsNull(v)) return;
  if (v.kind != kODMDict) Raise(kErrTypeCheck, "CheckSlotOrBin -- bad ODMValue kind for slot/bin!\n");
  ODMDictWalk walk(v.payload);
  ODMHandle key;
  ODMValue e;
  while (walk.Next(&key, &e)) {
    // PageSize is handled apart because a slot takes exactly two positive numbers, without the
    // five-element form that ValidatePageSize allows. Other keys go back through ValidateFeature,
    // whose returned insert procedure is not needed here.
    if (key == PageSizeAtom()) {
      CheckNumArrayN(e, 2, 2, 1, false, false);
    } else {
      ValidateFeature(key, e);
    }
  }
}

void ValidateAttributes(ODMHandle key, ODMValue v) {
  bool input = key == InputAttributesAtom();
  // The same validator serves input and output attributes, but null is accepted for the input key
  // alone.
  if (input && IsNull(v)) return;
  CheckDictKind(v, kODMDict, true, 0);
  if (!v.payload) Raise(kErrRangeCheck, "Validate Attributes: attributeDict is nil!\n");
  ODMDictWalk walk(v.payload);
  ODMHandle k;
  ODMValue e;
  while (walk.Next(&k, &e)) {
    if (k == PriorityAtom()) {
      CheckDictKind(e, kODMArray, true, 0);
      // A nil Priority array counts as length zero and passes; otherwise its elements must be
      // integers of at least 0.
      int32_t n = e.payload ? ODMArrayLength(e.payload) : 0;
      for (int32_t i = 0; i < n; ++i) CheckDictKind(ValueElement(e, i), kODMInteger, true, 2);
    } else if (IsSlotEntry(k, e)) {
      CheckSlotOrBin(e);
    } else {
      Raise(kErrUndefined, "ValidateAttributes -- undefined Entries!\n");
    }
  }
}

// --- insert procedures ---------------------------------------------------------------------

void DropEntry(ODMHandle, ODMHandle, ODMValue, ODMHandle) {}

// The element is copied before it is stored, so the new array does not take over a value belonging
// to the source. The index is the same in both arrays.
void CopyElement(ODMHandle from, int32_t i, ODMHandle to) {
  ODMValue e, copy;
  ODMArrayGet(from, i, &e);
  CopyODMValue(&e, &copy);
  ODMArrayReplace(to, i, copy);
}

void CopyPrivate(ODMHandle from, ODMHandle to) {
  ODMValue e, copy;
  ODMArrayGetPrivate(from, &e);
  if (e.kind == kODMNull) return;
  CopyODMValue(&e, &copy);
  ODMArrayReplacePrivate(to, copy);
}

// Expects a value that has passed ValidatePageSize, since elements 0 and 1 are read without a
// length check. The result has five elements; the last three stay as NewODMArray left them, even
// when the source had five. ODMOwned holds the array until take() gives it to the dictionary.
void InsertPageSize(ODMHandle, ODMHandle key, ODMValue value, ODMHandle target) {
  ODMOwned array(ODMArrayValue(NewODMArray(5)));
  for (int32_t i = 0; i < 2; ++i) CopyElement(value.payload, i, array.get().payload);
  CopyPrivate(value.payload, array.get().payload);
  ODMDictPut(target, key, array.take());
}

float RealOf(ODMHandle array, int32_t i) {
  ODMValue e;
  ODMArrayGet(array, i, &e);
  // A null or other non-number counts as 0, so the comparison in InsertDeviceAdjusted needs no
  // kind checks.
  return ODMIsNumber(e) ? ODMNumber(e) : 0.0f;
}

// Stores four elements: the requested pair, then an adjusted pair. The second pair comes from the
// value itself if it carries one, else from the previous entry if its requested pair is the same,
// else it repeats the request. So [600 600] alone becomes [600 600 600 600], but after a previous
// [600 600 590 595] it becomes [600 600 590 595].
void InsertDeviceAdjusted(ODMHandle previous, ODMHandle key, ODMValue value, ODMHandle target) {
  ODMOwned array(ODMArrayValue(NewODMArray(4)));
  ODMHandle a = array.get().payload, v = value.payload;
  for (int32_t i = 0; i < 2; ++i) CopyElement(v, i, a);
  CopyPrivate(v, a);
  ODMHandle from = v;
  int32_t first = 0;
  ODMValue e2, e3;
  if (ODMArrayLength(v) == 4) {
    ODMArrayGet(v, 2, &e2);
    ODMArrayGet(v, 3, &e3);
  }
  ODMValue old;
  // e2 and e3 are filled just for a length of 4, so the length test must come first. Two nulls
  // mean that no adjusted pair was given.
  if (ODMArrayLength(v) == 4 && !(e2.kind == kODMNull && e3.kind == kODMNull)) {
    first = 2;
  } else if (previous && ODMDictLookup(previous, key, &old)) {
    // The old entry is checked for shape before its payload and elements are read; a malformed one
    // raises here.
    CheckHWResOrMargins(key, old);
    // The tolerance of 0.0001 lets an integer match an equal real despite small rounding
    // differences. If the request changed, the old adjustment no longer applies.
    if (ODMArrayLength(old.payload) == 4 && std::fabs(RealOf(old.payload, 0) - RealOf(v, 0)) <= 0.0001f &&
        std::fabs(RealOf(old.payload, 1) - RealOf(v, 1)) <= 0.0001f) {
      from = old.payload;
      first = 2;
    }
  }
  for (int32_t i = 0; i < 2; ++i) {
    ODMValue e, copy;
    ODMArrayGet(from, first + i, &e);
    CopyODMValue(&e, &copy);
    ODMArrayReplace(a, 2 + i, copy);
  }
  ODMDictPut(target, key, array.take());
}

// --- the table -------------------------------------------------------------------------------

struct TableRow {
  const char* name;
  ODMValidProc valid;
  ODMInsertProc insert;
};

// Rows must stay in byte order by name because FindRow does a binary search. Capitals sort before
// small letters, so InSlot precedes InputAttributes, and a space sorts before letters. A null
// insert means the key has no insert procedure of its own.
const TableRow kValidatorTable[] = {
    {"AdvanceDistance", CheckNonNegativeInteger, nullptr},
    {"AdvanceMedia", CheckIntegerTo4, nullptr},
    {"BeginPage", CheckPSCarried, nullptr},
    {"Bind", CheckIntegerTo4, nullptr},
    {"Booklet", CheckBoolean, nullptr},
    {"Collate", CheckBoolean, nullptr},
    {"CutMedia", CheckIntegerTo4, nullptr},
    {"DeferredMediaSelection", CheckBoolean, nullptr},
    {"Duplex", CheckBoolean, nullptr},
    {"EndPage", CheckPSCarried, nullptr},
    {"ExitJamRecovery", CheckBoolean, nullptr},
    {"FailedKeyPolicyDict", AcceptAnything, DropEntry},
    {"FaxOptions", CheckFaxOptions, nullptr},
    {"Fold", CheckIntegerTo4, nullptr},
    {"HWResolution", CheckHWResOrMargins, InsertDeviceAdjusted},
    {"ImageShift", CheckTwoNumbers, nullptr},
    {"ImagingBBox", CheckImagingBBox, nullptr},
    {"InSlot", CheckNonNegativeInteger, DropEntry},
    {"InputAttributes", ValidateAttributes, nullptr},
    {"InsertSheet", CheckBoolean, nullptr},
    {"Install", CheckPSCarried, nullptr},
    {"Jog", CheckIntegerTo3, nullptr},
    {"Laminate", CheckBoolean, nullptr},
    {"LeadingEdge", CheckLeadingEdge, nullptr},
    {"ManualFeed", CheckBoolean, nullptr},
    {"ManualFeedTimeout", CheckNonNegativeInteger, nullptr},
    {"Margins", CheckHWResOrMargins, InsertDeviceAdjusted},
    {"MatchAll", CheckBoolean, nullptr},
    {"MediaClass", CheckNullOrString, nullptr},
    {"MediaColor", CheckNullOrString, nullptr},
    {"MediaPosition", CheckNullOrNonNegativeInteger, nullptr},
    {"MediaType", CheckNullOrString, nullptr},
    {"MediaWeight", CheckMediaWeight, nullptr},
    {"MirrorPrint", CheckBoolean, nullptr},
    {"NegativePrint", CheckBoolean, nullptr},
    {"NumCopies", CheckNullOrNonNegativeInteger, nullptr},
    {"Orientation", CheckIntegerTo3, nullptr},
    {"OutSlot", CheckNonNegativeInteger, DropEntry},
    {"OutputAttributes", ValidateAttributes, nullptr},
    {"OutputDevice", CheckAtomOrString, nullptr},
    {"OutputFaceUp", CheckBoolean, nullptr},
    {"OutputPage", CheckBoolean, nullptr},
    {"OutputType", CheckNullOrString, nullptr},
    {"PageDeviceName", CheckNullAtomOrString, nullptr},
    {"PageOffset", CheckTwoNumbers, nullptr},
    {"PageSize", ValidatePageSize, InsertPageSize},
    {"Policies", ValidatePolicies, nullptr},
    {"PostRenderingEnhance", CheckBoolean, nullptr},
    {"PreRenderingEnhance", CheckBoolean, nullptr},
    {"ProcessColorModel", ValidatePCMStr, nullptr},
    {"Product Data", CheckProductData, nullptr},
    {"Report Page Info", CheckBoolean, nullptr},
    {"RollFedMedia", CheckBoolean, nullptr},
    {"SeparationColorNames", ValidateStrOrAtomArray, nullptr},
    {"SeparationOrder", ValidateStrOrAtomArray, nullptr},
    {"Separations", CheckBoolean, nullptr},
    {"Signature", CheckBoolean, nullptr},
    {"SlipSheet", CheckIntegerTo4, nullptr},
    {"Staple", CheckIntegerTo4, nullptr},
    {"TraySwitch", CheckBoolean, nullptr},
    {"Trim", CheckIntegerTo4, nullptr},
    {"Tumble", CheckBoolean, nullptr},
    {nullptr, nullptr, nullptr},
};
// The subtraction leaves out the closing null row, which must not be compared by name.
constexpr int32_t kTableRows = static_cast<int32_t>(sizeof kValidatorTable / sizeof kValidatorTable[0]) - 1;
static_assert(kTableRows == 62, "the table knows 62 keys");

// Byte order, the shorter text first when one is a prefix of the other.
int32_t CompareText(const char* a, int32_t na, const char* b) {
  // The first text comes with a length and need not be terminated; the second is a table name
  // ending in zero.
  int32_t nb = static_cast<int32_t>(std::strlen(b));
  int32_t c = std::memcmp(a, b, static_cast<size_t>(na < nb ? na : nb));
  if (c != 0) return c;
  // ManualFeed against ManualFeedTimeout agrees over the first 10 bytes, and 10 is less than 17,
  // so the result is -1.
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

int32_t FindRow(const char* text, int32_t length) {
  // Both bounds lie just outside the rows still in question, so neither is compared again. The
  // first probe is (-1 + 62) / 2 = 30. The search ends when the probe falls on a bound; with -1
  // and 0 the division truncates to 0, which is the upper one.
  int32_t lower = -1, upper = kTableRows;
  for (int32_t probe = (lower + upper) / 2; probe != lower && probe != upper; probe = (lower + upper) / 2) {
    int32_t c = CompareText(text, length, kValidatorTable[probe].name);
    if (c == 0) return probe;
    if (c > 0) {
      lower = probe;
    } else {
      upper = probe;
    }
  }
  return -1;
}

}  // namespace

// Paired in the table with DropEntry for FailedKeyPolicyDict, so that key may hold anything and is
// not stored by its insert procedure.
void AcceptAnything(ODMHandle, ODMValue) {}

void CheckPSCarried(ODMHandle, ODMValue v) {
  ODMValue inner;
  // The extracted value is not used; what matters is that the extraction succeeds.
  if (!GetPSCarriedValue(v, &inner)) RaiseError(kErrTypeCheck);
}

void CheckHWResOrMargins(ODMHandle key, ODMValue v) {
  CheckDictKind(v, kODMArray, true, 0);
  if (!v.payload) Raise(kErrRangeCheck, "CheckHWResOrMargins: NIL array\n");
  int32_t n = ODMArrayLength(v.payload);
  if (n != 2 && n != 4) Raise(kErrRangeCheck, "CheckHWResOrMargins: Bad array length!\n");
  int32_t numeric = 4;
  // An adjusted pair of two nulls counts as absent, leaving two numbers to check. If just one of
  // them is null, numeric stays 4 and the null fails as a number. For a length of 2 the first test
  // keeps elements 2 and 3 from being read.
  if (n == 2 || (ValueElement(v, 2).kind == kODMNull && ValueElement(v, 3).kind == kODMNull)) numeric = 2;
  // Resolutions must not be negative, while margins may be.
  CheckNumArrayN(v, numeric, n, key == HWResolutionAtom() ? 2 : 0, false, false);
}

void EnsureValidatorRegistry() {
  if (g_val->registry) return;
  // Tested apart from the registry, so that if creating the dictionary fails, the next call does
  // not register a second kind.
  if (!g_val->parseKind) g_val->parseKind = RegisterODMKind(ParseKindCopy, ParseKindFree, ParseKindPrint);
  g_val->registry = NewODMDictionary();
}

// Returns the validator that was in place, or null for a new key. On an existing record the
// validator is replaced, but the insert procedure is filled in just when there was none, so one
// already set stays.
ODMValidProc RegisterParseKind(ODMHandle key, ODMValidProc valid, ODMInsertProc insert) {
  EnsureValidatorRegistry();
  if (ParseRecord* r = FindRecord(key)) {
    ODMValidProc previous = r->valid;
    if (valid != previous) r->valid = valid;
    if (!r->insert) r->insert = insert;
    return previous;
  }
  ParseRecord* r = NewRecord(ParseRecord{valid, insert});
  // From here the record belongs to the registry entry, whose kind frees it through ParseKindFree.
  ODMDictPut(g_val->registry, key, ODMValue{g_val->parseKind, PtrToRef(r)});
  return nullptr;
}

ODMValidProc RegisterValidator(ODMHandle key, ODMValidProc valid) { return RegisterParseKind(key, valid, nullptr); }

// Lets a validator registered earlier win over the table. The first call installs the table's
// validator and returns the earlier one; if they differ, the second call puts the earlier one
// back. The table's insert procedure still fills an empty place.
void RegisterTableKey(const char* text, ODMValidProc valid, ODMInsertProc insert) {
  ODMAtomHold atom(text, static_cast<int32_t>(std::strlen(text)));
  ODMValidProc earlier = RegisterParseKind(atom.get(), valid, insert);
  if (earlier && earlier != valid) RegisterParseKind(atom.get(), earlier, insert);
}

bool RegisterKeyByText(const char* text, int32_t length) {
  int32_t row = FindRow(text, length);
  if (row < 0) return false;
  // The name is taken from the table rather than from text, because RegisterTableKey measures it
  // with strlen and text is bounded by length.
  RegisterTableKey(kValidatorTable[row].name, kValidatorTable[row].valid, kValidatorTable[row].insert);
  return true;
}

// Registers the table keys that at least one device dictionary holds. The rest wait until
// ValidateFeature meets them.
void RegisterDeviceKeyValidators(ODMHandle devices) {
  EnsureValidatorRegistry();
  for (int32_t row = 0; row < kTableRows; ++row) {
    const char* name = kValidatorTable[row].name;
    bool held = false;
    ODMDictWalk walk(devices);
    ODMHandle key;
    ODMValue v, e;
    // A new walk starts for each row and stops at the first dictionary holding the name; entries
    // that are not dictionaries are passed over.
    while (!held && walk.Next(&key, &v)) {
      held = v.kind == kODMDict && ODMDictLookupText(v.payload, name, static_cast<int32_t>(std::strlen(name)), &e);
    }
    if (held) RegisterTableKey(name, kValidatorTable[row].valid, kValidatorTable[row].insert);
  }
}

// Looks at the registry and not at the table, so a table key that has not been registered yet
// gives false.
bool KeyHasValidator(ODMHandle key) {
  EnsureValidatorRegistry();
  return FindRecord(key) != nullptr;
}

ODMInsertProc ValidateFeature(ODMHandle key, ODMValue value) {
  EnsureValidatorRegistry();
  ParseRecord* r = FindRecord(key);
  if (!r) {
    int32_t n = ODMAtomLength(key);
    char text[64];
    // A key of no known text is an entry this system does not understand.
    if (n < 1 || n > 63) ErrorRaised(key, &value, kErrUndefined, "Failure in validating feature!");
    // The length is between 1 and 63 here, which fits the buffer; this relies on ErrorRaised not
    // returning.
    ODMAtomText(key, text);
    if (!RegisterKeyByText(text, n)) ErrorRaised(key, &value, kErrUndefined, "Failure in validating feature!");
    r = FindRecord(key);
    // Registration used the atom made from the same text, so the key must be found now; a miss
    // means the registry is broken, not that the input is bad.
    if (!r) FatalSystemError(kODMFatalMissing);
  }
  // Work from a copy, because a validator may call ValidateFeature for nested keys and so change
  // the registry while it runs.
  ParseRecord rec = *r;
  HandlerFrame f;
  if (!RunProtected(f, [&] { rec.valid(key, value); })) {
    // The validator's error code is kept, and the key and value it concerned are added.
    ErrorRaised(key, &value, ODMErrorCode(f), "Failure in validating feature!");
  }
  // May be null, which tells the caller that the key has no insert procedure.
  return rec.insert;
}
