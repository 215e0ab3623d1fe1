// The 35 standard fonts shown through the interpreter and the Type 1 engine: advances, outline boxes and glyph metrics against their AFM files.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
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
#include "tests/hostinterp.h"
#include "tests/testsupport.h"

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
    if (!g.name.empty() && g.name != ".notdef") afm.glyphs.push_back(g);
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
  size_t fonts = 0;
  for (const std::string& file : UrwAfmFiles()) {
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
  EXPECT_EQ(fonts, 35u);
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
      // The current point moves by the advances of a show.
      {"/Helvetica findfont 10 scalefont setfont 100 100 moveto (Hello) show currentpoint exch = =",
       "122.78\n100.0\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(RunHostJob(&host, r.job).output, r.printed) << r.job;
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

}  // namespace
