// Object access for packages: kinds, queries and values of objects, names and dictionaries, file objects.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"

struct StreamRecord;

// Public kinds of PopOperandOfKind: types 0-9 as themselves, then these.
enum class ObjectKind : uint8_t {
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
  PackedArray = 10,
  GState = 11,
  Condition = 12,
  Lock = 13,
  Other = 18,  // never accepted
  Any = 19,
};
ObjectKind KindOfObject(const PSObject& o);

// --- queries and values ----------------------------------------------------------------------

// The type code; an extended object gives its subtype, a packed array 9.
int32_t ObjectType(const PSObject& o);
// Name or operator: its name's length; string, array, packed array: the
// length; dictionary: the entry count. Any other type is fatal.
uint32_t ObjectLength(const PSObject& o);
// Access bits 1-3.
uint32_t ObjectAccess(const PSObject& o);
bool IsLiteralNameOrArray(const PSObject& o);
uint32_t ObjectValue(const PSObject& o);
void* ObjectPointer(const PSObject& o);
// Text of a name or an operator's name, or a string's bytes (fatal otherwise).
const uint8_t* ObjectText(const PSObject& o);

// Integer or font identifier: the value; real: truncated toward 0, rangecheck
// outside the 32-bit range; other types typecheck.
int32_t ObjectIntValue(const PSObject& o);
// The same with a real giving trunc(x + 0.5).
int32_t ObjectRoundedIntValue(const PSObject& o);
// An integer converted; any other object's value word as float bits.
void ObjectFloatValue(const PSObject& o, float* out);

void MakeIntegerObject(PSObject* out, int32_t value);
void MakeRealObject(PSObject* out, float value);
// A new string in the allocation VM holding the text (without its NUL).
PSObject MakeStringObject(const char* text, bool executable);
// The empty literal string, rebuilt in one static object on every call.
const PSObject* GetProductNameObject();

// Every element of an array or packed array of numbers as a float (fatal for
// a non-array; typecheck for a non-number element).
void NumberArrayToFloats(const PSObject& array, float* out);

// typecheck for a non-integer, rangecheck outside [min, max].
int32_t CheckIntegerRange(const PSObject& o, int32_t min, int32_t max);
// Integer in 0..65535.
uint16_t CheckIndex16(const PSObject& o);

// --- names and dictionaries ------------------------------------------------------------------

// Finds or creates the name; the object is literal.
void NameFromText(const char* text, uint32_t length, PSObject* out);
bool NamesEqual(const PSObject& a, const PSObject& b);
// Element of an array or packed array (rangecheck past the end, no access check).
void ArrayGet(const PSObject& array, uint32_t index, PSObject* out);
// With out: fetches the value (false when missing); without: only whether it
// is known. No access check.
bool DictFind(const PSObject& dict, const PSObject& key, PSObject* out);
void DictStore(const PSObject& dict, const PSObject& key, const PSObject& value);
// Calls proc(key, value, data) per entry until it answers nonzero; answers
// whether it stopped early.
using DictEntryProc = int32_t (*)(const PSObject& key, const PSObject& value, void* data);
bool DictEnumerate(const PSObject& dict, DictEntryProc proc, void* data);
bool IsFontDict(const PSObject& o);
void GetSystemDict(PSObject* out);
void GetInternalDict(PSObject* out);

// --- file objects -----------------------------------------------------------------

// Installed by the file package; without them file objects read as closed.
struct FileObjectProcs {
  StreamRecord* (*streamOf)(uint32_t tag, Ref node);                  // the closed stream when stale
  void (*makeFileObject)(StreamRecord* s, bool executable, PSObject* out);
  void (*checkEndOrError)(uint32_t tag, Ref node);                    // after a read met the end
  void (*closeFile)(uint32_t tag, Ref node);
  int32_t (*isEexecStream)(uint32_t tag, Ref node);
};
void SetFileObjectProcs(const FileObjectProcs* procs);
// The stream behind a file object; the closed stream for a stale object.
StreamRecord* FileObjectStream(const PSObject& file);
const FileObjectProcs* GetFileObjectProcs();

// Package init: reason 0 forgets the kept names and callbacks.
void InitObjectAccess(InitReason reason);
