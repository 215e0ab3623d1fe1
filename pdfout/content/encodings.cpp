// Encoding resources: one record per different Encoding array of the simple fonts, the standard encodings the output defines at start-up, and their definition operator.
#include "pdfout/content/encodings.h"

#include <cstring>

#include "interp/access.h"
#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/names.h"
#include "interp/operands.h"
#include "interp/stacks.h"
#include "interp/base/messages.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/syntax.h"
#include "pdfout/fonts/programservices.h"
#include "pdfout/resources/objhash.h"

namespace {

// Keeps the Encoding arrays of simple fonts as shared records and writes those that need it as
// Differences dictionaries. A caller searches with FindContentResource and makes a record on a
// miss, so equal arrays under one base and flag meet in one record; private records stay out of
// that search and grow name by name instead. The start-up operator fills the four pointers below,
// the standard encoding first, because the others are described against it. The writer later
// compares a record's array with its base and puts out the codes that differ.
constexpr uint32_t kFatalEncoding = kFatalNoId;  // a definition out of order or of the wrong operands
// Must stay in ascending order: MakeContentResource stops at the first code past the end of the
// array, so a large code placed early would hide the smaller ones after it.
constexpr int32_t kSpecialCodes[] = {0, 9, 10, 13, 127, 128};

// These four point at records of the resource pool and do not own them; FreeEncodingResource
// clears a pointer when its record goes.
EncodingResource* g_standard = nullptr;
EncodingResource* g_winAnsi = nullptr;
EncodingResource* g_macRoman = nullptr;
EncodingResource* g_glyphSet = nullptr;

// A null item is not .notdef here, so callers that look for a real glyph test for a name as well.
bool IsNotdef(const PSObject& o) {
  if (ObjType(o) != PSObjectType::Name) return false;
  const uint8_t* t = ObjectText(o);
  return ObjectLength(o) == 7 && std::memcmp(t, ".notdef", 7) == 0;
}

bool SameItem(const PSObject& a, const PSObject& b) {
  if (ObjType(a) != ObjType(b)) return false;
  if (ObjType(a) == PSObjectType::Name) return a.value == b.value;
  if (!IsComposite(a)) return a.value == b.value;
  // Composite items are equal when they share storage and length; two strings with the same text
  // at different places count as different.
  return a.value == b.value && ObjLength(a) == ObjLength(b);
}

bool SameArray(const PSObject& a, const PSObject& b) {
  // The same array object needs no walk through its items.
  if (a.tag == b.tag && a.value == b.value) return true;
  if (ObjType(a) != ObjType(b) || ObjLength(a) != ObjLength(b)) return false;
  for (uint32_t i = 0; i < ObjLength(a); ++i) {
    PSObject x, y;
    ArrayGet(a, i, &x);
    ArrayGet(b, i, &y);
    if (!SameItem(x, y)) return false;
  }
  return true;
}

// The names of the array in a new global array; other items become null,
// as nothing local may outlive a restore in it. The record holds the copy
// outside VM, where no stack counts it: it may not stay in the scratch region,
// whose bytes the next allocations take again.
bool CopyEncodingArray(const PSObject& array, PSObject* out) {
  HandlerFrame f;
  return RunProtected(f, [&] {
    AllocationModeScope global(true);
    uint32_t n = ObjLength(array);
    NewArray(n, out);
    if (IsScratchObj(*out)) {
      EndScratchRegion(g_allocVM);
      // The tag is cleared in the caller's object, since that is what MakeContentResource stores
      // in the record.
      out->tag &= ~kTagScratch;
    }
    for (uint32_t i = 0; i < n; ++i) {
      PSObject item;
      ArrayGet(array, i, &item);
      if (ObjType(item) != PSObjectType::Name) item = MakeNull();
      ArrayPutNoAccessCheck(*out, i, &item);
    }
  });
}

// The search key, passed through the untyped pointer of FindPDFResource.
struct FindValue {
  const PSObject* array;
  EncodingResource* base;
  bool nonSymbolic;
};

bool MatchEncoding(const PDFResource* r, const void* value) {
  auto* e = reinterpret_cast<const EncodingResource*>(r);
  auto* v = static_cast<const FindValue*>(value);
  // A private record's array can still change, so a font that matched it now would later get
  // another font's glyphs.
  if (e->encodingFlags & kEncodingPrivate) return false;
  if (((e->encodingFlags & kEncodingNonSymbolic) != 0) != v->nonSymbolic) return false;
  // A record written by name matches under any base, as its base never reaches the file. A record
  // also matches when it is itself the base asked for: the standard array looked up against the
  // standard encoding finds that encoding, whose own base is null.
  if (!(e->encodingFlags & kEncodingByName) && e->base != v->base && e != v->base) return false;
  return SameArray(e->array, *v->array);
}

// Answers 1 or 0, not a character code: 1 when the object is a name of exactly this text. Lengths
// are compared first, so a mere prefix does not match.
int32_t NameCode(const PSObject& name, const char* text) {
  uint32_t n = ObjectLength(name);
  return ObjType(name) == PSObjectType::Name && n == std::strlen(text) && std::memcmp(ObjectText(name), text, n) == 0;
}

void WriteDifferenceName(const PSObject& name, int32_t code, int32_t* previous, int32_t* sinceBreak) {
  StreamRecord* out = PDFOutputStream();
  // A number is needed just where the run of codes breaks: names at 65, 66 and 70 come out as "
  // 65/A/B 70/F".
  if (code != *previous + 1) StreamPrintf(out, " %d", code);
  if (ObjType(name) == PSObjectType::Name) {
    StreamPutChar('/', out);
    WriteEscapedName(out, ObjectText(name), ObjectLength(name));
  } else {
    StreamPutString("/.notdef", out);
  }
  *previous = code;
  // Breaks the line after eight names. The count is left non-zero after a partial line, which
  // tells the caller to end it.
  if (++*sinceBreak == 8) {
    StreamPutString("\r\n", out);
    *sinceBreak = 0;
  }
}

}  // namespace

bool EncodingArrayEquals(const EncodingResource* e, const PSObject& array) { return SameArray(e->array, array); }

PSObject EncodingItem(const EncodingResource* e, int32_t code) {
  PSObject item = MakeNull();
  // The sign is tested before the cast, as -1 would otherwise become a huge index. Null beyond the
  // end lets the writer compare arrays of different lengths.
  if (code >= 0 && static_cast<uint32_t>(code) < ObjLength(e->array)) ArrayGetElement(e->array, static_cast<uint32_t>(code), &item);
  return item;
}

EncodingResource* FindContentResource(const PSObject& array, EncodingResource* base, bool nonSymbolic) {
  FindValue v{&array, base, nonSymbolic};
  return reinterpret_cast<EncodingResource*>(FindPDFResource(kEncodingKind, MatchEncoding, &v));
}

EncodingResource* MakeContentResource(const PSObject& array, EncodingResource* base, bool nonSymbolic) {
  PSObject copy;
  // The copy comes before the record, so a failed copy leaves no half-filled record in the pool.
  if (!CopyEncodingArray(array, &copy)) return nullptr;
  auto* e = reinterpret_cast<EncodingResource*>(AllocZeroedPDFResource(kEncodingKind));
  if (!e) return nullptr;
  e->array = copy;
  // An empty range, first above last. EncodingCodeRange does not read it as a result, because
  // rangeKnown is still zero from the allocation.
  e->firstCode = 255;
  e->lastCode = 0;
  e->base = base;
  e->encodingFlags = nonSymbolic ? kEncodingNonSymbolic : 0;
  // With a base, the writer asks the base's flag about these codes, so the record's own is set
  // just when there is none.
  if (!base) {
    for (int32_t code : kSpecialCodes) {
      // The codes ascend, so the rest are out of range too: an array of 11 items has 0, 9 and 10
      // tested and stops at 13.
      if (static_cast<uint32_t>(code) >= ObjLength(copy)) break;
      PSObject item;
      ArrayGet(copy, static_cast<uint32_t>(code), &item);
      if (ObjType(item) == PSObjectType::Name && !IsNotdef(item)) {
        e->encodingFlags |= kEncodingSpecialCodes;
        break;
      }
    }
  }
  return e;
}

EncodingResource* MakePrivateEncoding(const EncodingResource* from, EncodingResource* base, bool nonSymbolic) {
  // Room for every code: the names go where the array holds none.
  PSObject full = MakeNull();
  HandlerFrame f;
  if (!RunProtected(f, [&] {
        AllocationModeScope global(true);
        NewArray(256, &full);
        if (IsScratchObj(full)) {
          EndScratchRegion(g_allocVM);
          full.tag &= ~kTagScratch;
        }
        for (uint32_t i = 0; i < 256; ++i) {
          PSObject item = MakeNull();
          // Codes past the source's end stay null, which AddEncodingName takes as free. A source
          // of 128 items leaves 128 to 255 open.
          if (i < ObjLength(from->array)) ArrayGet(from->array, i, &item);
          if (ObjType(item) != PSObjectType::Name) item = MakeNull();
          ArrayPutNoAccessCheck(full, i, &item);
        }
      }))
    return nullptr;
  // This copies the array once more, so the record never shares it with the source. The private
  // flag follows at once and keeps later searches from finding the record.
  EncodingResource* e = MakeContentResource(full, base, nonSymbolic);
  if (e) e->encodingFlags |= kEncodingPrivate;
  return e;
}

bool PutEncodingName(EncodingResource* e, int32_t code, const PSObject& name) {
  if (!(e->encodingFlags & kEncodingPrivate) || ObjType(name) != PSObjectType::Name || code < 0 || code > 255 ||
      static_cast<uint32_t>(code) >= ObjLength(e->array))
    return false;
  PSObject put = name;
  ArrayPutNoAccessCheck(e->array, static_cast<uint32_t>(code), &put);
  // An index made earlier must learn the name now, as IndexArrayItems does not rebuild it; one
  // made later reads it from the array.
  if (e->nameIndex) {
    uint8_t index = static_cast<uint8_t>(code);
    ObjHashInsert(e->nameIndex, name, &index);
  }
  // The name may lie outside the cached range, so the next EncodingCodeRange has to scan again.
  e->rangeKnown = 0;
  if (!e->base)
    for (int32_t special : kSpecialCodes)
      if (special == code) e->encodingFlags |= kEncodingSpecialCodes;
  return true;
}

int32_t AddEncodingName(EncodingResource* e, const PSObject& name) {
  if (!(e->encodingFlags & kEncodingPrivate) || ObjType(name) != PSObjectType::Name) return -1;
  uint32_t n = ObjLength(e->array);
  // Searches downward from the last code the array has, at most 255. An empty array starts at -1
  // and skips the loop.
  for (int32_t c = n < 256 ? static_cast<int32_t>(n) - 1 : 255; c >= 0; --c) {
    PSObject at;
    ArrayGet(e->array, static_cast<uint32_t>(c), &at);
    // Null and .notdef both count as free. With a glyph at 255 and none at 254, the name goes to
    // 254.
    if (ObjType(at) == PSObjectType::Name && !IsNotdef(at)) continue;
    return PutEncodingName(e, c, name) ? c : -1;
  }
  return -1;
}

ObjHashTable* IndexArrayItems(EncodingResource* e) {
  if (e->nameIndex) return e->nameIndex;
  uint32_t n = ObjLength(e->array);
  HandlerFrame f;
  // Declared outside the protected body so that a table half filled when an error strikes can be
  // freed below.
  ObjHashTable* t = nullptr;
  if (!RunProtected(f, [&] {
        t = ObjHashCreate(n, 1);
        // The limit of 256 keeps each index within the one byte stored for it.
        for (uint32_t i = 0; i < n && i < 256; ++i) {
          PSObject item;
          ArrayGet(e->array, i, &item);
          if (ObjType(item) != PSObjectType::Name) continue;
          uint8_t index = static_cast<uint8_t>(i);
          // Codes go in ascending order, so the highest code of a repeated name is the one that
          // stays.
          ObjHashInsert(t, item, &index);
        }
      })) {
    if (t) ObjHashFree(t);
    return nullptr;
  }
  e->nameIndex = t;
  return t;
}

void EncodingCodeRange(EncodingResource* e, int32_t* first, int32_t* last) {
  if (!e->rangeKnown) {
    // -1 means no glyph found yet, since 0 is a valid code.
    int32_t lo = -1, hi = -1;
    uint32_t n = ObjLength(e->array);
    for (uint32_t i = 0; i < n && i < 256; ++i) {
      PSObject item;
      ArrayGet(e->array, i, &item);
      if (ObjType(item) != PSObjectType::Name || IsNotdef(item)) continue;
      if (lo < 0) lo = static_cast<int32_t>(i);
      hi = static_cast<int32_t>(i);
    }
    e->firstCode = static_cast<uint8_t>(lo < 0 ? 0 : lo);
    e->lastCode = static_cast<uint8_t>(hi < 0 ? 0 : hi);
    e->rangeKnown = 1;
  }
  *first = e->firstCode;
  *last = e->lastCode;
}

// A symbolic record with no base and no glyph at a special code answers false, which leaves the
// font its built-in encoding.
bool EncodingNeedsObject(const EncodingResource* e) {
  // The standard encoding is every non-symbolic font's own: never written.
  return !(e->encodingFlags & (kEncodingByName | kEncodingStandard)) &&
         ((e->encodingFlags & (kEncodingNonSymbolic | kEncodingSpecialCodes)) || e->base);
}

void EncodingForFont(const EncodingResource* e, int32_t* index, const char** name) {
  *name = nullptr;
  *index = -1;
  // Tested first, because EncodingNeedsObject is false for these records too and the name would be
  // lost.
  if (e->encodingFlags & kEncodingByName) {
    *name = e->predefinedName;
  } else if (EncodingNeedsObject(e)) {
    *index = e->head.index;
  }
}

void MarkContentResourceUsed(PDFDevice* device, EncodingResource* e) {
  // One noted for this content already is noted.
  if (!e || PDFDeviceSuppressed(device) || e->head.lastUseSerial == device->serial) return;
  // Records written by name, or not at all, are passed over: no object of theirs is referred to.
  if (EncodingNeedsObject(e)) MarkResourceUsed(device, &e->head);
}

EncodingResource* StandardEncodingResource() { return g_standard; }
EncodingResource* WinAnsiEncodingResource() { return g_winAnsi; }
EncodingResource* MacRomanEncodingResource() { return g_macRoman; }
EncodingResource* StandardGlyphSetEncodingResource() { return g_glyphSet; }

// Drops the pointers without freeing the records.
void ForgetDefinedEncodings() { g_standard = g_winAnsi = g_macRoman = g_glyphSet = nullptr; }

void DefinePDFEncodingOperator() {
  // Checked before any operand is popped, so the error leaves the operands on the stack.
  if (g_pdfJob.outputActive) PDFRaiseUndefined();
  PSObject nonSymbolic = PopOperand();
  PSObject byName = PopOperand();
  PSObject array = PopOperand();
  PSObject name = PopOperand();
  if (ObjType(nonSymbolic) != PSObjectType::Boolean || ObjType(byName) != PSObjectType::Boolean ||
      !IsArrayLike(array) || ObjType(name) != PSObjectType::Name)
    FatalSystemError(kFatalEncoding);
  bool standard = NameCode(name, "StandardEncoding");
  // The standard encoding has to be defined first, as the non-symbolic ones take it as their base.
  if (!standard && !g_standard) FatalSystemError(kFatalEncoding);
  bool ns = nonSymbolic.value != 0;
  // The standard encoding gets no base, since it is the one the others are measured against.
  EncodingResource* base = ns && !standard ? g_standard : nullptr;
  EncodingResource* e = MakeContentResource(array, base, ns);
  if (!e) FatalSystemError(kFatalEncoding);
  uint32_t n = ObjectLength(name);
  // The extra zeroed byte ends the string. The record owns it until FreeEncodingResource.
  e->predefinedName = static_cast<char*>(PDFAllocZeroed(1, n + 1));
  if (!e->predefinedName) FatalSystemError(kFatalEncoding);
  std::memcpy(e->predefinedName, ObjectText(name), n);
  if (byName.value) e->encodingFlags |= kEncodingByName;
  if (standard) {
    e->encodingFlags |= kEncodingStandard;
    g_standard = e;
  } else if (NameCode(name, "WinAnsiEncoding")) {
    // The first definition stays; a later one of the same name makes a record but does not replace
    // the pointer.
    if (!g_winAnsi) g_winAnsi = e;
  } else if (NameCode(name, "MacRomanEncoding")) {
    if (!g_macRoman) g_macRoman = e;
  } else if (!g_glyphSet) {
    // The standard glyph set: written against WinAnsi.
    e->base = g_winAnsi;
    // WinAnsi has to be defined before this one, because its pointer is read once, here.
    g_glyphSet = e;
  }
}

void CollectEncodingResource(PDFResource* r, PDFMarkProc mark, GCState* state) {
  auto* e = reinterpret_cast<EncodingResource*>(r);
  // The record lies outside VM, so the collector learns of the array through this call.
  if (IsComposite(e->array)) mark(e->array, state);
}

void FreeEncodingResource(PDFResource* r) {
  auto* e = reinterpret_cast<EncodingResource*>(r);
  // Clears the shared pointers, so the accessors do not hand out a freed record.
  if (e == g_standard) g_standard = nullptr;
  if (e == g_winAnsi) g_winAnsi = nullptr;
  if (e == g_macRoman) g_macRoman = nullptr;
  if (e == g_glyphSet) g_glyphSet = nullptr;
  PDFFree(e->predefinedName);
  e->predefinedName = nullptr;
  if (e->nameIndex) ObjHashFree(e->nameIndex);
  e->nameIndex = nullptr;
  e->array = MakeNull();
}

void WriteEncodingResource(PDFResource* r) {
  auto* e = reinterpret_cast<EncodingResource*>(r);
  if (!EncodingNeedsObject(e)) return;
  const EncodingResource* base = nullptr;
  bool specialRule = false;
  bool specialOnly = false;
  if (e->base) {
    base = e->base;
    // Such a base has glyphs at special codes, and the loop below then spells out this record's
    // glyphs there even where both agree.
    specialRule = (base->encodingFlags & kEncodingSpecialCodes) != 0;
  } else if (e->encodingFlags & kEncodingNonSymbolic) {
    // A non-symbolic record made without a base is compared with the standard encoding.
    base = g_standard;
    if (!base) return;
  } else if (e->encodingFlags & kEncodingSpecialCodes) {
    // A symbolic font keeps its built-in encoding, so just the glyphs at the special codes are
    // listed.
    specialOnly = true;
  } else {
    return;
  }
  StreamRecord* out = PDFOutputStream();
  BeginPDFObject(ResourceObjectNumber(r, true));
  BeginPDFDict();
  WritePDFKey("Type", kPDFName, PDFValueOf("Encoding"));
  if (base && (base->encodingFlags & kEncodingByName) && !(base->encodingFlags & kEncodingStandard))
    WritePDFKey("BaseEncoding", kPDFName, PDFValueOf(base->predefinedName));
  StreamPutString("/Differences [", out);
  // Starting at -2 makes code 0 write its number; -1 would take it for the next in a run.
  int32_t previous = -2, sinceBreak = 0;
  if (specialOnly) {
    for (int32_t code : kSpecialCodes) {
      PSObject item = EncodingItem(e, code);
      if (ObjType(item) == PSObjectType::Name && !IsNotdef(item)) WriteDifferenceName(item, code, &previous, &sinceBreak);
    }
  } else {
    int32_t n = static_cast<int32_t>(ObjLength(e->array));
    int32_t m = static_cast<int32_t>(ObjLength(base->array));
    int32_t last = 255;
    if (n - 1 > last) last = n - 1;
    if (m - 1 > last) last = m - 1;
    // Without a BaseEncoding key naming the base, a code equal to the base but not to the standard
    // encoding must still be listed.
    bool againstStandard = (e->encodingFlags & kEncodingNonSymbolic) && !(base->encodingFlags & kEncodingByName) && g_standard;
    // For the standard array with H put at 65 and the standard encoding as base, code 65 alone
    // differs, and the entry reads "[ 65/H", a line break and "]".
    for (int32_t code = 0; code <= last; ++code) {
      PSObject mine = EncodingItem(e, code);
      PSObject theirs = EncodingItem(base, code);
      bool differs = !SameItem(mine, theirs);
      if (!differs && againstStandard) differs = !SameItem(mine, EncodingItem(g_standard, code));
      if (!differs && specialRule) {
        for (int32_t s : kSpecialCodes)
          if (s == code && ObjType(mine) == PSObjectType::Name && !IsNotdef(mine)) differs = true;
      }
      // Codes past the record's own array are left out, though the loop runs to 255 or beyond.
      if (differs && code < n) WriteDifferenceName(mine, code, &previous, &sinceBreak);
    }
  }
  if (sinceBreak) StreamPutString("\r\n", out);
  StreamPutString("]\r\n", out);
  EndPDFDict();
  EndPDFObject();
  CheckPDFFileError();
}

PDFResource* FindOrMakeBaseEncoding(const PSObject& encoding, bool nonSymbolic) {
  if (!IsArrayLike(encoding)) return nullptr;
  EncodingResource* e = FindContentResource(encoding, nullptr, nonSymbolic);
  if (!e) e = MakeContentResource(encoding, nullptr, nonSymbolic);
  // Null is the answer for a non-array alone; failure to make the record raises limitcheck
  // instead.
  if (!e) PDFRaiseLimitCheck();
  return &e->head;
}

// A value other than WinAnsi or MacRoman gives the standard glyph set, and the answer is null
// until that encoding is defined.
PDFResource* NamedEncodingResource(NamedEncoding which) {
  EncodingResource* e = which == NamedEncoding::WinAnsi    ? g_winAnsi
                        : which == NamedEncoding::MacRoman ? g_macRoman
                                                           : g_glyphSet;
  return e ? &e->head : nullptr;
}
