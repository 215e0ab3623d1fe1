// Test helper: a Type 1 font file taken apart into its decrypted Subrs and charstrings.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Type1Charstrings {
  int32_t lenIV = 4;
  std::vector<std::string> subrs;                 // decrypted, lenIV bytes dropped
  std::map<std::string, std::string> charstrings; // by glyph name, decrypted
  // Numbers and number arrays of the private part (BlueValues, StdHW, ...),
  // by key without the slash; the first definition of each.
  std::map<std::string, std::vector<double>> privateValues;
};

// The published charstring cipher (start key 4330) undone, with the first
// lenIV bytes dropped (lenIV -1: no encryption).
std::string DecryptCharstringBytes(const std::string& cipher, int32_t lenIV);
// The charstring cipher applied with lenIV lead bytes of zero.
std::string EncryptCharstringBytes(const std::string& plain, int32_t lenIV);

// Reads a Type 1 font (PFA with hexadecimal or binary eexec, or PFB):
// answers false when the file is missing or its private part cannot be found.
bool ReadType1Charstrings(const std::string& path, Type1Charstrings* out);
// The same from the font's bytes.
bool ParseType1Charstrings(const std::string& bytes, Type1Charstrings* out);

// The disassembled text of a small font (FontName CsTest, the standard
// FontMatrix, StandardEncoding, lenIV 4) with the given Subrs and glyphs
// (bodies in t1disasm's form); .notdef is added.
std::string Type1FontText(const std::vector<std::string>& subrs, const std::map<std::string, std::string>& glyphs);

// Runs t1asm on the disassembled font text; false (with no output) when
// t1asm is not installed or refuses the text.
bool AssembleType1(const std::string& text, std::string* font);
bool HaveT1asm();

// The 256 glyph names of StandardEncoding, from the start-up PostScript.
const std::vector<std::string>& StandardEncodingNames();
