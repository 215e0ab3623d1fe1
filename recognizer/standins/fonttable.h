// Interim font tables of the recognized fonts, the job's and the document's:
// no font is recognized yet, so each holds only its default font. Their
// stored form is the empty table's: version 4, no fonts, no aliases.
#pragma once
#include <cstdint>

#include "recognizer/framework/datastream.h"

constexpr int16_t kFontTableVersion = 4;

struct kwFontRecord {
  int16_t index = -1;
  int16_t number = 0;
  char faceName[64] = "Times New Roman";
  int32_t style = 0;
  int16_t pointSize = 10;
  int16_t flags = 0;
  uint8_t flagB = 1;
};

class kwFontTable {
 public:
  // Forgets every font; -100.
  Status Clear();
  // The font of an index: the default font for -1, none for any other.
  const kwFontRecord* GetFont(int16_t index) const;
  // The index a font was merged into: no font is merged.
  int16_t ResolveIndex(int16_t index) const { return index; }
  // The font's flag byte: 1 for the default font (-1), 0 for an index without a font.
  uint8_t TestFontFlag(int16_t index) const;
  // Bit 0 of the font's flags (the default font for -1).
  bool GetFontFlagBit0(int16_t index) const;
  int16_t CountFonts() const { return 0; }
  // Header: version 4, the number of fonts and the number of indices (each
  // int16), then an int16 alias per index; 9016 when a write fails.
  Status Save(kwDataStream& stream) const;
  // 9016 when the header or an alias cannot be read, 9014 for another
  // version, a negative count or fonts this table cannot hold.
  Status Load(kwDataStream& stream);

 private:
  kwFontRecord defaultFont_;
};

struct FontTableState {
  kwFontTable job;
  kwFontTable document;
};
FontTableState& FontTableGlobals();
void ResetFontTableState();
inline kwFontTable& JobFontTable() { return FontTableGlobals().job; }
inline kwFontTable& DocFontTable() { return FontTableGlobals().document; }
