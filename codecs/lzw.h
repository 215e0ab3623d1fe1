// LZW coding: variable-width codes of 9 to 12 bits with Clear (256) and end (257) codes, and the TIFF predictor.
#pragma once
#include <cstdint>

#include "codecs/coder.h"
#include "codecs/predictors.h"

namespace codecs {

struct LZWParams {
  int32_t earlyChange = 1;  // 0 or 1: the code width grows one code early
  int32_t keepFullTable = 0;  // encoding: no Clear code once the table is full
  int32_t predictor = 1;    // 1 or 2
  int32_t bitsPerComponent = 8;
  int32_t colors = 1;
  int32_t columns = 1;
  // A preset code table: N (big-endian, 2 bytes), then for each code from
  // 258 to N - 1 its prefix code (2 bytes) and its last byte; or null.
  const uint8_t* initialTable = nullptr;
  int32_t initialTableLength = 0;
};

// EarlyChange 0 or 1, predictor 1 or 2, bits per component 1, 2, 4 or 8, 1
// to 4 colours, 1 to 25000 columns, and a preset table whose length fits its
// N (258 to 4096) and whose every entry extends a code defined before it.
bool LZWParamsInRange(const LZWParams& p);

class LZWDecoder final : public StreamDecoder {
 public:
  LZWDecoder(ByteSource* source, const LZWParams& params, Allocator* memory = nullptr);
  ~LZWDecoder() override;
  LZWDecoder(const LZWDecoder&) = delete;
  LZWDecoder& operator=(const LZWDecoder&) = delete;
  // False when the parameters are out of range (kRange) or memory was
  // refused (kLimit).
  bool started() const { return table_ != nullptr; }
  // Takes codes until fewer than 8 bytes of room are left (a long string
  // goes on in the next call); the whole bytes it took but did not use go
  // back to the source. A source that ends before the end code fails the
  // data after the bytes before it.
  size_t Read(uint8_t* out, size_t n) override;

 private:
  struct Entry {
    uint16_t prefix;
    uint16_t length;
    uint8_t suffix;
    uint8_t first;
    uint16_t unused;
  };
  void ResetTable(bool withPreset);
  int32_t ReadCode();
  void WriteString(int32_t code, int32_t from, int32_t to, uint8_t* out) const;
  void GiveBack();

  ByteSource* source_;
  Allocator* memory_;
  LZWParams params_;
  int32_t presetCodes_ = 258;  // N of the preset table
  int32_t width_ = 9;
  int32_t next_ = 258;
  int32_t previous_ = -1;  // -1: the next code adds no entry
  int32_t owedCode_ = -1;  // a string only partly written, -1 when none
  int32_t owedFrom_ = 0;
  uint32_t accumulator_ = 0;  // low byte: the byte read last
  int32_t bits_ = 0;
  // The part of the source's window taken by ReadCode and not yet told.
  const uint8_t* window_ = nullptr;
  const uint8_t* windowEnd_ = nullptr;
  const uint8_t* windowStart_ = nullptr;
  Entry* table_ = nullptr;
  uint8_t* preset_ = nullptr;  // copy of the preset table's entries
  TIFFPredictor tiff_ = {};
  uint32_t accumulators_[4] = {};
};

class LZWEncoder final : public StreamEncoder {
 public:
  LZWEncoder(ByteSink* sink, const LZWParams& params, Allocator* memory = nullptr);
  ~LZWEncoder() override;
  LZWEncoder(const LZWEncoder&) = delete;
  LZWEncoder& operator=(const LZWEncoder&) = delete;
  bool started() const { return hash_ != nullptr; }
  bool Write(const uint8_t* bytes, size_t n) override;
  // The last string, the end code, the last bits padded to a byte.
  bool Finish() override;
  // Back to the start: a Clear code comes first again (the filter's Reset).
  void Reset();

 private:
  int32_t HashFind(int32_t current, int32_t b, int32_t* slotOut) const;
  void ResetTable();
  void AddEntry(int32_t current, int32_t b, int32_t slot);
  void PresetTable();
  void PutCode(int32_t code);
  void Emit(uint8_t byte);
  void FlushOutput();
  void Encode(const uint8_t* p, size_t n);

  ByteSink* sink_;
  Allocator* memory_;
  LZWParams params_;
  bool hasPreset_ = false;  // no Clear code at the start
  bool finished_ = false;
  int32_t presetCodes_ = 258;
  int32_t width_ = 9;
  int32_t next_ = -1;     // -1 until the first Clear code is written
  int32_t current_ = -1;  // code of the current string, -1 when none
  uint32_t bitBuffer_ = 0;
  int32_t bitCount_ = 0;
  uint16_t* prefix_ = nullptr;
  uint8_t* suffix_ = nullptr;
  uint16_t* hash_ = nullptr;
  uint8_t* preset_ = nullptr;
  uint8_t* scratch_ = nullptr;  // the TIFF predictor works in place
  TIFFPredictor tiff_ = {};
  uint32_t accumulators_[4] = {};
  int32_t outCount_ = 0;
  uint8_t out_[256];
};

}  // namespace codecs
