// The tables a TrueType subset writes anew: checksums, cmap, post, name and a stand-in OS/2.
#pragma once
#include <cstdint>

// A table checksum: the sum of big-endian 32-bit words; bytes that do not
// fill a word are carried to the next call.
struct TableChecksum {
  uint32_t sum;
  uint8_t carry[4];
  int32_t carried;
};
void ResetTableChecksum(TableChecksum* c);
void AddTableChecksum(TableChecksum* c, const uint8_t* data, int32_t length);
// The sum with the carried bytes padded by zeros.
uint32_t TableChecksumValue(TableChecksum* c);

// The sum every whole TrueType file adds up to.
constexpr uint32_t kTrueTypeChecksumConstant = 0xB1B0AFBA;

// The glyph map of a subset: PDF code to glyph index.
struct SubsetGlyphMap {
  uint16_t glyphs[256];
  int32_t wide;      // a glyph index above 255 was entered
  int32_t lowCode;   // 65535 while empty
  int32_t highCode;  // 0 while empty
};

// Upper bounds of the built tables.
constexpr int32_t kMaxSubsetCmap = 20 + 522 + 8 * 256 + 24;
constexpr int32_t kMaxSubsetName = 102 + 11 * 255 + 14;
constexpr int32_t kSubsetPostLength = 32;
constexpr int32_t kSubsetOS2Length = 78;

// cmap: a Macintosh subtable (format 0, or 6 with wide entries) and a
// Windows format 4 subtable (0xF000 + code when symbolic). Answers the length.
int32_t BuildSubsetCmap(const SubsetGlyphMap* map, bool symbolic, int32_t macScript, uint8_t* out);
// post format 3.0 with the italic angle.
void BuildSubsetPost(float italicAngle, uint8_t out[kSubsetPostLength]);
// name: the PDF font name (at most 255 bytes used) as Macintosh and Windows records. Answers the length.
int32_t BuildSubsetName(const char* pdfName, bool symbolic, int32_t macScript, uint8_t* out);
// OS/2 version 0 made up from head's unitsPerEm and box.
void BuildStandInOS2(const uint8_t head[54], bool symbolic, const SubsetGlyphMap* map, uint8_t out[kSubsetOS2Length]);
// The Macintosh script of a Windows charset.
int32_t MacScriptOfCharset(int32_t charset);
