// Per-context statics: blocks of registered variables that follow the current context.
#pragma once
#include <cstdint>

enum class StaticsReason : uint8_t { New = 0, Free = 1, SwitchedIn = 2, SwitchedOut = 3, VMDestroyed = 4 };
using StaticsNotify = void (*)(StaticsReason reason);
// Registers a variable that points at size bytes of the current context's
// block (null while there is none); notify gets the reasons whose bits
// (1 << reason) are set in mask.
void RegisterStaticBlock(void** variable, uint32_t size, StaticsNotify notify, uint32_t mask);
// A new block becomes current; the old one is switched out first.
void* NewStaticsBlock();
void SwitchStaticsBlock(void* block);
void* DetachStaticsBlock();
void FreeStaticsBlock();
void* CurrentStaticsBlock();
// Sends a reason to the blocks' procedures (reason 4 also without a block).
void NotifyStatics(StaticsReason reason);
// Forgets every registration (package reset).
void ResetStaticsRegistry();
