// ASCII85 coding: four bytes as five base-85 digits ('!' to 'u'), 'z' for four zeros, "~>" at the end.
#pragma once
#include <cstdint>

#include "codecs/coder.h"

namespace codecs {

class ASCII85Decoder final : public StreamDecoder {
 public:
  explicit ASCII85Decoder(ByteSource* source) : source_(source) {}
  // Whole groups only: n must be at least 4. A group above 2^32 - 1, a lone
  // last digit, a byte outside the alphabet or '~' without '>' fails the
  // data after the bytes before it; the source's end ends them.
  size_t Read(uint8_t* out, size_t n) override;

 private:
  ByteSource* source_;
};

// A line feed before a group that would start past column 64.
class ASCII85Encoder final : public StreamEncoder {
 public:
  explicit ASCII85Encoder(ByteSink* sink) : sink_(sink) {}
  bool Write(const uint8_t* bytes, size_t n) override;
  bool Finish() override;
  // Starts a new line count and drops a waiting part group (the filter's Reset).
  void Reset() {
    lineCount_ = 0;
    partCount_ = 0;
  }

 private:
  ByteSink* sink_;
  int32_t lineCount_ = 0;  // characters on the current output line
  int32_t partCount_ = 0;  // bytes of the group not complete yet
  uint8_t part_[4] = {};
  bool finished_ = false;
};

}  // namespace codecs
