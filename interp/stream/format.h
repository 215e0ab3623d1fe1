// Formatted output and input over streams.
//
// Number text never depends on the process locale.
#pragma once
#include <cstdarg>
#include <cstdint>

struct StreamRecord;

// Output directives: %[flags][width][.precision][h|l]conversion.
//   flags  "-" left-justify, "+" and " " sign of non-negative signed values,
//          "#" alternate form, "0" zero-pad integers, "^" drop trailing zeros
//          (and a bare point) of "f"-form output.
//   width and precision: digits or "*" (an int32_t argument).
//   Integer arguments are int32_t / uint32_t; with "l" int64_t / uint64_t.
//   "h" is accepted and ignored. Floating arguments are double.
//   d D u U o O x X c s e E f g G; any other character is put as it is.
// Answers the characters produced (also those the stream refused), or -1
// when the stream's error flag is set afterwards.
int32_t StreamVPrintf(StreamRecord* s, const char* format, va_list args);
int32_t StreamPrintf(StreamRecord* s, const char* format, ...);
// To the standard output stream; -1 when there is none.
int32_t PrintfStdout(const char* format, ...);
// To the standard error stream, then its Flush; -1 when there is none.
int32_t PrintfStderr(const char* format, ...);

// Formats into buffer, storing at most min(size - 1, 32767) characters and
// a zero byte after them; the rest is dropped. Answers the full length.
int32_t SPrintf(char* buffer, int32_t size, const char* format, ...);

// Gives a buffer of length bytes (for example a new string in destination).
using FormatAllocProc = char* (*)(int32_t length, void* destination);
// Formats into a new text from allocate, without a terminating zero: the
// first argument itself when the format is exactly "%s", else the output
// cut at 500 characters. Answers the new text.
char* FormatToNewString(FormatAllocProc allocate, void* destination, const char* format, va_list args);

// Input directives: %[*][width][h|l]conversion, width default 30000.
//   d (decimal), u (decimal, unsigned), o, x store int32_t (int16_t with
//   "h"); e and f store float (double with "l"); c, s and [set] store
//   bytes and take two arguments, the buffer and its size in bytes
//   (int32_t): what does not fit is read and dropped, and s and [set]
//   always end with a zero byte. An upper-case conversion letter means the
//   lower-case one with "l". A space, tab or line feed skips white space;
//   other characters must match.
// Answers the assignments made, or -1 when the input ended before the first.
int32_t StreamVScan(StreamRecord* s, const char* format, va_list args);
int32_t ScanStdin(const char* format, ...);
int32_t ScanString(const char* text, const char* format, ...);
