// The PDF syntax writer: the output's calls onto pdfcore's writer, PostScript values into PDF values and pdfcore's errors into PostScript errors.
#pragma once
#include <cstdint>
#include <memory>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "pdfcore/writer.h"
#include "pdfout/device/streamsink.h"

struct StreamRecord;

// Offset-table entry values: 0 handed out, not written yet; 1 free; else the
// byte offset of the line that begins the object.
constexpr int32_t kObjectNotWritten = static_cast<int32_t>(pdfcore::kNotWritten);
constexpr int32_t kObjectFree = static_cast<int32_t>(pdfcore::kFree);
constexpr int32_t kOffsetBlockEntries = pdfcore::kOffsetBlockEntries;

// The writer of the file being made, held by the output's job state
// (g_pdfJob.writer); emptied when a file is created, finished or aborted.
// Until a file is open its writer only hands out numbers (writing raises
// ioerror), as the numbers a job takes before its first mark are dropped
// when the file is created.
struct PDFWriterState {
  StreamRecord* out = nullptr;  // the PDF file, null when none is open
  char* path = nullptr;         // where it was created (the output's memory)
  std::unique_ptr<StreamSink> sink;
  std::unique_ptr<pdfcore::Writer> writer;
  int32_t infoObject = 0;  // the Info dictionary's number once written
};

// Frees the writer and the path and empties the state (the file is not touched).
void ClearPDFWriterState();
// Empties the state after a new interpreter run: what lived in the memory
// of the run before (the file's stream, the path) is dropped, not freed.
void ForgetPDFWriterState();
// The writer of the open file: ioerror when no file is open.
pdfcore::Writer& PDFWriter();
// The Info dictionary's number once written (0 before), and its record.
int32_t PDFInfoObject();
void SetPDFInfoObject(int32_t number);
// The path the file was created at (null when none).
const char* PDFFilePath();
// The offset-table entry of a number (0 for a number never handed out).
int64_t PDFObjectOffset(int32_t number);
int32_t PDFOffsetBlockCount();
// The file's position (limitcheck when it lies beyond 2^31 - 2).
int32_t PDFFilePosition();
// True when a write to the file failed (its error flag is set).
bool PDFFileError();
// ioerror when it is.
void CheckPDFFileError();
// The file's stream; raises ioerror when no file is open.
StreamRecord* PDFOutputStream();
// pdfcore's error as the PostScript error the output names for it:
// ioerror, limitcheck, rangecheck, or the internal errors 3, 4 and 5.
[[noreturn]] void RaisePDFCoreError(const pdfcore::Error& error);

// --- object numbers and objects ---------------------------------------------------

// The next number (its argument is ignored); limitcheck when no block can be had.
int32_t AllocPDFObjectNumber(int32_t ignored = 0);
void FreePDFObjectNumber(int32_t number);
// "%d 0 obj" with the offset recorded; internal error 3 inside an object or
// stream, 5 for a number written before.
void BeginPDFObject(int32_t number);
// Ends an open stream first, then "endobj".
void EndPDFObject();
void BeginPDFStream();
void EndPDFStream();
// Begin the stream when not yet begun, then the bytes.
void WriteStreamBytes(const void* bytes, int32_t count);
// length bytes from the stream (ioerror when short), then CR LF when asked.
void CopyStreamToPDF(StreamRecord* from, int32_t length, bool crlf);
// The same from a closed temporary stream (undefined when it has no length).
void CopyTempStreamToPDF(int32_t index, int32_t ignored, bool crlf);

// --- values -------------------------------------------------------------------------

// Spacing flags of every value writer.
constexpr int32_t kSpaceAfter = 1;
constexpr int32_t kNewLineAfter = 2;

// Value types of WritePDFValue.
enum : int32_t {
  kPDFNull = 0,
  kPDFInteger = 1,
  kPDFReal = 2,       // the value points to a float
  kPDFName = 3,       // the value points to a NUL-terminated text
  kPDFBoolean = 4,
  kPDFString = 5,     // the value points to a NUL-terminated text
  kPDFReference = -1,
};
inline intptr_t PDFValueOf(const void* p) { return reinterpret_cast<intptr_t>(p); }

void BeginPDFDict();
void EndPDFDict();
void BeginPDFArray(int32_t flags);
void EndPDFArray(int32_t flags);
void WritePDFNewLine();
void WritePDFSpace();
void WritePDFValue(int32_t type, intptr_t value, int32_t flags);
// "/name value" and CR LF.
void WritePDFKey(const char* name, int32_t type, intptr_t value);
// "/name [values]" and CR LF; values are int32 (integers, Booleans,
// references), floats (reals) or text pointers (names, strings).
void WritePDFKeyArray(const char* name, int32_t type, const void* values, int32_t count);
// "[values]" and CR LF, a CR LF after every sixteenth value.
void WritePDFNumberArray(int32_t type, const void* values, int32_t count);
// A string literal of a NUL-terminated text or of counted bytes.
void WritePDFString(const char* text, int32_t flags);
void WritePDFBytes(const uint8_t* bytes, int32_t count, int32_t flags);
// Six numbers, with 5 decimals when precise, else 3.
void WritePDFMatrix(const Matrix* m, bool precise, int32_t flags);
// A PostScript name as a PDF name.
void WritePDFNameObject(const PSObject& name, int32_t flags);
// A PostScript string raw (control bytes blank, bytes from 0x80 octal), any
// other object as PostScript text.
void WritePDFStringOrValue(const PSObject& object, int32_t flags);
// "/key value" and CR LF from PostScript objects: integer, real, name,
// Boolean or string (typecheck for other values).
void WritePDFKeyValuePair(const PSObject& key, const PSObject& value);
// "/name (text)" from a string object (typecheck, rangecheck above 65535
// bytes), control bytes written as blanks.
void WritePDFKeyStringObject(const char* name, const PSObject& string);

// The escaped text of a name: NUL becomes ",", the bytes 1-32, # % ( ) / < >
// [ \ ] { }, 127 and 128-255 "#" and two upper-case hexadecimal digits. At
// most size - 1 characters and a NUL; an escape that does not fit is left
// out whole. Answers the characters stored.
int32_t EscapePDFNameChars(const uint8_t* text, uint32_t length, char* out, int32_t size);
// The same straight into a stream, whole.
void WriteEscapedName(StreamRecord* s, const uint8_t* text, uint32_t length);
// The body of a string literal: bytes 0-31 and from 127 as "\%03o", ( ) and
// \ after a backslash; a backslash and CR LF after a byte that takes the
// line past 200 columns.
void WritePDFStringBody(StreamRecord* s, const uint8_t* bytes, int32_t count);
