// CCITT fax decoding: T.4 one- and two-dimensional and T.6 rows, with damaged-row handling.
#pragma once
#include <cstdint>

#include "codecs/ccitt_common.h"
#include "codecs/coder.h"

namespace codecs {

class CCITTFaxDecoder final : public StreamDecoder {
 public:
  CCITTFaxDecoder(ByteSource* source, const CCITTParams& params, Allocator* memory = nullptr);
  ~CCITTFaxDecoder() override;
  CCITTFaxDecoder(const CCITTFaxDecoder&) = delete;
  CCITTFaxDecoder& operator=(const CCITTFaxDecoder&) = delete;
  // False when the parameters are out of range (kRange) or memory was
  // refused (kLimit).
  bool started() const { return cur_.at != nullptr; }
  int32_t rowBytes() const { return rowBytes_; }

  // Decodes the next row into row (rowBytes bytes; the padding bits of its
  // last byte 0): false at the end of the data or once the decoder failed.
  // A damaged row within DamagedRowsBeforeError (with EndOfLine and K >= 0)
  // is replaced by the row above, or a white row after the first. The whole
  // bytes taken but not used go back to the source after every row.
  bool ReadRow(uint8_t* row);
  // Rows as bytes; a row that does not fit in out goes on in the next call.
  size_t Read(uint8_t* out, size_t n) override;
  // Back to the first row: counts cleared, the reference row white.
  void Reset();
  // Gives whole unused bytes back to the source (when it is closed).
  void GiveBack();

 private:
  // Past the source's end the input reads as zero bits ("virtual" bits).
  void Ensure(int32_t n);
  int32_t Peek(int32_t n);
  void Skip(int32_t n);
  int32_t Bit();
  int32_t RealBits() const { return bits_ - virtualBits_; }
  void Align();
  int32_t BitAt(int32_t k) const;
  int32_t ReadCode(const int16_t* table);
  int32_t ReadRun(int32_t colour);
  int32_t LeadingZeros(bool* ended);
  int32_t ReadEndOfLines(int32_t count);
  bool Resynchronise();
  struct Builder;
  bool DecodeUncompressed(Builder* b);
  bool Decode1D(Builder* b);
  bool Decode2D(Builder* b);
  void End(bool failed);

  ByteSource* source_;
  Allocator* memory_;
  CCITTParams p_;
  int32_t rowBytes_ = 0;
  // Bit input.
  uint64_t accumulator_ = 0;
  int32_t bits_ = 0;  // held, virtual ones included
  int32_t virtualBits_ = 0;
  bool sourceEnded_ = false;
  bool overrun_ = false;  // a code ran past the end of the source
  const uint8_t* window_ = nullptr;
  const uint8_t* windowEnd_ = nullptr;
  const uint8_t* windowStart_ = nullptr;
  // Rows.
  int32_t rowsDone_ = 0;
  int32_t damagedRun_ = 0;  // consecutive damaged rows
  int32_t damagedTotal_ = 0;
  bool lastDamaged_ = false;
  int32_t pendingTag_ = -1;  // tag bit read with the end-of-line code, -1 none
  fax::Row ref_ = {}, cur_ = {};
  uint8_t* row_ = nullptr;  // Read's row
  int32_t rowLeft_ = 0;     // bytes of it not handed out yet
};

}  // namespace codecs
