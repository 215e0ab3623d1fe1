// Flate filters: the stream classes over the Flate coders.
#include "interp/stream/filters/flate.h"

#include "codecs/flate.h"
#include "interp/base/errors.h"
#include "interp/stream/filters/codecio.h"

namespace {

// Two stream classes drive the Flate coders, whose state is built inside the filter record's
// private bytes. Reading pulls compressed bytes from the source, decodes them into a 4096-byte
// buffer and passes that to FilterDeliver; writing gathers bytes in a buffer of the same size and
// compresses them when it is full or at the finish. Opening checks the parameters, then makes the
// record, then the state; closing destroys the state before the record that contains it is freed.
constexpr int32_t kFlateBuffer = 4096;

struct FlateDecodeState {
  FilterBlocks blocks;
  FilterHeap heap;
  FilterByteSource source;
  codecs::FlateDecoder decoder;
  // FilterDeliver steps base back by one and writes the held-back byte here, so this must stay
  // directly before buffer.
  uint8_t room;
  uint8_t buffer[kFlateBuffer];
  FlateDecodeState(StreamRecord* s, const PredictorParams& p)
      : blocks(s), heap(s), decoder(&source, p, &blocks, &heap) {}
};

int32_t FlateDecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  FlateDecodeState* st = FilterState<FlateDecodeState>(s);
  s->base = st->buffer;
  s->count = 0;
  // Bytes decoded before a failure went out with the earlier fill; the failure shows on the fill
  // after them.
  if (st->decoder.Failed() || (s->flags & kStreamError)) {
    s->flags |= kStreamError;
    return FilterDeliver(s);
  }
  if (f->endOfData) {
    s->flags |= kStreamEOF;
    return FilterDeliver(s);
  }
  st->source.Bind(FilterSource(s));
  int32_t n = static_cast<int32_t>(st->decoder.Read(st->buffer, kFlateBuffer));
  // Lets FilterDeliver flag the end at once when a single byte is left, and makes the next fill
  // answer the end without calling the decoder.
  if (st->decoder.AtEnd()) f->endOfData = 1;
  s->count = n;
  if (n == 0) s->flags |= st->decoder.Failed() ? kStreamError : kStreamEOF;
  return FilterDeliver(s);
}

int32_t FlateDecodeClose(StreamRecord* s) {
  DestroyFilterState<FlateDecodeState>(s);
  return FilterClose(s);
}

const StreamProcs kFlateDecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = FlateDecodeFill,
        .Close = FlateDecodeClose,
        .name = "!FlateDecodeFilter",
    },
    kDecodeFilterProcs);

// The stream's window gathers bytes for the encoder.
struct FlateEncodeState {
  FilterBlocks blocks;
  FilterHeap heap;
  FilterByteSink sink;
  codecs::FlateEncoder encoder;
  uint8_t buffer[kFlateBuffer];
  FlateEncodeState(StreamRecord* s, const PredictorParams& p, int32_t effort)
      : blocks(s), heap(s), sink(s), encoder(&sink, p, effort, &blocks, &heap) {}
};

// Compresses the buffered bytes in no-flush mode (zlib may keep them).
int32_t FlateCompressBuffer(StreamRecord* s) {
  FlateEncodeState* st = FilterState<FlateEncodeState>(s);
  if (!FilterCanWrite(s)) return StreamFailError(s);
  if (!st->encoder.Write(st->buffer, static_cast<size_t>(s->cursor - st->buffer))) return StreamFailError(s);
  s->base = s->cursor = st->buffer;
  s->count = kFlateBuffer;
  return 0;
}

// FilterStoreByte does not check for room, so the window must be emptied first; afterwards 4095
// places are left.
int32_t FlateEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (FlateCompressBuffer(s) < 0) return -1;
  return FilterStoreByte(byte, s);
}

int32_t FlateEncodeFinish(StreamRecord* s) {
  FlateEncodeState* st = FilterState<FlateEncodeState>(s);
  // Finish is tried only when the last buffered bytes went in; Release runs either way.
  if (FlateCompressBuffer(s) == 0 && !st->encoder.Finish()) s->flags |= kStreamError;
  st->encoder.Release();
  return FilterFinishResult(s);
}

int32_t FlateEncodeClose(StreamRecord* s) {
  int32_t r = 0;
  // Finishing needs the encoder, so it comes before the state is destroyed; it sets kStreamEOF,
  // which keeps FilterClose from finishing a second time.
  if ((s->flags & kStreamWritable) && !(s->flags & kStreamEOF)) r = s->procs->FinishWrite(s);
  DestroyFilterState<FlateEncodeState>(s);
  int32_t c = FilterClose(s);
  return r < 0 ? -1 : c;
}

const StreamProcs kFlateEncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = FlateEncodeOverflow,
        .Close = FlateEncodeClose,
        .FinishWrite = FlateEncodeFinish,
        .name = "!FlateEncodeFilter",
    },
    kEncodeFilterProcs);

}  // namespace

// A 0 here does not promise that opening works: predictor 3 is in range, yet the coder does not
// start with it.
int32_t CheckFlateParams(const PredictorParams* p) { return codecs::FlateParamsInRange(*p) ? 0 : kErrRangeCheck; }

StreamRecord* OpenFlateDecode(const FilterLink& source, const PredictorParams* predictor) {
  if (CheckFlateParams(predictor) != 0) return nullptr;
  StreamRecord* s = CreateFilter(&kFlateDecodeProcs, sizeof(FlateDecodeState), source);
  if (!s) return nullptr;
  FlateDecodeState* st = MakeFilterState<FlateDecodeState>(s, s, *predictor);
  if (!st->decoder.started()) {
    DestroyFilterState<FlateDecodeState>(s);
    FreeFilterRecord(s);
    return nullptr;
  }
  s->base = s->cursor = st->buffer;
  s->flags = kStreamReadable;
  return s;
}

StreamRecord* OpenFlateEncode(const FilterLink& target, const PredictorParams* predictor, int32_t effort) {
  if (CheckFlateParams(predictor) != 0 || effort < -1 || effort > 9) return nullptr;
  StreamRecord* s = CreateFilter(&kFlateEncodeProcs, sizeof(FlateEncodeState), target);
  if (!s) return nullptr;
  FlateEncodeState* st = MakeFilterState<FlateEncodeState>(s, s, *predictor, effort);
  if (!st->encoder.started()) {
    DestroyFilterState<FlateEncodeState>(s);
    FreeFilterRecord(s);
    return nullptr;
  }
  s->base = s->cursor = st->buffer;
  // For a writer count is the room left, not the bytes waiting as in the decoder.
  s->count = kFlateBuffer;
  s->flags = kStreamWritable;
  return s;
}
