// Tests of lookup tables: palettes in place and reversed, indexes at every depth, sampled tint transforms.
#include "pdfout/images/samples/lookup.h"

#include <gtest/gtest.h>

#include <vector>

#include "pdfout/testing/outputtest.h"
#include "tests/pstext.h"

namespace {

std::vector<uint8_t> LookupRowOf(int32_t c, int32_t id, int32_t od, int32_t n, const std::vector<uint8_t>& in, size_t bytes) {
  LookupRoutine r = SelectDepthConverter(c, id, od);
  EXPECT_NE(r, nullptr);
  std::vector<uint8_t> out(bytes + 1, 0xEE);
  r(n, RowPlanes{{in.data()}}, out.data());
  EXPECT_EQ(out.back(), 0xEE) << "nothing past the row";
  out.pop_back();
  return out;
}

// Tables are allocated from the interpreter's default allocator.
class Lookup : public OutputTest {};

TEST_F(Lookup, PaletteEntriesTable) {
  // Four RGB entries A B C D.
  const uint8_t palette[] = {0xA0, 0xA1, 0xA2, 0xB0, 0xB1, 0xB2, 0xC0, 0xC1, 0xC2, 0xD0, 0xD1, 0xD2};
  ASSERT_EQ(PrepareIndexTable(palette, 3, 3, false), 1);
  EXPECT_EQ(g_currentLookupTable.entries, palette) << "used in place";
  // 4-bit indexes 1, 3, 0 (odd width): each pixel gets all three components.
  EXPECT_EQ(LookupRowOf(3, 4, 8, 3, {0x13, 0x00}, 9),
            (std::vector<uint8_t>{0xB0, 0xB1, 0xB2, 0xD0, 0xD1, 0xD2, 0xA0, 0xA1, 0xA2}));
  // An index above hival takes entry hival.
  EXPECT_EQ(LookupRowOf(3, 8, 8, 2, {7, 255}, 6), (std::vector<uint8_t>{0xD0, 0xD1, 0xD2, 0xD0, 0xD1, 0xD2}));
  ReleaseIndexTable(false);

  ASSERT_EQ(PrepareIndexTable(palette, 3, 3, true), 1);
  EXPECT_NE(g_currentLookupTable.entries, palette);
  EXPECT_EQ(LookupRowOf(3, 2, 8, 4, {0x1B}, 12),
            (std::vector<uint8_t>{0xD0, 0xD1, 0xD2, 0xC0, 0xC1, 0xC2, 0xB0, 0xB1, 0xB2, 0xA0, 0xA1, 0xA2}))
      << "reversed: index 0 yields D";
  ReleaseIndexTable(true);
}

TEST_F(Lookup, IndexAndOutputDepths) {
  // A 4096-entry gray table: entry i holds i / 16 except 2748 holding 0x5E.
  std::vector<uint8_t> table(4096);
  for (int i = 0; i < 4096; ++i) table[size_t(i)] = uint8_t(i >> 4);
  table[2748] = 0x5E;
  ASSERT_EQ(PrepareIndexTable(table.data(), 4095, 1, false), 1);
  EXPECT_EQ(LookupRowOf(1, 12, 8, 2, {0xAB, 0xC0, 0x01}, 2), (std::vector<uint8_t>{0x5E, 0x00})) << "0xABC reads entry 2748";
  ReleaseIndexTable(false);

  const uint8_t c7[] = {0xC7};
  ASSERT_EQ(PrepareIndexTable(c7, 0, 1, false), 1);
  EXPECT_EQ(LookupRowOf(1, 8, 4, 1, {0}, 1), (std::vector<uint8_t>{0xC0}));
  EXPECT_EQ(LookupRowOf(1, 8, 2, 1, {0}, 1), (std::vector<uint8_t>{0xC0}));  // 3 in the top two bits
  EXPECT_EQ(LookupRowOf(1, 8, 1, 3, {0, 0, 0}, 1), (std::vector<uint8_t>{0xE0}));
  ReleaseIndexTable(false);
  // CMYK entries, 1-bit indexes packed at 2 bits.
  const uint8_t cmyk[] = {0x00, 0x40, 0x80, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(PrepareIndexTable(cmyk, 1, 4, false), 1);
  EXPECT_EQ(LookupRowOf(4, 1, 2, 2, {0x40}, 2), (std::vector<uint8_t>{0x1B, 0xFF}));
  ReleaseIndexTable(false);
  EXPECT_EQ(SelectDepthConverter(2, 8, 8), nullptr);
  EXPECT_EQ(SelectDepthConverter(3, 16, 8), nullptr);
  EXPECT_EQ(SelectDepthConverterFor(4, 12, 1), SelectLookup4(12, 1));
}

class SampledTable : public OutputTest {};

TEST_F(SampledTable, ProcedureRunOncePerCode) {
  const float decode[2] = {0, 1};
  const float ranges[8] = {0, 1, 0, 1, 0, 1, 0, 1};
  // A 1-bit image: two entries from the procedure at decode low and high.
  ASSERT_EQ(BuildSampledLookupTable(3, 1, ProcFromText("dup 0.5 mul 1 index 1 exch sub"), decode, ranges, false), 1);
  ASSERT_EQ(g_currentLookupTable.count, 2u);
  const uint8_t* e = g_currentLookupTable.entries;
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[1], 0);
  EXPECT_EQ(e[2], 255);
  EXPECT_EQ(e[3], 255) << "the top of the range gives 255";
  EXPECT_EQ(e[4], 128);
  EXPECT_EQ(e[5], 0);
  ReleaseLookupTable();
  // Results above and below the range are clamped first; a range other than [0 1] scales.
  const float wide[2] = {-1, 3};
  ASSERT_EQ(BuildSampledLookupTable(1, 2, ProcFromText("4 mul 2 sub"), decode, wide, false), 1);
  const uint8_t expected[4] = {0, 21, 106, 192};  // -2 clamped to -1, then -0.667, 0.667, 2
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_currentLookupTable.entries[i], expected[i]) << i;
  ReleaseLookupTable();
  // An error inside the procedure stays inside: the answer is 0.
  EXPECT_EQ(BuildSampledLookupTable(1, 8, ProcFromText("pop nosuchname"), decode, ranges, false), 0);
  EXPECT_EQ(BuildSampledLookupTable(1, 1, ProcFromText("pop (x)"), decode, ranges, false), 0);
}

}  // namespace
