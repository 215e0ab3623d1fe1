// The coder interfaces: one-shot runs over an encoder or a decoder.
#include "codecs/coder.h"

namespace codecs {

void EncodeAll(StreamEncoder& encoder, std::span<const uint8_t> bytes) {
  if (!encoder.Write(bytes.data(), bytes.size()) || !encoder.Finish()) throw encoder.error();
}

std::vector<uint8_t> DecodeAll(StreamDecoder& decoder) {
  std::vector<uint8_t> out;
  uint8_t chunk[4096];
  while (!decoder.AtEnd() && !decoder.Failed()) {
    size_t n = decoder.Read(chunk, sizeof chunk);
    out.insert(out.end(), chunk, chunk + n);
  }
  if (decoder.Failed()) throw decoder.error();
  return out;
}

}  // namespace codecs
