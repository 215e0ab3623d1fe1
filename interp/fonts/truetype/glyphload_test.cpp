/*
 * Checks glyph loading against outlines that fontTools extracts from the same font file. A Python
 * helper prints the reference as text through a pipe, the readers here parse it, and the tests
 * load glyphs and compare the zone's arrays with it point by point. A loader is set up with
 * SetUpLoader and reset with BeginGlyphLoad before LoadGlyph runs. The tests are skipped, not
 * failed, when the font or fontTools can't be used.
 */
#include "interp/fonts/truetype/glyphload.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/fonts/truetype/sfnttesting.h"
#include "tests/pythoncommand.h"

namespace {

// One component of a composite: its offset before grid rounding and the number of points it adds,
// which lets a test assign the composite's points to components in order.
struct Component {
  std::string name;
  int32_t dx, dy, flags, points, composite;
};
// The contour ends are numbered over the whole glyph, so they compare directly with zone.ends.
struct Reference {
  std::string name;
  std::vector<int32_t> ends;
  std::vector<TestGlyphPoint> points;
  std::vector<Component> components;
};

// Glyph outlines in font units from tests/ttoutlines.py (fontTools).
bool ReadReference(const std::string& font, const std::string& names, std::vector<Reference>* out) {
  std::string cmd = PythonCommand() + " tests/ttoutlines.py -c " + font + " 0 " + names + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  // The exit status counts as well as the text, so a helper that stops halfway gives no reference
  // instead of a truncated one.
  if (pclose(p) != 0) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string tag;
    l >> tag;
    if (tag == "G") {
      // The other kinds of line go to out->back(), so a G line has to come before them.
      out->emplace_back();
      int32_t contours, points;
      l >> out->back().name >> contours >> points;
    } else if (tag == "E") {
      int32_t e;
      while (l >> e) out->back().ends.push_back(e);
    } else if (tag == "C") {
      Component c;
      l >> c.name >> c.dx >> c.dy >> c.flags >> c.points >> c.composite;
      out->back().components.push_back(c);
    } else {
      TestGlyphPoint q;
      int32_t on;
      // A point line has no tag, so its x has already been read into tag; the line is parsed again
      // from its start.
      std::istringstream(line) >> q.x >> q.y >> on;
      q.on = on != 0;
      out->back().points.push_back(q);
    }
  }
  return !out->empty();
}

// Glyph ids that fontTools gives: of the names, or of every cmap glyph.
std::vector<int32_t> FontToolsGlyphIds(const std::string& path, const std::string& names) {
  // The order matters because callers pair the ids by index: by glyph id for the whole cmap, as
  // given for a list of names.
  std::string list = names.empty() ? "sorted(set(f.getBestCmap().values()), key=f.getGlyphID)" : "'" + names + "'.split()";
  std::string cmd = PythonCommand() + " -c \"from fontTools.ttLib import TTFont; f=TTFont('" + path +
                    "'); [print(f.getGlyphID(n)) for n in " + list + "]\" 2>/dev/null";
  std::vector<int32_t> ids;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return ids;
  int32_t id;
  while (std::fscanf(p, "%d", &id) == 1) ids.push_back(id);
  pclose(p);
  return ids;
}

TEST(GlyphLoad, DejaVuGlyphsEqualFontToolsPoints) {
  // One font unit is one 26.6 unit here, so ROUND_XY_TO_GRID moves a
  // component by its offset rounded to a multiple of 64.
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  MemorySfnt font;
  if (!ReadWholeFile(path, &font.bytes)) GTEST_SKIP() << "DejaVu Sans not installed";
  std::vector<Reference> refs;
  if (!ReadReference(path, "", &refs)) GTEST_SKIP() << "fontTools (/usr/bin/python3) not usable";
  font.Attach();
  std::vector<int32_t> ids = FontToolsGlyphIds(path, "");
  ASSERT_EQ(ids.size(), refs.size());

  TestZone zone(2000, 400);
  int32_t composites = 0, rounded = 0;
  for (size_t k = 0; k < refs.size(); ++k) {
    const Reference& ref = refs[k];
    GlyphLoader g;
    SetUpLoader(&g, &font, &zone);
    BeginGlyphLoad(&g);
    HandlerFrame f;
    int32_t code = -1;
    // Table failures raise instead of returning a code, so the call needs a handler frame.
    ASSERT_TRUE(RunProtected(f, [&] { code = LoadGlyph(&g, ids[k], false); })) << ref.name << " raised " << f.code;
    ASSERT_EQ(code, 0) << ref.name;
    const LoadedGlyph& cur = g.current;
    if (ref.points.empty()) {
      // No outline: at most the empty glyph's single point.
      EXPECT_LE(cur.points, 1) << ref.name;
      continue;
    }
    ASSERT_EQ(cur.points, static_cast<int32_t>(ref.points.size())) << ref.name;
    ASSERT_EQ(cur.contours, static_cast<int32_t>(ref.ends.size())) << ref.name;
    for (size_t c = 0; c < ref.ends.size(); ++c) EXPECT_EQ(zone.ends[c], ref.ends[c]) << ref.name;
    // Per point, what grid rounding of its component's offset adds.
    std::vector<int32_t> adjustX(ref.points.size(), 0), adjustY(ref.points.size(), 0);
    bool nested = false;
    size_t at = 0;
    for (const Component& c : ref.components) {
      // A nested composite rounds its own offsets too: checked by point count only.
      if (c.composite) nested = true;
      if ((c.flags & kRoundXYToGrid) && (c.flags & kArgsAreXYValues)) {
        for (int32_t i = 0; i < c.points && at + i < adjustX.size(); ++i) {
          // An offset of 1212 becomes 1244 & ~63 = 1216 and adds 4; -100 becomes -68 & ~63 = -128
          // and adds -28.
          adjustX[at + i] = ((c.dx + 32) & ~63) - c.dx;
          adjustY[at + i] = ((c.dy + 32) & ~63) - c.dy;
        }
        // Counts only components that rounding really moves, so the bound at the end shows that
        // this path was met.
        if (c.dx % 64 != 0 || c.dy % 64 != 0) ++rounded;
      }
      at += c.points;
    }
    if (!ref.components.empty()) ++composites;
    // Counts that don't add up to the outline leave points that no offset can be assigned to, so
    // the coordinates aren't compared.
    if (at != ref.points.size() && !ref.components.empty()) nested = true;
    if (nested) continue;
    for (size_t i = 0; i < ref.points.size(); ++i) {
      ASSERT_EQ(zone.x[i], ref.points[i].x + adjustX[i]) << ref.name << " point " << i;
      ASSERT_EQ(zone.y[i], ref.points[i].y + adjustY[i]) << ref.name << " point " << i;
      // Bit 0 is the on-curve flag; the mask leaves out the other bits the loader keeps there.
      ASSERT_EQ(zone.onCurve[i] & 1, ref.points[i].on ? 1 : 0) << ref.name << " point " << i;
    }
    EXPECT_EQ(font.outstanding, 0) << ref.name;
  }
  EXPECT_GT(composites, 100);
  EXPECT_GT(rounded, 10);
}

TEST(GlyphLoad, AacutePlacesItsComponentsAndTakesTheMetricsOfA) {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  MemorySfnt font;
  if (!ReadWholeFile(path, &font.bytes)) GTEST_SKIP() << "DejaVu Sans not installed";
  font.Attach();
  std::vector<Reference> refs;
  if (!ReadReference(path, "A Acute", &refs)) GTEST_SKIP() << "fontTools (/usr/bin/python3) not usable";
  TestZone zone(2000, 400);
  GlyphLoader g;
  SetUpLoader(&g, &font, &zone);
  // Aacute is A (USE_MY_METRICS) and Acute offset (1212, 373), both rounded
  // to the grid: (1216, 384).
  std::vector<int32_t> ids = FontToolsGlyphIds(path, "Aacute A Acute");
  ASSERT_EQ(ids.size(), 3u);
  BeginGlyphLoad(&g);
  int32_t code = -1;
  HandlerFrame f;
  ASSERT_TRUE(RunProtected(f, [&] { code = LoadGlyph(&g, ids[0], false); }));
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(g.current.composite);
  ASSERT_EQ(g.current.points, 15);
  const Reference* acute = nullptr;
  const Reference* a = nullptr;
  for (const Reference& r : refs) {
    if (r.name == "Acute") acute = &r;
    if (r.name == "A") a = &r;
  }
  ASSERT_TRUE(acute != nullptr && a != nullptr);
  // A's 11 points come first and unmoved, then Acute's 4, which makes the 15 above.
  for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(zone.x[i], a->points[i].x);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(zone.x[11 + i], acute->points[i].x + 1216);
    EXPECT_EQ(zone.y[11 + i], acute->points[i].y + 384);
  }
  // The third contour is Acute's, and its end is counted from the composite's first point: 11 + 3.
  EXPECT_EQ(zone.ends[2], 14);
  // Its advance phantom is A's advance, 1401, from A's origin.
  EXPECT_EQ(zone.x[16] - zone.x[15], 1401);
  EXPECT_EQ(zone.onCurve[11] & 2, 2);  // a component's first point lacking flag 0x10
}

}  // namespace
