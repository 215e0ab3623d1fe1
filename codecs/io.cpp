// The coders' ends: the C heap as working memory, and sources and sinks over memory.
#include "codecs/io.h"

#include <cstdlib>
#include <cstring>

namespace codecs {

namespace {

// Supplies the coders with memory from the C heap and with sources and sinks over plain memory.
// AllocateZeroed and FreeBlock both replace a null allocator with the shared heap, so a block must
// be freed with the same allocator argument it was obtained with. ReadBytes drains any source,
// copying whole windows where it can.
class Heap final : public Allocator {
 public:
  void* Allocate(size_t bytes) override { return bytes ? malloc(bytes) : nullptr; }
  void Free(void* block) override { free(block); }
};

}  // namespace

Allocator* HeapAllocator() {
  static Heap heap;  // no state of its own
  return &heap;
}

size_t ReadBytes(ByteSource* source, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    std::span<const uint8_t> w = source->Window();
    if (!w.empty()) {
      size_t k = w.size() < n - got ? w.size() : n - got;
      memcpy(out + got, w.data(), k);
      source->Take(k);
      got += k;
      continue;
    }
    // Next may refill the window, so the loop looks there again before asking for another single
    // byte.
    int32_t c = source->Next();
    if (c < 0) break;
    out[got++] = static_cast<uint8_t>(c);
  }
  return got;
}

void* AllocateZeroed(Allocator* memory, size_t bytes) {
  if (bytes == 0) return nullptr;
  void* block = (memory ? memory : HeapAllocator())->Allocate(bytes);
  if (block) memset(block, 0, bytes);
  return block;
}

void FreeBlock(Allocator* memory, void* block) {
  if (block) (memory ? memory : HeapAllocator())->Free(block);
}

std::span<const uint8_t> MemorySource::Window() {
  size_t n = bytes_.size() - at_;
  if (n > window_) n = window_;
  return bytes_.subspan(at_, n);
}

int32_t MemorySource::Unread(const uint8_t*, int32_t n) {
  if (n < 0) return -1;
  // The bytes are still in memory, so stepping back is enough and the passed content is ignored.
  // With 3 bytes read, giving back 5 answers 3.
  size_t k = static_cast<size_t>(n) < at_ ? static_cast<size_t>(n) : at_;
  at_ -= k;
  return static_cast<int32_t>(k);
}

bool VectorSink::Write(const uint8_t* data, size_t n) {
  bytes.insert(bytes.end(), data, data + n);
  return true;
}

}  // namespace codecs
