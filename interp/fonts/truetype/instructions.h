// The instruction interpreter's entry points; until it comes a stand-in runs no program and answers 0.
#pragma once
#include <cstdint>

#include "interp/fonts/truetype/scalerkey.h"

// Fills the 256 entries of the dispatch table.
void FillDispatchTable(InstructionProc* table);
// Runs a program over the key's current zone; 0 or a scaler code.
int32_t RunInstructions(ScalerKey* key, const uint8_t* program, int32_t length);
