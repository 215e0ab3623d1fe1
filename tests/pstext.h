// PostScript text for core tests: a small reader of plain text into objects, and the operand stack as text.
#pragma once
#include <string>

#include "interp/objects.h"

// Reads numbers, (strings) without escapes, /literal and executable names,
// true and false, and { } procedures into an executable array. Brackets and
// anything fancier are left to the real scanner.
PSObject ProcFromText(const char* text);

// Runs the text as a procedure through ExecuteObject; answers its result.
int32_t RunText(const char* text);

// The operand stack, bottom first, as the == operator would show it, with
// one blank between objects; the stack is cleared.
std::string TakeOperandText();
std::string ObjectTextForm(const PSObject& o);

// Handlers for operators the tests use (add, mul, eq, sub) where their slots
// are still unregistered.
void InstallTestArithmetic();

// An errordict handler for every error name that pushes the name and stops.
void InstallStoppingErrorHandlers();
