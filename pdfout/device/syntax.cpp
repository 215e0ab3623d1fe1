// The PDF syntax writer: the output's calls onto pdfcore's writer, PostScript values into PDF values and pdfcore's errors into PostScript errors.
#include "pdfout/device/syntax.h"

#include <cstring>
#include <new>
#include <string>

#include "interp/access.h"
#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/stream/format.h"
#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "pdfcore/escapes.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/device/writerutil.h"
#include "pdfout/fonts/psvalue.h"

namespace {

// Writes PDF syntax for the rest of the output through the one pdfcore writer kept in
// g_pdfJob.writer. Until a file is open, that writer can stand over a sink without a position and
// serve only to hand out object numbers; calls that need the file go through PDFWriter, which
// raises ioerror without one. PostScript objects are turned into text or plain values on the way,
// and work run through Core has pdfcore's exceptions turned into PostScript errors. A caller
// brackets its output: an object around its dictionary and stream, a key before its value.
constexpr int32_t kNumbersPerLine = 16;
constexpr int32_t kMaxStringObject = 65535;
constexpr int32_t kCopyBlock = 1024;

// The sink of the writer that only hands out numbers: no file is open.
class NoFileSink final : public pdfcore::ByteSink {
 public:
  void Write(const void*, size_t) override {}
  // With no position to record, beginning an object fails with a limit error, which BeginPDFObject
  // reports as ioerror.
  int64_t Position() override { return -1; }
  bool Failed() const override { return true; }
};
// It lives outside any call because the writer made over it stays in the job state after
// NumberingWriter returns.
NoFileSink g_noFile;

PDFWriterState& State() { return g_pdfJob.writer; }

// The writer of the state, made for numbering when none is there yet.
pdfcore::Writer& NumberingWriter() {
  PDFWriterState& st = State();
  // A writer already in the state is kept, whether or not it has a file, so numbering carries on
  // from where it stood.
  if (!st.writer) {
    try {
      st.writer = std::make_unique<pdfcore::Writer>(g_noFile);
    } catch (const std::bad_alloc&) {
      PDFRaiseLimitCheck();
    }
  }
  return *st.writer;
}

// Runs pdfcore work; its errors become the output's PostScript errors.
template <class Work>
decltype(auto) Core(Work&& work) {
  try {
    return work();
  } catch (const pdfcore::Error& e) {
    // This call never returns, so no value is needed after the handler.
    RaisePDFCoreError(e);
  }
}

inline pdfcore::Writer& W() { return PDFWriter(); }

// The text bytes of a string or name object.
void ObjectBytes(const PSObject& o, const uint8_t** bytes, uint32_t* length) {
  *length = ObjectLength(o);
  *bytes = *length ? ObjectText(o) : nullptr;
}

std::string_view Text(const char* text) { return std::string_view(text, std::strlen(text)); }

std::string_view View(const uint8_t* bytes, uint32_t length) {
  // ObjectBytes gives a null pointer for an empty object, so length 0 takes an empty view and the
  // pointer is not used.
  return length ? std::string_view(reinterpret_cast<const char*>(bytes), length) : std::string_view();
}

// Packs element i into the form WritePDFValue expects for its type. Reals travel as the address of
// the float inside the caller's array, texts as their own pointer, and other types as the int32
// itself.
intptr_t ArrayValueOf(int32_t type, const void* values, int32_t i) {
  switch (type) {
    case kPDFReal: return PDFValueOf(static_cast<const float*>(values) + i);
    case kPDFName:
    case kPDFString: return PDFValueOf(static_cast<const char* const*>(values)[i]);
    default: return static_cast<const int32_t*>(values)[i];
  }
}

}  // namespace

// --- state ---------------------------------------------------------------------------------

void ClearPDFWriterState() {
  // The path is a raw pointer that the assignment below would merely overwrite; the sink and the
  // writer are owned by unique_ptrs and are released by that assignment.
  PDFFree(State().path);
  State() = PDFWriterState{};
}

void ForgetPDFWriterState() {
  // The writer and its sink live outside the interpreter's memory: they go
  // with the state, and the sink leaves the stream it names alone.
  State() = PDFWriterState{};
}

pdfcore::Writer& PDFWriter() {
  // The test is on the stream, not the writer, because a writer that only numbers objects can
  // exist while no file is open.
  if (!State().out) PDFRaiseIOError();
  return *State().writer;
}

int32_t PDFInfoObject() { return State().infoObject; }
void SetPDFInfoObject(int32_t number) { State().infoObject = number; }
const char* PDFFilePath() { return State().path; }

int64_t PDFObjectOffset(int32_t number) { return State().writer ? State().writer->ObjectOffset(number) : 0; }

int32_t PDFOffsetBlockCount() { return State().writer ? State().writer->OffsetBlockCount() : 0; }

StreamRecord* PDFOutputStream() {
  if (!State().out) PDFRaiseIOError();
  return State().out;
}

int32_t PDFFilePosition() {
  pdfcore::Writer& w = W();
  // The narrowing loses nothing, as StreamSink reports no position above 2^31 - 2.
  return static_cast<int32_t>(Core([&] { return w.Position(); }));
}

// The sink is looked at only when a file is open, so without one the answer is false rather than
// an error.
bool PDFFileError() { return State().out && State().sink->Failed(); }

void CheckPDFFileError() {
  if (PDFFileError()) PDFRaiseIOError();
}

void RaisePDFCoreError(const pdfcore::Error& error) {
  // Each case raises and does not come back, so none runs into the next; undefined is left for a
  // kind not listed.
  switch (error.Kind()) {
    case pdfcore::ErrorKind::Io: PDFRaiseIOError();
    case pdfcore::ErrorKind::Limit: PDFRaiseLimitCheck();
    case pdfcore::ErrorKind::Range: PDFRaiseRangeCheck();
    case pdfcore::ErrorKind::NestedObject: RaiseInternalPDFError(1, kInternalNestedObject);
    case pdfcore::ErrorKind::WrittenTwice: RaiseInternalPDFError(2, kInternalWrittenTwice);
    case pdfcore::ErrorKind::NeverWritten: RaiseInternalPDFError(2, kInternalNeverWritten);
  }
  PDFRaiseUndefined();
}

// --- object numbers and objects ---------------------------------------------------------------

int32_t AllocPDFObjectNumber(int32_t) {
  // Numbers may be taken before the file exists, so this must not go through PDFWriter, which
  // would raise ioerror.
  pdfcore::Writer& w = NumberingWriter();
  return Core([&] { return w.NewObjectNumber(); });
}

void FreePDFObjectNumber(int32_t number) {
  pdfcore::Writer& w = NumberingWriter();
  Core([&] { w.FreeObjectNumber(number); });
}

void BeginPDFObject(int32_t number) {
  pdfcore::Writer& w = NumberingWriter();
  try {
    w.BeginObject(number);
  } catch (const pdfcore::Error& e) {
    // Without a file it is the position that cannot be had: no file is open.
    if (!State().out && e.Kind() == pdfcore::ErrorKind::Limit) PDFRaiseIOError();
    RaisePDFCoreError(e);
  }
}

void EndPDFObject() {
  pdfcore::Writer& w = W();
  Core([&] { w.EndObject(); });
}

void BeginPDFStream() { W().BeginStream(); }

void EndPDFStream() { W().EndStream(); }

void WriteStreamBytes(const void* bytes, int32_t count) {
  pdfcore::Writer& w = W();
  // A negative count is treated as 0; cast directly, it would become a huge size_t.
  Core([&] { w.StreamData(bytes, count > 0 ? static_cast<size_t>(count) : 0); });
}

void CopyStreamToPDF(StreamRecord* from, int32_t length, bool crlf) {
  pdfcore::Writer& w = W();
  // Begun here because with length 0 the loop never runs, and the stream must still exist for the
  // closing CR LF and EndPDFStream.
  if (!w.StreamOpen()) w.BeginStream();
  static uint8_t buffer[kCopyBlock];
  while (length > 0) {
    int32_t want = length < kCopyBlock ? length : kCopyBlock;
    // A length of 2500 is read as 1024, 1024 and 452 bytes. A short read raises before its block
    // is written, but earlier blocks have already gone out.
    if (from->procs->ReadBlock(buffer, 1, want, from) != want) PDFRaiseIOError();
    Core([&] { w.StreamData(buffer, static_cast<size_t>(want)); });
    length -= want;
  }
  if (crlf) w.NewLine();
}

void CopyTempStreamToPDF(int32_t index, int32_t, bool crlf) {
  int32_t length = TempStreamLength(index);
  if (length < 0) PDFRaiseUndefined();
  StreamRecord* from = OpenOSFileStream(TempStreamName(index), "rb");
  if (!from) PDFRaiseIOError();
  // The second function is the cleanup for an error in the copy; a copy that succeeds closes the
  // stream on the line after, so it is closed once either way.
  RunGuarded([&] { CopyStreamToPDF(from, length, crlf); }, [&] { from->procs->Close(from); });
  from->procs->Close(from);
}

// --- values -----------------------------------------------------------------------------------

void BeginPDFDict() { W().BeginDict(); }
void EndPDFDict() { W().EndDict(); }
void BeginPDFArray(int32_t flags) { W().BeginArray(flags); }
void EndPDFArray(int32_t flags) { W().EndArray(flags); }
void WritePDFNewLine() { W().NewLine(); }
void WritePDFSpace() { W().Space(); }

void WritePDFValue(int32_t type, intptr_t value, int32_t flags) {
  pdfcore::Writer& w = W();
  switch (type) {
    case kPDFNull: w.Null(flags); break;
    case kPDFInteger: w.Integer(static_cast<int32_t>(value), flags); break;
    // The value is the address of a float, not its bits, and the float must stay alive until this
    // call returns.
    case kPDFReal: w.Real(static_cast<double>(*reinterpret_cast<const float*>(value)), 3, flags); break;
    case kPDFName: w.Name(Text(reinterpret_cast<const char*>(value)), flags); break;
    case kPDFBoolean: w.Boolean(value != 0, flags); break;
    case kPDFString: w.Literal(Text(reinterpret_cast<const char*>(value)), flags); break;
    case kPDFReference: w.Reference(static_cast<int32_t>(value), flags); break;
    default: FatalSystemError(kFatalNoId);
  }
}

void WritePDFKey(const char* name, int32_t type, intptr_t value) {
  W().Key(Text(name));
  WritePDFValue(type, value, kNewLineAfter);
}

void WritePDFNumberArray(int32_t type, const void* values, int32_t count) {
  pdfcore::Writer& w = W();
  w.BeginArray();
  for (int32_t i = 0; i < count; ++i) {
    bool lineEnd = (i + 1) % kNumbersPerLine == 0;
    // The last value gets no separator unless it also ends a line. With 20 values, the sixteenth
    // is followed by a line break, the next three by a space and the twentieth by nothing.
    WritePDFValue(type, ArrayValueOf(type, values, i), lineEnd ? kNewLineAfter : i + 1 < count ? kSpaceAfter : 0);
  }
  w.EndArray(kNewLineAfter);
}

void WritePDFKeyArray(const char* name, int32_t type, const void* values, int32_t count) {
  W().Key(Text(name));
  WritePDFNumberArray(type, values, count);
}

// Works on the stream it is given, through a sink of its own, so no PDF file needs to be open.
void WritePDFStringBody(StreamRecord* s, const uint8_t* bytes, int32_t count) {
  StreamSink sink(s);
  pdfcore::WriteLiteralBody(sink, bytes, count > 0 ? static_cast<size_t>(count) : 0);
}

void WritePDFString(const char* text, int32_t flags) { WritePDFValue(kPDFString, PDFValueOf(text), flags); }

// The bytes are counted, so a NUL among them is kept, where WritePDFString would stop at it.
void WritePDFBytes(const uint8_t* bytes, int32_t count, int32_t flags) {
  W().Literal(count > 0 ? View(bytes, static_cast<uint32_t>(count)) : std::string_view(), flags);
}

void WritePDFMatrix(const Matrix* m, bool precise, int32_t flags) {
  pdfcore::Writer& w = W();
  int32_t places = precise ? 5 : 3;
  const float values[6] = {m->a, m->b, m->c, m->d, m->tx, m->ty};
  w.BeginArray();
  for (int32_t i = 0; i < 6; ++i) w.Real(static_cast<double>(values[i]), places, i < 5 ? kSpaceAfter : 0);
  w.EndArray(flags);
}

void WritePDFNameObject(const PSObject& name, int32_t flags) {
  const uint8_t* text;
  uint32_t length;
  ObjectBytes(name, &text, &length);
  W().Name(View(text, length), flags);
}

void WritePDFStringOrValue(const PSObject& object, int32_t flags) {
  pdfcore::Writer& w = W();
  if (ObjType(object) == PSObjectType::String) {
    const uint8_t* bytes;
    uint32_t length;
    ObjectBytes(object, &bytes, &length);
    // Control bytes blank; octal from 0x80, so that text beyond ASCII keeps its bytes.
    std::string text = "(";
    for (uint32_t i = 0; i < length; ++i) {
      uint8_t c = bytes[i];
      if (c < 0x20) {
        text += ' ';
      } else if (c >= 0x80) {
        text += '\\';
        // The three octal digits come from the top two, middle three and low three bits: 0xE9 is
        // 233 and gives 3, 5, 1, written \351.
        text += static_cast<char>('0' + (c >> 6));
        text += static_cast<char>('0' + ((c >> 3) & 7));
        text += static_cast<char>('0' + (c & 7));
      } else {
        // An unescaped parenthesis or backslash would change where the literal ends or what
        // follows it means.
        if (c == '(' || c == ')' || c == '\\') text += '\\';
        text += static_cast<char>(c);
      }
    }
    text += ')';
    // The text already has its parentheses and escapes, and Literal would escape them a second
    // time.
    w.Raw(text);
  } else {
    // This bypasses the writer and prints to the file's stream. The order still holds because
    // StreamSink passes the writer's bytes to that stream at once.
    WritePSValueText(PDFOutputStream(), object);
  }
  // Neither branch above took the flags, so the spacing is added here; with both set, a space
  // comes before the line break.
  if (flags & kSpaceAfter) w.Space();
  if (flags & kNewLineAfter) w.NewLine();
}

void WritePDFKeyValuePair(const PSObject& key, const PSObject& value) {
  // The type is checked before anything is written, so that a refused value does not leave a key
  // without its value in the file.
  switch (ObjType(value)) {
    case PSObjectType::Integer:
    case PSObjectType::Real:
    case PSObjectType::Name:
    case PSObjectType::Boolean:
    case PSObjectType::String: break;
    default: RaisePDFObjectError(kPDFObjectTypeCheck, key, value);
  }
  pdfcore::Writer& w = W();
  WritePDFNameObject(key, kSpaceAfter);
  switch (ObjType(value)) {
    case PSObjectType::Integer: w.Integer(ObjInt(value), kNewLineAfter); break;
    case PSObjectType::Real: w.Real(static_cast<double>(ObjReal(value)), 3, kNewLineAfter); break;
    case PSObjectType::Name: WritePDFNameObject(value, kNewLineAfter); break;
    case PSObjectType::Boolean: w.Boolean(ObjBool(value), kNewLineAfter); break;
    // Only strings arrive here, as the first switch has turned away the other types.
    default: {
      const uint8_t* bytes;
      uint32_t length;
      ObjectBytes(value, &bytes, &length);
      w.Literal(View(bytes, length), kNewLineAfter);
      break;
    }
  }
}

void WritePDFKeyStringObject(const char* name, const PSObject& string) {
  if (ObjType(string) != PSObjectType::String) PDFRaiseTypeCheck();
  uint32_t length = ObjectLength(string);
  if (length > kMaxStringObject) PDFRaiseRangeCheck();
  // The copy exists because WritePDFKey takes a NUL-terminated text, hence the extra byte.
  char* text = static_cast<char*>(PDFAllocOrLimit(length + 1));
  const uint8_t* bytes = length ? ObjectText(string) : nullptr;
  // A NUL counts as a control byte and becomes a blank too; left in place it would cut the text
  // short at that point.
  for (uint32_t i = 0; i < length; ++i) text[i] = bytes[i] < 0x20 ? ' ' : static_cast<char>(bytes[i]);
  text[length] = 0;
  // If the write raises, the cleanup frees the copy before the error goes on.
  RunGuarded([&] { WritePDFKey(name, kPDFString, PDFValueOf(text)); }, [&] { PDFFree(text); });
  PDFFree(text);
}

int32_t EscapePDFNameChars(const uint8_t* text, uint32_t length, char* out, int32_t size) {
  // There is no room even for the closing NUL, and a negative size would turn into a huge one in
  // the cast.
  if (size <= 0) return 0;
  return static_cast<int32_t>(pdfcore::EscapeNameChars(text, length, out, static_cast<size_t>(size)));
}

void WriteEscapedName(StreamRecord* s, const uint8_t* text, uint32_t length) {
  StreamSink sink(s);
  pdfcore::WriteNameChars(sink, text, length);
}
