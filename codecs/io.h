// The coders' ends: the byte source a decoder reads, the byte sink an encoder writes, working memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace codecs {

// Where a decoder takes its input. The window holds the bytes that can be
// read without a refill; Next refills it when it is empty. A decoder reads
// nothing beyond its end-of-data mark, and gives back through Unread the
// whole bytes it took but did not use, so that the source goes on right
// after the coded data. None of these may throw.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The bytes readable now (possibly none).
  virtual std::span<const uint8_t> Window() = 0;
  // Takes n bytes of the window (n at most its size).
  virtual void Take(size_t n) = 0;
  // The next byte (0 to 255), refilling the window when it is empty; -1 at
  // the end of the source or after its failure.
  virtual int32_t Next() = 0;
  // Gives back the last n bytes taken (bytes[n - 1] the newest), newest
  // first, as many as the source can take back; answers that number, or -1
  // when a push-back failed.
  virtual int32_t Unread(const uint8_t* bytes, int32_t n) = 0;
  // The source failed (rather than ended).
  virtual bool Failed() const = 0;
};

// Where an encoder puts its output. None of these may throw.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes n bytes; false when the sink failed (the encoder then fails).
  virtual bool Write(const uint8_t* bytes, size_t n) = 0;
  // Room to write into directly, or none (then Write is used); after
  // writing n bytes there, Commit(n).
  virtual std::span<uint8_t> Room() { return {}; }
  virtual void Commit(size_t n) {}
  // 0 while the sink takes data, 1 at its end, -1 once it failed.
  virtual int32_t Status() { return 0; }
};

// Working memory of a coder. Allocate answers null when refused; neither
// may throw.
class Allocator {
 public:
  virtual ~Allocator() = default;
  virtual void* Allocate(size_t bytes) = 0;
  virtual void Free(void* block) = 0;
};

// Reads up to n bytes from the source into out (through its window, else
// byte by byte); fewer only at its end or failure.
size_t ReadBytes(ByteSource* source, uint8_t* out, size_t n);

// The C heap (malloc and free); the coders use it when given no allocator.
Allocator* HeapAllocator();
// A zeroed block from the allocator (the C heap when null); null when refused.
void* AllocateZeroed(Allocator* memory, size_t bytes);
void FreeBlock(Allocator* memory, void* block);

// --- plain ends over memory ---------------------------------------------------------

// Reads bytes held in memory (not copied: they must outlive the source);
// window bounds the bytes offered at once (0: none, every byte comes
// through Next).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes, size_t window = SIZE_MAX) : bytes_(bytes), window_(window) {}
  std::span<const uint8_t> Window() override;
  void Take(size_t n) override { at_ += n; }
  int32_t Next() override { return at_ < bytes_.size() ? bytes_[at_++] : -1; }
  int32_t Unread(const uint8_t* bytes, int32_t n) override;
  bool Failed() const override { return false; }
  // Bytes not read yet.
  size_t Left() const { return bytes_.size() - at_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t window_;
  size_t at_ = 0;
};

// Collects what it is given.
class VectorSink final : public ByteSink {
 public:
  bool Write(const uint8_t* bytes, size_t n) override;
  std::vector<uint8_t> bytes;
};

}  // namespace codecs
