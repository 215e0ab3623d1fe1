// String cores for packages: comparison, intervals, matching and radix text.
#include "interp/strings.h"

#include <cstring>

#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/names.h"
#include "interp/vm/save.h"

namespace {

// Compares, slices, copies and matches string-like objects, and writes numbers as radix text.
// Names, operators and strings are first reduced to a pointer and a length, so the byte
// comparisons and the matcher share one form. The interval functions check their range before any
// copying and leave the storing to the string and array helpers. Bad ranges and types are raised
// as errors, not returned.
const uint8_t* BytesOf(const PSObject& s) { return RefTo<const uint8_t>(s.value); }

// A name's text as a string-like view for comparisons.
struct TextView {
  const uint8_t* bytes;
  uint32_t length;
};
// A name or operator without a record becomes an empty view with a null pointer, so callers must
// test the length before touching bytes.
TextView ViewOf(const PSObject& o) {
  if (ObjType(o) == PSObjectType::Name || ObjType(o) == PSObjectType::Operator) {
    NameRecord* n = NameOf(o);
    return {n ? NameText(n) : nullptr, n ? NameLength(n) : 0};
  }
  return {BytesOf(o), ObjLength(o)};
}
bool ViewsEqual(const TextView& a, const TextView& b) {
  // The zero-length test keeps memcmp from being given a null pointer.
  return a.length == b.length && (a.length == 0 || std::memcmp(a.bytes, b.bytes, a.length) == 0);
}

}  // namespace

bool CompareStringObjects(const PSObject& a, const PSObject& b) { return CompareStringValues(a, b) != 0; }

// Tests equality, not order: 1 when equal, 0 otherwise. Mixed numbers compare by NumberValue, so
// integer 1 equals real 1.0.
int32_t CompareStringValues(const PSObject& a, const PSObject& b) {
  PSObjectType ta = ObjType(a), tb = ObjType(b);
  if (IsNumber(a) && IsNumber(b)) {
    if (ta == PSObjectType::Integer && tb == PSObjectType::Integer) return a.value == b.value;
    return NumberValue(a) == NumberValue(b);
  }
  bool aText = ta == PSObjectType::Name || ta == PSObjectType::String;
  bool bText = tb == PSObjectType::Name || tb == PSObjectType::String;
  if (aText && bText) {
    // Two names are compared by value alone, without reading their text; a name against a string
    // compares bytes, after the string's read access is checked.
    if (ta == PSObjectType::Name && tb == PSObjectType::Name) return a.value == b.value;
    if (ta == PSObjectType::String) RequireReadAccess(a);
    if (tb == PSObjectType::String) RequireReadAccess(b);
    return ViewsEqual(ViewOf(a), ViewOf(b));
  }
  if (ta != tb) return 0;
  switch (ta) {
    case PSObjectType::Null: return 1;
    case PSObjectType::Boolean: return ObjBool(a) == ObjBool(b);
    case PSObjectType::Operator: return LengthOrIndex(a.tag) == LengthOrIndex(b.tag);
    case PSObjectType::Dictionary: return ResolveDict(a) == ResolveDict(b);
    case PSObjectType::Array:
    // Arrays are equal only when they share the same storage and length; elements are not
    // compared.
    case PSObjectType::PackedArray: return a.value == b.value && ObjLength(a) == ObjLength(b);
    case PSObjectType::File: return a.value == b.value && ObjLength(a) == ObjLength(b);
    case PSObjectType::FontId: return a.value == b.value;
    case PSObjectType::Extended: {
      ExtSubtype sa = ObjSubtype(a);
      if (sa != ObjSubtype(b)) return 0;
      if (sa == ExtSubtype::Mark) return 1;
      if (sa >= ExtSubtype::Save && sa <= ExtSubtype::Lock) return a.value == b.value;
      return 0;
    }
    default: return 0;
  }
}

// Orders by unsigned bytes, then by length, so "ab" comes before "abc". Unlike CompareStringValues
// it makes no access check.
int32_t CompareStringBytes(const PSObject& a, const PSObject& b) {
  TextView va = ViewOf(a), vb = ViewOf(b);
  uint32_t n = va.length < vb.length ? va.length : vb.length;
  for (uint32_t i = 0; i < n; ++i) {
    if (va.bytes[i] != vb.bytes[i]) return va.bytes[i] < vb.bytes[i] ? -1 : 1;
  }
  if (va.length == vb.length) return 0;
  return va.length < vb.length ? -1 : 1;
}

void SubInterval(const PSObject& o, uint32_t index, uint32_t count, PSObject* out) {
  uint32_t length = ObjLength(o);
  // Subtracting after the first test avoids the wrap that index + count could have. For length 5,
  // index 3 and count 3, 3 > 2 raises; index 5 with count 0 passes.
  if (index > length || count > length - index) RaiseRangeCheck();
  switch (ObjType(o)) {
    case PSObjectType::String:
      *out = o;
      SetObjLength(*out, count);
      // An empty result gets value 0 and not an address that may lie just past the string.
      out->value = count ? o.value + index : 0;
      return;
    case PSObjectType::Array:
    case PSObjectType::PackedArray: GetSubarray(o.tag, o.value, index, count, out); return;
    default: RaiseTypeCheck();
  }
}

void PutIntervalBytes(const PSObject& source, uint32_t index, const PSObject& destination) {
  uint32_t length = ObjLength(destination);
  uint32_t count = ObjLength(source);
  if (index > length || count > length - index) RaiseRangeCheck();
  if (ObjType(destination) == PSObjectType::String && ObjType(source) == PSObjectType::String) {
    if (count == 0) return;
    PSObject part;
    SubInterval(destination, index, count, &part);
    CopyStringBytes(source.tag, source.value, part.tag, part.value);
    return;
  }
  // The source may be any array-like object, but the destination must be a plain array; a packed
  // one ends in the type check.
  if (ObjType(destination) == PSObjectType::Array && IsArrayLike(source)) {
    PutArrayInterval(source, index, destination);
    return;
  }
  RaiseTypeCheck();
}

// Shrinks the destination object to the copied length, and sets its value to 0 when nothing was
// copied.
void CopyStringPrefix(const PSObject& source, PSObject* destination) {
  uint32_t count = ObjLength(source);
  if (count > ObjLength(*destination)) RaiseRangeCheck();
  if (count) CopyStringBytes(source.tag, source.value, destination->tag, destination->value);
  SetObjLength(*destination, count);
  if (count == 0) destination->value = 0;
}

bool MatchAt(const PSObject& pattern, const PSObject& text, uint32_t offset) {
  TextView p = ViewOf(pattern), t = ViewOf(text);
  // Testing offset first keeps the subtraction from wrapping. An empty pattern matches at any
  // offset up to and including the text's length.
  if (offset > t.length || p.length > t.length - offset) return false;
  return p.length == 0 || std::memcmp(p.bytes, t.bytes + offset, p.length) == 0;
}

// Digits come out lowest first and are then reversed: 26 in radix 16 gives 'A', then '1', and is
// stored as "1A". Zero still yields "0" because the loop runs once before testing. The buffer
// needs room for the returned length plus the closing zero, at most kFormatRadixSize bytes.
uint32_t FormatRadix(char* buffer, uint32_t value, uint32_t radix) {
  if (radix < 2 || radix > 36) RaiseRangeCheck();
  char digits[kFormatRadixSize];
  uint32_t n = 0;
  do {
    uint32_t d = value % radix;
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
    value /= radix;
  } while (value != 0 && n < kFormatRadixSize - 1);
  for (uint32_t i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
  buffer[n] = 0;
  return n;
}


