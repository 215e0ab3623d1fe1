// Test helper: a Type 1 font file taken apart into its decrypted Subrs and charstrings.
#include "tests/type1text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {

// Takes Type 1 fonts apart, and builds small ones, for tests. Reading runs from raw bytes through
// PFB joining and the eexec layer to a token scan, which cuts out each binary charstring by its
// stated length and undoes the second, inner cipher. The two layers share one cipher and differ
// only in start key and in the number of lead bytes dropped. In the other direction, font text is
// composed and handed to the external t1asm, whose result can go back through the parser. Glyph
// names by code come from the interpreter's own PostScript source.
std::string Decrypt(const std::string& cipher, uint16_t r, size_t skip) {
  std::string out;
  out.reserve(cipher.size());
  for (unsigned char c : cipher) {
    out.push_back(static_cast<char>(c ^ (r >> 8)));
    // The key is fed by the cipher byte, not the plain one, so decoding has to start at the first
    // byte even though the lead bytes are thrown away afterwards. The cast keeps the key to 16
    // bits.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  // Input no longer than the lead bytes gives an empty string; substr would throw for a skip
  // beyond the end.
  return skip >= out.size() ? std::string() : out.substr(skip);
}

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = std::tolower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// PFB segments joined; any other file as it is.
std::string Unsegment(const std::string& bytes) {
  if (bytes.size() < 6 || static_cast<unsigned char>(bytes[0]) != 0x80) return bytes;
  std::string out;
  size_t i = 0;
  // Each segment is 0x80, a type byte, a four-byte length with the low byte first, then the data.
  // Length bytes 10 02 00 00 mean 0x0210 = 528 bytes. Type 3 ends the file and has no length.
  while (i + 2 <= bytes.size() && static_cast<unsigned char>(bytes[i]) == 0x80) {
    int type = static_cast<unsigned char>(bytes[i + 1]);
    if (type == 3 || i + 6 > bytes.size()) break;
    uint32_t len = 0;
    for (int k = 0; k < 4; ++k) len |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 2 + k])) << (8 * k);
    i += 6;
    // A segment that claims more bytes than remain ends the walk, and only the segments before it
    // are returned.
    if (i + len > bytes.size()) break;
    out += bytes.substr(i, len);
    i += len;
  }
  return out;
}

bool IsDelimiter(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '(' || c == ')' || c == '<' || c == '>' || c == '%';
}

// Accepts one optional sign and then at least one digit; a sign alone is no integer.
bool IsInteger(const std::string& t) {
  if (t.empty()) return false;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  return true;
}

}  // namespace

std::string DecryptCharstringBytes(const std::string& cipher, int32_t lenIV) {
  if (lenIV < 0) return cipher;
  return Decrypt(cipher, 4330, static_cast<size_t>(lenIV));
}

std::string EncryptCharstringBytes(const std::string& plain, int32_t lenIV) {
  std::string in(static_cast<size_t>(lenIV < 0 ? 0 : lenIV), '\0');
  in += plain;
  // A negative lenIV means plain storage, so the text goes back unchanged, matching
  // DecryptCharstringBytes.
  if (lenIV < 0) return plain;
  std::string out;
  uint16_t r = 4330;
  for (unsigned char p : in) {
    unsigned char c = static_cast<unsigned char>(p ^ (r >> 8));
    // The key advances with the cipher byte just made, the same byte the decoder sees, which keeps
    // both sides in step.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// "/Key number" and "/Key [numbers]" of the private part.
static void ReadPrivateValues(const std::string& text, Type1Charstrings* out) {
  size_t p = 0;
  while ((p = text.find('/', p)) != std::string::npos) {
    // Stepping past the slash before anything else makes each search start further on, so the loop
    // ends even for a key without a value.
    size_t k = ++p;
    while (p < text.size() && !IsDelimiter(text[p])) ++p;
    std::string key = text.substr(k, p - k);
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    bool array = p < text.size() && (text[p] == '[' || text[p] == '{');
    if (array) ++p;
    std::vector<double> values;
    while (p < text.size()) {
      while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
      char* end = nullptr;
      double v = std::strtod(text.c_str() + p, &end);
      // strtod not moving means no number here: a closing bracket, a word or the end of the text.
      // So "/BlueValues [-15 0 700 715]" gives four values, while a procedure body such as
      // "{string currentfile" gives none and its key is not stored.
      if (end == text.c_str() + p) break;
      values.push_back(v);
      p = static_cast<size_t>(end - text.c_str());
      if (!array) break;
    }
    if (!values.empty() && !key.empty() && !out->privateValues.count(key)) out->privateValues[key] = values;
  }
}

bool ParseType1Charstrings(const std::string& raw, Type1Charstrings* out) {
  std::string bytes = Unsegment(raw);
  size_t e = bytes.find("eexec");
  if (e == std::string::npos) return false;
  size_t i = e + 5;
  while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
  std::string cipher;
  bool hex = i + 4 <= bytes.size();
  // Four hexadecimal digits in a row mean the hexadecimal form. The Type 1 format requires a
  // binary section to have a non-hexadecimal byte among its first four, so the two cannot be
  // confused.
  for (size_t k = 0; hex && k < 4; ++k) hex = HexValue(bytes[i + k]) >= 0;
  if (hex) {
    int hi = -1;
    for (size_t k = i; k < bytes.size(); ++k) {
      int v = HexValue(bytes[k]);
      if (v < 0) {
        if (std::isspace(static_cast<unsigned char>(bytes[k]))) continue;
        // The first character that is neither a digit nor white space ends the data. In the usual
        // trailer that is the "l" of "cleartomark"; the zeros before it are decoded too, and a
        // digit left without a partner is dropped.
        break;
      }
      if (hi < 0) {
        hi = v;
      } else {
        cipher.push_back(static_cast<char>(hi * 16 + v));
        hi = -1;
      }
    }
  } else {
    cipher = bytes.substr(i);
  }
  std::string plain = Decrypt(cipher, 55665, 4);

  *out = Type1Charstrings();
  // Stops before the Subrs, so that binary charstring data is not searched for keys. Without
  // "/Subrs", find gives npos and the whole text is taken.
  ReadPrivateValues(plain.substr(0, plain.find("/Subrs")), out);
  bool inCharStrings = false;
  bool inSubrs = false;
  std::vector<std::string> tokens;  // the last few tokens
  size_t p = 0;
  while (p < plain.size()) {
    char c = plain[p];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++p;
      continue;
    }
    if (c == '%') {
      while (p < plain.size() && plain[p] != '\n' && plain[p] != '\r') ++p;
      continue;
    }
    size_t start = p;
    if (c == '/') ++p;
    if (p < plain.size() && (plain[p] == '[' || plain[p] == ']' || plain[p] == '{' || plain[p] == '}')) {
      ++p;
    } else {
      while (p < plain.size() && !IsDelimiter(plain[p])) ++p;
    }
    if (p == start) ++p;  // a delimiter of its own: ( ) < > and the like
    std::string tok = plain.substr(start, p - start);
    if (tok == "/lenIV" || tok == "/Subrs" || tok == "/CharStrings") {
      if (tok == "/Subrs") inSubrs = true, inCharStrings = false;
      if (tok == "/CharStrings") inCharStrings = true, inSubrs = false;
    }
    // lenIV has to be known before the first charstring, since each one is decrypted as soon as it
    // is met; until then the default of 4 holds.
    if (!tokens.empty() && tokens.back() == "/lenIV" && IsInteger(tok))
      out->lenIV = std::atoi(tok.c_str());
    // Works on "dup 5 23 RD" and "/A 45 RD": the last token is the byte count, the one before it
    // the Subr number or glyph name. The definition of the operator itself arrives as "/RD" and
    // does not match.
    if ((tok == "RD" || tok == "-|") && tokens.size() >= 2 && IsInteger(tokens.back())) {
      size_t len = static_cast<size_t>(std::atol(tokens.back().c_str()));
      size_t b = p + 1;  // one space after the token
      if (b + len > plain.size()) return false;
      std::string cs = DecryptCharstringBytes(plain.substr(b, len), out->lenIV);
      const std::string& key = tokens[tokens.size() - 2];
      if (inCharStrings && !key.empty() && key[0] == '/') {
        out->charstrings[key.substr(1)] = cs;
      } else if (inSubrs && IsInteger(key)) {
        size_t index = static_cast<size_t>(std::atol(key.c_str()));
        // Subrs may come in any order or with gaps; numbers not defined stay empty strings.
        if (index >= out->subrs.size()) out->subrs.resize(index + 1);
        out->subrs[index] = cs;
      }
      // Jumps over the binary bytes, which could otherwise look like delimiters, comments or
      // names.
      p = b + len;
      tokens.clear();
      continue;
    }
    tokens.push_back(tok);
    // Four tokens are enough, as the tests above look back at most two.
    if (tokens.size() > 4) tokens.erase(tokens.begin());
  }
  // A private part that yields Subrs but no glyph counts as a failure.
  return !out->charstrings.empty();
}

bool ReadType1Charstrings(const std::string& path, Type1Charstrings* out) {
  std::string bytes = ReadHostFile(path);
  if (bytes == "<missing>") return false;
  return ParseType1Charstrings(bytes, out);
}

std::string Type1FontText(const std::vector<std::string>& subrs, const std::map<std::string, std::string>& glyphs) {
  std::ostringstream t;
  t << "%!PS-AdobeFont-1.0: CsTest 001.000\n"
       "11 dict begin\n/FontName /CsTest def\n/FontType 1 def\n/PaintType 0 def\n"
       "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 1000 1000} readonly def\n"
       "/Encoding StandardEncoding def\ncurrentdict end\ncurrentfile eexec\n"
       "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
       "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/lenIV 4 def\n"
       "/password 5839 def\n/MinFeature {16 16} def\n";
  t << "/Subrs " << subrs.size() << " array\n";
  for (size_t i = 0; i < subrs.size(); ++i) t << "dup " << i << " {\n" << subrs[i] << "\n} NP\n";
  // The dictionary size is one more than the given glyphs, to leave room for the .notdef written
  // next.
  t << "ND\n2 index /CharStrings " << glyphs.size() + 1 << " dict dup begin\n";
  t << "/.notdef {\n0 500 hsbw\nendchar\n} ND\n";
  for (const auto& [name, body] : glyphs) t << "/" << name << " {\n" << body << "\n} ND\n";
  t << "end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\n"
       "mark currentfile closefile\ncleartomark\n";
  return t.str();
}

bool HaveT1asm() { return std::system("command -v t1asm >/dev/null 2>&1") == 0; }

bool AssembleType1(const std::string& text, std::string* font) {
  // Cleared first, so a missing t1asm or a refused text leaves the caller with an empty font.
  font->clear();
  if (!HaveT1asm()) return false;
  TempFolder dir;
  dir.Write("font.txt", text);
  // The -a option asks for PFA output, so the parser meets the hexadecimal form of eexec here.
  std::string cmd = "t1asm -a '" + dir.At("font.txt") + "' '" + dir.At("font.pfa") + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return false;
  *font = dir.Read("font.pfa");
  return *font != "<missing>";
}

const std::vector<std::string>& StandardEncodingNames() {
  // Built on the first call and kept for the whole run, including an empty result when the table
  // is not found.
  static std::vector<std::string> names = [] {
    std::vector<std::string> v;
    std::string text = ReadHostFile(SourceDir() + "/interp/ps/fonts.ps");
    size_t s = text.find("/StandardEncoding [");
    if (s == std::string::npos) return v;
    size_t e = text.find(']', s);
    // 19 is the length of "/StandardEncoding [", so the slice starts just after the bracket. Names
    // are split at white space, and a name's position in the vector is its character code.
    std::istringstream in(text.substr(s + 19, e - s - 19));
    std::string name;
    while (in >> name)
      if (name[0] == '/') v.push_back(name.substr(1));
    return v;
  }();
  return names;
}
