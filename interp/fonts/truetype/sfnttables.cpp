/*
 * Finds tables in an sfnt directory and hands out their bytes with checked big-endian reads.
 * FindTables must run first, because it fills the entry numbers that the extent and fetch
 * functions look up. A fetch turns a table-relative range into an absolute one, asks the font's
 * callback for it and wraps the answer in SfntBytes, which gives the pointer back on destruction.
 * The metrics and location readers are built on those fetches, so a malformed font ends in a
 * raised error instead of a read past the fetched length.
 */
#include "interp/fonts/truetype/sfnttables.h"

#include "interp/base/errors.h"

namespace {

// Must stay in the order of SfntTableIndex, since the position in this array is the table's index.
constexpr uint32_t kTags[kSfntTableCount] = {
    0x68656164,  // head
    0x68686561,  // hhea
    0x6C6F6361,  // loca
    0x6D617870,  // maxp
    0x63767420,  // cvt
    0x70726570,  // prep
    0x676C7966,  // glyf
    0x67646972,  // gdir
    0x686D7478,  // hmtx
    0x636D6170,  // cmap
    0x6670676D,  // fpgm
};

const char kMissingTable[] = "sfnt: missing table";
const char kCallbackFailed[] = "sfnt: Callback for table failed";
const char kShortData[] = "sfnt: data too short";

// The message travels as an integer holding the pointer, which the handler casts back, so it has
// to be a string that outlives the raise, as the constants above do.
[[noreturn]] void Raise(int32_t code, const char* message) {
  RaiseError(code, reinterpret_cast<intptr_t>(message));
}

uint32_t Be32(const uint8_t* p) {
  // Widened before shifting, because a first byte of 0x80 or more shifted by 24 would overflow a
  // signed int.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

SfntBytes& SfntBytes::operator=(SfntBytes&& o) noexcept {
  if (this != &o) {
    Release();
    access_ = o.access_;
    data_ = o.data_;
    length_ = o.length_;
    // The source is emptied so that one object alone gives the pointer back.
    o.data_ = nullptr;
    o.length_ = 0;
  }
  return *this;
}

void SfntBytes::Release() {
  if (data_ != nullptr && access_ != nullptr && access_->release != nullptr) access_->release(data_, access_->client);
  // Clearing the fields makes a second Release, such as the destructor's, do nothing.
  data_ = nullptr;
  length_ = 0;
}

void SfntBytes::Check(int32_t at, int32_t count) const {
  // The sum is taken in 64 bits so a large at cannot wrap round and pass. With 12 bytes, a read of
  // 4 at 8 passes and one at 10 raises.
  if (data_ == nullptr || at < 0 || count < 0 || static_cast<int64_t>(at) + count > length_)
    Raise(kScalerDataUnavailable, kShortData);
}

uint8_t SfntBytes::U8(int32_t at) const {
  Check(at, 1);
  return data_[at];
}

uint16_t SfntBytes::U16(int32_t at) const {
  Check(at, 2);
  return static_cast<uint16_t>((data_[at] << 8) | data_[at + 1]);
}

uint32_t SfntBytes::U32(int32_t at) const {
  Check(at, 4);
  return Be32(data_ + at);
}

uint32_t SfntTableTag(int32_t index) { return index >= 0 && index < kSfntTableCount ? kTags[index] : 0; }

void FindTables(SfntAccess* key) {
  for (int32_t& t : key->tables) t = -1;
  const uint8_t* d = key->directory;
  if (d == nullptr || key->directoryLength < 12) Raise(kScalerDataUnavailable, kShortData);
  int32_t count = (d[4] << 8) | d[5];
  // Proves that the entries lie inside the directory before the loop reads them; a count of 4
  // needs 76 bytes.
  if (12 + 16 * static_cast<int64_t>(count) > key->directoryLength) Raise(kScalerDataUnavailable, kShortData);
  // Walks from the last entry down, so for a repeated tag the lowest entry number is written last
  // and stays.
  for (int32_t e = count - 1; e >= 0; --e) {
    uint32_t tag = Be32(d + 12 + 16 * e);
    for (int32_t i = 0; i < kSfntTableCount; ++i)
      if (kTags[i] == tag) key->tables[i] = e;
  }
}

void GetTableExtent(const SfntAccess* key, int32_t index, uint32_t* offset, uint32_t* length) {
  *offset = 0;
  *length = 0;
  if (index < 0 || index >= kSfntTableCount) return;
  int32_t e = key->tables[index];
  if (e < 0) return;
  // An entry holds tag, checksum, offset and length, four bytes apiece.
  const uint8_t* entry = key->directory + 12 + 16 * e;
  *offset = Be32(entry + 8);
  *length = Be32(entry + 12);
}

SfntBytes FetchTableRange(const SfntAccess* key, int32_t offset, int32_t length, int32_t index, bool required) {
  uint32_t tableOffset, tableLength;
  GetTableExtent(key, index, &tableOffset, &tableLength);
  if (index < 0 || index >= kSfntTableCount || key->tables[index] < 0) {
    if (required) Raise(kScalerMissingTable, kMissingTable);
    return SfntBytes();
  }
  // A range outside the table, or a table beyond 31 bits, cannot be read.
  if (tableLength > 0x7FFFFFFFu || tableOffset > 0x7FFFFFFFu || offset < 0 ||
      static_cast<uint32_t>(offset) > tableLength)
    Raise(kScalerDataUnavailable, kCallbackFailed);
  if (length < 0) length = static_cast<int32_t>(tableLength) - offset;
  // The earlier test covered only the start of the range; this one covers its end.
  if (static_cast<int64_t>(offset) + length > tableLength) Raise(kScalerDataUnavailable, kCallbackFailed);
  // Must not reach getBytes, where length 0 means a glyph request instead of an empty range.
  if (length == 0) return SfntBytes();
  int64_t at = static_cast<int64_t>(tableOffset) + offset;
  // Two values that each fit 31 bits can still add up to more than the callback's offset can hold.
  if (at > 0x7FFFFFFF) Raise(kScalerDataUnavailable, kCallbackFailed);
  int32_t answered = length;
  const uint8_t* p = key->getBytes(static_cast<int32_t>(at), length, key->client, &answered);
  if (p == nullptr) Raise(kScalerDataUnavailable, kCallbackFailed);
  return SfntBytes(key, p, length);
}

SfntBytes FetchTable(const SfntAccess* key, int32_t index, bool required) {
  return FetchTableRange(key, 0, -1, index, required);
}

HorizontalMetrics ReadHorizontalMetrics(const SfntAccess* key, int32_t numberOfHMetrics, int32_t glyph) {
  SfntBytes hmtx = FetchTable(key, kTableHmtx, true);
  HorizontalMetrics m;
  if (numberOfHMetrics < 1) Raise(kScalerDataUnavailable, kShortData);
  if (glyph < numberOfHMetrics) {
    m.advanceWidth = hmtx.U16(4 * glyph);
    m.leftSideBearing = hmtx.S16(4 * glyph + 2);
  } else {
    // Later glyphs share the last long entry's advance and have 2-byte bearings after the long
    // entries. With 4 long entries, glyph 9 takes its advance at byte 12 and its bearing at 16 + 2
    // * 5 = 26.
    m.advanceWidth = hmtx.U16(4 * (numberOfHMetrics - 1));
    int64_t at = 4 * static_cast<int64_t>(numberOfHMetrics) + 2 * (static_cast<int64_t>(glyph) - numberOfHMetrics);
    if (at > 0x7FFFFFF0) Raise(kScalerDataUnavailable, kShortData);
    m.leftSideBearing = hmtx.S16(static_cast<int32_t>(at));
  }
  return m;
}

GlyphLocation LocateGlyph(const SfntAccess* key, int32_t glyph) {
  SfntBytes head = FetchTable(key, kTableHead, true);
  SfntBytes loca = FetchTable(key, kTableLoca, true);
  GlyphLocation g;
  // The upper bound keeps 4 * glyph + 4 within 32 bits.
  if (glyph < 0 || glyph > 0x3FFFFFF) Raise(kScalerDataUnavailable, kShortData);
  uint32_t a, b;
  if (head.S16(50) != 0) {
    a = loca.U32(4 * glyph);
    b = loca.U32(4 * glyph + 4);
  } else {
    // The short format stores half the offset: an entry of 16 means byte 32.
    a = 2u * loca.U16(2 * glyph);
    b = 2u * loca.U16(2 * glyph + 2);
  }
  g.offset = a;
  int64_t length = static_cast<int64_t>(b) - a;
  g.length = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(length);
  // Tests the 64-bit value, since the narrowing above can turn a large negative difference into a
  // positive length.
  if (length < 0) g.length = -1;
  return g;
}
