// The dictionary stack: begin and end, and the search of a key through the stack.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct DictSlot;

void BeginDict(const PSObject& dict);
void EndDict();
PSObject CurrentDict();

// The slot of the key in the topmost dictionary of the stack that has it,
// and that dictionary; null when none has it.
DictSlot* DictStackFind(const PSObject& key, PSObject* outDict);
bool LookupName(const PSObject& key, PSObject* out);
bool LookupNameSlow(const PSObject& name, PSObject* out);

// The dictionaries at the bottom that end and cleardictstack leave.
extern uint32_t g_permanentDictCount;
