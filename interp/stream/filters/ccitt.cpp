// CCITT fax filters: the stream classes over the CCITT coders, one row per fill or flush.
#include "interp/stream/filters/ccitt.h"

#include "codecs/ccitt_decode.h"
#include "codecs/ccitt_encode.h"
#include "interp/base/errors.h"
#include "interp/stream/filters/codecio.h"

// Wraps the CCITT coders as stream classes that work one row at a time. Opening checks the
// parameters, constructs the coder in the filter's state and allocates a row buffer of the size
// the coder reports; that buffer is the stream's window. A decoding fill reads one row into it,
// while the encoder is given the row once the window is full. End and damage become stream flags,
// and closing destroys the state before the filter itself is closed.
void DefaultCCITTParams(CCITTParams* p) { *p = CCITTParams{}; }

int32_t CheckCCITTParams(const CCITTParams* p) { return codecs::CCITTParamsInRange(*p) ? 0 : kErrRangeCheck; }

namespace {

// The row buffer: one row plus room, one byte before it.
uint8_t* AllocRow(StreamRecord* s, int32_t rowBytes) {
  // For an 8-byte row this allocates 30 bytes and answers the second one, leaving 29 from there
  // and one in front. The answer is therefore not the address that was allocated.
  uint8_t* r = static_cast<uint8_t*>(FilterAlloc(rowBytes + 21 + 1, s));
  return r ? r + 1 : nullptr;
}

// --- decoder -----------------------------------------------------------------------------------

struct FaxDecodeState {
  FilterBlocks blocks;
  FilterByteSource source{true};
  codecs::CCITTFaxDecoder decoder;
  uint8_t* row = nullptr;
  FaxDecodeState(StreamRecord* s, const CCITTParams& p) : blocks(s), decoder(&source, p, &blocks) {}
};

// Lets the decoder give back input it did not use, then delivers an empty window with the reason.
// Damage takes the place of the end flag, so a reader can tell a broken image from a complete one.
int32_t FaxDecodeEnd(StreamRecord* s, FaxDecodeState* st) {
  st->decoder.GiveBack();
  s->base = st->row;
  s->count = 0;
  if (st->decoder.Failed())
    s->flags |= kStreamError;
  else
    s->flags |= kStreamEOF;
  return FilterDeliver(s);
}

int32_t FaxDecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  FaxDecodeState* st = FilterState<FaxDecodeState>(s);
  // Bound before the test for the end, because FaxDecodeEnd gives bytes back through it.
  st->source.Bind(FilterSource(s));
  if (f->endOfData || st->decoder.Failed() || (s->flags & kStreamError)) return FaxDecodeEnd(s, st);
  if (!st->decoder.ReadRow(st->row)) {
    // A missing row without AtEnd is a failure, which the decoder remembers by itself.
    if (st->decoder.AtEnd()) f->endOfData = 1;
    return FaxDecodeEnd(s, st);
  }
  s->base = st->row;
  s->count = st->decoder.rowBytes();
  return FilterDeliver(s);
}

int32_t FaxDecodeReset(StreamRecord* s) {
  FaxDecodeState* st = FilterState<FaxDecodeState>(s);
  FilterOf(s)->endOfData = 0;
  st->decoder.Reset();
  s->base = s->cursor = st->row;
  s->count = 0;
  return 0;
}

int32_t FaxDecodeClose(StreamRecord* s) {
  FaxDecodeState* st = FilterState<FaxDecodeState>(s);
  // Close may come before the end of the data, so the source is bound and the surplus returned
  // while the decoder still exists.
  st->source.Bind(FilterSource(s));
  st->decoder.GiveBack();
  DestroyFilterState<FaxDecodeState>(s);
  return FilterClose(s);
}

const StreamProcs kFaxDecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = FaxDecodeFill,
        .Close = FaxDecodeClose,
        .Reset = FaxDecodeReset,
        .name = "!CCITTFaxDecodeFilter",
    },
    kDecodeFilterProcs);

// --- encoder -----------------------------------------------------------------------------------

// The stream's window gathers one row for the encoder.
struct FaxEncodeState {
  FilterBlocks blocks;
  FilterByteSink sink;
  codecs::CCITTFaxEncoder encoder;
  uint8_t* row = nullptr;
  FaxEncodeState(StreamRecord* s, const CCITTParams& p) : blocks(s), sink(s), encoder(&sink, p, &blocks) {}
};

int32_t FaxEncodeReset(StreamRecord* s) {
  FaxEncodeState* st = FilterState<FaxEncodeState>(s);
  st->encoder.Reset();
  s->base = s->cursor = st->row;
  s->count = st->encoder.rowBytes();
  return 0;
}

int32_t FaxEncodeRowIfFull(StreamRecord* s) {
  FaxEncodeState* st = FilterState<FaxEncodeState>(s);
  if (!FilterCanWrite(s)) return StreamFailError(s);
  // A row that is not full stays in the window. With 10 columns a row is 2 bytes, so one byte
  // gives 0 here and nothing is coded.
  if (s->cursor - st->row < st->encoder.rowBytes()) return 0;
  if (!st->encoder.WriteRow(st->row)) s->flags |= kStreamError;
  s->base = s->cursor = st->row;
  s->count = st->encoder.rowBytes();
  return (s->flags & kStreamError) ? -1 : 0;
}

int32_t FaxEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (FaxEncodeRowIfFull(s) < 0) return -1;
  return FilterStoreByte(byte, s);
}

int32_t FaxEncodeFinish(StreamRecord* s) {
  FaxEncodeState* st = FilterState<FaxEncodeState>(s);
  bool partial = false;
  if (FaxEncodeRowIfFull(s) == 0) {
    // Taken after a full row has gone out, so bytes still in the window are a piece of a row. They
    // are never coded: the end is written without them and the finish answers -1.
    partial = s->cursor != st->row;
    if (!st->encoder.Finish()) s->flags |= kStreamError;
  }
  int32_t r = FilterFinishResult(s);
  return partial ? -1 : r;
}

int32_t FaxEncodeClose(StreamRecord* s) {
  int32_t r = 0;
  if ((s->flags & kStreamWritable) && !(s->flags & kStreamEOF)) r = s->procs->FinishWrite(s);
  DestroyFilterState<FaxEncodeState>(s);
  int32_t c = FilterClose(s);
  return r < 0 ? -1 : c;
}

const StreamProcs kFaxEncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = FaxEncodeOverflow,
        .Close = FaxEncodeClose,
        .Reset = FaxEncodeReset,
        .FinishWrite = FaxEncodeFinish,
        .name = "!CCITTFaxEncodeFilter",
    },
    kEncodeFilterProcs);

}  // namespace

StreamRecord* OpenCCITTFaxDecode(const FilterLink& source, const CCITTParams* params) {
  if (CheckCCITTParams(params) != 0) return nullptr;
  StreamRecord* s = CreateFilter(&kFaxDecodeProcs, sizeof(FaxDecodeState), source);
  if (!s) return nullptr;
  FaxDecodeState* st = MakeFilterState<FaxDecodeState>(s, s, *params);
  // The row size is asked only of a coder that started. If it did not, row stays null and takes
  // the same way out as a failed allocation.
  if (st->decoder.started()) st->row = AllocRow(s, st->decoder.rowBytes());
  if (!st->row) {
    DestroyFilterState<FaxDecodeState>(s);
    FreeFilterRecord(s);
    return nullptr;
  }
  s->flags = kStreamReadable;
  FaxDecodeReset(s);
  return s;
}

StreamRecord* OpenCCITTFaxEncode(const FilterLink& target, const CCITTParams* params) {
  if (CheckCCITTParams(params) != 0) return nullptr;
  StreamRecord* s = CreateFilter(&kFaxEncodeProcs, sizeof(FaxEncodeState), target);
  if (!s) return nullptr;
  FaxEncodeState* st = MakeFilterState<FaxEncodeState>(s, s, *params);
  if (st->encoder.started()) st->row = AllocRow(s, st->encoder.rowBytes());
  // The state must be destroyed before its record is freed. The filter was never handed out, so it
  // is freed directly and not closed.
  if (!st->row) {
    DestroyFilterState<FaxEncodeState>(s);
    FreeFilterRecord(s);
    return nullptr;
  }
  s->flags = kStreamWritable;
  FaxEncodeReset(s);
  return s;
}
