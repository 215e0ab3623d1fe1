// The writer's byte sink over an interpreter stream: the PDF file, or a content stream that takes a name or a string.
#pragma once
#include <cstdint>

#include "pdfcore/bytesink.h"

struct StreamRecord;

// Bytes go to the stream at once (the stream buffers them), so that what
// the writer puts and what is printed to the stream directly stay in order.
// The position is the stream's Tell, which answers at most 2^31 - 2 here (a
// cross-reference offset of the output stays in 32 bits, and beyond it the
// writer stops with limitcheck); a failure is the stream's error flag or a
// write the stream took only in part. The stream belongs to the caller.
class StreamSink final : public pdfcore::ByteSink {
 public:
  explicit StreamSink(StreamRecord* stream) : stream_(stream) {}
  void Write(const void* bytes, size_t count) override;
  int64_t Position() override;
  bool Failed() const override;
  void Flush() override;
  StreamRecord* Stream() const { return stream_; }

 private:
  StreamRecord* stream_;
  bool short_ = false;
};
