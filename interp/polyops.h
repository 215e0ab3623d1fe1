// Polymorphic, conversion and string operators.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

void LengthOperator();
void GetOperator();
void PutOperator();
void GetIntervalOperator();
void PutIntervalOperator();
void CopyOperator();
void ForallOperator();
void XcheckOperator();
void RcheckOperator();
void WcheckOperator();
void GcheckOperator();
void ExecuteOnlyOperator();
void ReadOnlyOperator();
void NoAccessOperator();
void TypeOperator();
void CvlitOperator();
void CvxOperator();
void CviOperator();
void CvrOperator();
void CvnOperator();
void CvsOperator();
void CvrsOperator();
void StringOperator();
void SearchOperator();
void AnchorSearchOperator();

// forall over a string: checks read access and pushes the procedure, the
// string and @stringforall on the execution stack.
void StringForall(const PSObject& string, const PSObject& proc);
// The @stringforall step.
void StringForallStep();
extern PSObject g_stringForallOp;

// The graphics package's copy of one gstate object into another; until it is
// installed, copy of gstates raises typecheck.
using GStateCopyProc = void (*)(const PSObject& source, const PSObject& destination);
void SetGStateCopyProc(GStateCopyProc proc);

// Reason 0 forgets @stringforall and the gstate copy; reason 1 installs the
// handlers in their operator sets and defines @stringforall.
void InitStringOperators(InitReason reason);
