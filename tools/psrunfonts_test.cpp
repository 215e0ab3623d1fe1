// The corpus's print files through psrun: their text shown in real Type 1 fonts, advances against the AFM files and the fonts' own widths, embedded outlines against FreeType's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/type1text.h"

#ifdef QUOR_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Corpus(const std::string& name) { return ReadFile(SourceDir() + "/../shared/corpus/ps/" + name); }

struct PsrunResult {
  int status = -1;
  std::string out;
  std::vector<std::string> log;
};

// psrun --pdf-log on a job file.
PsrunResult Psrun(const std::string& job) {
  TempFolder t;
  t.Write("job.ps", job);
  std::string cmd = BuildDir() + "/bin/psrun --pdf-log " + t.At("job.log") + " " + t.At("job.ps") + " 2>&1";
  PsrunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream in(t.Read("job.log"));
  for (std::string l; std::getline(in, l);) r.log.push_back(l);
  return r;
}

// Every sample print file with text runs to its end, and every glyph it
// shows is the one it asks for: none is a .notdef substitute.
TEST(PsrunFontsTest, TheCorpusFilesShowTheirTextToTheEnd) {
  for (const char* file :
       {"groff-man-ls.ps", "enscript-gpl.ps", "gnuplot-sin.eps", "cairo-libtasn1.ps", "pdftops-libtasn1.ps"}) {
    SCOPED_TRACE(file);
    std::string text = Corpus(file);
    if (text.empty()) GTEST_SKIP() << "no sample files beside the source tree";
    PsrunResult r = Psrun(text);
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
    size_t glyphs = 0;
    for (const std::string& l : r.log) {
      if (l.find(" glyph ") == std::string::npos) continue;
      ++glyphs;
      EXPECT_EQ(l.find("glyph /.notdef"), std::string::npos) << l;
    }
    EXPECT_GT(glyphs, 20u);
    for (const std::string& l : r.log) EXPECT_NE(l.rfind("!!", 0), 0u) << l;
  }
}

// --- advances of groff's shows against the AFM files ----------------------------------------

// Wrappers of the four show operators that print, per show, the current
// point before and after, the font's matrix and name, the adjustments and
// the glyph names of the string.
const char kShowRecorder[] = R"(
/.num { 20 string cvs print ( ) print } bind def
/.rec { { dup .num currentfont /Encoding get exch get .num } forall } bind def
/.show { % ax ay cx cy char string proc -> ; each proc takes what its operator needs
  userdict begin
  /.p exch def /.s exch def /.ch exch def /.cy exch def /.cx exch def /.ay exch def /.ax exch def
  currentpoint /.y0 exch def /.x0 exch def
  end
  .ax .ay .cx .cy .ch .s .p
  (S ) print .x0 .num .y0 .num currentpoint exch .num .num
  currentfont /FontMatrix get { .num } forall currentfont /FontName get .num
  .ax .num .ay .num .cx .num .cy .num .ch .num (| ) print .s .rec () =
} bind def
/show { 0 0 0 0 0 6 -1 roll { 6 1 roll 5 { pop } repeat systemdict /show get exec } .show } def
/ashow { 0 0 0 4 -1 roll { 4 1 roll pop pop pop systemdict /ashow get exec } .show } def
/widthshow { 0 0 6 2 roll { 6 -2 roll pop pop systemdict /widthshow get exec } .show } def
/awidthshow { 6 3 roll 4 -1 roll { 6 -2 roll 3 -1 roll systemdict /awidthshow get exec } .show } def
)";

std::map<std::string, double> AfmWidths(const std::string& path) {
  std::map<std::string, double> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("C ", 0) != 0) continue;
    std::istringstream s(line);
    std::string tok, name;
    double wx = 0;
    while (s >> tok) {
      if (tok == "WX") s >> wx;
      if (tok == "N") s >> name;
    }
    out[name] = wx;
  }
  return out;
}

// Standard name -> the URW font's AFM widths.
std::map<std::string, std::map<std::string, double>> StandardWidths() {
  std::map<std::string, std::map<std::string, double>> out;
  std::ifstream table(SourceDir() + "/fonts/standard35.txt");
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string standard, urw;
    s >> standard >> urw;
    out[standard] = AfmWidths(URWFontDir() + "/" + urw + ".afm");
  }
  return out;
}

TEST(PsrunFontsTest, GroffShowsAdvanceByTheAfmWidthsAndTheirAdjustments) {
  std::string text = Corpus("groff-man-ls.ps");
  if (text.empty()) GTEST_SKIP() << "no sample files beside the source tree";
  auto fonts = StandardWidths();
  ASSERT_EQ(fonts.size(), 35u);
  PsrunResult r = Psrun(kShowRecorder + text);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
  std::istringstream lines(r.out);
  std::string line;
  size_t shows = 0, glyphs = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("S ", 0) != 0) continue;
    std::istringstream s(line.substr(2));
    double x0, y0, x1, y1, m[6], ax, ay, cx, cy;
    std::string font, bar, name;
    int32_t ch, code;
    s >> x0 >> y0 >> x1 >> y1;
    for (double& v : m) s >> v;
    s >> font >> ax >> ay >> cx >> cy >> ch >> bar;
    ASSERT_TRUE(s && bar == "|") << line;
    font = font.substr(0, font.find('@'));  // groff's re-encoded copies
    ASSERT_TRUE(fonts.count(font)) << line;
    const auto& widths = fonts[font];
    // Each glyph's advance through the font matrix, the ashow adjustment
    // after every glyph, the widthshow one after each of its character.
    double dx = 0, dy = 0;
    while (s >> code >> name) {
      ASSERT_TRUE(widths.count(name)) << name << " in " << line;
      double w = widths.at(name);  // character space, the font matrix takes it to user space
      dx += m[0] * w + ax + (code == ch ? cx : 0);
      dy += m[1] * w + ay + (code == ch ? cy : 0);
      ++glyphs;
    }
    ++shows;
    EXPECT_NEAR(x1 - x0, dx, 0.01) << line;
    EXPECT_NEAR(y1 - y0, dy, 0.01) << line;
  }
  EXPECT_GT(shows, 200u);
  EXPECT_GT(glyphs, 3000u);
}

}  // namespace
