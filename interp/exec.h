// The execution loop: nested levels, dispatch, the error path, polling and execution-stack frames.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"
#include "interp/stacks.h"

struct PSStack;
struct StreamRecord;

// Deepest nesting of ExecuteObject; the next level raises limitcheck.
constexpr int32_t kMaxNestingDepth = 10;

// Runs an object until the execution stack is back at this level. 0 when it
// ran to completion; 1 when the level was cut short with a code pending in
// the context (the caller cleans up and returns; the outer level acts on it).
int32_t ExecuteObject(const PSObject& o);

// Pushes an object for execution: a string, file, array or packed array needs
// read or execute access (unless superexec); a control operator is a typecheck.
void PushExecutableChecked(const PSObject& o);
// The same, with a procedure that may be run pushed at once.
inline void PushExecutable(const PSObject& o) {
  if (ObjType(o) == PSObjectType::Array && HasExecAccess(o)) {
    PushExec(o);
    return;
  }
  PushExecutableChecked(o);
}

// Pops the execution stack down to and including the nearest control frame.
void PopToControlFrame(PSObject* out);
// Pops what a frame of the given kind keeps below it.
void DiscardFrameOperands(const PSObject& frame);

// Pushes past the operand stack's limit; without memory replaces the top operand.
void ForcePushOperand(const PSObject& o);
// Saves the stack's top in an array, clears the overflowing stack as the kind
// asks, puts the error name in the slot and pushes the array.
void HandleStackOverflow(PSStack* s, PSObject* nameSlot);

// Runs a requested collection when depth is at least the nesting depth,
// keeping a and b (when given) alive on the operand stack meanwhile.
void CollectIfDue(int32_t depth, const PSObject* a, const PSObject* b);
// The collector's entry (installed by the collector): runs a requested
// collection of the global VM first, then of the local VM.
using CollectorProc = void (*)();
void SetCollectorProc(CollectorProc proc);
bool CollectionRequested();

// --- polling and host hooks -------------------------------------------------------------------

using ExecHookProc = void (*)();
using EventQueryProc = int32_t (*)();
void SetExecutionHooks(ExecHookProc yield, ExecHookProc poll, EventQueryProc query);
void ResetPollCount(int32_t threshold);
void SetPollWatchWords(const volatile uint32_t* a, const volatile uint32_t* b);
// 0 or 1 (1 needs both watch words, else -2); other values -1. Answers the previous mode.
int32_t SetPollMode(int32_t mode);
// Steps counted since the last ResetPollCount: operators called and
// procedures (or other executable values) entered through a name.
int32_t PollCount();

// --- the scanner's entry points ---------------------------------------------------------------

// Installed by the scanner package. In execution mode literal tokens are
// pushed on the operand stack by the scanner and only executable tokens come
// back. Both answer 1 with a token, 0 at the end of the data.
struct ScannerProcs {
  int32_t (*scanToken)(StreamRecord* s, PSObject* out, int32_t executionMode);
  int32_t (*scanTokenFromString)(uint32_t tag, Ref value, PSObject* rest, PSObject* token, int32_t executionMode);
};
void SetScannerProcs(const ScannerProcs* procs);
const ScannerProcs* GetScannerProcs();

// --- the loop's own state ----------------------------------------------------------------------

// The @exec frame that marks the bottom of a level.
extern PSObject g_execFrameOp;
// The operand-stack depth at the start of the operator being called (-1 when none).
extern int32_t g_operatorStart;

// Package init: reason 0 clears the poll state; reason 1 defines @exec.
void InitExecution(InitReason reason);
