// The graphics operator sets (kOpSetGraphics, kOpSetGraphicsLevel2, kOpSetGraphicsInternal): their handler tables in set order and their registration.
#pragma once
#include <cstdint>

#include "interp/initreason.h"

// Registers kOpSetGraphics, kOpSetGraphicsInternal and, at language level 2,
// kOpSetGraphicsLevel2; slots whose operators are not built yet answer
// unregistered. The page-device operators come from the library that builds
// page devices (InstallSetHandlers).
void RegisterGraphicsOperatorSets();
// The graphics package's init of the operator sets: the region pools at
// reset; the package's root names, the sets and the colour DeviceGray 0 at
// registration; at the late set-up, the operator firstside in statusdict
// (unregistered until page devices bind it).
void InitPageDeviceOps(InitReason reason);
