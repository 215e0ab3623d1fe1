// Run-length coding: the decoder's runs and the encoder's pending literal and current run.
#include "codecs/runlength.h"

#include <cstring>

namespace codecs {

namespace {
// Packs repeated bytes into two-byte runs and other bytes into counted literals, and unpacks them
// again. The encoder holds back a literal and, after it, a run of the latest byte; a change of
// byte, a full run, a record boundary or Finish writes them out in that order. Inside the encoder
// a refused sink write travels as an exception, which Write and Finish turn into a lasting error
// and false. The decoder needs no state of its own between calls, because it puts back the length
// byte of a run that does not fit.
constexpr int32_t kEndOfData = 128;
}

size_t RunLengthDecoder::Read(uint8_t* out, size_t capacity) {
  size_t n = 0;
  if (ended_ || Failed()) return 0;
  while (n < capacity) {
    int32_t length = source_->Next();
    if (length < 0) {
      // The source's end ends the data; its failure fails them.
      if (source_->Failed()) error_ = Error(ErrorKind::kIO, "%s", "");
      ended_ = true;
      break;
    }
    if (length == kEndOfData) {
      ended_ = true;
      break;
    }
    // 0 to 127 announce 1 to 128 literal bytes, 129 to 255 a run of 128 down to 2; 253 gives 257 -
    // 253 = 4 copies.
    size_t want = static_cast<size_t>(length < 128 ? length + 1 : 257 - length);
    // With less than 128 bytes of room a call may return 0 without being at the end, so a caller
    // that loops needs at least that much.
    if (capacity - n < want) {
      uint8_t b = static_cast<uint8_t>(length);
      if (source_->Unread(&b, 1) != 1) error_ = Error(ErrorKind::kIO, "%s", "");
      break;
    }
    if (length < 128) {
      size_t got = ReadBytes(source_, out + n, want);
      n += got;
      if (got < want) {
        error_ = Error(ErrorKind::kData, "%s", "");
        break;
      }
    } else {
      int32_t b = source_->Next();
      if (b < 0) {
        error_ = Error(ErrorKind::kData, "%s", "");
        break;
      }
      memset(out + n, b, want);
      n += want;
    }
  }
  return n;
}

RunLengthEncoder::RunLengthEncoder(ByteSink* sink, int32_t recordSize)
    : sink_(sink), recordSize_(recordSize), recordLeft_(recordSize) {
  if (recordSize < 0 || recordSize > 65535) error_ = Error(ErrorKind::kRange, "%s", "");
}

void RunLengthEncoder::Put(const uint8_t* bytes, size_t n) {
  if (!sink_->Write(bytes, n)) throw Error(ErrorKind::kIO, "%s", "");
}

void RunLengthEncoder::WriteLiteral() {
  if (literalLength_ == 0) return;
  uint8_t out[kLongest + 1];
  out[0] = static_cast<uint8_t>(literalLength_ - 1);
  memcpy(out + 1, literal_, static_cast<size_t>(literalLength_));
  size_t n = static_cast<size_t>(literalLength_) + 1;
  literalLength_ = 0;
  Put(out, n);
}

void RunLengthEncoder::WriteRun() {
  uint8_t out[2] = {static_cast<uint8_t>(257 - runLength_), static_cast<uint8_t>(runByte_)};
  runLength_ = 0;
  Put(out, 2);
}

// A run of one byte becomes the literal's last byte.
void RunLengthEncoder::JoinLiteral() {
  // The callers keep literalLength_ at 127 or less here, so the buffer of 128 cannot overflow.
  literal_[literalLength_++] = static_cast<uint8_t>(runByte_);
  runLength_ = 0;
}

// All that is pending: the literal, then the run (a one-byte run as part of
// the literal).
void RunLengthEncoder::WritePending() {
  if (runLength_ == 1) JoinLiteral();
  WriteLiteral();
  if (runLength_ >= 2) WriteRun();
}

void RunLengthEncoder::Encode(int32_t b) {
  if (runLength_ == 0) {
    runByte_ = b;
    runLength_ = 1;
  } else if (b != runByte_) {
    // A run of two or more must be written on its own, after the literal before it. A single byte
    // only forces a write when the literal holds 127: it joins as the 128th.
    if (runLength_ >= 2 || literalLength_ > 126) {
      if (runLength_ == 1) JoinLiteral();
      WriteLiteral();
      if (runLength_ >= 2) WriteRun();
    } else {
      JoinLiteral();
    }
    runByte_ = b;
    runLength_ = 1;
  } else if (runLength_ == kLongest) {
    WriteLiteral();
    WriteRun();
    runByte_ = b;
    runLength_ = 1;
  } else {
    ++runLength_;
  }
  // Nothing pending may cross a record boundary, so even a single byte is written there as a
  // literal of one.
  if (recordSize_ > 0 && --recordLeft_ == 0) {
    recordLeft_ = recordSize_;
    WritePending();
  }
}

bool RunLengthEncoder::Write(const uint8_t* bytes, size_t n) {
  if (error_.failed()) return false;
  if (finished_) {
    error_ = Error(ErrorKind::kIO, "%s", "");
    return false;
  }
  try {
    for (size_t i = 0; i < n; ++i) Encode(bytes[i]);
  } catch (const Error& e) {
    error_ = e;
    return false;
  }
  return true;
}

bool RunLengthEncoder::Finish() {
  // A second Finish writes no second end mark and repeats the first outcome.
  if (error_.failed() || finished_) return !error_.failed();
  finished_ = true;
  try {
    WritePending();
    uint8_t end = kEndOfData;
    Put(&end, 1);
  } catch (const Error& e) {
    error_ = e;
    return false;
  }
  return true;
}

}  // namespace codecs
