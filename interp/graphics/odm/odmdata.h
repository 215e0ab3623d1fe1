// ODM values: atoms and strings, arrays with a private slot, dictionaries in insertion order, deep copy and release, registered kinds.
#pragma once
#include <cstdint>
#include <cstring>

#include "interp/graphics/odm/odmheap.h"

struct StreamRecord;

// A value: a kind and a payload word.
struct ODMValue {
  uint32_t kind;
  uint32_t payload;
};
static_assert(sizeof(ODMValue) == 8, "a value is two words");

// Kinds; 9 and up are registered at run time.
constexpr uint32_t kODMEmpty = 0;  // an empty array slot, read back as null
constexpr uint32_t kODMNull = 1;
constexpr uint32_t kODMInteger = 2;
constexpr uint32_t kODMReal = 3;
constexpr uint32_t kODMBoolean = 4;
constexpr uint32_t kODMString = 5;
constexpr uint32_t kODMAtom = 6;
constexpr uint32_t kODMArray = 7;
constexpr uint32_t kODMDict = 8;
constexpr uint32_t kODMFirstRegisteredKind = 9;

inline ODMValue ODMNullValue() { return {kODMNull, 0}; }
inline ODMValue ODMIntegerValue(int32_t v) { return {kODMInteger, static_cast<uint32_t>(v)}; }
inline ODMValue ODMRealValue(float f) {
  ODMValue v{kODMReal, 0};
  std::memcpy(&v.payload, &f, 4);
  return v;
}
inline ODMValue ODMBooleanValue(bool b) { return {kODMBoolean, b ? 1u : 0u}; }
inline ODMValue ODMAtomValue(ODMHandle atom) { return {kODMAtom, atom}; }
inline ODMValue ODMStringValue(ODMHandle s) { return {kODMString, s}; }
inline ODMValue ODMArrayValue(ODMHandle a) { return {kODMArray, a}; }
inline ODMValue ODMDictValue(ODMHandle d) { return {kODMDict, d}; }
inline int32_t ODMInteger(const ODMValue& v) { return static_cast<int32_t>(v.payload); }
inline float ODMReal(const ODMValue& v) {
  float f;
  std::memcpy(&f, &v.payload, 4);
  return f;
}
// An integer or a real as a float.
inline float ODMNumber(const ODMValue& v) { return v.kind == kODMReal ? ODMReal(v) : static_cast<float>(ODMInteger(v)); }
inline bool ODMIsNumber(const ODMValue& v) { return v.kind == kODMInteger || v.kind == kODMReal; }
inline bool ODMIsTrue(const ODMValue& v) { return v.kind == kODMBoolean && v.payload != 0; }

constexpr int32_t kODMMaxTextLength = 65534;

// --- atoms and strings ---------------------------------------------------------------

// The permanent atom of the text; with copy 0 the record points at the
// caller's text, which lives as long as the interpreter.
ODMHandle MakeODMAtom(int32_t length, const char* text, int32_t copy);
// The atom of the text with one more hold (none for a permanent atom).
ODMHandle HoldODMAtom(const char* text, int32_t length);
void ReleaseODMAtomHold(ODMHandle atom);
// The string of the text with one more use.
ODMHandle MakeODMString(int32_t length, const char* text);
// -1 for the null handle.
int32_t ODMAtomLength(ODMHandle atom);
int32_t ODMStringLength(ODMHandle string);
// Copy the text (no terminator) into the buffer.
void ODMAtomText(ODMHandle atom, char* buffer);
void ODMStringText(ODMHandle string, char* buffer);
// The atom of the text when it exists (null otherwise); nothing is created.
ODMHandle FindODMAtom(const char* text, int32_t length);
// Whether the atom's text equals the text.
bool ODMAtomIs(ODMHandle atom, const char* text);

// --- dictionaries ---------------------------------------------------------------------

ODMHandle NewODMDictionary();
// Appends an entry and takes the value over (atoms get a use, containers the
// dictionary as parent); when the entry cannot be had the value is released
// and limitcheck raised.
void ODMDictPut(ODMHandle dict, ODMHandle key, ODMValue value);
// The same when the key is absent, else the entry takes the value and the old
// one is released.
void ODMDictReplace(ODMHandle dict, ODMHandle key, ODMValue value);
// 1 and the value (nothing retained) when found.
int32_t ODMDictLookup(ODMHandle dict, ODMHandle key, ODMValue* out);
int32_t ODMDictLookupText(ODMHandle dict, const char* text, int32_t length, ODMValue* out);
// Unlinks the entry and hands its value over (an atom's use becomes a hold,
// a container loses its parent); kind null when absent.
void ODMDictRemove(ODMHandle dict, ODMHandle key, ODMValue* out);
int32_t ODMDictCount(ODMHandle dict);
ODMHandle CopyODMDict(ODMHandle dict);
void FreeODMDict(ODMHandle dict);
// Frees the dictionary a field holds, the field emptied before the freeing.
inline void FreeODMDictField(ODMHandle* field) {
  if (*field) {
    ODMHandle d = *field;
    *field = kODMNullHandle;
    FreeODMDict(d);
  }
}
void ReleasePageDeviceDict(ODMHandle dict);

ODMHandle NewODMDictIterator(ODMHandle dict);
// 1 with the next entry (entries appended meanwhile included), 0 at the end.
int32_t ODMDictNext(ODMHandle iterator, ODMHandle* key, ODMValue* value);
void FreeODMDictIterator(ODMHandle iterator);

// --- arrays -----------------------------------------------------------------------------

// n elements and the private slot, all empty.
ODMHandle NewODMArray(int32_t n);
void ODMArrayPut(ODMHandle array, int32_t index, ODMValue value);
void ODMArraySetPrivate(ODMHandle array, ODMValue value);
void ODMArrayReplace(ODMHandle array, int32_t index, ODMValue value);
void ODMArrayReplacePrivate(ODMHandle array, ODMValue value);
// Kind null for an empty slot.
void ODMArrayGet(ODMHandle array, int32_t index, ODMValue* out);
void ODMArrayGetPrivate(ODMHandle array, ODMValue* out);
int32_t ODMArrayLength(ODMHandle array);
ODMHandle CopyODMArray(ODMHandle array);
void FreeODMArray(ODMHandle array);

// --- values and kinds --------------------------------------------------------------------

void CopyODMValue(const ODMValue* source, ODMValue* destination);
void ReleaseODMValue(ODMValue value);

using ODMKindCopyProc = void (*)(const ODMValue* source, ODMValue* destination);
using ODMKindFreeProc = void (*)(ODMValue value);
using ODMKindPrintProc = void (*)(ODMValue value, StreamRecord* stream);
uint32_t RegisterODMKind(ODMKindCopyProc copy, ODMKindFreeProc free, ODMKindPrintProc print);

// One line per value, indented by the given blanks.
void PrintODMValue(ODMValue value, StreamRecord* stream, int32_t indent = 0);

// --- owning temporaries ----------------------------------------------------------------------

// Releases a free-standing value when the scope ends (an error included)
// unless it was taken.
class ODMOwned {
 public:
  ODMOwned() : value_{kODMNull, 0} {}
  explicit ODMOwned(ODMValue v) : value_(v) {}
  ODMOwned(const ODMOwned&) = delete;
  ODMOwned& operator=(const ODMOwned&) = delete;
  ~ODMOwned() { ReleaseODMValue(value_); }
  const ODMValue& get() const { return value_; }
  ODMValue take() {
    ODMValue v = value_;
    value_ = ODMNullValue();
    return v;
  }
  void reset(ODMValue v) {
    ReleaseODMValue(value_);
    value_ = v;
  }

 private:
  ODMValue value_;
};

// A dictionary iterator freed when the scope ends.
class ODMDictWalk {
 public:
  explicit ODMDictWalk(ODMHandle dict) : iterator_(NewODMDictIterator(dict)) {}
  ODMDictWalk(const ODMDictWalk&) = delete;
  ODMDictWalk& operator=(const ODMDictWalk&) = delete;
  ~ODMDictWalk() { FreeODMDictIterator(iterator_); }
  bool Next(ODMHandle* key, ODMValue* value) { return ODMDictNext(iterator_, key, value) != 0; }

 private:
  ODMHandle iterator_;
};

// A hold on an atom dropped when the scope ends.
class ODMAtomHold {
 public:
  ODMAtomHold(const char* text, int32_t length) : atom_(HoldODMAtom(text, length)) {}
  ODMAtomHold(const ODMAtomHold&) = delete;
  ODMAtomHold& operator=(const ODMAtomHold&) = delete;
  ~ODMAtomHold() { ReleaseODMAtomHold(atom_); }
  ODMHandle get() const { return atom_; }

 private:
  ODMHandle atom_;
};
