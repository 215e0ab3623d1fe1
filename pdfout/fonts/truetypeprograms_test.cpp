// Tests of the TrueType program records on sfnts the tests build: names, code tables, control-code moves and companions.
#include "pdfout/fonts/truetypeprograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/stacks.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/fonts/bigendian.h"
#include "pdfout/fonts/fontresources.h"
#include "pdfout/fonts/sfnts.h"
#include "pdfout/resources/pools.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pstext.h"

namespace {

using Bytes = std::vector<uint8_t>;

using bigendian::Put16;
using bigendian::Put32;

// A TrueType file whose glyph g has advance 100 g and box (g, 0, 10 g, 20 g) in 1000 units.
Bytes TrueTypeFile(int32_t glyphs) {
  std::vector<std::pair<std::string, Bytes>> tables;
  Bytes glyf, loca, hmtx, head(54, 0), hhea(36, 0);
  head[18] = 1000 >> 8;
  head[19] = 1000 & 0xff;
  head[36 + 5] = 100;  // xMax 100: a known box
  head[51] = 1;
  hhea[34] = static_cast<uint8_t>(glyphs >> 8);
  hhea[35] = static_cast<uint8_t>(glyphs);
  for (int32_t g = 0; g < glyphs; ++g) {
    Put32(&loca, static_cast<uint32_t>(glyf.size()));
    Put16(&hmtx, static_cast<uint32_t>(100 * g));
    Put16(&hmtx, 0);
    if (g == 0) continue;
    Put16(&glyf, 1);
    for (int v : {g, 0, 10 * g, 20 * g}) Put16(&glyf, static_cast<uint32_t>(v));
    Put16(&glyf, 0);
  }
  Put32(&loca, static_cast<uint32_t>(glyf.size()));
  tables = {{"glyf", glyf}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"loca", loca}};
  Bytes out;
  Put32(&out, 0x00010000);
  Put16(&out, static_cast<uint32_t>(tables.size()));
  Put16(&out, 0), Put16(&out, 0), Put16(&out, 0);
  uint32_t at = 12 + 16 * static_cast<uint32_t>(tables.size());
  Bytes data;
  for (const auto& [tag, bytes] : tables) {
    for (char c : tag) out.push_back(static_cast<uint8_t>(c));
    Put32(&out, 0);
    Put32(&out, at + static_cast<uint32_t>(data.size()));
    Put32(&out, static_cast<uint32_t>(bytes.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
    while (data.size() % 4) data.push_back(0);
  }
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0);  // the padding byte of the one string
  return out;
}

std::string Hex(const Bytes& b) {
  std::string s = "<";
  for (uint8_t c : b) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", c);
    s += h;
  }
  return s + ">";
}

class TrueTypePrograms : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    // /g<N> names glyph N; MakeTT builds a Type 42 font in userdict from an encoding procedure.
    std::string setup = "/TTData [" + Hex(TrueTypeFile(300)) + "] def "
                        "/GlyphNames 300 dict def 0 1 299 { /i exch def /s 4 string def s 0 (g) putinterval "
                        "i 10 string cvs dup length /l exch def s exch 1 exch putinterval "
                        "GlyphNames s 0 l 1 add getinterval cvn i put } for "
                        "/MakeTT { /enc exch def /nm exch def /fontdict 8 dict def fontdict begin /FontType 42 def "
                        "/FontName nm def /FontMatrix [1 0 0 1 0 0] def /Encoding enc def /sfnts TTData def "
                        "/CharStrings GlyphNames def end fontdict } def";
    ASSERT_EQ(RunText(setup.c_str()), 0) << PendingErrorText();
  }
  // An encoding whose entries are g-names by the code-to-glyph pairs, .notdef elsewhere.
  PSObject Font(const char* name, const std::vector<std::pair<int, int>>& codes, const char* extra = "") {
    std::string text = std::string("/") + name + " [256 {/.notdef} repeat] ";
    for (auto [code, glyph] : codes) text += "dup " + std::to_string(code) + " /g" + std::to_string(glyph) + " put ";
    text += "MakeTT ";
    text += extra;
    EXPECT_EQ(RunText(text.c_str()), 0) << PendingErrorText();
    return PopOperand();
  }
  PSObject NameObject(const char* text) {
    PSObject o;
    NameFromText(text, static_cast<uint32_t>(std::strlen(text)), &o);
    return o;
  }
};

TEST_F(TrueTypePrograms, CodeToGlyphTable) {
  // Entries 6 to 8 are no names: null as pdftops leaves them, a string
  // that CharStrings would find as a key, an integer.
  ASSERT_EQ(RunText("[/a /b /c /d /e /f null (a) 5] << /a 5 /b (x) /c 70000 /d -1 /f 65535 >>"), 0);
  PSObject charStrings = PopOperand(), encoding = PopOperand();
  int16_t table[256];
  std::memset(table, 0x55, sizeof table);
  BuildCodeToGlyphTable(encoding, charStrings, table);
  EXPECT_EQ(table[0], 5);
  EXPECT_EQ(table[1], 0);  // not an integer
  EXPECT_EQ(table[2], 0);  // beyond 65535
  EXPECT_EQ(table[3], 0);
  EXPECT_EQ(table[4], 0);  // missing
  EXPECT_EQ(static_cast<uint16_t>(table[5]), 65535);
  for (int i = 6; i < 256; ++i) ASSERT_EQ(table[i], 0) << i;
}

TEST_F(TrueTypePrograms, StandardCodes) {
  ASSERT_EQ(RunText("[/A /B /quotesingle /nothere] << /A 1 /B 2 /quotesingle 3 /nothere 4 >> "
                    "<< /A 65 /B 1 /quotesingle 39 >>"),
            0);
  PSObject codes = PopOperand(), charStrings = PopOperand(), encoding = PopOperand();
  TrueTypeProgram p{};
  RemapToStandardCodes(&p, encoding, charStrings, codes);
  ASSERT_EQ(p.codeMapLength, 256);
  EXPECT_EQ(p.codeMap[0], 65);
  EXPECT_EQ(p.codeMap[1], 1);  // already at its code
  EXPECT_EQ(p.codeMap[2], 39);
  EXPECT_EQ(p.codeMap[3], 3);  // no standard code
  EXPECT_EQ(p.codeMap[200], 200);
  PDFFree(p.codeMap);
  // Nothing to move: no map.
  ASSERT_EQ(RunText("[/.notdef /B] << /B 2 >> << /B 1 >>"), 0);
  codes = PopOperand(), charStrings = PopOperand(), encoding = PopOperand();
  TrueTypeProgram q{};
  RemapToStandardCodes(&q, encoding, charStrings, codes);
  EXPECT_EQ(q.codeMap, nullptr);
}

TEST_F(TrueTypePrograms, ResourceNames) {
  struct Row {
    const char* name;
    const char* font;
    const char* text;
    int32_t subset, win, mac, value, plain;
  } rows[] = {
      {"ABCDEF+Times New Roman", "<< >>", "TimesNewRoman", 1, 0, 0, 0, 0},
      {"abcdep+Arial", "<< >>", "Arial", 1, 0, 0, 0, 0},
      {"ABCDEZ+Arial", "<< >>", "ABCDEZ+Arial", 0, 0, 0, 0, 0},
      {"ABCDEF+", "<< >>", "ABCDEF+", 0, 0, 0, 0, 0},
      {"_Foo Bar", "<< >>", "FooBar", 0, 0, 0, 0, 0},
      {"_", "<< >>", "_", 0, 0, 0, 0, 0},
      {"Arial", "<< /WinCharSet 101 >>", "Arial-EXT", 0, 1, 0, 101, 0},
      {"Arial", "<< /FontInfo << /WinCharSet 0 >> >>", "Arial", 0, 1, 0, 0, 1},
      {"Arial", "<< /WinCharSet 77 >>", "Arial", 0, 0, 0, 0, 1},
      {"Arial", "<< /WinCharSet 2 >>", "Arial", 0, 1, 0, 2, 0},
      {"Osaka", "<< /FontInfo << /MacintoshScript 0 >> >>", "Osaka", 0, 0, 1, 0, 1},
      {"Osaka", "<< /MacintoshScript 1 >>", "Osaka", 0, 0, 1, 1, 0},
  };
  for (const Row& r : rows) {
    std::string text = "(" + std::string(r.name) + ") cvn " + r.font;
    ASSERT_EQ(RunText(text.c_str()), 0) << r.name;
    PSObject font = PopOperand(), name = PopOperand();
    FontResourceName out;
    BuildFontResourceName(name, font, &out);
    EXPECT_STREQ(out.text, r.text) << r.name;
    EXPECT_EQ(out.subsetPrefix, r.subset) << r.name;
    EXPECT_EQ(out.winCharSetPresent, r.win) << r.name;
    EXPECT_EQ(out.macScriptPresent, r.mac) << r.name;
    EXPECT_EQ(out.value, r.value) << r.name;
    EXPECT_EQ(out.plainCharSet, r.plain) << r.name;
    PDFFree(out.text);
  }
  // Not a name: a unique "N" name.
  ASSERT_EQ(RunText("(str) << /WinCharSet 101 >>"), 0);
  PSObject font = PopOperand(), name = PopOperand();
  FontResourceName out;
  BuildFontResourceName(name, font, &out);
  EXPECT_EQ(std::strlen(out.text), 13u);
  EXPECT_EQ(out.text[0], 'N');
  EXPECT_STREQ(out.text + 9, "-EXT");
  PDFFree(out.text);
}

TEST_F(TrueTypePrograms, SymbolicControlCodesMoveToFreeCodes) {
  PSObject font = Font("Dings", {{1, 7}, {2, 8}, {3, 9}, {4, 7}, {65, 10}, {255, 11}});
  TrueTypeProgram* p = MakeTrueTypeProgram(NameObject("Dings"), font);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->common.fontName, "Dings");
  EXPECT_TRUE(p->common.state & kProgramSymbolic);
  EXPECT_EQ(p->common.descriptorFlags, 4);
  EXPECT_EQ(p->common.state & (kProgramDescriptor | kProgramBound | kProgramMade),
            kProgramDescriptor | kProgramBound | kProgramMade);
  EXPECT_EQ(p->encodingChoice, 2);
  EXPECT_EQ(p->glyphs[65], 10);
  ASSERT_NE(p->codeMap, nullptr);
  ASSERT_EQ(p->codeMapLength, 32);
  // 255 is taken: 1, 2, 3 go to 254, 253, 252; 4 shares glyph 7 with 1.
  EXPECT_EQ(p->codeMap[1], 254);
  EXPECT_EQ(p->codeMap[2], 253);
  EXPECT_EQ(p->codeMap[3], 252);
  EXPECT_EQ(p->codeMap[4], 254);
  EXPECT_EQ(p->codeMap[5], 5);
  EXPECT_EQ(p->companion, nullptr);
  // The font box from head, the glyph metrics through the class.
  EXPECT_FLOAT_EQ(p->common.fontBox[2], 0.1f);
  EXPECT_TRUE(p->common.state & kProgramBoxKnown);
  GlyphMetrics m;
  ASSERT_TRUE(p->common.fontClass->computeMetrics(&p->common, NameObject("g10"), &m));
  EXPECT_FLOAT_EQ(m.values[0], 1.0f);
  EXPECT_FLOAT_EQ(m.values[5], 0.2f);
  GlyphMetrics again;
  ASSERT_TRUE(p->common.fontClass->glyphMetrics(&p->common, NameObject("g10"), &again));
  EXPECT_EQ(std::memcmp(&m, &again, sizeof m), 0);
  EXPECT_FALSE(p->common.fontClass->glyphMetrics(&p->common, NameObject("g11"), &again));
  EXPECT_STREQ(p->common.fontClass->subtype(&p->common), "TrueType");
}

TEST_F(TrueTypePrograms, FullFontGetsACompanionForItsControlCodes) {
  std::vector<std::pair<int, int>> codes;
  for (int c = 32; c < 256; ++c) codes.push_back({c, c});
  codes.push_back({0, 290});  // glyphs found nowhere else
  codes.push_back({5, 295});
  codes.push_back({6, 40});   // shown at code 40 as well
  PSObject font = Font("Full", codes);
  TrueTypeProgram* p = MakeTrueTypeProgram(NameObject("Full"), font);
  ASSERT_NE(p->companion, nullptr);
  TrueTypeProgram* s = p->companion;
  EXPECT_EQ(p->codeMap, nullptr);
  EXPECT_EQ(s->common.duplicate, p->common.duplicate + 1);
  EXPECT_EQ(s->isCompanion, 1);
  EXPECT_STREQ(s->common.fontName, "Full");
  EXPECT_NE(s->common.fontName, p->common.fontName);
  ASSERT_EQ(s->codeMapLength, 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(s->codeMap[i], i + 32) << i;
  EXPECT_EQ(s->glyphs[0], 290);
  EXPECT_EQ(s->glyphs[5], 295);
  EXPECT_EQ(s->glyphs[40], 0);
  // The same font again finds the program, not its companion.
  EXPECT_EQ(MakeTrueTypeProgram(NameObject("Full"), font), p);
}

TEST_F(TrueTypePrograms, SharedAndDuplicatePrograms) {
  PSObject first = Font("Face", {{65, 1}, {66, 2}});
  TrueTypeProgram* a = MakeTrueTypeProgram(NameObject("Face"), first);
  // Same sfnts and the same code table: the same program.
  PSObject copy = Font("Face", {{65, 1}, {66, 2}});
  EXPECT_EQ(MakeTrueTypeProgram(NameObject("Face"), copy), a);
  // Another encoding of the same font: a second program, duplicate number 1; a third: 2.
  PSObject other = Font("Face", {{65, 2}, {66, 1}});
  TrueTypeProgram* b = MakeTrueTypeProgram(NameObject("Face"), other);
  EXPECT_NE(b, a);
  EXPECT_EQ(a->common.duplicate, 0);
  EXPECT_EQ(b->common.duplicate, 1);
  PSObject third = Font("Face", {{67, 3}});
  EXPECT_EQ(MakeTrueTypeProgram(NameObject("Face"), third)->common.duplicate, 2);
  // GlyphDirectory makes the name always carry the subset tag.
  PSObject directory = Font("Dir", {{65, 1}}, "dup /GlyphDirectory 1 dict put");
  EXPECT_TRUE(MakeTrueTypeProgram(NameObject("Dir"), directory)->common.state & kProgramAlwaysTagged);
}

TEST_F(TrueTypePrograms, RestoreUnbindsAndAnEqualFontBindsAgain) {
  ASSERT_EQ(RunText("/S save def"), 0);
  PSObject font = Font("Later", {{65, 1}});
  TrueTypeProgram* p = MakeTrueTypeProgram(NameObject("Later"), font);
  ASSERT_TRUE(p->common.state & kProgramBound);
  ASSERT_EQ(RunText("S restore"), 0);
  EXPECT_FALSE(p->common.state & kProgramBound);
  GlyphMetrics m;
  EXPECT_FALSE(p->common.fontClass->computeMetrics(&p->common, NameObject("g1"), &m));
  PSObject again = Font("Later", {{65, 1}});
  EXPECT_EQ(MakeTrueTypeProgram(NameObject("Later"), again), p);
  EXPECT_TRUE(p->common.state & kProgramBound);
  EXPECT_TRUE(p->common.fontClass->computeMetrics(&p->common, NameObject("g1"), &m));
  EXPECT_FLOAT_EQ(m.values[0], 0.1f);
}

TEST_F(TrueTypePrograms, PlainCharsetsAreNotSymbolic) {
  PSObject font = Font("Plain", {{65, 1}}, "dup /WinCharSet 0 put");
  TrueTypeProgram* p = MakeTrueTypeProgram(NameObject("Plain"), font);
  EXPECT_FALSE(p->common.state & kProgramSymbolic);
  EXPECT_EQ(p->common.descriptorFlags, 32);
  EXPECT_EQ(p->winCharSetPresent, 1);
  EXPECT_EQ(p->encodingChoice, 1);
  EXPECT_EQ(p->codeMap, nullptr);
  // Embedding asked for makes it symbolic and drops the charset.
  SetWriterParam("EmbedAllFonts", "true");
  PSObject embedded = Font("Embedded", {{66, 1}}, "dup /WinCharSet 0 put");  // the same sfnts with the same codes would share
  TrueTypeProgram* e = MakeTrueTypeProgram(NameObject("Embedded"), embedded);
  EXPECT_TRUE(e->common.state & kProgramSymbolic);
  EXPECT_EQ(e->winCharSetPresent, 0);
  EXPECT_EQ(e->encodingChoice, 2);
  SetWriterParam("NeverEmbed", "[/Never]");
  PSObject never = Font("Never", {{67, 1}}, "dup /WinCharSet 0 put");
  EXPECT_FALSE(MakeTrueTypeProgram(NameObject("Never"), never)->common.state & kProgramSymbolic);
}

// What the text writer learns from a TrueType font's resource for a code:
// the resource that shows it, the code written and the glyph.
struct Mapped {
  PDFResource* answer;
  int32_t code;
  std::string glyph;
};
Mapped MapCode(PDFResource* r, const PSObject& font, int32_t code) {
  GlyphMapRequest q{};
  q.font = font;
  q.resource = r;
  q.code = code;
  q.keyKind = 1;
  q.glyphName = MakeNull();
  reinterpret_cast<FontResourceHead*>(r)->handlers->map(&q);
  char text[64] = {};
  if (ObjType(q.glyphKey) == PSObjectType::Name)
    std::memcpy(text, ObjectText(q.glyphKey), std::min<uint32_t>(ObjectLength(q.glyphKey), 63));
  return {q.answer, q.mappedCode, text};
}

// A full symbolic font's control codes go to its companion's resource,
// written 32 higher; its other codes stay; a code whose name has no glyph
// is written as 0 with .notdef. The companion's resource shares the
// encoding and, like the font's, writes no Encoding (choice 2).
TEST_F(TrueTypePrograms, ResourcesMapControlCodesToTheCompanionAndMissingGlyphsToNotdef) {
  std::vector<std::pair<int, int>> codes;
  for (int c = 32; c < 256; ++c) codes.push_back({c, c});
  codes.push_back({5, 295});
  PSObject font = Font("Full", codes);
  PDFResource* r = MakeTrueTypeFontResource(NameObject("Full"), font);
  ASSERT_NE(r, nullptr);
  auto* fr = reinterpret_cast<FontResource*>(r);
  auto* p = reinterpret_cast<TrueTypeProgram*>(fr->font.program);
  ASSERT_NE(p->companion, nullptr);
  auto* cr = reinterpret_cast<FontResource*>(p->companion->common.resources);
  ASSERT_NE(cr, nullptr);
  EXPECT_EQ(cr->encoding, fr->encoding);
  EXPECT_EQ(fr->encodingChoice, 2);
  EXPECT_EQ(cr->encodingChoice, 2);
  const struct {
    int code;
    PDFResource* answer;
    int written;
    const char* glyph;
  } rows[] = {
      {5, &cr->font.head, 37, "g295"},     // a control code with its glyph
      {7, &cr->font.head, 39, ".notdef"},  // a control code without: the companion still takes it
      {65, r, 65, "g65"},
  };
  for (const auto& row : rows) {
    Mapped m = MapCode(r, font, row.code);
    EXPECT_EQ(m.answer, row.answer) << row.code;
    EXPECT_EQ(m.code, row.written) << row.code;
    EXPECT_EQ(m.glyph, row.glyph) << row.code;
  }
  // A font with room: its control code moves up, a name without a glyph is .notdef at 0.
  PSObject some = Font("Some", {{3, 9}, {65, 10}}, "dup /Encoding get 66 /nosuchglyph put");
  PDFResource* s = MakeTrueTypeFontResource(NameObject("Some"), some);
  ASSERT_NE(s, nullptr);
  const struct {
    int code;
    int written;
    const char* glyph;
  } others[] = {{3, 255, "g9"}, {65, 65, "g10"}, {66, 0, ".notdef"}, {67, 0, ".notdef"}};
  for (const auto& row : others) {
    Mapped m = MapCode(s, some, row.code);
    EXPECT_EQ(m.answer, s) << row.code;
    EXPECT_EQ(m.code, row.written) << row.code;
    EXPECT_EQ(m.glyph, row.glyph) << row.code;
  }
}

// A standard glyph set that is not symbolic has its codes moved to the
// standard codes (of the standard glyph set encoding, space at 32 rather
// than 160), which the resource writes through that encoding (choice 1).
TEST_F(TrueTypePrograms, StandardGlyphSetCodesMoveToTheStandardCodes) {
  ASSERT_EQ(RunText("/std 1183615869 internaldict /StandardGlyphList get def "
                    "/CS 200 dict def /n 1 def std { pop dup /.notdef eq { pop } { CS exch n put /n n 1 add def } "
                    "ifelse n 160 gt { exit } if } forall CS /.notdef 0 put CS /space 2 put CS /Adieresis 3 put "
                    "/Enc [256 {/.notdef} repeat] def Enc 1 /space put Enc 2 /Adieresis put Enc 65 /space put "
                    "/Std TTData 8 dict begin /FontType 42 def /FontName /Std def /FontMatrix [1 0 0 1 0 0] def "
                    "/Encoding Enc def /sfnts exch def /CharStrings CS def currentdict end"),
            0)
      << PendingErrorText();
  PSObject font = PopOperand();
  PDFResource* r = MakeTrueTypeFontResource(NameObject("Std"), font);
  ASSERT_NE(r, nullptr);
  auto* fr = reinterpret_cast<FontResource*>(r);
  auto* p = reinterpret_cast<TrueTypeProgram*>(fr->font.program);
  EXPECT_FALSE(p->common.state & kProgramSymbolic);
  ASSERT_NE(p->codeMap, nullptr);
  ASSERT_EQ(p->codeMapLength, 256);
  EXPECT_EQ(fr->encodingChoice, 1);
  EXPECT_EQ(MapCode(r, font, 1).code, 32);
  EXPECT_EQ(MapCode(r, font, 65).code, 32);
  EXPECT_EQ(MapCode(r, font, 2).code, 196);
  EXPECT_EQ(MapCode(r, font, 2).answer, r);
}

}  // namespace
