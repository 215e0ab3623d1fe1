// CCITT fax encoding: bilevel rows as T.4 one- and two-dimensional or T.6 codes.
#pragma once
#include <cstdint>

#include "codecs/ccitt_common.h"
#include "codecs/coder.h"

namespace codecs {

class CCITTFaxEncoder final : public StreamEncoder {
 public:
  CCITTFaxEncoder(ByteSink* sink, const CCITTParams& params, Allocator* memory = nullptr);
  ~CCITTFaxEncoder() override;
  CCITTFaxEncoder(const CCITTFaxEncoder&) = delete;
  CCITTFaxEncoder& operator=(const CCITTFaxEncoder&) = delete;
  // False when the parameters are out of range (kRange) or memory was
  // refused (kLimit).
  bool started() const { return row_ != nullptr; }
  int32_t rowBytes() const { return rowBytes_; }

  // Codes one row of rowBytes bytes (the padding bits of its last byte do not
  // matter); rows beyond Rows, when Rows is given, are dropped.
  bool WriteRow(const uint8_t* row);
  // Bytes gathered into rows.
  bool Write(const uint8_t* bytes, size_t n) override;
  // The alignment fill, the end-of-block codes when EndOfBlock is set (two
  // end-of-line codes for K < 0, six for K >= 0, each with a tag bit 1 when
  // K > 0; without EncodedByteAlign and with K > 0 zero fill bits before
  // them make them end on a byte boundary) and zero bits to the byte. False also when a part row was left
  // (the codes are written all the same).
  bool Finish() override;
  // Back to the first row (the filter's Reset).
  void Reset();

 private:
  struct CodeList {
    uint32_t* codes;  // code << 8 | length
    int32_t count;
    int32_t bits;
  };
  static void ListAdd(CodeList* l, uint32_t code, int32_t length);
  static void ListRun(CodeList* l, int32_t colour, int32_t run);
  void RowFromBytes(const uint8_t* row);
  void Code1D(CodeList* l) const;
  void Code2D(CodeList* l) const;
  void EncodeRow(const uint8_t* row);
  void PutBits(uint32_t code, int32_t length);
  void PutAlignment(int32_t ahead);
  void FlushOutput();

  ByteSink* sink_;
  Allocator* memory_;
  CCITTParams p_;
  int32_t rowBytes_ = 0;
  int32_t rowsDone_ = 0;
  int32_t twoDSinceOneD_ = 0;  // two-dimensional rows since the last one-dimensional one
  uint64_t bitBuffer_ = 0;
  int32_t bitCount_ = 0;
  bool finished_ = false;
  fax::Row ref_ = {}, cur_ = {};
  CodeList list1_ = {}, list2_ = {};
  uint8_t* row_ = nullptr;  // the row Write gathers
  int32_t rowFill_ = 0;
  int32_t outCount_ = 0;
  uint8_t out_[256];
};

}  // namespace codecs
