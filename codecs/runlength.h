// Run-length coding: a length byte followed by literal bytes or one repeated byte; 128 ends the data.
#pragma once
#include <cstdint>

#include "codecs/coder.h"

namespace codecs {

class RunLengthDecoder final : public StreamDecoder {
 public:
  explicit RunLengthDecoder(ByteSource* source) : source_(source) {}
  // Whole runs only: a run that does not fit waits for the next call.
  size_t Read(uint8_t* out, size_t n) override;

 private:
  ByteSource* source_;
};

class RunLengthEncoder final : public StreamEncoder {
 public:
  // recordSize 1 to 65535 ends a run at every record boundary; 0: no records.
  // Outside 0 to 65535 the encoder fails at once (kRange).
  RunLengthEncoder(ByteSink* sink, int32_t recordSize);
  bool Write(const uint8_t* bytes, size_t n) override;
  bool Finish() override;

 private:
  static constexpr int32_t kLongest = 128;
  void Put(const uint8_t* bytes, size_t n);
  void Encode(int32_t byte);
  void WriteLiteral();
  void WriteRun();
  void JoinLiteral();
  void WritePending();

  ByteSink* sink_;
  int32_t recordSize_;
  int32_t recordLeft_;
  int32_t literalLength_ = 0;
  int32_t runLength_ = 0;  // 0 before the first byte
  int32_t runByte_ = 0;
  bool finished_ = false;
  uint8_t literal_[kLongest];
};

}  // namespace codecs
