// Test helpers for charstrings: a small assembler and disassembler of Type 1 charstring text, the Subrs and CharStrings of a font file, and AFM metrics.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Charstring text: numbers and operator names (hsbw, rmoveto, callsubr ...;
// cmd2 and esc3 are the undefined command 2 and escape 3).
Bytes Assemble(const std::string& text);
// Plain charstring bytes back to that text.
std::string Disassemble(const uint8_t* bytes, int32_t length);
void EncodeNumber(int64_t v, Bytes* out);

// The published eexec or charstring decryption from key r, dropping skip bytes.
Bytes DecryptBytes(const Bytes& in, uint16_t r, size_t skip);
// The charstring cipher (key 4330) over lenIV random bytes and the plain bytes.
Bytes EncryptCharString(const Bytes& plain, int32_t lenIV);

// The plain Subrs and CharStrings of a font file with binary eexec data (lenIV 4).
struct Type1FontData {
  std::vector<Bytes> subrs;
  std::map<std::string, Bytes> charStrings;
};
bool LoadType1(const std::string& path, Type1FontData* font);

struct AfmGlyph {
  int width;
  int box[4];
};
std::map<std::string, AfmGlyph> LoadAfm(const std::string& path);

// Bytes as a PostScript hexadecimal string.
std::string HexString(const Bytes& bytes);
