// The stage of an encoder chain: bytes go in, the stage's output goes to the next stage or into a stream.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pdfcore {

// A chain is built from the stream outward: the last stage writes into the
// open stream of a Writer (Writer::StreamStage), each encoder in front of it
// writes its output into the stage after it. Write may be called any number
// of times; Finish writes what the stage still holds and finishes the stage
// after it, once.
class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual void Write(const uint8_t* bytes, size_t count) = 0;
  virtual void Finish() = 0;
};

}  // namespace pdfcore
