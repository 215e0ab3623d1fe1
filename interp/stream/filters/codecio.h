// The codecs' ends over filter streams: a filter's source as a byte source, its target as a byte sink, its blocks as working memory.
#pragma once
#include <cstdint>
#include <new>

#include "codecs/io.h"
#include "interp/stream/filters/framework.h"

// Reads a filter's source; Bind names the stream before each fill (the
// filter's source may change between fills). Bytes given back move the
// source's cursor back over those taken from its window since Bind; one more
// goes back through its UngetChar.
class FilterByteSource final : public codecs::ByteSource {
 public:
  // refilledInWindow: a byte that a refill answered and that lies at the
  // start of the new window counts as taken from it.
  explicit FilterByteSource(bool refilledInWindow = false) : refilledInWindow_(refilledInWindow) {}
  void Bind(StreamRecord* stream) {
    stream_ = stream;
    handback_ = 0;
  }
  StreamRecord* stream() const { return stream_; }

  std::span<const uint8_t> Window() override;
  void Take(size_t n) override;
  int32_t Next() override;
  int32_t Unread(const uint8_t* bytes, int32_t n) override;
  bool Failed() const override { return (stream_->flags & kStreamError) != 0; }

 private:
  StreamRecord* stream_ = nullptr;
  int32_t handback_ = 0;  // bytes taken from the current window
  bool refilledInWindow_;
};

// Writes to a filter's target; a failed write sets the filter's error flag.
// Room is the target's own window (flushed first when full).
class FilterByteSink final : public codecs::ByteSink {
 public:
  explicit FilterByteSink(StreamRecord* filter) : filter_(filter) {}
  bool Write(const uint8_t* bytes, size_t n) override;
  std::span<uint8_t> Room() override;
  void Commit(size_t n) override;
  int32_t Status() override;

 private:
  StreamRecord* filter_;
};

// A codec's working blocks as blocks of the filter (FilterAlloc).
class FilterBlocks final : public codecs::Allocator {
 public:
  explicit FilterBlocks(StreamRecord* filter) : filter_(filter) {}
  void* Allocate(size_t bytes) override;
  void Free(void* block) override;

 private:
  StreamRecord* filter_;
};

// A codec's working blocks straight from the filter's allocators (small
// blocks from its small-block allocator, the rest from its large-block
// pool), for coders that take more blocks than a filter has slots (zlib).
class FilterHeap final : public codecs::Allocator {
 public:
  explicit FilterHeap(StreamRecord* filter) : filter_(filter) {}
  void* Allocate(size_t bytes) override;
  void Free(void* block) override;

 private:
  StreamRecord* filter_;
};

// Makes the filter's codec state T in its private bytes (they hold
// sizeof(T)); DestroyFilterState ends it.
template <class T, class... Args>
T* MakeFilterState(StreamRecord* s, Args&&... args) {
  static_assert(alignof(T) <= 8, "filter states are 8-byte aligned");
  return new (FilterState<T>(s)) T(static_cast<Args&&>(args)...);
}
template <class T>
void DestroyFilterState(StreamRecord* s) {
  FilterState<T>(s)->~T();
}
