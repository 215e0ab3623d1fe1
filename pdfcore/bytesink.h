// Byte sinks: where the PDF writer puts its bytes, and the sink that keeps them in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pdfcore {

// A sink takes bytes in order. A write it cannot keep is remembered
// (Failed) rather than reported at once, so that a writer checks at the
// points it chooses; after a failure what the sink holds is incomplete.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(const void* bytes, size_t count) = 0;
  // The offset of the next byte, or -1 when the sink cannot tell it.
  virtual int64_t Position() = 0;
  // True once a write could not be kept.
  virtual bool Failed() const = 0;
  // Hands buffered bytes on.
  virtual void Flush() {}
};

// The bytes kept in memory (tests, small documents).
class MemorySink final : public ByteSink {
 public:
  void Write(const void* bytes, size_t count) override;
  int64_t Position() override { return static_cast<int64_t>(bytes_.size()); }
  bool Failed() const override { return failed_; }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  bool failed_ = false;
};

}  // namespace pdfcore
