// Interim font table of the application: the document's table holds no
// recognised font yet, only the default font that index -1 gives (10
// points, the font database's default face, which is empty without a
// database). The default font lives outside every pool, so a word may keep
// it from one page to the next.
#pragma once
#include <cstdint>

struct kwFontRecord {
  int16_t index = -1;
  int16_t number = 0;
  char faceName[64] = {};
  int32_t style = 0;
  int16_t pointSize = 10;
  int16_t flags = 0;
};

class kwFontTable {
 public:
  // Index -1: the default font (made on first use); none for any other index yet.
  const kwFontRecord* GetFont(int32_t index);
  // Bit 0 of the font's flags (the default font for -1); 0 without a font.
  int32_t GetFontFlagBit0(int32_t index);
  // A font stands for itself until fonts are merged.
  int32_t ResolveIndex(int32_t index) const { return index; }

 private:
  kwFontRecord defaultFont_;
  bool defaultMade_ = false;
};

// The document's font table; reset with the recognizer's state.
kwFontTable& DocumentFontTable();
