// CCITT fax encoding: rows as change lists, the one- and two-dimensional code lists and the bit output.
#include "codecs/ccitt_encode.h"

#include <cstring>

namespace codecs {

using fax::kTables;

// Codes packed rows as fax bits and writes them to a sink. RowFromBytes lists a row's colour
// changes in cur_; Code1D and Code2D turn them into code lists, and EncodeRow sends the chosen one
// through the bit buffer and out_. The coded row is then swapped into ref_ as reference for the
// next. A refused sink write is thrown as an Error, which WriteRow and Finish catch and keep in
// error_. Finish comes last: rows after it are refused until Reset.
CCITTFaxEncoder::CCITTFaxEncoder(ByteSink* sink, const CCITTParams& params, Allocator* memory)
    : sink_(sink), memory_(memory), p_(params) {
  if (!CCITTParamsInRange(params)) {
    error_ = Error(ErrorKind::kRange, "%s", "");
    return;
  }
  rowBytes_ = (params.columns + 7) / 8;
  // Room for 4 * (columns + 16) codes of 4 bytes. ListAdd does not check, so this must cover the
  // longest list a row can give.
  size_t listBytes = static_cast<size_t>(4) * 4 * static_cast<size_t>(params.columns + 16);
  size_t rowList = static_cast<size_t>(fax::RowListBytes(params.columns));
  list1_.codes = static_cast<uint32_t*>(AllocateZeroed(memory, listBytes));
  list2_.codes = static_cast<uint32_t*>(AllocateZeroed(memory, listBytes));
  ref_.at = static_cast<int32_t*>(AllocateZeroed(memory, rowList));
  cur_.at = static_cast<int32_t*>(AllocateZeroed(memory, rowList));
  row_ = static_cast<uint8_t*>(AllocateZeroed(memory, static_cast<size_t>(rowBytes_)));
  if (!list1_.codes || !list2_.codes || !ref_.at || !cur_.at || !row_) {
    // started() tests row_, so it is cleared when any block was refused; the destructor frees the
    // others.
    FreeBlock(memory_, row_);
    row_ = nullptr;
    error_ = Error(ErrorKind::kLimit, "%s", "");
    return;
  }
  fax::RowClear(&cur_, p_.columns);
  Reset();
}

CCITTFaxEncoder::~CCITTFaxEncoder() {
  FreeBlock(memory_, list1_.codes);
  FreeBlock(memory_, list2_.codes);
  FreeBlock(memory_, ref_.at);
  FreeBlock(memory_, cur_.at);
  FreeBlock(memory_, row_);
}

void CCITTFaxEncoder::Reset() {
  if (!started()) return;
  rowsDone_ = twoDSinceOneD_ = 0;
  bitBuffer_ = 0;
  bitCount_ = 0;
  rowFill_ = 0;
  outCount_ = 0;
  finished_ = false;
  fax::RowClear(&ref_, p_.columns);
}

void CCITTFaxEncoder::ListAdd(CodeList* l, uint32_t code, int32_t length) {
  // The 4-bit code 0001 is kept as 0x104. The running total of bits lets EncodeRow compare lists
  // without writing them.
  l->codes[l->count++] = code << 8 | static_cast<uint32_t>(length);
  l->bits += length;
}

void CCITTFaxEncoder::ListRun(CodeList* l, int32_t colour, int32_t run) {
  // A run of 5200 gives 2560 twice, then 64 and the terminating code 16. Entry 40 is the make-up
  // code for 40 * 64 = 2560. The terminating code is written even when it is 0.
  while (run > 2560) {
    ListAdd(l, kTables.makeupBits[colour][40], kTables.makeupLength[colour][40]);
    run -= 2560;
  }
  if (run >= 64) {
    ListAdd(l, kTables.makeupBits[colour][run / 64], kTables.makeupLength[colour][run / 64]);
    run %= 64;
  }
  ListAdd(l, kTables.termBits[colour][run], kTables.termLength[colour][run]);
}

void CCITTFaxEncoder::FlushOutput() {
  if (outCount_ == 0) return;
  int32_t n = outCount_;
  // Cleared before the write, so a failed block is not sent again.
  outCount_ = 0;
  if (!sink_->Write(out_, static_cast<size_t>(n))) throw Error(ErrorKind::kIO, "%s", "");
}

void CCITTFaxEncoder::PutBits(uint32_t code, int32_t length) {
  bitBuffer_ = bitBuffer_ << length | code;
  bitCount_ += length;
  while (bitCount_ >= 8) {
    bitCount_ -= 8;
    // Fewer than 8 bits stay behind; older ones further up in the buffer are cut off by the cast.
    out_[outCount_++] = static_cast<uint8_t>(bitBuffer_ >> bitCount_);
    if (outCount_ == static_cast<int32_t>(sizeof out_)) FlushOutput();
  }
}

// Zero fill so that the next code (of `ahead` bits) ends on a byte boundary.
void CCITTFaxEncoder::PutAlignment(int32_t ahead) {
  // With 3 bits waiting and 12 ahead, 15 % 8 is 7, so one zero is added to make 16.
  int32_t fill = (8 - (bitCount_ + ahead) % 8) % 8;
  if (fill) PutBits(0, fill);
}

// The row's changes; the bits past Columns are not looked at.
void CCITTFaxEncoder::RowFromBytes(const uint8_t* row) {
  const int32_t columns = p_.columns;
  fax::Row* r = &cur_;
  r->count = 0;
  int32_t colour = 0;
  for (int32_t x = 0; x < columns; ++x) {
    int32_t bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
    int32_t black = p_.blackIs1 ? bit : bit ^ 1;
    // Compared with white at first, so a row that opens black has a change at 0.
    if (black != colour) {
      r->at[r->count++] = x;
      colour = black;
    }
  }
  r->at[r->count] = r->at[r->count + 1] = columns;
}

void CCITTFaxEncoder::Code1D(CodeList* l) const {
  int32_t start = 0;
  // Even runs are white, odd ones black, and the last reaches to Columns. Changes at 3 and 5 in 8
  // columns give runs of 3, 2 and 3.
  for (int32_t i = 0;; ++i) {
    int32_t end = i < cur_.count ? cur_.at[i] : p_.columns;
    ListRun(l, i & 1, end - start);
    start = end;
    if (i >= cur_.count) break;
  }
}

void CCITTFaxEncoder::Code2D(CodeList* l) const {
  const int32_t columns = p_.columns;
  const fax::Row* cur = &cur_;
  int32_t a0 = -1;
  int32_t colour = 0;
  int32_t hint = 0;
  int32_t j = 0;  // index of a1 in the coding row
  int32_t passes = 0;
  while (a0 < columns) {
    while (j < cur->count && cur->at[j] <= a0) ++j;
    int32_t a1 = j < cur->count ? cur->at[j] : columns;
    int32_t i = fax::FindB1(&ref_, a0, colour, &hint);
    int32_t b1 = fax::RefAt(&ref_, i, columns);
    int32_t b2 = fax::RefAt(&ref_, i + 1, columns);
    // At most five pass codes in succession; after that the horizontal mode below codes the
    // stretch.
    if (b2 < a1 && passes < 5) {
      ListAdd(l, kTables.modeBits[fax::kModePass], kTables.modeLength[fax::kModePass]);
      ++passes;
      a0 = b2;
      continue;
    }
    int32_t d = a1 - b1;
    // With a1 = 20 and b1 = 22, d is -2 and the mode kModeV0 + 1, which the decoder turns back
    // into 22 - 2.
    if (d >= -3 && d <= 3 && !(b2 < a1)) {
      int32_t mode = fax::kModeV0 + 3 + d;
      ListAdd(l, kTables.modeBits[mode], kTables.modeLength[mode]);
      a0 = a1;
      colour ^= 1;
    } else {
      int32_t a2 = j + 1 < cur->count ? cur->at[j + 1] : columns;
      int32_t from = a0 < 0 ? 0 : a0;
      ListAdd(l, kTables.modeBits[fax::kModeHorizontal], kTables.modeLength[fax::kModeHorizontal]);
      ListRun(l, colour, a1 - from);
      ListRun(l, colour ^ 1, a2 - a1);
      // Two runs were coded, so the colour stays as it was.
      a0 = a2;
    }
    passes = 0;
  }
}

void CCITTFaxEncoder::EncodeRow(const uint8_t* row) {
  const CCITTParams& p = p_;
  RowFromBytes(row);
  list1_.count = list1_.bits = 0;
  list2_.count = list2_.bits = 0;
  if (p.k >= 0) Code1D(&list1_);
  // The first row has no row above it and is coded in one dimension. With K = 4, at most three
  // two-dimensional rows follow a one-dimensional one, which limits how far damage spreads.
  bool try2D = p.k < 0 || (p.k > 0 && twoDSinceOneD_ < p.k - 1 && rowsDone_ > 0);
  if (try2D) Code2D(&list2_);
  bool use2D = p.k < 0 || (try2D && list2_.bits + 1 < list1_.bits + 1);
  // The fill makes the end-of-line code end on a byte boundary; for K > 0 the tag bit then opens
  // the next byte.
  int32_t ahead = p.endOfLine ? 12 : 0;
  if (p.encodedByteAlign) PutAlignment(ahead);
  if (p.endOfLine) PutBits(1, 12);
  if (p.k > 0) PutBits(use2D ? 0 : 1, 1);
  const CodeList* l = use2D ? &list2_ : &list1_;
  for (int32_t i = 0; i < l->count; ++i) PutBits(l->codes[i] >> 8, static_cast<int32_t>(l->codes[i] & 0xFF));
  twoDSinceOneD_ = use2D ? twoDSinceOneD_ + 1 : 0;
  fax::Row t = ref_;
  ref_ = cur_;
  cur_ = t;
  ++rowsDone_;
}

bool CCITTFaxEncoder::WriteRow(const uint8_t* row) {
  if (!started() || error_.failed()) return false;
  if (finished_) {
    error_ = Error(ErrorKind::kIO, "%s", "");
    return false;
  }
  // Dropped rows count as success, so a caller may go on writing.
  if (p_.rows != 0 && rowsDone_ >= p_.rows) return true;
  try {
    EncodeRow(row);
    FlushOutput();
  } catch (const Error& e) {
    error_ = e;
    return false;
  }
  return true;
}

bool CCITTFaxEncoder::Write(const uint8_t* bytes, size_t n) {
  if (!started() || error_.failed()) return false;
  while (n > 0) {
    // A whole row is coded straight from the caller's bytes unless part of one is already waiting
    // in row_.
    if (rowFill_ == 0 && n >= static_cast<size_t>(rowBytes_)) {
      if (!WriteRow(bytes)) return false;
      bytes += rowBytes_;
      n -= static_cast<size_t>(rowBytes_);
      continue;
    }
    size_t k = static_cast<size_t>(rowBytes_ - rowFill_);
    if (k > n) k = n;
    memcpy(row_ + rowFill_, bytes, k);
    rowFill_ += static_cast<int32_t>(k);
    bytes += k;
    n -= k;
    if (rowFill_ == rowBytes_) {
      rowFill_ = 0;
      if (!WriteRow(row_)) return false;
    }
  }
  return true;
}

bool CCITTFaxEncoder::Finish() {
  if (!started() || error_.failed()) return false;
  if (finished_) return true;
  // Set before anything is written, so a second call cannot add the end codes again.
  finished_ = true;
  const CCITTParams& p = p_;
  try {
    if (p.encodedByteAlign) {
      PutAlignment(p.endOfLine ? 12 : 0);
    } else if (p.endOfBlock && p.k > 0) {
      // Fill zeros before the six tagged end-of-line codes make them end
      // the last byte: libtiff's two-dimensional decoder reads seven zero
      // bits after them as the start of another row.
      PutAlignment(6 * 13);
    }
    if (p.endOfBlock) {
      int32_t n = p.k < 0 ? 2 : 6;
      for (int32_t i = 0; i < n; ++i) {
        PutBits(1, 12);
        if (p.k > 0) PutBits(1, 1);
      }
    }
    if (bitCount_ > 0) PutBits(0, 8 - bitCount_);
    FlushOutput();
  } catch (const Error& e) {
    error_ = e;
    return false;
  }
  // Tested after the end codes, so the output is complete for the whole rows even when this fails.
  if (rowFill_ != 0) {
    error_ = Error(ErrorKind::kIO, "Part of a row left at the end");
    return false;
  }
  return true;
}

}  // namespace codecs
