// Stand-in for the instruction interpreter: every opcode is refused and no program runs.
#include "interp/fonts/truetype/instructions.h"

#include "interp/base/errors.h"

namespace {

void NoInstruction(void*) { RaiseError(kScalerPanic); }

}  // namespace

void FillDispatchTable(InstructionProc* table) {
  for (int32_t i = 0; i < kDispatchEntries; ++i) table[i] = NoInstruction;
}

int32_t RunInstructions(ScalerKey*, const uint8_t*, int32_t) { return 0; }
