// Policies and the device check: what happens to a feature the output device cannot give.
#pragma once
#include <cstdint>

#include "interp/graphics/odm/media.h"
#include "interp/graphics/odm/odmdata.h"

struct OutputDeviceDescription;

struct PolicyInvocation {
  int32_t policy;
  const ODMHandle* keys;     // null-terminated
  int32_t atMatch;           // during media matching
  SlotChoice* context;
  ODMHandle changeReference; // the current page-device dictionary or null
  int32_t deviceChanged;     // output
  ODMHandle result;          // rejected key (2), forced slot (3)
};

// 1 when the device check must run again.
int32_t CheckOutDevParams(int32_t matched, PolicyInvocation* invocation);
void RejectKey(ODMHandle key, void* data);
int32_t CheckAttributesAgainstSpec(OutputDeviceDescription* device, ODMHandle newDict, ODMHandle key);
void InvokePolicy(PolicyInvocation* invocation, ODMHandle failedKeyPolicyDict);
void HandlePolicy0(PolicyInvocation* invocation, int32_t count);
void HandlePolicy1(PolicyInvocation* invocation, int32_t count);
void HandlePolicy2(PolicyInvocation* invocation, int32_t count);
void HandlePolicy3(PolicyInvocation* invocation, int32_t count);
int32_t SameDeviceName(ODMValue a, ODMValue b);
