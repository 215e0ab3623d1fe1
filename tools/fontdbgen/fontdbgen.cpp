// fontdbgen: writes the font database from the URW fonts' AFM files and the stems of their Type 1 files.
// fontdbgen NAMES FLAGS ALIASES URWDIR OUT
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "tools/fontdbgen/dbwriter.h"

namespace {

using fontdb::FontEntry;

// Merges three text lists with per-font AFM and Type 1 files into one binary database. For each
// font in the flags list, main takes the metrics from ReadAFM, the style bits from FlagsOf and the
// stem widths that Stem finds in the text PrivateText decrypts, then hands all entries to
// WriteFontDatabase. The helpers throw on unreadable or unknown input, and main turns that into a
// message and exit code 1. The result goes to a temporary file that is renamed last, so a run that
// throws before then leaves the old output alone.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
    if (!l.empty() && l[0] != '#') lines.push_back(l);
  }
  return lines;
}

// Callers have already matched the key, so the line is at least keyLength long and substr cannot
// throw. Taking the rest of the line keeps values with blanks whole: "FullName A B" with 8 gives
// "A B".
std::string Rest(const std::string& line, size_t keyLength) {
  size_t i = keyLength;
  while (i < line.size() && line[i] == ' ') ++i;
  return line.substr(i);
}

int16_t Round16(double v) { return int16_t(std::lround(v)); }

FontEntry ReadAFM(const std::string& path) {
  FontEntry f;
  bool fixed = false;
  for (const std::string& l : Lines(path)) {
    std::istringstream s(l);
    std::string key;
    s >> key;
    if (key == "FontName") f.name = Rest(l, 8);
    else if (key == "FullName") f.fullName = Rest(l, 8);
    else if (key == "FamilyName") f.familyName = Rest(l, 10);
    else if (key == "IsFixedPitch") fixed = Rest(l, 12) == "true";
    else if (key == "ItalicAngle") {
      double a = std::stod(Rest(l, 11));
      // The angle is kept in 1/256 degree: -12 becomes -3072.
      f.italicAngle88 = Round16(a * 256.0);
    } else if (key == "FontBBox") {
      double b[4];
      s >> b[0] >> b[1] >> b[2] >> b[3];
      for (int32_t i = 0; i < 4; ++i) f.bbox[i] = Round16(b[i]);
    } else if (key == "CapHeight") {
      double v;
      s >> v;
      f.capHeight = Round16(v);
    } else if (key == "XHeight") {
      double v;
      s >> v;
      f.xHeight = Round16(v);
    } else if (key == "C") {
      // C code ; WX w ; N name ; B llx lly urx ury ;
      std::string name;
      double width = 0;
      std::vector<int32_t> box;
      // The line is split again at the semicolons and each part is known by its first word, so the
      // parts may come in any order. The code after C is not kept; glyphs are keyed by name alone.
      std::istringstream fields(l);
      for (std::string part; std::getline(fields, part, ';');) {
        std::istringstream p(part);
        std::string k;
        p >> k;
        if (k == "WX") p >> width;
        else if (k == "N") p >> name;
        else if (k == "B") {
          double v[4];
          p >> v[0] >> v[1] >> v[2] >> v[3];
          // The order stays llx, lly, urx, ury, so main finds the bottom at index 1 and the top at
          // index 3.
          for (double x : v) box.push_back(int32_t(std::lround(x)));
        }
      }
      if (!name.empty() && name != ".notdef") {
        f.widths[name] = int32_t(std::lround(width));
        // A glyph without a B part keeps its width but gets no box.
        if (box.size() == 4) f.boxes[name] = box;
      }
    }
  }
  // The flag bits follow the PDF font descriptor: 0x1 is fixed pitch. The other bits come from
  // FlagsOf, which main ORs in.
  if (fixed) f.flags |= 0x1;
  if (f.name.empty()) throw std::runtime_error("no FontName in " + path);
  return f;
}

// The decrypted private part of a Type 1 file with binary eexec.
std::string PrivateText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = data.find("eexec");
  if (at == std::string::npos) throw std::runtime_error("no eexec in " + path);
  at += 5;
  while (at < data.size() && (data[at] == '\r' || data[at] == '\n' || data[at] == ' ' || data[at] == '\t')) ++at;
  std::string plain;
  // The fixed starting key of Type 1 eexec encryption. Its high byte, 217, is XORed with the first
  // cipher byte.
  uint16_t r = 55665;
  for (size_t i = at; i < data.size(); ++i) {
    auto c = uint8_t(data[i]);
    plain.push_back(char(c ^ (r >> 8)));
    // The next key depends on the cipher byte, not the plain one, and is cut to 16 bits at each
    // step.
    r = uint16_t((c + r) * 52845u + 22719u);
  }
  // The first four decrypted bytes are the random lead-in that eexec puts before the text.
  return plain.size() > 4 ? plain.substr(4) : std::string();
}

// Gives the first number of the array after the key, so "/StdVW [85]" gives 85. A missing key or
// bracket gives 0.
int16_t Stem(const std::string& text, const char* key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  at = text.find('[', at);
  if (at == std::string::npos) return 0;
  return Round16(std::strtod(text.c_str() + at + 1, nullptr));
}

uint32_t FlagsOf(const std::string& words) {
  uint32_t f = 0;
  std::istringstream s(words);
  bool symbolic = false;
  for (std::string w; s >> w;) {
    if (w == "serif") f |= 0x2;
    else if (w == "symbolic") symbolic = true;
    else if (w == "script") f |= 0x8;
    else if (w == "italic") f |= 0x40;
    else throw std::runtime_error("unknown flag " + w);
  }
  // Exactly one of symbolic (0x4) and nonsymbolic (0x20) is set: "serif italic" gives 0x2 + 0x40 +
  // 0x20 = 0x62.
  return f | (symbolic ? 0x4 : 0x20);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: fontdbgen NAMES FLAGS ALIASES URWDIR OUT\n";
    return 2;
  }
  try {
    std::vector<std::string> names = Lines(argv[1]);
    if (names.size() != 528) throw std::runtime_error("the glyph-name list must hold 528 names");
    std::map<std::string, std::string> standardOf;
    for (const std::string& l : Lines(argv[3])) {
      std::istringstream s(l);
      std::string standard, urw;
      s >> standard >> urw;
      // Keyed by the URW name, so a font has at most one alias; a later line for the same font
      // replaces the earlier one.
      standardOf[urw] = standard;
    }
    std::vector<FontEntry> fonts;
    const std::string dir = argv[4];
    for (const std::string& l : Lines(argv[2])) {
      // A line without a blank is all name: find gives npos, substr takes everything and the flag
      // words stay empty.
      std::string urw = l.substr(0, l.find(' '));
      std::string words = l.size() > urw.size() ? l.substr(urw.size()) : "";
      FontEntry f = ReadAFM(dir + "/" + urw + ".afm");
      if (f.name != urw) throw std::runtime_error("FontName " + f.name + " in " + urw + ".afm");
      f.flags |= FlagsOf(words);
      // The record holds 30 characters of the full name.
      if (f.fullName.size() > 30) f.fullName.resize(30);
      std::string priv = PrivateText(dir + "/" + urw + ".t1");
      f.stemV = Stem(priv, "/StdVW");
      f.stemH = Stem(priv, "/StdHW");
      // The AFMs give 0: ascent from the top of d, descent from the bottom of p.
      auto d = f.boxes.find("d"), p = f.boxes.find("p");
      // Index 3 of a box is its top. A font without a "d" falls back to the top of the font's
      // bounding box, and the descent does the same with "p" and the bottom.
      f.ascent = d != f.boxes.end() ? int16_t(d->second[3]) : f.bbox[3];
      f.descent = p != f.boxes.end() ? int16_t(p->second[1]) : f.bbox[1];
      fonts.push_back(f);
      auto s = standardOf.find(urw);
      if (s != standardOf.end()) {
        // The alias differs from its font in the name only and follows it directly.
        FontEntry alias = f;
        alias.name = s->second;
        fonts.push_back(alias);
      }
    }
    std::vector<uint8_t> bytes = fontdb::WriteFontDatabase(names, fonts);
    std::string tmp = std::string(argv[5]) + ".tmp";
    {
      // The block closes the stream before the file is renamed.
      std::ofstream out(tmp, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), argv[5]) != 0) throw std::runtime_error("cannot rename to " + std::string(argv[5]));
  } catch (const std::exception& e) {
    std::cerr << "fontdbgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
