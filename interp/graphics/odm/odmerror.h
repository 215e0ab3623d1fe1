// The ODM's error report: the failing key and value go into the caller's error array, then the error is raised.
#pragma once
#include <cstdint>

#include "interp/graphics/odm/odmdata.h"

// The two-element array of the running request (null: none).
void SetODMErrorArray(ODMHandle array);

// Element 0 = the key as an atom value (null when none), element 1 = a copy
// of the value (null when none), then RaiseError(code, the key's text).
[[noreturn]] void ErrorRaised(ODMHandle key, const ODMValue* value, int32_t code, const char* message);

// Room for an output-device name and its terminator.
constexpr int32_t kOpdNameSize = 64;
// The text of an atom or string value, NUL-terminated; a longer text is
// limitcheck through ErrorRaised. Answers the length (-1 for other kinds).
int32_t GetOpdName(ODMValue value, char* buffer);

struct HandlerFrame;
// The internal code (512-522) of an error that arrived at a frame, also when
// it was raised by PostScript error name; other codes as they are.
int32_t ODMErrorCode(const HandlerFrame& frame);
