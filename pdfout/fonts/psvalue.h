// Interpreter objects as PostScript text for the font writers, and the text key of a simple object.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct StreamRecord;

// Integer "%d", real "%^1.3f", name (with "/" when literal), Boolean,
// string "(bytes)", operator by its name, arrays in brackets and procedures
// in braces with elements between single blanks; anything else undefined.
// Arrays nested deeper than 32 levels raise limitcheck.
void WritePSValueText(StreamRecord* s, const PSObject& object);

// Room for any key text and its NUL.
constexpr int32_t kObjectKeyTextSize = 258;
// "i%d", "r%^1.4f", the escaped name (at most 255 characters), "s" and the
// escaped string, or "null". Answers the length.
int32_t ObjectKeyText(const PSObject& object, char* buffer);

// "%d", "%^1.3f", and "/" with the object's text key.
void WritePSInteger(StreamRecord* s, int32_t value);
void WritePSReal(StreamRecord* s, float value);
void WriteNameKey(StreamRecord* s, const PSObject& object);

// For each key of the list (name-table indices ending with a negative one)
// present in the dictionary: "/key value" with " readonly" or
// " executeonly" as the value's access is, then " def\n".
void WritePSKeyValues(StreamRecord* s, const PSObject& dict, const int32_t* keys);
