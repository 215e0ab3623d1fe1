// Names and strings in the file's syntax: name escapes, string-literal and hexadecimal string bodies.
#include "pdfcore/escapes.h"

namespace pdfcore {

namespace {

// Turns raw bytes into the body text of PDF names, literal strings and hexadecimal strings.
// NameByteEscaped makes the choice for both name functions, of which one fills a caller's buffer
// and may end early, while the other writes the name whole. The sink writers share one pattern:
// Reserve before the characters of a byte, Put for each character, and a last Flush, without which
// the tail would be lost.
constexpr int32_t kLiteralColumns = 200;
constexpr int32_t kHexColumns = 200;
const char kUpperHex[] = "0123456789ABCDEF";
const char kLowerHex[] = "0123456789abcdef";

// Text built in pieces and handed to the sink when the piece is full (and
// by the last Flush; nothing is written on the way out of an exception).
class Chunk {
 public:
  explicit Chunk(ByteSink& sink) : sink_(sink) {}
  // Room for one more escape of up to 6 characters.
  void Reserve() {
    // Put has no bounds check and relies on this: at 506 used characters six still fit, at 507 the
    // piece goes out first.
    if (used_ > sizeof text_ - 6) Flush();
  }
  void Put(char c) { text_[used_++] = c; }
  void Flush() {
    if (used_) sink_.Write(text_, used_);
    used_ = 0;
  }

 private:
  ByteSink& sink_;
  char text_[512];
  size_t used_ = 0;
};

}  // namespace

bool NameByteEscaped(uint8_t c) {
  // NUL lies outside both ranges and answers false, so callers test for 0 themselves.
  if ((c >= 0x01 && c <= 0x20) || c >= 0x7F) return true;
  switch (c) {
    case '#': case '%': case '(': case ')': case '/': case '<': case '>': case '[': case '\\': case ']':
    case '{': case '}':
      return true;
    default:
      return false;
  }
}

size_t EscapeNameChars(const uint8_t* text, size_t length, char* out, size_t size) {
  // With size 0 there is no room even for the NUL, and size - 1 below would wrap to a huge limit.
  if (size == 0) return 0;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = text[i];
    bool escaped = NameByteEscaped(c);
    // For "abcd e" and size 7, n is 4 at the space and 4 + 3 > 6, so the text ends as "abcd"; the
    // e behind it is dropped too.
    if (n + (escaped ? 3 : 1) > size - 1) break;
    if (c == 0) {
      out[n++] = ',';
    } else if (escaped) {
      out[n++] = '#';
      out[n++] = kUpperHex[c >> 4];
      out[n++] = kUpperHex[c & 15];
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  out[n] = 0;
  return n;
}

void WriteNameChars(ByteSink& sink, const uint8_t* text, size_t length) {
  Chunk out(sink);
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = text[i];
    out.Reserve();
    if (c == 0) {
      out.Put(',');
    } else if (NameByteEscaped(c)) {
      out.Put('#');
      out.Put(kUpperHex[c >> 4]);
      out.Put(kUpperHex[c & 15]);
    } else {
      out.Put(static_cast<char>(c));
    }
  }
  out.Flush();
}

void WriteLiteralBody(ByteSink& sink, const uint8_t* bytes, size_t count) {
  Chunk out(sink);
  int32_t column = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t c = bytes[i];
    out.Reserve();
    if (c < 0x20 || c >= 0x7F) {
      out.Put('\\');
      // Three digits even for small values, so that a digit following in the text is not read as
      // part of the escape; 0xE9 gives 3, 5, 1.
      out.Put(static_cast<char>('0' + (c >> 6)));
      out.Put(static_cast<char>('0' + ((c >> 3) & 7)));
      out.Put(static_cast<char>('0' + (c & 7)));
      column += 4;
    } else if (c == '(' || c == ')' || c == '\\') {
      out.Put('\\');
      out.Put(static_cast<char>(c));
      column += 2;
    } else {
      out.Put(static_cast<char>(c));
      column += 1;
    }
    // Tested between bytes, so an escape is never split: 51 octal escapes reach 204 columns, then
    // the line breaks. A reader drops the backslash and line end.
    if (column > kLiteralColumns) {
      out.Reserve();
      out.Put('\\');
      out.Put('\r');
      out.Put('\n');
      column = 0;
    }
  }
  out.Flush();
}

void WriteHexBody(ByteSink& sink, const uint8_t* bytes, size_t count) {
  Chunk out(sink);
  int32_t digits = 0;
  for (size_t i = 0; i < count; ++i) {
    out.Reserve();
    out.Put(kLowerHex[bytes[i] >> 4]);
    out.Put(kLowerHex[bytes[i] & 15]);
    digits += 2;
    // Digits grow by two, so the break comes at 202, after 101 bytes; readers skip white space
    // here.
    if (digits > kHexColumns) {
      out.Reserve();
      out.Put('\r');
      out.Put('\n');
      digits = 0;
    }
  }
  out.Flush();
}

}  // namespace pdfcore
