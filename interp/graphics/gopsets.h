// The graphics operator sets (kOpSetGraphics, kOpSetGraphicsLevel2, kOpSetGraphicsInternal): their handler tables in set order and their registration.
#pragma once
#include <cstdint>

// Registers kOpSetGraphics, kOpSetGraphicsInternal and, at language level 2,
// kOpSetGraphicsLevel2; slots whose operators are not built yet answer
// unregistered.
void RegisterGraphicsOperatorSets();
