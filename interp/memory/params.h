// Named parameter sets with persistent shadow values.
//
// Static descriptor tables are registered under a set name and read and
// written through each descriptor's procedure; the set "shadow_params"
// holds values that win over table defaults.
#pragma once
#include <cstdint>

// Value types.
enum : int32_t {
  kParamInteger = 1,
  kParamReal = 2,
  kParamBoolean = 3,
  kParamString = 4,
  kParamName = 5,
};

// Operations of a descriptor's procedure.
enum : int32_t {
  kParamRead = 0,
  kParamWrite = 1,
};

// One value: an integer, a boolean, a real as a float, or a text.
union ParamValue {
  int32_t integer;
  int32_t boolean;
  float real;
  const char* text;
};

struct ParamDescriptor;

// Reads the current value into *value (op 0) or writes it (op 1; the
// procedure may adjust the value it was given). The argument is the one
// given to SetParams, 0 elsewhere. Errors are raised.
using ParamProc = void (*)(const ParamDescriptor* descriptor, const char* setName, int32_t op, ParamValue* value,
                           intptr_t argument);

// A static table of these ends with a null name.
struct ParamDescriptor {
  const char* name;
  int32_t type;
  int32_t defaultValue;     // integer and boolean defaults
  const char* defaultText;  // string and name defaults (null allowed); the text of a real default
  ParamProc procedure;
  intptr_t selector;        // the procedure's own (an index or a storage address)
};

// Called once a set's values were applied or changed.
using ParamNotifyProc = void (*)(const char* setName, void* userData, int32_t isLast, intptr_t argument);

struct ParamTable;

struct ParamSet {
  ParamSet* next;
  const char* name;  // not copied
  void* userData;
  ParamTable* tables;  // newest first
  ParamNotifyProc notify;
};

// A registered table and one flag word per descriptor (bit 0 hidden).
struct ParamTable {
  ParamTable* next;
  const ParamDescriptor* descriptors;
  uint32_t* flags;
};

constexpr uint32_t kParamHidden = 0x1;

// Finds or makes the set; registers the table, or makes a table whose names
// are all hidden in the set visible again. limitcheck without memory.
void RegisterParamTable(const char* setName, void* userData, const ParamDescriptor* table, ParamNotifyProc notify);
// RegisterParamTable, then (except for "user") applies shadow or default values.
void RegisterParams(const char* setName, void* userData, const ParamDescriptor* table, ParamNotifyProc notify);
// Hides every descriptor of the table's names; true when each was found.
bool UnregisterParams(const char* setName, const ParamDescriptor* table);

bool GetParam(const char* setName, const char* name, ParamValue* value);
// The value type, 0 when unknown or hidden.
int32_t ParamType(const char* setName, const char* name);
// Visible descriptors, -1 when there is no such set.
int32_t CountParams(const char* setName);

// procedure returns 1 to stop. Answers 1 when all were visited, 0 when
// stopped or when the set does not exist.
using ParamVisitProc = int32_t (*)(const ParamDescriptor* descriptor, void* data);
int32_t ForEachParam(const char* setName, ParamVisitProc procedure, void* data);
using ParamSetVisitProc = int32_t (*)(const char* setName, void* userData, void* data);
int32_t ForEachParamSet(ParamSetVisitProc procedure, void* data);

struct ParamPair {
  const char* name;
  ParamValue value;
};

struct ParamSetRequest {
  const char* setName;
  int32_t count;
  const ParamPair* pairs;
};

// Writes every known pair (unknown names are skipped) and its shadow, then
// notifies; an error undoes every value written and is raised again.
void SetParams(const ParamSetRequest* sets, int32_t setCount, intptr_t argument);
void SetParam(const char* setName, const ParamPair* pairs, int32_t count, intptr_t argument);
// After SetParams raised: the set and pair whose write raised, or {-1, -1}
// when a notify procedure (or nothing) raised.
struct ParamFailure {
  int32_t set;
  int32_t pair;
};
ParamFailure LastSetParamsFailure();

// Applies the values of every table of the set "user".
void ApplyUserParams();

// Registers the set "shadow_params"; with apply, writes every default.
void RegisterShadowParams(const ParamDescriptor* table, int32_t apply);

// Memory start-up: forgets every set.
void ResetParamSets();
