// The Type 1 to CFF converter: glyph set, charset, encoding, layout and writing.
#include "pdfout/fonts/type1/cffconvert.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <set>

#include "pdfout/fonts/type1/cffdict.h"
#include "pdfout/fonts/type1/cfferror.h"
#include "pdfout/fonts/type1/cffreader.h"
#include "pdfout/fonts/type1/cffstandard.h"
#include "pdfout/fonts/type1/type2charstrings.h"
#include "pdfout/fonts/type1/type2widths.h"

namespace {

// SelectGlyphs fills in name, data and SID, BuildEncoding the code, and Convert the Type 2 form. A
// code of -1 means that no code reaches the glyph.
struct Glyph {
  std::string name;
  T1Span data;
  int32_t sid = 0;
  int32_t code = -1;
  Type2CharString t2;
  bool converted = false;
};

int32_t OffSize(uint64_t v) {
  if (v < 256) return 1;
  if (v < 65536) return 2;
  if (v < 16777216) return 3;
  return 4;
}

// Must agree byte for byte with PutIndex, since Layout places everything by this size. An empty
// INDEX is only its 2-byte count. One item of 10 bytes takes 3 + 2 offsets of 1 byte + 10 = 15.
uint64_t IndexSize(size_t count, uint64_t data) {
  if (count == 0) return 2;
  return 3 + (count + 1) * static_cast<uint64_t>(OffSize(data + 1)) + data;
}

// Writes the low bytes of v, highest first; bits above the given width are dropped.
void Put(std::vector<uint8_t>* out, uint64_t v, int32_t bytes) {
  for (int32_t s = (bytes - 1) * 8; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

void PutIndex(std::vector<uint8_t>* out, const std::vector<std::vector<uint8_t>>& items) {
  // The count field has 16 bits.
  if (items.size() > 65535) CFFFail("limitcheck: INDEX too long\n");
  Put(out, items.size(), 2);
  if (items.empty()) return;
  uint64_t data = 0;
  for (const auto& i : items) data += i.size();
  int32_t off = OffSize(data + 1);
  out->push_back(static_cast<uint8_t>(off));
  // INDEX offsets count from the byte before the data, so the first is 1 and the last is the data
  // size plus 1. That is why OffSize is asked about data + 1.
  uint64_t at = 1;
  Put(out, at, off);
  for (const auto& i : items) {
    at += i.size();
    Put(out, at, off);
  }
  for (const auto& i : items) out->insert(out->end(), i.begin(), i.end());
}

class Converter {
 public:
  Converter(const uint8_t* data, size_t length, const std::vector<std::string>* subset)
      : data_(data), length_(length), subset_(subset) {}

  // The order matters. Subrs must be plain before any glyph is converted; SelectGlyphs gives the
  // SIDs that BuildEncoding looks up; BuildEncoding fixes the glyph order that the charset and
  // charstrings share. The width choice needs every glyph's width, and Layout comes last because
  // it writes the strings the earlier steps may have added.
  void Run(std::vector<uint8_t>* out) {
    ReadType1FontFile(data_, length_, &font_);
    if (font_.fontName.empty()) CFFFail("missing /FontName\n");
    DecryptSubrs();
    SelectGlyphs();
    BuildEncoding();
    ConvertAll();
    BuildCFFDicts(font_, &strings_, &top_, &priv_);
    Type2WidthEntries(&priv_, widthChoice_);
    Layout(out);
  }

 private:
  // Borrowed, as is the subset; both must outlive Run.
  const uint8_t* data_;
  size_t length_;
  // Null keeps every glyph.
  const std::vector<std::string>* subset_;
  T1FontFile font_;
  Type2SubrSet subrs_;
  CFFStrings strings_;
  std::vector<Glyph> glyphs_;  // entry 0 ".notdef", then the CFF glyph order
  // Code and SID for each further code of a glyph that already has one.
  std::vector<std::pair<int32_t, int32_t>> supplements_;
  int32_t encodingId_ = 0;  // 0 Standard, 1 Expert, else custom (-1)
  std::vector<uint8_t> encodingBytes_, charsetBytes_;
  int32_t charsetId_ = 0;  // 0 to 2, or -1 for custom
  Type2WidthChoice widthChoice_;
  std::vector<uint8_t> top_, priv_;
  int64_t bytesLeft_ = kType2MaxFontBytesRead;  // Subrs that call each other many times end the conversion

  // A charstring or Subr deciphered (key 4330) with its first lenIV bytes dropped.
  std::string Plain(const T1Span& s) const {
    // Spans are positions within font_.text, not within the caller's data.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(font_.text.data()) + s.pos;
    // A negative lenIV means the charstrings are not enciphered, so the bytes are taken as they
    // stand.
    if (font_.lenIV < 0) return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(s.len));
    std::string plain;
    uint16_t r = 4330;
    for (int32_t i = 0; i < s.len; ++i) {
      uint8_t c = p[i];
      // The leading bytes are dropped from the result but still drive the key, because each key
      // depends on the cipher bytes before it. A span no longer than lenIV gives an empty string.
      if (i >= font_.lenIV) plain.push_back(static_cast<char>(c ^ (r >> 8)));
      r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    return plain;
  }

  // Missing Subrs keep their slot and are marked absent, so the numbers used by calls still match.
  void DecryptSubrs() {
    subrs_.plain.resize(font_.subrs.size());
    subrs_.present.assign(font_.subrs.size(), false);
    for (size_t i = 0; i < font_.subrs.size(); ++i) {
      if (font_.subrs[i].len < 0) continue;
      subrs_.plain[i] = Plain(font_.subrs[i]);
      subrs_.present[i] = true;
    }
  }

  // Converts at most once, so a glyph reached from both SelectGlyphs and ConvertAll draws on
  // bytesLeft_ a single time.
  void Convert(Glyph* g) {
    if (g->converted) return;
    std::string plain = Plain(g->data);
    ConvertCharStringToType2(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), subrs_, g->name,
                             font_.fontName, &g->t2, &bytesLeft_);
    g->converted = true;
  }

  // The charstrings kept: every one, or the subset with .notdef and the parts of accented glyphs.
  void SelectGlyphs() {
    std::map<std::string, Glyph> byName;
    std::vector<std::string> order;
    for (const T1CharString& c : font_.charStrings) {
      if (c.name.empty() || byName.count(c.name)) continue;  // empty names and second charstrings go
      Glyph g;
      g.name = c.name;
      g.data = c.data;
      byName.emplace(c.name, std::move(g));
      order.push_back(c.name);
    }
    if (!byName.count(".notdef")) CFFFail("missing .notdef charstring [" + font_.fontName + "]\n");
    std::set<std::string> keep;
    if (subset_) {
      keep.insert(".notdef");
      // Requested names the font lacks are passed over without an error.
      for (const std::string& n : *subset_)
        if (byName.count(n)) keep.insert(n);
    } else {
      for (const std::string& n : order) keep.insert(n);
    }
    // Accented glyphs need their parts under their standard names.
    std::vector<std::string> work(keep.begin(), keep.end());
    // A part may itself be accented, so parts join the work list too. Only names new to keep are
    // queued, so the loop ends even if glyphs refer to each other in a circle.
    while (!work.empty()) {
      Glyph& g = byName.at(work.back());
      work.pop_back();
      Convert(&g);
      if (g.t2.seacBase < 0) continue;
      for (int32_t code : {g.t2.seacBase, g.t2.seacAccent}) {
        // Accented charstrings name their parts by StandardEncoding code, whatever the font's own
        // encoding: code 65 gives SID 34, "A".
        int32_t sid = kCFFStandardEncoding[code];
        std::string part = kCFFStandardStrings[sid];
        // SID 0 means the standard encoding has no glyph at that code; it fails just like a part
        // the font lacks.
        if (sid == 0 || !byName.count(part))
          CFFFail("bad charstring [" + g.name + "/" + font_.fontName + "]\n");
        if (keep.insert(part).second) work.push_back(part);
      }
    }
    // CFF requires .notdef as glyph 0. Its map entry is moved from here, so the loop below must
    // skip the name.
    glyphs_.push_back(std::move(byName.at(".notdef")));
    std::map<int32_t, Glyph> bySid;
    for (const std::string& n : order) {
      if (n == ".notdef" || !keep.count(n)) continue;
      Glyph g = std::move(byName.at(n));
      g.sid = strings_.Add(n);
      // Keyed by SID, so the glyphs come out in SID order rather than in the order of the font
      // file.
      bySid.emplace(g.sid, std::move(g));
    }
    for (auto& [sid, g] : bySid) glyphs_.push_back(std::move(g));
  }

  // FreeType, and the viewers over it, read the Expert encoding's code 175 as the glyph of code
  // 172; poppler reads it as the published table has it. A font with the glyph of 175 writes its
  // encoding out instead of naming the Expert one.
  static constexpr int32_t kExpertMisreadCode = 175;

  void BuildEncoding() {
    // Maps each SID to its index in glyphs_, leaving out .notdef. The sort below makes the indexes
    // stale; after it only the presence of a SID may be asked.
    std::map<int32_t, size_t> bySid;
    for (size_t i = 1; i < glyphs_.size(); ++i) bySid.emplace(glyphs_[i].sid, i);
    int32_t codeSid[256];
    // Whether a predefined encoding gives this font's glyphs the same codes: 0 Standard, 1 Expert.
    bool predefinedFits[2] = {true, true};
    const uint16_t* predefined[2] = {kCFFStandardEncoding, kCFFExpertEncoding};
    for (int32_t c = 0; c < 256; ++c) {
      if (font_.standardEncoding) {
        codeSid[c] = kCFFStandardEncoding[c];
      } else {
        const std::string& n = font_.encoding[static_cast<size_t>(c)];
        // Empty names and names without a SID both become 0, which counts as not encoded.
        int32_t sid = n.empty() ? 0 : strings_.Find(n);
        codeSid[c] = sid < 0 ? 0 : sid;
      }
      auto it = codeSid[c] ? bySid.find(codeSid[c]) : bySid.end();
      if (it != bySid.end()) {
        Glyph& g = glyphs_[it->second];
        // The lowest code becomes the glyph's own and later ones become supplements: a glyph at 32
        // and 160 keeps 32 and adds a supplement for 160.
        if (g.code < 0) {
          g.code = c;
        } else {
          supplements_.emplace_back(c, codeSid[c]);
        }
      }
      // Glyphs the font does not hold count as 0 on both sides, so a subset can still use a
      // predefined encoding that covers more glyphs.
      int32_t mine = it != bySid.end() ? codeSid[c] : 0;
      for (int32_t id = 0; id < 2; ++id) {
        int32_t sid = predefined[id][c];
        int32_t theirs = sid && bySid.count(sid) ? sid : 0;
        if (mine != theirs) predefinedFits[id] = false;
      }
    }
    // Glyph order: coded glyphs by code, then the others by SID.
    std::stable_sort(glyphs_.begin() + 1, glyphs_.end(), [](const Glyph& a, const Glyph& b) {
      // A custom encoding lists codes for glyphs 1, 2, 3 and so on without gaps, so coded glyphs
      // must precede the rest. The sort starts at the second entry to keep .notdef first.
      if ((a.code >= 0) != (b.code >= 0)) return a.code >= 0;
      if (a.code >= 0) return a.code < b.code;
      return a.sid < b.sid;
    });
    // A predefined encoding is named by its number alone and leaves no place for supplements, so
    // those force a custom one unless the font declares StandardEncoding.
    if (font_.standardEncoding || (supplements_.empty() && predefinedFits[0])) {
      encodingId_ = 0;
    } else if (supplements_.empty() && predefinedFits[1] && !bySid.count(kCFFExpertEncoding[kExpertMisreadCode])) {
      encodingId_ = 1;
    } else {
      encodingId_ = -1;
      std::vector<int32_t> codes;
      for (size_t i = 1; i < glyphs_.size() && glyphs_[i].code >= 0; ++i) codes.push_back(glyphs_[i].code);
      std::vector<std::pair<int32_t, int32_t>> ranges;
      // Each range is a first code and the number of codes after it: 65, 66, 67, 69 become (65, 2)
      // and (69, 0).
      for (int32_t c : codes) {
        if (!ranges.empty() && ranges.back().first + ranges.back().second + 1 == c && ranges.back().second < 255) {
          ++ranges.back().second;
        } else {
          ranges.emplace_back(c, 0);
        }
      }
      uint8_t sup = supplements_.empty() ? 0 : 0x80;
      // Ranges cost 2 bytes each and the plain list 1 byte per code, both after 2 bytes of header.
      // Four codes in two ranges tie at 6 bytes, and a tie takes the list.
      if (2 * ranges.size() + 2 < codes.size() + 2) {
        encodingBytes_.push_back(1 | sup);
        encodingBytes_.push_back(static_cast<uint8_t>(ranges.size()));
        for (auto [first, left] : ranges) {
          encodingBytes_.push_back(static_cast<uint8_t>(first));
          encodingBytes_.push_back(static_cast<uint8_t>(left));
        }
      } else {
        // Only the ranges form holds all 256 codes (they are then one range).
        if (codes.size() > 255) CFFFail("limitcheck: too many encoded glyphs\n");
        encodingBytes_.push_back(0 | sup);
        encodingBytes_.push_back(static_cast<uint8_t>(codes.size()));
        for (int32_t c : codes) encodingBytes_.push_back(static_cast<uint8_t>(c));
      }
      // The high bit of the format byte announces this block. Its count fits a byte: of the 256
      // codes, at least one is some glyph's own and so not a supplement.
      if (sup) {
        encodingBytes_.push_back(static_cast<uint8_t>(supplements_.size()));
        for (auto [code, sid] : supplements_) {
          encodingBytes_.push_back(static_cast<uint8_t>(code));
          Put(&encodingBytes_, static_cast<uint64_t>(sid), 2);
        }
      }
    }
    // Must follow the sort, because the charset lists SIDs in final glyph order.
    BuildCharset();
  }

  void BuildCharset() {
    std::vector<uint16_t> sids;
    // The charset leaves out .notdef, which CFF implies for glyph 0.
    for (size_t i = 1; i < glyphs_.size(); ++i) sids.push_back(static_cast<uint16_t>(glyphs_[i].sid));
    struct Predefined {
      const uint16_t* sids;
      size_t count;
    };
    const Predefined predefined[3] = {{kCFFCharsetISOAdobe, 228}, {kCFFCharsetExpert, 165}, {kCFFCharsetExpertSubset, 86}};
    for (int32_t id = 0; id < 3; ++id) {
      // The order must match as well as the set, since the position in the charset is the glyph
      // index.
      if (sids.size() == predefined[id].count && std::equal(sids.begin(), sids.end(), predefined[id].sids)) {
        charsetId_ = id;
        return;
      }
    }
    charsetId_ = -1;
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (uint16_t s : sids) {
      // The count of following SIDs is stored in one byte, so a longer run splits after 256
      // glyphs.
      if (!ranges.empty() && ranges.back().first + ranges.back().second + 1 == s && ranges.back().second < 255) {
        ++ranges.back().second;
      } else {
        ranges.emplace_back(s, 0);
      }
    }
    // A range costs 3 bytes and a listed SID 2, plus the format byte: 100 consecutive SIDs take 4
    // bytes instead of 201.
    if (3 * ranges.size() + 1 < 2 * sids.size() + 1) {
      charsetBytes_.push_back(1);
      for (auto [first, left] : ranges) {
        Put(&charsetBytes_, static_cast<uint64_t>(first), 2);
        charsetBytes_.push_back(static_cast<uint8_t>(left));
      }
    } else {
      charsetBytes_.push_back(0);
      for (uint16_t s : sids) Put(&charsetBytes_, s, 2);
    }
  }

  // SelectGlyphs has already converted every kept glyph to find accents, so this pass mainly
  // gathers widths, .notdef included. They must all be known before the choice, against which
  // Layout writes each glyph's width operand.
  void ConvertAll() {
    if (glyphs_.size() > 65535) CFFFail("limitcheck: too many glyphs\n");
    Type2Widths widths;
    for (Glyph& g : glyphs_) {
      Convert(&g);
      widths.Add(g.t2.width);
    }
    widthChoice_ = ChooseType2Widths(widths);
  }

  void OffsetOperators(std::vector<uint8_t>* top, uint64_t encoding, uint64_t charset, uint64_t charStrings,
                       uint64_t privSize, uint64_t priv) const {
    // Encoding and charset default to 0 in a Top DICT, so their operators are left out for that
    // value. For the other predefined ones the number itself stands in place of an offset; -1
    // means a custom table and takes the real offset.
    if (encodingId_ != 0) {
      CFFDictInteger(top, encodingId_ < 0 ? static_cast<int64_t>(encoding) : encodingId_);
      CFFDictOperator(top, 16);
    }
    if (charsetId_ != 0) {
      CFFDictInteger(top, charsetId_ < 0 ? static_cast<int64_t>(charset) : charsetId_);
      CFFDictOperator(top, 15);
    }
    CFFDictInteger(top, static_cast<int64_t>(charStrings));
    CFFDictOperator(top, 17);
    // The Private operator takes two operands, size first and then offset.
    CFFDictInteger(top, static_cast<int64_t>(privSize));
    CFFDictInteger(top, static_cast<int64_t>(priv));
    CFFDictOperator(top, 18);
  }

  void Layout(std::vector<uint8_t>* out) {
    std::vector<std::vector<uint8_t>> charStrings;
    charStrings.reserve(glyphs_.size());
    uint64_t csData = 0;
    for (const Glyph& g : glyphs_) {
      std::vector<uint8_t> cs;
      // The width operand has to precede the rest of a Type 2 charstring.
      Type2WidthOperand(&cs, g.t2.width, widthChoice_);
      cs.insert(cs.end(), g.t2.body.begin(), g.t2.body.end());
      csData += cs.size();
      charStrings.push_back(std::move(cs));
    }
    std::vector<std::vector<uint8_t>> strings;
    uint64_t stringData = 0;
    for (const std::string& s : strings_.Custom()) {
      strings.emplace_back(s.begin(), s.end());
      stringData += s.size();
    }
    const uint64_t nameSize = IndexSize(1, font_.fontName.size());
    const uint64_t stringSize = IndexSize(strings.size(), stringData);
    const uint64_t csSize = IndexSize(charStrings.size(), csData);
    // The offsets in the Top DICT change its size: repeat until the layout stands still.
    uint64_t enc = 0, cset = 0, cso = 0, privOff = 0, total = 0;
    std::vector<uint8_t> top;
    bool converged = false;
    // The first pass encodes zero offsets, and each later pass encodes those just computed.
    // Integers in a DICT take more bytes as they grow, which moves everything behind the Top DICT.
    // The loop ends when a pass computes the very offsets it encoded, so top is then the final
    // version.
    for (int32_t pass = 0; pass < 16 && !converged; ++pass) {
      top = top_;
      OffsetOperators(&top, enc, cset, cso, priv_.size(), privOff);
      // 4 bytes of header, the name, Top DICT and string INDEXes, then 2 bytes for the empty
      // Global Subr INDEX.
      uint64_t e = 4 + nameSize + IndexSize(1, top.size()) + stringSize + 2;
      uint64_t c = e + encodingBytes_.size();
      uint64_t s = c + charsetBytes_.size();
      uint64_t p = s + csSize;
      uint64_t t = p + priv_.size();
      converged = e == enc && c == cset && s == cso && p == privOff && t == total;
      enc = e;
      cset = c;
      cso = s;
      privOff = p;
      total = t;
    }
    if (!converged) CFFFail("CFF layout does not converge\n");
    out->clear();
    out->reserve(total);
    // Major version 1, minor 0, a header size of 4, and the width of an offset able to reach the
    // whole file.
    out->insert(out->end(), {1, 0, 4, static_cast<uint8_t>(OffSize(total))});
    PutIndex(out, {std::vector<uint8_t>(font_.fontName.begin(), font_.fontName.end())});
    PutIndex(out, {top});
    PutIndex(out, strings);
    // An empty Global Subr INDEX; CFF requires it even with nothing in it.
    Put(out, 0, 2);
    out->insert(out->end(), encodingBytes_.begin(), encodingBytes_.end());
    out->insert(out->end(), charsetBytes_.begin(), charsetBytes_.end());
    PutIndex(out, charStrings);
    out->insert(out->end(), priv_.begin(), priv_.end());
    // Guards the offsets already written: if the sizes computed and the bytes written disagree,
    // they would point to the wrong places.
    if (out->size() != total) CFFFail("CFF layout mismatch\n");
  }
};

}  // namespace

// Turns the converter's exceptions into a false result. On failure cff is emptied, so no partial
// font remains, and message, which may be null, is set. On success message is left untouched.
bool ConvertType1ToCFF(const uint8_t* type1, size_t length, const std::vector<std::string>* glyphs,
                       std::vector<uint8_t>* cff, std::string* message) {
  cff->clear();
  try {
    Converter(type1, length, glyphs).Run(cff);
    return true;
  } catch (const CFFFatal& f) {
    if (message) *message = f.message;
  } catch (const std::bad_alloc&) {
    if (message) *message = "out of memory\n";
  }
  cff->clear();
  return false;
}

// Converts with all glyphs kept. The output is opened only after the conversion succeeds, so a bad
// input leaves an existing output file as it was.
bool ConvertType1FileToCFF(const std::string& input, const std::string& output, std::string* message) {
  std::vector<uint8_t> type1;
  std::FILE* in = std::fopen(input.c_str(), "rb");
  if (!in) {
    if (message) *message = "ioerror [" + input + "]\n";
    return false;
  }
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) type1.insert(type1.end(), buffer, buffer + n);
  // fread gives 0 at the end of the file and on an error alike, so the flag tells them apart; it
  // must be read before the file is closed.
  bool readError = std::ferror(in) != 0;
  std::fclose(in);
  if (readError) {
    if (message) *message = "ioerror [" + input + "]\n";
    return false;
  }
  std::vector<uint8_t> cff;
  if (!ConvertType1ToCFF(type1.data(), type1.size(), nullptr, &cff, message)) return false;
  std::FILE* out = std::fopen(output.c_str(), "wb");
  bool ok = out && std::fwrite(cff.data(), 1, cff.size(), out) == cff.size();
  // Buffered bytes may reach the disk only at closing, so a failed fclose counts as a failed
  // write. The file is closed even after a short write.
  if (out && std::fclose(out) != 0) ok = false;
  if (!ok && message) *message = "ioerror [" + output + "]\n";
  return ok;
}
