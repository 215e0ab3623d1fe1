// Stand-in for the hint engine: records nothing and reports hinting impossible, so every run is direct and unhinted.
#include "interp/fonts/type1/hintstandin.h"

bool HintingPossible(const Type1Instance*) { return false; }
void RBLock(Type1Instance*, Fixed, Fixed, Fixed) {}
void RXLock(Type1Instance*, Fixed, Fixed, Fixed) {}
void HStem3(Type1Instance*, const Fixed*, Fixed) {}
void VStem3(Type1Instance*, const Fixed*, Fixed) {}
void HintReplacement(Type1Instance*) {}
bool CounterControl(Type1Instance*, const Fixed*, int32_t, bool) { return false; }
