// Byte and string utilities shared by every subsystem.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// Copies the zero-terminated source with its zero; answers destination.
char* CopyString(char* destination, const char* source);
// Copies at most n bytes and fills the rest of the n-byte destination with
// zeros; no terminating zero when the source has n or more bytes.
char* CopyStringPadded(char* destination, const char* source, int32_t n);
int32_t StringLength(const char* text);
// Appends source to the zero-terminated destination; answers destination.
char* AppendString(char* destination, const char* source);
// 0 when equal, else the difference of the first differing bytes taken as
// signed 8-bit values.
int32_t CompareStrings(const char* a, const char* b);
// As CompareStrings over at most n bytes; 0 for n <= 0.
int32_t CompareStringsN(const char* a, const char* b, int32_t n);
// First occurrence of the byte (the terminating zero can be found), or null.
const char* FindChar(const char* text, int32_t byte);

inline int32_t MaxOf(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t MinOf(int32_t a, int32_t b) { return a < b ? a : b; }

// Lengths of 0 or less do nothing.
void ZeroBytes(void* buffer, int32_t length);
void FillBytes(void* buffer, int32_t length, int32_t value);
// Overlap-safe copy; source first, destination second.
void MoveBytes(const void* source, void* destination, int32_t length);

// Stores the shared null object.
void MakeNullObject(PSObject* object);
