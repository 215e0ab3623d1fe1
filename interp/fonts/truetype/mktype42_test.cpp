// The Type 42 and CIDFontType 2 fixtures of tests/mktype42.py: their sfnts
// strings and glyph data, loaded by the glyph loader against the .ttf itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/fonts/truetype/glyphload.h"
#include "interp/fonts/truetype/sfnttesting.h"
#include "tests/pythoncommand.h"

namespace {
namespace QUOR_UNITY_ID {

using Bytes = std::vector<uint8_t>;

// A test that cannot read one of these files is skipped, not failed, so the suite still runs on a
// machine without the packages.
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDroid[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char kGbCMap[] = "/usr/share/poppler/cMap/Adobe-GB1/UniGB-UCS2-H";

std::string TempPath(const char* name) {
  // An empty TMPDIR counts as unset. The process id in the name keeps test processes running at
  // the same time from overwriting each other's output.
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/tt35-" + std::to_string(getpid()) + "-" + name;
}

bool RunScript(const std::string& args) {
  // The script path is relative, so the tests must run from the directory that holds tests/. The
  // shell parses args, hence the quotes that callers put around --text. Any nonzero exit gives
  // false, which the callers turn into a skip.
  std::string cmd = PythonCommand() + " tests/mktype42.py " + args + " 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// Decodes the next <...> string at or after *at and leaves *at just past its '>', so that calls
// can be chained. A '<' must lie ahead; both callers look for it first.
Bytes Hex(const std::string& text, size_t* at) {
  Bytes out;
  size_t open = text.find('<', *at), close = text.find('>', open);
  int hi = -1;
  for (size_t i = open + 1; i < close; ++i) {
    char c = text[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    // Line breaks and other non-hex characters inside the string are passed over without
    // disturbing a half-read pair: "4", newline, "F" still gives 0x4F.
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  *at = close + 1;
  return out;
}

// The hex strings of the array that follows key, up to its "] def".
std::vector<Bytes> HexArray(const std::string& text, const std::string& key) {
  // A missing key gives an empty list, which the callers see as a size mismatch or an empty font.
  std::vector<Bytes> out;
  size_t at = text.find(key);
  if (at == std::string::npos) return out;
  size_t end = text.find("] def", at);
  while (true) {
    size_t open = text.find('<', at);
    // A '<' beyond the closing "] def" belongs to a later part of the file and ends the array.
    if (open == std::string::npos || open > end) break;
    at = open;
    out.push_back(Hex(text, &at));
  }
  return out;
}

std::string ReadText(const std::string& path) {
  Bytes b;
  if (!ReadWholeFile(path, &b)) return {};
  return std::string(b.begin(), b.end());
}

// Table starts and glyph starts of an sfnt: where a string may end. Inside
// a table longer than a string every even offset may end one.
std::vector<uint32_t> Boundaries(MemorySfnt* font, std::vector<std::pair<uint32_t, uint32_t>>* longTables) {
  // Offsets are those of the font passed in, so it must be the one joined from the strings: the
  // script may lay out tables differently from the .ttf.
  std::vector<uint32_t> cuts = {0};
  const uint8_t* d = font->bytes.data();
  // The sfnt header keeps its table count at byte 4; 16-byte directory entries follow from byte
  // 12, each with its offset at 8 and length at 12, big-endian.
  int32_t count = (d[4] << 8) | d[5];
  for (int32_t e = 0; e < count; ++e) {
    const uint8_t* entry = d + 12 + 16 * e;
    uint32_t offset = (entry[8] << 24) | (entry[9] << 16) | (entry[10] << 8) | entry[11];
    uint32_t length = (entry[12] << 24) | (entry[13] << 16) | (entry[14] << 8) | entry[15];
    cuts.push_back(offset);
    // Tables are padded to four bytes, so the end is rounded up: offset 100 with length 10 ends at
    // 110 and gives the cut 112.
    cuts.push_back((offset + length + 3) & ~3u);
    bool glyf = entry[0] == 'g' && entry[1] == 'l' && entry[2] == 'y' && entry[3] == 'f';
    // glyf is left out even when long, because it may be cut at glyph starts but not at arbitrary
    // even offsets.
    if (length > 65534 && !glyf) longTables->push_back({offset, offset + length});
  }
  uint32_t glyf, glyfLength;
  GetTableExtent(&font->access, kTableGlyf, &glyf, &glyfLength);
  if (font->access.tables[kTableGlyf] >= 0) {
    SfntBytes maxp = FetchTable(&font->access, kTableMaxp, true);
    for (int32_t g = 0; g < maxp.U16(4); ++g) cuts.push_back(glyf + LocateGlyph(&font->access, g).offset);
  }
  return cuts;
}

// Equality covers the code too, so two loads that fail alike compare equal. Tests therefore check
// that code is 0 before they compare.
struct Outline {
  int32_t code = -1;
  std::vector<int32_t> x, y, ends;
  std::vector<uint8_t> on;
  bool operator==(const Outline& o) const = default;
};

Outline LoadOutline(MemorySfnt* font, int32_t glyph) {
  TestZone zone(4000, 600);
  GlyphLoader g;
  Outline out;
  HandlerFrame f;
  // An error raised while loading lands in f.code instead of ending the test, and the point arrays
  // stay empty.
  if (!RunProtected(f, [&] {
        SetUpLoader(&g, font, &zone);
        BeginGlyphLoad(&g);
        out.code = LoadGlyph(&g, glyph, false);
      })) {
    out.code = f.code;
    return out;
  }
  // The four entries after the outline are the phantom points. Comparing them also covers the
  // metrics, but they have no on-curve flag to compare.
  for (int32_t i = 0; i < g.current.points + 4; ++i) {
    out.x.push_back(zone.x[i]);
    out.y.push_back(zone.y[i]);
    if (i < g.current.points) out.on.push_back(zone.onCurve[i]);
  }
  for (int32_t c = 0; c < g.current.contours; ++c) out.ends.push_back(zone.ends[c]);
  return out;
}

TEST(MakeType42, SfntsStringsAreCutAtBoundariesAndCarryTheFont) {
  MemorySfnt original;
  if (!ReadWholeFile(kDejaVu, &original.bytes)) GTEST_SKIP() << "DejaVu Sans not installed";
  original.Attach();
  std::string out = TempPath("dejavu.ps");
  if (!RunScript(std::string("type42 ") + kDejaVu + " " + out)) GTEST_SKIP() << "fontTools not usable";
  std::string text = ReadText(out);
  std::remove(out.c_str());
  EXPECT_NE(text.find("/FontType 42 def"), std::string::npos);
  EXPECT_NE(text.find("/.notdef 0 def"), std::string::npos);
  EXPECT_NE(text.find("dup 65 /A put"), std::string::npos);
  std::vector<Bytes> strings = HexArray(text, "/sfnts [");
  ASSERT_GT(strings.size(), 10u);
  MemorySfnt rebuilt;
  std::vector<uint32_t> starts;
  for (const Bytes& s : strings) {
    EXPECT_EQ(s.size() % 2, 0u);
    // A PostScript string holds at most 65535 bytes; 65534 is the largest even length within that.
    EXPECT_LE(s.size(), 65534u);
    starts.push_back(static_cast<uint32_t>(rebuilt.bytes.size()));
    rebuilt.bytes.insert(rebuilt.bytes.end(), s.begin(), s.end());
  }
  rebuilt.Attach();
  std::vector<std::pair<uint32_t, uint32_t>> longTables;
  std::vector<uint32_t> cuts = Boundaries(&rebuilt, &longTables);
  for (uint32_t start : starts) {
    if (std::find(cuts.begin(), cuts.end(), start) != cuts.end()) continue;
    bool inLong = false;
    // Both bounds are strict, since the table's own start and padded end are already among the
    // cuts.
    for (auto [a, b] : longTables) inLong = inLong || (start > a && start < b);
    EXPECT_TRUE(inLong) << "a string starts at " << start << " inside a table that fits a string";
  }
  // glyf is longer than a string and cut only at glyphs.
  uint32_t glyf, glyfLength;
  GetTableExtent(&rebuilt.access, kTableGlyf, &glyf, &glyfLength);
  // The loop above accepted cuts in glyf at glyph starts alone; this length proves that at least
  // one such cut had to be made.
  EXPECT_GT(glyfLength, 65534u);
  SfntBytes maxp = FetchTable(&rebuilt.access, kTableMaxp, true);
  int32_t glyphs = maxp.U16(4);
  for (int32_t g = 0; g < glyphs; g += 7) {
    Outline a = LoadOutline(&original, g), b = LoadOutline(&rebuilt, g);
    ASSERT_EQ(a.code, 0) << g;
    ASSERT_EQ(a, b) << g;
  }
}

TEST(MakeType42, GlyphDirectoryVariantGivesTheSameOutlines) {
  MemorySfnt original;
  if (!ReadWholeFile(kDejaVu, &original.bytes)) GTEST_SKIP() << "DejaVu Sans not installed";
  original.Attach();
  std::string out = TempPath("dejavu-gd.ps");
  // The two escaped bytes are UTF-8 for Aacute, a composite, so its component glyphs must be in
  // the directory as well.
  if (!RunScript(std::string("type42 ") + kDejaVu + " " + out + " --glyph-directory --text 'Hello \xC3\x81'"))
    GTEST_SKIP() << "fontTools not usable";
  std::string text = ReadText(out);
  std::remove(out.c_str());
  MemorySfnt rebuilt;
  for (const Bytes& s : HexArray(text, "/sfnts [")) rebuilt.bytes.insert(rebuilt.bytes.end(), s.begin(), s.end());
  size_t at = text.find("/GlyphDirectory");
  ASSERT_NE(at, std::string::npos);
  size_t end = text.find("end readonly def", at);
  at = text.find('\n', at);
  while (true) {
    size_t open = text.find('<', at);
    if (open == std::string::npos || open > end) break;
    // Here at is the newline before an entry, so the number read is the glyph id that starts the
    // next line. The search after Hex moves at to the newline ending that entry.
    int32_t id = std::atoi(text.c_str() + at + 1);
    at = open;
    rebuilt.glyphDirectory[id] = Hex(text, &at);
    at = text.find('\n', at);
  }
  rebuilt.Attach();
  EXPECT_EQ(rebuilt.access.tables[kTableGlyf], -1);
  EXPECT_EQ(rebuilt.access.tables[kTableLoca], -1);
  // A gdir table of length zero marks a font whose glyphs come from GlyphDirectory; glyf and loca
  // are then absent.
  ASSERT_GE(rebuilt.access.tables[kTableGdir], 0);
  uint32_t offset, length;
  GetTableExtent(&rebuilt.access, kTableGdir, &offset, &length);
  EXPECT_EQ(length, 0u);
  // H e l o, A and acute of Aacute: glyph ids are kept by the subsetter.
  int32_t loaded = 0;
  for (const auto& [id, data] : rebuilt.glyphDirectory) {
    Outline a = LoadOutline(&original, id), b = LoadOutline(&rebuilt, id);
    ASSERT_EQ(a.code, 0) << id;
    ASSERT_EQ(a, b) << id;
    ++loaded;
  }
  // The lower bound keeps an empty directory from passing the loop unnoticed, and the upper one
  // shows that the font was really subset.
  EXPECT_GE(loaded, 7);
  EXPECT_LT(loaded, 20);
}

TEST(MakeType42, CIDType2MapsCIDsThroughTheCMapAndTheFontsCmap) {
  MemorySfnt original;
  if (!ReadWholeFile(kDroid, &original.bytes)) GTEST_SKIP() << "fonts-droid-fallback not installed";
  if (ReadText(kGbCMap).empty()) GTEST_SKIP() << "poppler-data not installed";
  std::string out = TempPath("droid.ps");
  // U+4E2D and U+6587 are CIDs 4559 and 3795 of Adobe-GB1 in UniGB-UCS2-H.
  if (!RunScript(std::string("cidtype2 ") + kDroid + " " + kGbCMap + " " + out + " --text '\xE4\xB8\xAD\xE6\x96\x87'"))
    GTEST_SKIP() << "fontTools not usable";
  std::string text = ReadText(out);
  std::remove(out.c_str());
  EXPECT_NE(text.find("/CIDFontType 2 def"), std::string::npos);
  EXPECT_NE(text.find("/Ordering (GB1) def"), std::string::npos);
  EXPECT_NE(text.find("/GDBytes 2 def"), std::string::npos);
  Bytes map;
  for (const Bytes& s : HexArray(text, "/CIDMap [")) map.insert(map.end(), s.begin(), s.end());
  size_t count = std::strtoul(text.c_str() + text.find("/CIDCount ") + 10, nullptr, 10);
  // GDBytes is 2, so each CID takes two bytes, high byte first: 0x12 0x34 at offset 2 * cid means
  // glyph 0x1234. Glyph 0 counts as unmapped.
  ASSERT_EQ(map.size(), 2 * count);
  std::map<int32_t, int32_t> nonzero;
  for (size_t cid = 0; cid < count; ++cid)
    if (int32_t g = (map[2 * cid] << 8) | map[2 * cid + 1]) nonzero[static_cast<int32_t>(cid)] = g;
  // Only the two characters kept by the subset map to glyphs.
  ASSERT_EQ(nonzero.size(), 2u);
  // The expected glyph ids come straight from the font's own cmap, independent of the fixture
  // script.
  std::string cmd = PythonCommand() + " -c \"from fontTools.ttLib import TTFont; f=TTFont('" + std::string(kDroid) +
                    "'); c=f.getBestCmap(); print(f.getGlyphID(c[0x4E2D]), f.getGlyphID(c[0x6587]))\"";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int32_t g1 = 0, g2 = 0;
  ASSERT_EQ(std::fscanf(p, "%d %d", &g1, &g2), 2);
  pclose(p);
  // A CID missing from the map reads as 0 here and fails the comparison.
  EXPECT_EQ(nonzero[4559], g1);
  EXPECT_EQ(nonzero[3795], g2);
  // Their glyphs load from the fixture's sfnts as from the font file.
  MemorySfnt rebuilt;
  for (const Bytes& s : HexArray(text, "/sfnts [")) rebuilt.bytes.insert(rebuilt.bytes.end(), s.begin(), s.end());
  rebuilt.Attach();
  original.Attach();
  for (int32_t g : {g1, g2}) {
    Outline a = LoadOutline(&original, g), b = LoadOutline(&rebuilt, g);
    ASSERT_EQ(a.code, 0);
    EXPECT_EQ(a, b);
    // Two empty outlines would also be equal, so the point count shows that real glyphs were
    // compared.
    EXPECT_GT(a.on.size(), 10u);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
