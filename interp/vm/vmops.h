// The VM's parameters (MaxLocalVM, VMReclaim, VMThreshold, MaxPermanentVM) and operators (vmstatus, setvmthreshold, vmreclaim).
#pragma once
#include <cstdint>

#include "interp/initreason.h"

// User parameters MaxLocalVM, VMReclaim and VMThreshold: op 0 reads the cell,
// op 1 writes it (the value may be adjusted).
enum class VMParam : uint8_t { MaxLocalVM = 0, VMReclaim = 1, VMThreshold = 2 };
void VMParamProc(VMParam which, int32_t op, int32_t* cell);

// The system parameter MaxPermanentVM (0x7FFFFFFF: no limit), and whether
// the system parameter EnvironmentSave exists and is true.
int32_t MaxPermanentVM();
bool EnvironmentSave();

void VMStatusOperator();
void SetVMThresholdOperator();
void VMReclaimOperator();

// Part of the VM package's initialisation: reason 0 registers the user
// parameters, reason 2 MaxPermanentVM once EnvironmentSave exists, reason 3
// unregisters them.
void InitVMParams(InitReason reason);
