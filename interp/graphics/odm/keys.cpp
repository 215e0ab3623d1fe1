// The ODM's vocabulary: key atoms made on first use, integer atoms for slot numbers, and the policy of a key.
#include "interp/graphics/odm/keys.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/stream/format.h"

namespace {

// Turns key names and slot numbers into atoms, reads slot numbers back out of atoms, and finds the
// policy that applies to a key. The enumerators index both kKeyTexts and the atom cache in g_keys,
// so the enum and the text table must keep the same order. The named getters go through Key, which
// makes an atom on first request and returns the cached one afterwards. PolicyFor finds the
// Policies dictionary and hands it to PolicyAt, which uses one of those getters for its own
// fallback.
enum KeyIndex : int32_t {
  kKeyDefaultDevice,
  kKeyDeferredMediaSelection,
  kKeyFailedKeyPolicyDict,
  kKeyFaxOptions,
  kKeyHWResolution,
  kKeyImagingBBox,
  kKeyInputAttributes,
  kKeyInsertSheet,
  kKeyInSlot,
  kKeyManualFeed,
  kKeyMargins,
  kKeyMatchAll,
  kKeyMediaColor,
  kKeyMediaPosition,
  kKeyMediaType,
  kKeyMediaWeight,
  kKeyMirrorPrint,
  kKeyOrientation,
  kKeyOutputAttributes,
  kKeyOutputDevice,
  kKeyOutSlot,
  kKeyPageOffset,
  kKeyPageSize,
  kKeyPolicies,
  kKeyPolicyNotFound,
  kKeyPolicyReport,
  kKeyPriority,
  kKeyReportPageInfo,
  kKeyRollFedMedia,
  kKeyODMPrivate,
  kKeyCount
};

// A surplus text fails to compile, but a missing one leaves a null pointer at the end, which
// strlen in Key cannot take.
const char* const kKeyTexts[kKeyCount] = {
    "DefaultDevice", "DeferredMediaSelection", "FailedKeyPolicyDict", "FaxOptions", "HWResolution",
    "ImagingBBox",   "InputAttributes",        "InsertSheet",         "InSlot",     "ManualFeed",
    "Margins",       "MatchAll",               "MediaColor",          "MediaPosition", "MediaType",
    "MediaWeight",   "MirrorPrint",            "Orientation",         "OutputAttributes", "OutputDevice",
    "OutSlot",       "PageOffset",             "PageSize",            "Policies",   "PolicyNotFound",
    "PolicyReport",  "Priority",               "Report Page Info",    "RollFedMedia", "ODM private",
};

struct KeyStatics {
  ODMHandle atoms[kKeyCount];
};
ODMStatics<KeyStatics> g_keys;

ODMHandle Key(KeyIndex i) {
  ODMHandle& a = g_keys->atoms[i];
  if (!a) {
    // Making an atom can raise an error. It is caught here and made fatal, so a caller of a getter
    // has no interpreter error to handle.
    HandlerFrame f;
    ODMHandle made = kODMNullHandle;
    if (!RunProtected(f, [&] {
          made = MakeODMAtom(static_cast<int32_t>(std::strlen(kKeyTexts[i])), kKeyTexts[i], 0);
        })) {
      FatalSystemError(kODMFatalKeyAtom);
    }
    g_keys->atoms[i] = made;
    return made;
  }
  return a;
}

}  // namespace

ODMHandle DefaultDeviceAtom() { return Key(kKeyDefaultDevice); }
ODMHandle DeferredMediaSelectionAtom() { return Key(kKeyDeferredMediaSelection); }
ODMHandle FailedKeyPolicyDictAtom() { return Key(kKeyFailedKeyPolicyDict); }
ODMHandle FaxOptionsAtom() { return Key(kKeyFaxOptions); }
ODMHandle HWResolutionAtom() { return Key(kKeyHWResolution); }
ODMHandle ImagingBBoxAtom() { return Key(kKeyImagingBBox); }
ODMHandle InputAttributesAtom() { return Key(kKeyInputAttributes); }
ODMHandle InsertSheetAtom() { return Key(kKeyInsertSheet); }
ODMHandle InSlotAtom() { return Key(kKeyInSlot); }
ODMHandle ManualFeedAtom() { return Key(kKeyManualFeed); }
ODMHandle MarginsAtom() { return Key(kKeyMargins); }
ODMHandle MatchAllAtom() { return Key(kKeyMatchAll); }
ODMHandle MediaColorAtom() { return Key(kKeyMediaColor); }
ODMHandle MediaPositionAtom() { return Key(kKeyMediaPosition); }
ODMHandle MediaTypeAtom() { return Key(kKeyMediaType); }
ODMHandle MediaWeightAtom() { return Key(kKeyMediaWeight); }
ODMHandle MirrorPrintAtom() { return Key(kKeyMirrorPrint); }
ODMHandle OrientationAtom() { return Key(kKeyOrientation); }
ODMHandle OutputAttributesAtom() { return Key(kKeyOutputAttributes); }
ODMHandle OutputDeviceAtom() { return Key(kKeyOutputDevice); }
ODMHandle OutSlotAtom() { return Key(kKeyOutSlot); }
ODMHandle PageOffsetAtom() { return Key(kKeyPageOffset); }
ODMHandle PageSizeAtom() { return Key(kKeyPageSize); }
ODMHandle PoliciesAtom() { return Key(kKeyPolicies); }
ODMHandle PolicyNotFoundAtom() { return Key(kKeyPolicyNotFound); }
ODMHandle PolicyReportAtom() { return Key(kKeyPolicyReport); }
ODMHandle PriorityAtom() { return Key(kKeyPriority); }
ODMHandle ReportPageInfoAtom() { return Key(kKeyReportPageInfo); }
ODMHandle RollFedMediaAtom() { return Key(kKeyRollFedMedia); }
ODMHandle ODMPrivateAtom() { return Key(kKeyODMPrivate); }

ODMHandle IntegerAtom(int32_t n) {
  char text[16];
  // The longest text is "-2147483648 ", 12 characters, which fits the buffer with its terminator.
  // The shortest is one digit and the blank, hence the test for 2.
  int32_t length = SPrintf(text, sizeof text, "%d ", n);
  if (length < 2 || text[length - 1] != ' ') FatalSystemError(kODMFatalNoText);
  // The text lives in a local buffer here, so the last argument is 1, where Key passes 0 for its
  // constant texts.
  return MakeODMAtom(length, text, 1);
}

int32_t ParseAtomInteger(ODMHandle atom, int32_t* out) {
  if (!atom) FatalSystemError(kODMFatalNull);
  int32_t n = ODMAtomLength(atom);
  // The upper limit keeps the text inside the 16-byte buffer and the digits well inside the 64-bit
  // sum below.
  if (n < 2 || n > 13) return 0;
  char text[16];
  ODMAtomText(atom, text);
  if (text[n - 1] != ' ') return 0;
  int32_t i = 0;
  bool negative = text[0] == '-';
  if (negative) ++i;
  // A lone "- " has no digits: i is 1 and n - 1 is 1, so it is refused.
  if (i >= n - 1) return 0;
  // For "-12 " n is 4, the loop reads positions 1 and 2, v becomes 1 and then 12, and the sign
  // makes it -12. Leading zeros are accepted, so "007 " gives 7 although it is a different text
  // from "7 ".
  int64_t v = 0;
  for (; i < n - 1; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
  }
  if (negative) v = -v;
  // "2147483648 " passes the digit loop and is refused here. On any refusal *out keeps its old
  // value.
  if (v < INT32_MIN || v > INT32_MAX) return 0;
  if (out) *out = static_cast<int32_t>(v);
  return 1;
}

int32_t PolicyAt(ODMHandle policies, ODMHandle key) {
  if (!policies || !key) FatalSystemError(kODMFatalNull);
  ODMValue v;
  // An entry that is not an integer counts as absent and falls through to PolicyNotFound, then to
  // 1. The number is returned unclamped, so callers must expect values outside 0 to 3.
  if (ODMDictLookup(policies, key, &v) && v.kind == kODMInteger) return ODMInteger(v);
  if (ODMDictLookup(policies, PolicyNotFoundAtom(), &v) && v.kind == kODMInteger) return ODMInteger(v);
  return 1;
}

int32_t PolicyFor(ODMHandle dict, ODMHandle key) {
  if (!dict || !key) FatalSystemError(kODMFatalNull);
  ODMValue p;
  if (!ODMDictLookup(dict, PoliciesAtom(), &p) || p.kind != kODMDict) FatalSystemError(kODMFatalMissing);
  return PolicyAt(p.payload, key);
}
