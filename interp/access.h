// Object access for packages: queries, conversions, typed pops and pushes, entry lookups, string operations.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/opsets.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"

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

// The stream behind a file object; the closed stream for a stale object.
StreamRecord* FileObjectStream(const PSObject& file);
// Every element of an array or packed array of numbers as a float (fatal for
// a non-array; typecheck for a non-number element).
void NumberArrayToFloats(const PSObject& array, float* out);

// --- names and dictionaries ------------------------------------------------------------------

// Finds or creates the name; the object is literal.
void NameFromText(const char* text, uint32_t length, PSObject* out);
bool NamesEqual(const PSObject& a, const PSObject& b);
bool CompareStringObjects(const PSObject& a, const PSObject& b);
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

// --- operand and execution stacks --------------------------------------------------------------
// PopInteger, PopCount and PopBoolean come with the stacks.

// Integer in 0..65535 (rangecheck outside, typecheck for other types).
uint16_t PopUInt16();
// Integer (converted) or real.
float PopNumber();
void PopNumber(float* out);
// Stores the value word; answers 1 for an integer, 0 for a real.
int32_t PopNumberKind(uint32_t* word);
void PopDict(PSObject* out);
void PopFile(PSObject* out);
void PopString(PSObject* out);
// Also read access (invalidaccess unless superexec).
void PopReadableString(PSObject* out);
// Array or packed array.
void PopArray(PSObject* out);
// Executable array or packed array (typecheck) with read or execute access
// (invalidaccess unless superexec).
void PopProcedure(PSObject* out);
void CheckProcedure(const PSObject& o);
// The top operand's kind must be the one asked (Any accepts every kind).
void PopOperandOfKind(ObjectKind kind, PSObject* out);
ObjectKind TopOperandKind();
// y from the top, x below it.
void PopPoint(FloatPoint* out);

void PushInteger(int32_t value);
void PushUInt16(uint32_t value);
void PushBoolean(bool value);
void PushReal(float value);
void PushPoint(const FloatPoint& p);
void PushObject(const PSObject& o);
void PushFileObject(StreamRecord* s, bool executable);

// Execution-stack twins for the looping operators.
int32_t PopExecInteger();
float PopExecNumber();
void PushExecInteger(int32_t value);
void PushExecReal(float value);

// --- dictionary-entry lookups ------------------------------------------------------------------
// Each records the key under examination (and the value when found) for errorinfo.

// False for a null dictionary object or a missing key; typecheck for a non-dictionary.
bool LookupDictEntry(const PSObject& dict, const PSObject& key, PSObject* out);
// Missing: undefined.
void RequireDictEntry(const PSObject& dict, const PSObject& key, PSObject* out);
// The type code (subtype of an extended object) must be type, -1 accepting
// array or packed array; strings, files, arrays and gstates need read access,
// dictionaries their header's read access.
bool LookupTypedEntry(const PSObject& dict, const PSObject& key, PSObject* out, int32_t type);
void RequireTypedEntry(const PSObject& dict, const PSObject& key, PSObject* out, int32_t type);

// typecheck for a non-integer, rangecheck outside [min, max].
int32_t CheckIntegerRange(const PSObject& o, int32_t min, int32_t max);
bool LookupIntEntry(const PSObject& dict, const PSObject& key, int32_t* out, int32_t min, int32_t max);
int32_t GetIntEntryOrDefault(const PSObject& dict, const PSObject& key, int32_t min, int32_t max, int32_t dflt);
int32_t RequireIntEntry(const PSObject& dict, const PSObject& key, int32_t min, int32_t max);
// A number (integer converted) in [min, max], else rangecheck (NaN fails).
bool LookupRealEntry(const PSObject& dict, const PSObject& key, float* out, double min, double max);
float GetRealEntryOrDefault(const PSObject& dict, const PSObject& key, double min, double max, float dflt);
float RequireRealEntry(const PSObject& dict, const PSObject& key, double min, double max);
bool LookupBoolEntry(const PSObject& dict, const PSObject& key, bool* out);
bool GetBoolEntryOrDefault(const PSObject& dict, const PSObject& key, bool dflt);
bool LookupProcedureEntry(const PSObject& dict, const PSObject& key, PSObject* out);
void RequireProcedureEntry(const PSObject& dict, const PSObject& key, PSObject* out);

// For callers that examine entries themselves.
void SetCheckedEntry(const PSObject& key, const PSObject& value);
void ClearCheckedEntry();

// --- string operations ---------------------------------------------------------------------------

// The eq test: 1 equal, 0 not.
int32_t CompareStringValues(const PSObject& a, const PSObject& b);
// Byte-wise unsigned over the shorter length, then the shorter is smaller: -1, 0, 1.
int32_t CompareStringBytes(const PSObject& a, const PSObject& b);
// The part [index, index + count) of a string, array or packed array.
void SubInterval(const PSObject& o, uint32_t index, uint32_t count, PSObject* out);
// Copies source into destination at index (strings bytes, arrays with undo).
void PutIntervalBytes(const PSObject& source, uint32_t index, const PSObject& destination);
// Copies source to the start of destination and shortens destination to its length.
void CopyStringPrefix(const PSObject& source, PSObject* destination);
bool MatchAt(const PSObject& pattern, const PSObject& text, uint32_t offset);
// Digits of value in radix 2-36, "A" onward above 9, NUL-terminated; the
// buffer holds at least kFormatRadixSize bytes. Answers the digit count.
constexpr uint32_t kFormatRadixSize = 33;
uint32_t FormatRadix(char* buffer, uint32_t value, uint32_t radix);
// Integer in 0..65535.
uint16_t CheckIndex16(const PSObject& o);

// --- running PostScript from C ---------------------------------------------------------------

// Executes the text as an executable string; answers ExecuteObject's result
// (nonzero: the run ended with the context's pending code).
int32_t RunString(const char* text);
// Executes the systemdict value of the system name table's entry (undefined
// when there is none); an error of the run is raised again.
void ExecuteSystemName(uint32_t index);

// --- defining operators --------------------------------------------------------------------------

void DefineOperator(const char* text, OperatorHandler handler);

// --- VM events -----------------------------------------------------------------------------------

using RestoreCallback = void (*)(VMEventReason reason, const VMEvent* event, void* data);
// Newest first; the first one registers one notify procedure for the four VM events.
void AddRestoreCallback(RestoreCallback proc, void* data);

// --- the file package's procedures -----------------------------------------------------------------

// Installed by the file package; without them file objects read as closed.
struct FileObjectProcs {
  StreamRecord* (*streamOf)(uint32_t tag, Ref node);                  // the closed stream when stale
  void (*makeFileObject)(StreamRecord* s, bool executable, PSObject* out);
  void (*checkEndOrError)(uint32_t tag, Ref node);                    // after a read met the end
  void (*closeFile)(uint32_t tag, Ref node);
  int32_t (*isEexecStream)(uint32_t tag, Ref node);
};
void SetFileObjectProcs(const FileObjectProcs* procs);
const FileObjectProcs* GetFileObjectProcs();

// Package init: reason 0 forgets the kept names and callbacks.
void InitObjectAccess(int32_t reason);
