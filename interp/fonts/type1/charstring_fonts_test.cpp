// Whole fonts through the charstring interpreter: every glyph's unhinted outline against FreeType's and the AFM boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interp/fonts/type1/charstring.h"
#include "interp/fonts/type1/description.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/type1engine.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/type1text.h"

#ifdef QUOR_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

namespace {

// Both UrwFonts and the tests build paths from this folder. A font there is expected as a pair,
// name.t1 with the charstrings and name.afm with the metrics. Where the folder or the font cannot
// be read, the tests skip instead of failing.
const char kUrwFolder[] = "/usr/share/fonts/type1/urw-base35";

// A point in character units. A cubic curve adds three of these, two with on false for the
// controls and one with on true for the end, which is also how FreeType tags its points, so the
// two lists can be compared index by index.
struct OutPoint {
  double x, y;
  bool on;
};
using Contour = std::vector<OutPoint>;

// Contours as points, the closing point that repeats the start dropped.
struct OutlineRecorder {
  std::vector<Contour> contours;
  // True between a move and the close that follows it. Lines and curves that arrive while it is
  // false are dropped, and a second Close does nothing.
  bool open = false;
  // Drops the last point when it is on the curve and equals the first exactly, so (0,0) (10,0)
  // (10,10) (0,0) is kept as three points. FreeTypeOutline applies the same rule; without it on
  // both sides the point counts would differ. The size check keeps a contour that is a lone move.
  void Close() {
    if (!open) return;
    Contour& c = contours.back();
    if (c.size() > 1 && c.back().on && c.back().x == c.front().x && c.back().y == c.front().y) c.pop_back();
    open = false;
  }
};

// 16.16 fixed point to double: 98304 gives 1.5. The division is exact, so equality tests on
// converted values are as sharp as on the raw ones.
double D(Fixed v) { return v / 65536.0; }

void OMove(const FixedPoint* p, void* c) {
  auto* r = static_cast<OutlineRecorder*>(c);
  // A move may come while the previous contour is still open, so that one is finished first and
  // gets its repeated end point removed.
  r->Close();
  r->contours.push_back({{D(p->x), D(p->y), true}});
  r->open = true;
}
void OLine(const FixedPoint* p, void* c) {
  auto* r = static_cast<OutlineRecorder*>(c);
  // Without an open contour there may be no back() to append to, or it would be a contour that is
  // already finished.
  if (!r->open) return;
  r->contours.back().push_back({D(p->x), D(p->y), true});
}
// The first parameter, the current point, is ignored because the contour already ends with it;
// recording it would double the joint.
void OCurve(const FixedPoint*, const FixedPoint* c1, const FixedPoint* c2, const FixedPoint* e, void* c) {
  auto* r = static_cast<OutlineRecorder*>(c);
  if (!r->open) return;
  r->contours.back().push_back({D(c1->x), D(c1->y), false});
  r->contours.back().push_back({D(c2->x), D(c2->y), false});
  r->contours.back().push_back({D(e->x), D(e->y), true});
}
void OClose(void* c) { static_cast<OutlineRecorder*>(c)->Close(); }
// Ends a contour that no close or later move has finished.
void OEnd(void* c) { static_cast<OutlineRecorder*>(c)->Close(); }

// The begin slot is null because the recorder has nothing to prepare. The order of the slots is
// that of OutlineSink: begin, move, line, curve, close, end.
const OutlineSink kOutlineRecorder = {nullptr, OMove, OLine, OCurve, OClose, OEnd};

// Blocks come zeroed. Free must stay its counterpart, and BuildGlyph also releases one such block
// with std::free directly.
void* Alloc(uint32_t bytes, void*) { return std::calloc(1, bytes); }
void Free(void* block, void*) { std::free(block); }
// Raises the size recorded in the descriptor and answers 1 for success. No storage is attached:
// the callers start from a null pointer and size 0, and the pointer stays null.
int32_t Grow(void* descriptor, uint32_t bytes, int32_t) {
  static_cast<WorkBuffer*>(descriptor)->size += bytes;
  return 1;
}

// One font's charstrings laid out as a glyph program's tables.
struct FontProgram {
  Type1Charstrings font;
  // One zero byte at the front, so that the first Subr starts at offset 1 and a table entry of 0
  // can mean "absent". The explicit length is needed, since the literal alone would make an empty
  // string.
  std::string subrBytes{"\0", 1};
  std::vector<uint8_t> subrTable;
  std::string componentBytes{"\0", 1};
  std::vector<uint8_t> componentTable;

  // Writes entry i as four bytes, high byte first: offset 300 at i = 1 sets bytes 4 to 7 to 0, 0,
  // 1, 44. The table must already have room for the entry.
  static void Put(std::vector<uint8_t>& t, size_t i, uint32_t off) {
    for (int k = 0; k < 4; ++k) t[i * 4 + k] = static_cast<uint8_t>(off >> (24 - 8 * k));
  }

  // Turns the parsed font into two byte strings with their offset tables. It has to run after font
  // is filled and before Program, which hands out pointers into the results. It appends to the
  // strings, so one call per font is enough.
  void Lay() {
    subrTable.assign(font.subrs.size() * 4, 0);
    for (size_t i = 0; i < font.subrs.size(); ++i) {
      // The offset is taken before the bytes are appended. Subrs of 5 and 3 bytes get offsets 1
      // and 6.
      Put(subrTable, i, static_cast<uint32_t>(subrBytes.size()));
      subrBytes += font.subrs[i];
    }
    // Indexed by standard encoding code, not by glyph order, because seac names its base and
    // accent by such codes, for example 65 for A and 194 for acute. Codes that the font has no
    // glyph for keep offset 0.
    componentTable.assign(256 * 4, 0);
    const auto& names = StandardEncodingNames();
    for (size_t code = 0; code < names.size() && code < 256; ++code) {
      auto it = font.charstrings.find(names[code]);
      // Codes without a character are named .notdef. Skipping them leaves their entries at 0
      // instead of giving each one a copy of the .notdef charstring.
      if (names[code] == ".notdef" || it == font.charstrings.end()) continue;
      Put(componentTable, code, static_cast<uint32_t>(componentBytes.size()));
      componentBytes += it->second;
    }
  }

  // Nothing is copied: the result points into cs and into this object's strings and tables. Both
  // must outlive the run and stay unchanged, and cs must not be a temporary that dies before the
  // build.
  GlyphProgram Program(const std::string& cs) const {
    GlyphProgram gp{};
    gp.charString = reinterpret_cast<const uint8_t*>(cs.data());
    gp.charStringLength = static_cast<uint32_t>(cs.size());
    gp.subrsBase = reinterpret_cast<const uint8_t*>(subrBytes.data());
    gp.subrsLength = static_cast<uint32_t>(subrBytes.size());
    gp.subrsOffsets = subrTable.data();
    gp.subrsOffsetCount = static_cast<uint32_t>(font.subrs.size());
    // Must match the four bytes that Put writes for an entry.
    gp.subrsOffsetWidth = 4;
    gp.componentBase = reinterpret_cast<const uint8_t*>(componentBytes.data());
    gp.componentLength = static_cast<uint32_t>(componentBytes.size());
    gp.componentOffsets = componentTable.data();
    gp.componentOffsetWidth = 4;
    return gp;
  }
};

struct GlyphOutline {
  // 0 is success; anything else is the engine's failure answer.
  int32_t answer = 0;
  std::vector<Contour> contours;
  CharMetrics metrics{};
  // In the order of an AFM B entry, lower left x and y and then upper right x and y, so that the
  // two can be compared entry by entry.
  Fixed box[4]{};
};

// The glyph built through the engine at the identity (1000 units a em).
GlyphOutline BuildGlyph(const FontProgram& fp, const std::string& cs) {
  static FontEngineProcs table;
  // The static initialiser makes the registration happen once, on the first call, however many
  // thousand glyphs follow.
  static int32_t registered = RegisterType1Rasterizer(&table);
  (void)registered;
  GlyphOutline g;
  // The instance is filled by hand instead of through CreateInstance, so the idle state, the
  // matrix and the Subrs count have to be set here. With 1.0 on the diagonal, the points reach the
  // sink in character units.
  Type1Instance inst{};
  inst.state = kStateIdle;
  inst.matrix[0] = kFixedOne;
  inst.matrix[3] = kFixedOne;
  inst.subrsCount = static_cast<uint16_t>(fp.font.subrs.size());
  FontProgramCallbacks cb{};
  cb.allocate = Alloc;
  cb.free = Free;
  cb.growBuffer = Grow;
  WorkBuffer buffer{nullptr, 0};
  Type1GlyphResult result{&buffer, &g.metrics, g.box};
  GlyphProgram gp = fp.Program(cs);
  OutlineRecorder rec;
  g.answer = BuildOutline(&inst, &cb, &gp, &result, &kOutlineRecorder, 0, &rec);
  // A build that went through answers kEngineBusy, and its final answer comes from WaitCheck. Any
  // other value is already the failure and is kept as it is.
  if (g.answer == kEngineBusy) g.answer = WaitCheck(&inst);
  // Finishes a contour that a failed build may have left open, before the contours are copied out.
  rec.Close();
  g.contours = rec.contours;
  // No DestroyInstance is called for a handmade instance, so the array that a run may have
  // allocated through Alloc is released here. A null pointer is fine for free.
  std::free(inst.buildCharArray);
  return g;
}

// The glyph's metrics through the metrics-only build.
CharMetrics GlyphMetricsOnly(const FontProgram& fp, const std::string& cs) {
  // Neither a work buffer nor a growBuffer callback is given: a metrics-only run asks for no hint
  // memory. As in BuildGlyph, the build answers busy first and the wait gives the result, here
  // through WaitStatus. A failure is recorded by the expectations, and the metrics are returned
  // all the same.
  CharMetrics m{};
  Type1Instance inst{};
  inst.state = kStateIdle;
  inst.matrix[0] = kFixedOne;
  inst.matrix[3] = kFixedOne;
  inst.subrsCount = static_cast<uint16_t>(fp.font.subrs.size());
  FontProgramCallbacks cb{};
  cb.allocate = Alloc;
  cb.free = Free;
  Fixed box[4];
  Type1GlyphResult result{nullptr, &m, box};
  GlyphProgram gp = fp.Program(cs);
  EXPECT_EQ(BuildMetrics(&inst, &cb, &gp, &result, nullptr), kEngineBusy);
  EXPECT_EQ(WaitStatus(&inst), 0);
  return m;
}

struct AfmGlyph {
  double wx;
  double box[4];
};

// Reads the character lines of an AFM file into a map by glyph name. A file that cannot be opened
// gives an empty map, which the caller has to check for.
std::map<std::string, AfmGlyph> ReadAfm(const std::string& path) {
  std::map<std::string, AfmGlyph> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The space after C matters: it keeps out other lines that begin with the same letter, such as
    // Comment lines.
    if (line.rfind("C ", 0) != 0) continue;
    std::istringstream s(line);
    std::string tok, name;
    AfmGlyph g{};
    // Walks the line by tokens and picks up a value after a known key. "C 65 ; WX 667 ; N A ; B 14
    // 0 654 729 ;" gives width 667, name A and the four box numbers; the semicolons and other keys
    // match nothing and are passed over.
    while (s >> tok) {
      if (tok == "WX") s >> g.wx;
      if (tok == "N") s >> name;
      if (tok == "B") s >> g.box[0] >> g.box[1] >> g.box[2] >> g.box[3];
    }
    if (!name.empty()) out[name] = g;
  }
  return out;
}

// Lists the fonts by file name without ".t1", so that the caller can add either extension. An
// absent folder gives an empty list, on which the tests skip.
std::vector<std::string> UrwFonts() {
  std::vector<std::string> names;
  DIR* d = opendir(kUrwFolder);
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 3 && n.substr(n.size() - 3) == ".t1") names.push_back(n.substr(0, n.size() - 3));
  }
  closedir(d);
  // readdir gives entries in no set order; sorting makes the tests visit the fonts in the same
  // order on each run.
  std::sort(names.begin(), names.end());
  return names;
}

// Text for failure messages: a contour is written in brackets and its control points carry a star,
// as in "[ 0,0 50,10* 60,20* 80,20 ]".
std::string Describe(const std::vector<Contour>& cs) {
  std::ostringstream s;
  for (const Contour& c : cs) {
    s << "[";
    for (const OutPoint& p : c) s << " " << p.x << "," << p.y << (p.on ? "" : "*");
    s << " ]";
  }
  return s.str();
}

TEST(CharstringFontsTest, EveryUrwGlyphMatchesItsAfmEntry) {
  std::vector<std::string> fonts = UrwFonts();
  if (fonts.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  int glyphs = 0;
  for (const std::string& name : fonts) {
    SCOPED_TRACE(name);
    FontProgram fp;
    ASSERT_TRUE(ReadType1Charstrings(std::string(kUrwFolder) + "/" + name + ".t1", &fp.font));
    fp.Lay();
    auto afm = ReadAfm(std::string(kUrwFolder) + "/" + name + ".afm");
    ASSERT_FALSE(afm.empty());
    for (const auto& [glyph, a] : afm) {
      SCOPED_TRACE(glyph);
      auto it = fp.font.charstrings.find(glyph);
      ASSERT_NE(it, fp.font.charstrings.end());
      GlyphOutline g = BuildGlyph(fp, it->second);
      ASSERT_EQ(g.answer, 0);
      ++glyphs;
      EXPECT_NEAR(D(g.metrics.wx), a.wx, 0.5);
      // The short run that stops at the sidebearing command has to agree with the full build
      // exactly. The matrix is the identity, so the device width must equal the character width as
      // well.
      CharMetrics m = GlyphMetricsOnly(fp, it->second);
      EXPECT_EQ(m.wx, g.metrics.wx);
      EXPECT_EQ(m.sbx, g.metrics.sbx);
      EXPECT_EQ(m.deviceWidth.x, g.metrics.wx);
      // A glyph such as a space may leave contours of one move point or none. Nothing is drawn
      // then, and the box must be all zeros instead of being compared with the AFM entry.
      bool drawn = false;
      for (const Contour& c : g.contours) drawn = drawn || c.size() > 1;
      if (!drawn) {
        for (Fixed v : g.box) EXPECT_EQ(v, 0);
        continue;
      }
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(D(g.box[k]), a.box[k], 1.0) << "box entry " << k << " of " << Describe(g.contours);
    }
  }
  // Guards against a pass in which hardly any glyphs were read, which would otherwise look like
  // success.
  EXPECT_GT(glyphs, 10000);
}

#ifdef QUOR_HAVE_FREETYPE

// Loads a glyph in font units without hinting and splits FreeType's flat point list into contours.
// On failure ok is false and the list is empty.
std::vector<Contour> FreeTypeOutline(FT_Face face, FT_UInt index, bool* ok) {
  std::vector<Contour> out;
  *ok = FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0;
  if (!*ok) return out;
  const FT_Outline& o = face->glyph->outline;
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    Contour contour;
    for (int i = first; i <= o.contours[c]; ++i)
      contour.push_back({static_cast<double>(o.points[i].x), static_cast<double>(o.points[i].y),
                         FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON});
    // FreeType stores the index of a contour's last point, so the next one starts just after it:
    // ends of 3 and 7 mean points 0 to 3 and 4 to 7.
    first = o.contours[c] + 1;
    if (contour.size() > 1 && contour.back().on && contour.back().x == contour.front().x &&
        contour.back().y == contour.front().y)
      contour.pop_back();
    out.push_back(contour);
  }
  return out;
}

// Contour by contour in the order of their first points (a seac's accent
// may come before or after its base).
bool SameOutline(std::vector<Contour> a, std::vector<Contour> b) {
  // The arguments are copies because both lists are sorted here. Contours must then match in
  // number, in point count, in the kind of each point and in position to within one unit per
  // coordinate. The starting point counts too: the same contour begun elsewhere does not match.
  if (a.size() != b.size()) return false;
  auto byStart = [](const Contour& p, const Contour& q) {
    // An empty contour has no first point to read, so it is ordered by size and comes before the
    // others.
    if (p.empty() || q.empty()) return p.size() < q.size();
    return p[0].x != q[0].x ? p[0].x < q[0].x : p[0].y < q[0].y;
  };
  std::sort(a.begin(), a.end(), byStart);
  std::sort(b.begin(), b.end(), byStart);
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return false;
    for (size_t i = 0; i < a[c].size(); ++i) {
      if (a[c][i].on != b[c][i].on) return false;
      if (std::fabs(a[c][i].x - b[c][i].x) > 1.0 || std::fabs(a[c][i].y - b[c][i].y) > 1.0) return false;
    }
  }
  return true;
}

// Compares every glyph of one font file; answers the number compared.
int CompareWithFreeType(FT_Library lib, const std::string& path, const FontProgram& fp) {
  FT_Face face;
  EXPECT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0) << path;
  if (!face) return 0;
  int compared = 0;
  for (FT_Long gi = 0; gi < face->num_glyphs; ++gi) {
    char glyphName[128];
    // A glyph that FreeType cannot name has no key to look up in the parsed font; it is passed
    // over and not counted.
    if (FT_Get_Glyph_Name(face, static_cast<FT_UInt>(gi), glyphName, sizeof glyphName) != 0) continue;
    SCOPED_TRACE(glyphName);
    auto it = fp.font.charstrings.find(glyphName);
    if (it == fp.font.charstrings.end()) {
      // Records the failure without leaving the function, so the remaining glyphs are still
      // compared and the face is still released at the end.
      ADD_FAILURE() << "no charstring";
      continue;
    }
    bool ok = false;
    std::vector<Contour> theirs = FreeTypeOutline(face, static_cast<FT_UInt>(gi), &ok);
    EXPECT_TRUE(ok);
    GlyphOutline ours = BuildGlyph(fp, it->second);
    EXPECT_EQ(ours.answer, 0);
    // Contours of a lone point are no outline.
    std::vector<Contour> drawn;
    for (const Contour& c : ours.contours)
      if (c.size() > 1) drawn.push_back(c);
    std::vector<Contour> theirsDrawn;
    for (const Contour& c : theirs)
      if (c.size() > 1) theirsDrawn.push_back(c);
    EXPECT_TRUE(SameOutline(drawn, theirsDrawn)) << "ours " << Describe(drawn) << "\ntheirs " << Describe(theirsDrawn);
    // Counts the glyphs that got as far as the outline comparison. Callers test the sum, so that
    // skipped glyphs cannot pass unnoticed.
    ++compared;
  }
  FT_Done_Face(face);
  return compared;
}

TEST(CharstringFontsTest, EveryUrwGlyphMatchesFreeType) {
  std::vector<std::string> fonts = UrwFonts();
  if (fonts.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  int compared = 0;
  for (const std::string& name : fonts) {
    SCOPED_TRACE(name);
    std::string path = std::string(kUrwFolder) + "/" + name + ".t1";
    FontProgram fp;
    ASSERT_TRUE(ReadType1Charstrings(path, &fp.font));
    fp.Lay();
    compared += CompareWithFreeType(lib, path, fp);
  }
  FT_Done_FreeType(lib);
  EXPECT_GT(compared, 10000);
}

// One font under turned, mirrored and scaled matrices: the instance's
// normalised matrix and orientation flags, undone on the way out, give
// FreeType's points mapped through the same matrix.
TEST(CharstringFontsTest, TransformedOutlinesMatchFreeTypeMapped) {
  std::string path = std::string(kUrwFolder) + "/NimbusSans-Regular.t1";
  FontProgram fp;
  if (!ReadType1Charstrings(path, &fp.font)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  fp.Lay();
  static FontEngineProcs table;
  ASSERT_EQ(RegisterType1Rasterizer(&table), 0);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  struct Case {
    const char* name;
    // Read as x' = m0 x + m2 y and y' = m1 x + m3 y. The entry {0, 1, -1, 0} sends (1, 0) to (0,
    // 1), a quarter turn to the left.
    double m[4];
  };
  const double c30 = std::cos(M_PI / 6) * 0.5, s30 = std::sin(M_PI / 6) * 0.5;
  const Case cases[] = {
      {"turned by 90", {0, 1, -1, 0}},
      {"mirrored in x", {-1, 0, 0, 1}},
      {"turned by 180", {-1, 0, 0, -1}},
      {"turned by 270 and mirrored", {0, 1, 1, 0}},
      {"half size turned by 30", {c30, s30, -s30, c30}},
      {"sheared", {1, 0, 0.2, 1}},
  };
  HintValues hints{};
  Type1Description desc{};
  // The font matrix of 1/1000 in fraction format. Together with an identity device matrix, a
  // character unit comes out as one unit in the sink, which is why FreeType's unscaled points need
  // just the case's own matrix.
  desc.matrix[0] = kFracOne / 1000;
  desc.matrix[3] = kFracOne / 1000;
  desc.subrsCount = static_cast<uint16_t>(fp.font.subrs.size());
  desc.hints = &hints;
  const int32_t options[4] = {kFixedOne, kFixedOne, 1, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontProgramCallbacks cb{};
    cb.allocate = Alloc;
    cb.free = Free;
    cb.growBuffer = Grow;
    Fixed matrix[6] = {0, 0, 0, 0, 0, 0};
    // Rounded to the nearest 16.16 value: 0.25 becomes 16384 and 0.4330 becomes 28378. The two
    // translation entries stay 0.
    for (int i = 0; i < 4; ++i) matrix[i] = static_cast<Fixed>(std::lround(c.m[i] * 65536.0));
    void* instance = nullptr;
    ASSERT_EQ(CreateInstance(&desc, matrix, nullptr, options, &cb, &instance, nullptr), 0);
    int compared = 0;
    for (const char* glyph : {"a", "g", "R", "S", "ampersand", "at", "Q", "percent"}) {
      SCOPED_TRACE(glyph);
      OutlineRecorder rec;
      CharMetrics metrics{};
      Fixed box[4];
      WorkBuffer buffer{nullptr, 0};
      Type1GlyphResult result{&buffer, &metrics, box};
      GlyphProgram gp = fp.Program(fp.font.charstrings.at(glyph));
      ASSERT_EQ(BuildOutline(instance, &cb, &gp, &result, &kOutlineRecorder, 0, &rec), kEngineBusy);
      ASSERT_EQ(WaitCheck(instance), 0);
      rec.Close();
      bool ok = false;
      std::vector<Contour> theirs = FreeTypeOutline(face, FT_Get_Name_Index(face, const_cast<char*>(glyph)), &ok);
      ASSERT_TRUE(ok);
      for (Contour& contour : theirs)
        for (OutPoint& q : contour) {
          // Both old coordinates are saved first, because q.x is overwritten before q.y is worked
          // out from them.
          double x = q.x, y = q.y;
          q.x = c.m[0] * x + c.m[2] * y;
          q.y = c.m[1] * x + c.m[3] * y;
        }
      EXPECT_TRUE(SameOutline(rec.contours, theirs)) << "ours " << Describe(rec.contours) << "\ntheirs "
                                                     << Describe(theirs);
      // The width reaches device space through the same matrix.
      EXPECT_NEAR(D(metrics.deviceWidth.x), c.m[0] * D(metrics.wx), 0.01);
      // Uses the second matrix entry: turned by 90, a width of (wx, 0) must arrive as (0, wx).
      EXPECT_NEAR(D(metrics.deviceWidth.y), c.m[1] * D(metrics.wx), 0.01);
      ++compared;
    }
    // Has to be changed along with the glyph list above.
    EXPECT_EQ(compared, 8);
    // All glyphs of a case share this instance, so it is destroyed after the last of them.
    EXPECT_EQ(DestroyInstance(instance, &cb, nullptr), 0);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

// The Type 1 fonts that the corpus's print files carry.
std::vector<std::string> CorpusFonts() {
  // Cuts the font resources out of the PostScript text between their begin and end comments. The
  // result is the font's own text, which both the charstring parser and FreeType can read.
  std::vector<std::string> fonts;
  for (const char* file : {"cairo-libtasn1.ps", "pdftops-libtasn1.ps"}) {
    std::string text = ReadHostFile(CorpusDir() + "/" + file);
    EXPECT_NE(text, "<missing>") << "tests/corpus/ps has no " << file;
    size_t at = 0;
    while ((at = text.find("%%BeginResource: font", at)) != std::string::npos) {
      // Starts on the line after the resource comment, since that line is not part of the font.
      size_t start = text.find('\n', at) + 1;
      size_t end = text.find("%%EndResource", start);
      if (end == std::string::npos) break;
      fonts.push_back(text.substr(start, end - start));
      // The next search starts at the end comment just found; otherwise it would find the same
      // resource again and never finish.
      at = end;
    }
  }
  return fonts;
}

TEST(CharstringFontsTest, EveryCorpusFontGlyphMatchesFreeType) {
  std::vector<std::string> fonts = CorpusFonts();
  ASSERT_FALSE(fonts.empty()) << "the corpus files carry no Type 1 font";
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  TempFolder dir;
  int compared = 0;
  for (size_t i = 0; i < fonts.size(); ++i) {
    SCOPED_TRACE(fonts[i].substr(0, fonts[i].find('\n')));
    FontProgram fp;
    ASSERT_TRUE(ParseType1Charstrings(fonts[i], &fp.font));
    fp.Lay();
    std::string name = "font" + std::to_string(i) + ".pfa";
    // FreeType opens fonts by path, so the text goes to a file. The parser above read the same
    // string, which keeps both sides on the same bytes.
    dir.Write(name, fonts[i]);
    compared += CompareWithFreeType(lib, dir.At(name), fp);
  }
  FT_Done_FreeType(lib);
  EXPECT_GT(compared, 100);
}

// Flex, seac and hint replacement, which the URW fonts do not use, in a
// font made with t1asm and read by FreeType as well.
TEST(CharstringFontsTest, FlexSeacAndHintReplacementMatchFreeType) {
  if (!HaveT1asm()) GTEST_SKIP() << "t1asm is not installed";
  // The first three Subrs wrap the flex OtherSubrs: Subr 1 starts a flex, Subr 2 follows each of
  // its moves, and Subr 0 takes the flex height and the end point and sets the current point.
  const std::vector<std::string> subrs = {
      "3 0 callothersubr\npop\npop\nsetcurrentpoint\nreturn",
      "0 1 callothersubr\nreturn",
      "0 2 callothersubr\nreturn",
      "return",
      "3 1 3 callothersubr\npop\ncallsubr\nreturn",
      "100 50 hstem\n20 80 vstem\nreturn",
  };
  // Builds a flex from seven dx dy pairs, the first leading to the reference point, and an
  // absolute end point. The end must be the start plus the sum of the moves: in H the start is
  // (30, 0) and the moves add up to (200, 0), hence "230 0".
  auto flex = [](const char* moves, const char* end) {
    std::string s = "1 callsubr\n";
    std::istringstream in(moves);
    std::string dx, dy;
    while (in >> dx >> dy) s += dx + " " + dy + " rmoveto\n2 callsubr\n";
    return s + "50 " + end + " 0 callsubr\n";
  };
  const std::map<std::string, std::string> glyphs = {
      {"H", "30 700 hsbw\n0 0 rmoveto\n" + flex("100 0 -50 0 25 20 25 0 25 0 25 -20 50 0", "230 0") +
                "0 300 rlineto\n-200 0 rlineto\nclosepath\nendchar"},
      {"V", "30 700 hsbw\n0 0 rmoveto\n300 0 rlineto\n" +
                flex("0 150 0 -100 10 50 0 50 0 50 -10 50 0 50", "330 300") + "-300 0 rlineto\nclosepath\nendchar"},
      {"R", "30 700 hsbw\n5 4 callsubr\n0 0 rmoveto\n300 0 rlineto\n0 300 rlineto\nclosepath\nendchar"},
      {"A", "20 600 hsbw\n0 0 rmoveto\n300 0 rlineto\n0 400 rlineto\nclosepath\nendchar"},
      {"acute", "40 300 hsbw\n0 0 rmoveto\n50 0 rlineto\n0 50 rlineto\nclosepath\nendchar"},
      {"Aacute", "30 600 hsbw\n40 180 500 65 194 seac"},
  };
  std::string text;
  ASSERT_TRUE(AssembleType1(Type1FontText(subrs, glyphs), &text));
  FontProgram fp;
  ASSERT_TRUE(ParseType1Charstrings(text, &fp.font));
  fp.Lay();
  TempFolder dir;
  dir.Write("fixture.pfa", text);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  // One more than the glyphs listed above: the assembled face holds one glyph besides them, and it
  // is compared too.
  EXPECT_EQ(CompareWithFreeType(lib, dir.At("fixture.pfa"), fp), static_cast<int>(glyphs.size()) + 1);
  FT_Done_FreeType(lib);
}

#else

// Keeps the test's name in a build without FreeType, so that the report shows it as skipped
// instead of not at all.
TEST(CharstringFontsTest, EveryUrwGlyphMatchesFreeType) { GTEST_SKIP() << "built without FreeType"; }

#endif

}  // namespace
