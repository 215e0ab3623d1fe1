// Number and token formatting: reals, integers, strings, names and lines as they go into content streams.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct StreamRecord;
struct PDFColorSpaceRecord;

// A PDF colour value: its space, the pattern (or none) and the components.
constexpr int32_t kMaxColorComponents = 4;
struct PDFColorValue {
  const PDFColorSpaceRecord* colorSpace;
  const void* pattern;
  int32_t count;
  float components[kMaxColorComponents];
};

// "%^1.Nf " with N decimals (below 0 counts as 0, above 5 as 5).
void WritePDFReal(StreamRecord* s, double value, int32_t decimals);
// "%d ".
void WritePDFInteger(StreamRecord* s, int32_t value);
// A string literal body, in parentheses when asked.
void WritePDFLiteralString(StreamRecord* s, const uint8_t* bytes, int32_t length, bool parentheses);
// Each byte as "%02x" (zero bytes left out by the SkipZero form), in angle
// brackets when asked; a line end after 200 digits.
void WritePDFHexString(StreamRecord* s, const uint8_t* bytes, int32_t length, bool brackets);
void WritePDFHexStringSkipZero(StreamRecord* s, const uint8_t* bytes, int32_t length, bool brackets);
// The text and CR LF.
void WritePDFLine(StreamRecord* s, const char* text);
void WritePDFRealLine(StreamRecord* s, double value, int32_t decimals, const char* text);
// "[" each value times scale "]".
void WritePDFRealArray(StreamRecord* s, const float* values, int32_t count, int32_t decimals, float scale);
// "/" and the name's escaped text, whole.
void WritePDFName(StreamRecord* s, const PSObject& name);
// ("/" when asked) at most 31 characters of the escaped text, cut before an
// escape that would not fit.
void WriteNameToken(StreamRecord* s, const PSObject& name, bool slash);
// Same space, pattern and count, components equal as reals.
bool PDFColorValuesEqual(const PDFColorValue& a, const PDFColorValue& b);
