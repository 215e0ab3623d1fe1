// CCITT fax decoding: the bit input over the source, end-of-line codes, one- and two-dimensional rows.
#include "codecs/ccitt_decode.h"

#include <cstring>

namespace codecs {

using fax::kTables;

namespace {

// Turns a fax bit stream into packed rows of pixels, one ReadRow call at a time. The bit input
// holds source bytes in an accumulator. ReadRow first deals with end-of-line codes, then lets the
// one- or two-dimensional decoder append runs to a Builder, which records them in cur_ as a list
// of colour changes. A good row is tidied, packed into bytes and swapped into ref_, the row that
// the next two-dimensional row is coded against. Damage either ends the decoding or puts a
// replacement row in place, after which the next call searches for an end-of-line code.
void SetBits(uint8_t* out, int32_t from, int32_t to, bool one) {
  for (int32_t x = from; x < to;) {
    // Whole bytes are written in one step: from 5 to 20, bits 5 to 7 go singly, byte 1 at once,
    // then bits 16 to 19 singly.
    if ((x & 7) == 0 && to - x >= 8) {
      out[x >> 3] = one ? 0xFF : 0x00;
      x += 8;
    } else {
      uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
      out[x >> 3] = static_cast<uint8_t>(one ? out[x >> 3] | m : out[x >> 3] & ~m);
      ++x;
    }
  }
}

// White runs lie before the first change and between the odd and even ones.
void PackRow(const fax::Row* r, int32_t columns, bool blackIs1, uint8_t* out, int32_t rowBytes) {
  // The row starts black so that only the white runs need painting; with an odd number of changes
  // the tail stays black.
  memset(out, blackIs1 ? 0xFF : 0x00, static_cast<size_t>(rowBytes));
  for (int32_t i = -1; i < r->count; i += 2) {
    int32_t from = i < 0 ? 0 : r->at[i];
    int32_t to = i + 1 < r->count ? r->at[i + 1] : columns;
    SetBits(out, from, to, !blackIs1);
  }
  int32_t pad = rowBytes * 8 - columns;
  // Clears the padding whatever the polarity: 10 columns take 2 bytes, pad is 6 and the mask 0xC0
  // keeps the top two bits.
  if (pad > 0) out[rowBytes - 1] &= static_cast<uint8_t>(0xFF << pad);
}

// Removes empty runs and changes at the end; the sentinels follow.
void RowFinish(fax::Row* r, int32_t columns) {
  int32_t k = 0;
  for (int32_t i = 0; i < r->count; ++i) {
    if (r->at[i] >= columns) break;
    // Two changes at one column enclose no pixels. Dropping both keeps white and black
    // alternating: of 5, 5, 9 only 9 is left, still a change from white to black.
    if (k > 0 && r->at[k - 1] == r->at[i]) {
      --k;
      continue;
    }
    r->at[k++] = r->at[i];
  }
  r->count = k;
  r->at[k] = r->at[k + 1] = columns;
}

}  // namespace

// Builds a row as runs of pixels are appended.
struct CCITTFaxDecoder::Builder {
  fax::Row* row;
  int32_t columns;
  int32_t a0;      // -1 before the first pixel
  int32_t colour;  // of the pixels from a0 on: 0 white, 1 black
  bool bad;

  void Change(int32_t at) {
    // Runs of length 0 can add changes without moving a0, so the count is limited here. The list
    // must have room for this many changes and the two sentinels.
    if (row->count >= columns + 4) {
      bad = true;
      return;
    }
    row->at[row->count++] = at;
  }

  // n pixels of the colour; changes the colour first when it differs.
  void Emit(int32_t c, int32_t n) {
    int32_t pos = a0 < 0 ? 0 : a0;
    if (n < 0 || pos + n > columns) {
      bad = true;
      return;
    }
    // Once a0 is set, a run of 0 only switches the colour. At the row's start it falls through
    // instead, so that a0 moves from -1 to 0.
    if (n == 0 && a0 >= 0) {
      if (c != colour) {
        Change(pos);
        colour = c;
      }
      return;
    }
    if (c != colour) {
      Change(pos);
      colour = c;
    }
    a0 = pos + n;
  }

  // n pixels of the colour; nothing when n is 0.
  void EmitPixels(int32_t c, int32_t n) {
    if (n > 0) Emit(c, n);
  }
};

CCITTFaxDecoder::CCITTFaxDecoder(ByteSource* source, const CCITTParams& params, Allocator* memory)
    : source_(source), memory_(memory), p_(params) {
  if (!CCITTParamsInRange(params)) {
    error_ = Error(ErrorKind::kRange, "%s", "");
    return;
  }
  rowBytes_ = (params.columns + 7) / 8;
  size_t listBytes = static_cast<size_t>(fax::RowListBytes(params.columns));
  ref_.at = static_cast<int32_t*>(AllocateZeroed(memory, listBytes));
  cur_.at = static_cast<int32_t*>(AllocateZeroed(memory, listBytes));
  if (!ref_.at || !cur_.at) {
    // started() tests only cur_.at, so it must be null when either list was refused; ref_.at is
    // left to the destructor.
    FreeBlock(memory_, cur_.at);
    cur_.at = nullptr;
    error_ = Error(ErrorKind::kLimit, "%s", "");
    return;
  }
  fax::RowClear(&cur_, p_.columns);
  Reset();
}

CCITTFaxDecoder::~CCITTFaxDecoder() {
  FreeBlock(memory_, ref_.at);
  FreeBlock(memory_, cur_.at);
  FreeBlock(memory_, row_);
}

// Clears the row state but not the bits held. overrun_ and pendingTag_ are missing here because
// they are set anew while a row is read.
void CCITTFaxDecoder::Reset() {
  if (!started()) return;
  ended_ = false;
  error_ = Error();
  rowsDone_ = damagedRun_ = damagedTotal_ = 0;
  lastDamaged_ = false;
  rowLeft_ = 0;
  fax::RowClear(&ref_, p_.columns);
}

// --- bit input ---------------------------------------------------------------------------

void CCITTFaxDecoder::Ensure(int32_t n) {
  while (bits_ < n) {
    int32_t c = -1;
    if (!sourceEnded_) {
      if (window_ == windowEnd_) {
        // Bytes used from a window are reported only when it runs out or in GiveBack; windowStart_
        // marks the first unreported one.
        if (window_ != windowStart_) source_->Take(static_cast<size_t>(window_ - windowStart_));
        std::span<const uint8_t> w = source_->Window();
        windowStart_ = window_ = w.data();
        windowEnd_ = w.data() + w.size();
      }
      if (window_ < windowEnd_) {
        c = *window_++;
      } else {
        c = source_->Next();
        windowStart_ = window_ = windowEnd_ = nullptr;
        if (c < 0) sourceEnded_ = true;
      }
    }
    accumulator_ = accumulator_ << 8 | static_cast<uint32_t>(c < 0 ? 0 : c);
    bits_ += 8;
    if (c < 0) virtualBits_ += 8;
  }
}

int32_t CCITTFaxDecoder::Peek(int32_t n) {
  Ensure(n);
  return static_cast<int32_t>((accumulator_ >> (bits_ - n)) & ((uint64_t(1) << n) - 1));
}

void CCITTFaxDecoder::Skip(int32_t n) {
  Ensure(n);
  bits_ -= n;
  // Virtual bits are the newest, so holding fewer than virtualBits_ means that some were consumed.
  // With 10 held, 8 of them virtual, Skip(4) leaves 6 and lowers virtualBits_ to 6, which keeps
  // RealBits from going negative.
  if (bits_ < virtualBits_) {
    overrun_ = true;
    virtualBits_ = bits_;
  }
}

int32_t CCITTFaxDecoder::Bit() {
  int32_t b = Peek(1);
  Skip(1);
  return b;
}

void CCITTFaxDecoder::Align() {
  // Source bytes enter whole, so the remainder is what is left of the byte being read.
  int32_t drop = RealBits() % 8;
  if (drop) Skip(drop);
}

// Bit 0 is the next unread one; Ensure(k + 1) must have been called before.
int32_t CCITTFaxDecoder::BitAt(int32_t k) const {
  return static_cast<int32_t>((accumulator_ >> (bits_ - 1 - k)) & 1);
}

// Drops the virtual bits from the low end, then offers the whole bytes that remain: of 21 real
// bits, 2 bytes can go back and 5 bits of a begun byte stay.
void CCITTFaxDecoder::GiveBack() {
  if (!started()) return;
  if (window_ != windowStart_) source_->Take(static_cast<size_t>(window_ - windowStart_));
  windowStart_ = window_ = windowEnd_ = nullptr;
  accumulator_ >>= virtualBits_;
  bits_ -= virtualBits_;
  virtualBits_ = 0;
  int32_t whole = bits_ / 8;
  if (whole == 0) return;
  uint8_t bytes[8];
  for (int32_t i = 0; i < whole; ++i) bytes[whole - 1 - i] = static_cast<uint8_t>(accumulator_ >> (8 * i));
  int32_t back = source_->Unread(bytes, whole);
  if (back < 0) {
    if (!error_.failed()) error_ = Error(ErrorKind::kIO, "%s", "");
    return;
  }
  // Bytes that Unread did not accept stay in the accumulator for the next read.
  bits_ -= 8 * back;
  accumulator_ = back >= 8 ? 0 : accumulator_ >> (8 * back);
}

// Reads one code of the table; -1 when none matches within 13 bits.
int32_t CCITTFaxDecoder::ReadCode(const int16_t* table) {
  int32_t code = 0;
  for (int32_t n = 1; n <= fax::kLongestCode; ++n) {
    code = code << 1 | (Peek(n) & 1);
    // The 1 above the code keeps the lengths apart in one table: 11 is at index 7, 011 at index
    // 11. A negative entry means that no code ends here, so one more bit is tried.
    int16_t v = table[(1 << n) | code];
    if (v >= 0) {
      Skip(n);
      return v;
    }
  }
  return -1;
}

// --- rows ------------------------------------------------------------------------------------

// Uncompressed mode: pixels until the exit code; false when damaged.
bool CCITTFaxDecoder::DecodeUncompressed(Builder* b) {
  for (;;) {
    int32_t zeros = 0;
    while (zeros <= 10 && Peek(1) == 0) {
      Skip(1);
      ++zeros;
    }
    if (zeros > 10 || overrun_) return false;
    Skip(1);
    // Up to four zeros and a 1 are that many white pixels and a black one; 000001 is five white
    // ones. With six or more zeros it is an exit code: 00000001 gives 7 - 6 = 1 white pixel, and
    // the next bit is the colour to go on with.
    if (zeros <= 4) {
      b->EmitPixels(0, zeros);
      b->EmitPixels(1, 1);
    } else if (zeros == 5) {
      b->EmitPixels(0, 5);
    } else {
      b->EmitPixels(0, zeros - 6);
      int32_t colour = Bit();
      if (b->a0 < 0) b->a0 = 0;
      b->Emit(colour, 0);
      return !b->bad && !overrun_;
    }
    if (b->bad) return false;
  }
}

// One run: make-up codes and a terminating code; -1 when damaged, -2 for
// the uncompressed-mode entry.
int32_t CCITTFaxDecoder::ReadRun(int32_t colour) {
  const int16_t* table = colour ? kTables.black : kTables.white;
  int32_t total = 0;
  for (;;) {
    if (Peek(8) == 0 && Peek(12) != 0xF) return -1;  // an end-of-line code
    int32_t v = ReadCode(table);
    if (v < 0 || overrun_) return -1;
    // The entry code may stand only in place of a whole run, not after a make-up code.
    if (v == fax::kRunUncompressed) return total == 0 ? -2 : -1;
    total += v;
    // Values below 64 are terminating codes: a run of 200 comes as 192 and 8.
    if (v < 64) return total;
    if (total > 1000000) return -1;
  }
}

// Colours alternate from white, so a row that opens black starts with a white run of 0. After
// uncompressed pixels the colour comes from the Builder instead.
bool CCITTFaxDecoder::Decode1D(Builder* b) {
  int32_t colour = 0;
  b->a0 = 0;
  while (b->a0 < p_.columns) {
    int32_t run = ReadRun(colour);
    if (run == -2) {
      if (!DecodeUncompressed(b)) return false;
      colour = b->colour;
      continue;
    }
    if (run < 0) return false;
    b->Emit(colour, run);
    if (b->bad) return false;
    colour ^= 1;
  }
  return b->a0 == p_.columns;
}

bool CCITTFaxDecoder::Decode2D(Builder* b) {
  const int32_t columns = p_.columns;
  int32_t hint = 0;
  b->a0 = -1;
  while (b->a0 < columns) {
    if (Peek(8) == 0) return false;  // an end-of-line code inside the row
    int32_t mode = ReadCode(kTables.modes);
    if (mode < 0 || overrun_) return false;
    int32_t i = fax::FindB1(&ref_, b->a0, b->colour, &hint);
    int32_t b1 = fax::RefAt(&ref_, i, columns);
    int32_t b2 = fax::RefAt(&ref_, i + 1, columns);
    if (mode == fax::kModePass) {
      // A pass code must move a0 forward, or the loop would make no progress.
      if (b2 <= b->a0) return false;
      b->Emit(b->colour, b2 - (b->a0 < 0 ? 0 : b->a0));
    } else if (mode == fax::kModeHorizontal) {
      // Two runs follow and the colour then returns to the first: from a0 = 10 in white, runs of 5
      // and 3 give white 10 to 14, black 15 to 17, and white again from 18.
      int32_t r1 = ReadRun(b->colour);
      if (r1 < 0) return false;
      int32_t first = b->colour;
      b->Emit(first, r1);
      int32_t r2 = ReadRun(first ^ 1);
      if (r2 < 0) return false;
      b->Emit(first ^ 1, r2);
      if (b->bad) return false;
      if (b->a0 < 0) b->a0 = 0;
      b->Emit(first, 0);
    } else if (mode == fax::kModeUncompressed) {
      if (!DecodeUncompressed(b)) return false;
    } else {
      // The modes from kModeV0 on stand for offsets from -3: kModeV0 + 1 puts a1 two columns left
      // of b1.
      int32_t a1 = b1 + (mode - fax::kModeV0 - 3);
      int32_t from = b->a0 < 0 ? 0 : b->a0;
      // a1 may equal the start only before the first pixel, where it makes the row open black.
      if (a1 < from || (a1 == from && b->a0 >= 0) || a1 > columns) return false;
      b->Emit(b->colour, a1 - from);
      if (b->a0 < 0) b->a0 = 0;
      b->Emit(b->colour ^ 1, 0);
    }
    if (b->bad) return false;
  }
  return b->a0 == columns;
}

// Counts the zero bits that come next (at most 40) without taking them;
// *ended tells that only zeros were left before the source's end.
int32_t CCITTFaxDecoder::LeadingZeros(bool* ended) {
  int32_t zeros = 0;
  *ended = false;
  while (zeros < 40) {
    Ensure(zeros + 1);
    // Padding past the source's end must not count towards an end-of-line code.
    if (RealBits() < zeros + 1) {
      *ended = true;
      break;
    }
    if (BitAt(zeros)) break;
    ++zeros;
  }
  return zeros;
}

// Looks for end-of-line codes in front of a row (`count` of them already
// taken). Answers 1 when the data end, 0 to decode the row, -1 when the row
// is damaged.
int32_t CCITTFaxDecoder::ReadEndOfLines(int32_t count) {
  const CCITTParams& p = p_;
  pendingTag_ = -1;
  bool ended = false;
  if (count > 0 && p.k > 0) {
    // A tag of 0 announces a row coded against the one just lost, so it counts as damaged too.
    if (Bit() == 0) return -1;
    pendingTag_ = 1;
  }
  for (;;) {
    int32_t zeros = LeadingZeros(&ended);
    // Eleven zeros or more and a 1 make an end-of-line code, so fill zeros go with it; fewer are
    // left for the row's own codes.
    if (ended || zeros < 11 || zeros >= 40) break;
    Skip(zeros + 1);
    ++count;
    if (p.k > 0) {
      int32_t tag = Bit();
      pendingTag_ = tag;
      if (tag == 0) return 0;
    }
    if (count == (p.k < 0 ? 2 : 6)) return 1;
  }
  if (ended || source_->Failed()) {
    // Running out of data is a normal end only without EndOfBlock or when damaged rows are
    // tolerated.
    if (!p.endOfBlock || p.damagedRowsBeforeError > 0) return 1;
    return -1;
  }
  if (count >= 3 && p.damagedRowsBeforeError > 0) return 1;
  if (count >= 2) return -1;
  if (count == 0 && p.endOfLine) return -1;
  return 0;
}

// Takes the input up to and including the next end-of-line code; false at
// the source's end.
bool CCITTFaxDecoder::Resynchronise() {
  int32_t zeros = 0;
  for (;;) {
    Ensure(1);
    if (RealBits() < 1) return false;
    int32_t b = Bit();
    // The tag bit stays unread; ReadEndOfLines takes it when told that one code was taken.
    if (b == 1 && zeros >= 11) return true;
    zeros = b ? 0 : zeros + 1;
  }
}

void CCITTFaxDecoder::End(bool failed) {
  // Comes first so that its I/O error, if any, is kept over the data error.
  GiveBack();
  if (failed) {
    if (!error_.failed()) error_ = Error(ErrorKind::kData, "%s", "");
  } else {
    ended_ = true;
  }
}

bool CCITTFaxDecoder::ReadRow(uint8_t* row) {
  if (!started()) return false;
  if (ended_ || Failed()) {
    GiveBack();
    return false;
  }
  const CCITTParams& p = p_;
  if (p.rows > 0 && rowsDone_ >= p.rows) {
    End(false);
    return false;
  }
  overrun_ = false;
  // With end-of-line codes the alignment zeros come before the code, where they are counted as
  // fill.
  if (p.encodedByteAlign && !p.endOfLine) Align();
  bool damaged = false;
  bool twoD = p.k < 0;
  int32_t taken = 0;
  if (lastDamaged_) {
    if (p.k < 0) {
      End(true);
      return false;
    }
    if (!Resynchronise()) {
      End(false);
      return false;
    }
    taken = 1;
  }
  int32_t e = ReadEndOfLines(taken);
  if (e == 1) {
    End(false);
    return false;
  }
  if (e < 0) damaged = true;
  if (!damaged && p.k > 0) {
    int32_t tag = pendingTag_ >= 0 ? pendingTag_ : Bit();
    twoD = tag == 0;
  }
  Builder b{&cur_, p.columns, 0, 0, false};
  fax::RowClear(&cur_, p.columns);
  if (!damaged) damaged = !(twoD ? Decode2D(&b) : Decode1D(&b));
  if (!damaged) {
    RowFinish(&cur_, p.columns);
    damagedRun_ = 0;
    lastDamaged_ = false;
    PackRow(&cur_, p.columns, p.blackIs1 != 0, row, rowBytes_);
    // Swapping keeps both lists in use, each with one owner; cur_ is overwritten by the next row.
    fax::Row t = ref_;
    ref_ = cur_;
    cur_ = t;
  } else {
    ++damagedRun_;
    ++damagedTotal_;
    lastDamaged_ = true;
    // ref_ still holds the last good row and stands in for the first damaged one; a second in
    // succession turns it white. With a limit of 2, the third damaged row in total fails.
    if (p.damagedRowsBeforeError >= damagedTotal_ && p.k >= 0 && p.endOfLine) {
      if (damagedRun_ > 1) fax::RowClear(&ref_, p.columns);
      PackRow(&ref_, p.columns, p.blackIs1 != 0, row, rowBytes_);
    } else {
      End(true);
      return false;
    }
  }
  ++rowsDone_;
  // An end-of-block sequence right after the last of Rows rows belongs to the
  // data, so that what follows it in the source is read as it stands.
  if (p.rows > 0 && rowsDone_ >= p.rows && p.endOfBlock) (void)ReadEndOfLines(0);
  // A failed give-back fails the data after this row.
  GiveBack();
  return true;
}

size_t CCITTFaxDecoder::Read(uint8_t* out, size_t n) {
  size_t done = 0;
  const size_t rowBytes = static_cast<size_t>(rowBytes_);
  while (done < n) {
    if (rowLeft_ == 0) {
      // Whole rows go straight into out. With 5-byte rows and n of 12, two rows do so, 2 bytes
      // come by way of row_, and the next call goes on at its offset 5 - 3 = 2.
      if (n - done >= rowBytes) {
        if (!ReadRow(out + done)) break;
        done += rowBytes;
        continue;
      }
      if (!row_) row_ = static_cast<uint8_t*>(AllocateZeroed(memory_, rowBytes));
      if (!row_) {
        if (!error_.failed()) error_ = Error(ErrorKind::kLimit, "%s", "");
        break;
      }
      if (!ReadRow(row_)) break;
      rowLeft_ = rowBytes_;
    }
    size_t k = static_cast<size_t>(rowLeft_) < n - done ? static_cast<size_t>(rowLeft_) : n - done;
    memcpy(out + done, row_ + (rowBytes - static_cast<size_t>(rowLeft_)), k);
    rowLeft_ -= static_cast<int32_t>(k);
    done += k;
  }
  return done;
}

}  // namespace codecs
