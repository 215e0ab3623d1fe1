// The 8-byte PostScript object: a tag word and a value word.
#pragma once
#include <cstdint>
#include <cstring>

#include "interp/base/memref.h"

enum class PSObjectType : uint8_t {
  Null = 0,
  Integer = 1,
  Real = 2,
  Name = 3,
  Boolean = 4,
  String = 5,
  File = 6,
  Operator = 7,
  Dictionary = 8,
  Array = 9,
  FontId = 10,
  PackedArray = 13,
  Extended = 15,
};

// Subtypes of extended objects (bits 16-23 of the tag).
enum class ExtSubtype : uint8_t {
  Mark = 16,
  Save = 17,
  GState = 18,
  Condition = 19,
  Lock = 20,
  OpSetNames = 21,
  Computed = 22,
};

// Tag bits.
constexpr uint32_t kTagExec = 0x1;
constexpr uint32_t kTagRead = 0x2;
constexpr uint32_t kTagWrite = 0x4;
constexpr uint32_t kTagExecAccess = 0x8;
constexpr uint32_t kTagAccessMask = 0xE;
constexpr uint32_t kTagUnlimited = kTagRead | kTagWrite | kTagExecAccess;
constexpr uint32_t kTagReadExec = kTagRead | kTagExecAccess;
constexpr uint32_t kTagTypeShift = 4;
constexpr uint32_t kTagTypeMask = 0xF0;
constexpr uint32_t kTagGlobal = 0x100;
constexpr uint32_t kTagGCMark = 0x200;
constexpr uint32_t kTagScratch = 0x400;
constexpr uint32_t kTagLevelShift = 12;
constexpr uint32_t kTagLevelMask = 0xF000;
constexpr uint32_t kTagLenShift = 16;

// Control kinds of internal control operators (bits 1-3 of an operator tag).
enum class ControlKind : uint8_t {
  None = 0,  // ordinary operators and @exit
  Exec = 1,
  Stopped = 2,  // @stopped and @aborted
  Run = 4,
  Loop = 5,
  Repeat = 6,  // @repeat and @arrayforall
  For = 7,     // @ifor, @rfor and @dictforall
};

struct PSObject {
  uint32_t tag;
  uint32_t value;
};
static_assert(sizeof(PSObject) == 8, "PSObject is two 32-bit words");

// --- reading the tag ---------------------------------------------------------

inline PSObjectType ObjType(const PSObject& o) {
  return static_cast<PSObjectType>((o.tag & kTagTypeMask) >> kTagTypeShift);
}
inline bool IsType(const PSObject& o, PSObjectType t) { return ObjType(o) == t; }
// Bits 16-31 of a tag: the length of a string or an array, the count of a
// packed array, an operator's handler index, a file object's generation,
// an extended object's subtype, 1 for an indexed dictionary.
constexpr uint16_t LengthOrIndex(uint32_t tag) { return static_cast<uint16_t>(tag >> kTagLenShift); }
inline uint16_t ObjLength(const PSObject& o) { return LengthOrIndex(o.tag); }
inline bool IsExecutable(const PSObject& o) { return (o.tag & kTagExec) != 0; }
inline bool IsGlobalObj(const PSObject& o) { return (o.tag & kTagGlobal) != 0; }
inline bool IsScratchObj(const PSObject& o) { return (o.tag & kTagScratch) != 0; }
inline uint32_t ObjAccess(const PSObject& o) { return o.tag & kTagAccessMask; }
inline uint32_t ObjSaveLevel(const PSObject& o) { return (o.tag & kTagLevelMask) >> kTagLevelShift; }
inline ExtSubtype ObjSubtype(const PSObject& o) { return static_cast<ExtSubtype>(LengthOrIndex(o.tag) & 0xFF); }
inline bool IsMark(const PSObject& o) {
  return ObjType(o) == PSObjectType::Extended && ObjSubtype(o) == ExtSubtype::Mark;
}
inline bool IsExtended(const PSObject& o, ExtSubtype s) {
  return ObjType(o) == PSObjectType::Extended && ObjSubtype(o) == s;
}
inline ControlKind ObjControlKind(const PSObject& o) {
  return static_cast<ControlKind>((o.tag & kTagAccessMask) >> 1);
}
// An indexed dictionary object refers to the per-context table (bits 16-31 nonzero).
inline bool IsIndexedDict(const PSObject& o) { return o.tag >= 0x10000; }
inline bool IsNumber(const PSObject& o) { return IsType(o, PSObjectType::Integer) || IsType(o, PSObjectType::Real); }
// An integer converted, or a real (the caller knows it is a number).
inline float NumberValue(const PSObject& o);
inline bool IsArrayLike(const PSObject& o) { return IsType(o, PSObjectType::Array) || IsType(o, PSObjectType::PackedArray); }
// An executable array or packed array.
inline bool IsProcedure(const PSObject& o) { return IsArrayLike(o) && IsExecutable(o); }

// Composite: the value points into VM.
inline bool IsComposite(const PSObject& o) {
  switch (ObjType(o)) {
    case PSObjectType::String:
    case PSObjectType::File:
    case PSObjectType::Dictionary:
    case PSObjectType::Array:
    case PSObjectType::PackedArray:
      return true;
    case PSObjectType::Extended: {
      ExtSubtype s = ObjSubtype(o);
      return s != ExtSubtype::Mark;
    }
    default:
      return false;
  }
}

inline int32_t ObjInt(const PSObject& o) { return static_cast<int32_t>(o.value); }
inline float ObjReal(const PSObject& o) {
  float f;
  std::memcpy(&f, &o.value, 4);
  return f;
}
inline bool ObjBool(const PSObject& o) { return o.value != 0; }
inline float NumberValue(const PSObject& o) {
  return IsType(o, PSObjectType::Integer) ? static_cast<float>(ObjInt(o)) : ObjReal(o);
}
template <class T>
inline T* ObjPtr(const PSObject& o) {
  return RefTo<T>(o.value);
}

// --- changing the tag --------------------------------------------------------

inline void SetExecutable(PSObject& o, bool exec) { o.tag = exec ? (o.tag | kTagExec) : (o.tag & ~kTagExec); }
inline void SetAccess(PSObject& o, uint32_t access) { o.tag = (o.tag & ~kTagAccessMask) | (access & kTagAccessMask); }
inline void SetObjLength(PSObject& o, uint32_t len) { o.tag = (o.tag & 0xFFFFu) | (len << kTagLenShift); }
inline void SetSaveLevel(PSObject& o, uint32_t level) {
  o.tag = (o.tag & ~kTagLevelMask) | ((level << kTagLevelShift) & kTagLevelMask);
}
inline void SetGlobalBit(PSObject& o, bool g) { o.tag = g ? (o.tag | kTagGlobal) : (o.tag & ~kTagGlobal); }

// --- making objects ----------------------------------------------------------

constexpr uint32_t MakeTag(PSObjectType t, uint32_t bits = 0, uint32_t high = 0) {
  return (static_cast<uint32_t>(t) << kTagTypeShift) | bits | (high << kTagLenShift);
}

// Simple objects always carry the global bit.
inline PSObject MakeNull() { return {MakeTag(PSObjectType::Null, kTagGlobal), 0}; }
inline PSObject MakeInteger(int32_t v) { return {MakeTag(PSObjectType::Integer, kTagGlobal), static_cast<uint32_t>(v)}; }
inline PSObject MakeReal(float f) {
  PSObject o{MakeTag(PSObjectType::Real, kTagGlobal), 0};
  std::memcpy(&o.value, &f, 4);
  return o;
}
inline PSObject MakeBool(bool b) { return {MakeTag(PSObjectType::Boolean, kTagGlobal), b ? 1u : 0u}; }
inline PSObject MakeNameObj(Ref nameRecord, bool exec) {
  return {MakeTag(PSObjectType::Name, kTagGlobal | (exec ? kTagExec : 0)), nameRecord};
}
inline PSObject MakeOperatorObj(Ref nameRecord, uint16_t handlerIndex, ControlKind kind = ControlKind::None) {
  return {MakeTag(PSObjectType::Operator, kTagGlobal | kTagExec | (static_cast<uint32_t>(kind) << 1), handlerIndex),
          nameRecord};
}
inline PSObject MakeMark() {
  return {MakeTag(PSObjectType::Extended, kTagGlobal, static_cast<uint32_t>(ExtSubtype::Mark)), 0};
}
inline PSObject MakeFontId(Ref fontRecord) { return {MakeTag(PSObjectType::FontId, kTagGlobal), fontRecord}; }

// A composite object as its maker builds it: the caller gives the global bit
// (the allocation mode) and the save level current when it was made.
inline PSObject MakeCompositeObj(PSObjectType t, Ref value, uint32_t high, bool exec, uint32_t access, bool global,
                                 uint32_t saveLevel) {
  PSObject o{MakeTag(t, (exec ? kTagExec : 0) | (access & kTagAccessMask) | (global ? kTagGlobal : 0), high), value};
  SetSaveLevel(o, saveLevel);
  return o;
}
inline PSObject MakeStringObj(Ref bytes, uint16_t len, bool global, uint32_t level, bool exec = false) {
  return MakeCompositeObj(PSObjectType::String, len ? bytes : 0, len, exec, kTagUnlimited, global, level);
}
inline PSObject MakeArrayObj(Ref elems, uint16_t len, bool global, uint32_t level, bool exec = false) {
  return MakeCompositeObj(PSObjectType::Array, len ? elems : 0, len, exec, kTagUnlimited, global, level);
}
inline PSObject MakePackedArrayObj(Ref first, uint16_t count, bool global, uint32_t level, bool exec = false) {
  return MakeCompositeObj(PSObjectType::PackedArray, count ? first : 0, count, exec, kTagReadExec, global, level);
}
inline PSObject MakeDictObj(Ref dictRecord, bool global, uint32_t level) {
  return MakeCompositeObj(PSObjectType::Dictionary, dictRecord, 0, false, 0, global, level);
}
// The indexed form: the value is the table index, bits 16-31 hold 1.
inline PSObject MakeIndexedDictObj(uint16_t index, bool global, uint32_t level) {
  return MakeCompositeObj(PSObjectType::Dictionary, index, 1, false, 0, global, level);
}
inline PSObject MakeFileObj(Ref fileNode, uint16_t generation, bool global, uint32_t level) {
  return MakeCompositeObj(PSObjectType::File, fileNode, generation, false, kTagUnlimited, global, level);
}
inline PSObject MakeExtendedObj(ExtSubtype s, Ref record, uint32_t access, bool global, uint32_t level) {
  return MakeCompositeObj(PSObjectType::Extended, record, static_cast<uint32_t>(s), false, access, global, level);
}
inline PSObject MakeSaveObj(Ref record, bool global, uint32_t level) {
  return MakeExtendedObj(ExtSubtype::Save, record, 0, global, level);
}
inline PSObject MakeGStateObj(Ref record, bool global, uint32_t level) {
  return MakeExtendedObj(ExtSubtype::GState, record, kTagRead | kTagWrite, global, level);
}

// Access checks for execution: strings, files, arrays and packed arrays need
// read or execute access.
inline bool HasReadAccess(const PSObject& o) { return (o.tag & kTagRead) != 0; }
inline bool HasWriteAccess(const PSObject& o) { return (o.tag & kTagWrite) != 0; }
inline bool HasExecAccess(const PSObject& o) { return (o.tag & (kTagRead | kTagExecAccess)) != 0; }
