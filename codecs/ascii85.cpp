// ASCII85 coding: groups of five digits and 'z', and the encoder's lines and last part group.
#include "codecs/ascii85.h"

#include <cstring>

namespace codecs {

namespace {

// Turns ASCII85 text into bytes and bytes into text, one group of four bytes at a time. Decoding
// pulls characters from the source, sorts them into digits and marks, and builds each group as a
// big-endian word, keeping no digits between calls. Encoding carries up to three bytes from one
// Write to the next, so Finish must come last to write them and the end mark. After an error,
// further calls do no work.
constexpr int32_t kLineLength = 64;
constexpr size_t kEncodeChunk = 64;

// All negative, so a test for k >= 0 picks out the digits, whose values are 0 to 84.
enum : int8_t { kInvalid = -1, kSpace = -2, kZero = -3, kTilde = -4 };

int32_t ClassOf(int32_t c) {
  if (c >= 33 && c <= 117) return c - 33;
  if ((c >= 8 && c <= 13) || c == 32) return kSpace;
  if (c == 'z') return kZero;
  if (c == '~') return kTilde;
  return kInvalid;
}

void PutWord(uint8_t* p, uint32_t v, int32_t n) {
  for (int32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint32_t GetWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Writes the five digits of v (the first `keep` of them).
int32_t Digits(uint8_t* out, uint32_t v, int32_t keep) {
  uint8_t d[5];
  for (int32_t i = 4; i >= 0; --i) {
    d[i] = static_cast<uint8_t>(v % 85u + 33u);
    v /= 85u;
  }
  for (int32_t i = 0; i < keep; ++i) out[i] = d[i];
  return keep;
}

}  // namespace

size_t ASCII85Decoder::Read(uint8_t* out, size_t capacity) {
  if (ended_ || Failed()) return 0;
  size_t n = 0;
  int32_t digits = 0;
  uint32_t value = 0;
  // A group is begun only with room for its four bytes, and n moves only when a group is complete,
  // so leaving by this condition means digits is 0 and nothing is lost between calls.
  while (n + 4 <= capacity) {
    int32_t c = source_->Next();
    if (c < 0) {
      if (source_->Failed()) error_ = Error(ErrorKind::kIO, "%s", "");
      ended_ = true;
      break;
    }
    int32_t k = ClassOf(c);
    if (k >= 0) {
      uint64_t wide = static_cast<uint64_t>(value) * 85u + static_cast<uint32_t>(k);
      if (wide > 0xFFFFFFFFu) {
        // A group above 2^32 - 1 is damage, not a wrapped value.
        error_ = Error(ErrorKind::kData, "%s", "");
        ended_ = true;
        // Keeps the block after the loop from writing bytes for the broken group.
        digits = 0;
        break;
      }
      value = static_cast<uint32_t>(wide);
      if (++digits == 5) {
        PutWord(out + n, value, 4);
        n += 4;
        digits = 0;
        value = 0;
      }
    } else if (k == kSpace) {
      continue;
    } else if (k == kZero && digits == 0) {
      PutWord(out + n, 0, 4);
      n += 4;
    } else {
      if (k != kTilde || source_->Next() != '>') error_ = Error(ErrorKind::kData, "%s", "");
      ended_ = true;
      break;
    }
  }
  if (ended_ && digits > 0) {
    if (digits == 1) {
      error_ = Error(ErrorKind::kData, "%s", "");
    } else {
      // Rounding up makes good the digits the encoder cut off: 'A' is written as "5l", value 1775,
      // and 1776 * 85^3 is 0x41028C30, whose top byte is 0x41; filling with zero digits would give
      // 0x40.
      uint32_t c = value + 1u;
      for (int32_t i = digits; i < 5; ++i) c *= 85u;
      PutWord(out + n, c, digits - 1);
      n += static_cast<size_t>(digits - 1);
    }
  }
  return n;
}

bool ASCII85Encoder::Write(const uint8_t* bytes, size_t n) {
  if (error_.failed()) return false;
  if (finished_) {
    error_ = Error(ErrorKind::kIO, "%s", "");
    return false;
  }
  uint8_t out[2 * kEncodeChunk + 8];
  while (n > 0) {
    size_t k = 0;
    // Up to a chunk of whole groups, the waiting part first.
    for (size_t groups = 0; groups < kEncodeChunk / 4 && partCount_ + n >= 4; ++groups) {
      uint8_t group[4];
      memcpy(group, part_, static_cast<size_t>(partCount_));
      size_t take = static_cast<size_t>(4 - partCount_);
      memcpy(group + partCount_, bytes, take);
      bytes += take;
      n -= take;
      partCount_ = 0;
      if (lineCount_ >= kLineLength) {
        out[k++] = 10;
        lineCount_ = 0;
      }
      uint32_t v = GetWord(group);
      if (v == 0) {
        out[k++] = 'z';
        lineCount_ += 1;
      } else {
        k += static_cast<size_t>(Digits(out + k, v, 5));
        lineCount_ += 5;
      }
    }
    // With four or more bytes left the chunk was full, and the outer loop goes round again.
    if (partCount_ + n < 4) {
      memcpy(part_ + partCount_, bytes, n);
      partCount_ += static_cast<int32_t>(n);
      n = 0;
    }
    if (k > 0 && !sink_->Write(out, k)) {
      error_ = Error(ErrorKind::kIO, "%s", "");
      return false;
    }
  }
  return true;
}

bool ASCII85Encoder::Finish() {
  if (error_.failed() || finished_) return !error_.failed();
  finished_ = true;
  uint8_t out[8];
  int32_t k = 0;
  if (partCount_ > 0) {
    uint8_t group[4] = {0, 0, 0, 0};
    memcpy(group, part_, static_cast<size_t>(partCount_));
    // A part of p bytes needs p + 1 digits. 'z' is not used here, as it stands for four bytes: one
    // zero byte becomes "!!".
    k += Digits(out, GetWord(group), partCount_ + 1);
  }
  out[k++] = '~';
  out[k++] = '>';
  if (!sink_->Write(out, static_cast<size_t>(k))) {
    error_ = Error(ErrorKind::kIO, "%s", "");
    return false;
  }
  return true;
}

}  // namespace codecs
