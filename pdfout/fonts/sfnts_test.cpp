// Tests of the sfnts access and TrueType glyph metrics on fonts the tests build, and on a real font judged by fontTools.
#include "pdfout/fonts/sfnts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/stacks.h"
#include "pdfout/fonts/bigendian.h"
#include "pdfout/fonts/fontprogram.h"
#include "pdfout/testing/outputtest.h"
#include "pdfout/testing/type1text.h"
#include "tests/pstext.h"
#include "tests/pythoncommand.h"

namespace {
namespace QUOR_UNITY_ID {

using bigendian::Put16;
using bigendian::Put32;

// Builds small TrueType files in memory, wraps them as Type 42 fonts in the interpreter and checks
// the bytes, boxes and advances read back. TTBuilder makes the tables, BuildFile lays them out
// behind a directory, SfntsOf cuts the file into padded strings, and FontOf puts a font dictionary
// around them. These steps share the userdict entry TestSfnts, so FontOf must follow the strings
// it is meant for. Other tests damage the tables or bytes and expect invalidfont, and the last
// compares an installed font with fontTools.
struct Glyph {
  int16_t box[4];  // all zero and empty: no data
  bool empty;
  uint16_t advance;
};

// A TrueType file of the tables head, hhea, hmtx, loca and glyf (and any extra).
struct TTBuilder {
  uint16_t unitsPerEm = 2048;
  int16_t fontBox[4] = {-200, -400, 1800, 1600};
  bool wideLoca = false;
  // A smaller number than there are glyphs leaves the later ones without an hmtx entry, which
  // tests the shared last advance.
  uint16_t hMetrics = 0;  // 0: one per glyph
  std::vector<Glyph> glyphs;
  std::map<std::string, Bytes> extra;

  std::map<std::string, Bytes> Tables() const {
    // Starting from extra lets a caller's table win, since emplace leaves an existing tag alone.
    std::map<std::string, Bytes> t = extra;
    // Only the fields the metrics code reads are filled in: unitsPerEm at 18, the box at 36 and
    // the loca format at 50.
    Bytes head(54, 0);
    head[18] = static_cast<uint8_t>(unitsPerEm >> 8);
    head[19] = static_cast<uint8_t>(unitsPerEm);
    for (int i = 0; i < 4; ++i) {
      head[36 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(fontBox[i]) >> 8);
      head[37 + 2 * i] = static_cast<uint8_t>(fontBox[i]);
    }
    head[51] = wideLoca ? 1 : 0;
    t.emplace("head", head);
    uint16_t metrics = hMetrics ? hMetrics : static_cast<uint16_t>(glyphs.size());
    Bytes hhea(36, 0);
    hhea[34] = static_cast<uint8_t>(metrics >> 8);
    hhea[35] = static_cast<uint8_t>(metrics);
    t.emplace("hhea", hhea);
    Bytes hmtx, loca, glyf;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      if (i < metrics) {
        Put16(&hmtx, glyphs[i].advance);
        Put16(&hmtx, 0);
      }
      // Short entries store half the offset. That loses nothing, because a glyph takes 12 bytes
      // here and every start is even.
      if (wideLoca) Put32(&loca, static_cast<uint32_t>(glyf.size())); else Put16(&loca, static_cast<uint32_t>(glyf.size() / 2));
      // An empty glyph adds no bytes, so its start equals the next glyph's start and its length
      // reads as zero.
      if (!glyphs[i].empty) {
        Put16(&glyf, 1);
        for (int16_t v : glyphs[i].box) Put16(&glyf, static_cast<uint16_t>(v));
        Put16(&glyf, 0);  // a little more than the header
      }
    }
    // The extra entry closes the last glyph; without it the reader would take that glyph as
    // absent.
    if (wideLoca) Put32(&loca, static_cast<uint32_t>(glyf.size())); else Put16(&loca, static_cast<uint32_t>(glyf.size() / 2));
    t.emplace("hmtx", hmtx);
    t.emplace("loca", loca);
    t.emplace("glyf", glyf);
    return t;
  }
};

void SetGlyphs(TTBuilder* b, std::initializer_list<Glyph> glyphs) {
  b->glyphs.clear();
  for (const Glyph& g : glyphs) b->glyphs.push_back(g);
}

// The file: directory, then the tables in tag order, each 4-aligned.
Bytes BuildFile(const std::map<std::string, Bytes>& tables, std::map<std::string, uint32_t>* offsets = nullptr) {
  Bytes out;
  Put32(&out, 0x00010000);
  // The count is followed by three search fields, left zero because FindTable searches the entries
  // one after another.
  Put16(&out, static_cast<uint32_t>(tables.size()));
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, 0);
  // Table offsets count from the start of the file, so the first table lies right behind the
  // directory: at 92 for five tables.
  uint32_t at = 12 + 16 * static_cast<uint32_t>(tables.size());
  Bytes data;
  for (const auto& [tag, bytes] : tables) {
    for (char c : tag) out.push_back(static_cast<uint8_t>(c));
    // The checksum stays zero, as the code under test does not read it.
    Put32(&out, 0);
    Put32(&out, at + static_cast<uint32_t>(data.size()));
    // The directory gets the table's true length; the alignment bytes that follow belong to no
    // table.
    Put32(&out, static_cast<uint32_t>(bytes.size()));
    if (offsets) (*offsets)[tag] = at + static_cast<uint32_t>(data.size());
    data.insert(data.end(), bytes.begin(), bytes.end());
    while (data.size() % 4) data.push_back(0);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The strings, kept in userdict (so that collections leave them), with a null at the end when asked.
PSObject SfntsFromPieces(const std::vector<Bytes>& pieces, bool nullAtEnd = false) {
  std::string text = "/TestSfnts [";
  // The strings are first made empty in the interpreter at the right sizes and then filled from
  // C++, which avoids writing the binary data as PostScript text.
  for (const Bytes& p : pieces) text += " " + std::to_string(p.size()) + " string";
  text += nullAtEnd ? " null] def TestSfnts" : "] def TestSfnts";
  EXPECT_EQ(RunText(text.c_str()), 0);
  PSObject array = PopOperand();
  for (size_t i = 0; i < pieces.size(); ++i) {
    PSObject s;
    ArrayGet(array, static_cast<uint32_t>(i), &s);
    // An empty piece has no bytes to copy, so memcpy is not called for it.
    if (!pieces[i].empty()) std::memcpy(const_cast<uint8_t*>(ObjectText(s)), pieces[i].data(), pieces[i].size());
  }
  return array;
}

// sfnts strings cut at the given offsets, each with one padding byte at its end.
PSObject SfntsOf(const Bytes& file, std::vector<uint32_t> cuts) {
  // The file's end closes the last piece. The cuts must come in ascending order, as each piece
  // starts where the one before ended.
  cuts.push_back(static_cast<uint32_t>(file.size()));
  std::vector<Bytes> pieces;
  uint32_t from = 0;
  for (uint32_t to : cuts) {
    Bytes piece(file.begin() + from, file.begin() + to);
    // The extra byte acts as padding only if the piece had an even length, so cuts should be even.
    // After an odd piece the string would be even and 0xee would be read as data.
    piece.push_back(0xee);
    pieces.push_back(piece);
    from = to;
  }
  return SfntsFromPieces(pieces);
}

// A font over the last sfnts made.
PSObject FontOf(const PSObject&) {
  // The parameter itself is not read: passing SfntsOf's result makes sure TestSfnts is defined
  // before this text runs. D holds a string so that a name without an integer index can be tested.
  EXPECT_EQ(RunText("/TestFont << /FontType 42 /sfnts TestSfnts /CharStrings << /.notdef 0 /A 1 /B 2 /C 3 /D (x) >> "
                    ">> def TestFont"),
            0);
  return PopOperand();
}

constexpr uint32_t kHead = 0x68656164;

class Sfnts : public OutputTest {};

TEST_F(Sfnts, BytesAndTablesAcrossStrings) {
  TTBuilder b;
  SetGlyphs(&b, {{{0, 0, 0, 0}, true, 500}, {{10, -20, 900, 1400}, false, 1000}});
  std::map<std::string, uint32_t> offsets;
  // Tables follow in tag order, so glyf precedes head and the cuts taken from these offsets
  // ascend.
  Bytes file = BuildFile(b.Tables(), &offsets);
  // Cut at the start of glyf and of loca: three strings.
  PSObject sfnts = SfntsOf(file, {offsets["glyf"], offsets["head"]});
  for (uint32_t i = 0; i < file.size(); ++i) {
    uint32_t available = 0;
    const uint8_t* p = SfntsByteAt(sfnts, i, &available);
    ASSERT_NE(p, nullptr) << i;
    ASSERT_EQ(*p, file[i]) << i;  // the padding bytes are never part of the data
    ASSERT_GE(available, 1u);
  }
  // The file's size is the first offset past the data. Only the last string's padding byte is left
  // there, so the answer is null.
  EXPECT_EQ(SfntsByteAt(sfnts, static_cast<uint32_t>(file.size())), nullptr);
  EXPECT_EQ(SfntsTableOffset(sfnts, kHead), offsets["head"]);
  EXPECT_EQ(SfntsTableOffset(sfnts, 0x676c7966), offsets["glyf"]);
  EXPECT_EQ(SfntsTableOffset(sfnts, 0x6e6f7065), -1);  // 'nope'
  // Equal pointers show that both calls reach the same byte in the interpreter's string, not a
  // copy.
  EXPECT_EQ(SfntsTable(sfnts, kHead), SfntsByteAt(sfnts, offsets["head"]));
  EXPECT_EQ(SfntsTable(sfnts, 0x6e6f7065), nullptr);
  // Even strings carry no padding byte: every byte is data.
  std::vector<Bytes> even = {Bytes(file.begin(), file.begin() + offsets["glyf"]),
                             Bytes(file.begin() + offsets["glyf"], file.end())};
  // The test means something only if both halves are even, since an odd one would lose its last
  // byte as padding.
  ASSERT_EQ(even[0].size() % 2, 0u);
  ASSERT_EQ(even[1].size() % 2, 0u);
  PSObject unpadded = SfntsFromPieces(even);
  for (uint32_t i = 0; i < file.size(); ++i) {
    const uint8_t* p = SfntsByteAt(unpadded, i);
    ASSERT_NE(p, nullptr) << i;
    ASSERT_EQ(*p, file[i]) << i;
  }
  EXPECT_EQ(SfntsTableOffset(unpadded, kHead), offsets["head"]);
}

// Only an odd-length string carries a padding byte: strings of 5, 4 and 7
// bytes give 4 + 4 + 6 bytes of data.
TEST_F(Sfnts, OnlyOddStringsArePadded) {
  PSObject sfnts = SfntsFromPieces({{0, 1, 2, 3, 0xee}, {4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 0xee}});
  for (uint32_t i = 0; i < 14; ++i) {
    uint32_t available = 0;
    const uint8_t* p = SfntsByteAt(sfnts, i, &available);
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(*p, i) << i;
    // The expected count runs down to 1 at each string's last data byte and starts again in the
    // next; the strings' data ends at 4, 8 and 14.
    EXPECT_EQ(available, i < 4 ? 4 - i : i < 8 ? 8 - i : 14 - i) << i;
  }
  EXPECT_EQ(SfntsByteAt(sfnts, 14), nullptr);
}

TEST_F(Sfnts, GlyphMetricsThroughLocaAndHmtx) {
  // Both loca formats must give the same metrics from the same glyphs.
  for (bool wide : {false, true}) {
    TTBuilder b;
    b.wideLoca = wide;
    SetGlyphs(&b, {{{0, 0, 0, 0}, true, 512},
                {{100, -200, 900, 1400}, false, 1024},
                {{-50, 0, 300, 700}, false, 2048},
                {{1, 2, 3, 4}, false, 777}});
    b.hMetrics = 2;  // glyphs 2 and 3 take the last advance
    std::map<std::string, uint32_t> offsets;
    Bytes file = BuildFile(b.Tables(), &offsets);
    // Glyph 0 is empty and glyph 1 takes 12 bytes, so glyph 2 starts 12 bytes into glyf.
    PSObject font = FontOf(SfntsOf(file, {offsets["glyf"] + 12}));  // glyph 2 starts a string
    struct Row {
      int32_t glyph;
      float advance;
      float box[4];
    } rows[] = {
        {0, 0.25f, {0, 0, 0, 0}},
        {1, 0.5f, {100 / 2048.f, -200 / 2048.f, 900 / 2048.f, 1400 / 2048.f}},
        {2, 0.5f, {-50 / 2048.f, 0, 300 / 2048.f, 700 / 2048.f}},
        {3, 0.5f, {1 / 2048.f, 2 / 2048.f, 3 / 2048.f, 4 / 2048.f}},
    };
    for (const Row& r : rows) {
      // The -1 values show that the call really writes its results, including the zeros of the
      // empty glyph.
      float advance[2] = {-1, -1}, box[4] = {-1, -1, -1, -1};
      ASSERT_TRUE(TrueTypeGlyphMetrics(font, r.glyph, advance, box)) << r.glyph;
      EXPECT_FLOAT_EQ(advance[0], r.advance) << r.glyph;
      EXPECT_EQ(advance[1], 0);
      for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(box[i], r.box[i]) << r.glyph << " " << i;
    }
    float advance[2], box[4];
    // Four glyphs have five loca entries. Index 4 would need a sixth, so it is absent rather than
    // an error.
    EXPECT_FALSE(TrueTypeGlyphMetrics(font, 4, advance, box));
    EXPECT_FALSE(TrueTypeGlyphMetrics(font, -1, advance, box));
    PSObject name;
    NameFromText("B", 1, &name);
    // CharStrings maps B to 2, hence the box of glyph 2.
    ASSERT_TRUE(TrueTypeNamedGlyphMetrics(font, name, advance, box));
    EXPECT_FLOAT_EQ(box[0], -50 / 2048.f);
    NameFromText("D", 1, &name);  // not an integer
    EXPECT_FALSE(TrueTypeNamedGlyphMetrics(font, name, advance, box));
    NameFromText("Z", 1, &name);
    EXPECT_FALSE(TrueTypeNamedGlyphMetrics(font, name, advance, box));
  }
}

TEST_F(Sfnts, GlyphDataFromGlyphDirectory) {
  TTBuilder b;
  // All outlines in glyf are empty, so a box other than zero can only have come from
  // GlyphDirectory.
  SetGlyphs(&b, {{{0, 0, 0, 0}, true, 512}, {{0, 0, 0, 0}, true, 1024}, {{0, 0, 0, 0}, true, 2048}});
  // An empty table is enough, because its entry in the directory alone switches the source.
  b.extra["gdir"] = {};
  PSObject font = FontOf(SfntsOf(BuildFile(b.Tables()), {}));
  // Glyph 1 has a header in GlyphDirectory; glyph 2 an empty string; glyph 0 a header cut short.
  auto header = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    Bytes h;
    Put16(&h, 1);
    for (int16_t v : {x0, y0, x1, y1}) Put16(&h, static_cast<uint16_t>(v));
    return HexString(h);
  };
  std::string array = "[<0001> " + header(10, 20, 30, 40) + " <>]";
  std::string dict = "<< 1 " + header(-8, 0, 8, 16) + " >>";
  for (const std::string& directory : {array, dict}) {
    // The put changes the dictionary that font already refers to, so no new font is needed for
    // each form.
    std::string text = "TestFont /GlyphDirectory " + directory + " put";
    ASSERT_EQ(RunText(text.c_str()), 0) << text;
    float advance[2], box[4];
    ASSERT_TRUE(TrueTypeGlyphMetrics(font, 1, advance, box)) << directory;
    // The advance still comes from hmtx: 1024 of 2048 units.
    EXPECT_FLOAT_EQ(advance[0], 0.5f);
    EXPECT_FLOAT_EQ(box[0], (directory == array ? 10 : -8) / 2048.f) << directory;
    EXPECT_FLOAT_EQ(box[3], (directory == array ? 40 : 16) / 2048.f) << directory;
    // Index 5 lies past the array's end and is no key of the dictionary; both mean an absent
    // glyph.
    EXPECT_EQ(TrueTypeGlyphMetrics(font, 5, advance, box), false) << directory;
  }
  // The loop ended with the dictionary, which has no entries for glyphs 0 and 2, so the array goes
  // back in.
  ASSERT_EQ(RunText(("TestFont /GlyphDirectory " + array + " put").c_str()), 0);
  float advance[2], box[4] = {1, 1, 1, 1};
  ASSERT_TRUE(TrueTypeGlyphMetrics(font, 2, advance, box));
  EXPECT_EQ(box[2], 0);
  // Glyph 0 has two bytes, fewer than the 10 of a glyph header but not none, so it is an error and
  // not an empty glyph.
  EXPECT_EQ(RaisedErrorName([&] { TrueTypeGlyphMetrics(font, 0, advance, box); }), "invalidfont");
}

TEST_F(Sfnts, FontBoxFromHeadOrDatabase) {
  TTBuilder b;
  SetGlyphs(&b, {{{0, 0, 0, 0}, true, 0}});
  PSObject font = FontOf(SfntsOf(BuildFile(b.Tables()), {}));
  FontProgramRecord program{};
  SetFontBBoxFromHead(font, &program, nullptr);
  EXPECT_FLOAT_EQ(program.fontBox[0], -200 / 2048.f);
  EXPECT_FLOAT_EQ(program.fontBox[3], 1600 / 2048.f);
  EXPECT_EQ(program.state & (kProgramBoxKnown | kProgramBoxCopy), kProgramBoxKnown | kProgramBoxCopy);
  // The call before set both bits. A box of zeros has to clear them again, even though it was
  // given.
  const int32_t database[4] = {0, 0, 0, 0};
  SetFontBBoxFromHead(font, &program, database);
  EXPECT_EQ(program.state & (kProgramBoxKnown | kProgramBoxCopy), 0u);
  const int32_t other[4] = {-10, -250, 1000, 900};
  SetFontBBoxFromHead(font, &program, other);
  EXPECT_FLOAT_EQ(program.fontBox[1], -0.25f);
  EXPECT_TRUE(program.state & kProgramBoxKnown);
}

TEST_F(Sfnts, MalformedDataIsInvalidFont) {
  TTBuilder good;
  SetGlyphs(&good, {{{0, 0, 0, 0}, true, 512}, {{1, 2, 3, 4}, false, 600}});
  std::map<std::string, uint32_t> offsets;
  Bytes file = BuildFile(good.Tables(), &offsets);
  // Measures glyph 1, which has an outline, so that the loca, glyf and hmtx checks are all
  // reached. The answer is the raised error's name, or empty when none was raised.
  auto measure = [&](const Bytes& bytes, std::vector<uint32_t> cuts = {}) {
    PSObject font = FontOf(SfntsOf(bytes, std::move(cuts)));
    return RaisedErrorName([&] {
      float advance[2], box[4];
      TrueTypeGlyphMetrics(font, 1, advance, box);
    });
  };
  // The undamaged file must pass, or the errors below would say nothing about the damage.
  EXPECT_EQ(measure(file), "");
  struct Row {
    const char* name;
    Bytes bytes;
    std::vector<uint32_t> cuts;
  };
  std::vector<Row> rows;
  {  // the directory claims more tables than the data holds
    Bytes b = file;
    // This is the count's high byte, so 5 tables become 0x4005. The search for the absent gdir
    // then runs through the false entries until the data ends.
    b[4] = 0x40;
    rows.push_back({"table count", b, {}});
  }
  {  // the file cut inside the directory
    // The header and the first entry take 28 bytes, so the second entry, head, has only 2 of its
    // 16.
    rows.push_back({"cut directory", Bytes(file.begin(), file.begin() + 30), {}});
  }
  {  // glyph 1's data cut at the file's end: its 10-byte header is not there
    TTBuilder b = good;
    Bytes f = BuildFile(b.Tables(), &offsets);
    std::map<std::string, Bytes> tables = b.Tables();
    // The end offset from loca is now greater than the table's length, which is caught before any
    // glyph byte is read.
    tables["glyf"].resize(6);  // loca still says 14 bytes
    rows.push_back({"glyph beyond glyf", BuildFile(tables), {}});
  }
  {  // the glyph header split over two strings
    // Only 4 of the header's 10 bytes lie in the first string. The bytes are all present, but a
    // pointer to them has to come from one string.
    rows.push_back({"header across strings", file, {offsets["glyf"] + 4}});
  }
  {  // a head table too short for indexToLocFormat
    std::map<std::string, Bytes> tables = good.Tables();
    // The metrics need 54 bytes of head, and the directory now states 40.
    tables["head"].resize(40);
    rows.push_back({"short head", BuildFile(tables), {}});
  }
  {  // hmtx shorter than numberOfHMetrics says
    std::map<std::string, Bytes> tables = good.Tables();
    // Four bytes hold glyph 0's entry alone, while hhea still says 2, so glyph 1 is looked up at
    // byte 4, just past the end.
    tables["hmtx"].resize(4);
    rows.push_back({"short hmtx", BuildFile(tables), {}});
  }
  {  // loca pointing backwards
    std::map<std::string, Bytes> tables = good.Tables();
    tables["loca"][3] = 0;
    tables["loca"][5] = 1;
    rows.push_back({"loca backwards", BuildFile(tables), {}});
  }
  {  // unitsPerEm zero
    std::map<std::string, Bytes> tables = good.Tables();
    // The zero must be caught before the box and advance are divided by it.
    tables["head"][18] = tables["head"][19] = 0;
    rows.push_back({"zero units", BuildFile(tables), {}});
  }
  {  // a table offset far outside the data
    Bytes b = file;
    // The first entry belongs to glyf, and its offset field starts 8 bytes into the entry. The
    // length is unchanged, so the error comes from walking past the last string.
    for (int i = 0; i < 4; ++i) b[12 + 8 + i] = 0x7f;  // the first entry's offset
    rows.push_back({"offset outside", b, {}});
  }
  for (const Row& r : rows) EXPECT_EQ(measure(r.bytes, r.cuts), "invalidfont") << r.name;
  // A non-string element of sfnts after the data.
  Bytes padded = file;
  // BuildFile's size is a multiple of 4, so one more byte makes the string odd and serves as its
  // padding.
  padded.push_back(0);
  PSObject font = FontOf(SfntsFromPieces({padded}, true));
  EXPECT_EQ(RaisedErrorName([&] {
              float advance[2], box[4];
              TrueTypeGlyphMetrics(font, 0, advance, box);
            }),
            "");
  // A one-byte string is all padding and holds no data, so the walk for offset 5 moves on to the
  // null and raises.
  PSObject sfnts = SfntsFromPieces({{1}}, true);
  EXPECT_EQ(RaisedErrorName([&] { SfntsByteAt(sfnts, 5); }), "invalidfont");
}

TEST_F(Sfnts, DamagedFontsGiveInvalidFontOrMetrics) {
  TTBuilder good;
  SetGlyphs(&good, {{{0, 0, 0, 0}, true, 512}, {{1, 2, 3, 4}, false, 600}, {{5, 6, 7, 8}, false, 700}});
  std::map<std::string, uint32_t> offsets;
  const Bytes file = BuildFile(good.Tables(), &offsets);
  uint32_t seed = 99;
  // A generator with a fixed seed repeats the same damage on each run, so a failure can be
  // reproduced. The shift drops the low bits, which vary least in this kind of generator.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  int32_t failures = 0;
  for (int run = 0; run < 400; ++run) {
    Bytes damaged = file;
    // A few bytes changed, most in the directory and the small tables before glyf's data ends.
    for (int k = 0, n = 1 + static_cast<int>(next() % 4); k < n; ++k) {
      uint32_t at = next() % static_cast<uint32_t>(damaged.size());
      damaged[at] = static_cast<uint8_t>(next());
    }
    // About one run in four also cuts the file; the + 1 keeps at least one byte.
    if (next() % 4 == 0) damaged.resize(next() % damaged.size() + 1);
    PSObject font = FontOf(SfntsOf(damaged, {}));
    // The font has glyphs 0 to 2; index 3 covers the answer for an absent glyph on damaged data
    // too.
    for (int32_t g = 0; g < 4; ++g) {
      std::string error = RaisedErrorName([&] {
        float advance[2], box[4];
        TrueTypeGlyphMetrics(font, g, advance, box);
      });
      // Damage may go unnoticed and still yield metrics, so no error is accepted as well. Any
      // other error name fails.
      ASSERT_TRUE(error.empty() || error == "invalidfont") << error;
      failures += !error.empty();
    }
  }
  // Of the 1600 measurements more than 50 must fail, which shows that the damage does reach the
  // checks.
  EXPECT_GT(failures, 50);
}

// --- a real font, judged by fontTools ---------------------------------------------------------

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, which the test below takes as a reason to
  // skip.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(Sfnts, DejaVuMetricsEqualFontTools) {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  std::string ttf = ReadFile(path);
  if (ttf.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  std::string script = temp.path + "/metrics.py";
  // The script prints the units and loca format on the first line, all loca offsets on the second,
  // then index, advance and box for each glyph. A glyph without box fields is printed with zeros,
  // matching what the code gives for an empty outline.
  std::ofstream(script) << "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
                           "glyf = f['glyf']\nhmtx = f['hmtx']\nloca = f['loca']\n"
                           "print(f['head'].unitsPerEm, f['head'].indexToLocFormat)\n"
                           "print(' '.join(str(o) for o in loca))\n"
                           "for i, name in enumerate(f.getGlyphOrder()):\n"
                           "    g = glyf[name]\n"
                           "    box = (g.xMin, g.yMin, g.xMax, g.yMax) if hasattr(g, 'xMin') else (0, 0, 0, 0)\n"
                           "    print(i, hmtx[name][0], *box)\n";
  std::string out;
  if (!HavePythonModules("fontTools.ttLib")) GTEST_SKIP() << "fontTools is missing";
  ASSERT_EQ(RunCapture(PythonCommand() + " " + script + " " + path, &out), 0) << out;
  std::istringstream lines(out);
  int units, format;
  lines >> units >> format;
  std::string locaLine;
  // The first getline only takes the rest of the line that the reads above left unfinished; the
  // second gets the offsets.
  std::getline(lines, locaLine);
  std::getline(lines, locaLine);
  std::vector<uint32_t> loca;
  std::istringstream locaIn(locaLine);
  for (uint32_t v; locaIn >> v;) loca.push_back(v);
  // Strings of at most 65534 bytes of data, cut at table starts and at glyph starts.
  Bytes file(ttf.begin(), ttf.end());
  std::vector<uint32_t> starts;
  uint32_t count = (file[4] << 8) | file[5];
  uint32_t glyfAt = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = &file[12 + 16 * i];
    uint32_t at = (uint32_t(e[8]) << 24) | (uint32_t(e[9]) << 16) | (uint32_t(e[10]) << 8) | e[11];
    if (std::memcmp(e, "glyf", 4) == 0) glyfAt = at;
    starts.push_back(at);
  }
  // Glyph starts are allowed as cuts because an outline's header must not be split. The loca
  // values count from glyf's start, so that is added to place them in the file.
  for (uint32_t o : loca) starts.push_back(glyfAt + o);
  std::sort(starts.begin(), starts.end());
  std::vector<uint32_t> cuts;
  uint32_t from = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    uint32_t next = i + 1 < starts.size() ? starts[i + 1] : static_cast<uint32_t>(file.size());
    // Empty glyphs repeat a start, and a forced cut may already have passed one; neither moves the
    // piece forward.
    if (next <= from) continue;
    // Pieces grow as long as they fit: the cut falls at the last start before the limit would be
    // exceeded. With the padding byte, 65534 becomes 65535, the longest PostScript string.
    if (next - from > 65534 && starts[i] > from) {
      cuts.push_back(starts[i]);
      from = starts[i];
    }
    // A table longer than a string (one that glyph metrics never read) is cut anywhere.
    while (next - from > 65534) {
      // The step is even, so the pieces keep an even length and their added byte still counts as
      // padding.
      from += 65000;
      cuts.push_back(from);
    }
  }
  // With more than three cuts the font surely spans several strings, which is the case this test
  // is for.
  ASSERT_GT(cuts.size(), 3u);
  int32_t checked = 0;
  // A failed ASSERT leaves only the lambda, not the test, and the stream of expected lines is used
  // up inside it.
  EXPECT_EQ(RaisedErrorName([&] {
              PSObject font = FontOf(SfntsOf(file, cuts));
              for (int32_t index, advance, box[4]; lines >> index >> advance >> box[0] >> box[1] >> box[2] >> box[3];) {
                float a[2], b[4];
                ASSERT_TRUE(TrueTypeGlyphMetrics(font, index, a, b)) << index;
                ASSERT_FLOAT_EQ(a[0], static_cast<float>(advance) / units) << index;
                for (int i = 0; i < 4; ++i) ASSERT_FLOAT_EQ(b[i], static_cast<float>(box[i]) / units) << index;
                ++checked;
              }
            }),
            "");
  // The count guards against a loop that ended early or had no lines to read, which would
  // otherwise pass without comparing anything.
  EXPECT_GT(checked, 2000);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
