// The Type 1 font file reader of the CFF converter: tokens, eexec and the keys it needs.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class T1TokenType { End, Integer, Real, Name, ImmediateName, String, HexString, A85String, Dict, Array, Proc, Other };

// The text of a token is text[pos, pos + len): a name without its slashes, a
// string between its brackets, an array or procedure with its brackets.
struct T1Token {
  T1TokenType type = T1TokenType::End;
  size_t pos = 0;
  size_t len = 0;
};

// A stretch of binary data in the font text (a Subr or a charstring, still encrypted).
struct T1Span {
  size_t pos = 0;
  int32_t len = -1;  // -1: absent
};

struct T1CharString {
  std::string name;
  T1Span data;
};

constexpr int32_t kT1DictKeyCount = 32;  // the DICT key table (cffdict.h)

struct T1FontFile {
  std::string text;  // clear text, then the decrypted eexec part
  std::string fontName;
  std::array<T1Token, kT1DictKeyCount> values{};  // End: not met
  bool erodeStdVW = false;
  T1Token erodeValue;  // the sixteenth element of Erode
  int32_t lenIV = 4;
  std::vector<T1Span> subrs;
  bool standardEncoding = false;
  std::array<std::string, 256> encoding;  // glyph names by code, empty for none
  std::vector<T1CharString> charStrings;  // in file order

  std::string_view Text(const T1Token& t) const { return std::string_view(text).substr(t.pos, t.len); }
};

// Reads a Type 1 font program (clear text, then a binary or hex eexec part).
// Throws CFFFatal with the reason when the font cannot be read.
void ReadType1FontFile(const uint8_t* data, size_t length, T1FontFile* out);

// Decodes the escapes of a string token's text.
std::string T1StringText(std::string_view raw);
