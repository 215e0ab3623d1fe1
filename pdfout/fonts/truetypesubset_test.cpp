// Embedded TrueType subsets through whole jobs, read back by pdffonts, qpdf, fontTools and the renderers: checksums, loca, composites, the stand-in OS/2, cmap codes and malformed glyph data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/stacks.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fonts/bigendian.h"
#include "pdfout/fonts/truetypeprograms.h"
#include "pdfout/fonts/truetypesubset.h"
#include "pdfout/resources/objhash.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pstext.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {
namespace QUOR_UNITY_ID {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
using Fields = std::map<std::string, std::string>;

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

bool HaveTools() {
  return Exists(kDejaVu) && HaveProgram("qpdf") && HaveProgram("pdffonts") && HaveProgram("ttftotype42") &&
         HavePythonModules("fontTools, pikepdf");
}

std::string Script() { return PythonCommand() + " " + SourceDir() + "/pdfout/fonts/testdata/truetypefontfiles.py "; }

// One entry per FontFile2 of the PDF.
std::vector<Fields> FontFiles(const std::string& pdf) {
  std::string out;
  EXPECT_EQ(RunCapture(Script() + "info " + pdf, &out), 0) << out;
  std::vector<Fields> fonts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    Fields f;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      size_t eq = word.find('=');
      if (eq != std::string::npos) f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    if (!f.empty()) fonts.push_back(f);
  }
  return fonts;
}

// pdffonts' line of a font: name, type words, encoding, emb, sub, uni.
struct ListedFont {
  std::string name, type, embedded, subset;
};
std::vector<ListedFont> ListedFonts(const std::string& pdf) {
  std::string out;
  EXPECT_EQ(RunCapture("pdffonts " + pdf, &out), 0) << out;
  std::vector<ListedFont> fonts;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.size() < 8) continue;
    // name type... encoding emb sub uni object generation
    size_t n = w.size();
    std::string type;
    for (size_t i = 1; i + 6 < n; ++i) type += (type.empty() ? "" : " ") + w[i];
    fonts.push_back({w[0], type, w[n - 5], w[n - 4]});
  }
  return fonts;
}

std::vector<int64_t> Numbers(const std::string& list) {
  std::vector<int64_t> out;
  std::istringstream in(list);
  for (std::string s; std::getline(in, s, ',');) out.push_back(std::stoll(s));
  return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Type 42 fixtures made once: the whole DejaVu Sans by ttftotype42 (no OS/2,
// name or post tables), its first 20 glyphs, a Type 42 that keeps OS/2 and
// one whose glyphs are in GlyphDirectory.
class TrueTypeSubset : public ::testing::Test {
 protected:
  static TempFolder* fixtures;
  TempFolder temp;

  static void SetUpTestSuite() {
    if (!HaveTools() || std::getenv("QUOR_COLLECT_EVERY_POLL")) return;
    fixtures = new TempFolder;
    std::string out;
    const std::string& d = fixtures->path;
    EXPECT_EQ(RunCapture(std::string("ttftotype42 ") + kDejaVu + " " + d + "/dv.t42", &out), 0) << out;
    EXPECT_EQ(RunCapture(Script() + "first " + kDejaVu + " 20 " + d + "/first20.ttf", &out), 0) << out;
    EXPECT_EQ(RunCapture("ttftotype42 " + d + "/first20.ttf " + d + "/first20.t42", &out), 0) << out;
    EXPECT_EQ(RunCapture(PythonCommand() + " " + SourceDir() + "/tests/mktype42.py type42 " + kDejaVu + " " + d +
                             "/dvos2.t42",
                         &out),
              0)
        << out;
    EXPECT_EQ(RunCapture(PythonCommand() + " " + SourceDir() + "/tests/mktype42.py type42 " + kDejaVu + " " + d +
                             "/gdir.t42 --glyph-directory --text 'H\xC3\x84' 2>&1",
                         &out),
              0)
        << out;
  }
  static void TearDownTestSuite() {
    delete fixtures;
    fixtures = nullptr;
  }
  void SetUp() override {
    // The jobs run in psrun, which the collection-at-every-poll run does not reach.
    if (std::getenv("QUOR_COLLECT_EVERY_POLL")) GTEST_SKIP() << "runs in psrun only";
    if (!fixtures) GTEST_SKIP() << "fonts-dejavu-core, qpdf, poppler-utils, lcdf-typetools or fontTools missing";
  }
  static std::string Fixture(const char* name) { return fixtures->path + "/" + name; }

  // Runs the job into name.pdf, checks qpdf, answers the PDF's path.
  std::string Run(const std::string& name, const std::string& job, const std::string& options = "") {
    std::string log;
    EXPECT_EQ(RunJobToPDF(temp.path, name, job, &log, options), 0) << log;
    std::string pdf = temp.path + "/" + name + ".pdf";
    std::string out;
    EXPECT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
    return pdf;
  }

  // The pages of the PDF and of its copy with the whole source font
  // (carrying the subset's cmap) look and read the same.
  void ExpectSameAsWholeFont(const std::string& pdf, const std::string& source) {
    std::string out;
    std::string whole = pdf + ".whole.pdf";
    ASSERT_EQ(RunCapture(Script() + "whole " + pdf + " " + whole + " " + source, &out), 0) << out;
    auto render = [&](const std::string& file, const std::string& tag) {
      std::string text, a, b, c;
      EXPECT_EQ(RunCapture("pdftoppm -r 50 -gray " + file + " " + file + "." + tag, &a), 0) << a;
      EXPECT_EQ(RunCapture("mutool draw -q -r 50 -o " + file + "." + tag + ".pgm " + file, &b), 0) << b;
      EXPECT_EQ(RunCapture("pdftotext " + file + " -", &text), 0) << text;
      std::ifstream p(file + "." + tag + "-1.pgm", std::ios::binary), m(file + "." + tag + ".pgm", std::ios::binary);
      std::stringstream ps, ms;
      ps << p.rdbuf();
      ms << m.rdbuf();
      return std::vector<std::string>{ps.str(), ms.str(), text};
    };
    auto a = render(pdf, "s"), b = render(whole, "w");
    EXPECT_FALSE(a[0].empty());
    EXPECT_FALSE(a[1].empty());
    EXPECT_TRUE(a[0] == b[0]) << "pdftoppm pages differ";
    EXPECT_TRUE(a[1] == b[1]) << "mutool pages differ";
    EXPECT_EQ(a[2], b[2]);
  }
};
TempFolder* TrueTypeSubset::fixtures = nullptr;

// "Hello" and the composite Adieresis (A and Dieresis, 36 and 5922) of the
// whole DejaVu Sans: a tagged TrueType subset whose file sums to the
// TrueType constant, with a stand-in OS/2 and 0xF000 codes.
TEST_F(TrueTypeSubset, DejaVuSansEmbedsAsATaggedSubset) {
  const std::string job = "(" + Fixture("dv.t42") +
                          ") run /DejaVuSans findfont 24 scalefont setfont 72 700 moveto (Hello) show "
                          "72 650 moveto (A\\304) show showpage\n";
  struct Case {
    const char* name;
    const char* options;
  } cases[] = {
      {"default", ""},
      {"at 1.1, not compressed", "<< /CompatibilityLevel 1.1 >> setvaprillerparams\n"},
      {"ASCII85", "<< /ASCII85EncodePages true >> setvaprillerparams\n"},
  };
  const std::regex tagged("^[A-P]{6}\\+DejaVuSans$");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pdf = Run("dv", job, c.options);
    auto listed = ListedFonts(pdf);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(std::regex_match(listed[0].name, tagged)) << listed[0].name;
    EXPECT_EQ(listed[0].type, "TrueType");
    EXPECT_EQ(listed[0].embedded, "yes");
    EXPECT_EQ(listed[0].subset, "yes");
    auto files = FontFiles(pdf);
    ASSERT_EQ(files.size(), 1u);
    Fields& f = files[0];
    EXPECT_EQ(f["error"], "");
    EXPECT_EQ(f["font"], listed[0].name);
    EXPECT_EQ(f["fontname"], listed[0].name);
    EXPECT_EQ(f["name"], listed[0].name);
    EXPECT_EQ(f["checksums"], "ok");
    EXPECT_EQ(f["filesum"], "B1B0AFBA");
    EXPECT_EQ(f["length1"], "ok");
    EXPECT_EQ(f["os2"], "0/78");
    EXPECT_EQ(f["loca"], "6254");
    EXPECT_EQ(f["parts"], "ok");
    EXPECT_EQ(f["tables"], "OS/2,cmap,cvt,fpgm,glyf,head,hhea,hmtx,loca,maxp,name,post,prep");
    // H e l o, A, Adieresis and the Dieresis it is made of.
    EXPECT_EQ(f["glyphs"], "0,36,43,72,79,82,134,5922");
    EXPECT_EQ(f["cmap"], "3.0:f041=36,f048=43,f065=72,f06c=79,f06f=82,f0c4=134");
  }
}

// Glyphs 5 and 9 (codes 34 and 38) of a 20-glyph font: 21 loca entries;
// 1 to 5 at the end of .notdef, 6 to 9 at the start of glyph 9, 10 to 20 at the end.
TEST_F(TrueTypeSubset, TwentyGlyphFontHasTwentyOneLocaEntries) {
  std::string pdf = Run("t20", "(" + Fixture("first20.t42") +
                                   ") run /DejaVuSans findfont 24 scalefont setfont 72 700 moveto (\"&) show showpage\n");
  auto files = FontFiles(pdf);
  ASSERT_EQ(files.size(), 1u);
  Fields& f = files[0];
  EXPECT_EQ(f["checksums"], "ok");
  EXPECT_EQ(f["filesum"], "B1B0AFBA");
  EXPECT_EQ(f["loca"], "21");
  EXPECT_EQ(f["glyphs"], "0,5,9");
  auto loca = Numbers(f["locaoffsets"]);
  ASSERT_EQ(loca.size(), 21u);
  int64_t notdef = std::stoll(f["notdef"]);
  EXPECT_GT(notdef, 0);
  EXPECT_EQ(loca[0], 0);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(loca[i], notdef) << i;
  EXPECT_GT(loca[6], loca[5]);
  for (int i = 6; i <= 9; ++i) EXPECT_EQ(loca[i], loca[6]) << i;
  EXPECT_GT(loca[10], loca[9]);
  for (int i = 10; i <= 20; ++i) EXPECT_EQ(loca[i], loca[10]) << i;
  EXPECT_EQ(f["cmap"], "3.0:f022=5,f026=9");
  ExpectSameAsWholeFont(pdf, Fixture("first20.ttf"));
}

// A source OS/2 is copied byte for byte.
TEST_F(TrueTypeSubset, SourceOS2IsCopied) {
  std::string pdf = Run("os2", "(" + Fixture("dvos2.t42") +
                                   ") run /DejaVuSans findfont 24 scalefont setfont 72 700 moveto (Hi) show showpage\n");
  auto files = FontFiles(pdf);
  ASSERT_EQ(files.size(), 1u);
  std::string source;
  ASSERT_EQ(RunCapture(PythonCommand() + " -c \"import hashlib; from fontTools.ttLib import TTFont; "
                       "print(hashlib.md5(TTFont('" +
                           std::string(kDejaVu) + "').reader['OS/2']).hexdigest())\"",
                       &source),
            0);
  EXPECT_EQ(files[0]["os2"], "1/86");
  EXPECT_EQ(files[0]["os2hash"] + "\n", source);
  EXPECT_EQ(files[0]["checksums"], "ok");
  EXPECT_EQ(files[0]["filesum"], "B1B0AFBA");
}

// Glyphs from GlyphDirectory (no glyf or loca in sfnts): the gdir table
// goes, glyf and loca are built from the glyphs' strings.
TEST_F(TrueTypeSubset, GlyphDirectoryGlyphs) {
  std::string pdf = Run("gdir", "(" + Fixture("gdir.t42") +
                                    ") run /DejaVuSans findfont 24 scalefont setfont 72 700 moveto (H\\304) show "
                                    "showpage\n");
  auto listed = ListedFonts(pdf);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].embedded, "yes");
  EXPECT_EQ(listed[0].subset, "yes");
  auto files = FontFiles(pdf);
  ASSERT_EQ(files.size(), 1u);
  Fields& f = files[0];
  EXPECT_EQ(f["checksums"], "ok");
  EXPECT_EQ(f["filesum"], "B1B0AFBA");
  EXPECT_EQ(f["tables"], "OS/2,cmap,cvt,fpgm,gasp,glyf,head,hhea,hmtx,loca,maxp,name,post,prep");
  EXPECT_EQ(f["glyphs"], "0,36,43,134,5922");
  EXPECT_EQ(f["parts"], "ok");
  ExpectSameAsWholeFont(pdf, kDejaVu);
}

// Glyphs at codes 1 to 3 of a symbolic font are written at 255, 254 and 253.
TEST_F(TrueTypeSubset, ControlCodesMoveToTheTop) {
  std::string pdf = Run("cc", "(" + Fixture("dv.t42") +
                                  ") run /DejaVuSans findfont dup length dict begin "
                                  "{1 index /FID ne {def} {pop pop} ifelse} forall "
                                  "/Encoding 256 array def 0 1 255 {Encoding exch /.notdef put} for "
                                  "Encoding 1 /A put Encoding 2 /B put Encoding 3 /C put Encoding 65 /A put "
                                  "Encoding 66 /B put currentdict end /DVC exch definefont 24 scalefont setfont "
                                  "72 700 moveto <010203> show (AB) show showpage\n");
  auto files = FontFiles(pdf);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["cmap"], "3.0:f041=36,f042=37,f0fd=38,f0fe=37,f0ff=36");
  EXPECT_EQ(files[0]["filesum"], "B1B0AFBA");
  std::string text = UncompressedPDF(pdf);
  EXPECT_TRUE(Has(text, "<fffefd4142>")) << text.substr(0, 3000);
  EXPECT_TRUE(Has(text, "/LastChar 255")) << text.substr(0, 3000);
  ExpectSameAsWholeFont(pdf, kDejaVu);
}

// pdftops writes the last piece of a split TrueType CID font with an
// Encoding of 256 entries that leaves the unused ones null: each stands for
// .notdef, so the font defines, its named codes show and extract, and a
// null code shows .notdef.
TEST_F(TrueTypeSubset, NullEncodingEntriesAreNotdef) {
  std::string pdf = Run("nulls", "(" + Fixture("dv.t42") +
                                     ") run /DejaVuSans findfont dup length dict begin "
                                     "{1 index /FID ne {def} {pop pop} ifelse} forall "
                                     "/Encoding 256 array def Encoding 72 /H put Encoding 101 /e put "
                                     "currentdict end /DVNull exch definefont 24 scalefont setfont "
                                     "72 700 moveto (H\\002e) show showpage\n");
  auto listed = ListedFonts(pdf);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].embedded, "yes");
  std::string text;
  ASSERT_EQ(RunCapture("pdftotext " + pdf + " -", &text), 0);
  EXPECT_TRUE(std::regex_search(text, std::regex("H\\s*e"))) << text;
  auto files = FontFiles(pdf);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["checksums"], "ok");
  EXPECT_EQ(files[0]["cmap"], "3.0:f048=43,f065=72");
  ExpectSameAsWholeFont(pdf, kDejaVu);
}

// The gray samples of page 1 at 72 dpi without anti-aliasing, by mutool:
// width, height and one byte a pixel, rows from the top.
struct Page {
  int width = 0, height = 0;
  std::string samples;
  std::string Band(int top, int rows) const { return samples.substr(static_cast<size_t>(top) * width, rows * width); }
};
Page DrawPage(const std::string& pdf) {
  Page page;
  std::string out;
  if (RunCapture("mutool draw -q -A 0 -r 72 -c gray -o " + pdf + ".pgm " + pdf + " 1", &out) != 0) return page;
  std::ifstream in(pdf + ".pgm", std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> page.width >> page.height >> maxval;
  in.get();
  page.samples.assign(std::istreambuf_iterator<char>(in), {});
  if (magic != "P5" || page.samples.size() != static_cast<size_t>(page.width) * page.height) page = Page{};
  return page;
}

// A symbolic font whose 256 codes all name glyphs found nowhere else: its
// control codes get a companion font of their own (the name's duplicate
// number one higher), embedded as a subset that takes them at 32 and up.
// Drawn, they are the very glyphs that a font showing the same names at
// A, B and C draws 100 points lower.
TEST_F(TrueTypeSubset, AFullSymbolicFontsControlCodesGetACompanionFont) {
  std::string pdf = Run("companion",
                        "(" + Fixture("dv.t42") +
                            ") run /Src /DejaVuSans findfont def "
                            "/Names [ Src /CharStrings get { pop dup /.notdef eq { pop } if } forall ] def "
                            "/Copy { Src dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall "
                            "/Encoding 256 array def exec currentdict end definefont } def "
                            "/Full /DVFull { 0 1 255 { dup 100 add Names exch get Encoding 3 1 roll put } for } Copy def "
                            "/Ref /DVRef { 0 1 255 { Encoding exch /.notdef put } for "
                            "1 1 3 { dup 64 add exch Full /Encoding get exch get Encoding 3 1 roll put } for } Copy def "
                            "Full 40 scalefont setfont 72 700 moveto <010203> show 72 500 moveto (@A) show "
                            "Ref 40 scalefont setfont 72 600 moveto (ABC) show showpage\n");
  auto listed = ListedFonts(pdf);
  ASSERT_EQ(listed.size(), 3u);
  std::map<std::string, ListedFont> byName;
  for (const auto& f : listed) {
    EXPECT_TRUE(std::regex_match(f.name, std::regex("^[A-P]{6}\\+DejaVuSans\\+[123]$"))) << f.name;
    EXPECT_EQ(f.embedded, "yes") << f.name;
    EXPECT_EQ(f.subset, "yes") << f.name;
    byName[f.name.substr(7)] = f;
  }
  // DVFull is the second program of the name, its companion the third, DVRef the fourth.
  EXPECT_EQ(byName.count("DejaVuSans+1") + byName.count("DejaVuSans+2") + byName.count("DejaVuSans+3"), 3u);
  std::map<std::string, std::string> cmaps;
  for (Fields& f : FontFiles(pdf)) {
    EXPECT_EQ(f["checksums"], "ok") << f["font"];
    EXPECT_EQ(f["filesum"], "B1B0AFBA") << f["font"];
    cmaps[f["font"].substr(7)] = f["cmap"];
  }
  // The companion's codes 33 to 35 and DVRef's A to C reach the same glyphs.
  std::string companion = cmaps["DejaVuSans+2"], ref = cmaps["DejaVuSans+3"];
  ASSERT_EQ(companion.substr(0, 9), "3.0:f021=") << companion;
  ASSERT_EQ(ref.substr(0, 9), "3.0:f041=") << ref;
  std::regex codes("f0[24]([123])=");
  EXPECT_EQ(std::regex_replace(companion, codes, "c$1="), std::regex_replace(ref, codes, "c$1=")) << companion << " " << ref;
  std::string content = UncompressedPDF(pdf);
  EXPECT_TRUE(Has(content, "(!\"#) Tj")) << content.substr(0, 2000);
  Page page = DrawPage(pdf);
  ASSERT_EQ(page.width, 612);
  std::string controls = page.Band(92 - 48, 62), letters = page.Band(192 - 48, 62);
  EXPECT_NE(controls.find('\0'), std::string::npos) << "nothing drawn";
  EXPECT_TRUE(controls == letters) << "the companion draws other glyphs";
  ExpectSameAsWholeFont(pdf, kDejaVu);
}

// Six fonts over one sfnts take turns: the least recently used one's glyphs
// go to the spill file and come back when the fonts are written.
TEST_F(TrueTypeSubset, SpilledGlyphsComeBack) {
  std::string pdf = Run("spill", "(" + Fixture("first20.t42") +
                                     ") run 1 1 6 { /i exch def /DejaVuSans findfont dup length dict begin "
                                     "{1 index /FID ne {def} {pop pop} ifelse} forall "
                                     "/Encoding Encoding 256 array copy def Encoding 199 i add /zero put "
                                     "/FontName (DV0) dup 2 i 48 add put cvn def FontName currentdict end "
                                     "definefont pop } for "
                                     "(\\042&) { /c exch def 1 1 6 { /i exch def (DV0) dup 2 i 48 add put cvn "
                                     "findfont 20 scalefont setfont 72 700 i 20 mul sub moveto "
                                     "( ) dup 0 c put show } for } forall showpage\n");
  auto files = FontFiles(pdf);
  ASSERT_EQ(files.size(), 6u);
  for (Fields& f : files) {
    SCOPED_TRACE(f["font"]);
    EXPECT_EQ(f["glyphs"], "0,5,9");
    EXPECT_EQ(f["checksums"], "ok");
    EXPECT_EQ(f["filesum"], "B1B0AFBA");
    EXPECT_EQ(f["cmap"], "3.0:f022=5,f026=9");
  }
}

// The whole-font copy of the DejaVu job looks and reads the same.
TEST_F(TrueTypeSubset, SubsetAndWholeFontGiveTheSamePages) {
  if (!HaveProgram("pdftoppm") || !HaveProgram("mutool") || !HaveProgram("pdftotext")) GTEST_SKIP();
  std::string pdf = Run("same", "(" + Fixture("dv.t42") +
                                    ") run /DejaVuSans findfont 30 scalefont setfont 72 700 moveto "
                                    "(Quartz glyphs \\304\\326\\334) show 72 600 moveto (0123456789) show showpage\n");
  ExpectSameAsWholeFont(pdf, kDejaVu);
}

// CharStrings cut to standard glyph names (229 of them): not symbolic, so
// not embedded, and the text extracts.
TEST_F(TrueTypeSubset, StandardNamesFontIsReferencedAndExtracts) {
  std::string pdf =
      Run("std", "(" + Fixture("dv.t42") +
                     ") run /std 1183615869 internaldict /StandardGlyphList get def "
                     "/DejaVuSans findfont dup length dict begin {1 index /FID ne {def} {pop pop} ifelse} forall "
                     "/CharStrings 300 dict CharStrings {1 index std exch known {3 copy put pop pop} {pop pop} ifelse} "
                     "forall def CharStrings /Lslash undef /FontName /DVStd def currentdict end "
                     "/DVStd exch definefont 24 scalefont setfont "
                     "72 700 moveto (Hello World) show showpage\n");
  auto listed = ListedFonts(pdf);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "DVStd+1");  // DejaVuSans, over the same sfnts, came first
  EXPECT_EQ(listed[0].type, "TrueType");
  EXPECT_EQ(listed[0].embedded, "no");
  std::string text;
  ASSERT_EQ(RunCapture("pdftotext " + pdf + " -", &text), 0);
  EXPECT_TRUE(Has(text, "Hello World")) << text;
}

// --- CIDFontType 2 ------------------------------------------------------------------------

const char kDroid[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char kGbCMap[] = "/usr/share/poppler/cMap/Adobe-GB1/UniGB-UCS2-H";

// The whole Droid Sans Fallback as a CIDFontType 2 font whose CIDMap takes
// the Adobe-GB1 CIDs of UniGB-UCS2-H to its glyphs, made once.
class CIDTrueTypeSubset : public TrueTypeSubset {
 protected:
  static TempFolder* cidFixtures;
  static void SetUpTestSuite() {
    if (!HaveTools() || !Exists(kDroid) || !Exists(kGbCMap) || std::getenv("QUOR_COLLECT_EVERY_POLL")) return;
    cidFixtures = new TempFolder;
    std::string out;
    EXPECT_EQ(RunCapture(PythonCommand() + " " + SourceDir() + "/tests/mktype42.py cidtype2 " + kDroid + " " + kGbCMap +
                             " " + cidFixtures->path + "/droid.ps 2>&1",
                         &out),
              0)
        << out;
  }
  static void TearDownTestSuite() {
    delete cidFixtures;
    cidFixtures = nullptr;
  }
  void SetUp() override {
    if (std::getenv("QUOR_COLLECT_EVERY_POLL")) GTEST_SKIP() << "runs in psrun only";
    if (!cidFixtures) GTEST_SKIP() << "fonts-droid-fallback, poppler-data, qpdf, poppler-utils or fontTools missing";
  }
  // "(droid.ps) run": the CIDFont resource DroidSansFallback.
  static std::string LoadFont() { return "(" + cidFixtures->path + "/droid.ps) run\n"; }
  // A Type0 font over DroidSansFallback through the CMap, at 24 points, in the writing mode.
  static std::string Type0(const std::string& name, const std::string& cmap, int wmode = 0) {
    return "/" + name + " << /WMode " + std::to_string(wmode) + " /FontType 0 /FMapType 9 /CMap /" + cmap +
           " /CMap findresource /FDepVector [/DroidSansFallback /CIDFont findresource] /Encoding [0] "
           "/FontMatrix [1 0 0 1 0 0] >> definefont 24 scalefont setfont\n";
  }
  // "cid:glyph,..." of the characters' CIDs in UniGB-UCS2-H and their glyphs in Droid, by CID.
  static std::string ExpectedCIDs(const std::string& hexCodes) {
    std::string out;
    EXPECT_EQ(RunCapture("cd " + SourceDir() + "/tests && " + PythonCommand() + " -c \"import mktype42\n"
                         "from fontTools.ttLib import TTFont\n"
                         "f = TTFont('" + std::string(kDroid) + "'); m = f.getBestCmap()\n"
                         "cids = mktype42.cmap_cids('" + kGbCMap + "')[0]\n"
                         "codes = [int(c, 16) for c in '" + hexCodes + "'.split()]\n"
                         "print(','.join('%d:%d' % (cids[c], f.getGlyphID(m[c])) for c in sorted(codes, key=lambda c: cids[c])))\"",
                         &out),
              0)
        << out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};
TempFolder* CIDTrueTypeSubset::cidFixtures = nullptr;

// U+4E2D U+6587 in the whole font, horizontally and vertically: one tagged
// subset of the two glyphs and .notdef, its CIDToGIDMap from the CIDs
// shown, shared by both directions; the text extracts and the page looks
// as with the whole font.
TEST_F(CIDTrueTypeSubset, ACJKFontEmbedsAsATaggedSubsetWithItsCIDToGIDMap) {
  std::string pdf = Run("droid", LoadFont() + Type0("GH", "UniGB-UCS2-H") + "72 700 moveto <4E2D6587> show\n" +
                                     Type0("GV", "UniGB-UCS2-V", 1) + "300 700 moveto <4E2D> show showpage\n");
  auto listed = ListedFonts(pdf);
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& f : listed) {
    EXPECT_TRUE(std::regex_match(f.name, std::regex("^[A-P]{6}\\+DroidSansFallback$"))) << f.name;
    EXPECT_EQ(f.type, "CID TrueType");
    EXPECT_EQ(f.embedded, "yes");
    EXPECT_EQ(f.subset, "yes");
  }
  std::string text;
  ASSERT_EQ(RunCapture("pdftotext " + pdf + " -", &text), 0);
  EXPECT_TRUE(Has(text, "\xE4\xB8\xAD\xE6\x96\x87")) << text;
  auto files = FontFiles(pdf);
  ASSERT_EQ(files.size(), 1u);
  Fields& f = files[0];
  EXPECT_EQ(f["error"], "");
  EXPECT_EQ(f["checksums"], "ok");
  EXPECT_EQ(f["filesum"], "B1B0AFBA");
  EXPECT_EQ(f["length1"], "ok");
  std::string expected = ExpectedCIDs("4E2D 6587");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(f["cidtogid"], expected);
  std::string glyphs = "0";
  for (const auto& pair : {expected.substr(expected.find(':') + 1, expected.find(',') - expected.find(':') - 1),
                           expected.substr(expected.rfind(':') + 1)})
    glyphs += "," + pair;
  std::vector<int64_t> sorted = Numbers(glyphs);
  std::sort(sorted.begin(), sorted.end());
  glyphs.clear();
  for (int64_t g : sorted) glyphs += (glyphs.empty() ? "" : ",") + std::to_string(g);
  EXPECT_EQ(f["glyphs"], glyphs);
  // Both CIDFonts name the one map.
  std::string same;
  ASSERT_EQ(RunCapture(PythonCommand() + " -c \"import sys, pikepdf\n"
                       "p = pikepdf.open(sys.argv[1])\n"
                       "print(sorted(set(f.DescendantFonts[0].CIDToGIDMap.objgen for _, f in "
                       "p.pages[0].Resources.Font.items())))\" " + pdf,
                       &same),
            0)
      << same;
  EXPECT_EQ(std::count(same.begin(), same.end(), '('), 1) << same;
  ExpectSameAsWholeFont(pdf, kDroid);
}

// A CIDMap that takes every CID to the glyph of its number gives the map
// /Identity; NeverEmbed keeps the font referenced, without a map.
TEST_F(CIDTrueTypeSubset, IdentityMapAndNeverEmbed) {
  const std::string identity =
      LoadFont() +
      "/DroidSansFallback /CIDFont findresource dup length dict begin {1 index /FID ne {def} {pop pop} ifelse} "
      "forall /CIDFontName /DroidIdentity def /CIDCount 13088 def "
      "/CIDMap 26176 string def 0 1 13087 { dup 2 mul exch 2 copy -8 bitshift CIDMap 3 1 roll put "
      "255 and exch 1 add exch CIDMap 3 1 roll put } for "
      "currentdict end /DroidIdentity exch /CIDFont defineresource pop "
      "/GI << /FontType 0 /FMapType 9 /CMap /Identity-H /CMap findresource "
      "/FDepVector [/DroidIdentity /CIDFont findresource] /Encoding [0] /FontMatrix [1 0 0 1 0 0] >> "
      "definefont 24 scalefont setfont 72 700 moveto <1BC5331F> show showpage\n";
  std::string pdf = Run("identity", identity);
  auto files = FontFiles(pdf);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["cidtogid"], "Identity");
  EXPECT_EQ(files[0]["glyphs"], "0,7109,13087");
  EXPECT_EQ(files[0]["checksums"], "ok");
  ExpectSameAsWholeFont(pdf, kDroid);

  pdf = Run("never", LoadFont() + Type0("GH", "UniGB-UCS2-H") + "72 700 moveto <4E2D6587> show showpage\n",
            "<< /NeverEmbed [/DroidSansFallback] >> setvaprillerparams\n");
  auto listed = ListedFonts(pdf);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "DroidSansFallback");
  EXPECT_EQ(listed[0].embedded, "no");
  EXPECT_FALSE(Has(UncompressedPDF(pdf), "/CIDToGIDMap"));
}

// --- malformed fonts ---------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;
using bigendian::Put16;
using bigendian::Put32;

// A three-glyph font: glyph 1 is the given composite data, glyph 2 a
// simple glyph; loca end of glyph 2 as given (0: its true end).
Bytes MalformedFont(const Bytes& composite, uint32_t glyph2End, bool withMaxp) {
  Bytes simple;
  Put16(&simple, 1);
  for (int v : {0, 0, 500, 700}) Put16(&simple, static_cast<uint32_t>(v));
  Put16(&simple, 2);                           // endPtsOfContours
  Put16(&simple, 0);                           // no instructions
  for (int i = 0; i < 3; ++i) simple.push_back(1);  // on-curve, long coordinates
  for (int v : {0, 500, 0}) Put16(&simple, static_cast<uint32_t>(v));
  for (int v : {0, 0, 700}) Put16(&simple, static_cast<uint32_t>(v));
  Bytes glyf = simple;  // glyph 0
  Bytes loca;
  Put32(&loca, 0);
  Put32(&loca, static_cast<uint32_t>(glyf.size()));
  glyf.insert(glyf.end(), composite.begin(), composite.end());
  while (glyf.size() % 4) glyf.push_back(0);
  Put32(&loca, static_cast<uint32_t>(glyf.size()));
  glyf.insert(glyf.end(), simple.begin(), simple.end());
  Put32(&loca, glyph2End ? glyph2End : static_cast<uint32_t>(glyf.size()));
  Bytes head(54, 0), hhea(36, 0), maxp(32, 0), hmtx;
  head[0] = 0, head[1] = 1;
  head[18] = 1000 >> 8, head[19] = 1000 & 0xff;
  head[41] = 0xF4, head[40] = 0x01;  // xMax 500
  head[43] = 0xBC, head[42] = 0x02;  // yMax 700
  head[51] = 1;
  hhea[35] = 3;
  maxp[1] = 1, maxp[5] = 3;
  for (int g = 0; g < 3; ++g) Put16(&hmtx, 600), Put16(&hmtx, 0);
  std::vector<std::pair<std::string, Bytes>> tables = {{"glyf", glyf}, {"head", head}, {"hhea", hhea},
                                                       {"hmtx", hmtx}, {"loca", loca}};
  if (withMaxp) tables.push_back({"maxp", maxp});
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
  out.push_back(0);
  return out;
}

Bytes Composite(std::initializer_list<uint32_t> words) {
  Bytes b;
  Put16(&b, 0xFFFF);  // numberOfContours -1
  for (int v : {0, 0, 500, 700}) Put16(&b, static_cast<uint32_t>(v));
  for (uint32_t w : words) Put16(&b, w);
  return b;
}

std::string Hex(const Bytes& b) {
  std::string hex = "<";
  for (uint8_t c : b) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", c);
    hex += h;
  }
  return hex + ">";
}

// The writer on its own, over fonts the scaler would refuse before it.
class TrueTypeSubsetWriter : public OutputTest {
 protected:
  // Each font of its own name: a program whose font went away matches by name.
  TrueTypeProgram* Program(const Bytes& sfnt, const std::string& fontName, PSObject* font) {
    std::string text = "<< /FontType 42 /FontName /" + fontName + " /FontMatrix [1 0 0 1 0 0] /Encoding [/.notdef /g1] "
                       "/CharStrings << /.notdef 0 /g1 1 /g2 2 >> /sfnts [" +
                       Hex(sfnt) + "] >>";
    EXPECT_EQ(RunText(text.c_str()), 0) << PendingErrorText();
    *font = PopOperand();
    PSObject name;
    NameFromText(fontName.c_str(), static_cast<uint32_t>(fontName.size()), &name);
    TrueTypeProgram* p = nullptr;
    EXPECT_EQ(RaisedErrorName([&] { p = MakeTrueTypeProgram(name, *font); }), "");
    return p;
  }
};

TEST_F(TrueTypeSubsetWriter, MalformedGlyphDataIsAnError) {
  struct Case {
    const char* name;
    Bytes sfnt;
    const char* error;  // "" when the font is written
  } cases[] = {
      {"a component record cut short", MalformedFont(Composite({0x0021, 2}), 0, true), "invalidfont"},
      {"a component beyond numGlyphs", MalformedFont(Composite({0x0000, 7, 0}), 0, true), "invalidfont"},
      {"a component's loca beyond glyf", MalformedFont(Composite({0x0000, 2, 0}), 4000, true), "invalidfont"},
      {"no maxp table", MalformedFont(Composite({0x0000, 2, 0}), 0, false), "undefined"},
      {"a composite that names itself", MalformedFont(Composite({0x0000, 1, 0}), 0, true), ""},
      {"a well-formed composite", MalformedFont(Composite({0x0000, 2, 0}), 0, true), ""},
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PSObject font;
    TrueTypeProgram* p = Program(c.sfnt, "Bad" + std::to_string(++n), &font);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(TrueTypeWriterOf(&p->common), nullptr);
    TrueTypeWriterOf(&p->common)->currentCode = 1;
    EXPECT_EQ(RaisedErrorName([&] { AddTrueTypeGlyph(&p->common, font, MakeInteger(1)); }), c.error);
    TrueTypeWriter* w = TrueTypeWriterOf(&p->common);
    if (*c.error) {
      EXPECT_EQ(w, nullptr);  // given up: the font is only referenced
      continue;
    }
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ObjHashCount(w->glyphs), std::string(c.name).find("itself") != std::string::npos ? 2u : 3u);
    int32_t stream = -1;
    EXPECT_EQ(RaisedErrorName([&] { stream = WriteTrueTypeFont(&p->common); }), "");
    ASSERT_GE(stream, 0);
    std::string bytes = ReadHostFile(TempStreamName(stream));
    if (w->head.flags & kWriterCompressed) bytes = InflateBytes(bytes);
    ASSERT_EQ(static_cast<int32_t>(bytes.size()), w->fontLength);
    ASSERT_EQ(bytes.size() % 4, 0u);
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 4)
      sum += (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 24) |
             (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 16) |
             (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 2])) << 8) | static_cast<uint8_t>(bytes[i + 3]);
    EXPECT_EQ(sum, 0xB1B0AFBAu);
    RemoveTempFile(stream);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
