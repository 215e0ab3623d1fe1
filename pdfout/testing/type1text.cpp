// Test helpers for charstrings: a small assembler and disassembler of Type 1 charstring text, the Subrs and CharStrings of a font file, and AFM metrics.
#include "pdfout/testing/type1text.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Translates Type 1 charstrings between text and bytes, and reads glyph programs and metrics from
// font files for comparison. Assemble and Disassemble share one operator table, built on first
// use, in which codes starting with 12 are two-byte escapes. LoadType1 runs DecryptBytes twice:
// over the eexec part with key 55665, then over each charstring with key 4330. EncryptCharString
// is the inverse of that second step.
const std::map<std::string, std::vector<int>>& Operators() {
  static const std::map<std::string, std::vector<int>> ops = {
      {"hstem", {1}},         {"vstem", {3}},          {"vmoveto", {4}},        {"rlineto", {5}},
      {"hlineto", {6}},       {"vlineto", {7}},        {"rrcurveto", {8}},      {"closepath", {9}},
      {"callsubr", {10}},     {"return", {11}},        {"hsbw", {13}},          {"endchar", {14}},
      {"rmoveto", {21}},      {"hmoveto", {22}},       {"vhcurveto", {30}},     {"hvcurveto", {31}},
      {"dotsection", {12, 0}}, {"vstem3", {12, 1}},    {"hstem3", {12, 2}},     {"seac", {12, 6}},
      {"sbw", {12, 7}},       {"add", {12, 10}},       {"sub", {12, 11}},       {"div", {12, 12}},
      {"callothersubr", {12, 16}}, {"pop", {12, 17}},  {"mul", {12, 24}},       {"dup", {12, 26}},
      {"exch", {12, 27}},     {"put", {12, 28}},       {"get", {12, 29}},       {"ifelse", {12, 30}},
      {"setcurrentpoint", {12, 33}}, {"cmd2", {2}},    {"esc3", {12, 3}},
  };
  return ops;
}

}  // namespace

// Picks the shortest form that holds the number. 1000 gives 892 after subtracting 108, so the
// bytes are 250 and 124; -1000 gives 254 and 124. Beyond 1131 either way it takes 255 and four
// bytes, high byte first: 2000 becomes 255 0 0 7 208. Bits above the 32nd are dropped.
void EncodeNumber(int64_t v, Bytes* out) {
  if (v >= -107 && v <= 107) {
    out->push_back(static_cast<uint8_t>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    out->push_back(static_cast<uint8_t>(247 + ((v - 108) >> 8)));
    out->push_back(static_cast<uint8_t>((v - 108) & 0xff));
  } else if (v >= -1131 && v <= -108) {
    out->push_back(static_cast<uint8_t>(251 + ((-v - 108) >> 8)));
    out->push_back(static_cast<uint8_t>((-v - 108) & 0xff));
  } else {
    auto u = static_cast<uint32_t>(v);
    out->push_back(255);
    for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(u >> s));
  }
}

Bytes Assemble(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string t;
  while (in >> t) {
    auto it = Operators().find(t);
    if (it != Operators().end()) {
      for (int b : it->second) out.push_back(static_cast<uint8_t>(b));
    } else {
      // A word that is no operator must be a number, since std::stoll throws on anything else. "0
      // 500 hsbw" assembles to 139 248 136 13.
      EncodeNumber(std::stoll(t), &out);
    }
  }
  return out;
}

// The bytes must end on a whole number or operator, because following bytes are read without
// comparing i with n. An unknown operator prints as "?", which Assemble cannot take back.
std::string Disassemble(const uint8_t* p, int32_t n) {
  std::map<std::vector<int>, std::string> names;
  for (const auto& [name, code] : Operators()) names[code] = name;
  std::string s;
  for (int32_t i = 0; i < n;) {
    uint8_t b = p[i++];
    int64_t v;
    if (b >= 32 && b <= 246) {
      v = b - 139;
    } else if (b >= 247 && b <= 250) {
      v = (b - 247) * 256 + p[i++] + 108;
    } else if (b >= 251 && b <= 254) {
      v = -(b - 251) * 256 - p[i++] - 108;
    } else if (b == 255) {
      // The bytes are widened to unsigned before shifting, so a high bit cannot overflow int; the
      // final cast restores the sign.
      v = static_cast<int32_t>((uint32_t(p[i]) << 24) | (uint32_t(p[i + 1]) << 16) | (uint32_t(p[i + 2]) << 8) | p[i + 3]);
      i += 4;
    } else {
      std::vector<int> code{b};
      if (b == 12) code.push_back(p[i++]);
      if (!s.empty()) s += ' ';
      s += names.count(code) ? names[code] : "?";
      continue;
    }
    if (!s.empty()) s += ' ';
    s += std::to_string(v);
  }
  return s;
}


Bytes DecryptBytes(const Bytes& in, uint16_t r, size_t skip) {
  Bytes out;
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t c = in[i];
    auto p = static_cast<uint8_t>(c ^ (r >> 8));
    // The next key depends on the cipher byte, so skipped lead bytes must still pass through here.
    // The cast keeps the key modulo 65536.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    if (i >= skip) out.push_back(p);
  }
  return out;
}

bool LoadType1(const std::string& path, Type1FontData* font) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t e = file.find("eexec");
  if (e == std::string::npos) return false;
  size_t start = e + 5;
  while (start < file.size() && (file[start] == '\r' || file[start] == '\n')) ++start;
  // The bytes are decrypted as they stand, with no hex decoding. Clear text after the encrypted
  // part is included and turns into noise.
  Bytes cipher(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
  Bytes plainBytes = DecryptBytes(cipher, 55665, 4);
  std::string plain(plainBytes.begin(), plainBytes.end());
  // The length, not a delimiter, ends the data, as binary bytes may look like anything. In "dup 0
  // 15 RD " starting at 0, at is 6, rd is 11, the data fills 12 to 26 and next is 27. Four lead
  // bytes are assumed.
  auto readBlock = [&](size_t at, size_t* next) {
    // "len RD <binary>" at `at` (after the number)
    size_t sp = plain.find(' ', at);
    size_t len = std::stoul(plain.substr(at, sp - at));
    size_t rd = plain.find(' ', sp + 1);
    Bytes cs(plain.begin() + static_cast<std::ptrdiff_t>(rd + 1), plain.begin() + static_cast<std::ptrdiff_t>(rd + 1 + len));
    *next = rd + 1 + len;
    return DecryptBytes(cs, 4330, 4);
  };
  size_t p = plain.find("/Subrs");
  if (p == std::string::npos) return false;
  while ((p = plain.find("dup ", p)) != std::string::npos && p < plain.find("/CharStrings")) {
    size_t sp = plain.find(' ', p + 4);
    size_t index = std::stoul(plain.substr(p + 4, sp - p - 4));
    size_t next;
    Bytes subr = readBlock(sp + 1, &next);
    // Subrs may come in any order; numbers not seen stay empty, and a repeated one replaces the
    // earlier.
    if (font->subrs.size() <= index) font->subrs.resize(index + 1);
    font->subrs[index] = subr;
    p = next;
  }
  p = plain.find("/CharStrings");
  // Starting at "begin" keeps /CharStrings itself from being taken as a glyph name.
  p = plain.find("begin", p);
  while ((p = plain.find('/', p)) != std::string::npos) {
    size_t sp = plain.find(' ', p);
    std::string name = plain.substr(p + 1, sp - p - 1);
    // A glyph entry has a length right after its name; the first name without one ends the list.
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(plain[sp + 1]))) break;
    size_t next;
    font->charStrings[name] = readBlock(sp + 1, &next);
    p = next;
  }
  return !font->charStrings.empty();
}

std::map<std::string, AfmGlyph> LoadAfm(const std::string& path) {
  std::map<std::string, AfmGlyph> glyphs;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("C ", 0) != 0) continue;
    AfmGlyph g{};
    std::string name;
    std::istringstream fields(line);
    std::string t;
    while (fields >> t) {
      // Each key consumes its values, so a glyph named B in "N B ;" is not mistaken for the box
      // key.
      if (t == "WX") fields >> g.width;
      if (t == "N") fields >> name;
      if (t == "B") fields >> g.box[0] >> g.box[1] >> g.box[2] >> g.box[3];
    }
    glyphs[name] = g;
  }
  return glyphs;
}


Bytes EncryptCharString(const Bytes& plain, int32_t lenIV) {
  // The lead bytes are filler that decryption skips; LoadType1 expects four. A lenIV of zero or
  // less adds none, but the data is still encrypted. The first filler byte becomes 0x5a ^ 0x10 =
  // 0x4a.
  Bytes withIV(static_cast<size_t>(lenIV > 0 ? lenIV : 0), 0x5a);
  withIV.insert(withIV.end(), plain.begin(), plain.end());
  uint16_t r = 4330;
  Bytes out;
  for (uint8_t p : withIV) {
    auto c = static_cast<uint8_t>(p ^ (r >> 8));
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    out.push_back(c);
  }
  return out;
}

std::string HexString(const Bytes& bytes) {
  std::string s = "<";
  for (uint8_t c : bytes) {
    // Room for two digits and the terminating zero; no bytes at all give "<>".
    char h[3];
    std::snprintf(h, sizeof h, "%02x", c);
    s += h;
  }
  return s + ">";
}
