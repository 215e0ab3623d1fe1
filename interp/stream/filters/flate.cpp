// Flate filters: zlib-format deflate through zlib, with the TIFF and PNG predictors.
#include "interp/stream/filters/flate.h"

#include <zlib.h>

#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/memory/heaps.h"
#include "interp/stream/filters/predictors.h"

namespace {

constexpr int32_t kFlateBuffer = 4096;
// zlib blocks below this size come from the small-block allocator.
constexpr uint32_t kZlibSmallBlock = 1024;
// The allocator of a zlib block is kept in front of it; 8 bytes keep the
// block 8-aligned for zlib's structures.
constexpr uint32_t kZlibBlockHeader = 8;

// --- zlib memory -------------------------------------------------------------------------

voidpf ZlibAlloc(voidpf opaque, uInt items, uInt size) {
  FilterCommon* f = static_cast<FilterCommon*>(opaque);
  uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (bytes == 0 || bytes > (1u << 30)) return Z_NULL;
  ByteAllocator* a = bytes < kZlibSmallBlock ? f->smallAllocator : f->largePool;
  if (!a) a = f->smallAllocator;
  uint8_t* block = nullptr;
  // No raise may cross zlib's frames.
  HandlerFrame frame;
  RunProtected(frame, [&] { block = static_cast<uint8_t*>(AllocZeroed(a, static_cast<uint32_t>(bytes) + kZlibBlockHeader)); });
  if (!block) return Z_NULL;
  *reinterpret_cast<ByteAllocator**>(block) = a;
  return block + kZlibBlockHeader;
}

void ZlibFree(voidpf, voidpf address) {
  if (!address) return;
  uint8_t* block = static_cast<uint8_t*>(address) - kZlibBlockHeader;
  ByteAllocator* a = *reinterpret_cast<ByteAllocator**>(block);
  HandlerFrame frame;
  RunProtected(frame, [&] { a->ops->Free(a, block); });
}

void PrepareZlib(z_stream* z, StreamRecord* s) {
  ZeroBytes(z, sizeof *z);
  z->zalloc = ZlibAlloc;
  z->zfree = ZlibFree;
  z->opaque = FilterOf(s);
}

// --- FlateDecode ---------------------------------------------------------------------------

struct FlateDecodeState {
  z_stream z;
  int32_t active;  // inflate running
  int32_t errorBit;
  int32_t oneFromArea;  // the pending input is the one-byte area
  FlatePredictor* predictor;
  uint8_t oneByte;
  uint8_t room;
  uint8_t buffer[kFlateBuffer];
};

void EndInflate(FlateDecodeState* st) {
  if (!st->active) return;
  if (inflateEnd(&st->z) != Z_OK) st->errorBit = 1;
  st->active = 0;
}

// Points zlib's input at the source: its buffer when it has bytes there,
// else one byte in the one-byte area. False at the source's end.
bool TakeInput(FlateDecodeState* st, StreamRecord* src) {
  if (src->count > 0) {
    st->z.next_in = src->cursor;
    st->z.avail_in = static_cast<uInt>(src->count);
    st->oneFromArea = 0;
    return true;
  }
  src->count = -1;
  int32_t c = src->procs->FillBuffer(src);
  if (c < 0) return false;
  bool plainUnget = src->procs->UngetChar == StreamUngetChar || src->procs->UngetChar == FilterUngetChar;
  if (src->count > 0 && src->cursor > src->base && src->cursor[-1] == c && plainUnget && !(src->flags & kStreamEOF)) {
    --src->cursor;
    ++src->count;
    st->z.next_in = src->cursor;
    st->z.avail_in = static_cast<uInt>(src->count);
    st->oneFromArea = 0;
    return true;
  }
  st->oneByte = static_cast<uint8_t>(c);
  st->z.next_in = &st->oneByte;
  st->z.avail_in = 1;
  st->oneFromArea = 1;
  return true;
}

// Hands what zlib did not consume back to the source.
void GiveBackInput(FlateDecodeState* st, StreamRecord* src) {
  if (!st->oneFromArea) {
    if (st->z.next_in) {
      src->count = static_cast<int32_t>(st->z.avail_in);
      src->cursor = st->z.next_in;
    }
    st->z.avail_in = 0;
    return;
  }
  if (st->z.avail_in == 1 && src->procs->UngetChar(st->oneByte, src) >= 0) st->z.avail_in = 0;
}

int32_t FlateDecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  FlateDecodeState* st = FilterState<FlateDecodeState>(s);
  for (;;) {
    s->base = st->buffer;
    s->count = 0;
    if (st->errorBit || (s->flags & kStreamError)) {
      s->flags |= kStreamError;
      return FilterDeliver(s);
    }
    if (f->endOfData || !st->active) {
      s->flags |= kStreamEOF;
      return FilterDeliver(s);
    }
    StreamRecord* src = FilterSource(s);
    st->z.next_out = st->buffer;
    st->z.avail_out = kFlateBuffer;
    int r = Z_OK;
    while (st->z.avail_out > 0 && r == Z_OK) {
      if (st->z.avail_in == 0 && !TakeInput(st, src)) {
        // The source has ended: let zlib give out what it holds.
        uInt before = st->z.avail_out;
        r = inflate(&st->z, Z_NO_FLUSH);
        if (r == Z_OK && st->z.avail_out == before) r = Z_BUF_ERROR;
        break;
      }
      r = inflate(&st->z, Z_NO_FLUSH);
      GiveBackInput(st, src);
    }
    if (r == Z_STREAM_END) {
      f->endOfData = 1;
      EndInflate(st);
    } else if (r != Z_OK) {
      st->errorBit = 1;
      EndInflate(st);
    }
    uint8_t* data = st->buffer;
    int32_t n = kFlateBuffer - static_cast<int32_t>(st->z.avail_out);
    if (st->predictor && PredictorRun(&data, &n, st->predictor) < 0) {
      st->errorBit = 1;
      EndInflate(st);
    }
    if (n == 0 && !f->endOfData && !st->errorBit) continue;  // only row tags came
    s->base = data;
    s->count = n;
    if (n == 0) s->flags |= st->errorBit ? kStreamError : kStreamEOF;
    return FilterDeliver(s);
  }
}

int32_t FlateDecodeClose(StreamRecord* s) {
  EndInflate(FilterState<FlateDecodeState>(s));
  return FilterClose(s);
}

const StreamProcs kFlateDecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = FlateDecodeFill,
        .Close = FlateDecodeClose,
        .name = "!FlateDecodeFilter",
    },
    kDecodeFilterProcs);

// --- FlateEncode ---------------------------------------------------------------------------

struct FlateEncodeState {
  z_stream z;
  int32_t active;  // deflate running
  int32_t effort;
  FlatePredictor* predictor;
  uint8_t oneByte;
  uint8_t buffer[kFlateBuffer];
};

// One deflate call writing into the target's buffer, or into the one-byte
// area when the target has no room. Answers zlib's result, or Z_ERRNO when
// the write failed.
int DeflateIntoTarget(StreamRecord* s, FlateEncodeState* st, int flush) {
  StreamRecord* t = FilterSource(s);
  if (t->count <= 0) t->procs->Flush(t);
  bool direct = t->count > 0 && t->cursor;
  if (direct) {
    st->z.next_out = t->cursor;
    st->z.avail_out = static_cast<uInt>(t->count);
  } else {
    st->z.next_out = &st->oneByte;
    st->z.avail_out = 1;
  }
  uInt room = st->z.avail_out;
  int r = deflate(&st->z, flush);
  int32_t written = static_cast<int32_t>(room - st->z.avail_out);
  if (direct) {
    t->cursor += written;
    t->count -= written;
  } else if (written == 1 && FilterPut(s, st->oneByte) < 0) {
    return Z_ERRNO;
  }
  return r;
}

void EndDeflate(FlateEncodeState* st) {
  if (!st->active) return;
  deflateEnd(&st->z);
  st->active = 0;
}

// Compresses the buffered bytes in no-flush mode (zlib may keep them).
int32_t FlateCompressBuffer(StreamRecord* s) {
  FlateEncodeState* st = FilterState<FlateEncodeState>(s);
  if (!FilterCanWrite(s) || !st->active) return StreamFailError(s);
  uint8_t* data = st->buffer;
  int32_t n = static_cast<int32_t>(s->cursor - st->buffer);
  if (st->predictor) PredictorRun(&data, &n, st->predictor);
  st->z.next_in = data;
  st->z.avail_in = static_cast<uInt>(n);
  while (st->z.avail_in > 0) {
    int r = DeflateIntoTarget(s, st, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_BUF_ERROR) return StreamFailError(s);
  }
  s->base = s->cursor = st->buffer;
  s->count = kFlateBuffer;
  return 0;
}

int32_t FlateEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (FlateCompressBuffer(s) < 0) return -1;
  return FilterStoreByte(byte, s);
}

int32_t FlateEncodeFinish(StreamRecord* s) {
  FlateEncodeState* st = FilterState<FlateEncodeState>(s);
  if (FlateCompressBuffer(s) == 0) {
    int r = DeflateIntoTarget(s, st, Z_PARTIAL_FLUSH);
    if (r != Z_OK && r != Z_BUF_ERROR) s->flags |= kStreamError;
    while (!(s->flags & kStreamError) && (r = DeflateIntoTarget(s, st, Z_FINISH)) == Z_OK) {
    }
    if (r != Z_STREAM_END) s->flags |= kStreamError;
  }
  EndDeflate(st);
  return FilterFinishResult(s);
}

const StreamProcs kFlateEncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = FlateEncodeOverflow,
        .FinishWrite = FlateEncodeFinish,
        .name = "!FlateEncodeFilter",
    },
    kEncodeFilterProcs);

const int8_t kWindowBits[] = {10, 10, 10, 10, 10, 11, 12, 13, 14, 15};
const int8_t kMemLevel[] = {3, 3, 3, 3, 3, 4, 5, 6, 7, 8};

}  // namespace

int32_t CheckFlateParams(const PredictorParams* p) {
  if (p->predictor < 1 || p->predictor > 20) return kErrRangeCheck;
  int32_t b = p->bitsPerComponent;
  if (b < 1 || b > 16 || (b & (b - 1)) != 0) return kErrRangeCheck;
  if (p->colors < 1 || p->colors > 16384 || p->columns < 1 || p->columns > 62000) return kErrRangeCheck;
  return 0;
}

StreamRecord* OpenFlateDecode(const FilterLink& source, const PredictorParams* predictor) {
  if (CheckFlateParams(predictor) != 0) return nullptr;
  StreamRecord* s = CreateFilter(&kFlateDecodeProcs, sizeof(FlateDecodeState), source);
  if (!s) return nullptr;
  FlateDecodeState* st = FilterState<FlateDecodeState>(s);
  if (predictor->predictor != 1) {
    st->predictor = PredictorSetup(s, false, predictor, kFlateBuffer);
    if (!st->predictor) {
      FreeFilterRecord(s);
      return nullptr;
    }
  }
  PrepareZlib(&st->z, s);
  if (inflateInit_(&st->z, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    FreeFilterRecord(s);
    return nullptr;
  }
  st->active = 1;
  s->base = s->cursor = st->buffer;
  s->flags = kStreamReadable;
  return s;
}

StreamRecord* OpenFlateEncode(const FilterLink& target, const PredictorParams* predictor, int32_t effort) {
  if (CheckFlateParams(predictor) != 0 || effort < -1 || effort > 9) return nullptr;
  StreamRecord* s = CreateFilter(&kFlateEncodeProcs, sizeof(FlateEncodeState), target);
  if (!s) return nullptr;
  FlateEncodeState* st = FilterState<FlateEncodeState>(s);
  if (predictor->predictor != 1) {
    st->predictor = PredictorSetup(s, true, predictor, kFlateBuffer);
    if (!st->predictor) {
      FreeFilterRecord(s);
      return nullptr;
    }
  }
  PrepareZlib(&st->z, s);
  int32_t e = effort < 0 ? 6 : effort;
  if (deflateInit2_(&st->z, effort, Z_DEFLATED, kWindowBits[e], kMemLevel[e], Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                    static_cast<int>(sizeof(z_stream))) != Z_OK) {
    FreeFilterRecord(s);
    return nullptr;
  }
  st->active = 1;
  st->effort = effort;
  s->base = s->cursor = st->buffer;
  s->count = kFlateBuffer;
  s->flags = kStreamWritable;
  return s;
}
