// The PDF syntax writer: object numbers and their offsets, indirect objects, streams and values.
#include "pdfout/device/syntax.h"

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/stream/format.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/fonts/psvalue.h"

PDFWriterState g_pdfWriter{};

namespace {

constexpr int32_t kStringColumns = 200;
constexpr int32_t kNumbersPerLine = 16;
constexpr int32_t kMaxStringObject = 65535;
// The largest offset an xref entry holds; the writer stops before it.
constexpr int32_t kMaxFileOffset = INT32_MAX - 1;

inline StreamRecord* Out() { return PDFOutputStream(); }

void Put(const char* text) { StreamPutString(text, Out()); }

void Spacing(int32_t flags) {
  if (flags & kSpaceAfter) StreamPutChar(' ', Out());
  if (flags & kNewLineAfter) Put("\r\n");
}

bool IsNameDelimiter(uint8_t c) {
  switch (c) {
    case '#': case '%': case '(': case ')': case '/': case '<': case '>': case '[': case '\\': case ']':
    case '{': case '}':
      return true;
    default:
      return false;
  }
}

// 0 when c stands as it is, else the escape's length (3); "," for NUL.
int32_t NameEscapeLength(uint8_t c) { return (c >= 1 && c <= 0x20) || c >= 0x7F || IsNameDelimiter(c) ? 3 : 0; }

const char kHex[] = "0123456789ABCDEF";

// The text bytes of a string or name object.
void ObjectBytes(const PSObject& o, const uint8_t** bytes, uint32_t* length) {
  *length = ObjectLength(o);
  *bytes = *length ? ObjectText(o) : nullptr;
}

int32_t ArrayValueOf(int32_t type, const void* values, int32_t i, intptr_t* out) {
  switch (type) {
    case kPDFReal: *out = PDFValueOf(static_cast<const float*>(values) + i); return 1;
    case kPDFName:
    case kPDFString: *out = PDFValueOf(static_cast<const char* const*>(values)[i]); return 1;
    default: *out = static_cast<const int32_t*>(values)[i]; return 1;
  }
}

}  // namespace

// --- state ---------------------------------------------------------------------------------

void ClearPDFWriterState() {
  for (int32_t i = 0; i < g_pdfWriter.blockCount; ++i) PDFFree(g_pdfWriter.blocks[i]);
  PDFFree(g_pdfWriter.blocks);
  PDFFree(g_pdfWriter.path);
  g_pdfWriter = PDFWriterState{};
}

void ForgetPDFWriterState() { g_pdfWriter = PDFWriterState{}; }

int32_t PDFObjectOffset(int32_t number) {
  if (number < 1 || number > g_pdfWriter.counter) return 0;
  return g_pdfWriter.blocks[number / kOffsetBlockEntries][number % kOffsetBlockEntries];
}

int32_t PDFOffsetBlockCount() { return g_pdfWriter.blockCount; }

StreamRecord* PDFOutputStream() {
  if (!g_pdfWriter.out) PDFRaiseIOError();
  return g_pdfWriter.out;
}

int32_t PDFFilePosition() {
  StreamRecord* s = Out();
  int32_t position = s->procs->Tell(s);
  if (position < 0 || position > kMaxFileOffset) PDFRaiseLimitCheck();
  return position;
}

bool PDFFileError() { return g_pdfWriter.out && (g_pdfWriter.out->flags & kStreamError); }

void CheckPDFFileError() {
  if (PDFFileError()) PDFRaiseIOError();
}

// --- object numbers and objects ---------------------------------------------------------------

int32_t AllocPDFObjectNumber(int32_t) {
  if (g_pdfWriter.counter >= kMaxFileOffset) PDFRaiseLimitCheck();
  int32_t n = g_pdfWriter.counter + 1;
  int32_t block = n / kOffsetBlockEntries;
  if (block >= g_pdfWriter.blockCount) {
    uint32_t bytes = static_cast<uint32_t>(block + 1) * sizeof(int32_t*);
    auto** grown = static_cast<int32_t**>(PDFResizeOrLimit(g_pdfWriter.blocks, bytes));
    g_pdfWriter.blocks = grown;
    grown[block] = static_cast<int32_t*>(PDFAllocZeroed(kOffsetBlockEntries, sizeof(int32_t)));
    if (!grown[block]) PDFRaiseLimitCheck();
    g_pdfWriter.blockCount = block + 1;
  }
  g_pdfWriter.counter = n;
  return n;
}

void FreePDFObjectNumber(int32_t number) {
  if (number < 1 || number > g_pdfWriter.counter) PDFRaiseRangeCheck();
  g_pdfWriter.blocks[number / kOffsetBlockEntries][number % kOffsetBlockEntries] = kObjectFree;
}

void BeginPDFObject(int32_t number) {
  if (g_pdfWriter.objectOpen || g_pdfWriter.streamOpen) RaiseInternalPDFError(1, kInternalNestedObject);
  if (number < 1 || number > g_pdfWriter.counter) PDFRaiseRangeCheck();
  int32_t& entry = g_pdfWriter.blocks[number / kOffsetBlockEntries][number % kOffsetBlockEntries];
  if (entry != kObjectNotWritten) RaiseInternalPDFError(2, kInternalWrittenTwice);
  int32_t offset = PDFFilePosition();
  entry = offset;
  g_pdfWriter.objectOpen = 1;
  StreamPrintf(Out(), "%d 0 obj\r\n", number);
}

void EndPDFObject() {
  if (g_pdfWriter.streamOpen) EndPDFStream();
  Put("endobj\r\n");
  g_pdfWriter.objectOpen = 0;
}

void BeginPDFStream() {
  Put("stream\r\n");
  g_pdfWriter.streamOpen = 1;
}

void EndPDFStream() {
  Put("endstream\r\n");
  g_pdfWriter.streamOpen = 0;
}

void WriteStreamBytes(const void* bytes, int32_t count) {
  if (!g_pdfWriter.streamOpen) BeginPDFStream();
  StreamRecord* s = Out();
  if (count > 0 && s->procs->WriteBlock(bytes, 1, count, s) != count) PDFRaiseIOError();
}

void CopyStreamToPDF(StreamRecord* from, int32_t length, bool crlf) {
  if (!g_pdfWriter.streamOpen) BeginPDFStream();
  CopyStreamBytes(from, Out(), length);
  if (crlf) Put("\r\n");
}

void CopyTempStreamToPDF(int32_t index, int32_t, bool crlf) {
  int32_t length = TempStreamLength(index);
  if (length < 0) PDFRaiseUndefined();
  StreamRecord* from = OpenOSFileStream(TempStreamName(index), "rb");
  if (!from) PDFRaiseIOError();
  RunGuarded([&] { CopyStreamToPDF(from, length, crlf); }, [&] { from->procs->Close(from); });
  from->procs->Close(from);
}

// --- values -----------------------------------------------------------------------------------

void BeginPDFDict() { Put("<<\r\n"); }
void EndPDFDict() { Put(">>\r\n"); }

void BeginPDFArray(int32_t flags) {
  StreamPutChar('[', Out());
  Spacing(flags);
}

void EndPDFArray(int32_t flags) {
  StreamPutChar(']', Out());
  Spacing(flags);
}

void WritePDFNewLine() { Put("\r\n"); }
void WritePDFSpace() { StreamPutChar(' ', Out()); }

void WritePDFValue(int32_t type, intptr_t value, int32_t flags) {
  StreamRecord* s = Out();
  switch (type) {
    case kPDFNull: Put("null"); break;
    case kPDFInteger: StreamPrintf(s, "%d", static_cast<int32_t>(value)); break;
    case kPDFReal: StreamPrintf(s, "%^1.3f", static_cast<double>(*reinterpret_cast<const float*>(value))); break;
    case kPDFName: {
      const char* text = reinterpret_cast<const char*>(value);
      StreamPutChar('/', s);
      WriteEscapedName(s, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(StringLength(text)));
      break;
    }
    case kPDFBoolean: Put(value ? "true" : "false"); break;
    case kPDFString: {
      const char* text = reinterpret_cast<const char*>(value);
      StreamPutChar('(', s);
      WritePDFStringBody(s, reinterpret_cast<const uint8_t*>(text), StringLength(text));
      StreamPutChar(')', s);
      break;
    }
    case kPDFReference: StreamPrintf(s, "%d 0 R", static_cast<int32_t>(value)); break;
    default: FatalSystemError(kFatalNoId);
  }
  Spacing(flags);
}

void WritePDFKey(const char* name, int32_t type, intptr_t value) {
  WritePDFValue(kPDFName, PDFValueOf(name), kSpaceAfter);
  WritePDFValue(type, value, kNewLineAfter);
}

void WritePDFNumberArray(int32_t type, const void* values, int32_t count) {
  StreamRecord* s = Out();
  StreamPutChar('[', s);
  for (int32_t i = 0; i < count; ++i) {
    intptr_t v;
    ArrayValueOf(type, values, i, &v);
    bool lineEnd = (i + 1) % kNumbersPerLine == 0;
    WritePDFValue(type, v, lineEnd ? kNewLineAfter : i + 1 < count ? kSpaceAfter : 0);
  }
  Put("]\r\n");
}

void WritePDFKeyArray(const char* name, int32_t type, const void* values, int32_t count) {
  WritePDFValue(kPDFName, PDFValueOf(name), kSpaceAfter);
  WritePDFNumberArray(type, values, count);
}

void WritePDFStringBody(StreamRecord* s, const uint8_t* bytes, int32_t count) {
  int32_t column = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t c = bytes[i];
    if (c < 0x20 || c >= 0x7F) {
      StreamPrintf(s, "\\%03o", c);
      column += 4;
    } else if (c == '(' || c == ')' || c == '\\') {
      StreamPutChar('\\', s);
      StreamPutChar(c, s);
      column += 2;
    } else {
      StreamPutChar(c, s);
      column += 1;
    }
    if (column > kStringColumns) {
      StreamPutString("\\\r\n", s);
      column = 0;
    }
  }
}

void WritePDFString(const char* text, int32_t flags) { WritePDFValue(kPDFString, PDFValueOf(text), flags); }

void WritePDFBytes(const uint8_t* bytes, int32_t count, int32_t flags) {
  StreamRecord* s = Out();
  StreamPutChar('(', s);
  WritePDFStringBody(s, bytes, count);
  StreamPutChar(')', s);
  Spacing(flags);
}

void WritePDFMatrix(const Matrix* m, bool precise, int32_t flags) {
  const char* format = precise ? "[%^1.5f %^1.5f %^1.5f %^1.5f %^1.5f %^1.5f]" : "[%^1.3f %^1.3f %^1.3f %^1.3f %^1.3f %^1.3f]";
  StreamPrintf(Out(), format, static_cast<double>(m->a), static_cast<double>(m->b), static_cast<double>(m->c),
               static_cast<double>(m->d), static_cast<double>(m->tx), static_cast<double>(m->ty));
  Spacing(flags);
}

void WritePDFNameObject(const PSObject& name, int32_t flags) {
  const uint8_t* text;
  uint32_t length;
  ObjectBytes(name, &text, &length);
  StreamRecord* s = Out();
  StreamPutChar('/', s);
  WriteEscapedName(s, text, length);
  Spacing(flags);
}

void WritePDFStringOrValue(const PSObject& object, int32_t flags) {
  StreamRecord* s = Out();
  if (ObjType(object) == PSObjectType::String) {
    const uint8_t* bytes;
    uint32_t length;
    ObjectBytes(object, &bytes, &length);
    StreamPutChar('(', s);
    for (uint32_t i = 0; i < length; ++i) {
      uint8_t c = bytes[i];
      if (c < 0x20) {
        StreamPutChar(' ', s);
      } else if (c >= 0x80) {
        // Octal, so that text beyond ASCII keeps its bytes.
        StreamPrintf(s, "\\%03o", c);
      } else {
        if (c == '(' || c == ')' || c == '\\') StreamPutChar('\\', s);
        StreamPutChar(c, s);
      }
    }
    StreamPutChar(')', s);
  } else {
    WritePSValueText(s, object);
  }
  Spacing(flags);
}

void WritePDFKeyValuePair(const PSObject& key, const PSObject& value) {
  StreamRecord* s = Out();
  switch (ObjType(value)) {
    case PSObjectType::Integer:
    case PSObjectType::Real:
    case PSObjectType::Name:
    case PSObjectType::Boolean:
    case PSObjectType::String: break;
    default: RaisePDFObjectError(kPDFObjectTypeCheck, key, value);
  }
  WritePDFNameObject(key, kSpaceAfter);
  switch (ObjType(value)) {
    case PSObjectType::Integer: StreamPrintf(s, "%d", ObjInt(value)); break;
    case PSObjectType::Real: StreamPrintf(s, "%^1.3f", static_cast<double>(ObjReal(value))); break;
    case PSObjectType::Name: WritePDFNameObject(value, 0); break;
    case PSObjectType::Boolean: Put(ObjBool(value) ? "true" : "false"); break;
    default: {
      const uint8_t* bytes;
      uint32_t length;
      ObjectBytes(value, &bytes, &length);
      WritePDFBytes(bytes, static_cast<int32_t>(length), 0);
      break;
    }
  }
  Put("\r\n");
}

void WritePDFKeyStringObject(const char* name, const PSObject& string) {
  if (ObjType(string) != PSObjectType::String) PDFRaiseTypeCheck();
  uint32_t length = ObjectLength(string);
  if (length > kMaxStringObject) PDFRaiseRangeCheck();
  char* text = static_cast<char*>(PDFAllocOrLimit(length + 1));
  const uint8_t* bytes = length ? ObjectText(string) : nullptr;
  for (uint32_t i = 0; i < length; ++i) text[i] = bytes[i] < 0x20 ? ' ' : static_cast<char>(bytes[i]);
  text[length] = 0;
  RunGuarded([&] { WritePDFKey(name, kPDFString, PDFValueOf(text)); }, [&] { PDFFree(text); });
  PDFFree(text);
}

int32_t EscapePDFNameChars(const uint8_t* text, uint32_t length, char* out, int32_t size) {
  int32_t n = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c = text[i];
    int32_t need = NameEscapeLength(c);
    if (n + (need ? need : 1) > size - 1) break;
    if (c == 0) {
      out[n++] = ',';
    } else if (need) {
      out[n++] = '#';
      out[n++] = kHex[c >> 4];
      out[n++] = kHex[c & 15];
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  if (size > 0) out[n] = 0;
  return n;
}

void WriteEscapedName(StreamRecord* s, const uint8_t* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c = text[i];
    if (c == 0) {
      StreamPutChar(',', s);
    } else if (NameEscapeLength(c)) {
      StreamPutChar('#', s);
      StreamPutChar(kHex[c >> 4], s);
      StreamPutChar(kHex[c & 15], s);
    } else {
      StreamPutChar(c, s);
    }
  }
}
