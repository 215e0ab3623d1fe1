// Type 42 and CIDFontType 2 fonts shown through the interpreter: advances against hmtx, charpath outlines against glyf, the definefont checks and the sfnt data forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "interp/base/messages.h"
#include "interp/fonts/fontinstances.h"
#include "interp/fonts/truetype/outlinereference.h"
#include "interp/stream/devices.h"
#include "tests/hostinterp.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {
namespace QUOR_UNITY_ID {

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
  std::istringstream in(RunCommand(PythonCommand() + " " + SourceDir() + "/tests/ttadvances.py names " + font));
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
      std::string cmd = PythonCommand() + " " + SourceDir() + "/tests/mktype42.py " + args + " 2>/dev/null";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    return out;
  }
  static std::string Type42(const std::string& font, const std::string& extra = "") {
    std::string name = font;
    for (char c : extra)
      if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    name += ".ps";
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
  std::istringstream ps(RunCommand(PythonCommand() + " " + SourceDir() + "/tests/ttoutlines.py " + font + " 0" + list));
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
  std::istringstream expected(RunCommand(PythonCommand() + " " + SourceDir() + "/tests/ttadvances.py cids " + kDroid + " " +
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



// A CMap mapping every two-byte code to the CID of its value.
const char kIdentityH[] =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
    "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Identity) def /Supplement 0 def end def "
    "/CMapName /Identity-H def /CMapType 1 def /WMode 0 def "
    "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <0000> <FFFF> 0 endcidrange "
    "endcmap CMapName currentdict /CMap defineresource pop end end ";

// Procedures over DejaVu Sans (H e l o): Mod copies it, runs the procedure
// in the copy and defines it; CID makes a CIDFontType 2 font of its sfnts
// (CIDs 1 to 3 glyphs H, e, l) after running the procedure in it; T0 shows
// a CIDFont through Identity-H at 10 points; Try prints ok or the error.
const char kCheckPrelude[] =
    "/Src /DejaVuSans findfont def "
    "/Mod { Src dup length 4 add dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall exec "
    "currentdict end /X exch definefont } def "
    "/Try { { exec (ok) = } stopped { $error /errorname get == } if clear } def "
    "/CID { 20 dict begin /CIDFontName /T2 def /CIDFontType 2 def /FontType 11 def "
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def /PaintType 0 def "
    "/FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 1 1] def /CIDCount 4 def /GDBytes 2 def "
    "/CIDMap <0000 002B 0048 004F> def /CharStrings << /.notdef 0 >> def /sfnts Src /sfnts get def "
    "exec currentdict end /T2 exch /CIDFont defineresource } def "
    "/T0 { /F exch def /T0 << /FontType 0 /FMapType 9 /CMap /Identity-H /CMap findresource /FDepVector [ F ] "
    "/Encoding [0] /FontMatrix [1 0 0 1 0 0] >> definefont 10 scalefont setfont } def ";

// What definefont refuses, and the sfnts, CIDMap and GlyphDirectory forms
// that it takes. Advances at 10 points: H 1540, e 1260, l 569, .notdef 1229.
TEST_F(Type42FontsTest, DefinitionChecksAndDataForms) {
  struct Case {
    const char* job;
    const char* printed;
  } cases[] = {
      // Only filled and stroked glyphs: PaintType 1 and 3 are refused at once.
      {"{ { /PaintType 1 def } Mod } Try", "/invalidfont\n"},
      {"{ { /PaintType 3 def } Mod } Try", "/invalidfont\n"},
      {"{ { /PaintType 2 def } Mod } Try", "ok\n"},
      {"{ { /PaintType 5 def } Mod } Try", "/rangecheck\n"},
      {"{ { /PaintType (x) def } Mod } Try", "/typecheck\n"},
      {"{ { currentdict /CharStrings undef } Mod } Try", "/undefined\n"},
      {"{ { /CharStrings 5 def } Mod } Try", "/typecheck\n"},
      {"{ { /CharStrings << /.notdef (x) >> def } Mod } Try", "/typecheck\n"},
      {"{ { /CharStrings << /a 0 >> def } Mod } Try", "/undefined\n"},
      {"{ { /sfnts (abc) def } Mod } Try", "/typecheck\n"},
      {"{ { /sfnts [ (ab) 5 ] def } Mod } Try", "/typecheck\n"},
      {"{ { /sfnts 100 def } Mod } Try", "/typecheck\n"},
      {"{ { currentdict /sfnts undef } Mod } Try", "/undefined\n"},
      {"{ { /GlyphDirectory (x) def } Mod } Try", "/typecheck\n"},
      {"{ { /GlyphDirectory [] def } Mod } Try", "ok\n"},
      {"{ { /Metrics 5 def } Mod } Try", "/typecheck\n"},
      {"{ { /CDevProc 5 def } Mod } Try", "/typecheck\n"},
      // Odd strings lose their last byte: a pad byte on every string, and
      // the data cut into strings of 4 bytes and a pad byte.
      {"{ { /sfnts [ Src /sfnts get { dup length 1 add string dup 0 4 -1 roll putinterval } forall ] def } Mod "
       "10 scalefont setfont (Hello) stringwidth pop = } Try",
       "25.3467\nok\n"},
      {"{ { /sfnts [ Src /sfnts get { dup length 0 exch 4 exch 1 sub { 2 copy 4 getinterval 5 string dup 0 "
       "4 -1 roll putinterval 3 1 roll pop } for pop } forall ] def } Mod 10 scalefont setfont "
       "(Hello) stringwidth pop = } Try",
       "25.3467\nok\n"},
      // Metrics entries replace the advance (one number) or the side bearing and advance (two).
      {"{ { /Metrics << /H 0.5 /e [0.1 0.3] >> def } Mod 10 scalefont setfont (H) stringwidth pop = "
       "(e) stringwidth pop = } Try",
       "5.0\n3.00003\nok\n"},
      // Stroked glyphs.
      {"{ { /PaintType 2 def /StrokeWidth 0.02 def } Mod 24 scalefont setfont 72 700 moveto (Hello) show "
       "currentpoint pop = } Try",
       "132.832\nok\n"},
      // No data: the font cannot be opened.
      {"{ { /sfnts [] def } Mod 10 scalefont setfont (Hello) stringwidth pop = } Try", "/invalidfont\n"},
      // CIDFontType 2.
      {"{ { /GDBytes 5 def } CID } Try", "/rangecheck\n"},
      {"{ { /GDBytes (x) def } CID } Try", "/typecheck\n"},
      {"{ { currentdict /GDBytes undef } CID } Try", "/undefined\n"},
      // An integer CIDMap would send every CID to glyph 0.
      {"{ { /CIDMap 8 def } CID } Try", "/invalidfont\n"},
      {"{ { /CIDMap [ <0000> 5 ] def } CID } Try", "/typecheck\n"},
      {"{ { /CIDMap /x def } CID } Try", "/typecheck\n"},
      {"{ { /CIDCount 0 def } CID } Try", "/rangecheck\n"},
      {"{ { /CIDCount 6 def } CID } Try", "/rangecheck\n"},
      {"{ { /PaintType 1 def } CID } Try", "/invalidfont\n"},
      {"{ { } CID T0 <0001000200030003> stringwidth pop = } Try", "19.2285\nok\n"},
      {"{ { /CIDMap [ <0000002B> <0048004F> ] def } CID T0 <0001000200030003> stringwidth pop = } Try",
       "19.2285\nok\n"},
      // A CIDMap exactly (CIDCount - 1) x GDBytes long: the last CID has no glyph index.
      {"{ { /CIDCount 5 def } CID T0 <00010003> stringwidth pop = } Try", "10.2979\nok\n"},
      {"{ { /CIDCount 5 def } CID T0 <0004> stringwidth pop = } Try", "/invalidfont\n"},
      // GDBytes 0 and CIDs past CIDCount: glyph 0 through the substitute route.
      {"{ { /GDBytes 0 def } CID T0 <00010002> stringwidth pop = } Try", "12.002\nok\n"},
      {"{ { } CID T0 <0009> stringwidth pop = } Try", "6.00098\nok\n"},
  };
  const std::string setup = kIdentityH + std::string("(") + Type42("DejaVuSans", "--text Hello") + ") run " +
                            kCheckPrelude;
  for (const Case& c : cases) EXPECT_EQ(RunHostJob(&host, setup + c.job).output, c.printed) << c.job;
}

// A glyph whose hinting program fails is drawn without its hints, with a
// warning that names it once per build, and the job goes on; the advances
// are fontTools' hmtx widths.
TEST_F(Type42FontsTest, AGlyphWhoseInstructionsFailIsDrawnUnhintedWithAWarning) {
  const std::string ttf = std::string(kDejaVuFolder) + "DejaVuSans.ttf";
  std::vector<Advance> advances;
  int32_t upem = ReadAdvances(ttf, &advances);
  ASSERT_GT(upem, 0);
  std::map<std::string, int32_t> width;
  for (const Advance& a : advances) width[a.name] = a.advance;
  // A CDevProc takes the glyphs through outline builds with hinting, as a device that paints them does.
  const std::string job = "(" + Type42("DejaVuSans", "--text ab --failing-program a") +
                          ") run /T /DejaVuSans findfont dup length dict copy dup /FID undef dup /CDevProc { pop } put "
                          "definefont pop /T findfont 12 scalefont setfont 0 0 moveto (ab) show currentpoint pop = "
                          "(ba) show currentpoint pop = (done) =";
  static std::string messages;
  messages.clear();
  SetMessageProc([](const char* text) { messages += text; });
  HostJob r = RunHostJob(&host, job);
  SetMessageProc(nullptr);
  EXPECT_EQ(messages, "%%[ Warning: glyph /a of font /DejaVuSans drawn without its hints: its instructions failed ]%%\n")
      << "once: the cached glyph is not built again";
  double first = 0, second = 0;
  char done[8] = "";
  ASSERT_EQ(std::sscanf(r.output.c_str(), "%lf %lf %7s", &first, &second, done), 3) << r.output;
  EXPECT_STREQ(done, "done");
  double pair = 12.0 * (width["a"] + width["b"]) / upem;
  EXPECT_NEAR(first, pair, 0.001);
  EXPECT_NEAR(second, 2 * pair, 0.001);
}

// GlyphDirectory entries: a missing one draws the glyph of .notdef (glyph
// 0) with the glyph's own advance; past an array's end there is no glyph.
TEST_F(Type42FontsTest, GlyphDirectoryGapsDrawNotdefOrNothing) {
  const std::string setup = "(" + Type42("DejaVuSans", "--glyph-directory --text Hello") +
                            ") run /G /DejaVuSans findfont def "
                            "/Try { { exec (ok) = } stopped { $error /errorname get == } if clear } def "
                            "/Box { exch 2048 scalefont setfont [1 0 0 1 0 0] setmatrix newpath 0 0 moveto false charpath "
                            "pathbbox 4 array astore == } def ";
  struct Case {
    const char* job;
    const char* printed;
  } cases[] = {
      {"{ G (e) Box } Try", "[113.0 -29.0 1151.0 1147.0]\nok\n"},
      // Glyph 0's outline, placed by e's side bearing (113 against 102).
      {"{ G dup length 1 add dict copy dup /GlyphDirectory get dup length dict copy dup 72 undef "
       "1 index exch /GlyphDirectory exch put /Y exch definefont dup (e) Box 10 scalefont setfont "
       "(e) stringwidth pop = } Try",
       "[113.0 -362.0 1137.0 1444.0]\n6.15234\nok\n"},
      {"{ G dup length 1 add dict copy dup /GlyphDirectory [ G /GlyphDirectory get 0 get ] put "
       "/Z exch definefont (e) Box } Try",
       "/limitcheck\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunHostJob(&host, setup + c.job).output, c.printed) << c.job;
}



// The fixture with its sfnts strings as binary items: "count RD bytes".
const char kToBinary[] =
    "import re, sys\n"
    "text = open(sys.argv[1]).read()\n"
    "head, rest = text.split('/sfnts [', 1)\n"
    "body, tail = rest.split('] def', 1)\n"
    "out = head.encode() + b'/sfnts ['\n"
    "for h in re.findall(r'<([0-9a-fA-F\\s]*)>', body):\n"
    "    data = bytes.fromhex(''.join(h.split()))\n"
    "    out += b'\\n%d RD ' % len(data) + data\n"
    "open(sys.argv[2], 'wb').write(out + b'\\n] def' + tail.encode())\n";

// Loaded through the font-program watcher, the sfnts data stay in the file
// (hexadecimal or binary items): sfnts is their length and the font-file
// record finds them; advances and outlines are those of the font run plainly.
TEST_F(Type42FontsTest, WatchedLoadsKeepTheSfntsDataInTheFile) {
  const std::string hex = Type42("DejaVuSans");
  const std::string binary = folder->At("DejaVuSans-binary.ps"), script = folder->At("tobinary.py");
  folder->Write("tobinary.py", kToBinary);
  ASSERT_EQ(std::system((PythonCommand() + " " + script + " " + hex + " " + binary).c_str()), 0);
  const std::string measure =
      "/DejaVuSans findfont dup /sfnts get type == dup /FontFile known == 10 scalefont setfont "
      "(Hello, World!) stringwidth pop = /DejaVuSans findfont 2048 scalefont setfont [1 0 0 1 0 0] setmatrix "
      "newpath 0 0 moveto (\\301\\307g\\361) false charpath pathbbox 4 array astore == ";
  std::string plain = RunHostJob(&host, "(" + hex + ") run " + measure).output;
  const std::string head = "arraytype\nfalse\n";
  ASSERT_EQ(plain.substr(0, head.size()), head) << plain;
  const std::string measured = plain.substr(head.size());
  for (const std::string& file : {hex, binary}) {
    SCOPED_TRACE(file);
    std::string watched =
        RunHostJob(&host, "vmstatus pop exch pop (" + file + ") .loadfontprogram vmstatus pop exch pop exch sub "
                              "/used exch def " + measure + "used 200000 lt =")
            .output;
    EXPECT_EQ(watched, "integertype\ntrue\n" + measured + "true\n");
    RunHostJob(&host, "/DejaVuSans undefinefont");
  }
  // A sequence that changes its item form, or ends early, is a bad font.
  folder->Write("mixed.ps", "%!PS-TrueTypeFont-1.0-1.0\n12 dict begin /FontName /Mixed def /FontType 42 def "
                            "/PaintType 0 def /FontMatrix [1 0 0 1 0 0] def /Encoding StandardEncoding def "
                            "/CharStrings << /.notdef 0 >> def /sfnts [ <00010000> 4 RD abcd ] def "
                            "FontName currentdict end definefont pop\n");
  EXPECT_EQ(RunHostJob(&host, "{ (" + folder->At("mixed.ps") + ") .loadfontprogram } stopped "
                              "{ $error /errorname get == } if")
                .output,
            "/invalidfont\n");
}

}  // namespace QUOR_UNITY_ID
}  // namespace
