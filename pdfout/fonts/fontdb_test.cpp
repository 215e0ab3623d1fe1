// Tests of the font database reader: the built database against the URW AFM and Type 1 files, refused files, the name index, compact numbers, widths and buffers.
#include "pdfout/fonts/fontdb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interp/stream/hostfile.h"
#include "interp/stream/stream.h"
#include "pdfout/testing/outputtest.h"
#include "tools/fontdbgen/dbwriter.h"
#include "tests/pythoncommand.h"

namespace {

// Feeds the reader a database, either the built one or a small one made by the writer in the
// temporary directory, and compares what comes back with values obtained without the reader. A
// test first names the file through Use or UseFonts, then opens it, looks a name up for its record
// and offset, and passes that offset on to fetch the widths. The fixture closes the database and
// clears the path after each test, because the reader keeps both as global state. The text inputs
// are named by relative paths, so the tests must run from the directory that holds fonts and
// tools.
const char* kURW = "/usr/share/fonts/type1/urw-base35";

std::string BuiltDatabase() {
  const char* build = std::getenv("QUOR_BUILD_DIR");
  return std::string(build ? build : "build") + "/vaprsadb.dos";
}

// A file that cannot be opened gives an empty string, not an error, so the callers assert a
// minimum size before they index into the result.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  WriteFile(path, std::string(data.begin(), data.end()));
}

// The AFM values the database must give back, read here on their own.
struct AFM {
  std::string name;
  int32_t bbox[4] = {};
  int32_t capHeight = 0, xHeight = 0;
  double italicAngle = 0;
  bool fixed = false;
  std::map<std::string, int32_t> widths;
  std::map<std::string, std::vector<int32_t>> boxes;
};

// Each line is tried against one pattern after another, and a pattern counts only when all its
// fields convert. The character code is read but not kept, so glyphs with code -1 get their width
// and box like the encoded ones. A missing file leaves every field at zero or empty.
AFM ParseAFM(const std::string& path) {
  AFM a;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    char name[128];
    double v;
    int32_t code, w, b[4];
    // The limit of 127 leaves room for the terminating zero in the 128 bytes of name.
    if (std::sscanf(line.c_str(), "FontName %127s", name) == 1) a.name = name;
    else if (std::sscanf(line.c_str(), "FontBBox %d %d %d %d", &b[0], &b[1], &b[2], &b[3]) == 4)
      std::memcpy(a.bbox, b, sizeof b);
    else if (std::sscanf(line.c_str(), "CapHeight %lf", &v) == 1) a.capHeight = int32_t(v);
    else if (std::sscanf(line.c_str(), "XHeight %lf", &v) == 1) a.xHeight = int32_t(v);
    else if (std::sscanf(line.c_str(), "ItalicAngle %lf", &v) == 1) a.italicAngle = v;
    else if (line.rfind("IsFixedPitch true", 0) == 0) a.fixed = true;
    else if (std::sscanf(line.c_str(), "C %d ; WX %d ; N %127s ; B %d %d %d %d", &code, &w, name, &b[0], &b[1], &b[2],
                         &b[3]) == 7) {
      a.widths[name] = w;
      a.boxes[name] = {b[0], b[1], b[2], b[3]};
    }
  }
  return a;
}

std::vector<std::pair<std::string, std::string>> StandardNames() {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in("fonts/standard35.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string standard, urw;
    s >> standard >> urw;
    out.push_back({standard, urw});
  }
  return out;
}

// The length comes from the first byte, not from the closing zero, so a wrong length byte shows up
// as a wrong text.
std::string Text(const uint8_t* prefixed) { return std::string(reinterpret_cast<const char*>(prefixed + 1), prefixed[0]); }

fontdb::FontEntry Entry(const std::string& name, std::map<std::string, int32_t> widths, int16_t stemV = 80) {
  fontdb::FontEntry f;
  f.name = name;
  // The 32-byte name fields of a record hold a length byte, at most 30 characters and a zero. The
  // cut keeps a 62-character font name within that.
  f.fullName = name.substr(0, 30);
  f.familyName = "Fam";
  f.flags = 0x22;
  f.bbox[0] = -100;
  f.bbox[1] = -200;
  f.bbox[2] = 900;
  f.bbox[3] = 800;
  f.stemV = stemV;
  f.stemH = 30;
  f.widths = std::move(widths);
  return f;
}

// Read once and shared by all tests. The position of a name in this list is the index of its width
// in the array FontDBGetWidths returns, so the order of the lines matters.
const std::vector<std::string>& GlyphNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    std::ifstream in("tools/fontdbgen/glyphnames.txt");
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') n.push_back(line);
    return n;
  }();
  return names;
}

class FontDB : public OutputTest {
 protected:
  // The path handed to the reader points into used, a member, so the text stays in place until the
  // next Use or the end of the fixture.
  std::string path, used;
  void SetUp() override {
    OutputTest::SetUp();
    path = temp.At("db.dos");
  }
  void TearDown() override {
    CloseFontDatabase();
    // The path is cleared while used still exists, so the reader is not left with a pointer into a
    // destroyed string.
    SetFontDatabasePath(nullptr);
    OutputTest::TearDown();
  }
  void Use(const std::string& file) {
    // Closing comes first because tests rewrite the same path with new contents; a database still
    // open would go on answering from the old file.
    CloseFontDatabase();
    used = file;
    SetFontDatabasePath(used.c_str());
  }
  void UseFonts(const std::vector<fontdb::FontEntry>& fonts, int32_t nodeKeys = 62) {
    fontdb::WriterOptions o;
    o.nodeKeys = nodeKeys;
    WriteFile(path, fontdb::WriteFontDatabase(GlyphNames(), fonts, o));
    Use(path);
  }
};

TEST_F(FontDB, EveryURWFontReadsBackAsItsAFMAndTypeOneFileGiveIt) {
  // The loops below index the names up to 528, so a short or missing list has to stop the test
  // here.
  ASSERT_EQ(GlyphNames().size(), 528u);
  Use(BuiltDatabase());
  ASSERT_TRUE(OpenFontDatabase()) << FontDBLastError();
  // The stems as fontTools reads the Private dictionaries.
  std::string stems;
  // The script prints one line per font: the name, the rounded StdVW and the rounded StdHW. They
  // are compared with stems[0] and stems[2] of the record.
  ASSERT_EQ(RunCapture(PythonCommand() + " -c \"import sys,glob\nfrom fontTools.t1Lib import T1Font\nfor p in "
                       "sorted(glob.glob('" + std::string(kURW) + "/*.t1')):\n f=T1Font(p); f.parse(); "
                       "q=f.font['Private']; print(f.font['FontName'], round(q['StdVW'][0]), round(q['StdHW'][0]))\"",
                       &stems),
            0)
      << stems;
  std::map<std::string, std::pair<int32_t, int32_t>> stemOf;
  {
    std::istringstream s(stems);
    std::string n;
    int32_t v, h;
    while (s >> n >> v >> h) stemOf[n] = {v, h};
  }
  ASSERT_TRUE(FontDBLoadGlyphNames());
  std::vector<std::string> decoded;
  // The names lie one after another, each closed by a zero, with no end mark relied on here; the
  // count of 528 stops the walk.
  for (const char* p = FontDBGlyphNames(); decoded.size() < 528; p += std::strlen(p) + 1) decoded.push_back(p);
  EXPECT_EQ(decoded, GlyphNames());
  const auto pairs = StandardNames();
  ASSERT_EQ(pairs.size(), 35u);
  for (const auto& [standard, urw] : pairs) {
    AFM afm = ParseAFM(std::string(kURW) + "/" + urw + ".afm");
    // Every font must be found under both its URW name and its standard name, and the record must
    // carry the name that was asked for.
    for (const std::string& name : {urw, standard}) {
      SCOPED_TRACE(name);
      uint32_t offset = 0;
      FontDBRecord* r = FontDBGetFontRecord(name.c_str(), &offset);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(Text(r->firstName), name);
      for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(r->bbox[i], afm.bbox[i]);
      EXPECT_EQ(r->capHeight, afm.capHeight);
      EXPECT_EQ(r->xHeight, afm.xHeight);
      // The record holds the angle in 8.8 fixed point: -12 degrees is -3072, which becomes -120
      // tenths and then -12.0. The tolerance of 0.1 covers the rounding to tenths.
      EXPECT_NEAR(Fixed88ToTenths(r->italicAngle) * 0.1, afm.italicAngle, 0.1);
      // The ascent is the top of the box of d and the descent the bottom of the box of p. A font
      // without these glyphs takes the top and bottom of its font box.
      int32_t ascent = afm.boxes.count("d") ? afm.boxes["d"][3] : afm.bbox[3];
      int32_t descent = afm.boxes.count("p") ? afm.boxes["p"][1] : afm.bbox[1];
      EXPECT_EQ(r->ascent, ascent);
      EXPECT_EQ(r->descent, descent);
      EXPECT_EQ(r->missingWidth, 250);
      EXPECT_EQ(r->stems[0], stemOf[urw].first);
      EXPECT_EQ(r->stems[2], stemOf[urw].second);
      // The flags tested here and below have the values of the PDF font descriptor flags: 0x1
      // fixed pitch, 0x2 serif, 0x4 symbolic, 0x8 script, 0x20 nonsymbolic, 0x40 italic. Symbolic
      // and nonsymbolic must exclude each other.
      EXPECT_EQ((r->flags & 0x1) != 0, afm.fixed);
      EXPECT_EQ((r->flags & 0x40) != 0, afm.italicAngle != 0 || urw.find("Italic") != std::string::npos);
      bool symbolic = urw == "StandardSymbolsPS" || urw == "D050000L";
      EXPECT_EQ((r->flags & 0x4) != 0, symbolic);
      EXPECT_EQ((r->flags & 0x20) != 0, !symbolic);
      int16_t* widths = nullptr;
      ASSERT_EQ(FontDBGetWidths(offset, &widths), 528);
      int32_t present = 0;
      for (size_t g = 0; g < 528; ++g) {
        auto it = afm.widths.find(GlyphNames()[g]);
        // A glyph the AFM lacks must have width 0, so widths left over from the font looked up
        // before would fail here.
        EXPECT_EQ(widths[g], it == afm.widths.end() ? 0 : it->second) << GlyphNames()[g];
        present += it != afm.widths.end();
      }
      // Without a single shared glyph name the loop would compare only zeros.
      EXPECT_GT(present, 0);
    }
  }
  // Serif by the table: Times and Palatino are, Helvetica is not.
  uint32_t o;
  EXPECT_TRUE(FontDBGetFontRecord("Times-Roman", &o)->flags & 0x2);
  EXPECT_TRUE(FontDBGetFontRecord("Palatino-Roman", &o)->flags & 0x2);
  EXPECT_FALSE(FontDBGetFontRecord("Helvetica", &o)->flags & 0x2);
  EXPECT_TRUE(FontDBGetFontRecord("ZapfChancery-MediumItalic", &o)->flags & 0x8);
}

TEST_F(FontDB, ABadTrailerVersionTwoAndNoEncodingAreRefused) {
  const std::string good = ReadFile(BuiltDatabase());
  ASSERT_GT(good.size(), 200u);
  // Each byte goes through uint8_t first: where char is signed, 0x80 would widen to 0xFFFFFF80 and
  // spoil the higher bytes.
  auto u32 = [&](size_t at) {
    return (uint32_t(uint8_t(good[at])) << 24) | (uint32_t(uint8_t(good[at + 1])) << 16) |
           (uint32_t(uint8_t(good[at + 2])) << 8) | uint8_t(good[at + 3]);
  };
  std::string trailer = good, version = good, encodings = good, magic = good;
  trailer[trailer.size() - 1] ^= 1;
  version[7] = 2;
  magic[3] ^= 0x10;
  // The table of root slots starts at byte 16 with four bytes a slot, so the offset for slot 8 is
  // read at byte 48. Zeroing the two bytes it leads to leaves the database without an encoding
  // vector.
  uint32_t slot8 = u32(16 + 4 * 8);
  encodings[slot8] = encodings[slot8 + 1] = 0;
  struct Case {
    const char* what;
    // The last case binds this reference to a temporary string. It lives as long as the array only
    // because the array is initialised with plain braces; a constructor in Case would end that.
    const std::string& data;
    bool opens;
  } cases[] = {{"as built", good, true},
               {"last word not its own offset", trailer, false},
               {"version 2", version, false},
               {"bad magic", magic, false},
               {"no encoding vector", encodings, false},
               {"cut short", good.substr(0, good.size() / 2), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, c.data);
    Use(path);
    EXPECT_EQ(OpenFontDatabase(), c.opens);
    uint32_t offset;
    // A refused file must also yield no record, not just a false from the open.
    EXPECT_EQ(FontDBGetFontRecord("Times-Roman", &offset) != nullptr, c.opens);
  }
  // A closed database answers its own code.
  CloseFontDatabase();
  EXPECT_EQ(FontDBFindFont("Times-Roman", nullptr, 0), kFontDBClosed);
}

TEST_F(FontDB, NamesUpTo62CharactersAreFoundWhateverTheirCase) {
  // With its length byte and closing zero, a name of 62 characters fills the 64 bytes of firstName
  // exactly; 63 is the first length refused.
  const std::string long62(62, 'q'), long63 = long62 + "q";
  UseFonts({Entry("Alpha-Roman", {{"a", 500}}), Entry(long62, {{"b", 400}})});
  ASSERT_TRUE(OpenFontDatabase()) << FontDBLastError();
  uint32_t offset;
  for (const char* name : {"Alpha-Roman", "alpha-roman", "ALPHA-ROMAN", "aLpHa-RoMaN"}) {
    FontDBRecord* r = FontDBGetFontRecord(name, &offset);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(Text(r->firstName), "Alpha-Roman");
  }
  EXPECT_EQ(FontDBFindFont(long62.c_str(), nullptr, 0), 0);
  ASSERT_NE(FontDBGetFontRecord(long62.c_str(), &offset), nullptr);
  EXPECT_EQ(FontDBFindFont(long63.c_str(), nullptr, 0), kFontDBNameTooLong);
  EXPECT_EQ(FontDBGetFontRecord(long63.c_str(), &offset), nullptr);
  // One character less and one more than a stored name: a match on a common prefix is not enough.
  EXPECT_EQ(FontDBFindFont("Alpha-Roma", nullptr, 0), kFontDBUnknown);
  EXPECT_EQ(FontDBFindFont("Alpha-Romans", nullptr, 0), kFontDBUnknown);
  // The result takes six bytes here: the length 3, the text Fam, a zero and the flags byte.
  uint8_t shortResult[40];
  ASSERT_EQ(FontDBFindFont("Alpha-Roman", shortResult, sizeof shortResult), 0);
  EXPECT_EQ(Text(shortResult), "Fam");
}

TEST_F(FontDB, SmallNodesAreScannedLargeOnesBisectedWithEqualAnswers) {
  // Keys with neighbours in between and outside, in trees of many shapes.
  std::vector<std::string> names;
  // Gives 13 names, FB, FD and so on to FZ.
  for (char c = 'B'; c <= 'Z'; c += 2) names.push_back(std::string("F") + c);
  std::vector<std::string> queries = names;
  for (char c = 'A'; c <= '['; c += 2) queries.push_back(std::string("F") + c);
  queries.insert(queries.end(), {"E", "G", "F", "FBB", "FZZ", ""});
  for (size_t count : {7u, 8u, 13u}) {
    // One key a node gives the deepest tree; at 62 all 13 names fit into a single node.
    for (int32_t nodeKeys : {1, 2, 7, 8, 62}) {
      SCOPED_TRACE(std::to_string(count) + " names, nodes of " + std::to_string(nodeKeys));
      std::vector<fontdb::FontEntry> fonts;
      for (size_t i = 0; i < count; ++i) fonts.push_back(Entry(names[i], {{"a", int32_t(100 + i)}}));
      UseFonts(fonts, nodeKeys);
      ASSERT_TRUE(OpenFontDatabase()) << FontDBLastError();
      for (const std::string& q : queries) {
        bool present = false;
        // Presence depends on count: with 7 names the last is FN, so FP to FZ are queries that
        // must fail.
        for (size_t i = 0; i < count; ++i) present = present || names[i] == q;
        uint32_t offset;
        FontDBRecord* r = FontDBGetFontRecord(q.c_str(), &offset);
        ASSERT_EQ(r != nullptr, present) << q;
        if (r) {
          EXPECT_EQ(Text(r->firstName), q);
        }
      }
    }
  }
}

TEST_F(FontDB, WidthsComeFromTheFontsOwnListWhichIsLoadedOncePerSelector) {
  std::map<std::string, int32_t> latin{{"a", 500}, {"b", 520}, {"c", -100}, {"z", 1500}, {"space", 250}};
  UseFonts({Entry("One", latin, 88), Entry("Two", latin, 60), Entry("Three", {{"A", 700}, {"zero", 3000}})});
  ASSERT_TRUE(OpenFontDatabase()) << FontDBLastError();
  auto widthOf = [](int16_t* w, const char* name) {
    const auto& n = GlyphNames();
    for (size_t i = 0; i < n.size(); ++i)
      if (n[i] == name) return int32_t(w[i]);
    // Lies outside the range of int16_t, so a misspelt glyph name cannot pass for a real width.
    return -99999;
  };
  uint32_t one, two, three;
  int16_t* w;
  EXPECT_EQ(FontDBGetFontRecord("One", &one)->stems[0], 88);
  ASSERT_EQ(FontDBGetWidths(one, &w), 528);
  EXPECT_EQ(FontDBGlyphListLoads(), 1);
  EXPECT_EQ(widthOf(w, "c"), -100);
  EXPECT_EQ(widthOf(w, "z"), 1500);
  EXPECT_EQ(FontDBGetFontRecord("Two", &two)->stems[0], 60);
  ASSERT_EQ(FontDBGetWidths(two, &w), 528);
  // One and Two have the same glyphs and share a list, so the second font loads nothing. Three
  // needs another list, which makes two loads, and going back to One makes three, because the list
  // before is not kept.
  EXPECT_EQ(FontDBGlyphListLoads(), 1);
  EXPECT_EQ(widthOf(w, "a"), 500);
  ASSERT_NE(FontDBGetFontRecord("Three", &three), nullptr);
  ASSERT_EQ(FontDBGetWidths(three, &w), 528);
  EXPECT_EQ(FontDBGlyphListLoads(), 2);
  EXPECT_EQ(widthOf(w, "A"), 700);
  EXPECT_EQ(widthOf(w, "zero"), 3000);
  // The widths of the fonts before are gone.
  EXPECT_EQ(widthOf(w, "a"), 0);
  EXPECT_EQ(widthOf(w, "z"), 0);
  ASSERT_EQ(FontDBGetWidths(one, &w), 528);
  EXPECT_EQ(FontDBGlyphListLoads(), 3);
  EXPECT_EQ(widthOf(w, "A"), 0);
  EXPECT_EQ(widthOf(w, "b"), 520);
}

TEST_F(FontDB, CompactNumbersAndRunArrays) {
  // The sizes step at the limits of each form: one byte up to 118 either side of zero, two bytes
  // for the 1024 magnitudes from 119 to 1142, five beyond.
  struct Case {
    int32_t value;
    size_t bytes;
  } cases[] = {{0, 1},    {118, 1},   {119, 2},   {1142, 2},  {1143, 5},        {-118, 1},
               {-119, 2}, {-1142, 2}, {-1143, 5}, {70000, 5}, {-2147483647, 5}, {375, 2}};
  fontdb::ByteWriter w;
  for (const Case& c : cases) {
    size_t before = w.Size();
    w.Number(c.value);
    EXPECT_EQ(w.Size() - before, c.bytes) << c.value;
  }
  // Run codes: 3 is ten zeros, cut short by the array's end; 9 is n times v.
  for (uint8_t b : {uint8_t(3), uint8_t(9)}) w.U8(b);
  // The code 9 takes a count and a value, here four times -7. The byte 7 and the number 55 then
  // read as 1, 1, 1, 55, which fills the array of eight.
  w.Number(4);
  w.Number(-7);
  w.U8(7);
  w.Number(55);
  WriteFile(path, w.bytes);
  StreamRecord* s = OpenOSFileStream(path.c_str(), "r");
  ASSERT_NE(s, nullptr);
  FontDBAttachStream(s);
  // The numbers follow each other without separators, so one read with a wrong length would shift
  // all that come after it.
  for (const Case& c : cases) EXPECT_EQ(ReadFontDBNumber(s), c.value);
  // Filled with ones so that the zeros must come from the reader. The six zeros beyond the array
  // are dropped: the next call has to start at the code 9.
  int32_t zeros[4] = {1, 1, 1, 1};
  ReadFontDBRunArray(s, 4, zeros);
  for (int32_t z : zeros) EXPECT_EQ(z, 0);
  int32_t runs[8];
  ReadFontDBRunArray(s, 8, runs);
  const int32_t expected[8] = {-7, -7, -7, -7, 1, 1, 1, 55};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(runs[i], expected[i]) << i;
  s->procs->Close(s);
}

TEST_F(FontDB, SlotBuffersStopAt65516Bytes) {
  Use(BuiltDatabase());
  ASSERT_TRUE(OpenFontDatabase()) << FontDBLastError();
  EXPECT_NE(FontDBSlotBuffer(40, 65516), nullptr);
  EXPECT_EQ(FontDBSlotBuffer(41, 65517), nullptr);
  // Slot 40 already has a buffer here; the limit holds for growing one as well as for a first
  // request.
  EXPECT_EQ(FontDBSlotBuffer(40, 70000), nullptr);
}

TEST_F(FontDB, ItalicAngleFixedPointToTenths) {
  struct Case {
    int16_t fixed;
    int32_t tenths;
  } cases[] = {{0, 0}, {int16_t(-12 * 256), -120}, {int16_t(-2432), -95}, {128, 5}, {-128, -5}, {int16_t(15 * 256 + 26), 151}};
  for (const Case& c : cases) {
    EXPECT_EQ(Fixed88ToTenths(c.fixed), c.tenths) << c.fixed;
  }
}

TEST_F(FontDB, DamagedFilesAreReadWithoutCrashOrEndlessLoop) {
  const std::string good = ReadFile(BuiltDatabase());
  ASSERT_GT(good.size(), 70000u);
  // A fixed seed makes every run damage the same bytes, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a short period, so they are shifted out before
    // the remainders are taken.
    return seed >> 8;
  };
  int32_t opened = 0;
  for (int32_t round = 0; round < 150; ++round) {
    std::string bad = good;
    int32_t changes = 1 + int32_t(next() % 8);
    for (int32_t i = 0; i < changes; ++i) {
      // Mostly the header, trees and lists; sometimes anywhere.
      size_t at = (next() % 4) ? next() % 4096 : next() % bad.size();
      bad[at] = char(next());
    }
    // Keep the trailer right half the time so that more files open.
    if (round % 2 == 0) bad.replace(bad.size() - 4, 4, good.substr(good.size() - 4));
    WriteFile(path, bad);
    Use(path);
    // Refusing a damaged file is a good answer; only files that still open are read further.
    if (!OpenFontDatabase()) continue;
    ++opened;
    for (const char* name : {"Times-Roman", "Palatino-Roman", "ZapfDingbats", "Symbol", "Courier-BoldOblique"}) {
      uint32_t offset;
      if (!FontDBGetFontRecord(name, &offset)) continue;
      int16_t* widths;
      // The values are not compared, since damage may change them; the call only has to return.
      FontDBGetWidths(offset, &widths);
    }
    if (FontDBLoadGlyphNames()) {
      const char* p = FontDBGlyphNames();
      // Even from a damaged list the reader must deliver 528 terminated names, or this walk would
      // leave the buffer.
      for (int32_t i = 0; i < 528; ++i) p += std::strlen(p) + 1;
    }
  }
  // If no damaged file opened, the reads in the loop would never have run.
  EXPECT_GT(opened, 0);
}

}  // namespace
