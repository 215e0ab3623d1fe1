// Interim font tables of the application, the job's and the document's: no
// font is recognized yet, so each holds only the default font that index -1
// gives (10 points, the font database's default face, which is empty
// without a database). The default font lives outside every pool, so a word
// may keep it from one page to the next. The stored form is the empty
// table's: version 4, no fonts, no aliases.
#pragma once
#include <cstdint>

#include "recognizer/framework/datastream.h"

constexpr int16_t kFontTableVersion = 4;

struct kwFontRecord {
  int16_t index = -1;
  int16_t number = 0;
  char faceName[64] = {};
  int32_t style = 0;
  int16_t pointSize = 10;
  int16_t flags = 0;
  // 1 for a fixed-pitch font.
  uint8_t fixedPitch = 0;
  // Set on a newly made record until the font is identified.
  uint8_t secondStyle = 1;
};

class kwFontTable {
 public:
  // Forgets every font; -100.
  Status Clear() { return kStatusOk; }
  // Index -1: the default font (made on first use); a test's font for
  // 0 .. count - 1 (SetTestFonts); none for any other index.
  const kwFontRecord* GetFont(int32_t index);
  // Test hook: the fonts of indexes 0 .. count - 1 (the array stays the
  // caller's and must outlive the table's use); null for none.
  void SetTestFonts(const kwFontRecord* fonts, int16_t count) {
    testFonts_ = fonts;
    testFontCount_ = fonts ? count : 0;
  }
  // Bit 0 of the font's flags (the default font for -1); 0 without a font.
  int32_t GetFontFlagBit0(int32_t index);
  // A font stands for itself until fonts are merged.
  int32_t ResolveIndex(int32_t index) const { return index; }
  // The font's flag byte: 1 for the default font (-1), 0 for an index without a font.
  uint8_t TestFontFlag(int32_t index) const { return index == -1 ? 1 : 0; }
  int16_t CountFonts() const { return 0; }
  // Header: version 4, the number of fonts and the number of indices (each
  // int16), then an int16 alias per index; 9016 when a write fails.
  Status Save(kwDataStream& stream) const;
  // 9016 when the header or an alias cannot be read, 9014 for another
  // version, a negative count or fonts this table cannot hold.
  Status Load(kwDataStream& stream);

 private:
  kwFontRecord defaultFont_;
  bool defaultMade_ = false;
  const kwFontRecord* testFonts_ = nullptr;
  int16_t testFontCount_ = 0;
};

// The document's font table and the job's; reset with the recognizer's state.
kwFontTable& DocumentFontTable();
kwFontTable& JobFontTable();
