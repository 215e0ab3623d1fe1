// The font database: the buffered big-endian input, compact numbers, run arrays, Huffman-coded sequences, the name index, font records and widths.
#pragma once
#include <cstdint>

struct StreamRecord;

constexpr int32_t kFontDBGlyphCount = 528;

// Parser result codes.
constexpr int32_t kFontDBBadVersion = 63029;
constexpr int32_t kFontDBBadSelf = 63030;
constexpr int32_t kFontDBNotFound = 63031;
constexpr int32_t kFontDBNoMemory = 63032;
constexpr int32_t kFontDBBadFile = 63035;
// FontDBFindFont results.
constexpr int32_t kFontDBClosed = -2101;
constexpr int32_t kFontDBNameTooLong = -2100;
constexpr int32_t kFontDBUnknown = -223;
constexpr int32_t kFontDBUnreadable = -2102;

// One font entry as read; strings length-prefixed and terminated.
struct FontDBRecord {
  uint16_t version;
  uint16_t kind;  // 2
  uint32_t offset;
  uint16_t sections[9];
  uint16_t further[2];
  uint8_t glyphListSelector;
  uint8_t pairListSelector;
  uint32_t flags;
  uint32_t sharedPairs;
  uint8_t firstName[64];
  uint8_t prefixLength;
  uint8_t namePrefix[32];
  uint8_t secondName[32];
  uint8_t thirdName[32];
  uint8_t fourthName[6];
  int16_t nameValues[4];
  uint32_t nameWord;
  int16_t nameTail[2];  // copied into SubstFontMetrics
  int16_t counts[8];    // Multiple Master: masters, axes, named entries first
  uint8_t optionalNames[2][64];
  uint8_t fourBytes[4];
  int16_t threeBytes[3];
  int16_t bbox[4];  // llx lly urx ury
  uint32_t sixValues[6];
  int16_t capHeight, xHeight;
  int16_t ascent, descent;
  int16_t afterDescent[2];
  int16_t italicAngle;  // 8.8
  int16_t afterAngle[3];
  uint16_t oneValue;
  int16_t stems[4];  // StemV first, StemH third
  int16_t furtherValue;
  int16_t constant;  // 341
  int16_t twoValues[2];
  uint16_t seven0;
  int16_t seven1;
  uint8_t seven2;
  int16_t seven3;
  uint8_t seven4;
  uint16_t seven5;
  int16_t seven6;
  int16_t group1[2];
  int16_t group2[4];
  int16_t group3[4];
  int16_t missingWidth;
  int16_t s3Values[8];
  uint8_t groupCount;
  uint8_t groups[7][3];
  uint32_t table[64];
  int16_t masterValues[4];  // Multiple Master: the value before S6, then 0, 1000, 1000
};

// The metrics a faux font is written from.
struct SubstFontMetrics {
  uint32_t flags;
  int16_t nameTail[2];
  int16_t llx, ury, urx, lly;
  int16_t missingWidth;
  uint8_t unset[4];
  int16_t zero;
  int16_t stemV;
  int16_t stemH, capHeight, xHeight, furtherValue, ascent, descent;
  int16_t constant;
  int16_t twoValues[2];
  int16_t italicAngle;  // tenths of a degree
  int16_t afterAngle[3];
  int16_t widths[kFontDBGlyphCount];
};

// --- buffered input -------------------------------------------------------------
void FontDBAttachStream(StreamRecord* stream);
int32_t FontDBRead(StreamRecord* stream, int32_t count, void* destination);
void FontDBSeek(StreamRecord* stream, int32_t offset, int32_t mode);
int32_t FontDBTell(StreamRecord* stream);
uint8_t ReadFontDBByte(StreamRecord* stream);
int16_t ReadFontDBInt16(StreamRecord* stream);
uint16_t ReadFontDBUInt16(StreamRecord* stream);
uint32_t ReadFontDBUInt32(StreamRecord* stream);
int32_t ReadFontDBNumber(StreamRecord* stream);
void ReadFontDBRunArray(StreamRecord* stream, int32_t count, int32_t* values);
// The buffer takes the length byte, the bytes and a zero; fails beyond capacity.
int32_t ReadFontDBString(StreamRecord* stream, uint8_t* buffer, int32_t capacity);

// --- the database ----------------------------------------------------------------
// The file the database is opened from; null: the attach's path.
void SetFontDatabasePath(const char* path);
bool OpenFontDatabase();
void CloseFontDatabase();
// At the end of every job: the database closed, the substitute cache freed.
void EndFontDatabaseJob();
bool FontDBHasFont(const char* name, uint32_t* recordOffset);
// name: length-prefixed.
int32_t FontDBLookupName(const uint8_t* name, uint32_t* recordOffset);
// The short result: the third name (length byte, text, zero) and the flags
// byte after it (bit 0 record bit 6, bit 1 record bit 14).
int32_t FontDBFindFont(const char* name, uint8_t* shortResult, int32_t capacity);
bool FontDBReadRecordAt(uint32_t recordOffset, FontDBRecord* record);
FontDBRecord* FontDBGetFontRecord(const char* name, uint32_t* recordOffset);
int32_t ReadFontDBRecord(uint32_t recordOffset, FontDBRecord* record);
int32_t FontDBGetWidths(uint32_t recordOffset, int16_t** widths);
bool FontDBLoadGlyphNames();
const char* FontDBGlyphNames();
void FontDBFreeGlyphNames();
void FontDBGetSubstMetrics(const FontDBRecord* record, SubstFontMetrics* metrics);
int32_t Fixed88ToTenths(int16_t value);

// Test views: how often a glyph list was loaded since the open; the last parser code.
int32_t FontDBGlyphListLoads();
int32_t FontDBLastError();
// A buffer of a slot (grown, reused); null beyond 65516 bytes or without memory.
void* FontDBSlotBuffer(int32_t slot, int32_t size);
// Name-index search over any root slot (entry kind 1): 0 found, 1 not found.
int32_t LookupNameIndex(StreamRecord* stream, uint32_t rootSlotOffset, const uint8_t* name, uint32_t* value);
