// Byte and string utilities.
#include "interp/base/bytes.h"

#include <cstring>

// Helpers for zero-terminated text and raw byte blocks. The text routines without a count walk
// until they meet a zero byte and know no buffer size, so the caller must pass terminated text and
// enough room for the result. The block routines take a length instead.
char* CopyString(char* destination, const char* source) {
  char* d = destination;
  while ((*d++ = *source++) != 0) {
  }
  return destination;
}

char* CopyStringPadded(char* destination, const char* source, int32_t n) {
  int32_t i = 0;
  for (; i < n && source[i] != 0; ++i) destination[i] = source[i];
  for (; i < n; ++i) destination[i] = 0;
  return destination;
}

int32_t StringLength(const char* text) {
  const char* p = text;
  while (*p) ++p;
  return static_cast<int32_t>(p - text);
}

char* AppendString(char* destination, const char* source) {
  // The first byte copied lands on the old terminating zero, so the two texts join without a gap.
  CopyString(destination + StringLength(destination), source);
  return destination;
}

int32_t CompareStrings(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Bytes from 0x80 up count as negative: 0x80 against 'A' gives -128 - 65 = -193, so it sorts
    // first.
    if (*a != *b) return static_cast<int8_t>(*a) - static_cast<int8_t>(*b);
    if (*a == 0) return 0;
  }
}

int32_t CompareStringsN(const char* a, const char* b, int32_t n) {
  for (; n > 0; --n, ++a, ++b) {
    if (*a != *b) return static_cast<int8_t>(*a) - static_cast<int8_t>(*b);
    if (*a == 0) return 0;
  }
  return 0;
}

const char* FindChar(const char* text, int32_t byte) {
  char c = static_cast<char>(byte);
  for (;; ++text) {
    // Tested before the end check, so a search for 0 finds the terminator instead of answering
    // null.
    if (*text == c) return text;
    if (*text == 0) return nullptr;
  }
}

void ZeroBytes(void* buffer, int32_t length) {
  if (length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
}

void FillBytes(void* buffer, int32_t length, int32_t value) {
  if (length > 0) std::memset(buffer, value & 0xFF, static_cast<size_t>(length));
}

void MoveBytes(const void* source, void* destination, int32_t length) {
  if (length > 0) std::memmove(destination, source, static_cast<size_t>(length));
}

void MakeNullObject(PSObject* object) { *object = MakeNull(); }
