// The font package's init procedure (so far its CMap frame machinery).
#pragma once
#include <cstdint>

#include "interp/initreason.h"

// Reasons as for every package: 0 reset statics, 1 register, 2 late set-up, 3 shut down.
void InitFonts(InitReason reason);
