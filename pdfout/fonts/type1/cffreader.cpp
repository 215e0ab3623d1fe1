// The Type 1 font file reader of the CFF converter.
#include "pdfout/fonts/type1/cffreader.h"

#include <charconv>
#include <cstring>

#include "pdfout/fonts/type1/cffdict.h"
#include "pdfout/fonts/type1/cfferror.h"

namespace {

// Reads a Type 1 font program in one pass and fills a T1FontFile with its names, dictionary values
// and the places of its subroutines and glyph programs. Run pulls tokens from Next and passes
// known keys to the Read methods, which all move the same position, pos_. Tokens and spans are
// offsets into the font text, not copies, so that text has to stay with them. At eexec the
// encrypted tail is replaced in the same string by its decrypted form, and scanning goes on there.
// The pass ends with the CharStrings; malformed input throws CFFFatal.
constexpr const char* kParseError = "this message ignored";

bool IsSpace(uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// strchr also matches the terminating zero of its string, so a zero byte has to be excluded; it
// counts as white space.
bool IsDelimiter(uint8_t c) { return std::strchr("%()/<>[]{}", c) != nullptr && c != 0; }
int32_t HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsInteger(std::string_view s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // A lone sign or an empty text has no digits and is no integer.
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Accepts a number that has a point or an exponent: "-.5", "3." and "1e5" pass, while ".", "12"
// and "1e+" do not.
bool IsReal(std::string_view s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i == s.size()) return point;
  if (s[i] != 'e' && s[i] != 'E') return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

class Reader {
 public:
  explicit Reader(T1FontFile* font) : f_(*font) {}

  // Strings, arrays, procedures and << >> dictionaries come back from Next as single tokens, so
  // names inside them are not taken for keys.
  void Run() {
    bool inPrivate = false;
    for (;;) {
      T1Token t = Next();
      // The loop returns only after the CharStrings, so running out of text earlier means a
      // truncated font.
      if (t.type == T1TokenType::End) CFFFail("premature end of font file\n");
      if (t.type == T1TokenType::Other && Text(t) == "eexec") {
        StartEexec();
        continue;
      }
      if (t.type != T1TokenType::Name) continue;
      std::string_view key = Text(t);
      if (key == "FontName") {
        T1Token v = Next();
        if (v.type != T1TokenType::Name) CFFFail(kParseError);
        f_.fontName = std::string(Text(v));
      } else if (key == "Private") {
        // Stays set for the rest of the pass. From here on an unknown literal name is an error,
        // whereas before it was passed over.
        inPrivate = true;
      } else if (key == "lenIV") {
        f_.lenIV = Integer(Next());
      } else if (key == "Subrs") {
        ReadSubrs();
      } else if (key == "Encoding") {
        ReadEncoding();
      } else if (key == "CharStrings") {
        ReadCharStrings();
        return;
      } else if (key == "Erode") {
        ReadErode();
      } else if (int32_t k = CFFDictKeyIndex(key); k >= 0) {
        T1Token v = Next();
        if (v.type == T1TokenType::End) CFFFail("premature end of font file\n");
        // The first FamilyBlues is kept, while for the other table keys a later value replaces an
        // earlier one. The value token has already been consumed either way.
        if (key == "FamilyBlues" && f_.values[k].type != T1TokenType::End) continue;
        // Only the token is stored; its type and content are checked when WriteValue writes the
        // entry.
        f_.values[k] = v;
      } else if (inPrivate && !Ignored(key)) {
        CFFFail("unknown /Private dict key </" + std::string(key) + ">\n");
      }
    }
  }

 private:
  T1FontFile& f_;
  size_t pos_ = 0;

  std::string_view Text(const T1Token& t) const { return f_.Text(t); }
  uint8_t At(size_t i) const { return static_cast<uint8_t>(f_.text[i]); }
  size_t Size() const { return f_.text.size(); }

  // Names that may follow /Private without being table keys. Just the name is passed over; Run
  // goes on to scan the tokens after it.
  static bool Ignored(std::string_view key) {
    static constexpr const char* kIgnored[] = {"-|", "MinFeature", "ND", "NP", "OtherSubrs", "RD", "SharedFontDirectory",
                                               "Source", "findfont", "internaldict", "password", "|", "|-"};
    for (const char* k : kIgnored)
      if (key == k) return true;
    return false;
  }

  int32_t Integer(const T1Token& t) const {
    if (t.type != T1TokenType::Integer) CFFFail(kParseError);
    int64_t v = 0;
    std::string_view s = Text(t);
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Parsing into 64 bits lets the range test see a value such as 3000000000 before it is
    // narrowed.
    if (r.ec != std::errc() || v < INT32_MIN || v > INT32_MAX) CFFFail(kParseError);
    return static_cast<int32_t>(v);
  }

  // Skips to the matching close of an array, procedure or dictionary opened at pos_.
  void SkipNested(uint8_t open, uint8_t close) {
    // The opening bracket is still unread, so it raises the depth to 1: "{a {b} c}" runs through
    // 1, 2, 1, 0. Other kinds of bracket are not counted.
    int32_t depth = 0;
    while (pos_ < Size()) {
      uint8_t c = At(pos_);
      if (c == '%') {
        while (pos_ < Size() && At(pos_) != '\n' && At(pos_) != '\r') ++pos_;
      } else if (c == '(') {
        // Brackets inside a string must not change the depth. SkipString already stops after the
        // closing parenthesis, hence the continue.
        SkipString();
        continue;
      } else if (c == open) {
        ++depth;
      } else if (c == close) {
        if (--depth == 0) {
          ++pos_;
          return;
        }
      }
      ++pos_;
    }
    CFFFail("premature end of font file\n");
  }

  void SkipString() {
    int32_t depth = 0;
    while (pos_ < Size()) {
      uint8_t c = At(pos_++);
      if (c == '\\') {
        // The escaped byte is stepped over, so "\)" does not close the string.
        ++pos_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return;
      }
    }
    CFFFail("premature end of font file\n");
  }

  // Returns the next token and leaves pos_ just behind it. At the end of the text it returns a
  // default token, whose type is End.
  T1Token Next() {
    for (;;) {
      while (pos_ < Size() && IsSpace(At(pos_))) ++pos_;
      if (pos_ >= Size()) return T1Token{};
      if (At(pos_) != '%') break;
      while (pos_ < Size() && At(pos_) != '\n' && At(pos_) != '\r') ++pos_;
    }
    size_t start = pos_;
    uint8_t c = At(pos_);
    T1Token t;
    if (c == '(') {
      SkipString();
      // The parentheses are left out: "(abc)" at 10 ends with pos_ at 15 and gives position 11,
      // length 3.
      return T1Token{T1TokenType::String, start + 1, pos_ - start - 2};
    }
    if (c == '<') {
      if (pos_ + 1 < Size() && At(pos_ + 1) == '<') {
        SkipDict();
        return T1Token{T1TokenType::Dict, start, pos_ - start};
      }
      if (pos_ + 1 < Size() && At(pos_ + 1) == '~') {
        pos_ += 2;
        for (;;) {
          if (pos_ >= Size()) CFFFail("premature end of font file\n");
          uint8_t d = At(pos_++);
          if (d == '~') {
            if (pos_ >= Size() || At(pos_) != '>') CFFFail("bad ASCII85 character\n");
            ++pos_;
            return T1Token{T1TokenType::A85String, start + 2, pos_ - start - 4};
          }
          // 'z' lies outside the normal digit range but is ASCII85's short form for four zero
          // bytes.
          if (!IsSpace(d) && !(d >= '!' && d <= 'u') && d != 'z') CFFFail("bad ASCII85 character\n");
        }
      }
      ++pos_;
      for (;;) {
        if (pos_ >= Size()) CFFFail("premature end of font file\n");
        uint8_t d = At(pos_++);
        if (d == '>') return T1Token{T1TokenType::HexString, start + 1, pos_ - start - 2};
        if (HexValue(d) < 0 && !IsSpace(d)) CFFFail("bad hex character\n");
      }
    }
    if (c == '[' || c == '{') {
      SkipNested(c, c == '[' ? ']' : '}');
      // Unlike strings, these tokens keep their brackets; Elements treats them as separators and
      // ReadErode steps over them.
      return T1Token{c == '[' ? T1TokenType::Array : T1TokenType::Proc, start, pos_ - start};
    }
    if (c == '/') {
      ++pos_;
      t.type = T1TokenType::Name;
      if (pos_ < Size() && At(pos_) == '/') {
        ++pos_;
        // A "//" name gets its own type, so Run does not take it for a key.
        t.type = T1TokenType::ImmediateName;
      }
      t.pos = pos_;
      while (pos_ < Size() && !IsSpace(At(pos_)) && !IsDelimiter(At(pos_))) ++pos_;
      t.len = pos_ - t.pos;
      return t;
    }
    if (IsDelimiter(c)) {  // a lone ) > ] }
      // Consuming the byte keeps the scan moving; otherwise the next call would meet it again.
      ++pos_;
      return T1Token{T1TokenType::Other, start, 1};
    }
    while (pos_ < Size() && !IsSpace(At(pos_)) && !IsDelimiter(At(pos_))) ++pos_;
    t.pos = start;
    t.len = pos_ - start;
    std::string_view s = Text(t);
    // Whatever is not a plain decimal number becomes Other, including operators and radix numbers
    // such as 16#FF.
    t.type = IsInteger(s) ? T1TokenType::Integer : IsReal(s) ? T1TokenType::Real : T1TokenType::Other;
    return t;
  }

  void SkipDict() {
    int32_t depth = 0;
    while (pos_ < Size()) {
      uint8_t c = At(pos_);
      if (c == '(') {
        SkipString();
        continue;
      }
      if (c == '%') {
        while (pos_ < Size() && At(pos_) != '\n' && At(pos_) != '\r') ++pos_;
        continue;
      }
      if (c == '<' && pos_ + 1 < Size() && At(pos_ + 1) == '<') {
        ++depth;
        // Both bytes are taken at once, so "<<<" counts as one opening and a single "<".
        pos_ += 2;
        continue;
      }
      if (c == '>' && pos_ + 1 < Size() && At(pos_ + 1) == '>') {
        pos_ += 2;
        if (--depth == 0) return;
        continue;
      }
      ++pos_;
    }
    CFFFail("premature end of font file\n");
  }

  // The rest of the text from the byte after "eexec" and its delimiter, decrypted.
  void StartEexec() {
    // CR LF counts as one delimiter. No further white space is skipped, because binary cipher data
    // may itself begin with such a byte.
    if (pos_ < Size() && At(pos_) == '\r') {
      ++pos_;
      if (pos_ < Size() && At(pos_) == '\n') ++pos_;
    } else if (pos_ < Size() && IsSpace(At(pos_))) {
      ++pos_;
    }
    size_t start = pos_;
    // The data is taken as hex when its first four bytes are hex digits or white space; one other
    // byte among them means binary.
    bool hex = Size() - start >= 4;
    for (size_t i = start; i < start + 4 && i < Size(); ++i)
      if (HexValue(At(i)) < 0 && !IsSpace(At(i))) hex = false;
    std::string cipher;
    if (hex) {
      int32_t high = -1;
      for (size_t i = start; i < Size(); ++i) {
        uint8_t c = At(i);
        if (IsSpace(c)) continue;
        int32_t v = HexValue(c);
        if (v < 0) break;  // the data ended before; the trailer follows
        if (high < 0) {
          // A high digit waits here for its partner, even across line breaks: 4 and F make 4 * 16
          // + 15 = 79.
          high = v;
        } else {
          cipher.push_back(static_cast<char>(high * 16 + v));
          high = -1;
        }
      }
    } else {
      // Binary data has no end mark here, so a clear text trailer gets decrypted along with it;
      // Run normally returns before reaching it.
      cipher.assign(f_.text, start, std::string::npos);
    }
    uint16_t r = 55665;
    std::string plain;
    plain.reserve(cipher.size());
    for (char ch : cipher) {
      uint8_t c = static_cast<uint8_t>(ch);
      plain.push_back(static_cast<char>(c ^ (r >> 8)));
      // The key depends on the cipher byte, not the plain one, and changes after use. The unsigned
      // factors matter: (255 + 65535) * 52845 exceeds a signed 32-bit int. The cast keeps the low
      // 16 bits.
      r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    // Text before start is untouched, so tokens stored earlier keep valid offsets.
    f_.text.resize(start);
    // The first four decrypted bytes are random filler of the eexec format and are dropped.
    if (plain.size() > 4) f_.text.append(plain, 4, std::string::npos);
    pos_ = start;
  }

  // Stops just behind the word. A match inside a string, array or procedure is not seen, since
  // those are single tokens.
  void SkipTo(std::string_view word) {
    for (;;) {
      T1Token t = Next();
      if (t.type == T1TokenType::End) CFFFail("premature end of font file\n");
      if (t.type == T1TokenType::Other && Text(t) == word) return;
    }
  }

  // The binary bytes after an RD procedure name: one delimiter byte, then length bytes.
  T1Span Binary(int32_t length) {
    if (length < 0) CFFFail(kParseError);
    // Exactly one byte is skipped, because the data itself may start with one that looks like
    // white space.
    ++pos_;
    // The first test keeps the unsigned subtraction from wrapping around.
    if (pos_ > Size() || Size() - pos_ < static_cast<size_t>(length)) CFFFail("premature end of font file\n");
    T1Span s{pos_, length};
    pos_ += static_cast<size_t>(length);
    return s;
  }

  void ReadSubrs() {
    int32_t count = Integer(Next());
    if (count < 0 || count > 65535) CFFFail(kParseError);
    SkipTo("array");
    f_.subrs.assign(static_cast<size_t>(count), T1Span{});
    for (int32_t i = 0; i < count; ++i) {
      // Also passes over whatever closed the previous entry, such as NP or "noaccess put".
      SkipTo("dup");
      int32_t index = Integer(Next());
      int32_t length = Integer(Next());
      T1Token rd = Next();
      // The name of the read procedure varies between fonts, commonly RD or -|, so its type is
      // checked but not its text.
      if (rd.type != T1TokenType::Other) CFFFail(kParseError);
      if (index < 0 || index >= count) CFFFail(kParseError);
      f_.subrs[static_cast<size_t>(index)] = Binary(length);
    }
  }

  void ReadEncoding() {
    size_t save = pos_;
    T1Token t = Next();
    if (t.type == T1TokenType::Other && Text(t) == "StandardEncoding") {
      f_.standardEncoding = true;
      return;
    }
    // Going back lets SkipTo see the token just read. The usual loop that fills the array with
    // .notdef is passed over on the way to the first dup.
    pos_ = save;
    SkipTo("dup");
    for (;;) {
      T1Token code = Next();
      int32_t c = Integer(code);
      if (c < 0 || c > 255) CFFFail(kParseError);
      T1Token name = Next();
      if (name.type != T1TokenType::Name) CFFFail(kParseError);
      T1Token put = Next();
      if (put.type != T1TokenType::Other || Text(put) != "put") CFFFail(kParseError);
      f_.encoding[static_cast<size_t>(c)] = std::string(Text(name));
      save = pos_;
      T1Token next = Next();
      if (next.type != T1TokenType::Other || Text(next) != "dup") {
        // The word that ended the list is put back for Run to read.
        pos_ = save;
        return;
      }
    }
  }

  void ReadCharStrings() {
    // Skips the dictionary size and the words up to begin; the size is not used, as "end" closes
    // the list.
    SkipTo("begin");
    for (;;) {
      T1Token name = Next();
      if (name.type == T1TokenType::Other && Text(name) == "end") return;
      if (name.type == T1TokenType::End) CFFFail("premature end of font file\n");
      if (name.type != T1TokenType::Name) CFFFail(kParseError);
      int32_t length = Integer(Next());
      T1Token rd = Next();
      if (rd.type != T1TokenType::Other) CFFFail(kParseError);
      T1Span data = Binary(length);
      T1Token nd = Next();
      if (nd.type != T1TokenType::Other) CFFFail(kParseError);
      // Entries keep the file's order. The name is copied, while the glyph program stays in the
      // text as it stands, without charstring decryption.
      f_.charStrings.push_back(T1CharString{std::string(Text(name)), data});
    }
  }

  void ReadErode() {
    T1Token proc = Next();
    if (proc.type != T1TokenType::Proc) return;
    // The sixteenth element of the procedure.
    size_t save = pos_;
    // Next works on pos_, so it is moved behind the opening brace for a while and put back
    // afterwards.
    pos_ = proc.pos + 1;
    size_t end = proc.pos + proc.len - 1;
    T1Token element;
    for (int32_t i = 0; i < 16 && pos_ < end; ++i) element = Next();
    pos_ = save;
    // Anything but a number leaves erodeStdVW unset, and BuildCFFDicts then adds no width.
    if (element.type == T1TokenType::Integer || element.type == T1TokenType::Real) {
      f_.erodeStdVW = true;
      f_.erodeValue = element;
    }
  }
};

}  // namespace

// Decodes the escapes of a string token whose outer parentheses are already removed. A backslash
// at the very end is kept as a character.
std::string T1StringText(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\' || i + 1 == raw.size()) {
      out.push_back(c);
      continue;
    }
    char e = raw[++i];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case '\r':
        // A backslash before a line end joins the lines; CR LF is dropped as one line end.
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        break;
      case '\n': break;
      default:
        if (e >= '0' && e <= '7') {
          int32_t v = e - '0';
          // Takes up to two more octal digits: "\101" runs through 1, 8, 65 and gives 'A'. Values
          // above 255 keep their low eight bits.
          for (int32_t k = 0; k < 2 && i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7'; ++k)
            v = v * 8 + (raw[++i] - '0');
          out.push_back(static_cast<char>(v & 0xff));
        } else {
          out.push_back(e);
        }
    }
  }
  return out;
}

// The bytes are copied because decryption rewrites the text in place. Glyphs are appended to
// charStrings, so the caller should pass a fresh T1FontFile.
void ReadType1FontFile(const uint8_t* data, size_t length, T1FontFile* out) {
  out->text.assign(reinterpret_cast<const char*>(data), length);
  Reader(out).Run();
}
