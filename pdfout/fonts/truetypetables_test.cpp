// Tests of the tables a TrueType subset writes anew: checksum carry, cmap segments, name records and the stand-in OS/2.
#include "pdfout/fonts/truetypetables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Big-endian readers of the test's own, so the expectations do not rest on the helpers the
// builders write with.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t U32(const uint8_t* p) { return (static_cast<uint32_t>(U16(p)) << 16) | U16(p + 2); }

// Keeps the marks of an empty map, lowCode 65535 and highCode 0, so that the first entry replaces
// them by plain comparison. Codes must lie within 0 to 255 because they index glyphs directly.
SubsetGlyphMap MapOf(std::initializer_list<std::pair<int, int>> entries) {
  SubsetGlyphMap m{};
  m.lowCode = 65535;
  for (auto [code, glyph] : entries) {
    m.glyphs[code] = static_cast<uint16_t>(glyph);
    if (glyph > 255) m.wide = 1;
    if (code < m.lowCode) m.lowCode = code;
    if (code > m.highCode) m.highCode = code;
  }
  return m;
}

// The format 4 subtable as (start, end, delta) rows, the final one included.
struct Segment {
  uint32_t start, end, delta;
  // Lets EXPECT_EQ compare whole vectors of segments.
  bool operator==(const Segment&) const = default;
};
// Finds the Windows subtable through the cmap header, reads its four parallel arrays and checks
// the header fields on the way. EXPECT is used rather than ASSERT, which could not return from a
// function with a result.
std::vector<Segment> Format4Segments(const uint8_t* cmap) {
  // Byte 16 holds the second record's offset: 4 header bytes, 8 for the first record, then 4 of
  // platform and encoding.
  const uint8_t* t = cmap + U32(cmap + 16);
  EXPECT_EQ(U16(t), 4);
  uint32_t count = U16(t + 6) / 2;
  EXPECT_EQ(U16(t + 2), 8 * (count - 1) + 24);
  const uint8_t* ends = t + 14;
  // The extra 2 skips the padding word between the end codes and the start codes.
  const uint8_t* starts = ends + 2 * count + 2;
  const uint8_t* deltas = starts + 2 * count;
  const uint8_t* ranges = deltas + 2 * count;
  std::vector<Segment> out;
  for (uint32_t i = 0; i < count; ++i) {
    out.push_back({U16(starts + 2 * i), U16(ends + 2 * i), U16(deltas + 2 * i)});
    EXPECT_EQ(U16(ranges + 2 * i), 0);
  }
  // searchRange, entrySelector and rangeShift follow the segment count.
  uint32_t power = 1, selector = 0;
  while (power * 2 <= count) power *= 2, ++selector;
  EXPECT_EQ(U16(t + 8), 2 * power);
  EXPECT_EQ(U16(t + 10), selector);
  EXPECT_EQ(U16(t + 12), 2 * count - 2 * power);
  return out;
}

TEST(TrueTypeTables, ChecksumCarriesPartialWords) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  TableChecksum whole;
  ResetTableChecksum(&whole);
  AddTableChecksum(&whole, bytes, 7);
  TableChecksum split;
  ResetTableChecksum(&split);
  // The second call completes the word begun by the first, and the third leaves three bytes for
  // the final padding.
  AddTableChecksum(&split, bytes, 3);
  AddTableChecksum(&split, bytes + 3, 1);
  AddTableChecksum(&split, bytes + 4, 3);
  // The last three bytes count as 05060700, so the sum is 0x06080A04.
  uint32_t expected = 0x01020304u + 0x05060700u;
  EXPECT_EQ(TableChecksumValue(&whole), expected);
  EXPECT_EQ(TableChecksumValue(&split), expected);
}

TEST(TrueTypeTables, CmapSegments) {
  uint8_t out[kMaxSubsetCmap];
  struct Case {
    const char* name;
    SubsetGlyphMap map;
    bool symbolic;
    std::vector<Segment> segments;
  } cases[] = {
      {"65 to 67 rising and 69 apart", MapOf({{65, 36}, {66, 37}, {67, 38}, {69, 40}}), false,
       {{65, 67, (36 - 65) & 0xffff}, {69, 69, (40 - 69) & 0xffff}, {0xffff, 0xffff, 1}}},
      {"symbolic codes sit at 0xF000", MapOf({{65, 36}}), true, {{0xf041, 0xf041, (36 - 0xf041) & 0xffff},
                                                                  {0xffff, 0xffff, 1}}},
      {"a glyph that does not rise starts a segment", MapOf({{1, 5}, {2, 5}}), false,
       {{1, 1, 4}, {2, 2, 3}, {0xffff, 0xffff, 1}}},
      {"empty map", MapOf({}), false, {{0xffff, 0xffff, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t n = BuildSubsetCmap(&c.map, c.symbolic, 0, out);
    EXPECT_EQ(Format4Segments(out), c.segments);
    EXPECT_EQ(U16(out + 2), 2);
    EXPECT_EQ(U16(out + 12), 3);
    EXPECT_EQ(U16(out + 14), c.symbolic ? 0 : 1);
    // These maps hold only glyphs below 256, so the Macintosh subtable is format 0: 20 + 262.
    EXPECT_EQ(U32(out + 16), 282u);
    // The closing segment is already in the 24. The first case has two others, giving 282 + 16 +
    // 24 = 322.
    EXPECT_EQ(n, 282 + 8 * static_cast<int32_t>(c.segments.size() - 1) + 24);
  }
}

TEST(TrueTypeTables, CmapMacintoshSubtableWidensForLargeGlyphs) {
  uint8_t out[kMaxSubsetCmap];
  SubsetGlyphMap narrow = MapOf({{65, 36}});
  BuildSubsetCmap(&narrow, false, 7, out);
  EXPECT_EQ(U16(out + 6), 7);  // the script is the Macintosh encoding
  EXPECT_EQ(U16(out + 20), 0);
  // The format 0 glyph array follows a 6-byte subtable header, with one byte per code.
  EXPECT_EQ(out[20 + 6 + 65], 36);
  SubsetGlyphMap wide = MapOf({{65, 300}});
  int32_t n = BuildSubsetCmap(&wide, false, 0, out);
  EXPECT_EQ(U16(out + 20), 6);
  EXPECT_EQ(U16(out + 22), 522);
  // Format 6 has a 10-byte header and two bytes per code, so glyph 300 survives whole.
  EXPECT_EQ(U16(out + 20 + 10 + 2 * 65), 300);
  EXPECT_EQ(U32(out + 16), 542u);
  EXPECT_EQ(n, 542 + 8 + 24);
}

TEST(TrueTypeTables, NameRecordsAndStrings) {
  uint8_t out[kMaxSubsetName];
  int32_t n = BuildSubsetName("ABCDEF+Demo-Bold", true, 0, out);
  // L counts the whole name and F the part before the hyphen, "ABCDEF+Demo".
  const int32_t L = 16, F = 11;
  EXPECT_EQ(U16(out + 2), 8);
  EXPECT_EQ(U16(out + 4), 102);
  // Three narrow copies, the wide family, "Regular" in 14 bytes and three wide copies: 102 + 48 +
  // 22 + 14 + 96 = 282.
  EXPECT_EQ(n, 102 + 3 * L + 2 * F + 14 + 3 * 2 * L);
  struct Row {
    uint32_t platform, encoding, language, id, length, offset;
  } rows[] = {{1, 0, 0, 3, L, 0},
              {1, 0, 0, 4, L, L},
              {1, 0, 0, 6, L, 2 * L},
              {3, 0, 0x409, 1, 2 * F, 3 * L},
              {3, 0, 0x409, 2, 14, 3 * L + 2 * F},
              {3, 0, 0x409, 3, 2 * L, 3 * L + 2 * F + 14},
              {3, 0, 0x409, 4, 2 * L, 5 * L + 2 * F + 14},
              {3, 0, 0x409, 6, 2 * L, 7 * L + 2 * F + 14}};
  for (int32_t i = 0; i < 8; ++i) {
    // Records of 12 bytes follow the 6-byte header.
    const uint8_t* r = out + 6 + 12 * i;
    SCOPED_TRACE(i);
    EXPECT_EQ(U16(r), rows[i].platform);
    EXPECT_EQ(U16(r + 2), rows[i].encoding);
    EXPECT_EQ(U16(r + 4), rows[i].language);
    EXPECT_EQ(U16(r + 6), rows[i].id);
    EXPECT_EQ(U16(r + 8), rows[i].length);
    EXPECT_EQ(U16(r + 10), rows[i].offset);
  }
  const uint8_t* strings = out + 102;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(strings + L), L), "ABCDEF+Demo-Bold");
  std::string family(reinterpret_cast<const char*>(strings + 3 * L), 2 * F);
  // The length is passed explicitly because the zero high bytes would otherwise end the string at
  // once.
  EXPECT_EQ(family, std::string("\0A\0B\0C\0D\0E\0F\0+\0D\0e\0m\0o", 22));
  // A long name is cut at 255 bytes.
  std::string longName(300, 'x');
  // With no hyphen the family also takes all 255 bytes, so this reaches kMaxSubsetName exactly:
  // 2921.
  EXPECT_EQ(BuildSubsetName(longName.c_str(), false, 0, out), 102 + 11 * 255 + 14);
}

TEST(TrueTypeTables, StandInOS2FromHead) {
  uint8_t head[54] = {};
  head[18] = 2048 >> 8;  // unitsPerEm 2048
  head[38] = 0xFF, head[39] = 0x38;  // yMin -200
  head[42] = 0x07, head[43] = 0xD0;  // yMax 2000
  SubsetGlyphMap map = MapOf({{32, 3}, {72, 43}});
  uint8_t os2[kSubsetOS2Length];
  BuildStandInOS2(head, true, &map, os2);
  EXPECT_EQ(U16(os2), 0);
  EXPECT_EQ(U16(os2 + 2), 1024);
  EXPECT_EQ(U16(os2 + 8), 8);
  // 2048 / 20 is 102.4, cut to 102.
  EXPECT_EQ(U16(os2 + 26), 102);
  EXPECT_EQ(U16(os2 + 28), (2048u * 530u) >> 11);
  EXPECT_EQ(U16(os2 + 30), 0x0C00);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(os2 + 58), 4), "????");
  EXPECT_EQ(U16(os2 + 64), 0xF020);
  // 0xF000 plus the highest code, 72.
  EXPECT_EQ(U16(os2 + 66), 0xF048);
  EXPECT_EQ(U16(os2 + 70), 512);
  EXPECT_EQ(U16(os2 + 74), 2000);
  EXPECT_EQ(U16(os2 + 76), 200);
  // Reuses the filled buffer, which the builder overwrites in full.
  BuildStandInOS2(head, false, &map, os2);
  EXPECT_EQ(U16(os2 + 30), 0);
  EXPECT_EQ(U16(os2 + 64), 32);
  EXPECT_EQ(U16(os2 + 66), 72);
}

}  // namespace
