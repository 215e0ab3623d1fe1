// DCT filters: stream classes over the JPEG codec cores, and the "Filter:DCT" memory client.
#include "interp/stream/filters/dct_filters.h"

#include "interp/base/errors.h"
#include "interp/memory/heaps.h"
#include "interp/stream/filters/dct_decode.h"

namespace {

constexpr uint16_t kDCTClientFlags = 4;  // movable
constexpr int16_t kDCTClientPriority = 9999;
constexpr int32_t kDCTClientLimit = 40000000;

CallbackAllocator* g_dctPool = nullptr;
DCTFailureReport g_failureReport = nullptr;

void* DCTPoolAlloc(void*, uint32_t bytes) {
  return g_dctPool ? g_dctPool->base.ops->Alloc(&g_dctPool->base, bytes) : nullptr;
}

void DCTPoolFree(void*, void* block) {
  if (g_dctPool && block) g_dctPool->base.ops->Free(&g_dctPool->base, block);
}

const DCTMemory kDCTMemory = {DCTPoolAlloc, DCTPoolFree, nullptr};

int32_t DCTPoolProc(int32_t op, void* payload, int32_t bytes, void* newPayload, void* userData) {
  return DCTRelocate(op, payload, static_cast<uint32_t>(bytes), newPayload, userData);
}

// Records the codec's report once; the read or write that failed raises ioerror.
void ReportFailure(StreamRecord* s, const DCTError* error, int32_t* reported) {
  s->flags |= kStreamError;
  s->count = 0;
  if (*reported || error->text[0] == 0) return;
  *reported = 1;
  if (!g_failureReport) return;
  HandlerFrame f;
  RunProtected(f, [&] { g_failureReport(error, s); });
}

// --- decoding ------------------------------------------------------------------------------

struct DCTDecodeFilterState {
  DCTDecoder decoder;
  int32_t reported;
  uint8_t spare[8];  // the buffer once no line is there (a held byte goes in front)
};

int32_t DCTSourceByte(void* user) { return StreamGetChar(FilterSource(static_cast<StreamRecord*>(user))); }

// The source's buffered bytes.
static int32_t DCTSourceWindow(void* user, const uint8_t** bytes) {
  StreamRecord* source = FilterSource(static_cast<StreamRecord*>(user));
  *bytes = source->cursor;
  return source->count > 0 ? source->count : 0;
}

static void DCTSourceTake(void* user, int32_t n) {
  StreamRecord* source = FilterSource(static_cast<StreamRecord*>(user));
  source->cursor += n;
  source->count -= n;
}

int32_t DCTDecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  DCTDecodeFilterState* st = FilterState<DCTDecodeFilterState>(s);
  s->count = 0;
  if (!(s->flags & kStreamError) && !f->endOfData) {
    const uint8_t* line = nullptr;
    int32_t n = DCTDecodeLine(&st->decoder, &line);
    if (n > 0) {
      s->base = const_cast<uint8_t*>(line);
      s->count = n;
      return FilterDeliver(s);
    }
    if (n == 0)
      f->endOfData = 1;
    else
      ReportFailure(s, &st->decoder.error, &st->reported);
  }
  if (f->endOfData) s->flags |= kStreamEOF;
  s->base = st->spare + 1;
  s->count = 0;
  return FilterDeliver(s);
}

int32_t DCTDecodeClose(StreamRecord* s) {
  DCTDecodeRelease(&FilterState<DCTDecodeFilterState>(s)->decoder);
  return FilterClose(s);
}

const StreamProcs kDCTDecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = DCTDecodeFill,
        .Close = DCTDecodeClose,
        .name = "!DCTDecodeFilter",
    },
    kDecodeFilterProcs);

// --- encoding ------------------------------------------------------------------------------

struct DCTEncodeFilterState {
  DCTEncoder encoder;
  int32_t started;  // set up: closing before the last line is a failure
  int32_t reported;
  uint8_t spare[8];  // the buffer once the image is complete
};

int32_t DCTSinkWrite(void* user, const uint8_t* data, int32_t n) {
  return FilterWrite(static_cast<StreamRecord*>(user), data, n) < 0 ? -1 : n;
}

int32_t DCTSinkStatus(void* user) {
  StreamRecord* t = FilterSource(static_cast<StreamRecord*>(user));
  if (t->flags & kStreamError) return -1;
  return (t->flags & kStreamEOF) ? 1 : 0;
}

// The buffer is one line: codes it when full and starts the next.
int32_t EncodeFullLine(StreamRecord* s) {
  DCTEncodeFilterState* st = FilterState<DCTEncodeFilterState>(s);
  DCTEncoder* e = &st->encoder;
  if (!e->line || s->cursor - s->base < e->lineLength) return 0;
  if (DCTEncodeLine(e) < 0) {
    ReportFailure(s, &e->error, &st->reported);
    return -1;
  }
  if (e->line) {
    s->base = s->cursor = e->line;
    s->count = e->lineLength;
  } else {
    s->base = s->cursor = st->spare;
    s->count = 0;
  }
  return 0;
}

int32_t DCTEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (s->flags & (kStreamEOF | kStreamError)) return StreamFailError(s);
  if (EncodeFullLine(s) < 0) return -1;
  // Bytes after the last line.
  if (s->count <= 0) return StreamFailError(s);
  return FilterStoreByte(byte, s);
}

int32_t DCTEncodeFlush(StreamRecord* s) {
  if (s->flags & kStreamError) return -1;
  if (EncodeFullLine(s) < 0) return -1;
  StreamRecord* t = FilterSource(s);
  if (t->procs->Flush(t) < 0) return StreamFailError(s);
  return 0;
}

int32_t DCTEncodeFinishWrite(StreamRecord* s) {
  DCTEncodeFilterState* st = FilterState<DCTEncodeFilterState>(s);
  if (!st->started) {
    DCTEncodeRelease(&st->encoder);
  } else {
    if (!(s->flags & kStreamError)) EncodeFullLine(s);
    if (DCTEncodeFinish(&st->encoder) < 0) ReportFailure(s, &st->encoder.error, &st->reported);
  }
  s->base = s->cursor = st->spare;
  return FilterFinishResult(s);
}

int32_t DCTEncodeClose(StreamRecord* s) {
  int32_t r = 0;
  if ((s->flags & kStreamWritable) && !(s->flags & kStreamEOF)) r = s->procs->FinishWrite(s);
  DCTEncodeRelease(&FilterState<DCTEncodeFilterState>(s)->encoder);
  int32_t c = FilterClose(s);
  return r < 0 ? -1 : c;
}

const StreamProcs kDCTEncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = DCTEncodeOverflow,
        .Flush = DCTEncodeFlush,
        .Close = DCTEncodeClose,
        .FinishWrite = DCTEncodeFinishWrite,
        .name = "!DCTEncodeFilter",
    },
    kEncodeFilterProcs);

}  // namespace

void DCTPoolInit() {
  if (g_dctPool) return;
  InitStorageClasses(nullptr);
  g_dctPool = CreateCallbackAllocator(DCTPoolProc, nullptr, kDCTClientFlags, kDCTClientPriority, kDCTClientLimit,
                                      DefaultAllocator(), "Filter:DCT");
}

void ResetDCTPool() { g_dctPool = nullptr; }

StreamRecord* NewDCTDecodeFilter(const FilterLink& source) {
  StreamRecord* s = CreateFilter(&kDCTDecodeProcs, sizeof(DCTDecodeFilterState), source);
  if (!s) return nullptr;
  DCTDecodeFilterState* st = FilterState<DCTDecodeFilterState>(s);
  s->base = s->cursor = st->spare + 1;
  s->flags = kStreamReadable;
  return s;
}

int32_t StartDCTDecode(StreamRecord* s, const DCTCommonParams* params) {
  DCTDecodeFilterState* st = FilterState<DCTDecodeFilterState>(s);
  int32_t r =
      DCTDecodeInit(&st->decoder, params, DCTByteSource{DCTSourceByte, s, DCTSourceWindow, DCTSourceTake}, &kDCTMemory);
  // The stream's window lies in the working block while a line is read.
  st->decoder.holder.callerPointers[0] = &s->cursor;
  st->decoder.holder.callerPointers[1] = &s->base;
  return r;
}

StreamRecord* NewDCTEncodeFilter(const FilterLink& target) {
  StreamRecord* s = CreateFilter(&kDCTEncodeProcs, sizeof(DCTEncodeFilterState), target);
  if (!s) return nullptr;
  DCTEncodeFilterState* st = FilterState<DCTEncodeFilterState>(s);
  s->base = s->cursor = st->spare;
  s->count = 0;
  s->flags = kStreamWritable;
  return s;
}

int32_t StartDCTEncode(StreamRecord* s, const DCTEncodeParams* params, int32_t* key) {
  DCTEncodeFilterState* st = FilterState<DCTEncodeFilterState>(s);
  DCTEncoder* e = &st->encoder;
  int32_t r = DCTEncodeSetup(e, params, DCTByteSink{DCTSinkWrite, DCTSinkStatus, s}, &kDCTMemory);
  e->holder.callerPointers[0] = &s->cursor;
  e->holder.callerPointers[1] = &s->base;
  *key = e->errorKey;
  if (r < 0) return -1;
  st->started = 1;
  s->base = s->cursor = e->line;
  s->count = e->lineLength;
  return 0;
}

void SetDCTFailureReport(DCTFailureReport report) { g_failureReport = report; }

const DCTError* DCTFilterError(StreamRecord* s) {
  if (s->procs == &kDCTDecodeProcs) return &FilterState<DCTDecodeFilterState>(s)->decoder.error;
  return &FilterState<DCTEncodeFilterState>(s)->encoder.error;
}
