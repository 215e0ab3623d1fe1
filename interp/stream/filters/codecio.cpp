// The codecs' ends over filter streams: windows, give-back, writes to the target and the filter's memory.
#include "interp/stream/filters/codecio.h"

#include "interp/base/errors.h"
#include "interp/memory/heaps.h"

// --- source ------------------------------------------------------------------------------

std::span<const uint8_t> FilterByteSource::Window() {
  StreamRecord* s = stream_;
  // The count can drop below zero, as Unread allows for, so an empty window is tested with <= 0
  // before the count is widened to size_t.
  if (s->count <= 0 || !s->cursor) return {};
  return {s->cursor, static_cast<size_t>(s->count)};
}

// The caller keeps n within the last Window. Each byte taken adds to handback_, which is how far
// Unread may later step the cursor back.
void FilterByteSource::Take(size_t n) {
  stream_->cursor += n;
  stream_->count -= static_cast<int32_t>(n);
  handback_ += static_cast<int32_t>(n);
}

int32_t FilterByteSource::Next() {
  StreamRecord* s = stream_;
  if (s->count > 0) {
    ++handback_;
    return StreamGetChar(s);
  }
  int32_t c = StreamGetChar(s);
  // The call above may have refilled the buffer, so bytes counted in the former window can no
  // longer be reached by moving the cursor.
  handback_ = 0;
  // The refilled byte counts as taken only if it really lies just before the cursor; otherwise a
  // step back would expose a different byte.
  if (c >= 0 && refilledInWindow_ && s->cursor > s->base && s->count >= 0 && s->cursor[-1] == c) handback_ = 1;
  return c;
}

// Answers how many bytes went back, counted from the end of bytes, or -1 when UngetChar refuses.
// With n = 5 and handback_ = 2, the cursor steps back over bytes[4] and bytes[3], bytes[2] goes
// through UngetChar, and the answer is 3.
int32_t FilterByteSource::Unread(const uint8_t* bytes, int32_t n) {
  StreamRecord* s = stream_;
  // Starting from -1, the first byte given back would leave a count of 0 and stay hidden.
  if (s->count < 0) s->count = 0;
  int32_t k = 0;
  while (k < n && handback_ > 0) {
    --s->cursor;
    ++s->count;
    --handback_;
    ++k;
  }
  if (k < n) {
    if (s->procs->UngetChar(bytes[n - 1 - k], s) < 0) return -1;
    ++k;
  }
  return k;
}

// --- sink ----------------------------------------------------------------------------------

bool FilterByteSink::Write(const uint8_t* bytes, size_t n) {
  if (n == 1) return FilterPut(filter_, bytes[0]) == 0;
  return FilterWrite(filter_, bytes, static_cast<int32_t>(n)) == 0;
}

std::span<uint8_t> FilterByteSink::Room() {
  StreamRecord* t = FilterSource(filter_);
  if (t->count <= 0) t->procs->Flush(t);
  // Flush's own result is not looked at; the count it leaves decides whether there is room.
  if (t->count <= 0 || !t->cursor) return {};
  return {t->cursor, static_cast<size_t>(t->count)};
}

void FilterByteSink::Commit(size_t n) {
  StreamRecord* t = FilterSource(filter_);
  t->cursor += n;
  t->count -= static_cast<int32_t>(n);
}

int32_t FilterByteSink::Status() {
  StreamRecord* t = FilterSource(filter_);
  // Error is tested before end of file, so a target with both flags answers -1.
  if (t->flags & kStreamError) return -1;
  return (t->flags & kStreamEOF) ? 1 : 0;
}

// --- memory ----------------------------------------------------------------------------------

void* FilterBlocks::Allocate(size_t bytes) {
  if (bytes > 0x7FFFFFFF) return nullptr;
  return FilterAlloc(static_cast<int32_t>(bytes), filter_);
}

void FilterBlocks::Free(void* block) { FilterFree(block, filter_); }

namespace {

// Blocks below this size come from the small-block allocator.
constexpr size_t kSmallBlock = 1024;
// The allocator of a block is kept in front of it; 8 bytes keep the block
// 8-aligned.
constexpr size_t kBlockHeader = 8;

}  // namespace

void* FilterHeap::Allocate(size_t bytes) {
  // The upper bound also keeps bytes + kBlockHeader within the allocator's 32-bit size.
  if (bytes == 0 || bytes > (1u << 30)) return nullptr;
  FilterCommon* f = FilterOf(filter_);
  // The requested size decides, without the header: 1023 bytes go to the small allocator, 1024 to
  // the large pool if there is one.
  ByteAllocator* a = bytes < kSmallBlock ? f->smallAllocator : f->largePool;
  if (!a) a = f->smallAllocator;
  if (!a) return nullptr;
  uint8_t* block = nullptr;
  // No raise may cross the coder's frames.
  HandlerFrame frame;
  RunProtected(frame, [&] { block = static_cast<uint8_t*>(AllocZeroed(a, static_cast<uint32_t>(bytes + kBlockHeader))); });
  if (!block) return nullptr;
  *reinterpret_cast<ByteAllocator**>(block) = a;
  return block + kBlockHeader;
}

void FilterHeap::Free(void* address) {
  if (!address) return;
  // The header names the allocator that made the block, so freeing needs no size and holds for the
  // fallback case too.
  uint8_t* block = static_cast<uint8_t*>(address) - kBlockHeader;
  ByteAllocator* a = *reinterpret_cast<ByteAllocator**>(block);
  HandlerFrame frame;
  RunProtected(frame, [&] { a->ops->Free(a, block); });
}
