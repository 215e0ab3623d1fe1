// The text operators over Type 3 and Type 0 fonts: glyph origins as the PDF output receives them, metrics, errors and clean-up.
#include "interp/fonts/showops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/context.h"
#include "interp/fonts/glyphprocs.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/showdecode.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/names.h"
#include "interp/paths/strokeparams.h"
#include "interp/pdfdevice.h"
#include "interp/pkgservices.h"
#include "tests/hostinterp.h"

namespace {

// Two Type 3 fonts whose BuildGlyph counts its runs: A is 500 units wide, B 600.
const char kFonts[] =
    "/=only { 20 string cvs print } def /Runs 0 def "
    "/T3 << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /FontName /T3 "
    "/Encoding StandardEncoding "
    "/BuildGlyph { /Runs Runs 1 add store exch pop /B eq {600} {500} ifelse 0 0 0 400 700 setcachedevice } bind "
    ">> definefont pop "
    "/U3 /T3 findfont dup length dict copy dup /FontName /U3 put definefont pop "
    "/T3 findfont 10 scalefont setfont ";

// Calls the fake PDF output received, in order: a line starting with t is an offer, one with s a
// glyph shown.
std::vector<std::string> g_lines;
// What AsText answers. At 0 the glyph is taken as text; at 1 it is built at every show, as the
// Runs counter proves.
int32_t g_asText = 0;

// Names a glyph by its key and its font's FontName, as in /A T3, so a test can see which
// descendant of a composite font was chosen. A key that is neither a name nor an integer gives a
// question mark.
std::string GlyphName(const GlyphRef* g) {
  PSObject key, font, name;
  GetGlyphKeyObject(g, &key);
  std::string text = "?";
  if (ObjType(key) == PSObjectType::Name) {
    NameRecord* n = NameOf(key);
    text = "/" + std::string(reinterpret_cast<const char*>(NameText(n)), NameLength(n));
  } else if (ObjType(key) == PSObjectType::Integer) {
    text = std::to_string(ObjInt(key));
  }
  GetGlyphFontObject(g, &font);
  if (ObjType(font) == PSObjectType::Dictionary && DictFind(font, LiteralNameFromText("FontName"), &name) &&
      ObjType(name) == PSObjectType::Name) {
    NameRecord* n = NameOf(name);
    text += " " + std::string(reinterpret_cast<const char*>(NameText(n)), NameLength(n));
  }
  return text;
}

int32_t AsText(PDFDevice*, const GlyphRef* g, int32_t first, const PDFPaintOperands*) {
  g_lines.push_back("t " + GlyphName(g) + " " + std::to_string(first));
  return g_asText;
}

void Show(PDFDevice*, const GlyphRef* g, float x, float y, int32_t first, int32_t, const PDFGlyphOperands*) {
  Matrix inverse;
  // The device point is taken back through the default matrix, not the current one, so the origins
  // read in default user space whatever scale a job sets.
  InvertMatrix(&g_gstate->defaultMatrix, &inverse);
  FloatPoint u;
  TransformPoint(x, y, &inverse, &u);
  char text[160];
  std::snprintf(text, sizeof text, "s %s %d %.3f %.3f %d", GlyphName(g).c_str(), g->code, u.x, u.y, first);
  g_lines.push_back(text);
}

// Passed off as a PDFDevice by the cast in WithPDF, so the procedure table has to stay its first
// member.
struct FakePDF {
  PDFDeviceProcs procs;
};
FakePDF g_pdf;

// A device whose glyph caches hold no bitmap: slot 17 records the size asked
// and answers width 0.
DeviceProcs g_cacheProcs;
std::vector<std::pair<int32_t, int32_t>> g_asked;
DeviceRecord* NoBitmapCache(DeviceRecord*, DerivedDeviceRequest* request) {
  g_asked.emplace_back(request->width, request->height);
  request->width = 0;
  return nullptr;
}

// What BeginPDFType3Glyph was handed.
std::vector<std::string> g_type3;
// Records the ten metrics in order, whether setcachedevice2 gave them, and whether the glyph was
// selected by name. It answers null, so no glyph recording begins.
PDFDevice* BeginType3(DeviceRecord*, const PDFType3GlyphInfo* glyph) {
  std::string text;
  for (int i = 0; i < 10; ++i) {
    char v[24];
    std::snprintf(v, sizeof v, "%s%g", i ? " " : "", double(glyph->metrics[i]));
    text += v;
  }
  text += " two " + std::to_string(glyph->setCacheDevice2);
  if (ObjType(glyph->selector) == PSObjectType::Name) text += " named";
  g_type3.push_back(text);
  return nullptr;
}
PDFDeviceClass g_class;

// Each test starts an interpreter of its own. The fakes are globals, so SetUp empties them and
// TearDown unhooks them before the interpreter goes, or a later test would see them.
class ShowTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    g_pdf = FakePDF{};
    g_pdf.procs.PDFGlyphAsText = AsText;
    g_pdf.procs.PDFShowGlyph = Show;
    g_lines.clear();
    g_asText = 0;
    g_asked.clear();
    g_type3.clear();
  }
  void TearDown() override {
    g_currentPDFDevice = nullptr;
    g_pdfDeviceClass = nullptr;
    SetGlyphProcedureHook(nullptr);
    ForgetHostInterpreter();
  }
  // The fonts are defined again ahead of each job, which also sets Runs back to 0 and makes the
  // 10-unit T3 current.
  std::string Job(const std::string& text) { return RunHostJob(&host, kFonts + text).output; }
  void WithPDF() { g_currentPDFDevice = reinterpret_cast<PDFDevice*>(&g_pdf); }
  std::string Lines() {
    std::string all;
    for (const std::string& l : g_lines) all += l + "\n";
    return all;
  }
};

// At size 10, A advances 500 * 0.001 * 10 = 5 and B 6, so (AB) show from 72 puts B at 77 and ends
// at 83. With 1 2 ashow, B stands at 72 + 5 + 1 = 78 and 74, and the show ends at 85 76. In
// awidthshow each A gets both deltas: 5 + 1 + 1 = 7 across and 1 up.
TEST_F(ShowTest, EveryTextOperatorHandsThePDFOutputItsGlyphOrigins) {
  struct Row {
    const char* name;
    const char* job;
    // Each glyph is expected twice, offered and then shown. The closing 1 or 0 is the first-glyph
    // flag, which stays 1 in kshow and for each show a cshow procedure runs. stringwidth expects
    // no lines, since glyphs measured are not offered.
    const char* lines;
    // The point after the operator, in default user space. For stringwidth the width comes first,
    // 5 + 6 = 11, then the point, still at 72 72.
    const char* out;
  } rows[] = {
      {"show", "(AB) show", "t /A T3 1\ns /A T3 65 72.000 72.000 1\nt /B T3 0\ns /B T3 66 77.000 72.000 0\n",
       "83.0 72.0\n"},
      {"ashow", "1 2 (AB) ashow", "t /A T3 1\ns /A T3 65 72.000 72.000 1\nt /B T3 0\ns /B T3 66 78.000 74.000 0\n",
       "85.0 76.0\n"},
      {"widthshow", "0 3 66 (BA) widthshow",
       "t /B T3 1\ns /B T3 66 72.000 72.000 1\nt /A T3 0\ns /A T3 65 78.000 75.000 0\n", "83.0 75.0\n"},
      {"awidthshow", "1 0 65 1 1 (AA) awidthshow",
       "t /A T3 1\ns /A T3 65 72.000 72.000 1\nt /A T3 0\ns /A T3 65 79.000 73.000 0\n", "86.0 74.0\n"},
      {"kshow", "{pop pop} (AB) kshow",
       "t /A T3 1\ns /A T3 65 72.000 72.000 1\nt /B T3 1\ns /B T3 66 77.000 72.000 1\n", "83.0 72.0\n"},
      {"xshow", "(AB) [10 20] xshow",
       "t /A T3 1\ns /A T3 65 72.000 72.000 1\nt /B T3 0\ns /B T3 66 82.000 72.000 0\n", "102.0 72.0\n"},
      {"yshow", "(AB) [10 20] yshow",
       "t /A T3 1\ns /A T3 65 72.000 72.000 1\nt /B T3 0\ns /B T3 66 72.000 82.000 0\n", "72.0 102.0\n"},
      {"xyshow", "(AB) <95200004000a000100140002> xyshow",
       "t /A T3 1\ns /A T3 65 72.000 72.000 1\nt /B T3 0\ns /B T3 66 82.000 73.000 0\n", "102.0 75.0\n"},
      {"cshow, procedure below", "{ pop pop ( ) dup 0 4 -1 roll put show } (AB) cshow",
       "t /A T3 1\ns /A T3 65 72.000 72.000 1\nt /B T3 1\ns /B T3 66 77.000 72.000 1\n", "83.0 72.0\n"},
      {"cshow, procedure on top", "(BA) { pop pop ( ) dup 0 4 -1 roll put show } cshow",
       "t /B T3 1\ns /B T3 66 72.000 72.000 1\nt /A T3 1\ns /A T3 65 78.000 72.000 1\n", "83.0 72.0\n"},
      {"glyphshow", "/B glyphshow", "t /B T3 1\ns /B T3 -2 72.000 72.000 1\n", "78.0 72.0\n"},
      {"stringwidth", "(AB) stringwidth exch =only ( ) print =", "", "11.0 0.0\n72.0 72.0\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_lines.clear();
    WithPDF();
    EXPECT_EQ(Job(std::string("72 72 moveto ") + r.job + " currentpoint exch =only ( ) print ="), r.out);
    EXPECT_EQ(Lines(), r.lines);
  }
}

// Runs counts BuildGlyph calls. A recorded glyph passes over the cache, so three A's are built
// three times; with no PDF output the first build leaves its metrics in the cache and the other
// two find them.
TEST_F(ShowTest, AGlyphTakenAsTextIsBuiltAtEveryShowOtherwiseOnce) {
  WithPDF();
  g_asText = 1;
  EXPECT_EQ(Job("72 72 moveto (AA) show (A) show Runs ="), "3\n");
  g_currentPDFDevice = nullptr;
  EXPECT_EQ(Job("72 72 moveto (AA) show (A) show Runs ="), "1\n");
}

// Several rows cross from fixed to real arithmetic. From 24570, the first advance of 5 reaches
// 24575, which is already out of range; the show goes on in reals to 24570 + 15 = 24585. At size 7
// an advance is 3.5, so 24573.5 is still fixed, 24577 is not, and four glyphs end at 24584. The
// numbers [9000 5] pass the bound at the first and still end at 72 + 9000 + 5 = 9077.
TEST_F(ShowTest, CasesOfTheDriverAndTheOperators) {
  // In the xyshow row, 72 72 is 36 24 under the scale of 2 and 3; adding 1 + 3 and 2 + 4 gives 40
  // 30. In the kshow row, exit comes after the first glyph with 65 still on the stack, hence a
  // count of 1. The pattern row advances 5 + 6 + 5 + 6 from 72 to 94.
  struct Row {
    const char* name;
    const char* job;
    // The pathbbox rows print from the top of the stack: upper y, upper x, lower y, lower x. Two
    // A's whose triangles span 1 to 4 units from their origins at 72 and 77 reach from 73 to 81. A
    // font matrix offset of 0.5 at size 10 moves a glyph by 5, so its box starts at 77.
    const char* out;
  } rows[] = {
      {"exit in kshow ends the show after the glyph", "72 72 moveto { 66 eq {exit} if pop } (ABA) kshow "
                                                      "currentpoint exch = = count =",
       "77.0\n72.0\n1\n"},
      {"too few xshow numbers", "72 72 moveto (AAA) [10 10] xshow", "%%[ Error: rangecheck; OffendingCommand: xshow ]%%\n"},
      {"extra numbers are ignored", "72 72 moveto (A) [10 10 10] xshow currentpoint pop =", "82.0\n"},
      {"beyond x = 24575 device pixels", "24570 72 moveto (AAA) show currentpoint pop =", "24585.0\n"},
      {"crossing x = 24575 in fractions of a pixel",
       "/T3 findfont 7 scalefont setfont 24570 72 moveto (AAAA) show currentpoint pop =", "24584.0\n"},
      {"a setcharwidth advance beyond the fixed range",
       "/W << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /Encoding StandardEncoding "
       "/BuildChar { pop pop 900000 0 setcharwidth } >> definefont 10 scalefont setfont 72 72 moveto (AA) show "
       "currentpoint pop =",
       "18072.0\n"},
      {"xshow numbers beyond the bound", "72 72 moveto (AB) [9000 5] xshow currentpoint pop =", "9077.0\n"},
      {"xyshow under a scaled matrix", "72 72 moveto 2 3 scale (AB) [1 2 3 4] xyshow currentpoint exch = =",
       "40.0\n30.0\n"},
      {"widthshow char 256 on a base font", "72 72 moveto 0 0 256 (A) widthshow",
       "%%[ Error: rangecheck; OffendingCommand: widthshow ]%%\n"},
      {"empty stringwidth", "() stringwidth = =", "0.0\n0.0\n"},
      {"show without a current point", "newpath (A) show", "%%[ Error: nocurrentpoint; OffendingCommand: show ]%%\n"},
      {"cshow of a string and an integer", "(A) 3 cshow", "%%[ Error: typecheck; OffendingCommand: cshow ]%%\n"},
      {"glyphshow of a CID on a font keyed by name", "72 72 moveto 3 glyphshow",
       "%%[ Error: typecheck; OffendingCommand: glyphshow ]%%\n"},
      {"cshow moves no point", "72 72 moveto {pop pop pop} (AB) cshow currentpoint pop =", "72.0\n"},
      {"kshow of a composite font", "/C << /FontType 0 /FMapType 2 /FontMatrix [1 0 0 1 0 0] /Encoding [0] "
                                    "/FDepVector [/T3 findfont] >> definefont setfont {pop pop} (AA) kshow",
       "%%[ Error: invalidfont; OffendingCommand: kshow ]%%\n"},
      {"charpath builds the Type 3 glyph into the path",
       "/F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /Encoding StandardEncoding "
       "/BuildChar { pop pop 500 0 0 0 400 700 setcachedevice 100 0 moveto 400 0 lineto 400 700 lineto closepath "
       "fill } >> definefont 10 scalefont setfont newpath 72 72 moveto (AA) false charpath "
       "pathbbox 4 { =only ( ) print } repeat",
       "79.0 81.0 72.0 73.0 "},
      {"a show in a pattern colour holds and gives back the pattern's cell",
       "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
       "/PaintProc { pop 0 0 5 5 rectfill } >> matrix makepattern setpattern 72 72 moveto (AB) show /A glyphshow "
       "(B) show currentpoint pop =",
       "94.0\n"},
      {"a font matrix's offset moves a glyph of setcharwidth",
       "/F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0.5 0] /FontBBox [0 0 1000 1000] "
       "/Encoding StandardEncoding /BuildChar { pop pop 500 0 setcharwidth 0 0 moveto 100 0 rlineto 0 100 rlineto "
       "closepath fill } >> definefont 10 scalefont setfont newpath 72 72 moveto (A) false charpath "
       "pathbbox 4 { =only ( ) print } repeat",
       "73.0 78.0 72.0 77.0 "},
      {"and of setcachedevice",
       "/F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0.5 0] /FontBBox [0 0 1000 1000] "
       "/Encoding StandardEncoding /BuildChar { pop pop 500 0 0 0 100 100 setcachedevice 0 0 moveto 100 0 rlineto "
       "0 100 rlineto closepath fill } >> definefont 10 scalefont setfont newpath 72 72 moveto (A) false charpath "
       "pathbbox 4 { =only ( ) print } repeat",
       "73.0 78.0 72.0 77.0 "},
  };
  for (const Row& r : rows) EXPECT_EQ(Job(r.job), r.out) << r.name;
}

TEST_F(ShowTest, Type3SelectorsByProcedureAndCode) {
  // BuildChar prints the code it is given. The Encoding has .notdef at 0 and 2, A at 1 and B at 3.
  const std::string charFont =
      "/F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
      "/Encoding [/.notdef /A /.notdef /B] /BuildChar { =only ( ) print pop 500 0 setcharwidth } >> definefont "
      "10 scalefont setfont 72 72 moveto ";
  // glyphshow has no code, so one is looked up by name: B gives 3, and C, which is not encoded,
  // gives 2, the higher of the two .notdef codes. With neither the name nor .notdef in the
  // Encoding the font is invalid. Code 4 lies beyond the four entries and is a rangecheck.
  struct Row {
    const char* name;
    std::string job;
    const char* out;
  } rows[] = {
      {"BuildChar gets the code", charFont + "<0103> show", "1 3 "},
      {"glyphshow by name gives its highest code", charFont + "/B glyphshow /A glyphshow", "3 1 "},
      {"a name not encoded gives the code of .notdef", charFont + "/C glyphshow", "2 "},
      {"neither encoded", "/F << /FontType 3 /FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] /Encoding [/A] "
                          "/BuildChar { pop pop } >> definefont setfont 0 0 moveto /C glyphshow",
       "%%[ Error: invalidfont; OffendingCommand: glyphshow ]%%\n"},
      {"BuildGlyph wins over BuildChar",
       "/F << /FontType 3 /FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] /Encoding StandardEncoding "
       "/BuildChar { (char) print pop pop } /BuildGlyph { =only pop } >> definefont setfont 0 0 moveto (AB) show",
       "AB"},
      {"a code beyond the Encoding", charFont + "<04> show", "%%[ Error: rangecheck; OffendingCommand: show ]%%\n"},
      {"an error inside BuildChar", "/G << /FontType 3 /FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1] "
                                    "/Encoding [/A] /BuildChar { nosuchname } >> definefont setfont 72 72 moveto "
                                    "<00> show",
       "%%[ Error: undefined; OffendingCommand: nosuchname ]%%\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(Job(r.job), r.out) << r.name;
  // Selector 0 must read as the integer 0, not as a missing key, and no font is needed to tell.
  GlyphRef cid0{nullptr, nullptr, kGlyphCodeDirect, 0};
  PSObject key;
  GetGlyphKeyObject(&cid0, &key);
  EXPECT_EQ(ObjType(key), PSObjectType::Integer);
  EXPECT_EQ(ObjInt(key), 0);
}

TEST_F(ShowTest, AnErrorInsideNestedShowsLeavesEveryCountAsBefore) {
  ASSERT_EQ(RunString(kFonts), 0);
  // One show beforehand makes the ready font, so the counts taken next are those of a settled
  // state.
  ASSERT_EQ(RunString("72 72 moveto (A) show"), 0);
  MadeFont* made = g_gstate->madeFont;
  ReadyFont* ready = CurrentReadyFont();
  uint16_t madeRefs = made->stateRefs;
  int16_t readyRefs = ready->stateRefs;
  // The cshow procedure runs a whole show of its own and then fails, so the error unwinds the
  // outer show while it still holds its fonts.
  EXPECT_NE(RunString("{ pop pop ( ) dup 0 4 -1 roll put show nosuchname } (AB) cshow"), 0);
  // The failed job leaves its error pending, which the next show would raise before its first
  // glyph.
  SetPendingInterrupt(0);
  EXPECT_EQ(made->stateRefs, madeRefs);
  EXPECT_EQ(ready->stateRefs, readyRefs);
  EXPECT_TRUE(StaticShowContextFree());
  EXPECT_EQ(ShowContextsInUse(), 0u);
  EXPECT_EQ(CurrentShowContext(), nullptr);
  // A show inside kshow takes a pool record while the outer holds the static one.
  EXPECT_EQ(RunString("clear 72 72 moveto { pop pop (A) show } (AB) kshow"), 0);
  EXPECT_TRUE(StaticShowContextFree());
  EXPECT_EQ(ShowContextsInUse(), 0u);
  EXPECT_EQ(made->stateRefs, madeRefs);
}

// Font number 0 selects T3 and 1 selects U3 in each composite font, so the FontName in a line
// shows how the string was split. In the escape, 8/8, SubsVector and shift rows the code word is
// the font number times 256 plus the byte: 322 = 1 * 256 + 66.
TEST_F(ShowTest, CompositeFontsSelectTheirDescendants) {
  // The double-escape font needs 259 Encoding entries because its font number can pass 255: ff ff
  // 02 selects 256 + 2 = 258, and with byte 41 the code word is 258 * 256 + 65 = 66113.
  const std::string fonts =
      "/E7 259 array def 0 1 258 { E7 exch 0 put } for E7 1 1 put E7 258 1 put "
      "/C3 << /FontType 0 /FMapType 3 /EscChar 255 /FontMatrix [1 0 0 1 0 0] /Encoding [0 1] "
      "/FDepVector [/T3 findfont /U3 findfont] >> definefont pop "
      "/C7 << /FontType 0 /FMapType 7 /EscChar 255 /FontMatrix [1 0 0 1 0 0] /Encoding E7 "
      "/FDepVector [/T3 findfont /U3 findfont] >> definefont pop "
      "/C2 << /FontType 0 /FMapType 2 /FontMatrix [1 0 0 1 0 0] /Encoding [0 1] "
      "/FDepVector [/T3 findfont /U3 findfont] >> definefont pop "
      "/C4 << /FontType 0 /FMapType 4 /FontMatrix [1 0 0 1 0 0] /Encoding [0 1] "
      "/FDepVector [/T3 findfont /U3 findfont] >> definefont pop "
      "/C5 << /FontType 0 /FMapType 5 /FontMatrix [1 0 0 1 0 0] /Encoding [0 1] "
      "/FDepVector [/T3 findfont /U3 findfont] >> definefont pop "
      "/C6 << /FontType 0 /FMapType 6 /SubsVector <010100> /FontMatrix [1 0 0 1 0 0] /Encoding [0 1] "
      "/FDepVector [/T3 findfont /U3 findfont] >> definefont pop "
      "/C8 << /FontType 0 /FMapType 8 /FontMatrix [1 0 0 1 0 0] /Encoding [0 1] "
      "/FDepVector [/T3 findfont /U3 findfont] >> definefont pop ";
  // In the 1/7 and 9/7 rows the top bit of the code byte belongs to the font number, so c1 is font
  // 1, character 41 hex, and the code word is 193. The widthshow row names the code word 321, so
  // only the U3 A gains 3: 72 + 5 + 3 = 80.
  struct Row {
    const char* name;
    const char* job;
    // Empty where the string is refused before a glyph is offered, as with an odd length in 8/8 or
    // a font number the Encoding lacks.
    const char* lines;
    const char* out;
  } rows[] = {
      {"escape", "/C3 findfont 10 scalefont setfont <41ff014242> show",
       "t /A T3 1\ns /A T3 65 72.000 72.000 1\nt /B U3 0\ns /B U3 322 77.000 72.000 0\nt /B U3 0\n"
       "s /B U3 322 83.000 72.000 0\n",
       "89.0 72.0\n"},
      {"double escape", "/C7 findfont 10 scalefont setfont <ffff0241> show",
       "t /A U3 1\ns /A U3 66113 72.000 72.000 1\n", "77.0 72.0\n"},
      {"8/8", "/C2 findfont 10 scalefont setfont <00410142> show",
       "t /A T3 1\ns /A T3 65 72.000 72.000 1\nt /B U3 0\ns /B U3 322 77.000 72.000 0\n", "83.0 72.0\n"},
      {"8/8 of odd length", "/C2 findfont 10 scalefont setfont <004101> show", "",
       "%%[ Error: rangecheck; OffendingCommand: show ]%%\n"},
      {"widthshow of a composite code word", "/C2 findfont 10 scalefont setfont 3 0 321 <01410041> widthshow",
       "t /A U3 1\ns /A U3 321 72.000 72.000 1\nt /A T3 0\ns /A T3 65 80.000 72.000 0\n", "85.0 72.0\n"},
      {"1/7", "/C4 findfont 10 scalefont setfont <c142> show",
       "t /A U3 1\ns /A U3 193 72.000 72.000 1\nt /B T3 0\ns /B T3 66 77.000 72.000 0\n", "83.0 72.0\n"},
      {"9/7", "/C5 findfont 10 scalefont setfont <00c10042> show",
       "t /A U3 1\ns /A U3 193 72.000 72.000 1\nt /B T3 0\ns /B T3 66 77.000 72.000 0\n", "83.0 72.0\n"},
      {"SubsVector", "/C6 findfont 10 scalefont setfont <01410042> show",
       "t /A U3 1\ns /A U3 321 72.000 72.000 1\nt /B T3 0\ns /B T3 66 77.000 72.000 0\n", "83.0 72.0\n"},
      {"shift", "/C8 findfont 10 scalefont setfont <410e420f41> show",
       "t /A T3 1\ns /A T3 65 72.000 72.000 1\nt /B U3 0\ns /B U3 322 77.000 72.000 0\nt /A T3 0\n"
       "s /A T3 65 83.000 72.000 0\n",
       "88.0 72.0\n"},
      {"a font number beyond the Encoding", "/C2 findfont 10 scalefont setfont <0241> show", "",
       "%%[ Error: rangecheck; OffendingCommand: show ]%%\n"},
      {"glyphshow on a composite font", "/C2 findfont 10 scalefont setfont /A glyphshow", "",
       "%%[ Error: invalidfont; OffendingCommand: glyphshow ]%%\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_lines.clear();
    WithPDF();
    EXPECT_EQ(Job(fonts + "72 72 moveto " + r.job + " currentpoint exch =only ( ) print ="), r.out);
    EXPECT_EQ(Lines(), r.lines);
    // A descendant the font caches cannot give at once is pushed when the
    // glyphs before it are shown (or at once when there are none), and
    // decodes the code it stopped at.
    for (int32_t after : {0, 1}) {
      SCOPED_TRACE(after);
      g_lines.clear();
      FailDescendantLookupsForTest(after, 1);
      EXPECT_EQ(Job(fonts + "72 72 moveto " + r.job + " currentpoint exch =only ( ) print ="), r.out);
      EXPECT_EQ(Lines(), r.lines);
      // The count is global, so a failure not used up would strike the next row.
      FailDescendantLookupsForTest(0, 0);
    }
  }
  // One that cannot be had after the wait either is the show's limitcheck.
  FailDescendantLookupsForTest(1, 2);
  g_lines.clear();
  EXPECT_EQ(Job(fonts + "72 72 moveto /C2 findfont 10 scalefont setfont <00410142> show"),
            "%%[ Error: limitcheck; OffendingCommand: show ]%%\n");
  // The A decoded before the failed lookup has already been shown when the error comes.
  EXPECT_EQ(Lines(), "t /A T3 1\ns /A T3 65 72.000 72.000 1\n");
  EXPECT_TRUE(StaticShowContextFree());
  EXPECT_EQ(ShowContextsInUse(), 0u);
  FailDescendantLookupsForTest(0, 0);
}

TEST_F(ShowTest, SetCacheDeviceTellsThePDFOutputAndAsksTheDevice) {
  g_class = PDFDeviceClass{};
  g_class.BeginPDFType3Glyph = BeginType3;
  g_pdfDeviceClass = &g_class;
  EXPECT_EQ(Job("/F2 << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                "/Encoding StandardEncoding /BuildChar { pop pop 500 0 0 0 400 700 0 -1000 250 880 setcachedevice2 } "
                ">> definefont 10 scalefont setfont 72 72 moveto (A) show /T3 findfont 10 scalefont setfont (B) show"),
            "");
  ASSERT_EQ(g_type3.size(), 2u);
  // The order is the horizontal advance, the vertical advance, the box and the vertical origin, as
  // the setcachedevice2 operands of this font show when read against it.
  EXPECT_EQ(g_type3[0], "500 0 0 -1000 0 0 400 700 250 880 two 1");
  // setcachedevice gives one advance, repeated here as the second, with a vertical origin of 0 0.
  // This font has BuildGlyph, so its selector is a name.
  EXPECT_EQ(g_type3[1], "600 0 600 0 0 0 400 700 0 0 two 0 named");

  // Glyph caches without bitmaps: the size asked, metrics cached, one run per glyph.
  g_pdfDeviceClass = nullptr;
  ASSERT_EQ(RunString(kFonts), 0);
  DeviceRecord* d = NewForwardingDevice(GetGStateDevice());
  // The table is copied so that only this device gets the replaced procedure, while the rest still
  // forward.
  g_cacheProcs = *d->procs;
  g_cacheProcs.makeDerived = NoBitmapCache;
  d->procs = &g_cacheProcs;
  d->showFlag = 1;
  SetGStateDevice(d);
  ASSERT_EQ(RunString("/E << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 0 0] "
                      "/Encoding StandardEncoding /BuildChar { pop pop /Runs Runs 1 add store 300 0 0 0 0 0 "
                      "setcachedevice } >> definefont 10 scalefont setfont 72 72 moveto (AA) show"),
            0);
  // Two A's make one request: the first build left its metrics in the cache, though the device
  // gave no bitmap.
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0], std::make_pair(0, 0));
  ASSERT_EQ(RunString("(A) show Runs = /T3 findfont 10 scalefont setfont (BB) show Runs ="), 0);
  // A box of 4 by 7 pixels at its glyph origin: 2 pixels of margin and the
  // origin 2.5 pixels in, rounded down; on a device that rounds glyph
  // positions to 4 pixels, origin and size are multiples of 4.
  ASSERT_EQ(g_asked.size(), 2u);
  EXPECT_EQ(g_asked[1], std::make_pair(8, 11));
  d->roundTo4 = 1;
  ASSERT_EQ(RunString("(A) show"), 0);
  ASSERT_EQ(g_asked.size(), 3u);
  EXPECT_EQ(g_asked[2], std::make_pair(12, 16));
  d->roundTo4 = 0;
  // A box 9000 pixels wide is not cached: it is drawn at the point every time.
  ASSERT_EQ(RunString("/N << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                      "/Encoding StandardEncoding /BuildChar { pop pop /Runs Runs 1 add store 500 0 0 0 900000 700 "
                      "setcachedevice } >> definefont 10 scalefont setfont /Runs 0 store 72 72 moveto (AA) show"),
            0);
  // The count has not moved: 900000 * 0.001 * 10 = 9000 pixels is too wide to ask the device for.
  EXPECT_EQ(g_asked.size(), 3u);
  // Both glyphs ran the procedure, and the point moved by 5 twice, from 72 to 82. A wrong value
  // runs an undefined name, which makes RunString answer nonzero.
  EXPECT_EQ(RunString("Runs 2 ne { nosuchname } if currentpoint pop 82 ne { nosuchname } if"), 0);
}

std::vector<std::string> g_spaces;
void ShowSpace(PDFDevice*, const GlyphRef* g, float, float, int32_t, int32_t, const PDFGlyphOperands*) {
  Matrix m;
  int32_t shifted = GetGlyphSpaceMatrix(g, &m);
  char text[96];
  // The sign of d is dropped, so the expected text does not depend on which way the device's y
  // axis runs.
  std::snprintf(text, sizeof text, "%.4f %.4f %.2f %d", m.a, std::fabs(m.d), m.tx, shifted);
  g_spaces.push_back(text);
}

// The PDF output reads a glyph's space: its font matrix times its ready font's.
TEST_F(ShowTest, GlyphSpaceMatricesTellOfAnOffset) {
  g_pdf.procs.PDFShowGlyph = ShowSpace;
  WithPDF();
  g_spaces.clear();
  EXPECT_EQ(Job("72 72 moveto (A) show /F << /FontType 3 /FontMatrix [0.001 0 0 0.001 0.5 0] /FontBBox [0 0 1 1] "
                "/Encoding StandardEncoding /BuildChar { pop pop } >> definefont 20 scalefont setfont (A) show"),
            "");
  ASSERT_EQ(g_spaces.size(), 2u);
  // The scale is the font matrix times the size, 0.001 * 10 = 0.01.
  EXPECT_EQ(g_spaces[0], "0.0100 0.0100 0.00 0");
  // The offset is scaled as well: 0.5 * 20 = 10, and the answer tells that there is one.
  EXPECT_EQ(g_spaces[1], "0.0200 0.0200 10.00 1");
}

// What a glyph is handed to be stroked with: its font's stroke width and,
// read when asked, the line state.
std::vector<std::string> g_strokes;
void ShowStroked(PDFDevice*, const GlyphRef* g, float, float, int32_t, int32_t, const PDFGlyphOperands* glyph) {
  // Stays at -1 when the reader sets no width, as the last glyph of the test shows.
  float width = -1.0f;
  int32_t stroked = glyph->fontStroking(g, &width);
  StrokeParams line;
  glyph->readLine(&line);
  char text[96];
  std::snprintf(text, sizeof text, "stroking %d width %g line %g charpath %d", stroked, width, line.lineWidth,
                glyph->paint->inCharPath);
  g_strokes.push_back(text);
}

// The two readers are called during PDFShowGlyph, while the glyph's font and graphics state are
// current.
TEST_F(ShowTest, AGlyphIsHandedReadersOfItsFontsStrokingAndTheLine) {
  g_pdf.procs.PDFShowGlyph = ShowStroked;
  WithPDF();
  g_strokes.clear();
  EXPECT_EQ(Job("/S << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] /PaintType 2 "
                "/StrokeWidth 30 /Encoding StandardEncoding /BuildChar { pop pop } >> definefont 20 scalefont "
                "setfont 4 setlinewidth 72 72 moveto (A) show 72 72 moveto (A) true charpath newpath "
                "/T3 findfont 10 scalefont setfont 2 setlinewidth 72 72 moveto (A) show"),
            "");
  // The A under charpath is offered like the shown ones and differs only in its charpath mark.
  // StrokeWidth arrives as the font has it, 30, not scaled by the size of 20.
  ASSERT_EQ(g_strokes.size(), 3u);
  EXPECT_EQ(g_strokes[0], "stroking 2 width 30 line 4 charpath 0");
  EXPECT_EQ(g_strokes[1], "stroking 2 width 30 line 4 charpath 1");
  EXPECT_EQ(g_strokes[2], "stroking 0 width -1 line 2 charpath 0");
}

bool g_nullAtEnd = false;
void NoteDevice(int32_t phase) {
  // A negative phase comes as the glyph procedure ends, and only then is the device looked at.
  if (phase < 0) g_nullAtEnd = GetGStateDevice() == NullDevice();
}

TEST_F(ShowTest, SetCharWidthUnderCShowInstallsTheNullDeviceAndReportsTheWidth) {
  SetGlyphProcedureHook(NoteDevice);
  const std::string font =
      "/W << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /Encoding StandardEncoding "
      "/BuildChar { pop pop 400 0 setcharwidth } >> definefont 10 scalefont setfont ";
  // Printed from the top of the stack: the y width, the x width 400 * 0.001 * 10 = 4, and the code
  // of A.
  EXPECT_EQ(Job(font + "72 72 moveto { = = = } (A) cshow"), "0.0\n4.0\n65\n");
  EXPECT_TRUE(g_nullAtEnd);
  // A real show advances by the same width, 72 + 4 + 4 = 80, but keeps its own device.
  EXPECT_EQ(Job(font + "72 72 moveto (AA) show currentpoint pop ="), "80.0\n");
  EXPECT_FALSE(g_nullAtEnd);
  // Outside a glyph procedure setcharwidth is an undefined error.
  EXPECT_EQ(Job("{ 1 0 setcharwidth } stopped = $error /errorname get ="), "true\nundefined\n");
}

}  // namespace
