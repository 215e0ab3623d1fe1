// Flate coding: zlib's inflate and deflate over the byte source and sink, zlib's memory from the allocator.
#include "codecs/flate.h"

#include <cstring>

namespace codecs {

namespace {

// Runs zlib between a byte source or sink and the row predictor. Decoding lends zlib the source's
// window, inflates into the caller's buffer and then undoes the predictor there; encoding applies
// the predictor to a chunk and deflates it towards the sink. The constructors check parameters,
// set up the predictor and start zlib last, so a failure on the way leaves active_ false and End
// has nothing to close. The first error is kept in error_ and stops further work.
voidpf ZlibAlloc(voidpf opaque, uInt items, uInt size) {
  uint64_t bytes = static_cast<uint64_t>(items) * size;
  // The product was formed in 64 bits, so two large 32-bit factors cannot wrap round to a small
  // size that passes this limit.
  if (bytes == 0 || bytes > (1u << 30)) return Z_NULL;
  void* block = AllocateZeroed(static_cast<Allocator*>(opaque), static_cast<size_t>(bytes));
  return block ? block : Z_NULL;
}

void ZlibFree(voidpf opaque, voidpf address) { FreeBlock(static_cast<Allocator*>(opaque), address); }

void PrepareZlib(z_stream* z, Allocator* memory) {
  memset(z, 0, sizeof *z);
  z->zalloc = ZlibAlloc;
  z->zfree = ZlibFree;
  // zlib hands this pointer back to both callbacks, so it must be set before the init call, which
  // already allocates.
  z->opaque = memory ? memory : HeapAllocator();
}

// Both tables are indexed by effort 0 to 9, so lower efforts also use less memory: effort 6 gives
// 12 window bits (4096 bytes) and memory level 5.
const int8_t kWindowBits[] = {10, 10, 10, 10, 10, 11, 12, 13, 14, 15};
const int8_t kMemLevel[] = {3, 3, 3, 3, 3, 4, 5, 6, 7, 8};

}  // namespace

bool FlateParamsInRange(const PredictorParams& p) {
  if (p.predictor < 1 || p.predictor > 20) return false;
  int32_t b = p.bitsPerComponent;
  // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 6 & 5 is 4 and
  // is refused.
  if (b < 1 || b > 16 || (b & (b - 1)) != 0) return false;
  return p.colors >= 1 && p.colors <= 16384 && p.columns >= 1 && p.columns <= 62000;
}

// --- decoding -------------------------------------------------------------------------------

FlateDecoder::FlateDecoder(ByteSource* source, const PredictorParams& predictor, Allocator* memory,
                           Allocator* zlibMemory)
    : source_(source) {
  if (!FlateParamsInRange(predictor)) {
    error_ = Error(ErrorKind::kRange, "%s", "");
    return;
  }
  if (!predictor_.Setup(false, predictor, 4096, memory)) {
    error_ = Error(ErrorKind::kLimit, "%s", "");
    return;
  }
  PrepareZlib(&z_, zlibMemory ? zlibMemory : memory);
  if (inflateInit_(&z_, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    error_ = Error(ErrorKind::kLimit, "%s", "");
    return;
  }
  // started_ stays true for good, whereas active_ falls again in End.
  active_ = started_ = true;
}

FlateDecoder::~FlateDecoder() { End(); }

// May be called repeatedly: active_ lets inflateEnd run once per successful start, and an earlier
// error is not overwritten.
void FlateDecoder::End() {
  if (!active_) return;
  if (inflateEnd(&z_) != Z_OK && !error_.failed()) error_ = Error(ErrorKind::kData, "%s", "");
  active_ = false;
}

// Points zlib's input at the source's window when it has bytes, else at one
// byte in the one-byte area. False at the source's end.
bool FlateDecoder::TakeInput() {
  std::span<const uint8_t> w = source_->Window();
  if (!w.empty()) {
    z_.next_in = const_cast<uint8_t*>(w.data());
    // uInt is narrower than a 64-bit size_t, so a huge window is offered in parts of at most 2^30
    // bytes.
    z_.avail_in = static_cast<uInt>(w.size() < (1u << 30) ? w.size() : (1u << 30));
    oneFromArea_ = false;
    return true;
  }
  int32_t c = source_->Next();
  if (c < 0) return false;
  oneByte_ = static_cast<uint8_t>(c);
  z_.next_in = &oneByte_;
  z_.avail_in = 1;
  oneFromArea_ = true;
  return true;
}

// Takes what zlib consumed of the window; hands an unconsumed byte of the
// one-byte area back.
void FlateDecoder::GiveBackInput() {
  if (!oneFromArea_) {
    // Nothing was taken since TakeInput, so the window is expected to start where next_in did, and
    // the difference is the number of bytes consumed. Zeroing avail_in afterwards makes the next
    // round ask for a fresh window instead of keeping a pointer into the source.
    const uint8_t* start = source_->Window().data();
    source_->Take(static_cast<size_t>(z_.next_in - start));
    z_.avail_in = 0;
    return;
  }
  // If the source cannot take the byte back, avail_in stays 1 and the next inflate call gets the
  // byte from oneByte_ without a new TakeInput.
  if (z_.avail_in == 1 && source_->Unread(&oneByte_, 1) == 1) z_.avail_in = 0;
}

size_t FlateDecoder::Read(uint8_t* out, size_t capacity) {
  if (capacity > (1u << 30)) capacity = 1u << 30;
  for (;;) {
    if (ended_ || Failed() || !active_) return 0;
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(capacity);
    int r = Z_OK;
    while (z_.avail_out > 0 && r == Z_OK) {
      if (z_.avail_in == 0 && !TakeInput()) {
        // The source has ended: let zlib give out what it holds.
        uInt before = z_.avail_out;
        r = inflate(&z_, Z_NO_FLUSH);
        // No input and no progress means the data stop before the end of the stream; turning Z_OK
        // into an error makes Read report kData rather than loop.
        if (r == Z_OK && z_.avail_out == before) r = Z_BUF_ERROR;
        break;
      }
      r = inflate(&z_, Z_NO_FLUSH);
      GiveBackInput();
    }
    if (r == Z_STREAM_END) {
      ended_ = true;
      // zlib can be closed before the predictor runs, because the inflated bytes already lie in
      // out.
      End();
    } else if (r != Z_OK) {
      error_ = Error(ErrorKind::kData, "%s", "");
      End();
    }
    uint8_t* data = out;
    int32_t n = static_cast<int32_t>(capacity - z_.avail_out);
    if (!predictor_.Run(&data, &n)) {
      if (!error_.failed()) error_ = Error(ErrorKind::kData, "%s", "");
      End();
    }
    // Returning 0 here would look like the end of the data, so another round is made.
    if (n == 0 && !ended_ && !Failed()) continue;  // only row tags came
    return static_cast<size_t>(n);
  }
}

// --- encoding -------------------------------------------------------------------------------

FlateEncoder::FlateEncoder(ByteSink* sink, const PredictorParams& predictor, int32_t effort, Allocator* memory,
                           Allocator* zlibMemory)
    : sink_(sink), memory_(memory) {
  if (!FlateParamsInRange(predictor) || effort < -1 || effort > 9) {
    error_ = Error(ErrorKind::kRange, "%s", "");
    return;
  }
  if (!predictor_.Setup(true, predictor, kChunk, memory)) {
    error_ = Error(ErrorKind::kLimit, "%s", "");
    return;
  }
  // Write's input is const, so predictor 2 gets a private copy of each chunk to modify.
  if (predictor.predictor == 2) {
    scratch_ = static_cast<uint8_t*>(AllocateZeroed(memory, kChunk));
    if (!scratch_) {
      error_ = Error(ErrorKind::kLimit, "%s", "");
      return;
    }
  }
  PrepareZlib(&z_, zlibMemory ? zlibMemory : memory);
  // Effort -1 goes to zlib unchanged, but the tables need a valid index, so it borrows the entries
  // of 6.
  int32_t e = effort < 0 ? 6 : effort;
  if (deflateInit2_(&z_, effort, Z_DEFLATED, kWindowBits[e], kMemLevel[e], Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                    static_cast<int>(sizeof(z_stream))) != Z_OK) {
    error_ = Error(ErrorKind::kLimit, "%s", "");
    return;
  }
  active_ = started_ = true;
}

FlateEncoder::~FlateEncoder() {
  End();
  FreeBlock(memory_, scratch_);
}

// A later Finish writes nothing and only reports whether an error was kept; a later Write fails
// with kIO.
void FlateEncoder::Release() {
  finished_ = true;
  End();
}

void FlateEncoder::End() {
  if (!active_) return;
  deflateEnd(&z_);
  active_ = false;
}

// One deflate call writing into the sink's room, or into the output area
// when it has none. Answers zlib's result, or Z_ERRNO when the write failed.
int FlateEncoder::Deflate(int flush) {
  // The room is asked for anew on every call, since the previous Commit may have used it up.
  std::span<uint8_t> room = sink_->Room();
  bool direct = !room.empty();
  if (direct) {
    z_.next_out = room.data();
    z_.avail_out = static_cast<uInt>(room.size() < (1u << 30) ? room.size() : (1u << 30));
  } else {
    z_.next_out = out_;
    z_.avail_out = sizeof out_;
  }
  uInt before = z_.avail_out;
  int r = deflate(&z_, flush);
  size_t written = before - z_.avail_out;
  if (direct) {
    sink_->Commit(written);
  } else if (written > 0 && !sink_->Write(out_, written)) {
    return Z_ERRNO;
  }
  return r;
}

bool FlateEncoder::Write(const uint8_t* bytes, size_t n) {
  if (error_.failed() || !active_) {
    if (!error_.failed()) error_ = Error(ErrorKind::kIO, "%s", "");
    return false;
  }
  while (n > 0) {
    int32_t chunk = n < static_cast<size_t>(kChunk) ? static_cast<int32_t>(n) : kChunk;
    uint8_t* data = const_cast<uint8_t*>(bytes);
    if (scratch_) {
      memcpy(scratch_, bytes, static_cast<size_t>(chunk));
      data = scratch_;
    }
    bytes += chunk;
    n -= static_cast<size_t>(chunk);
    int32_t length = chunk;
    predictor_.Run(&data, &length);
    z_.next_in = data;
    z_.avail_in = static_cast<uInt>(length);
    // One call may fill the output, which is only 256 bytes without sink room, before the input is
    // used up. All input must be gone before the next chunk, because next_in points into memory
    // that is about to be reused.
    while (z_.avail_in > 0) {
      int r = Deflate(Z_NO_FLUSH);
      if (r != Z_OK && r != Z_BUF_ERROR) {
        error_ = Error(ErrorKind::kIO, "%s", "");
        return false;
      }
    }
  }
  return true;
}

bool FlateEncoder::Finish() {
  if (finished_) return !error_.failed();
  finished_ = true;
  if (!error_.failed() && active_) {
    int r = Deflate(Z_PARTIAL_FLUSH);
    if (r == Z_OK || r == Z_BUF_ERROR) {
      // Z_OK here means the output filled up with more to come. Z_STREAM_END is the only good way
      // out; a failed sink write arrives as Z_ERRNO and becomes kIO below.
      while ((r = Deflate(Z_FINISH)) == Z_OK) {
      }
    }
    if (r != Z_STREAM_END) error_ = Error(ErrorKind::kIO, "%s", "");
  }
  End();
  return !error_.failed();
}

}  // namespace codecs
