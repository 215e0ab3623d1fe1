// PostScript text for core tests: procedures and runs through the scanner, and the operand stack as text.
#pragma once
#include <string>
#include <vector>

#include "interp/base/objects.h"

// The procedure that the text between braces makes.
PSObject ProcFromText(const char* text);

// A new array or packed array of the objects, executable when exec is set.
PSObject ArrayOf(const std::vector<PSObject>& elems, bool exec = false);
PSObject PackedOf(const std::vector<PSObject>& elems, bool exec = false);
// The operator systemdict holds under the name.
PSObject SystemOperator(const char* name);

// Runs the text as an executable string through ExecuteObject; answers its result.
int32_t RunText(const char* text);

// The operand stack, bottom first, one blank between objects, in the syntax
// the objects were written in (operators as --name--); the stack is cleared.
std::string TakeOperandText();
std::string ObjectTextForm(const PSObject& o);

// Handlers for add, mul, eq and sub where their slots are still unregistered.
void InstallTestArithmetic();

// An errordict handler for every error name that pushes the name and stops.
void InstallStoppingErrorHandlers();
