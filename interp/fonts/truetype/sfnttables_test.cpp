/*
 * Tests table access, glyph loading and the scaler's fixed-point arithmetic against small fonts
 * built in memory. A FontSpec describes a font, Build turns it into sfnt bytes attached to a
 * MemorySfnt, and Load runs the glyph loader on it under a handler and copies the result out. Most
 * glyph cases start from StandardFont, whose glyph numbers and metrics the expected values depend
 * on. Several tests also check that the count of outstanding fetches is back at zero, including
 * after errors.
 */
#include "interp/fonts/truetype/sfnttables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/fonts/truetype/glyphload.h"
#include "interp/fonts/truetype/sfnttesting.h"
#include "interp/fonts/truetype/ttmath.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults are generous limits for the standard glyphs; a test lowers one to provoke the
// matching error.
struct FontSpec {
  std::vector<Bytes> glyphs;
  // The number of pairs becomes hhea's numberOfHMetrics, so glyphs from that number on take their
  // bearing from extraLsb.
  std::vector<std::pair<int32_t, int32_t>> metrics;  // advance, lsb per long entry
  std::vector<int32_t> extraLsb;                     // side bearings after the long entries
  int32_t locFormat = 1;
  int32_t maxPoints = 100, maxContours = 10, maxInstructions = 100, maxDepth = 2;
  bool glyfTwice = false;          // a second, bogus glyf entry after the first
  bool glyphDirectory = false;     // no glyf, an empty gdir
  uint32_t magic = 0x5F0F3CF5;
};

Bytes Head(const FontSpec& s) {
  Bytes h(54, 0);
  h[0] = 0, h[1] = 1;
  // Narrowing to a byte keeps the low 8 bits of each shift, which writes the value big-endian.
  h[12] = s.magic >> 24, h[13] = s.magic >> 16, h[14] = s.magic >> 8, h[15] = s.magic;
  h[18] = 2048 >> 8;
  // The low byte of indexToLocFormat, the 16-bit field at 50 that LocateGlyph reads.
  h[51] = static_cast<uint8_t>(s.locFormat);
  return h;
}

// Lays out the tables from the spec. loca gets one entry more than there are glyphs, since a
// glyph's length is the difference between its entry and the next.
void Build(const FontSpec& s, MemorySfnt* font) {
  Bytes hhea(36, 0), maxp(32, 0), hmtx, loca, glyf;
  hhea[34] = static_cast<uint8_t>(s.metrics.size() >> 8);
  hhea[35] = static_cast<uint8_t>(s.metrics.size());
  auto set16 = [](Bytes& b, int at, int32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
  };
  set16(maxp, 0, 1);
  set16(maxp, 4, static_cast<int32_t>(s.glyphs.size()));
  set16(maxp, 6, s.maxPoints);
  set16(maxp, 8, s.maxContours);
  set16(maxp, 26, s.maxInstructions);
  set16(maxp, 30, s.maxDepth);
  for (auto [aw, lsb] : s.metrics) {
    Put16(hmtx, aw);
    Put16(hmtx, lsb);
  }
  for (int32_t lsb : s.extraLsb) Put16(hmtx, lsb);
  // The offset is written before the glyph is appended, so an empty glyph and its successor get
  // equal entries.
  for (const Bytes& g : s.glyphs) {
    if (s.locFormat)
      Put32(loca, static_cast<uint32_t>(glyf.size()));
    else
      Put16(loca, static_cast<int32_t>(glyf.size() / 2));
    glyf.insert(glyf.end(), g.begin(), g.end());
    // Keeps the offsets even, because format 0 stores them halved and an odd one would lose its
    // last bit.
    if (glyf.size() & 1) glyf.push_back(0);
  }
  if (s.locFormat)
    Put32(loca, static_cast<uint32_t>(glyf.size()));
  else
    Put16(loca, static_cast<int32_t>(glyf.size() / 2));
  // The order fixes the directory entry numbers that the tests expect: head is 0 and, with loca at
  // 4, glyf is 5.
  std::vector<std::pair<std::string, Bytes>> tables = {{"head", Head(s)}, {"hhea", hhea}, {"maxp", maxp},
                                                       {"hmtx", hmtx}};
  if (s.glyphDirectory) {
    tables.push_back({"gdir", {}});
    // Empty glyphs are left out of the directory, so asking for one finds no data instead of an
    // empty outline.
    for (size_t i = 0; i < s.glyphs.size(); ++i)
      if (!s.glyphs[i].empty()) font->glyphDirectory[static_cast<int32_t>(i)] = s.glyphs[i];
  } else {
    tables.push_back({"loca", loca});
    tables.push_back({"glyf", glyf});
    // Filled with 0xFF, so a lookup that picked this entry would not yield the expected outlines.
    if (s.glyfTwice) tables.push_back({"glyf", Bytes(glyf.size(), 0xFF)});
  }
  font->bytes = WriteSfnt(tables);
  font->Attach();
}

// The points run from the lower left corner up and round: point 1 is (x0, y1) and point 2 is (x1,
// y1). The tests refer to them by these numbers.
Bytes Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t instructions = 0) {
  return WriteSimpleGlyph({{{x0, y0, true}, {x0, y1, true}, {x1, y1, true}, {x1, y0, true}}}, instructions);
}

// Components: glyph, flags, two arguments (always words), optional 2x2 matrix.
struct Part {
  int32_t glyph;
  uint16_t flags;
  // With kArgsAreXYValues these are the x and y offsets. Without it they are point numbers, first
  // in the composite so far, then in the component.
  int32_t a1, a2;
  std::vector<int32_t> matrix;  // 2.14 values
};
// A negative contour count marks the glyph as a composite; the parameter lets a test write a count
// other than -1.
Bytes Composite(const std::vector<Part>& parts, int32_t contours = -1) {
  Bytes g;
  Put16(g, contours);
  // The bounding box, left at zero, so the composite's xMin is 0 when its phantom points are
  // worked out.
  for (int i = 0; i < 4; ++i) Put16(g, 0);
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    uint16_t flags = p.flags | kArg1And2AreWords;
    // Set on every part but the last, which is how a reader knows where the list ends.
    if (i + 1 < parts.size()) flags |= kMoreComponents;
    if (p.matrix.size() == 4) flags |= kWeHaveATwoByTwo;
    Put16(g, flags);
    Put16(g, p.glyph);
    Put16(g, p.a1);
    Put16(g, p.a2);
    for (int32_t v : p.matrix) Put16(g, v);
  }
  return g;
}

// The standard test font: glyphs 0 to 9.
FontSpec StandardFont() {
  FontSpec s;
  s.glyphs = {
      Square(100, 0, 500, 700),                                                   // 0
      {},                                                                          // 1: empty
      WriteSimpleGlyph({{{50, 0, true}, {300, 600, false}, {550, 0, true}}}, 3),  // 2
      Composite({{0, kArgsAreXYValues, 10, 20, {}}, {2, kArgsAreXYValues | kUseMyMetrics, 1000, 0, {}}}),  // 3
      Composite({{4, kArgsAreXYValues, 0, 0, {}}}),                               // 4: contains itself
      Composite({{0, kArgsAreXYValues, 0, 0, {}}}, -2),                           // 5
      WriteSimpleGlyph({}),                                                        // 6: no contours
      Composite({{2, kArgsAreXYValues, 0, 0, {}}, {0, 0, 2, 1, {}}}),             // 7: point matching
      Composite({{2, kArgsAreXYValues, 0, 0, {0, 16384, 16384, 0}}}),             // 8: x and y swapped
      Composite({{3, kArgsAreXYValues, 5, 0, {}}}),                               // 9: nested
  };
  // Four long entries serve glyphs 0 to 3; the six bearings below serve glyphs 4 to 9, which share
  // the advance 900.
  s.metrics = {{600, 100}, {500, 0}, {700, 50}, {900, 3}};
  s.extraLsb = {8, 9, 10, 11, 12, 13};
  return s;
}

// Keeps the two ways of failing apart: code is what LoadGlyph returned, while raised and
// raisedCode tell of an error that left it through the handler. The points and ends are filled
// only when neither happened.
struct Loaded {
  int32_t code = 0;
  bool raised = false;
  int32_t raisedCode = 0;
  std::string message;
  std::vector<std::pair<int32_t, int32_t>> points;  // outline points, then the four phantom points
  std::vector<int32_t> ends;
  LoadedGlyph glyph{};
  int32_t outstanding = 0;
};

// Loads one glyph with a fresh loader and zone. Both live outside the protected call, so their
// contents can be read after it ends.
Loaded Load(MemorySfnt* font, int32_t glyph) {
  TestZone zone(200, 20);
  GlyphLoader g;
  Loaded out;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    SetUpLoader(&g, font, &zone);
    BeginGlyphLoad(&g);
    out.code = LoadGlyph(&g, glyph, false);
  });
  // Taken before the early returns, so failed loads report unreturned fetches as well.
  out.outstanding = font->outstanding;
  if (!ok) {
    out.raised = true;
    out.raisedCode = f.code;
    if (f.message) out.message = reinterpret_cast<const char*>(f.message);
    return out;
  }
  if (out.code != 0) return out;
  out.glyph = g.current;
  // The zone holds the phantom points directly after the outline, hence the 4 extra.
  for (int32_t i = 0; i < g.current.points + 4; ++i) out.points.push_back({zone.x[i], zone.y[i]});
  for (int32_t c = 0; c < g.current.contours; ++c) out.ends.push_back(zone.ends[c]);
  return out;
}

using Points = std::vector<std::pair<int32_t, int32_t>>;

TEST(SfntTables, FindsTablesAndTheFirstOfTwoEntries) {
  FontSpec s = StandardFont();
  s.glyfTwice = true;
  MemorySfnt font;
  Build(s, &font);
  EXPECT_EQ(font.access.tables[kTableHead], 0);
  EXPECT_EQ(font.access.tables[kTableGlyf], 5);
  EXPECT_EQ(font.access.tables[kTableCvt], -1);
  EXPECT_EQ(font.access.tables[kTableGdir], -1);
  // Starts at 1 so the test can tell that an absent table really sets both to 0.
  uint32_t offset = 1, length = 1;
  GetTableExtent(&font.access, kTableFpgm, &offset, &length);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(length, 0u);
  Loaded square = Load(&font, 0);
  ASSERT_EQ(square.code, 0);
  // The first glyf entry's square has this corner; the second entry holds only 0xFF bytes.
  EXPECT_EQ(square.points[2], (std::pair<int32_t, int32_t>{500, 700}));
  EXPECT_EQ(SfntTableTag(kTableHead), 0x68656164u);

  HandlerFrame f;
  EXPECT_FALSE(RunProtected(f, [&] { FetchTable(&font.access, kTableCvt, true); }));
  EXPECT_EQ(f.code, kScalerMissingTable);
  EXPECT_STREQ(reinterpret_cast<const char*>(f.message), "sfnt: missing table");
  EXPECT_TRUE(FetchTable(&font.access, kTableCvt, false).empty());
  // A directory shorter than its count says.
  MemorySfnt cut;
  cut.bytes = font.bytes;
  cut.access.directory = cut.bytes.data();
  // Room for three entries, while the header copied from the other font counts seven and would
  // need 124 bytes.
  cut.access.directoryLength = 12 + 16 * 3;
  EXPECT_FALSE(RunProtected(f, [&] { FindTables(&cut.access); }));
  EXPECT_EQ(f.code, kScalerDataUnavailable);
}

TEST(SfntTables, LocaFormatsAndHorizontalMetrics) {
  for (int32_t format : {0, 1}) {
    FontSpec s = StandardFont();
    s.locFormat = format;
    MemorySfnt font;
    Build(s, &font);
    // Glyph 2 follows glyph 0 (glyph 1 is empty): twice the 16-bit entry in format 0.
    GlyphLocation at = LocateGlyph(&font.access, 2);
    // Glyph 0's size rounded up to even, as Build pads it.
    EXPECT_EQ(at.offset, s.glyphs[0].size() + (s.glyphs[0].size() & 1)) << format;
    EXPECT_EQ(at.length, static_cast<int32_t>(s.glyphs[2].size() + (s.glyphs[2].size() & 1))) << format;
    Loaded tri = Load(&font, 2);
    ASSERT_EQ(tri.code, 0);
    // Three outline points, then the phantom points. The origin is xMin less the bearing, 50 - 50
    // = 0, and the advance puts the second at 700; the last two are the origin again and xMin.
    EXPECT_EQ(tri.points, (Points{{50, 0}, {300, 600}, {550, 0}, {0, 0}, {700, 0}, {0, 0}, {50, 0}})) << format;
    EXPECT_EQ(tri.glyph.instructionLength, 3);
  }
  FontSpec s = StandardFont();
  MemorySfnt font;
  Build(s, &font);
  HorizontalMetrics m = ReadHorizontalMetrics(&font.access, 4, 1);
  EXPECT_EQ(m.advanceWidth, 500);
  EXPECT_EQ(m.leftSideBearing, 0);
  m = ReadHorizontalMetrics(&font.access, 4, 3);
  EXPECT_EQ(m.advanceWidth, 900);
  EXPECT_EQ(m.leftSideBearing, 3);
  // At or beyond numberOfHMetrics: the last long advance, its own bearing.
  m = ReadHorizontalMetrics(&font.access, 4, 4);
  EXPECT_EQ(m.advanceWidth, 900);
  EXPECT_EQ(m.leftSideBearing, 8);
  m = ReadHorizontalMetrics(&font.access, 4, 9);
  EXPECT_EQ(m.advanceWidth, 900);
  EXPECT_EQ(m.leftSideBearing, 13);
  // A glyph past the metrics' end is a read error, never a read past them.
  HandlerFrame f;
  // The table is 4 * 4 + 6 * 2 = 28 bytes long, and glyph 10's bearing would start at byte 28.
  EXPECT_FALSE(RunProtected(f, [&] { ReadHorizontalMetrics(&font.access, 4, 10); }));
  EXPECT_EQ(f.code, kScalerDataUnavailable);
  EXPECT_EQ(font.outstanding, 0);
}

TEST(GlyphLoadCases, EmptyAndContourlessGlyphs) {
  MemorySfnt font;
  Build(StandardFont(), &font);
  // Equal loca entries: one on-curve point at (0, 0); the advance from hmtx.
  Loaded empty = Load(&font, 1);
  ASSERT_EQ(empty.code, 0);
  EXPECT_FALSE(empty.glyph.hasData);
  EXPECT_EQ(empty.glyph.points, 1);
  EXPECT_EQ(empty.glyph.contours, 1);
  EXPECT_EQ(empty.points, (Points{{0, 0}, {0, 0}, {500, 0}, {0, 0}, {0, 0}}));
  // No contours: the four phantom points only.
  Loaded none = Load(&font, 6);
  ASSERT_EQ(none.code, 0);
  EXPECT_EQ(none.glyph.points, 0);
  EXPECT_EQ(none.points.size(), 4u);
  // Glyph 6 lies past the long entries, so it has the last advance, 900.
  EXPECT_EQ(none.points[1].first - none.points[0].first, 900);
}

TEST(GlyphLoadCases, CompositesPlaceTheirComponents) {
  MemorySfnt font;
  Build(StandardFont(), &font);
  // Square moved by (10, 20), triangle by (1000, 0); the second component's
  // USE_MY_METRICS gives the composite its origin and advance.
  Loaded c = Load(&font, 3);
  ASSERT_EQ(c.code, 0);
  // The last two phantom points still come from the composite's own metrics: xMin 0 less bearing 3
  // gives -3, then 0. Only the first two are taken from the triangle, shifted by 1000.
  EXPECT_EQ(c.points, (Points{{110, 20}, {110, 720}, {510, 720}, {510, 20}, {1050, 0}, {1300, 600}, {1550, 0},
                              {1000, 0}, {1700, 0}, {-3, 0}, {0, 0}}));
  // The square's contour ends at 3; the triangle's own end, 2, is moved up by the four points
  // before it.
  EXPECT_EQ(c.ends, (std::vector<int32_t>{3, 6}));
  // Point matching: the square's point 1 goes onto the composite's point 2.
  Loaded m = Load(&font, 7);
  ASSERT_EQ(m.code, 0);
  // The square's point 1 is (100, 700) and the target is (550, 0), so the shift is (450, -700),
  // which takes the square's first point from (100, 0) to (550, -700).
  EXPECT_EQ(m.points[3], (std::pair<int32_t, int32_t>{550, -700}));
  EXPECT_EQ(m.points[4], m.points[2]);
  // A 2x2 matrix swapping x and y.
  Loaded w = Load(&font, 8);
  ASSERT_EQ(w.code, 0);
  // 16384 is 1.0 in 2.14, so the matrix sends (300, 600) to (600, 300).
  EXPECT_EQ(Points(w.points.begin(), w.points.begin() + 3), (Points{{0, 50}, {600, 300}, {0, 550}}));
  // A composite of a composite, offsets adding up.
  Loaded n = Load(&font, 9);
  ASSERT_EQ(n.code, 0);
  // The offsets of both levels add up: 100 + 10 + 5 = 115. For the triangle's last point it is 550
  // + 1000 + 5 = 1555.
  EXPECT_EQ(n.points[0], (std::pair<int32_t, int32_t>{115, 20}));
  EXPECT_EQ(n.points[6], (std::pair<int32_t, int32_t>{1555, 0}));
  EXPECT_EQ(n.ends, (std::vector<int32_t>{3, 6}));
  EXPECT_EQ(font.outstanding, 0);
}

TEST(GlyphLoadCases, GlyphDirectoryRouteGivesTheSameOutlines) {
  MemorySfnt viaGlyf, viaDirectory;
  FontSpec s = StandardFont();
  Build(s, &viaGlyf);
  s.glyphDirectory = true;
  Build(s, &viaDirectory);
  // Glyph 1 is not in the list because the two routes differ there: equal loca entries load as a
  // single point, while a glyph absent from the directory raises.
  for (int32_t glyph : {0, 2, 3, 7, 8, 9}) {
    Loaded a = Load(&viaGlyf, glyph), b = Load(&viaDirectory, glyph);
    ASSERT_EQ(a.code, 0);
    ASSERT_EQ(b.code, 0) << glyph;
    EXPECT_EQ(a.points, b.points) << glyph;
    EXPECT_EQ(a.ends, b.ends) << glyph;
  }
  Loaded missing = Load(&viaDirectory, 1);
  EXPECT_TRUE(missing.raised);
  EXPECT_EQ(missing.raisedCode, kScalerDataUnavailable);
  EXPECT_EQ(missing.message, "sfnt: GlyphData unavailable");
}

TEST(GlyphLoadCases, LimitsAndBadData) {
  // Limits are tried on both sides where it matters: the square has 4 points, so a maximum of 3
  // fails and 4 loads. Glyph 9 holds glyph 3, which holds simple glyphs, so a depth of 1 fails and
  // 2 loads. The self-containing glyph gets a depth of 16 and must still end in an error.
  struct Case {
    const char* what;
    int32_t glyph;
    int32_t maxPoints, maxContours, maxInstructions, maxDepth;
    int32_t code;
  } cases[] = {
      {"points above maxPoints", 0, 3, 10, 100, 2, kScalerTooManyPoints},
      {"points at maxPoints", 0, 4, 10, 100, 2, 0},
      {"instructions above the maximum", 2, 100, 10, 2, 2, kScalerInstructionsTooLong},
      {"contours above maxContours", 0, 100, 0, 100, 2, kScalerTooManyContours},
      {"contour count below -1", 5, 100, 10, 100, 2, kScalerBadComposite},
      {"a composite containing itself", 4, 100, 10, 100, 16, kScalerBadComposite},
      {"nesting beyond maxComponentDepth", 9, 100, 10, 100, 1, kScalerBadComposite},
      {"nesting within maxComponentDepth", 9, 100, 10, 100, 2, 0},
  };
  for (const Case& c : cases) {
    FontSpec s = StandardFont();
    s.maxPoints = c.maxPoints;
    s.maxContours = c.maxContours;
    s.maxInstructions = c.maxInstructions;
    s.maxDepth = c.maxDepth;
    MemorySfnt font;
    Build(s, &font);
    Loaded l = Load(&font, c.glyph);
    // Broken limits come back as LoadGlyph's return code, not as a raised error.
    EXPECT_FALSE(l.raised) << c.what;
    EXPECT_EQ(l.code, c.code) << c.what;
    EXPECT_EQ(l.outstanding, 0) << c.what;
  }
  // A component naming a glyph beyond numGlyphs.
  FontSpec s = StandardFont();
  // The font has ten glyphs, so 200 names none of them.
  s.glyphs[4] = Composite({{200, kArgsAreXYValues, 0, 0, {}}});
  MemorySfnt font;
  Build(s, &font);
  EXPECT_EQ(Load(&font, 4).code, kScalerBadComposite);
  // Glyph data cut short: every read is checked, the fetched bytes are
  // given back.
  Bytes cut = Square(0, 0, 10, 10);
  // Build takes the offsets from the shortened size, so loca and glyf agree and the shortage shows
  // only when the points are read. Padding restores one byte at most.
  cut.resize(cut.size() - 5);
  s.glyphs[0] = cut;
  MemorySfnt shortFont;
  Build(s, &shortFont);
  Loaded l = Load(&shortFont, 0);
  EXPECT_TRUE(l.raised);
  EXPECT_EQ(l.raisedCode, kScalerDataUnavailable);
  EXPECT_EQ(l.outstanding, 0);
  // A loca pointing past glyf.
  MemorySfnt badLoca;
  Build(StandardFont(), &badLoca);
  uint32_t offset, length;
  GetTableExtent(&badLoca.access, kTableLoca, &offset, &length);
  // Entries are 4 bytes in format 1, and byte 2 of one counts in units of 256. The end becomes at
  // least 0x7F00 = 32512, far beyond this small glyf table.
  badLoca.bytes[offset + 4 * 10 + 2] = 0x7F;  // the end of glyph 9
  l = Load(&badLoca, 9);
  EXPECT_TRUE(l.raised);
  EXPECT_EQ(l.raisedCode, kScalerDataUnavailable);
  EXPECT_EQ(l.outstanding, 0);
}

TEST(ScalerArithmetic, RoundsAndSaturates) {
  // 10.5 becomes 11 and, below, -10.5 becomes -11: halves round away from zero, whichever operand
  // carries the sign.
  EXPECT_EQ(MulDiv(7, 3, 2), 11);
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv(7, 3, -2), -11);
  EXPECT_EQ(MulDiv(5, 1, 3), 2);
  // Results beyond 32 bits stop at the nearest end of the range instead of wrapping.
  EXPECT_EQ(MulDiv(0x7FFFFFFF, 4, 1), 0x7FFFFFFF);
  EXPECT_EQ(MulDiv(-0x7FFFFFFF, 4, 1), INT32_MIN);
  EXPECT_EQ(MulDivShort(100, 0x10002, 0x10004), 50);  // 2 and 4 as 16-bit values
  // The factor is 2.14, where 8192 is one half; -3 times a half is -1.5 and rounds to -2.
  EXPECT_EQ(ShortFracMul(100, 8192), 50);
  EXPECT_EQ(ShortFracMul(-3, 8192), -2);
  EXPECT_EQ(ShortFracDot(16384, 16384), 16384);
  EXPECT_EQ(ShortFracDot(-8192, 8192), -4096);
  // In 26.6 this is 3.0 * 2.0 = 6.0, that is 384.
  EXPECT_EQ(Mul26Dot6(192, 128), 384);
  // The product before dividing by 64 is 10^10, which needs more than 32 bits, though the result
  // fits.
  EXPECT_EQ(Mul26Dot6(100000, 100000), 156250000);
  EXPECT_EQ(Div26Dot6(384, 128), 192);
  // Dividing by zero gives the end of the range that matches the numerator's sign.
  EXPECT_EQ(Div26Dot6(1, 0), 0x7FFFFFFF);
  EXPECT_EQ(Div26Dot6(-1, 0), INT32_MIN);
  EXPECT_EQ(Div26Dot6(0x7FFFFFFF, 1), 0x7FFFFFFF);
}

}  // namespace
