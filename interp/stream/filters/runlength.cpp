// RunLength filters: the stream classes over the run-length coders.
#include "interp/stream/filters/runlength.h"

#include "codecs/runlength.h"
#include "interp/stream/filters/codecio.h"

namespace {

// Presents the run-length decoder and encoder as streams. Opening creates a filter record and
// constructs in it a state with the coder, its source or sink, and a 256-byte buffer that serves
// as the stream's window. Reads refill the window from the decoder; writes gather in it and are
// passed to the encoder on overflow or when the stream is finished. Closing destroys the state
// before the record goes.
constexpr int32_t kRunBuffer = 256;

struct RunDecodeState {
  FilterByteSource source;
  codecs::RunLengthDecoder decoder{&source};
  // Lies directly in front of buffer, so the address one before the window's start still belongs
  // to the state. The order of these fields matters.
  uint8_t room;
  uint8_t buffer[kRunBuffer];
};

int32_t RunDecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  RunDecodeState* st = FilterState<RunDecodeState>(s);
  int32_t n = 0;
  if (f->endOfData) {
    // A failed decoder ends the stream with both flags set, the error and the end of file.
    if (st->decoder.Failed()) s->flags |= kStreamError;
    s->flags |= kStreamEOF;
  } else {
    st->source.Bind(FilterSource(s));
    n = static_cast<int32_t>(st->decoder.Read(st->buffer, kRunBuffer));
    // End and failure are only noted here, because the n bytes just read go out first; the flags
    // follow on the next fill.
    if (st->decoder.AtEnd() || st->decoder.Failed()) f->endOfData = 1;
  }
  s->base = st->buffer;
  s->count = n;
  return FilterDeliver(s);
}

int32_t RunDecodeClose(StreamRecord* s) {
  DestroyFilterState<RunDecodeState>(s);
  return FilterClose(s);
}

const StreamProcs kRunDecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = RunDecodeFill,
        .Close = RunDecodeClose,
        .name = "!RunLengthDecodeFilter",
    },
    kDecodeFilterProcs);

// The stream's window gathers bytes for the encoder.
struct RunEncodeState {
  FilterByteSink sink;
  codecs::RunLengthEncoder encoder;
  uint8_t buffer[kRunBuffer];
  // The sink is declared before the encoder, so it is already constructed when the encoder
  // receives its address.
  RunEncodeState(StreamRecord* s, int32_t recordSize) : sink(s), encoder(&sink, recordSize) {}
};

int32_t RunEncodeBuffer(StreamRecord* s) {
  RunEncodeState* st = FilterState<RunEncodeState>(s);
  if (!FilterCanWrite(s)) return StreamFailError(s);
  // A failed write returns before the window is reset, so the cursor stays where it was.
  if (!st->encoder.Write(st->buffer, static_cast<size_t>(s->cursor - st->buffer))) return StreamFailError(s);
  s->base = s->cursor = st->buffer;
  s->count = kRunBuffer;
  return 0;
}

int32_t RunEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (RunEncodeBuffer(s) < 0) return -1;
  return FilterStoreByte(byte, s);
}

int32_t RunEncodeFinish(StreamRecord* s) {
  RunEncodeState* st = FilterState<RunEncodeState>(s);
  // The encoder is finished only after the last gathered bytes have reached it without error.
  if (RunEncodeBuffer(s) == 0 && !st->encoder.Finish()) s->flags |= kStreamError;
  return FilterFinishResult(s);
}

int32_t RunEncodeClose(StreamRecord* s) {
  int32_t r = 0;
  // Finishing is skipped for a stream already marked as ended. If it fails, the state and the
  // record are released all the same, and the result is -1.
  if ((s->flags & kStreamWritable) && !(s->flags & kStreamEOF)) r = s->procs->FinishWrite(s);
  DestroyFilterState<RunEncodeState>(s);
  int32_t c = FilterClose(s);
  return r < 0 ? -1 : c;
}

const StreamProcs kRunEncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = RunEncodeOverflow,
        .Close = RunEncodeClose,
        .FinishWrite = RunEncodeFinish,
        .name = "!RunLengthEncodeFilter",
    },
    kEncodeFilterProcs);

}  // namespace

StreamRecord* OpenRunLengthDecode(const FilterLink& source) {
  StreamRecord* s = CreateFilter(&kRunDecodeProcs, sizeof(RunDecodeState), source);
  if (!s) return nullptr;
  RunDecodeState* st = MakeFilterState<RunDecodeState>(s);
  s->base = s->cursor = st->buffer;
  s->flags = kStreamReadable;
  return s;
}

StreamRecord* OpenRunLengthEncode(const FilterLink& target, int32_t recordSize) {
  // Checked before anything is created, so a refusal leaves nothing to release. 0 and 65535 are
  // accepted; -1 and 65536 give null.
  if (recordSize < 0 || recordSize > 65535) return nullptr;
  StreamRecord* s = CreateFilter(&kRunEncodeProcs, sizeof(RunEncodeState), target);
  if (!s) return nullptr;
  RunEncodeState* st = MakeFilterState<RunEncodeState>(s, s, recordSize);
  s->base = s->cursor = st->buffer;
  // For writing, count is the room left in the window, so an empty window starts with the full
  // 256.
  s->count = kRunBuffer;
  s->flags = kStreamWritable;
  return s;
}
