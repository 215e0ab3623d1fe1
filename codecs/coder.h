// The coder interfaces: a stream encoder writes coded bytes to its sink, a stream decoder reads them from its source.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/error.h"
#include "codecs/io.h"

namespace codecs {

// An encoder: bytes in, coded bytes out to the sink it was made with. After
// a failure every call answers false again and error() tells why.
class StreamEncoder {
 public:
  virtual ~StreamEncoder() = default;
  // Codes the bytes (some may wait for more, or for Finish); false once the
  // encoder failed.
  virtual bool Write(const uint8_t* bytes, size_t n) = 0;
  // Codes what waits and writes the end of the data; false when it failed.
  // Nothing may be written after it.
  virtual bool Finish() = 0;
  const Error& error() const { return error_; }

 protected:
  Error error_;
};

// A decoder: coded bytes from the source it was made with, plain bytes out.
class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  // Decodes into out: answers the bytes placed there; 0 only once the data
  // have ended or the decoder failed.
  virtual size_t Read(uint8_t* out, size_t n) = 0;
  // The data's end was met: no more bytes come.
  bool AtEnd() const { return ended_; }
  // Damaged data or a failed source; the bytes made before went out.
  bool Failed() const { return error_.failed(); }
  const Error& error() const { return error_; }

 protected:
  bool ended_ = false;
  Error error_;
};

// Runs the bytes through the encoder and finishes it; throws its error.
void EncodeAll(StreamEncoder& encoder, std::span<const uint8_t> bytes);
// Reads the decoder to its end; throws its error.
std::vector<uint8_t> DecodeAll(StreamDecoder& decoder);

}  // namespace codecs
