// Flate coding: zlib-format deflate through zlib, with the TIFF and PNG predictors.
#pragma once
#include <zlib.h>

#include <cstdint>

#include "codecs/coder.h"
#include "codecs/predictors.h"

namespace codecs {

// The ranges the Flate coders check first: predictor 1 to 20, bits per
// component a power of two up to 16, 1 to 16384 colours, 1 to 62000 columns.
bool FlateParamsInRange(const PredictorParams& p);

// The predictor's block comes from memory, zlib's many blocks from
// zlibMemory (memory when null); nothing raised crosses zlib.
class FlateDecoder final : public StreamDecoder {
 public:
  FlateDecoder(ByteSource* source, const PredictorParams& predictor = {}, Allocator* memory = nullptr,
               Allocator* zlibMemory = nullptr);
  ~FlateDecoder() override;
  FlateDecoder(const FlateDecoder&) = delete;
  FlateDecoder& operator=(const FlateDecoder&) = delete;
  // False when it could not start: parameters out of range (kRange), a
  // predictor not supported, memory refused or zlib not starting (kLimit).
  bool started() const { return started_; }
  // Reads nothing beyond the end of the compressed data; a source that ends
  // before it fails the data.
  size_t Read(uint8_t* out, size_t n) override;

 private:
  bool TakeInput();
  void GiveBackInput();
  void End();

  ByteSource* source_;
  RowPredictor predictor_;
  z_stream z_ = {};
  bool started_ = false;
  bool active_ = false;       // inflate running
  bool oneFromArea_ = false;  // the pending input is the one-byte area
  uint8_t oneByte_ = 0;
};

class FlateEncoder final : public StreamEncoder {
 public:
  // effort -1 (zlib's default) to 9.
  FlateEncoder(ByteSink* sink, const PredictorParams& predictor = {}, int32_t effort = -1,
               Allocator* memory = nullptr, Allocator* zlibMemory = nullptr);
  ~FlateEncoder() override;
  FlateEncoder(const FlateEncoder&) = delete;
  FlateEncoder& operator=(const FlateEncoder&) = delete;
  // As FlateDecoder's; effort out of range is kRange.
  bool started() const { return started_; }
  // zlib may keep the bytes until more come.
  bool Write(const uint8_t* bytes, size_t n) override;
  // A partial flush, then the end of the stream.
  bool Finish() override;
  // Ends zlib's work without writing more (the encoder is finished).
  void Release();

 private:
  static constexpr int32_t kChunk = 4096;
  int Deflate(int flush);
  void End();

  ByteSink* sink_;
  Allocator* memory_;
  RowPredictor predictor_;
  z_stream z_ = {};
  uint8_t* scratch_ = nullptr;  // the TIFF predictor works in place
  bool started_ = false;
  bool active_ = false;  // deflate running
  bool finished_ = false;
  uint8_t out_[256];     // output when the sink offers no room
};

}  // namespace codecs
