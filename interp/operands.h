// Typed pops and pushes of the operand and execution stacks, for packages.
#pragma once
#include <cstdint>

#include "interp/access.h"
#include "interp/base/arith.h"
#include "interp/base/objects.h"

struct StreamRecord;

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
