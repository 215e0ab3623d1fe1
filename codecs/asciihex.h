// ASCIIHex coding: two hexadecimal digits a byte, white space ignored, '>' ends the data.
#pragma once
#include <cstdint>

#include "codecs/coder.h"

namespace codecs {

class ASCIIHexDecoder final : public StreamDecoder {
 public:
  explicit ASCIIHexDecoder(ByteSource* source) : source_(source) {}
  // An odd digit before the end stands for its high half. Any byte that is
  // neither a digit nor white space ends the data; unless it is '>' the data
  // fail (after the bytes before it).
  size_t Read(uint8_t* out, size_t n) override;

 private:
  ByteSource* source_;
};

// Upper-case digits, a line feed after every 64 of them, '>' at the end.
class ASCIIHexEncoder final : public StreamEncoder {
 public:
  explicit ASCIIHexEncoder(ByteSink* sink) : sink_(sink) {}
  bool Write(const uint8_t* bytes, size_t n) override;
  bool Finish() override;
  // Starts a new line count (the filter's Reset).
  void Reset() { lineCount_ = 0; }

 private:
  ByteSink* sink_;
  int32_t lineCount_ = 0;  // digits on the current output line
  bool finished_ = false;
};

}  // namespace codecs
