// PostScript objects to ODM values and back: requests into ODM dictionaries, page-device dictionaries onto the operand stack, and PostScript objects the ODM carries without understanding them.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/graphics/odm/odmdata.h"

// Deeper PostScript structures than this give limitcheck (a dictionary or
// array that contains itself included).
constexpr int32_t kMaxConversionDepth = 64;

// A request: an error carries the entry's key and value as errorinfo.
ODMHandle ToODMDict(const PSObject& dict);
// Pushes a new PostScript dictionary of the entries (internal keys left out).
void PushPageDict(ODMHandle dict, int32_t readOnly);
// Pushes an array of all elements; false when one cannot be converted (the
// partly filled array is then left on the operand stack).
bool PushErrorInfo(ODMHandle array, int32_t readOnly);
// Pushes one object; false (and a null or a partly filled array pushed) when
// it cannot.
bool PushODMValue(ODMValue value, int32_t readOnly);
void ConvertPSObject(const PSObject& object, ODMValue* out);
ODMHandle ConvertPSArray(const PSObject& array);
ODMHandle ConvertPSDict(const PSObject& dict, int32_t errorInfo);

// The kind whose payload is an 8-byte copy of a PostScript object.
uint32_t PSObjectKind();
// Wraps a PostScript-carrying inner value (copied) on the state's ring.
void MakePdlSpecificValue(const ODMValue* inner, ODMValue* out);
// True and the inner value when the value (or an array's private slot)
// carries a PostScript object that is still there.
bool GetPSCarriedValue(ODMValue value, ODMValue* inner);
// A wrapper whose carried object was released.
bool IsReleasedPSValue(ODMValue value);
// Releases every carried inner value of a kind of the list (ended by 0) and
// has the persistent dictionaries rebuilt at the next request.
void ReleasePSValues(const uint32_t* kinds);

// Stores under the key a wrapper that carries the text; PostScript gets
// back the object that running the text produces.
void PutProcedureText(ODMHandle dict, ODMHandle key, const char* text, int32_t length);
// Gives the key CheckProcedureValue as its validator unless it has one.
void RegisterProcKey(const char* text);
void CheckProcedureValue(ODMHandle key, ODMValue value);

// Installs the ODM's share of the package init: the ring is a collector root
// and follows restores. Idempotent.
void EnsureODMPackageHook();
