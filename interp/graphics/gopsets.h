// The graphics operator sets 513, 514 and 516: their handler tables in set order and their registration.
#pragma once
#include <cstdint>

// Registers set 513, set 516 and, at language level 2, set 514; slots whose
// operators are not built yet answer unregistered. The page-device operators
// come from the library that builds page devices (InstallSetHandlers).
void RegisterGraphicsOperatorSets();
// The graphics package's init of the operator sets: reason 0 makes the
// region pools; reason 1 fetches the package's root names, registers the
// sets and sets the colour to DeviceGray 0; reason 2 makes sure statusdict
// holds the operator firstside (unregistered until page devices bind it).
void InitPageDeviceOps(int32_t reason);
