// Services for packages: running PostScript from C, defining operators, and callbacks at restore.
#pragma once
#include <cstdint>

#include "interp/opsets.h"
#include "interp/vm/save.h"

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

// Package init of object access: forgets every callback.
void ResetRestoreCallbacks();
