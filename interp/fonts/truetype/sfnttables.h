// sfnt data as the scaler sees it: the table directory, table fetches
// through the font's get-bytes procedure, and big-endian reads checked
// against the fetched length.
#pragma once
#include <cstdint>

// Scaler codes of table access.
constexpr int32_t kScalerDataUnavailable = 314;
constexpr int32_t kScalerMissingTable = 315;

// The known tables, by index.
enum SfntTableIndex : int32_t {
  kTableHead = 0,
  kTableHhea = 1,
  kTableLoca = 2,
  kTableMaxp = 3,
  kTableCvt = 4,
  kTablePrep = 5,
  kTableGlyf = 6,
  kTableGdir = 7,
  kTableHmtx = 8,
  kTableCmap = 9,
  kTableFpgm = 10,
  kSfntTableCount = 11,
};

// Answers the bytes at offset..offset+length of the sfnt data, or null.
// length 0 asks for the glyph whose index is offset (the GlyphDirectory
// route); its length is then stored in *answered. For other requests
// *answered is set to length.
using SfntGetBytes = const uint8_t* (*)(int32_t offset, int32_t length, void* client, int32_t* answered);
// Gives back a pointer that SfntGetBytes answered.
using SfntRelease = void (*)(const uint8_t* data, void* client);

// What table access needs of the scaler key.
struct SfntAccess {
  SfntGetBytes getBytes;
  SfntRelease release;  // null: nothing to give back
  void* client;
  // The copy of the table directory: the 12-byte offset table and the
  // 16-byte entries, as in the font.
  const uint8_t* directory;
  int32_t directoryLength;
  int32_t tables[kSfntTableCount];  // directory entry number, or -1
};

// Bytes fetched from the font; given back through the release procedure
// when it goes out of scope. Reads past the length raise 314.
class SfntBytes {
 public:
  SfntBytes() = default;
  SfntBytes(const SfntAccess* access, const uint8_t* data, int32_t length)
      : access_(access), data_(data), length_(length) {}
  SfntBytes(const SfntBytes&) = delete;
  SfntBytes& operator=(const SfntBytes&) = delete;
  SfntBytes(SfntBytes&& o) noexcept { *this = static_cast<SfntBytes&&>(o); }
  SfntBytes& operator=(SfntBytes&& o) noexcept;
  ~SfntBytes() { Release(); }

  void Release();
  const uint8_t* data() const { return data_; }
  int32_t length() const { return length_; }
  bool empty() const { return data_ == nullptr || length_ <= 0; }

  uint8_t U8(int32_t at) const;
  int8_t S8(int32_t at) const { return static_cast<int8_t>(U8(at)); }
  uint16_t U16(int32_t at) const;
  int16_t S16(int32_t at) const { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(int32_t at) const;
  // Raises 314 unless at..at+count lies inside the bytes.
  void Check(int32_t at, int32_t count) const;

 private:
  const SfntAccess* access_ = nullptr;
  const uint8_t* data_ = nullptr;
  int32_t length_ = 0;
};

// The table's tag as a 32-bit big-endian value ('head' is 0x68656164).
uint32_t SfntTableTag(int32_t index);

// Records the directory entry of each known table (-1 when absent); of a
// tag listed twice the first entry wins. A directory shorter than its
// table count says raises 314.
void FindTables(SfntAccess* key);
// Offset and length from the table's directory entry; 0 and 0 when absent.
void GetTableExtent(const SfntAccess* key, int32_t index, uint32_t* offset, uint32_t* length);
// The whole table. Absent: empty bytes, or 315 "sfnt: missing table" when
// required. A null answer raises 314 "sfnt: Callback for table failed".
SfntBytes FetchTable(const SfntAccess* key, int32_t index, bool required);
// length bytes from offset inside the table (-1: to the table's end).
SfntBytes FetchTableRange(const SfntAccess* key, int32_t offset, int32_t length, int32_t index, bool required);

struct HorizontalMetrics {
  uint16_t advanceWidth;
  int16_t leftSideBearing;
};
// From hmtx (required) for glyph, given hhea's numberOfHMetrics.
HorizontalMetrics ReadHorizontalMetrics(const SfntAccess* key, int32_t numberOfHMetrics, int32_t glyph);

struct GlyphLocation {
  uint32_t offset;  // inside glyf
  int32_t length;   // below 1: the empty glyph
};
// From head's indexToLocFormat and loca (both required).
GlyphLocation LocateGlyph(const SfntAccess* key, int32_t glyph);
