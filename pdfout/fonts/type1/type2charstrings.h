// Type 1 to Type 2 charstring conversion: one charstring interpreted (Subrs inline, flex and hint replacement
// recognised) and written in the compact Type 2 operators with its hints and masks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The plain (decrypted) Subrs of a font; an absent Subr is an empty entry with present false.
struct Type2SubrSet {
  std::vector<std::string> plain;
  std::vector<bool> present;
};

struct Type2CharString {
  std::vector<uint8_t> body;  // everything after the leading width operand
  int32_t width = 0;          // advance width, 16.16
  int32_t seacBase = -1;      // StandardEncoding codes of an accented glyph's parts
  int32_t seacAccent = -1;
};

// Bytes one charstring may read, its Subrs included, and all the charstrings of a font.
constexpr int64_t kType2MaxBytesRead = 1000000;
constexpr int64_t kType2MaxFontBytesRead = 256000000;

// Converts a plain Type 1 charstring. Throws CFFFatal ("bad charstring [glyph/font]\n" and the
// other fatal texts) when it cannot be converted; warnings are dropped. fontBytesLeft, when
// given, is the font's share of bytes still to read, lowered by what this charstring reads.
void ConvertCharStringToType2(const uint8_t* plain, size_t length, const Type2SubrSet& subrs,
                              const std::string& glyphName, const std::string& fontName, Type2CharString* out,
                              int64_t* fontBytesLeft = nullptr);

// Appends a Type 2 operand (16.16): an integer form when integral, else 255 and the 16.16 value.
void Type2Number(std::vector<uint8_t>* out, int64_t fixed);
