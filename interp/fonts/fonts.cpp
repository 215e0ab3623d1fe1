// The font package's init procedure (so far its CMap frame machinery).
#include "interp/fonts/fonts.h"

#include "interp/fonts/cmapframes.h"

void InitFonts(InitReason reason) { InitCMapFrames(reason); }
