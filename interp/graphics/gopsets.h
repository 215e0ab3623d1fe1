// The graphics operator sets 513, 514 and 516: their handler tables in set order and their registration.
#pragma once
#include <cstdint>

// Registers set 513, set 516 and, at language level 2, set 514; slots whose
// operators are not built yet answer unregistered.
void RegisterGraphicsOperatorSets();
