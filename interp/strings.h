// String cores for packages: comparison, intervals, matching and radix text.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// Whether a and b are equal strings or names (eq on texts).
bool CompareStringObjects(const PSObject& a, const PSObject& b);
// The eq test: 1 equal, 0 not.
int32_t CompareStringValues(const PSObject& a, const PSObject& b);
// Byte-wise unsigned over the shorter length, then the shorter is smaller: -1, 0, 1.
int32_t CompareStringBytes(const PSObject& a, const PSObject& b);
// The part [index, index + count) of a string, array or packed array.
void SubInterval(const PSObject& o, uint32_t index, uint32_t count, PSObject* out);
// Copies source into destination at index (strings bytes, arrays with undo).
void PutIntervalBytes(const PSObject& source, uint32_t index, const PSObject& destination);
// Copies source to the start of destination and shortens destination to its length.
void CopyStringPrefix(const PSObject& source, PSObject* destination);
bool MatchAt(const PSObject& pattern, const PSObject& text, uint32_t offset);
// Digits of value in radix 2-36, "A" onward above 9, NUL-terminated; the
// buffer holds at least kFormatRadixSize bytes. Answers the digit count.
constexpr uint32_t kFormatRadixSize = 33;
uint32_t FormatRadix(char* buffer, uint32_t value, uint32_t radix);
