// Names and strings in the file's syntax: name escapes, string-literal and hexadecimal string bodies.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pdfcore/bytesink.h"

namespace pdfcore {

// True for the bytes a name writes as "#" and two upper-case hexadecimal
// digits: 0x01 to 0x20, # % ( ) / < > [ \ ] { }, 0x7F to 0xFF. A NUL byte
// is written as ",".
bool NameByteEscaped(uint8_t c);

// The escaped text of a name into out: at most size - 1 characters and a
// NUL; an escape that does not fit ends the text there (it is never cut).
// Answers the characters stored.
size_t EscapeNameChars(const uint8_t* text, size_t length, char* out, size_t size);

// The escaped text of a name, whole (without the slash).
void WriteNameChars(ByteSink& sink, const uint8_t* text, size_t length);

// The body of a string literal (without the parentheses): the bytes 0x00 to
// 0x1F and 0x7F to 0xFF as a backslash and three octal digits, the
// parentheses and the backslash after a backslash; when a byte takes the line past 200 columns (an octal
// escape counts 4, an escaped character 2), a backslash and CR LF continue
// the string on a new line.
void WriteLiteralBody(ByteSink& sink, const uint8_t* bytes, size_t count);

// The digits of a hexadecimal string (without the brackets), two lower-case
// digits a byte; CR LF once more than 200 digits stand on the line.
void WriteHexBody(ByteSink& sink, const uint8_t* bytes, size_t count);

}  // namespace pdfcore
