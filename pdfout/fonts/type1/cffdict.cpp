// CFF DICT data: the key table of the converter, DICT numbers and strings.
#include "pdfout/fonts/type1/cffdict.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "pdfout/fonts/type1/cffreader.h"
#include "pdfout/fonts/type1/cfferror.h"
#include "pdfout/fonts/type1/cffstandard.h"

using K = CFFValueKind;

// Turns the dictionary values gathered from a Type 1 font into the bytes of the CFF Top and
// Private DICTs. BuildCFFDicts walks the key table in order, WriteValue checks a token against its
// key's kind, and the number writers append operands before the operator. Text values become SIDs
// through CFFStrings, which the caller owns and which grows along the way. A row's position is
// shared state: T1FontFile::values uses the same index, and kCFFFirstPrivateKey splits the rows
// between the two DICTs, so rows cannot be moved freely. Bad values end the conversion through
// CFFFail.
const CFFDictKey kCFFDictKeys[kCFFDictKeyCount] = {
    {"version", false, 0, K::StringId, nullptr},
    {"Notice", false, 1, K::NoticeString, nullptr},
    {"FullName", false, 2, K::StringId, nullptr},
    {"FamilyName", false, 3, K::StringId, nullptr},
    {"Weight", false, 4, K::StringId, nullptr},
    {"isFixedPitch", false, 0x0c01, K::Boolean, "false"},
    {"ItalicAngle", false, 0x0c02, K::Number, "0"},
    {"UnderlinePosition", false, 0x0c03, K::Number, "-100"},
    {"UnderlineThickness", false, 0x0c04, K::Number, "50"},
    {"BaseFontName", false, 0x0c16, K::StringId, nullptr},
    {"BaseFontBlend", false, 0x0c17, K::DeltaArray, nullptr},
    {"FontBBox", false, 5, K::NumberArray, nullptr},
    {"PaintType", false, 0x0c05, K::Number, "0"},
    {"FontMatrix", false, 0x0c07, K::SixNumbers, "0.001 0 0 0.001 0 0"},
    {"UniqueID", false, 13, K::Number, nullptr},
    {"StrokeWidth", false, 0x0c08, K::Number, "0"},
    {"BlueValues", true, 6, K::DeltaArray, nullptr},
    {"OtherBlues", true, 7, K::DeltaArray, nullptr},
    {"FamilyBlues", true, 8, K::DeltaArray, nullptr},
    {"FamilyOtherBlues", true, 9, K::DeltaArray, nullptr},
    {"BlueScale", true, 0x0c09, K::Number, "0.039625"},
    {"BlueShift", true, 0x0c0a, K::Number, "7"},
    {"BlueFuzz", true, 0x0c0b, K::Number, "1"},
    {"StdHW", true, 10, K::DeltaArray, nullptr},
    {"StdVW", true, 11, K::DeltaArray, nullptr},
    {"StemSnapH", true, 0x0c0c, K::DeltaArray, nullptr},
    {"StemSnapV", true, 0x0c0d, K::DeltaArray, nullptr},
    {"ForceBold", true, 0x0c0e, K::BooleanOrArray, "false"},
    {"ForceBoldThreshold", true, 0x0c0f, K::Number, "0"},
    {"LanguageGroup", true, 0x0c11, K::Number, "0"},
    {"ExpansionFactor", true, 0x0c12, K::Number, "0.06"},
    {"initialRandomSeed", true, 0x0c13, K::Number, "0"},
};

// Returns the row number in the key table, which is also the slot in T1FontFile::values, or -1 for
// an unknown name. The map is built on the first call; its views point at string literals, so they
// stay valid.
int32_t CFFDictKeyIndex(std::string_view name) {
  static const std::unordered_map<std::string_view, int32_t> index = [] {
    std::unordered_map<std::string_view, int32_t> m;
    for (int32_t i = 0; i < kCFFDictKeyCount; ++i) m.emplace(kCFFDictKeys[i].name, i);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? -1 : it->second;
}

namespace {

const std::unordered_map<std::string_view, int32_t>& StandardSIDs() {
  static const std::unordered_map<std::string_view, int32_t> m = [] {
    std::unordered_map<std::string_view, int32_t> r;
    for (int32_t i = 0; i < kCFFStandardStringCount; ++i) r.emplace(kCFFStandardStrings[i], i);
    return r;
  }();
  return m;
}

}  // namespace

// Standard strings are searched first, so a text among them gets its predefined SID and takes no
// custom slot.
int32_t CFFStrings::Find(std::string_view text) const {
  const auto& standard = StandardSIDs();
  if (auto it = standard.find(text); it != standard.end()) return it->second;
  auto it = index_.find(text);
  return it == index_.end() ? -1 : it->second;
}

int32_t CFFStrings::Add(std::string_view text) {
  int32_t sid = Find(text);
  if (sid >= 0) return sid;
  // A size equal to the difference still passes, which makes 65535 the last SID given out.
  if (custom_.size() > 65535 - kCFFStandardStringCount) CFFFail("limitcheck: too many strings\n");  // SIDs are 16 bits
  // Custom SIDs continue after the standard ones in order of adding: custom_[n] has SID
  // kCFFStandardStringCount + n. Reordering custom_ would break SIDs already written into a DICT.
  sid = kCFFStandardStringCount + static_cast<int32_t>(custom_.size());
  custom_.emplace_back(text);
  index_.emplace(std::string(text), sid);
  return sid;
}

// The ranges must match the branches of CFFDictInteger: 107 takes 1 byte, 108 takes 2, 1132 takes
// 3 and 32768 takes 5.
int32_t CFFDictIntegerSize(int64_t v) {
  if (v >= -107 && v <= 107) return 1;
  if (v >= -1131 && v <= 1131) return 2;
  if (v >= -32768 && v <= 32767) return 3;
  return 5;
}

// Picks the shortest integer form by testing the narrowest range first.
void CFFDictInteger(std::vector<uint8_t>* out, int64_t v) {
  if (v >= -107 && v <= 107) {
    out->push_back(static_cast<uint8_t>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    // 1000 becomes 892, which is 3 * 256 + 124, so the bytes are 250 and 124.
    v -= 108;
    out->push_back(static_cast<uint8_t>(v / 256 + 247));
    out->push_back(static_cast<uint8_t>(v % 256));
  } else if (v >= -1131 && v <= -108) {
    // The magnitude is stored and the first byte carries the sign: -1000 also gives 892, written
    // as 254 and 124.
    v = -v - 108;
    out->push_back(static_cast<uint8_t>(v / 256 + 251));
    out->push_back(static_cast<uint8_t>(v % 256));
  } else if (v >= -32768 && v <= 32767) {
    // Two's complement, high byte first: -2000 is 0xf830 and goes out as 28, 0xf8, 0x30.
    uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
    out->push_back(28);
    out->push_back(static_cast<uint8_t>(u >> 8));
    out->push_back(static_cast<uint8_t>(u));
  } else {
    // The check must come before the narrowing cast, which would otherwise drop the high bits
    // silently.
    if (v < INT32_MIN || v > INT32_MAX) CFFFail("limitcheck: DICT number out of range\n");
    uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
    out->push_back(29);
    for (int32_t s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(u >> s));
  }
}

void CFFDictNumber(std::vector<uint8_t>* out, double value) {
  // from_chars accepts "inf" and "nan", so an array element can arrive here as one; a DICT real
  // has no nibbles for them.
  if (!std::isfinite(value)) CFFFail("bad number in DICT\n");
  // Integral values take the integer form, so 50.0 is written as 50. Larger magnitudes fall
  // through to the real form.
  if (value == std::floor(value) && std::fabs(value) <= 2147483647.0) {
    CFFDictInteger(out, static_cast<int64_t>(value));
    return;
  }
  char text[48];
  auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  std::string_view s(text, static_cast<size_t>(r.ptr - text));
  // The zero before the point is dropped to save a nibble: 0.039625 becomes ".039625", nibbles a 0
  // 3 9 6 2 5 f, bytes 30, 0xa0, 0x39, 0x62, 0x5f. A negative value keeps its zero, since the text
  // starts with the sign.
  if (!s.empty() && s[0] == '0') s.remove_prefix(1);
  std::vector<uint8_t> nibbles;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      nibbles.push_back(static_cast<uint8_t>(c - '0'));
    } else if (c == '.') {
      nibbles.push_back(0xa);
    } else if (c == '-') {
      nibbles.push_back(0xe);
    } else if (c == 'e') {
      // "e-" is a single nibble, so the sign is consumed with it: "1e-05" gives 1 c 0 5. A plus
      // sign has no nibble and is skipped.
      if (i + 1 < s.size() && s[i + 1] == '-') {
        nibbles.push_back(0xc);
        ++i;
      } else {
        nibbles.push_back(0xb);
        if (i + 1 < s.size() && s[i + 1] == '+') ++i;
      }
    }
  }
  // One 0xf ends the number; a second fills the last byte when the count is odd.
  nibbles.push_back(0xf);
  if (nibbles.size() % 2) nibbles.push_back(0xf);
  out->push_back(30);
  for (size_t i = 0; i < nibbles.size(); i += 2) out->push_back(static_cast<uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
}

void CFFDictOperator(std::vector<uint8_t>* out, int32_t op) {
  // Two-byte operators carry the escape 12 in their high byte: 0x0c07 is written as 12, 7.
  if (op >= 0x0c00) {
    out->push_back(12);
    out->push_back(static_cast<uint8_t>(op & 0xff));
  } else {
    out->push_back(static_cast<uint8_t>(op));
  }
}

namespace {

[[noreturn]] void BadValue(const CFFDictKey& key) { CFFFail(std::string("/") + key.name + ": bad value\n"); }

bool ParseNumber(std::string_view s, double* v) {
  // PostScript allows a leading plus, but from_chars rejects it.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  // The whole text must be used up, so "12x" fails rather than reading as 12.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The elements of an array or procedure text, split at blanks and brackets.
std::vector<std::string_view> Elements(std::string_view s) {
  // Nesting is flattened, so "[1 [2 3]]" gives 1, 2, 3. The views point into the text passed in,
  // which must outlive them.
  std::vector<std::string_view> out;
  size_t i = 0;
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0' || c == '[' || c == ']' || c == '{' || c == '}'; };
  while (i < s.size()) {
    while (i < s.size() && sep(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !sep(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::vector<double> Numbers(const CFFDictKey& key, std::string_view text) {
  std::vector<double> v;
  for (std::string_view e : Elements(text)) {
    double d;
    if (!ParseNumber(e, &d)) BadValue(key);
    v.push_back(d);
  }
  return v;
}

int32_t Boolean(const CFFDictKey& key, std::string_view text) {
  if (text == "true") return 1;
  if (text == "false") return 0;
  BadValue(key);
}

// Writes one entry, operands first. The early returns, for defaults and empty arrays, come before
// anything is appended, so an omitted entry leaves no stray operand behind.
void WriteValue(const T1FontFile& font, const CFFDictKey& key, const T1Token& t, CFFStrings* strings,
                std::vector<uint8_t>* out) {
  std::string_view text = font.Text(t);
  bool isArray = t.type == T1TokenType::Array || t.type == T1TokenType::Proc;
  switch (key.kind) {
    case K::StringId:
    case K::NoticeString: {
      if (t.type == T1TokenType::String) {
        // A parenthesised string still holds its escapes and is decoded first; a name has none and
        // is added as it stands.
        CFFDictInteger(out, strings->Add(T1StringText(text)));
      } else if (t.type == T1TokenType::Name && key.kind == K::StringId) {
        CFFDictInteger(out, strings->Add(text));
      } else {
        BadValue(key);
      }
      break;
    }
    case K::Boolean: {
      if (t.type != T1TokenType::Other) BadValue(key);
      int32_t b = Boolean(key, text);
      if (b == Boolean(key, key.defaultText)) return;
      CFFDictInteger(out, b);
      break;
    }
    case K::BooleanOrArray: {
      if (isArray) {
        std::vector<std::string_view> e = Elements(text);
        // A non-empty array is written even if its elements are all false; the omission of false
        // below applies to a single value.
        if (e.empty()) return;
        for (std::string_view b : e) CFFDictInteger(out, Boolean(key, b));
      } else {
        if (t.type != T1TokenType::Other) BadValue(key);
        int32_t b = Boolean(key, text);
        if (b == 0) return;
        CFFDictInteger(out, b);
      }
      break;
    }
    case K::Number: {
      double v;
      if ((t.type != T1TokenType::Integer && t.type != T1TokenType::Real) || !ParseNumber(text, &v)) BadValue(key);
      double d;
      // The comparison is numeric, so 0.0600 counts as the default 0.06. Keys without a default
      // text are written whatever their value.
      if (key.defaultText && ParseNumber(key.defaultText, &d) && v == d) return;
      CFFDictNumber(out, v);
      break;
    }
    case K::NumberArray: {
      if (!isArray) BadValue(key);
      for (double v : Numbers(key, text)) CFFDictNumber(out, v);
      break;
    }
    case K::DeltaArray: {
      if (!isArray) BadValue(key);
      std::vector<double> v = Numbers(key, text);
      if (v.empty()) return;
      // Each element is stored as the difference from the one before: [-15 0 700 715] is written
      // as -15, 15, 700, 15.
      double last = 0;
      for (double x : v) {
        CFFDictNumber(out, x - last);
        last = x;
      }
      break;
    }
    case K::SixNumbers: {
      if (!isArray) BadValue(key);
      std::vector<double> v = Numbers(key, text);
      if (v.size() != 6) BadValue(key);
      // Both sides go through the same parser, so ".001" and "0.001" compare equal and a default
      // matrix is left out.
      if (v == Numbers(key, key.defaultText)) return;
      for (double x : v) CFFDictNumber(out, x);
      break;
    }
  }
  CFFDictOperator(out, key.op);
}

}  // namespace

void BuildCFFDicts(const T1FontFile& font, CFFStrings* strings, std::vector<uint8_t>* top,
                   std::vector<uint8_t>* priv) {
  for (int32_t i = 0; i < kCFFDictKeyCount; ++i) {
    const T1Token& t = font.values[static_cast<size_t>(i)];
    // A slot of type End was not filled by the reader, so its key is missing from the font.
    if (t.type == T1TokenType::End) continue;
    WriteValue(font, kCFFDictKeys[i], t, strings, i < kCFFFirstPrivateKey ? top : priv);
  }
  // The width found in /Erode stands in for StdVW when the font gives none itself. With one
  // element the delta is the value, and 11 is StdVW's operator in the key table.
  if (font.erodeStdVW && font.values[static_cast<size_t>(CFFDictKeyIndex("StdVW"))].type == T1TokenType::End) {
    double v;
    if (!ParseNumber(font.Text(font.erodeValue), &v)) CFFFail("/Erode: bad value\n");
    CFFDictNumber(priv, v);
    CFFDictOperator(priv, 11);
  }
}
