// Interpreter objects as PostScript text for the font writers, and the text key of a simple object.
#include "pdfout/fonts/psvalue.h"

#include "interp/access.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/syntax.h"

namespace {

// Turns interpreter objects into PostScript source on a stream, and simple objects into short text
// keys in a caller's buffer. WritePSValueText starts a recursive walk at depth 0 that descends
// into arrays and procedures. ObjectKeyText does not recurse; WriteNameKey sends its result after
// a slash. WritePSKeyValues joins both paths, writing a dictionary entry as key text, value text,
// an access operator where one applies, and def. Stream and nesting failures are raised as errors,
// not returned.
constexpr int32_t kMaxNesting = 32;
// The escaping calls get one more than this as their size, for the NUL. With the leading "s" of a
// string key that is at most 257 bytes, inside kObjectKeyTextSize.
constexpr int32_t kMaxKeyChars = 255;

void WriteObjectBytes(StreamRecord* s, const uint8_t* bytes, uint32_t n) {
  // An empty object skips the write, so callers may pass null with n 0. A short count from the
  // stream becomes an I/O error.
  if (n && s->procs->WriteBlock(bytes, 1, static_cast<int32_t>(n), s) != static_cast<int32_t>(n)) PDFRaiseIOError();
}

void WriteValue(StreamRecord* s, const PSObject& o, int32_t depth) {
  switch (ObjType(o)) {
    case PSObjectType::Integer: StreamPrintf(s, "%d", ObjInt(o)); return;
    case PSObjectType::Real: StreamPrintf(s, "%^1.3f", static_cast<double>(ObjReal(o))); return;
    case PSObjectType::Name:
      // The slash keeps a literal name literal when the text is read back; an executable name goes
      // out bare.
      if (!IsExecutable(o)) StreamPutChar('/', s);
      WriteObjectBytes(s, ObjectText(o), ObjectLength(o));
      return;
    case PSObjectType::Boolean: StreamPutString(ObjBool(o) ? "true" : "false", s); return;
    case PSObjectType::String: {
      uint32_t n = ObjectLength(o);
      StreamPutChar('(', s);
      WriteObjectBytes(s, n ? ObjectText(o) : nullptr, n);
      StreamPutChar(')', s);
      return;
    }
    case PSObjectType::Operator: WriteObjectBytes(s, ObjectText(o), ObjectLength(o)); return;
    case PSObjectType::Array:
    case PSObjectType::PackedArray: {
      // The outermost array has depth 0, so 32 nested levels pass and the 33rd raises. This also
      // ends the walk of an array that contains itself. Brackets of the outer levels are already
      // on the stream by then.
      if (depth >= kMaxNesting) PDFRaiseLimitCheck();
      bool procedure = IsExecutable(o);
      StreamPutChar(procedure ? '{' : '[', s);
      uint32_t n = ObjLength(o);
      for (uint32_t i = 0; i < n; ++i) {
        if (i) StreamPutChar(' ', s);
        PSObject e;
        ArrayGet(o, i, &e);
        WriteValue(s, e, depth + 1);
      }
      StreamPutChar(procedure ? '}' : ']', s);
      return;
    }
    default: PDFRaiseUndefined();
  }
}

}  // namespace

void WritePSValueText(StreamRecord* s, const PSObject& object) { WriteValue(s, object, 0); }

// The prefix keeps number types apart: integer 65 gives "i65", while a real 65 starts with "r".
// Reals that agree to four decimals share a key, so -2.00004 gives "r-2". Types without a key of
// their own all give "null".
int32_t ObjectKeyText(const PSObject& o, char* buffer) {
  switch (ObjType(o)) {
    case PSObjectType::Integer: return SPrintf(buffer, kObjectKeyTextSize, "i%d", ObjInt(o));
    case PSObjectType::Real: return SPrintf(buffer, kObjectKeyTextSize, "r%^1.4f", static_cast<double>(ObjReal(o)));
    case PSObjectType::Name: {
      uint32_t n = ObjectLength(o);
      return EscapePDFNameChars(n ? ObjectText(o) : nullptr, n, buffer, kMaxKeyChars + 1);
    }
    case PSObjectType::String: {
      uint32_t n = ObjectLength(o);
      buffer[0] = 's';
      return 1 + EscapePDFNameChars(n ? ObjectText(o) : nullptr, n, buffer + 1, kMaxKeyChars + 1);
    }
    default: return SPrintf(buffer, kObjectKeyTextSize, "null");
  }
}

void WritePSInteger(StreamRecord* s, int32_t value) { StreamPrintf(s, "%d", value); }

void WritePSReal(StreamRecord* s, float value) { StreamPrintf(s, "%^1.3f", static_cast<double>(value)); }

void WriteNameKey(StreamRecord* s, const PSObject& object) {
  char key[kObjectKeyTextSize];
  int32_t n = ObjectKeyText(object, key);
  StreamPutChar('/', s);
  WriteObjectBytes(s, reinterpret_cast<const uint8_t*>(key), static_cast<uint32_t>(n));
}

void WritePSKeyValues(StreamRecord* s, const PSObject& dict, const int32_t* keys) {
  // A negative index ends the list, so a list without one would be read past its end.
  for (; *keys >= 0; ++keys) {
    PSObject key = PDFName(*keys);
    PSObject value;
    if (ObjType(key) != PSObjectType::Name || !DictFind(dict, key, &value)) continue;
    WriteNameKey(s, key);
    StreamPutChar(' ', s);
    WritePSValueText(s, value);
    PSObjectType t = ObjType(value);
    if (t == PSObjectType::String || t == PSObjectType::Array || t == PSObjectType::PackedArray) {
      // Access is not part of the value's text, so the operator has to restore it before def
      // stores the value. A readable and writable value needs none.
      if (HasReadAccess(value) && !HasWriteAccess(value)) {
        StreamPutString(" readonly", s);
      } else if (!HasReadAccess(value) && (ObjAccess(value) & kTagExecAccess)) {
        StreamPutString(" executeonly", s);
      }
    }
    StreamPutString(" def\n", s);
  }
}
