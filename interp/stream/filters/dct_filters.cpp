// DCT filters: stream classes over the JPEG coders, and the "Filter:DCT" memory client.
#include "interp/stream/filters/dct_filters.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "codecs/dct_decode.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/memory/heaps.h"
#include "interp/stream/fatalids.h"
#include "interp/stream/filters/codecio.h"

namespace {

constexpr uint16_t kDCTClientFlags = 4;  // movable
constexpr int16_t kDCTClientPriority = 9999;
constexpr int32_t kDCTClientLimit = 40000000;
// Each block of the client begins with the filter that owns it.
constexpr uint32_t kDctBlockHeader = 16;

// Null until DCTPoolInit and again after ResetDCTPool; meanwhile DCTPoolMemory refuses allocations
// and ignores frees.
CallbackAllocator* g_dctPool = nullptr;
DCTFailureReport g_failureReport = nullptr;

// A coder's working block from the client, headed by its filter.
class DCTPoolMemory final : public codecs::Allocator {
 public:
  explicit DCTPoolMemory(StreamRecord* owner) : owner_(owner) {}
  void* Allocate(size_t bytes) override {
    // The bound keeps the sum with the header from wrapping: the largest size accepted,
    // 0xFFFFFFEF, plus 16 is exactly 0xFFFFFFFF.
    if (!g_dctPool || bytes > 0xFFFFFFFFu - kDctBlockHeader) return nullptr;
    uint8_t* block = nullptr;
    HandlerFrame frame;
    // A raise inside the allocator ends here instead of unwinding through the coder; block then
    // stays null and the coder sees a refusal.
    RunProtected(frame, [&] {
      block = static_cast<uint8_t*>(g_dctPool->base.ops->Alloc(&g_dctPool->base, static_cast<uint32_t>(bytes + kDctBlockHeader)));
    });
    if (!block) return nullptr;
    memset(block, 0, kDctBlockHeader);
    // DCTRelocate reads this pointer to find the filter whose coder and window must follow a moved
    // block, so it has to be in place before the client can move the block.
    memcpy(block, &owner_, sizeof owner_);
    return block + kDctBlockHeader;
  }
  void Free(void* block) override {
    if (!g_dctPool || !block) return;
    HandlerFrame frame;
    RunProtected(frame, [&] { g_dctPool->base.ops->Free(&g_dctPool->base, static_cast<uint8_t*>(block) - kDctBlockHeader); });
  }

 private:
  StreamRecord* owner_;
};

int32_t DCTPoolProc(int32_t op, void* payload, int32_t bytes, void* newPayload, void* userData) {
  return DCTRelocate(op, payload, static_cast<uint32_t>(bytes), newPayload, userData);
}

// The filter's DCTError from the coder's.
void KeepError(DCTError* out, const codecs::Error& e) {
  switch (e.kind()) {
    case codecs::ErrorKind::kRange: out->code = kErrRangeCheck; break;
    case codecs::ErrorKind::kLimit: out->code = kErrLimitCheck; break;
    case codecs::ErrorKind::kIO: out->code = kErrIOError; break;
    default: out->code = kDCTErrorName; break;
  }
  // Text longer than the 160-byte field is cut and still terminated.
  snprintf(out->text, sizeof out->text, "%s", e.text());
}

// Records the codec's report once; the read or write that failed raises ioerror.
void ReportFailure(StreamRecord* s, DCTError* error, const codecs::Error& failure, int32_t* reported) {
  KeepError(error, failure);
  s->flags |= kStreamError;
  // An empty window sends the next read or write to the stream's procedures, where the error flag
  // is seen.
  s->count = 0;
  // A failure without text leaves *reported at 0, so a later one that has a message can still be
  // reported.
  if (*reported || error->text[0] == 0) return;
  *reported = 1;
  if (!g_failureReport) return;
  HandlerFrame f;
  // A raise from the report procedure is caught here, so the caller goes on to answer its own
  // failure.
  RunProtected(f, [&] { g_failureReport(error, s); });
}

// --- decoding ------------------------------------------------------------------------------

struct DCTDecodeFilterState {
  // memory and source stand before decoder because the decoder is given pointers to both; members
  // are destroyed in reverse order, so they outlive it.
  DCTPoolMemory memory;
  FilterByteSource source;
  std::optional<codecs::DCTDecoder> decoder;
  DCTError error = {};
  int32_t reported = 0;
  uint8_t spare[8] = {};  // the buffer once no line is there (a held byte goes in front)
  explicit DCTDecodeFilterState(StreamRecord* s) : memory(s) {}
};

// Each fill decodes one line and makes the decoder's own line buffer the stream's window, without
// copying. That buffer lies outside the filter's state and may move, which is why DCTRelocate
// adjusts cursor and base.
int32_t DCTDecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  DCTDecodeFilterState* st = FilterState<DCTDecodeFilterState>(s);
  s->count = 0;
  // After an error, after the last line or before StartDCTDecode the decoder is not called, and
  // the fill ends with the empty spare window.
  if (!(s->flags & kStreamError) && !f->endOfData && st->decoder) {
    st->source.Bind(FilterSource(s));
    const uint8_t* line = nullptr;
    // A positive answer is the line's length, 0 is the end of the image, and a negative one is a
    // failure with its reason in the decoder's error.
    int32_t n = st->decoder->ReadLine(&line);
    if (n > 0) {
      s->base = const_cast<uint8_t*>(line);
      s->count = n;
      return FilterDeliver(s);
    }
    if (n == 0)
      f->endOfData = 1;
    else
      ReportFailure(s, &st->error, st->decoder->error(), &st->reported);
  }
  // A failed decode carries the error flag alone; end of file is set only when the image ended
  // normally.
  if (f->endOfData) s->flags |= kStreamEOF;
  // Starting one byte into spare leaves room for a held byte in front of the window, and base no
  // longer points into the decoder's block.
  s->base = st->spare + 1;
  s->count = 0;
  return FilterDeliver(s);
}

int32_t DCTDecodeClose(StreamRecord* s) {
  // The state was built by placement new in the filter's private bytes, so its destructor must be
  // called by hand, before FilterClose ends the filter.
  DestroyFilterState<DCTDecodeFilterState>(s);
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

// The stream's window is the encoder's line.
struct DCTEncodeFilterState {
  // The encoder holds pointers to memory and sink, so both are declared before it and outlive it
  // on destruction.
  DCTPoolMemory memory;
  FilterByteSink sink;
  std::optional<codecs::DCTEncoder> encoder;
  DCTError error = {};
  int32_t started = 0;  // set up: closing before the last line is a failure
  int32_t reported = 0;
  uint8_t spare[8] = {};  // the buffer once the image is complete
  explicit DCTEncodeFilterState(StreamRecord* s) : memory(s), sink(s) {}
};

// The buffer is one line: codes it when full and starts the next.
int32_t EncodeFullLine(StreamRecord* s) {
  DCTEncodeFilterState* st = FilterState<DCTEncodeFilterState>(s);
  if (!st->encoder) return 0;
  codecs::DCTEncoder* e = &*st->encoder;
  // A partly filled line is no error and stays in the window. With a lineLength of 300, 299 stored
  // bytes code nothing and 300 code the line.
  if (!e->line() || s->cursor - s->base < e->lineLength()) return 0;
  if (!e->EncodeLine()) {
    ReportFailure(s, &st->error, e->error(), &st->reported);
    return -1;
  }
  if (e->line()) {
    // The line's address is asked for again after each line instead of being reused; cursor and
    // base must both point to the new start, as their difference measures how full the line is.
    s->base = s->cursor = e->line();
    s->count = e->lineLength();
  } else {
    // No line is left after the last one. The zero count sends a further byte to
    // DCTEncodeOverflow, which fails it.
    s->base = s->cursor = st->spare;
    s->count = 0;
  }
  return 0;
}

int32_t DCTEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (s->flags & (kStreamEOF | kStreamError)) return StreamFailError(s);
  // The byte that did not fit belongs to the next line, so the full one is coded first to open a
  // new window for it.
  if (EncodeFullLine(s) < 0) return -1;
  // Bytes after the last line.
  if (s->count <= 0) return StreamFailError(s);
  return FilterStoreByte(byte, s);
}

int32_t DCTEncodeFlush(StreamRecord* s) {
  if (s->flags & kStreamError) return -1;
  // Only a complete line can be coded; the bytes of a partial one wait in the window, and the
  // flush of the target covers what was coded before.
  if (EncodeFullLine(s) < 0) return -1;
  StreamRecord* t = FilterSource(s);
  if (t->procs->Flush(t) < 0) return StreamFailError(s);
  return 0;
}

// With a started encoder, codes a last full line and lets Finish judge whether the image is
// complete; without one there is no image to end, and the working block is just released.
int32_t DCTEncodeFinishWrite(StreamRecord* s) {
  DCTEncodeFilterState* st = FilterState<DCTEncodeFilterState>(s);
  if (!st->started) {
    if (st->encoder) st->encoder->Release();
  } else {
    // A line is normally coded when the byte after it arrives. The image's last line has no such
    // byte, so it may still be waiting here, and Finish would count it as absent.
    if (!(s->flags & kStreamError)) EncodeFullLine(s);
    // Finish is called even after an earlier error; if it fails as well, the reported flag keeps a
    // message already reported from going out twice.
    if (!st->encoder->Finish()) ReportFailure(s, &st->error, st->encoder->error(), &st->reported);
  }
  s->base = s->cursor = st->spare;
  return FilterFinishResult(s);
}

int32_t DCTEncodeClose(StreamRecord* s) {
  int32_t r = 0;
  // FinishWrite needs the encoder and the sink, so it comes before the state is destroyed. A
  // stream already at end of file is not finished again.
  if ((s->flags & kStreamWritable) && !(s->flags & kStreamEOF)) r = s->procs->FinishWrite(s);
  DestroyFilterState<DCTEncodeFilterState>(s);
  int32_t c = FilterClose(s);
  // A failure to finish decides the answer, but FilterClose has run in either case.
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

// Moves a window pointer that lay in the old block.
void FollowBlock(uint8_t** p, const uint8_t* oldBlock, uint32_t size, intptr_t delta) {
  // The end of the block is included because a cursor behind the last byte of a line may equal it.
  // Pointers into spare lie outside the block and stay as they are.
  if (*p && *p >= oldBlock && *p <= oldBlock + size) *p += delta;
}

}  // namespace

void DCTPoolInit() {
  if (g_dctPool) return;
  InitStorageClasses(nullptr);
  g_dctPool = CreateCallbackAllocator(DCTPoolProc, nullptr, kDCTClientFlags, kDCTClientPriority, kDCTClientLimit,
                                      DefaultAllocator(), "Filter:DCT");
}

// Drops the pointer without freeing the allocator, so that the next DCTPoolInit creates a new one.
void ResetDCTPool() { g_dctPool = nullptr; }

int32_t DCTRelocate(int32_t request, void* oldBlock, uint32_t size, void* newBlock, void*) {
  switch (request) {
    case 1:
      return 0;  // working blocks are never offered for moving
    case 2: {
      // The two places may overlap, hence memmove, and the owner is then read from the new block
      // because the old header may be overwritten.
      memmove(newBlock, oldBlock, size);
      StreamRecord* s;
      memcpy(&s, newBlock, sizeof s);
      uint8_t* moved = static_cast<uint8_t*>(newBlock) + kDctBlockHeader;
      // The procedure table tells which state type lies in the filter's private bytes. A block's
      // owner must be one of the two DCT filters, since whatever is not the decoder is treated as
      // the encoder.
      if (s->procs == &kDCTDecodeProcs) {
        std::optional<codecs::DCTDecoder>& d = FilterState<DCTDecodeFilterState>(s)->decoder;
        if (d) d->BlockMoved(moved);
      } else {
        std::optional<codecs::DCTEncoder>& e = FilterState<DCTEncodeFilterState>(s)->encoder;
        if (e) e->BlockMoved(moved);
      }
      // Coders adjust their own pointers in BlockMoved; the stream's window is shifted here. A
      // block moved from 0x1000 to 0x0C00 gives a delta of -0x400, and a cursor at 0x1050 becomes
      // 0x0C50.
      intptr_t delta = reinterpret_cast<intptr_t>(newBlock) - reinterpret_cast<intptr_t>(oldBlock);
      const uint8_t* old = static_cast<const uint8_t*>(oldBlock);
      FollowBlock(&s->cursor, old, size, delta);
      FollowBlock(&s->base, old, size, delta);
      return 0;
    }
    case 5:
    case 6:
    case 7:
      return 0;
    default:
      FatalSystemError(kFatalDCTRelocation);
  }
}

// Answers the block as the client knows it, header included: 4096 coder bytes give a size of 4112.
// Other filters, and coders without a block, give null and 0.
void* DCTFilterBlock(StreamRecord* s, uint32_t* size) {
  uint8_t* block = nullptr;
  uint32_t bytes = 0;
  if (s->procs == &kDCTDecodeProcs) {
    std::optional<codecs::DCTDecoder>& d = FilterState<DCTDecodeFilterState>(s)->decoder;
    if (d && d->block()) block = d->block(), bytes = d->blockSize();
  } else if (s->procs == &kDCTEncodeProcs) {
    std::optional<codecs::DCTEncoder>& e = FilterState<DCTEncodeFilterState>(s)->encoder;
    if (e && e->block()) block = e->block(), bytes = e->blockSize();
  }
  *size = block ? bytes + kDctBlockHeader : 0;
  return block ? block - kDctBlockHeader : nullptr;
}

// Creates the stream without a decoder; StartDCTDecode must follow before a fill can yield data.
StreamRecord* NewDCTDecodeFilter(const FilterLink& source) {
  StreamRecord* s = CreateFilter(&kDCTDecodeProcs, sizeof(DCTDecodeFilterState), source);
  if (!s) return nullptr;
  DCTDecodeFilterState* st = MakeFilterState<DCTDecodeFilterState>(s, s);
  s->base = s->cursor = st->spare + 1;
  s->flags = kStreamReadable;
  return s;
}

int32_t StartDCTDecode(StreamRecord* s, const DCTCommonParams* params) {
  DCTDecodeFilterState* st = FilterState<DCTDecodeFilterState>(s);
  st->decoder.emplace(&st->source, *params, &st->memory);
  // A set-up failure is kept for DCTFilterError and answered as -1; it neither flags the stream
  // nor calls the failure report.
  if (st->decoder->Failed()) {
    KeepError(&st->error, st->decoder->error());
    return -1;
  }
  return 0;
}

StreamRecord* NewDCTEncodeFilter(const FilterLink& target) {
  StreamRecord* s = CreateFilter(&kDCTEncodeProcs, sizeof(DCTEncodeFilterState), target);
  if (!s) return nullptr;
  DCTEncodeFilterState* st = MakeFilterState<DCTEncodeFilterState>(s, s);
  // With no room in the window, a byte written before StartDCTEncode goes to DCTEncodeOverflow and
  // fails there.
  s->base = s->cursor = st->spare;
  s->count = 0;
  s->flags = kStreamWritable;
  return s;
}

int32_t StartDCTEncode(StreamRecord* s, const DCTEncodeParams* params, int32_t* key) {
  DCTEncodeFilterState* st = FilterState<DCTEncodeFilterState>(s);
  st->encoder.emplace(&st->sink, *params, &st->memory);
  codecs::DCTEncoder* e = &*st->encoder;
  *key = e->errorKey();
  // On failure started stays 0, so a later close releases the encoder instead of asking it to
  // finish an image that never began.
  if (!e->started()) {
    KeepError(&st->error, e->error());
    return -1;
  }
  st->started = 1;
  // From here on, writers store straight into the encoder's first line.
  s->base = s->cursor = e->line();
  s->count = e->lineLength();
  return 0;
}

void SetDCTFailureReport(DCTFailureReport report) { g_failureReport = report; }

const DCTError* DCTFilterError(StreamRecord* s) {
  // A stream that is not the decoder is read as an encoder, so callers must pass one of these two
  // filters.
  if (s->procs == &kDCTDecodeProcs) return &FilterState<DCTDecodeFilterState>(s)->error;
  return &FilterState<DCTEncodeFilterState>(s)->error;
}
