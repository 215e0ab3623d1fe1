// Number and token formatting: reals, integers, strings, names and lines as they go into content streams.
#include "pdfout/content/tokens.h"

#include "interp/access.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/syntax.h"

namespace {

// Formats values as text straight onto a stream and keeps no state between calls. Reals and
// integers end in a space, so they can follow one another directly, while names and strings end
// without one. Both hexadecimal forms share one loop, and escaping is left to helpers.
constexpr int32_t kHexDigitsPerLine = 200;
constexpr int32_t kNameTokenChars = 31;

const char* const kRealFormats[] = {"%^1.0f ", "%^1.1f ", "%^1.2f ", "%^1.3f ", "%^1.4f ", "%^1.5f "};

void WriteHex(StreamRecord* s, const uint8_t* bytes, int32_t length, bool brackets, bool skipZero) {
  if (brackets) StreamPutChar('<', s);
  int32_t digits = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (skipZero && bytes[i] == 0) continue;
    StreamPrintf(s, "%02x", bytes[i]);
    digits += 2;
    // The check follows the addition, so a line breaks after 101 written bytes, at 202 digits;
    // skipped zeros do not count.
    if (digits > kHexDigitsPerLine) {
      StreamPutString("\r\n", s);
      digits = 0;
    }
  }
  if (brackets) StreamPutChar('>', s);
}

}  // namespace

void WritePDFReal(StreamRecord* s, double value, int32_t decimals) {
  // The two limits keep the index inside the six formats: 7 becomes 5 and -2 becomes 0.
  if (decimals < 0) decimals = 0;
  if (decimals > 5) decimals = 5;
  StreamPrintf(s, kRealFormats[decimals], value);
}

void WritePDFInteger(StreamRecord* s, int32_t value) { StreamPrintf(s, "%d ", value); }

void WritePDFLiteralString(StreamRecord* s, const uint8_t* bytes, int32_t length, bool parentheses) {
  if (parentheses) StreamPutChar('(', s);
  WritePDFStringBody(s, bytes, length);
  if (parentheses) StreamPutChar(')', s);
}

void WritePDFHexString(StreamRecord* s, const uint8_t* bytes, int32_t length, bool brackets) {
  WriteHex(s, bytes, length, brackets, false);
}

void WritePDFHexStringSkipZero(StreamRecord* s, const uint8_t* bytes, int32_t length, bool brackets) {
  WriteHex(s, bytes, length, brackets, true);
}

void WritePDFLine(StreamRecord* s, const char* text) { StreamPrintf(s, "%s%s", text, "\r\n"); }

void WritePDFRealLine(StreamRecord* s, double value, int32_t decimals, const char* text) {
  WritePDFReal(s, value, decimals);
  WritePDFLine(s, text);
}

void WritePDFRealArray(StreamRecord* s, const float* values, int32_t count, int32_t decimals, float scale) {
  StreamPutChar('[', s);
  // The product is taken in float, then widened; the last value's space stays before the bracket.
  for (int32_t i = 0; i < count; ++i) WritePDFReal(s, static_cast<double>(values[i] * scale), decimals);
  StreamPutChar(']', s);
}

void WritePDFName(StreamRecord* s, const PSObject& name) {
  uint32_t n = ObjectLength(name);
  StreamPutChar('/', s);
  WriteEscapedName(s, n ? ObjectText(name) : nullptr, n);
}

void WriteNameToken(StreamRecord* s, const PSObject& name, bool slash) {
  uint32_t n = ObjectLength(name);
  // The extra byte holds the terminating zero that StreamPutString relies on.
  char text[kNameTokenChars + 1];
  EscapePDFNameChars(n ? ObjectText(name) : nullptr, n, text, sizeof text);
  if (slash) StreamPutChar('/', s);
  StreamPutString(text, s);
}

bool PDFColorValuesEqual(const PDFColorValue& a, const PDFColorValue& b) {
  // Spaces and patterns compare by address, not by content.
  if (a.colorSpace != b.colorSpace || a.pattern != b.pattern || a.count != b.count) return false;
  // Components past count are ignored, and the second bound keeps a count above 4 inside the
  // array.
  for (int32_t i = 0; i < a.count && i < kMaxColorComponents; ++i)
    if (a.components[i] != b.components[i]) return false;
  return true;
}
