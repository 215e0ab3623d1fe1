// LZW filters: the stream classes over the LZW coders.
#include "interp/stream/filters/lzw.h"

#include "interp/base/errors.h"
#include "interp/stream/filters/codecio.h"

// Presents the LZW decoder and encoder as streams. Opening checks the parameters, creates a filter
// record and constructs in it a state that holds the coder and a 2048-byte buffer. Reads refill
// that buffer by letting the decoder pull from the source; writes gather in it and reach the
// encoder when the window overflows or the stream is finished. The state has to be destroyed
// before its record is closed or freed.
void DefaultLZWParams(LZWParams* p) { *p = LZWParams{}; }

int32_t CheckLZWParams(const LZWParams* p) { return codecs::LZWParamsInRange(*p) ? 0 : kErrRangeCheck; }

namespace {

constexpr int32_t kDecodeBuffer = 2048;
constexpr int32_t kEncodeBuffer = 2048;

struct LZWDecodeState {
  FilterBlocks blocks;
  FilterByteSource source;
  codecs::LZWDecoder decoder;
  // This byte lies directly in front of buffer, so the address one before the start of the window
  // still belongs to the state. Keep the two fields adjacent.
  uint8_t room;
  uint8_t buffer[kDecodeBuffer];
  // Members are constructed in declaration order, so blocks and source exist before the decoder
  // receives their addresses.
  LZWDecodeState(StreamRecord* s, const LZWParams& p) : blocks(s), decoder(&source, p, &blocks) {}
};

int32_t LZWDecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  LZWDecodeState* st = FilterState<LZWDecodeState>(s);
  // A failure is sticky: later fills deliver no bytes and report the error again, even if
  // endOfData is set as well.
  bool failed = st->decoder.Failed() || (s->flags & kStreamError);
  if (failed || f->endOfData) {
    s->flags |= failed ? kStreamError : kStreamEOF;
    s->base = st->buffer;
    s->count = 0;
    return FilterDeliver(s);
  }
  st->source.Bind(FilterSource(s));
  int32_t n = static_cast<int32_t>(st->decoder.Read(st->buffer, kDecodeBuffer));
  // The end is only noted here, since n bytes may still have to be delivered. The next fill
  // reports it without asking the decoder again.
  if (st->decoder.AtEnd()) f->endOfData = 1;
  s->base = st->buffer;
  s->count = n;
  // Good bytes go out before an error shows. If Read returns 10 bytes and then fails, this fill
  // delivers the 10 and the next one sets kStreamError.
  if (n == 0) s->flags |= st->decoder.Failed() ? kStreamError : kStreamEOF;
  return FilterDeliver(s);
}

int32_t LZWDecodeClose(StreamRecord* s) {
  DestroyFilterState<LZWDecodeState>(s);
  return FilterClose(s);
}

const StreamProcs kLZWDecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = LZWDecodeFill,
        .Close = LZWDecodeClose,
        .name = "!LZWDecodeFilter",
    },
    kDecodeFilterProcs);

// The stream's window gathers bytes for the encoder.
struct LZWEncodeState {
  FilterBlocks blocks;
  FilterByteSink sink;
  codecs::LZWEncoder encoder;
  uint8_t buffer[kEncodeBuffer];
  LZWEncodeState(StreamRecord* s, const LZWParams& p) : blocks(s), sink(s), encoder(&sink, p, &blocks) {}
};

int32_t LZWEncodeBuffer(StreamRecord* s) {
  LZWEncodeState* st = FilterState<LZWEncodeState>(s);
  if (!FilterCanWrite(s)) return StreamFailError(s);
  // The gathered bytes run from the buffer's start to the cursor. The window is emptied even when
  // the encoder fails, and the error flag then makes the result -1.
  if (!st->encoder.Write(st->buffer, static_cast<size_t>(s->cursor - st->buffer))) s->flags |= kStreamError;
  s->base = s->cursor = st->buffer;
  s->count = kEncodeBuffer;
  return (s->flags & kStreamError) ? -1 : 0;
}

// Emptying the window first makes room for the byte that did not fit, which becomes the first one
// of the new window.
int32_t LZWEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (LZWEncodeBuffer(s) < 0) return -1;
  return FilterStoreByte(byte, s);
}

int32_t LZWEncodeFinish(StreamRecord* s) {
  LZWEncodeState* st = FilterState<LZWEncodeState>(s);
  if (LZWEncodeBuffer(s) == 0 && !st->encoder.Finish()) s->flags |= kStreamError;
  return FilterFinishResult(s);
}

// Bytes gathered but not yet encoded are dropped, because the cursor goes back without a Write.
// Opening uses the same steps to set up the first window.
int32_t LZWEncodeReset(StreamRecord* s) {
  LZWEncodeState* st = FilterState<LZWEncodeState>(s);
  s->base = s->cursor = st->buffer;
  s->count = kEncodeBuffer;
  st->encoder.Reset();
  return 0;
}

int32_t LZWEncodeClose(StreamRecord* s) {
  int32_t r = 0;
  // A stream already marked as ended is not finished again. A failed finish is remembered in r, so
  // that state and record are still released before -1 is returned.
  if ((s->flags & kStreamWritable) && !(s->flags & kStreamEOF)) r = s->procs->FinishWrite(s);
  DestroyFilterState<LZWEncodeState>(s);
  int32_t c = FilterClose(s);
  return r < 0 ? -1 : c;
}

const StreamProcs kLZWEncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = LZWEncodeOverflow,
        .Close = LZWEncodeClose,
        .Reset = LZWEncodeReset,
        .FinishWrite = LZWEncodeFinish,
        .name = "!LZWEncodeFilter",
    },
    kEncodeFilterProcs);

}  // namespace

StreamRecord* OpenLZWDecode(const FilterLink& source, const LZWParams* params) {
  if (CheckLZWParams(params) != 0) return nullptr;
  StreamRecord* s = CreateFilter(&kLZWDecodeProcs, sizeof(LZWDecodeState), source);
  if (!s) return nullptr;
  LZWDecodeState* st = MakeFilterState<LZWDecodeState>(s, s, *params);
  // A decoder that could not start leaves a constructed state behind, which is destroyed before
  // the record holding it is freed.
  if (!st->decoder.started()) {
    DestroyFilterState<LZWDecodeState>(s);
    FreeFilterRecord(s);
    return nullptr;
  }
  s->base = s->cursor = st->buffer;
  s->flags = kStreamReadable;
  return s;
}

StreamRecord* OpenLZWEncode(const FilterLink& target, const LZWParams* params) {
  if (CheckLZWParams(params) != 0) return nullptr;
  StreamRecord* s = CreateFilter(&kLZWEncodeProcs, sizeof(LZWEncodeState), target);
  if (!s) return nullptr;
  LZWEncodeState* st = MakeFilterState<LZWEncodeState>(s, s, *params);
  if (!st->encoder.started()) {
    DestroyFilterState<LZWEncodeState>(s);
    FreeFilterRecord(s);
    return nullptr;
  }
  s->flags = kStreamWritable;
  LZWEncodeReset(s);
  return s;
}
