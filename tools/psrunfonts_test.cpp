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
namespace QUOR_UNITY_ID {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Corpus(const std::string& name) { return ReadFile(CorpusDir() + "/" + name); }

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
    ASSERT_FALSE(text.empty()) << "the corpus file is missing";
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
  ASSERT_FALSE(text.empty()) << "the corpus file is missing";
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

// --- the corpus's embedded fonts ----------------------------------------------------------

struct EmbeddedFont {
  std::string name;  // its FontName
  std::string text;  // the font program
};

// The Type 1 font resources of a print file.
std::vector<EmbeddedFont> EmbeddedFonts(const std::string& text) {
  std::vector<EmbeddedFont> out;
  const std::regex fontName(R"(/FontName\s*/(\S+)\s+def)");
  for (size_t at = text.find("%%BeginResource: font"); at != std::string::npos;
       at = text.find("%%BeginResource: font", at + 1)) {
    size_t start = text.find('\n', at) + 1, end = text.find("%%EndResource", start);
    if (end == std::string::npos) break;
    EmbeddedFont f{"", text.substr(start, end - start)};
    std::smatch m;
    if (std::regex_search(f.text, m, fontName)) f.name = m[1];
    out.push_back(f);
  }
  return out;
}

// The advance width of a decrypted charstring: its hsbw (or sbw) values.
double CharstringWidth(const std::string& cs) {
  std::vector<double> stack;
  for (size_t i = 0; i < cs.size();) {
    auto v = static_cast<uint8_t>(cs[i++]);
    if (v >= 32 && v <= 246) {
      stack.push_back(v - 139.0);
    } else if (v >= 247 && v <= 250 && i < cs.size()) {
      stack.push_back((v - 247) * 256.0 + static_cast<uint8_t>(cs[i++]) + 108);
    } else if (v >= 251 && v <= 254 && i < cs.size()) {
      stack.push_back(-(v - 251) * 256.0 - static_cast<uint8_t>(cs[i++]) - 108);
    } else if (v == 255 && i + 4 <= cs.size()) {
      uint32_t n = 0;
      for (int k = 0; k < 4; ++k) n = n << 8 | static_cast<uint8_t>(cs[i++]);
      stack.push_back(static_cast<int32_t>(n));
    } else if (v == 13 && stack.size() >= 2) {
      return stack[1];
    } else if (v == 12 && i < cs.size() && cs[i] == 7 && stack.size() >= 4) {
      return stack[2];
    } else if (v == 12 && i < cs.size() && cs[i] == 12 && stack.size() >= 2) {
      ++i;  // div of the width's operands
      double b = stack.back();
      stack.pop_back();
      stack.back() /= b;
    } else {
      return -1;
    }
  }
  return -1;
}

// The glyph lines of a log: name, font and position.
struct LoggedGlyph {
  std::string name, font;
  double x, y;
};
std::vector<LoggedGlyph> LoggedGlyphs(const std::vector<std::string>& log) {
  std::vector<LoggedGlyph> out;
  const std::regex glyph(R"( glyph /(\S+) font /(\S+) code \d+ at (-?[0-9.]+) (-?[0-9.]+))");
  for (const std::string& l : log) {
    std::smatch m;
    if (std::regex_search(l, m, glyph)) out.push_back({m[1], m[2], std::stod(m[3]), std::stod(m[4])});
  }
  return out;
}

// Page 1 of the cairo file: "[(Libta)-3(sn1)]TJ" in its CMBX12 subset at
// 20.6585: the glyphs are spaced by their charstring widths and the TJ
// adjustment of 3/1000 em.
TEST(PsrunFontsTest, CairoTextIsSpacedByTheCharstringWidths) {
  std::string text = Corpus("cairo-libtasn1.ps");
  ASSERT_FALSE(text.empty()) << "the corpus file is missing";
  std::vector<EmbeddedFont> fonts = EmbeddedFonts(text);
  ASSERT_FALSE(fonts.empty());
  ASSERT_EQ(fonts[0].name, "f-0-0");
  Type1Charstrings cs;
  ASSERT_TRUE(ParseType1Charstrings(fonts[0].text, &cs));
  PsrunResult r = Psrun(text);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
  std::vector<LoggedGlyph> glyphs = LoggedGlyphs(r.log);
  const std::vector<std::string> names = {"L", "i", "b", "t", "a", "s", "n", "one"};
  ASSERT_GE(glyphs.size(), names.size());
  const double size = 20.6585;
  double x = 90;
  for (size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_EQ(glyphs[k].name, names[k]);
    EXPECT_EQ(glyphs[k].font, "f-0-0");
    EXPECT_NEAR(glyphs[k].x, x, 2e-3);
    EXPECT_NEAR(glyphs[k].y, 792 - 230.212, 2e-3);
    ASSERT_TRUE(cs.charstrings.count(names[k]));
    double w = CharstringWidth(cs.charstrings[names[k]]);
    ASSERT_GT(w, 0);
    x += w * size / 1000 + (names[k] == "a" ? 3 * size / 1000 : 0);
  }
}

#ifdef QUOR_HAVE_FREETYPE

struct OutPoint {
  double x, y;
  bool on;
};
using Contour = std::vector<OutPoint>;

void DropClosingPoint(Contour* c) {
  if (c->size() > 1 && c->back().on && c->back().x == c->front().x && c->back().y == c->front().y) c->pop_back();
}

// FreeType's unhinted outline in font units; null points: none loaded.
bool FreeTypeOutline(FT_Face face, FT_UInt index, std::vector<Contour>* out) {
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return false;
  const FT_Outline& o = face->glyph->outline;
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    Contour contour;
    for (int i = first; i <= o.contours[c]; ++i)
      contour.push_back({double(o.points[i].x), double(o.points[i].y), FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON});
    first = o.contours[c] + 1;
    DropClosingPoint(&contour);
    if (contour.size() > 1) out->push_back(contour);
  }
  return true;
}

// pathforall's text ("m x y", "l x y", "c x1 y1 x2 y2 x3 y3", "h") as contours.
std::vector<Contour> PathContours(std::istream& s) {
  std::vector<Contour> out;
  std::string op;
  auto close = [&] {
    if (out.empty()) return;
    DropClosingPoint(&out.back());
  };
  while (s >> op) {
    double v[6];
    if (op == "m") {
      close();
      s >> v[0] >> v[1];
      out.push_back({{v[0], v[1], true}});
    } else if (op == "l" && !out.empty()) {
      s >> v[0] >> v[1];
      out.back().push_back({v[0], v[1], true});
    } else if (op == "c" && !out.empty()) {
      for (double& x : v) s >> x;
      out.back().push_back({v[0], v[1], false});
      out.back().push_back({v[2], v[3], false});
      out.back().push_back({v[4], v[5], true});
    } else if (op == "h") {
      close();
    }
  }
  close();
  std::vector<Contour> drawn;
  for (const Contour& c : out)
    if (c.size() > 1) drawn.push_back(c);
  return drawn;
}

// Point for point within a unit, contours in the order of their first points.
bool SameOutline(std::vector<Contour> a, std::vector<Contour> b) {
  if (a.size() != b.size()) return false;
  auto byStart = [](const Contour& p, const Contour& q) {
    return p[0].x != q[0].x ? p[0].x < q[0].x : p[0].y < q[0].y;
  };
  std::sort(a.begin(), a.end(), byStart);
  std::sort(b.begin(), b.end(), byStart);
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return false;
    for (size_t i = 0; i < a[c].size(); ++i)
      if (a[c][i].on != b[c][i].on || std::fabs(a[c][i].x - b[c][i].x) > 1.0 || std::fabs(a[c][i].y - b[c][i].y) > 1.0)
        return false;
  }
  return true;
}

std::string Describe(const std::vector<Contour>& cs) {
  std::ostringstream s;
  for (const Contour& c : cs) {
    s << "[";
    for (const OutPoint& p : c) s << " " << p.x << "," << p.y << (p.on ? "" : "*");
    s << " ]";
  }
  return s.str();
}

// charpath of every glyph of a font, 255 names at a time, at 1000 units
// under the identity matrix: "G name" and the path's elements.
std::string OutlineJob(const std::string& file, const std::string& font, const std::vector<std::string>& names) {
  std::string job = "(" + file + ") run /Src /" + font +
                    " findfont def [1 0 0 1 0 0] setmatrix "
                    "/Enc { /T Src dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall "
                    "/Encoding 3 -1 roll def currentdict end definefont pop } bind def "
                    "/P { 20 string cvs print ( ) print } bind def ";
  for (size_t at = 0; at < names.size(); at += 255) {
    size_t n = std::min<size_t>(255, names.size() - at);
    for (size_t k = 0; k < n; ++k) job += "/" + names[at + k] + " ";
    job += std::to_string(256 - n) + " { /.notdef } repeat 256 array astore dup Enc /T findfont 1000 scalefont setfont ";
    job += "0 1 " + std::to_string(n - 1) +
           " { (G ) print dup 2 index exch get P newpath 0 0 moveto ( ) dup 0 4 -1 roll put false charpath "
           "{ (m ) print exch P P } { (l ) print exch P P } "
           "{ (c ) print 6 -2 roll exch P P 4 -2 roll exch P P exch P P } { (h ) print } pathforall () = } for pop ";
  }
  return job + "(done) =";
}

// The fonts embedded in the cairo and pdftops files: charpath gives
// FreeType's unhinted outline of every glyph (flex as two curves).
TEST(PsrunFontsTest, EmbeddedFontOutlinesAreFreeTypes) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  size_t compared = 0, fontsSeen = 0;
  for (const char* file : {"cairo-libtasn1.ps", "pdftops-libtasn1.ps"}) {
    std::string text = Corpus(file);
    ASSERT_FALSE(text.empty()) << "the corpus file is missing";
    for (const EmbeddedFont& f : EmbeddedFonts(text)) {
      SCOPED_TRACE(std::string(file) + " " + f.name);
      TempFolder t;
      t.Write("font.pfa", f.text);
      FT_Face face = nullptr;
      ASSERT_EQ(FT_New_Face(lib, t.At("font.pfa").c_str(), 0, &face), 0);
      std::vector<std::string> names;
      for (FT_Long gi = 0; gi < face->num_glyphs; ++gi) {
        char name[128];
        if (FT_Get_Glyph_Name(face, FT_UInt(gi), name, sizeof name) == 0 && std::string(name) != ".notdef")
          names.push_back(name);
      }
      ASSERT_FALSE(names.empty());
      PsrunResult r = Psrun(OutlineJob(t.At("font.pfa"), f.name, names));
      ASSERT_NE(r.out.find("done\n"), std::string::npos) << r.out.substr(0, 2000);
      std::map<std::string, std::vector<Contour>> ours;
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("G ", 0) != 0) continue;
        std::istringstream s(line.substr(2));
        std::string name;
        s >> name;
        ours[name] = PathContours(s);
      }
      for (const std::string& name : names) {
        std::vector<Contour> theirs;
        ASSERT_TRUE(FreeTypeOutline(face, FT_Get_Name_Index(face, name.c_str()), &theirs)) << name;
        ASSERT_TRUE(ours.count(name)) << name;
        EXPECT_TRUE(SameOutline(ours[name], theirs))
            << name << "\nours:     " << Describe(ours[name]) << "\nFreeType: " << Describe(theirs);
        ++compared;
      }
      FT_Done_Face(face);
      ++fontsSeen;
    }
  }
  FT_Done_FreeType(lib);
  EXPECT_GE(fontsSeen, 8u);
  EXPECT_GT(compared, 200u);
}

#endif

}  // namespace QUOR_UNITY_ID
}  // namespace
