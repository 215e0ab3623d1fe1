// Font files and font data blocks: the kinds of watched font files, their records and the data read back from them.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

struct StreamRecord;
struct WatcherRecord;

// --- font data blocks ------------------------------------------------------------

constexpr uint32_t kFontDataOwnsBuffer = 0x1;

// The reference-counted byte block every consumer of font data receives.
struct FontDataBlock {
  FontDataBlock* link;  // pool link
  const uint8_t* data;
  uint32_t length;
  uint32_t flags;
  void* source;  // the "outline" entry shown (one use held), the shared dummy entry, or null
};

// With a buffer (or length 0) the block shows the buffer without owning it;
// with length > 0 and no buffer it owns a new one. limitcheck without memory.
FontDataBlock* NewFontDataBlock(uint32_t length, const uint8_t* buffer);
// The bytes of a font file by (offset, length), or item `offsetOrIndex`
// when length is 0. fontFile is the font-file record (a string). invalidfont
// outside the record, ioerror when the file cannot be read.
FontDataBlock* GetFontFileBlock(const PSObject& fontFile, uint32_t offsetOrIndex, uint32_t length);
// Drops the block's use of its entry, or frees an owned buffer; then the block.
void ReleaseFontFileBlock(FontDataBlock* block);

// --- font-file records --------------------------------------------------------------
// A string in VM: the header, count entries, then the file name and a zero.
// Item records (Type 1 charstrings) hold per entry its position, length and
// decryption state; segment records (data recording) hold per segment its
// position and the cumulative length after it (length | state << 16),
// closed by an entry (0xFFFFFFFF, total length).

// Font-file kinds.
constexpr uint8_t kFontKindCIDFont = 0;
constexpr uint8_t kFontKindType1 = 1;
constexpr uint8_t kFontKindTrueType = 42;

// Data formats (format word bits 8-15).
constexpr uint8_t kFontDataPlain = 0;
constexpr uint8_t kFontDataHex = 1;
constexpr uint8_t kFontDataEexecHex = 2;
constexpr uint8_t kFontDataEexecBinary = 3;

constexpr uint32_t kFontFormatDirect = 1u << 24;  // direct access allowed
constexpr uint32_t kFontFormatBinary = 1u << 25;  // the stream's binary flag
constexpr uint32_t kFontFormatSegments = 1u << 26;  // a segment record (data recording)

struct FontFileRecordHeader {
  uint32_t serial;   // one counter for all records
  uint16_t length;   // 12 + 8 x count
  uint16_t count;
  uint32_t format;   // kind in bits 0-7, data format in bits 8-15, flags above
};
static_assert(sizeof(FontFileRecordHeader) == 12);

struct FontFileRecordEntry {
  uint32_t position;
  uint16_t length;
  uint16_t state;
};
static_assert(sizeof(FontFileRecordEntry) == 8);

constexpr uint32_t kSegmentClosePosition = 0xFFFFFFFFu;

inline uint32_t SegmentEnd(const FontFileRecordEntry& e) { return e.length | (uint32_t(e.state) << 16); }

// A parsed view of a record string; false when the string is not one.
struct FontFileRecordView {
  FontFileRecordHeader header;
  const uint8_t* entries;  // count entries of 8 bytes (unaligned)
  const char* fileName;    // zero-terminated inside the string
};
bool ReadFontFileRecord(const PSObject& record, FontFileRecordView* out);
FontFileRecordEntry FontFileRecordEntryAt(const FontFileRecordView& view, uint32_t index);
// The total data length of a segment record (0 for an item record).
uint32_t FontFileRecordTotal(const FontFileRecordView& view);

// The font dictionary key of the font-file record ("disk-data entry").
PSObject FontFileRecordKey();

// A new record string in the allocation VM (limitcheck when count does not fit).
PSObject MakeFontFileRecord(uint32_t format, const FontFileRecordEntry* entries, uint32_t count, const char* fileName);

// --- kinds of font files -----------------------------------------------------------------

// A handler of the watcher's dispatch tables.
using WatchHandler = void (*)(WatcherRecord* w);
struct WatchTableEntry {
  uint16_t nameIndex;  // system-name index, or kWatchAnyName
  WatchHandler handler;  // null ends the table
};
constexpr uint16_t kWatchAnyName = 0x7FFF;

struct FontFileKind {
  FontFileKind* next;  // newest first
  uint8_t kind;
  const char* const* headerLines;  // null-terminated
  // Executable names, literal names, integer keys, boolean keys.
  const WatchTableEntry* tables[4];
  // The stream the recorded data are read from, over the font file's stream
  // (the data format says how); null keeps the file's own.
  StreamRecord* (*open)(StreamRecord* file, uint32_t format);
};

void RegisterFontFileKind(FontFileKind* kind);
void RegisterType1FontFileKind();
void RegisterCIDFontFileKind();
void RegisterType42FontFileKind();
// The kind whose header pattern starts the line, newest kind first; null
// when none does.
const FontFileKind* MatchFontFileHeader(const char* line);
// Pattern rules: a space matches one or more spaces or tabs, "#" one or more
// of "." and the digits; any other character itself.
bool FontHeaderMatches(const char* pattern, const char* line);
// Reads the first line of the watched stream and selects the kind; clears
// keep-watching without a match or when the stream cannot tell its position.
void DetectFontFileKind(WatcherRecord* w);

// Pops the operand and dictionary stacks down to the given depths.
void RestoreStackDepths(uint32_t operands, uint32_t dictionaries);

// --- data recording -----------------------------------------------------------------------

struct FontDataSegment {
  FontDataSegment* next;
  uint32_t length;
  uint32_t position;
};
// Records one item of n bytes of the stream (hexadecimal text when hex) into
// the segment list; even lengths for TrueType data. The bytes recorded, 0 on
// failure.
uint32_t RecordFontData(StreamRecord* s, uint32_t n, bool hex, bool canSeek, bool evenLengths,
                        FontDataSegment** head, FontDataSegment** tail);
void FreeFontDataSegments(FontDataSegment* head);

// --- parameters and start-up ----------------------------------------------------------------

constexpr int32_t kMaxOutlineCacheDefault = 65536;
// The "outline" cache's limit and use (MaxOutlineCache, CurOutlineCache).
int32_t OutlineCacheLimit();
int32_t OutlineCacheUsage();
void SetOutlineCacheLimit(int32_t limit);
// Drops every unused entry of both caches.
void PurgeFontFileCaches();

void InitFontFiles(InitReason reason);
