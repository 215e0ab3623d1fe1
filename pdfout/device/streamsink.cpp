// The writer's byte sink over an interpreter stream: the PDF file, or a content stream that takes a name or a string.
#include "pdfout/device/streamsink.h"

#include "interp/stream/stream.h"

namespace {
constexpr int32_t kLargestPosition = INT32_MAX - 1;
constexpr size_t kLargestBlock = 1 << 30;
}  // namespace

void StreamSink::Write(const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    int32_t n = static_cast<int32_t>(count < kLargestBlock ? count : kLargestBlock);
    if (stream_->procs->WriteBlock(p, 1, n, stream_) != n) short_ = true;
    p += n;
    count -= static_cast<size_t>(n);
  }
}

int64_t StreamSink::Position() {
  int32_t p = stream_->procs->Tell(stream_);
  return p < 0 || p > kLargestPosition ? -1 : p;
}

bool StreamSink::Failed() const { return short_ || (stream_->flags & kStreamError) != 0; }

void StreamSink::Flush() { stream_->procs->Flush(stream_); }
