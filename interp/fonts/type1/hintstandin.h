// Stand-in for the hint engine: records nothing and reports hinting impossible, so every run is direct and unhinted.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"

struct Type1Instance;

// False: no hint engine yet.
bool HintingPossible(const Type1Instance* inst);
// Stem entries (horizontal, vertical, and the triple forms).
void RBLock(Type1Instance* inst, Fixed y, Fixed dy, Fixed sby);
void RXLock(Type1Instance* inst, Fixed x, Fixed dx, Fixed sbx);
void HStem3(Type1Instance* inst, const Fixed* stems, Fixed sby);
void VStem3(Type1Instance* inst, const Fixed* stems, Fixed sbx);
// Hint replacement: stem marks and edge lists reset.
void HintReplacement(Type1Instance* inst);
// Counter-control values; false when the counter buffer is refused.
bool CounterControl(Type1Instance* inst, const Fixed* values, int32_t count, bool last);
