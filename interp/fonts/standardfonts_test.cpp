// The 35 standard fonts shown through the interpreter and the Type 1 engine: advances, outline boxes and glyph metrics against their AFM files.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interp/fonts/glyphprocs.h"
#include "interp/fonts/fontinstances.h"
#include "interp/access.h"
#include "interp/names.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/stream/devices.h"
#include "tests/hostinterp.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {

const char kUrwFolder[] = "/usr/share/fonts/type1/urw-base35";

struct AfmGlyph {
  std::string name;
  double wx = 0;
  double box[4] = {0, 0, 0, 0};
};

struct Afm {
  std::string fontName;
  std::vector<AfmGlyph> glyphs;
};

Afm ReadAfm(const std::string& path) {
  Afm afm;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("FontName ", 0) == 0) afm.fontName = line.substr(9);
    if (line.rfind("C ", 0) != 0) continue;
    std::istringstream s(line);
    std::string tok;
    AfmGlyph g;
    while (s >> tok) {
      if (tok == "WX") s >> g.wx;
      if (tok == "N") s >> g.name;
      if (tok == "B") s >> g.box[0] >> g.box[1] >> g.box[2] >> g.box[3];
    }
    if (!g.name.empty()) afm.glyphs.push_back(g);
  }
  return afm;
}

std::vector<std::string> UrwAfmFiles() {
  std::vector<std::string> files;
  if (DIR* d = opendir(kUrwFolder)) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".afm") files.push_back(std::string(kUrwFolder) + "/" + n);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool HasOutline(const AfmGlyph& g) { return g.box[2] > g.box[0] || g.box[3] > g.box[1]; }

// PostScript that measures a font's glyphs through fonts re-encoded 255
// names at a time: per glyph a line "name wx wy" from stringwidth at 10
// points, and with outline, "name llx lly urx ury" from charpath pathbbox
// at 1000 points under the identity matrix.
std::string MeasuringJob(const std::string& font, const std::vector<AfmGlyph>& glyphs, bool boxes) {
  std::string job = "/Src /" + font +
                    " findfont def "
                    "/Enc { /T Src dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall "
                    "/Encoding 3 -1 roll def currentdict end definefont pop } bind def "
                    "/Put { ( ) dup 0 4 -1 roll put } bind def /W { 40 string cvs print } bind def ";
  for (size_t at = 0; at < glyphs.size(); at += 255) {
    size_t n = std::min<size_t>(255, glyphs.size() - at);
    for (size_t k = 0; k < n; ++k) job += "/" + glyphs[at + k].name + " ";
    job += std::to_string(256 - n) + " { /.notdef } repeat 256 array astore dup Enc ";
    job += "/T findfont 10 scalefont setfont 0 1 " + std::to_string(n - 1) +
           " { dup 2 index exch get W ( ) print Put stringwidth exch W ( ) print = } for ";
    if (boxes) {
      job += "gsave [1 0 0 1 0 0] setmatrix /T findfont 1000 scalefont setfont 0 1 " + std::to_string(n - 1) +
             " { dup 2 index exch get W ( box ) print newpath 0 0 moveto Put true charpath "
             "pathbbox 4 array astore { W ( ) print } forall () = } for grestore ";
    }
    job += "pop ";
  }
  return job + "(done) =";
}

class StandardFontsTest : public ::testing::Test {
 protected:
  FakeHost host;
  void SetUp() override {
    if (UrwAfmFiles().empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
  }
  void TearDown() override {
    PurgeFontDescriptors();
    ForgetHostInterpreter();
  }
};

// Every glyph of every font: the advance is WX / 100 at 10 points, and the
// outline's box the AFM box within a unit at 1000 points (the AFM boxes are
// the outlines' control boxes).
TEST_F(StandardFontsTest, EveryGlyphHasItsAfmAdvanceAndBox) {
  // With a collection at every poll, one font of the 35 keeps the run short.
  const bool collecting = std::getenv("QUOR_COLLECT_EVERY_POLL") != nullptr;
  std::vector<std::string> files = UrwAfmFiles();
  if (collecting) files = {files[files.size() / 2]};
  size_t fonts = 0;
  for (const std::string& file : files) {
    Afm afm = ReadAfm(file);
    ASSERT_FALSE(afm.fontName.empty()) << file;
    ASSERT_GT(afm.glyphs.size(), 150u) << file;
    SCOPED_TRACE(afm.fontName);
    HostJob r = RunHostJob(&host, MeasuringJob(afm.fontName, afm.glyphs, true));
    ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output.substr(0, 2000);
    std::map<std::string, std::vector<double>> widths, boxes;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream s(line);
      std::string name, word;
      s >> name;
      std::vector<double> v;
      bool box = line.find(" box ") != std::string::npos;
      if (box) s >> word;
      double x;
      while (s >> x) v.push_back(x);
      (box ? boxes : widths)[name] = v;
    }
    size_t outlines = 0;
    for (const AfmGlyph& g : afm.glyphs) {
      ASSERT_EQ(widths[g.name].size(), 2u) << g.name;
      EXPECT_NEAR(widths[g.name][0], g.wx / 100, 5e-4) << g.name;
      EXPECT_EQ(widths[g.name][1], 0) << g.name;
      if (!HasOutline(g)) continue;
      ++outlines;
      ASSERT_EQ(boxes[g.name].size(), 4u) << g.name;
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(boxes[g.name][k], g.box[k], 1.0) << g.name << " box " << k;
    }
    EXPECT_GT(outlines, 150u);
    ++fonts;
  }
  EXPECT_EQ(fonts, collecting ? 1u : 35u);
}

// The standard names reach the URW fonts: (Hello) in Helvetica, and the
// same text in the URW name, at 10 points.
TEST_F(StandardFontsTest, StandardNamesShowTheUrwFonts) {
  struct Row {
    const char* job;
    const char* printed;
  } rows[] = {
      {"/NimbusSans-Regular findfont 10 scalefont setfont (Hello) stringwidth exch = =", "22.78\n0.0\n"},
      {"/Helvetica findfont 10 scalefont setfont (Hello) stringwidth exch = =", "22.78\n0.0\n"},
      // T 611, i 278, m 778, e 444, s 389.
      {"/Times-Roman findfont 10 scalefont setfont (Times) stringwidth exch = =", "25.0\n0.0\n"},
      {"/Courier findfont 12 scalefont setfont (abc) stringwidth exch = =", "21.6\n0.0\n"},
      // Rotated by 90 degrees the advance turns with the text.
      {"/Helvetica findfont [0 10 -10 0 0 0] makefont setfont (Hello) stringwidth exch = =", "0.0\n22.78\n"},
      // Too large for the engine's matrix (more than 5.4 pixels a unit): the
      // instance is made at the fallback scale and its outlines scaled up.
      {"/Helvetica findfont 6000 scalefont setfont [1 0 0 1 0 0] setmatrix (A) stringwidth exch = = "
       "newpath 0 0 moveto (A) true charpath pathbbox 4 array astore ==",
       "4002.0\n0.0\n[102.0 0.0 3918.0 4374.0]\n"},
      // The current point moves by the advances of a show.
      {"/Helvetica findfont 10 scalefont setfont 100 100 moveto (Hello) show currentpoint exch = =",
       "122.78\n100.0\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(RunHostJob(&host, r.job).output, r.printed) << r.job;
}

// A Metrics entry replaces the charstring's width (one number), its
// sidebearing and width (two) or both in x and y (four); the outline moves
// with a new sidebearing. B: width 667, box 79 0 623 729.
TEST_F(StandardFontsTest, MetricsEntriesReplaceTheCharstringMetrics) {
  const std::string font =
      "/NimbusSans-Regular findfont dup length 1 add dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall "
      "/Metrics << /A 1000 /B [50 400] /C [0 0 300 200] >> def currentdict end /M exch definefont pop ";
  struct Row {
    const char* job;
    const char* printed;
  } rows[] = {
      {"/M findfont 10 scalefont setfont (A) stringwidth exch = =", "10.0\n0.0\n"},
      {"/M findfont 10 scalefont setfont (B) stringwidth exch = =", "4.0\n0.0\n"},
      {"/M findfont 10 scalefont setfont (C) stringwidth exch = =", "3.0\n2.0\n"},
      {"/M findfont 10 scalefont setfont (D) stringwidth exch = =", "7.22\n0.0\n"},
      {"[1 0 0 1 0 0] setmatrix /M findfont 1000 scalefont setfont newpath 0 0 moveto (B) true charpath "
       "pathbbox 4 array astore ==",
       "[50.0 0.0 594.0 729.0]\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(RunHostJob(&host, font + r.job).output, r.printed) << r.job;
}

// GetGlyphMetrics builds the outline: its advance and box are the AFM values
// in the glyph space of a 1000-unit font.
TEST_F(StandardFontsTest, GlyphMetricsAgreeWithTheAfm) {
  for (const char* font : {"NimbusSans-Regular", "NimbusRoman-Italic", "StandardSymbolsPS", "Z003-MediumItalic"}) {
    SCOPED_TRACE(font);
    Afm afm = ReadAfm(std::string(kUrwFolder) + "/" + font + ".afm");
    ASSERT_GT(afm.glyphs.size(), 150u);
    ASSERT_EQ(RunString(("/" + std::string(font) + " findfont 1000 scalefont").c_str()), 0);
    PSObject f = PopOperand();
    for (const AfmGlyph& g : afm.glyphs) {
      PSObject name;
      NameFromText(g.name.c_str(), uint32_t(g.name.size()), &name);
      float out[6];
      GetGlyphMetrics(f, name, out);
      EXPECT_NEAR(out[0], g.wx, 0.01) << g.name;
      EXPECT_EQ(out[1], 0) << g.name;
      if (!HasOutline(g)) continue;
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[2 + k], g.box[k], 1.0) << g.name << " box " << k;
    }
  }
}

// A CMap mapping every two-byte code to the CID of its value.
const char kIdentityH[] =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
    "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Identity) def /Supplement 0 def end def "
    "/CMapName /Identity-H def /CMapType 1 def /WMode 0 def "
    "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <0000> <FFFF> 0 endcidrange "
    "endcmap CMapName currentdict /CMap defineresource pop end end ";

// A CIDFontType 0 font made of NimbusSans-Regular's charstrings (CID n the
// n-th glyph of the AFM file), its glyph data in the file or in a
// GlyphDirectory, shown through a Type 0 font with Identity-H: every CID
// advances by its glyph's AFM width.
TEST_F(StandardFontsTest, CIDFontType0GlyphsHaveTheirAfmAdvances) {
  const std::string font = std::string(kUrwFolder) + "/NimbusSans-Regular";
  Afm afm = ReadAfm(font + ".afm");
  TempFolder dir;
  AddFileAccessFolder(FileAccessFolders::Fonts, dir.path.c_str());
  for (const char* variant : {"map", "directory"}) {
    SCOPED_TRACE(variant);
    const std::string out = dir.At(std::string(variant) + ".ps"), expected = dir.At(std::string(variant) + ".txt");
    const std::string command = PythonCommand() + " " + SourceDir() + "/tests/mkcidfont0.py " + font + ".t1 " + font +
                                ".afm " + out + " " + expected + " " + variant;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string name = std::string("TestCID0") + (variant[0] == 'd' ? "Dir" : "");
    std::string job = kIdentityH + std::string("(") + out + ") run /T0 << /FontType 0 /FMapType 9 " +
                      "/CMap /Identity-H /CMap findresource /FDepVector [/" + name +
                      " /CIDFont findresource] /Encoding [0] /FontMatrix [1 0 0 1 0 0] >> definefont "
                      "10 scalefont setfont 1 1 " + std::to_string(afm.glyphs.size()) +
                      " { dup (  ) dup 0 3 index -8 bitshift put dup 1 4 -1 roll 255 and put "
                      "stringwidth 3 -1 roll 20 string cvs print ( ) print exch 20 string cvs print ( ) print = } for "
                      "0 0 moveto <000100020003> show currentpoint exch = = (done) =";
    HostJob r = RunHostJob(&host, job);
    ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output.substr(0, 2000);
    std::istringstream lines(r.output);
    size_t cid = 0;
    double x = 0, y = 0;
    for (const AfmGlyph& g : afm.glyphs) {
      ASSERT_TRUE(lines >> cid >> x >> y) << g.name;
      EXPECT_NEAR(x, g.wx / 100, 5e-4) << "CID " << cid << " " << g.name;
      EXPECT_EQ(y, 0) << "CID " << cid;
    }
    EXPECT_EQ(cid, afm.glyphs.size());
    // The current point after a show of three CIDs.
    ASSERT_TRUE(lines >> x >> y);
    EXPECT_NEAR(x, (afm.glyphs[0].wx + afm.glyphs[1].wx + afm.glyphs[2].wx) / 100, 1e-3);
  }
}

// A FontType 4 font whose BuildChar hands NimbusSans-Regular's charstrings
// to the engine gives the advances and outlines of the FontType 1 original.
TEST_F(StandardFontsTest, AFontType4FontGivesTheAdvancesOfItsOriginal) {
  const std::string font = std::string(kUrwFolder) + "/NimbusSans-Regular";
  Afm afm = ReadAfm(font + ".afm");
  std::map<std::string, double> wx;
  for (const AfmGlyph& g : afm.glyphs) wx[g.name] = g.wx;
  // Run as a file, the font keeps its charstrings as strings in VM.
  const std::string job =
      "(" + font + ".t1) run /NimbusSans-Regular findfont dup length 1 add dict begin "
      "{ 1 index /FID ne { def } { pop pop } ifelse } forall /FontType 4 def "
      "/CS CharStrings def /CharStrings 1 dict dup /.notdef CS /.notdef get put def "
      "/BuildChar { 2 copy exch /Encoding get exch get 2 index /CS get exch get .charstringrun } bind def "
      "currentdict end /F4 exch definefont pop "
      "/Measure { 10 scalefont setfont 32 1 255 { ( ) dup 0 3 index put stringwidth pop "
      "  exch 20 string cvs print ( ) print = } for } def "
      "(ft4) = /F4 findfont Measure (ft1) = /NimbusSans-Regular findfont Measure "
      "/F4 findfont 1000 scalefont setfont [1 0 0 1 0 0] setmatrix newpath 0 0 moveto (A) true charpath "
      "pathbbox 4 array astore == (done) =";
  HostJob r = RunHostJob(&host, job);
  ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output.substr(0, 2000);
  const size_t one = r.output.find("ft1\n");
  ASSERT_NE(one, std::string::npos);
  std::string four = r.output.substr(4, one - 4), original = r.output.substr(one + 4);
  original = original.substr(0, original.find('['));
  EXPECT_EQ(four, original);
  // The codes of StandardEncoding that name a glyph: their AFM widths.
  std::istringstream lines(four);
  int32_t code = 0;
  double x = 0;
  size_t named = 0;
  const std::vector<std::string> names = {"A", "B", "a", "z", "zero", "ampersand"};
  const int32_t codes[] = {65, 66, 97, 122, 48, 38};
  while (lines >> code >> x)
    for (size_t k = 0; k < names.size(); ++k)
      if (code == codes[k]) {
        EXPECT_NEAR(x, wx[names[k]] / 100, 5e-4) << names[k];
        ++named;
      }
  EXPECT_EQ(named, names.size());
  EXPECT_NE(r.output.find("[17.0 0.0 653.0 729.0]"), std::string::npos) << r.output.substr(one);
}

}  // namespace
