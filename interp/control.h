// Control operators and the continuations that loops and stopped leave on the execution stack.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

// The continuations (internal control operators in internaldict).
extern PSObject g_exitOp;
extern PSObject g_stoppedOp;
extern PSObject g_abortedOp;
extern PSObject g_runOp;
extern PSObject g_loopOp;
extern PSObject g_repeatOp;
extern PSObject g_iforOp;
extern PSObject g_rforOp;

// Whether a kind-2 frame is @stopped or @aborted.
bool IsStoppedFrame(const PSObject& frame);
// Before a job frame pushes its result: drops the operands when the stack is all but full.
void MakeRoomForJobResult();
bool IsAbortedFrame(const PSObject& frame);

void ExecOperator();
void IfOperator();
void IfElseOperator();
void ForOperator();
void RepeatOperator();
void LoopOperator();
void ExitOperator();
void StopOperator();
void StoppedOperator();
void RunOperator();
void SuperExecOperator();
void BindOperator();
void JobFrameOperator();
void StartJobOperator();
void DefineUserObjectOperator();
void UndefineUserObjectOperator();
void ExecUserObjectOperator();

// Binds the procedure on top of the operand stack in place (left there).
void BindProcedure();

// Opens a file for run (installed by the file package): the name string and
// access text give an executable-ready file object.
using OpenRunFileProc = void (*)(const PSObject& name, PSObject* out);
void SetOpenRunFileProc(OpenRunFileProc proc);

// Checks a startjob password (installed by the parameter package): 2 matches
// SystemParamsPassword, 1 StartJobPassword, 0 neither.
using StartJobPasswordProc = int32_t (*)(const PSObject& password);
void SetStartJobPasswordProc(StartJobPasswordProc proc);

// Package init: reason 0 forgets the operator objects; reason 1 installs the
// handlers and defines the continuations, stopped, superexec and run.
void InitControlOperators(InitReason reason);
