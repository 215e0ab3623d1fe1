// Key validators: the registry of what each page-device key accepts, the table of the 62 known keys, and the insert procedures that store transformed values.
#pragma once
#include <cstdint>

#include "interp/graphics/odm/odmdata.h"

// Raises typecheck, rangecheck or undefined (internal codes) for a value the key cannot take.
using ODMValidProc = void (*)(ODMHandle key, ODMValue value);
// Stores a transformed value into target (previous: the candidate as last parsed, or null).
using ODMInsertProc = void (*)(ODMHandle previous, ODMHandle key, ODMValue value, ODMHandle target);

// Registers the key from the table when it has no validator yet; a key
// neither registered nor in the table is undefined. Any error is reported
// through ErrorRaised with the key and value. Answers the insert procedure.
ODMInsertProc ValidateFeature(ODMHandle key, ODMValue value);

void EnsureValidatorRegistry();
// The previous validProc or null.
ODMValidProc RegisterParseKind(ODMHandle key, ODMValidProc valid, ODMInsertProc insert);
ODMValidProc RegisterValidator(ODMHandle key, ODMValidProc valid);
void RegisterTableKey(const char* text, ODMValidProc valid, ODMInsertProc insert);
// False when the text is not in the table.
bool RegisterKeyByText(const char* text, int32_t length);
// Every table key that some device dictionary holds.
void RegisterDeviceKeyValidators(ODMHandle outputDevicesDict);
// Whether the key has a validator.
bool KeyHasValidator(ODMHandle key);

// Validators named by other parts.
void AcceptAnything(ODMHandle key, ODMValue value);
void CheckPSCarried(ODMHandle key, ODMValue value);
void CheckHWResOrMargins(ODMHandle key, ODMValue value);
