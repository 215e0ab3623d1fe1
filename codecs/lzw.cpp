// LZW coding: the decoder's string table and bit input, the encoder's hashed table and bit output.
#include "codecs/lzw.h"

#include <cstring>

namespace codecs {

namespace {

// Decoder and encoder each grow a table of strings in step, so no table travels with the data
// except an optional preset. Both take code widths from the number of entries, from 9 up to 12
// bits, and earlyChange moves each widening one entry sooner. The decoder pulls bytes through the
// source's window, holds a string that does not fit for the next Read, and returns unused whole
// bytes after each Read. The encoder finds strings by hash, and its Finish must follow the last
// Write to put out the pending string and the end code. With predictor 2, the predictor runs after
// decoding and before encoding.
constexpr int32_t kClear = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kTableSize = 4096;
constexpr int32_t kMaxWidth = 12;
// Read takes no new code once fewer than about this many bytes of room are left, so fewer strings
// have to be split between calls.
constexpr int32_t kDecodeSlack = 8;
constexpr int32_t kLZWEncodeChunk = 2048;
// A prime, so whatever step HashFind uses visits every slot; at most 3838 codes are stored, so an
// empty slot is always met.
constexpr int32_t kHashSize = 8191;

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Start width for a table of `next` codes: widened as if each entry had been
// added in turn.
int32_t WidthFor(int32_t next, int32_t early) {
  // With early 1, 510 codes still give 9 bits and 511 give 10, since 512 - 1 <= 511; with early 0
  // the change comes at 512.
  int32_t w = 9;
  while (w < kMaxWidth && (1 << w) - early <= next) ++w;
  return w;
}

// Codes of the preset table: N from its first two bytes.
int32_t InitialTableCodes(const LZWParams& p) {
  if (!p.initialTable) return kFirstFree;
  return p.initialTable[0] << 8 | p.initialTable[1];
}

// Copies the preset entries into a block; false when it cannot be had.
bool CopyPreset(const LZWParams& p, Allocator* memory, uint8_t** preset, int32_t* codes) {
  *preset = nullptr;
  *codes = InitialTableCodes(p);
  // A count of 258 means a preset without entries: this succeeds and leaves the block null.
  if (!p.initialTable || *codes == kFirstFree) return true;
  size_t bytes = static_cast<size_t>(3 * (*codes - kFirstFree));
  *preset = static_cast<uint8_t*>(AllocateZeroed(memory, bytes));
  if (!*preset) return false;
  memcpy(*preset, p.initialTable + 2, bytes);
  return true;
}

}  // namespace

bool LZWParamsInRange(const LZWParams& p) {
  if (p.earlyChange < 0 || p.earlyChange > 1) return false;
  if (p.predictor < 1 || p.predictor > 2) return false;
  if (p.bitsPerComponent < 1 || p.bitsPerComponent > 8 || !IsPowerOfTwo(p.bitsPerComponent)) return false;
  if (p.colors < 1 || p.colors > 4 || p.columns < 1 || p.columns > 25000) return false;
  if (p.initialTable) {
    if (p.initialTableLength < 2) return false;
    int32_t n = InitialTableCodes(p);
    // Two count bytes and three bytes for each code from 258 on: 2 + 3 * (n - 258) = 3n - 772, so
    // n = 259 needs 5 bytes.
    if (n < kFirstFree || n > kTableSize || p.initialTableLength != 3 * n - 772) return false;
    // Each entry extends a code defined before it.
    for (int32_t code = kFirstFree; code < n; ++code) {
      const uint8_t* e = p.initialTable + 2 + 3 * (code - kFirstFree);
      int32_t prefix = e[0] << 8 | e[1];
      // A prefix below its own code rules out cycles, so walks along prefixes end, and ResetTable
      // finds the prefix's length and first byte already set.
      if (prefix >= code || prefix == kClear || prefix == kEndCode) return false;
    }
  }
  return true;
}

// --- decoding -------------------------------------------------------------------------------

LZWDecoder::LZWDecoder(ByteSource* source, const LZWParams& params, Allocator* memory)
    : source_(source), memory_(memory), params_(params) {
  // The copy drops the caller's pointer; the checks and CopyPreset below read the argument, and
  // later use goes through preset_.
  params_.initialTable = nullptr;
  if (!LZWParamsInRange(params)) {
    error_ = Error(ErrorKind::kRange, "%s", "");
    return;
  }
  table_ = static_cast<Entry*>(AllocateZeroed(memory, kTableSize * sizeof(Entry)));
  if (!table_ || !CopyPreset(params, memory, &preset_, &presetCodes_)) {
    FreeBlock(memory_, table_);
    // A null table_ marks a decoder that was not set up, and Read then returns 0.
    table_ = nullptr;
    error_ = Error(ErrorKind::kLimit, "%s", "");
    return;
  }
  int32_t rowBytes = 0, samples = 0;
  PredictorRow(params.colors, params.bitsPerComponent, params.columns, &rowBytes, &samples);
  TIFFSetup(&tiff_, params.colors, params.bitsPerComponent, rowBytes, samples, accumulators_);
  // With a preset table the first code adds no entry; without one the state
  // is that after a Clear code.
  ResetTable(true);
}

LZWDecoder::~LZWDecoder() {
  FreeBlock(memory_, table_);
  FreeBlock(memory_, preset_);
}

// A Clear code passes false: the preset serves only until the first Clear, and the encoder's
// ResetTable drops it likewise. Entries 256 and 257 stay unset because Read handles those codes
// before any table lookup.
void LZWDecoder::ResetTable(bool withPreset) {
  for (int32_t c = 0; c < 256; ++c) table_[c] = {0, 1, static_cast<uint8_t>(c), static_cast<uint8_t>(c), 0};
  next_ = kFirstFree;
  previous_ = -1;
  if (withPreset && preset_) {
    for (int32_t code = kFirstFree; code < presetCodes_; ++code) {
      const uint8_t* e = preset_ + 3 * (code - kFirstFree);
      int32_t prefix = e[0] << 8 | e[1];
      const Entry& pe = table_[prefix];
      // Length and first byte come from the prefix: prefix 65 with suffix 66 gives a string of
      // length 2 that starts with 65.
      table_[code] = {static_cast<uint16_t>(prefix), static_cast<uint16_t>(pe.length + 1), e[2], pe.first, 0};
    }
    next_ = presetCodes_;
  }
  width_ = WidthFor(next_, params_.earlyChange);
}

// The next code, or -1 when the source ends first. Bytes come two at a time
// from the window while it has them.
int32_t LZWDecoder::ReadCode() {
  while (bits_ < width_) {
    if (window_ == windowEnd_) {
      // The source must hear how much of the old window was used before it is asked for a new one.
      if (window_ != windowStart_) source_->Take(static_cast<size_t>(window_ - windowStart_));
      std::span<const uint8_t> w = source_->Window();
      windowStart_ = window_ = w.data();
      windowEnd_ = w.data() + w.size();
    }
    if (bits_ <= 16 && windowEnd_ - window_ >= 2) {
      accumulator_ = accumulator_ << 16 | static_cast<uint32_t>(window_[0]) << 8 | window_[1];
      window_ += 2;
      bits_ += 16;
      continue;
    }
    int32_t c;
    if (window_ < windowEnd_) {
      c = *window_++;
    } else {
      c = source_->Next();
      // Next moves the source on its own, so the window pointers are dropped and the next pass
      // asks for a window again.
      windowStart_ = window_ = windowEnd_ = nullptr;
      if (c < 0) return -1;
    }
    accumulator_ = accumulator_ << 8 | static_cast<uint32_t>(c);
    bits_ += 8;
  }
  bits_ -= width_;
  // Bits of earlier codes may remain above the current ones, so the mask is needed.
  return static_cast<int32_t>((accumulator_ >> bits_) & ((1u << width_) - 1u));
}

// Tells the source what was taken from its window and gives back the whole
// bytes not used.
void LZWDecoder::GiveBack() {
  if (window_ != windowStart_) source_->Take(static_cast<size_t>(window_ - windowStart_));
  windowStart_ = window_ = windowEnd_ = nullptr;
  // With 15 bits held, the low 8 are a whole unread byte and go back; the other 7 belong to a byte
  // already partly used and stay for the next Read.
  int32_t whole = bits_ / 8;
  if (whole == 0) return;
  uint8_t bytes[4];
  for (int32_t i = 0; i < whole; ++i) bytes[whole - 1 - i] = static_cast<uint8_t>(accumulator_ >> (8 * i));
  int32_t back = source_->Unread(bytes, whole);
  if (back < 0) {
    error_ = Error(ErrorKind::kIO, "%s", "");
    return;
  }
  // Only the bytes the source accepted leave the accumulator; any others stay there and are
  // decoded from it later.
  bits_ -= 8 * back;
  accumulator_ = back >= 4 ? 0 : accumulator_ >> (8 * back);
}

// Writes bytes [from, to) of the code's string at out.
void LZWDecoder::WriteString(int32_t code, int32_t from, int32_t to, uint8_t* out) const {
  // Prefixes lead from the last byte to the first, so the bytes at or after `to` are skipped, then
  // the rest written backwards. For length 5, from 1, to 3: bytes 4 and 3 are skipped, byte 2 goes
  // to out[1] and byte 1 to out[0].
  int32_t i = table_[code].length - 1;
  while (i >= to) {
    code = table_[code].prefix;
    --i;
  }
  for (; i >= from; --i) {
    out[i - from] = table_[code].suffix;
    code = table_[code].prefix;
  }
}

size_t LZWDecoder::Read(uint8_t* out, size_t capacity) {
  if (!table_ || ended_ || Failed() || capacity == 0) return 0;
  const int32_t room = capacity > (1u << 30) ? (1 << 30) : static_cast<int32_t>(capacity);
  // With room for 8 bytes or less, fill is 1: one code is decoded, and the result may be shorter
  // than the capacity though the stream goes on.
  const int32_t fill = room > kDecodeSlack ? room - kDecodeSlack : 1;
  int32_t n = 0;
  // The rest of a split string comes first. Its entry is still intact, because no code is read
  // while one is owed.
  if (owedCode_ >= 0) {
    int32_t length = table_[owedCode_].length;
    int32_t to = length - owedFrom_ <= room ? length : owedFrom_ + room;
    WriteString(owedCode_, owedFrom_, to, out);
    n = to - owedFrom_;
    owedFrom_ = to;
    if (to == length) owedCode_ = -1;
  }
  while (n < fill && owedCode_ < 0) {
    int32_t code = ReadCode();
    if (code < 0) {
      error_ = Error(ErrorKind::kData, "%s", "");  // an LZW stream ends with its end code
      break;
    }
    if (code == kClear) {
      ResetTable(false);
      continue;
    }
    if (code == kEndCode) {
      ended_ = true;
      break;
    }
    // A code equal to next_ names the entry about to be made, which needs a previous code to build
    // on; anything higher is undefined.
    if (code > next_ || (code == next_ && previous_ < 0)) {
      error_ = Error(ErrorKind::kData, "%s", "");
      break;
    }
    if (previous_ >= 0 && next_ < kTableSize) {
      const Entry& pe = table_[previous_];
      // When the code is the new entry itself, its last byte is the previous string's first. Codes
      // 65, 258 after a Clear make entry 258 from 65 plus 65 and write 65 three times in all.
      uint8_t first = code == next_ ? pe.first : table_[code].first;
      table_[next_] = {static_cast<uint16_t>(previous_), static_cast<uint16_t>(pe.length + 1), first, pe.first, 0};
      // Tested before next_ rises: with earlyChange 1, adding entry 510 makes the next code 10
      // bits wide, in agreement with WidthFor(511).
      if (next_ == (1 << width_) - 1 - params_.earlyChange && width_ < kMaxWidth) ++width_;
      ++next_;
    }
    previous_ = code;
    int32_t length = table_[code].length;
    if (length <= room - n) {
      WriteString(code, 0, length, out + n);
      n += length;
    } else {
      int32_t part = room - n;
      WriteString(code, 0, part, out + n);
      n += part;
      owedCode_ = code;
      owedFrom_ = part;
    }
  }
  // Runs after an error too, so bytes decoded before it are still returned. The table holds bytes
  // before prediction is undone, hence the separate pass over the output.
  if (params_.predictor == 2) TIFFPredictorRun(out, n, &tiff_, false);
  GiveBack();
  return static_cast<size_t>(n);
}

// --- encoding -------------------------------------------------------------------------------

LZWEncoder::LZWEncoder(ByteSink* sink, const LZWParams& params, Allocator* memory)
    : sink_(sink), memory_(memory), params_(params) {
  params_.initialTable = nullptr;
  if (!LZWParamsInRange(params)) {
    error_ = Error(ErrorKind::kRange, "%s", "");
    return;
  }
  hasPreset_ = params.initialTable != nullptr;
  prefix_ = static_cast<uint16_t*>(AllocateZeroed(memory, kTableSize * 2));
  suffix_ = static_cast<uint8_t*>(AllocateZeroed(memory, kTableSize));
  hash_ = static_cast<uint16_t*>(AllocateZeroed(memory, kHashSize * 2));
  if (params.predictor == 2) scratch_ = static_cast<uint8_t*>(AllocateZeroed(memory, kLZWEncodeChunk));
  if (!prefix_ || !suffix_ || !hash_ || (params.predictor == 2 && !scratch_) ||
      !CopyPreset(params, memory, &preset_, &presetCodes_)) {
    FreeBlock(memory_, hash_);
    // A null hash_ makes Reset, Write and Finish do nothing; the destructor frees the other
    // blocks.
    hash_ = nullptr;
    error_ = Error(ErrorKind::kLimit, "%s", "");
    return;
  }
  int32_t rowBytes = 0, samples = 0;
  PredictorRow(params.colors, params.bitsPerComponent, params.columns, &rowBytes, &samples);
  TIFFSetup(&tiff_, params.colors, params.bitsPerComponent, rowBytes, samples, accumulators_);
  Reset();
}

LZWEncoder::~LZWEncoder() {
  FreeBlock(memory_, prefix_);
  FreeBlock(memory_, suffix_);
  FreeBlock(memory_, hash_);
  FreeBlock(memory_, preset_);
  FreeBlock(memory_, scratch_);
}

int32_t LZWEncoder::HashFind(int32_t current, int32_t b, int32_t* slotOut) const {
  // The start is at most 4095 + 8 * 255 = 6135 and the step lies between 1701 and 8091, so one
  // subtraction is enough to wrap. Slot value 0 means empty, as stored codes start at 258. For
  // current 65 and b 66 the probe goes 593, 8025, 7266.
  int32_t slot = current + 8 * b;
  const int32_t step = 8091 - b - slot;
  for (;;) {
    int32_t code = hash_[slot];
    if (code == 0 || (prefix_[code] == current && suffix_[code] == b)) {
      *slotOut = slot;
      return code;
    }
    slot += step;
    if (slot >= kHashSize) slot -= kHashSize;
  }
}

void LZWEncoder::ResetTable() {
  memset(hash_, 0, kHashSize * 2);
  prefix_[0] = kTableSize + 1;  // never matches
  next_ = kFirstFree;
  current_ = -1;
  width_ = 9;
}

// The slot must come from HashFind for this same pair, with no insertion or reset in between.
void LZWEncoder::AddEntry(int32_t current, int32_t b, int32_t slot) {
  prefix_[next_] = static_cast<uint16_t>(current);
  suffix_[next_] = static_cast<uint8_t>(b);
  hash_[slot] = static_cast<uint16_t>(next_);
  ++next_;
}

void LZWEncoder::PresetTable() {
  for (int32_t code = kFirstFree; code < presetCodes_; ++code) {
    const uint8_t* e = preset_ + 3 * (code - kFirstFree);
    int32_t prefix = e[0] << 8 | e[1];
    int32_t slot = 0;
    if (HashFind(prefix, e[2], &slot) == 0) {
      AddEntry(prefix, e[2], slot);
    } else {
      prefix_[code] = static_cast<uint16_t>(prefix);  // a duplicate entry is never found
      suffix_[code] = e[2];
      // The duplicate still uses up its code number, so later entries keep the numbers the decoder
      // gives them.
      next_ = code + 1;
    }
  }
  width_ = WidthFor(next_, params_.earlyChange);
}

void LZWEncoder::Reset() {
  if (!hash_) return;
  bitBuffer_ = 0;
  bitCount_ = 0;
  outCount_ = 0;
  finished_ = false;
  tiff_.position = 0;
  ResetTable();
  // Below kFirstFree, this tells Write to put a Clear code before the first data. A preset sets
  // next_ again, so no Clear precedes it and wipes it out.
  next_ = -1;
  if (hasPreset_) {
    ResetTable();
    PresetTable();
  }
}

void LZWEncoder::FlushOutput() {
  if (outCount_ == 0) return;
  int32_t n = outCount_;
  // Emptied before the write, so a throw does not leave the buffer full. Callers of Emit and
  // PutCode must be ready to catch.
  outCount_ = 0;
  if (!sink_->Write(out_, static_cast<size_t>(n))) throw Error(ErrorKind::kIO, "%s", "");
}

void LZWEncoder::Emit(uint8_t byte) {
  out_[outCount_++] = byte;
  if (outCount_ == static_cast<int32_t>(sizeof out_)) FlushOutput();
}

void LZWEncoder::PutCode(int32_t code) {
  bitBuffer_ = bitBuffer_ << width_ | static_cast<uint32_t>(code);
  bitCount_ += width_;
  // At most 16 bits wait here, so a 12-bit code makes 28 and fits in 32; Finish puts out what
  // remains.
  while (bitCount_ > 16) {
    bitCount_ -= 8;
    Emit(static_cast<uint8_t>(bitBuffer_ >> bitCount_));
  }
}

void LZWEncoder::Encode(const uint8_t* p, size_t n) {
  const int32_t early = params_.earlyChange;
  for (size_t i = 0; i < n; ++i) {
    int32_t b = p[i];
    if (current_ < 0) {
      current_ = b;
      continue;
    }
    int32_t slot = 0;
    int32_t code = HashFind(current_, b, &slot);
    if (code != 0) {
      current_ = code;
      continue;
    }
    int32_t previous = current_;
    PutCode(previous);
    current_ = b;
    bool full = false;
    // Tested before the new entry is added, since the decoder is one entry behind: at this point
    // its next_ equals ours.
    if (next_ >= (1 << width_) - early) {
      if (next_ >= kTableSize - early) {
        full = true;
        if (!params_.keepFullTable) {
          // ResetTable forgets current_, so b goes out as a code of its own before the Clear. With
          // keepFullTable, coding goes on at 12 bits with no further entries.
          PutCode(b);
          PutCode(kClear);
          ResetTable();
        }
      } else {
        ++width_;
      }
    }
    if (!full) AddEntry(previous, b, slot);
  }
}

bool LZWEncoder::Write(const uint8_t* bytes, size_t n) {
  if (!hash_ || error_.failed()) return false;
  if (finished_) {
    error_ = Error(ErrorKind::kIO, "%s", "");
    return false;
  }
  try {
    while (n > 0) {
      size_t chunk = n < static_cast<size_t>(kLZWEncodeChunk) ? n : kLZWEncodeChunk;
      const uint8_t* data = bytes;
      if (params_.predictor == 2) {
        // The predictor works in place and the caller's bytes are const, hence the copy and the
        // limit on a chunk.
        memcpy(scratch_, bytes, chunk);
        TIFFPredictorRun(scratch_, static_cast<int32_t>(chunk), &tiff_, true);
        data = scratch_;
      }
      if (next_ < kFirstFree) {
        ResetTable();
        PutCode(kClear);
      }
      Encode(data, chunk);
      bytes += chunk;
      n -= chunk;
    }
    FlushOutput();
  } catch (const Error& e) {
    error_ = e;
    return false;
  }
  return true;
}

bool LZWEncoder::Finish() {
  if (!hash_ || error_.failed()) return false;
  if (finished_) return true;
  finished_ = true;
  try {
    if (current_ >= 0) {
      PutCode(current_);
      // The decoder adds an entry on the last data code and may widen, so the end code must follow
      // that width.
      if (next_ >= (1 << width_) - params_.earlyChange && width_ < kMaxWidth) ++width_;
      current_ = -1;
    }
    PutCode(kEndCode);
    while (bitCount_ > 0) {
      int32_t shift = bitCount_ >= 8 ? bitCount_ - 8 : 0;
      // The last bits are moved to the top of the byte and padded with zeros. With no data, the
      // 9-bit code 257 comes out as 0x80 0x80.
      uint32_t byte = bitCount_ >= 8 ? bitBuffer_ >> shift : bitBuffer_ << (8 - bitCount_);
      Emit(static_cast<uint8_t>(byte));
      bitCount_ = shift;
    }
    FlushOutput();
  } catch (const Error& e) {
    error_ = e;
    return false;
  }
  return true;
}

}  // namespace codecs
