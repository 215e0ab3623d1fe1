// The ODM trace channel: diagnostic lines by class, off unless a mask is set, and dumps of ODM values.
#include "interp/graphics/odm/trace.h"

#include <cstdarg>
#include <string>

#include "interp/base/errors.h"
#include "interp/base/memformat.h"
#include "interp/base/messages.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"

namespace {

// Diagnostics leave as text pieces on the ODM message channel. The public calls test the mask
// first, then format a line or start a dump. The dump helpers recurse through arrays and
// dictionaries, sending labels and values as separate pieces that join into lines. Kinds without a
// case of their own are printed to a cached stream, whose buffer is emptied onto the same channel
// by TraceChunk.
struct TraceStatics {
  StreamRecord* stream;
};
ODMStatics<TraceStatics> g_trace;
// This is the one buffer behind the trace stream: TraceChunk hands it out and reads the written
// text back, so a second stream must not share it.
uint8_t g_traceBuffer[512];

// This is the stream's write procedure. It sends what was written to the buffer at *base, then
// gives the buffer out again and returns its size as the room available. With a null *base or no
// bytes there is nothing to send, and the buffer is just handed over.
int32_t TraceChunk(uint8_t** base, int32_t bytes, int32_t, void*) {
  if (*base && bytes > 0) {
    char text[sizeof g_traceBuffer + 1];
    // The clamp to 512 leaves the last byte of text free for the terminator.
    int32_t n = bytes > static_cast<int32_t>(sizeof g_traceBuffer) ? static_cast<int32_t>(sizeof g_traceBuffer) : bytes;
    for (int32_t i = 0; i < n; ++i) text[i] = static_cast<char>((*base)[i]);
    text[n] = 0;
    PutMessage(ODMMessageChannel(), kODMTraceAlways, text);
  }
  *base = g_traceBuffer;
  return static_cast<int32_t>(sizeof g_traceBuffer);
}

// The level must not be negative, since the cast to size_t would turn it into a huge count.
std::string Indent(int32_t level) { return std::string(static_cast<size_t>(level) * 2, ' '); }

// The length is asked first so the string has room before the text is copied in; a length of zero
// or less gives an empty string.
std::string TextOf(ODMValue v) {
  int32_t n = ODMAtomLength(v.payload);
  std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ODMAtomText(v.payload, s.data());
  return s;
}

void DumpLine(uint32_t classes, const std::string& text) { PutMessage(ODMMessageChannel(), classes, text.c_str()); }

// Declared ahead because DumpScalar, DumpArray and DumpDict call one another for nested values.
void DumpArray(uint32_t classes, ODMHandle array, int32_t level);
void DumpDict(uint32_t classes, ODMHandle dict, int32_t level);

void DumpScalar(uint32_t classes, ODMValue v, int32_t level) {
  char buf[64];
  switch (v.kind) {
    case kODMEmpty:
    case kODMNull: DumpLine(classes, "\t--null--\n"); return;
    case kODMBoolean: DumpLine(classes, v.payload ? "\ttrue\n" : "\tfalse\n"); return;
    case kODMInteger: SimpleSPrintf(buf, sizeof buf, "\t%d\n", ODMInteger(v)); DumpLine(classes, buf); return;
    case kODMReal: {
      float x = ODMReal(v);
      // The formatter has no conversion for reals, so the number is split into two integers: 2.25
      // gives 2 and 25.
      int32_t whole = static_cast<int32_t>(x);
      int32_t frac = static_cast<int32_t>((x - static_cast<float>(whole) + 0.005f) * 100.0f);
      if (frac < 0) frac = -frac;
      char num[48];
      SimpleSPrintf(num, sizeof num, "%d.%d", whole, frac);
      SimpleSPrintf(buf, sizeof buf, "\t%s\n", num);
      DumpLine(classes, buf);
      return;
    }
    case kODMString:
    case kODMAtom: DumpLine(classes, "\t" + TextOf(v) + "\n"); return;
    case kODMArray: DumpArray(classes, v.payload, level); return;
    case kODMDict: DumpDict(classes, v.payload, level); return;
    default: {
      DumpLine(classes, "\n");
      HandlerFrame f;
      // Printing and opening the stream can both raise. The result is ignored, so a failure costs
      // this one value and the dump goes on.
      RunProtected(f, [&] {
        StreamRecord* s = ODMTraceStream();
        PrintODMValue(v, s, level * 2);
        // Without the flush the text would stay in the buffer and appear after lines that DumpLine
        // sends later.
        s->procs->Flush(s);
      });
      return;
    }
  }
}

void DumpArray(uint32_t classes, ODMHandle array, int32_t level) {
  if (!array) {
    DumpLine(classes, "**Null Array**\n");
    return;
  }
  int32_t n = ODMArrayLength(array);
  if (n == 0) {
    DumpLine(classes, "**empty Array**\n");
    return;
  }
  DumpLine(classes, "\t--Array--\n");
  char buf[32];
  // The loop makes one pass more than there are elements: with three elements, passes 0 to 2 print
  // them and pass 3 looks at the private slot, leaving if it is null.
  for (int32_t i = 0; i <= n; ++i) {
    ODMValue e;
    if (i < n) {
      ODMArrayGet(array, i, &e);
      SimpleSPrintf(buf, sizeof buf, "[%2d]: ", i);
      DumpLine(classes, Indent(level + 1) + buf);
    } else {
      ODMArrayGetPrivate(array, &e);
      if (e.kind == kODMNull) break;
      DumpLine(classes, Indent(level + 1) + "Private Slot: ");
    }
    DumpScalar(classes, e, level + 1);
  }
}

void DumpDict(uint32_t classes, ODMHandle dict, int32_t level) {
  if (!dict) {
    DumpLine(classes, "**NIL dict**\n");
    return;
  }
  if (ODMDictCount(dict) == 0) {
    DumpLine(classes, "**Empty dict**\n");
    return;
  }
  DumpLine(classes, "\t--Dict--\n");
  HandlerFrame f;
  // A nested dictionary runs under its own frame, so a raise inside it ends that listing and the
  // outer walk continues.
  bool ok = RunProtected(f, [&] {
    ODMDictWalk walk(dict);
    ODMHandle key;
    ODMValue v;
    while (walk.Next(&key, &v)) {
      DumpLine(classes, Indent(level + 1) + TextOf(ODMAtomValue(key)) + ": ");
      DumpScalar(classes, v, level + 1);
    }
  });
  if (!ok) DumpLine(classes, "Insufficient memory: cannot print dict\n");
}

}  // namespace

void SetODMTraceMask(uint32_t mask) { ODMMessageChannel()->mask = mask; }

// One shared bit is enough: a mask of 2 passes classes 3 but not classes 4.
bool ODMTracing(uint32_t classes) { return (ODMMessageChannel()->mask & classes) != 0; }

void ODMTrace(uint32_t classes, const char* format, ...) {
  if (!ODMTracing(classes)) return;
  char text[kMessageTextSize];
  va_list ap;
  va_start(ap, format);
  SimpleVSPrintf(text, kMessageTextSize, format, ap);
  va_end(ap);
  PutMessage(ODMMessageChannel(), classes, text);
}

StreamRecord* ODMTraceStream() {
  if (!g_trace->stream) {
    StreamRecord* s = OpenClientProcStream(TraceChunk, 1, nullptr);
    if (!s) RaiseError(kErrLimitCheck);
    s->flags |= kStreamKeepOpen;
    // Stored after the open has succeeded, so a failed attempt is tried afresh on the next call.
    g_trace->stream = s;
  }
  return g_trace->stream;
}

void DumpODMDict(uint32_t classes, const char* title, ODMHandle dict) {
  if (!ODMTracing(classes)) return;
  // Nothing is added to the title; the tab that opens the dictionary heading lets it follow on the
  // same line.
  DumpLine(classes, title);
  DumpDict(classes, dict, 0);
}

void DumpODMValue(uint32_t classes, ODMValue value, int32_t level) {
  if (!ODMTracing(classes)) return;
  DumpScalar(classes, value, level);
}
