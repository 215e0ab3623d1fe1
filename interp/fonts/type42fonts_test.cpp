// Type 42 and CIDFontType 2 fonts shown through the interpreter: advances against hmtx, charpath outlines against glyf, the definefont checks and the sfnt data forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "interp/fonts/fontinstances.h"
#include "interp/fonts/truetype/outlinereference.h"
#include "interp/stream/devices.h"
#include "tests/hostinterp.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {

using namespace ttref;

const char kDejaVuFolder[] = "/usr/share/fonts/truetype/dejavu/";
const char kDroid[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char kGbCMap[] = "/usr/share/poppler/cMap/Adobe-GB1/UniGB-UCS2-H";
const char kGbToUnicode[] = "/usr/share/poppler/cidToUnicode/Adobe-GB1";

std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool Exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

bool Collecting() { return std::getenv("QUOR_COLLECT_EVERY_POLL") != nullptr; }

struct Advance {
  std::string name;
  int32_t advance;
};

// upem and the cmap glyphs' advances from fontTools.
int32_t ReadAdvances(const std::string& font, std::vector<Advance>* out) {
  std::istringstream in(RunCommand("/usr/bin/python3 " + SourceDir() + "/tests/ttadvances.py names " + font));
  std::string word;
  int32_t upem = 0;
  in >> word >> upem;
  Advance a;
  while (in >> a.name >> a.advance) out->push_back(a);
  return upem;
}

// PostScript that copies font Src with an Encoding of the names on the
// stack (256 names) as /T.
const char kPrelude[] =
    "/Enc { /T Src dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall "
    "/Encoding 3 -1 roll def currentdict end definefont pop } bind def "
    "/Put { ( ) dup 0 4 -1 roll put } bind def /W { 40 string cvs print } bind def ";

// Runs body for the names 256 at a time; body sees the encoding array and
// each code through "0 1 n-1 { ... } for".
std::string ChunkedJob(const std::vector<std::string>& names, const std::string& body) {
  std::string job;
  for (size_t at = 0; at < names.size(); at += 256) {
    size_t n = std::min<size_t>(256, names.size() - at);
    for (size_t k = 0; k < n; ++k) job += "/" + names[at + k] + " ";
    job += std::to_string(256 - n) + " { /.notdef } repeat 256 array astore dup Enc ";
    job += "0 1 " + std::to_string(n - 1) + " { " + body + " } for pop ";
  }
  return job;
}

class Type42FontsTest : public ::testing::Test {
 protected:
  static std::unique_ptr<TempFolder> folder;
  FakeHost host;

  static void SetUpTestSuite() { folder = std::make_unique<TempFolder>(); }
  static void TearDownTestSuite() { folder.reset(); }

  void SetUp() override {
    if (!Exists(std::string(kDejaVuFolder) + "DejaVuSans.ttf")) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
    AddFileAccessFolder(FileAccessFolders::Fonts, folder->path.c_str());
  }
  void TearDown() override {
    PurgeFontDescriptors();
    ForgetHostInterpreter();
  }

  // The fixture of tests/mktype42.py for the arguments, made once.
  static std::string Fixture(const std::string& name, const std::string& args) {
    std::string out = folder->At(name);
    if (!Exists(out)) {
      std::string cmd = "/usr/bin/python3 " + SourceDir() + "/tests/mktype42.py " + args + " 2>/dev/null";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    return out;
  }
  static std::string Type42(const std::string& font, const std::string& extra = "") {
    std::string name = font + (extra.empty() ? "" : "-gd") + ".ps";
    return Fixture(name, "type42 " + std::string(kDejaVuFolder) + font + ".ttf " + folder->At(name) + " " + extra);
  }
};
std::unique_ptr<TempFolder> Type42FontsTest::folder;

// Every character of the cmap advances by hmtx advance x size / 2048 at 10
// and 12 points, in DejaVu Sans, Sans Mono and Serif.
TEST_F(Type42FontsTest, EveryCmapCharacterAdvancesByItsHmtxWidth) {
  std::vector<std::string> fonts = {"DejaVuSans", "DejaVuSansMono", "DejaVuSerif"};
  if (Collecting()) fonts = {"DejaVuSansMono"};
  for (const std::string& font : fonts) {
    SCOPED_TRACE(font);
    std::vector<Advance> advances;
    int32_t upem = ReadAdvances(std::string(kDejaVuFolder) + font + ".ttf", &advances);
    ASSERT_EQ(upem, 2048);
    ASSERT_GT(advances.size(), 3000u);
    if (Collecting()) advances.resize(200);
    std::vector<std::string> names;
    for (const Advance& a : advances) names.push_back(a.name);
    std::string job = "(" + Type42(font) + ") run /Src /" + font + " findfont def " + kPrelude +
                      "/T10 { /T findfont 10 scalefont setfont } def /T12 { /T findfont 12 scalefont setfont } def " +
                      ChunkedJob(names, "dup 2 index exch get W ( ) print Put dup T10 stringwidth exch W ( ) print W ( ) print T12 stringwidth pop = ") +
                      "(done) =";
    HostJob r = RunHostJob(&host, job);
    ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output.substr(0, 2000);
    std::istringstream lines(r.output);
    for (const Advance& a : advances) {
      std::string name;
      double w10 = 0, y10 = 1, w12 = 0;
      ASSERT_TRUE(lines >> name >> w10 >> y10 >> w12) << a.name;
      ASSERT_EQ(name, a.name);
      EXPECT_NEAR(w10, a.advance * 10.0 / 2048, 1e-4) << name;
      EXPECT_EQ(y10, 0) << name;
      EXPECT_NEAR(w12, a.advance * 12.0 / 2048, 1e-4) << name;
    }
  }
  HostJob hello = RunHostJob(&host, "(" + Type42("DejaVuSans") +
                                        ") run /DejaVuSans findfont 10 scalefont setfont (Hello) stringwidth exch = =");
  EXPECT_EQ(hello.output, "25.3467\n0.0\n");
}

// The paths of one job's "G name" glyphs, as pathforall reports them, y down.
std::map<std::string, std::vector<std::vector<Piece>>> ReadPaths(const std::string& output) {
  std::map<std::string, std::vector<std::vector<Piece>>> paths;
  std::istringstream lines(output);
  std::string line, name;
  Point current{}, start{};
  while (std::getline(lines, line)) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    std::vector<double> v;
    double x;
    auto& contours = paths[name];
    if (tag == "G") {
      s >> name;
      paths[name];
      continue;
    }
    while (s >> x) v.push_back(x);
    if (tag == "m" && v.size() == 2) {
      // A moveto alone (the current point charpath starts from) is no contour.
      if (!contours.empty() && contours.back().empty()) contours.pop_back();
      contours.emplace_back();
      current = start = Point{v[0], -v[1], true};
    } else if (tag == "l" && v.size() == 2 && !contours.empty()) {
      Point e{v[0], -v[1], true};
      if (e.x != current.x || e.y != current.y) contours.back().push_back({false, {}, {}, e});
      current = e;
    } else if (tag == "c" && v.size() == 6 && !contours.empty()) {
      Piece p{true, {v[0], -v[1], true}, {v[2], -v[3], true}, {v[4], -v[5], true}};
      contours.back().push_back(p);
      current = p.end;
    } else if (tag == "z" && !contours.empty()) {
      if (current.x != start.x || current.y != start.y) contours.back().push_back({false, {}, {}, start});
      current = start;
    }
  }
  for (auto& [n, contours] : paths)
    if (!contours.empty() && contours.back().empty()) contours.pop_back();
  return paths;
}

// Reference contours of glyphs from fontTools, font units.
std::map<std::string, std::vector<Contour>> ReadGlyf(const std::string& font, const std::vector<std::string>& names) {
  std::map<std::string, std::vector<Contour>> out;
  std::string list;
  for (const auto& n : names) list += " " + n;
  std::istringstream ps(RunCommand("/usr/bin/python3 " + SourceDir() + "/tests/ttoutlines.py " + font + " 0" + list));
  std::string tag, name;
  int32_t contours = 0, points = 0;
  while (ps >> tag >> name >> contours >> points && tag == "G") {
    ps >> tag;
    std::vector<int32_t> ends(static_cast<size_t>(contours));
    for (int32_t& e : ends) ps >> e;
    std::vector<Point> all(static_cast<size_t>(points));
    for (Point& p : all) {
      int32_t on;
      ps >> p.x >> p.y >> on;
      p.on = on != 0;
    }
    int32_t from = 0;
    auto& glyph = out[name];
    for (int32_t e : ends) {
      // A contour of one point (an anchor) draws nothing and is left out.
      if (e > from) glyph.emplace_back(all.begin() + from, all.begin() + e + 1);
      from = e + 1;
    }
  }
  return out;
}

// Under the identity matrix at 2048 points charpath gives the glyf points
// (composites such as Aacute with their components placed), from sfnts
// and from a GlyphDirectory alike.
TEST_F(Type42FontsTest, CharpathOutlinesAreTheGlyfPoints) {
  const std::string ttf = std::string(kDejaVuFolder) + "DejaVuSans.ttf";
  std::vector<Advance> advances;
  ReadAdvances(ttf, &advances);
  size_t count = Collecting() ? 60 : 1200;
  std::vector<std::string> names;
  for (size_t i = 0; i < advances.size() && names.size() < count; ++i) names.push_back(advances[i].name);
  for (const char* composite : {"Aacute", "Ccedilla", "ntilde", "Aring", "uni01C4"})
    if (std::find(names.begin(), names.end(), composite) == names.end()) names.push_back(composite);
  std::map<std::string, std::vector<Contour>> glyf = ReadGlyf(ttf, names);
  ASSERT_EQ(glyf.size(), names.size());
  const std::string body =
      "Put newpath 0 0 moveto false charpath { (m ) print exch W ( ) print = } "
      "{ (l ) print exch W ( ) print = } { (c ) print 6 array astore { W ( ) print } forall () = } { (z) = } "
      "pathforall ";
  for (const char* variant : {"", "--glyph-directory"}) {
    SCOPED_TRACE(*variant ? "GlyphDirectory" : "sfnts");
    // T is made by each chunk, so it is set at every glyph.
    std::string job = "(" + Type42("DejaVuSans", variant) + ") run /Src /DejaVuSans findfont def " + kPrelude +
          "[1 0 0 1 0 0] setmatrix " +
          ChunkedJob(names, "/T findfont 2048 scalefont setfont (G ) print dup 2 index exch get = " + body) + "(done) =";
    HostJob r = RunHostJob(&host, job);
    ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output.substr(0, 2000);
    auto paths = ReadPaths(r.output);
    size_t composites = 0;
    for (const std::string& name : names) {
      const auto& want = glyf[name];
      const auto& got = paths[name];
      ASSERT_EQ(got.size(), want.size()) << name;
      for (size_t k = 0; k < want.size(); ++k)
        EXPECT_TRUE(SameCycle(got[k], ReferencePieces(want[k], 0))) << name << " contour " << k;
      if (name == "Aacute" && !want.empty()) ++composites;
    }
    EXPECT_EQ(composites, 1u);
  }
}

// The CIDFontType 2 font of DroidSansFallbackFull shown through UniGB-UCS2-H:
// each character advances by the hmtx width of the glyph that the
// collection's CID-to-Unicode table and the font's cmap give its CID.
TEST_F(Type42FontsTest, CIDFontType2AdvancesFollowTheCollectionsUnicodes) {
  if (!Exists(kDroid) || !Exists(kGbCMap) || !Exists(kGbToUnicode)) GTEST_SKIP() << "fonts-droid-fallback or poppler-data";
  const std::string text = "中文字体 漢語﹐﹑A1，。國际化";
  const std::string font = Fixture("droid.ps", "cidtype2 " + std::string(kDroid) + " " + kGbCMap + " " +
                                                   folder->At("droid.ps") + " --text '" + text + "'");
  AddFileAccessFolder(FileAccessFolders::Fonts, "/usr/share/poppler/cMap/Adobe-GB1");
  std::istringstream expected(RunCommand("/usr/bin/python3 " + SourceDir() + "/tests/ttadvances.py cids " + kDroid + " " +
                                  kGbCMap + " " + kGbToUnicode + " '" + text + "'"));
  std::string word;
  int32_t upem = 0;
  expected >> word >> upem;
  ASSERT_GT(upem, 0);
  std::vector<std::pair<int32_t, int32_t>> chars;
  int32_t code, advance;
  std::map<int32_t, int> widths;
  while (expected >> code >> advance) {
    chars.push_back({code, advance});
    ++widths[advance];
  }
  ASSERT_GT(chars.size(), 10u);
  ASSERT_GE(widths.size(), 3u);  // full, half and the space width
  std::string job = "(" + std::string(kGbCMap) + ") run (" + font +
                    ") run /G << /FontType 0 /FMapType 9 /CMap /UniGB-UCS2-H /CMap findresource "
                    "/FDepVector [/DroidSansFallback /CIDFont findresource] /Encoding [0] /FontMatrix [1 0 0 1 0 0] "
                    ">> definefont 10 scalefont setfont ";
  char hex[8];
  double total = 0;
  for (const auto& [c, a] : chars) {
    std::snprintf(hex, sizeof hex, "%04X", unsigned(c));
    job += std::string("<") + hex + "> stringwidth exch = = ";
    total += a * 10.0 / upem;
  }
  job += "0 0 moveto <";
  for (const auto& [c, a] : chars) {
    std::snprintf(hex, sizeof hex, "%04X", unsigned(c));
    job += hex;
  }
  job += "> show currentpoint exch = = (done) =";
  HostJob r = RunHostJob(&host, job);
  ASSERT_NE(r.output.find("done\n"), std::string::npos) << r.output.substr(0, 2000);
  std::istringstream lines(r.output);
  for (const auto& [c, a] : chars) {
    double x = -1, y = -1;
    ASSERT_TRUE(lines >> x >> y) << c;
    EXPECT_NEAR(x, a * 10.0 / upem, 1e-4) << "U+" << std::hex << c;
    EXPECT_EQ(y, 0);
  }
  double x = 0, y = 0;
  ASSERT_TRUE(lines >> x >> y);
  EXPECT_NEAR(x, total, 1e-3);
}

}  // namespace
