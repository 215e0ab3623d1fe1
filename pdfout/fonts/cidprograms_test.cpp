// CID-keyed programs and their Type0 fonts through whole jobs: CIDFontType 2 fonts over DejaVu Sans glyphs as CID TrueType fonts with DW and W, embedded, or referenced with a Windows character set and its CMap; the vertical variant and the program shared by XUID.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdfout/testing/outputtest.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Identity-H and Identity-V over two-byte codes, and a CMap in the manner
// of 90ms-RKSJ-H: one-byte codes to 80 and two-byte codes from 8140.
const char kCMaps[] =
    "/CIDInit /ProcSet findresource begin "
    "[/Identity-H /Identity-V] { 12 dict begin begincmap "
    "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Identity) def /Supplement 0 def end def "
    "dup /CMapName exch def /Identity-V eq { 1 } { 0 } ifelse /WMode exch def /CMapType 1 def "
    "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <0000> <FFFF> 0 endcidrange "
    "endcmap CMapName currentdict /CMap defineresource pop end } forall "
    "[/TestRKSJ /TestRKSJV] { 12 dict begin begincmap "
    "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def /Supplement 2 def end def "
    "dup /CMapName exch def /TestRKSJV eq { 1 } { 0 } ifelse /WMode exch def /CMapType 1 def "
    "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
    "4 begincidchar <48> 1 <65> 2 <6C> 3 <8267> 1 endcidchar "
    "endcmap CMapName currentdict /CMap defineresource pop end } forall end\n";

// Name { proc } MakeCID defines CIDFontType 2 font Name over the DejaVu
// Sans subset: CIDs 1 to 3 the glyphs H, e and l; the procedure runs in the
// font's dictionary first. CMap CIDFont Type0 makes the Type0 font.
const char kMakers[] =
    "/Src /DejaVuSans findfont def "
    "/MakeCID { 20 dict begin exch /CIDFontName exch def /CIDFontType 2 def /FontType 11 def "
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def /PaintType 0 def "
    "/FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 1 1] def /CIDCount 4 def /GDBytes 2 def "
    "/CIDMap <0000 002B 0048 004F> def /CharStrings << /.notdef 0 >> def /sfnts Src /sfnts get def "
    "exec currentdict end dup /CIDFontName get exch /CIDFont defineresource pop } def "
    "/Type0 { 3 dict begin /C exch def /M exch def /T0 << /FontType 0 /FMapType 9 /CMap M /CMap findresource "
    "/FDepVector [ C /CIDFont findresource ] /Encoding [0] /FontMatrix [1 0 0 1 0 0] "
    "/WMode M /CMap findresource /WMode get >> end definefont "
    "24 scalefont setfont } def\n";

class CIDProgramJob : public ::testing::Test {
 protected:
  TempFolder temp;
  std::string prelude;

  void SetUp() override {
    std::string out;
    if (!HaveProgram("qpdf") || !HaveProgram("pdffonts") || !HaveProgram("pdftotext") ||
        !HavePythonModules("fontTools, pikepdf") || !Exists(kDejaVu))
      GTEST_SKIP() << "qpdf, poppler-utils, pikepdf, fontTools or fonts-dejavu-core missing";
    const std::string font = temp.At("dv.font");
    ASSERT_EQ(RunCapture(PythonCommand() + " " + SourceDir() + "/tests/mktype42.py type42 " + kDejaVu + " " + font +
                             " --text Hello",
                         &out),
              0)
        << out;
    prelude = std::string(kCMaps) + "(" + font + ") run " + kMakers;
  }

  // The job's PDF: the fonts cidfontfiles.py read from it, pdffonts' rows and pdftotext's text.
  struct Result {
    std::vector<std::map<std::string, std::string>> fonts;
    std::string pdffonts;
    std::string text;
  };
  Result Run(const std::string& name, const std::string& body) {
    Result r;
    std::string log;
    EXPECT_EQ(RunJobToPDF(temp.path, name, prelude + body + " showpage\n", &log), 0) << log;
    const std::string pdf = temp.At(name + ".pdf");
    std::string out;
    EXPECT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
    RunCapture("pdffonts " + pdf + " 2>/dev/null", &r.pdffonts);
    RunCapture("pdftotext " + pdf + " - 2>/dev/null", &r.text);
    EXPECT_EQ(RunCapture(PythonCommand() + " " + SourceDir() + "/pdfout/fonts/testdata/cidfontfiles.py " + pdf + " " +
                             temp.path,
                         &out),
              0)
        << out;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind != "font") continue;
      std::map<std::string, std::string> f;
      for (std::string w; words >> w;) {
        size_t eq = w.find('=');
        if (eq != std::string::npos) f[w.substr(0, eq)] = w.substr(eq + 1);
      }
      r.fonts.push_back(f);
    }
    return r;
  }
};

// CID TrueType fonts with DW 1000 and W from hmtx (H 1540, e 1260 and l 569
// of 2048 units): through Identity-H an embedded subset, its name tagged; a
// Windows character set (from FontInfo, or the digits after a WinCharSet
// ordering) gives its CMap, ordering and supplement, and WinCharSet in the
// CIDFont, and the font stays referenced under its bare name.
TEST_F(CIDProgramJob, CIDFontType2FontsAndTheirCharacterSets) {
  struct Case {
    const char* name;
    const char* body;
    const char* encoding;
    const char* ordering;
    const char* text;  // what pdftotext gives, when it is checked
    const char* wincharset;
    const char* dw;
    const char* w;
    bool embedded;
  } cases[] = {
      {"identity", "/A {} MakeCID /Identity-H /A Type0 72 700 moveto <0001000200030003> show", "Identity-H",
       "Adobe-Identity-0", nullptr, "-", "1000", "1:752,2:615,3:278", true},
      {"sjis", "/A { /FontInfo << /WinCharSet 128 >> def } MakeCID /TestRKSJ /A Type0 72 700 moveto <48656C6C8267> show",
       "90ms-RKSJ-H", "Adobe-Japan1-2", "Hell\xEF\xBC\xA8", "128", "1000", "1:752,2:615,3:278", false},
      {"sjisv", "/A { /FontInfo << /WinCharSet 128 >> def } MakeCID /TestRKSJV /A Type0 72 700 moveto <48658267> show",
       "90ms-RKSJ-V", "Adobe-Japan1-2", nullptr, "128", "-", "-", false},
      {"gb", "/A { /CIDSystemInfo << /Registry (Adobe) /Ordering (WinCharSet134) /Supplement 0 >> def "
             "/FontInfo << >> def } MakeCID /Identity-H /A Type0 72 700 moveto <0001> show",
       "GB-EUC-H", "Adobe-GB1-1", nullptr, "134", "1000", "1:752", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Run(c.name, c.body);
    EXPECT_NE(r.pdffonts.find("CID TrueType      " + std::string(c.encoding)), std::string::npos) << r.pdffonts;
    EXPECT_NE(r.pdffonts.find(c.embedded ? " yes yes no " : " no  no  no "), std::string::npos) << r.pdffonts;
    ASSERT_EQ(r.fonts.size(), 1u);
    auto& f = r.fonts[0];
    std::string name = c.embedded && f["base"].size() == 8 && f["base"][6] == '+' ? f["base"].substr(7) : f["base"];
    EXPECT_EQ(f["type0"], f["base"]);
    EXPECT_EQ(name, "A");
    EXPECT_EQ(f["subtype"], "CIDFontType2");
    EXPECT_EQ(f["encoding"], c.encoding);
    EXPECT_EQ(f["registry"] + "-" + f["ordering"] + "-" + f["supplement"], c.ordering);
    EXPECT_EQ(f["wincharset"], c.wincharset);
    EXPECT_EQ(f["dw"], c.dw);
    EXPECT_EQ(f["w"], c.w);
    if (c.text) {
      std::string text;
      for (char ch : r.text)
        if (ch != '\n' && ch != '\f' && ch != ' ') text += ch;
      EXPECT_EQ(text, c.text);
    }
  }
}

// The same font shown horizontally and vertically gives two Type0 fonts,
// "-H" and "-V"; the vertical CIDFont has neither DW nor W. A second
// definition with the same XUID shares the program: one CIDFont.
TEST_F(CIDProgramJob, VerticalVariantAndSharedPrograms) {
  Result r = Run("hv",
                 "/A {} MakeCID /Identity-H /A Type0 72 700 moveto <0001> show "
                 "/Identity-V /A Type0 300 700 moveto <00010002> show");
  ASSERT_EQ(r.fonts.size(), 2u);
  std::map<std::string, std::map<std::string, std::string>> byEncoding;
  for (auto& f : r.fonts) byEncoding[f["encoding"]] = f;
  EXPECT_EQ(byEncoding["Identity-H"]["dw"], "1000");
  // The widths are the program's: what either variant showed.
  EXPECT_EQ(byEncoding["Identity-H"]["w"], "1:752,2:615");
  EXPECT_EQ(byEncoding["Identity-V"]["dw"], "-");
  EXPECT_EQ(byEncoding["Identity-V"]["w"], "-");

  r = Run("xuid",
          "/A { /XUID [1 2 3] def } MakeCID /B { /XUID [1 2 3] def } MakeCID /C { /XUID [1 2 4] def } MakeCID "
          "/Identity-H /A Type0 72 700 moveto <0001> show /Identity-H /B Type0 <0002> show "
          "/Identity-H /C Type0 <0003> show");
  ASSERT_EQ(r.fonts.size(), 2u);
  std::map<std::string, std::string> widths;
  // The names are tagged: the subsets are embedded.
  for (auto& f : r.fonts) widths[f["base"].substr(f["base"].find('+') + 1)] = f["w"];
  EXPECT_EQ(widths["A"], "1:752,2:615");
  EXPECT_EQ(widths["C"], "3:278");
}

}  // namespace
