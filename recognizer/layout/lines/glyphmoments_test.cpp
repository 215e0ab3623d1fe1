// Glyph moment features: the feature tables, the record of drawn glyphs,
// the hole and span features' empty forms, a one-row glyph and a glyph
// whose 16-bit band sum wraps.
#include "recognizer/layout/lines/glyphmoments.h"
#include "recognizer/layout/lines/glyphrecordfixture.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recognizer/testks/recenv.h"

namespace {

class GlyphMomentsTest : public RecTest {
 protected:
  // 32 rows of '#' ink; missing rows and columns are background.
  static kwGlyphRecord Record(const std::vector<std::string>& rows) {
    uint8_t pixels[kGlyphSize][kGlyphSize] = {};
    for (size_t y = 0; y < rows.size() && y < 32; ++y)
      for (size_t x = 0; x < rows[y].size() && x < 32; ++x) pixels[y][x] = rows[y][x] == '#';
    kwGlyphRecord record;
    EXPECT_EQ(BuildGlyphRecord(pixels, &record), kStatusOk);
    return record;
  }
  static std::vector<std::string> Rows(std::initializer_list<std::pair<std::pair<int, int>, std::string>> bands) {
    std::vector<std::string> rows(32, std::string(32, '.'));
    for (const auto& [range, row] : bands)
      for (int y = range.first; y <= range.second; ++y) rows[static_cast<size_t>(y)] = row;
    return rows;
  }
  static std::string Run(int from, int to) {
    std::string row(32, '.');
    for (int x = from; x < to; ++x) row[static_cast<size_t>(x)] = '#';
    return row;
  }
};

TEST_F(GlyphMomentsTest, FeatureTables) {
  const kwFeatureTables& t = FeatureTables();
  for (int l = 0; l < 34; ++l) {
    int32_t lo = 0, hi = 0;
    for (int c = 0; c < l; ++c) {
      lo += (c - 16) * (c - 16);
      hi += (c - 16) * (c - 17);
    }
    EXPECT_EQ(t.columnMoments[l] & 0xffff, lo) << l;
    EXPECT_EQ(t.columnMoments[l] >> 16, hi) << l;
  }
  for (int i : {0, 1, 2, 3, 4, 8, 9, 1443, 1444, 1499})
    EXPECT_EQ(t.isqrt[i], std::max(1, static_cast<int>(std::floor(std::sqrt(i))))) << i;
}

TEST_F(GlyphMomentsTest, GlyphRecord) {
  // A ring: rows 4-9, columns 10-16, a hole of 3 x 2.
  const kwGlyphRecord r =
      Record(Rows({{{4, 5}, Run(10, 16)}, {{6, 7}, "..........##...##"}, {{8, 9}, Run(10, 16)}}));
  EXPECT_EQ(r.firstRow, 4);
  EXPECT_EQ(r.lastRow, 9);
  EXPECT_EQ(r.weightedMass, 4 * 6 + 2 * 4 + 1);
  EXPECT_EQ(r.medianRow, 6);
  EXPECT_EQ(r.totalBits, 6);
  EXPECT_EQ(r.rowBits[6], 3);
  EXPECT_EQ(r.rowBits[4], 0);
  EXPECT_EQ(r.rowSpan[6], 7);
  EXPECT_EQ(r.edgeCounts[6], 4);
  EXPECT_EQ(r.clampedEdges[6][2], 15);
  EXPECT_EQ(r.clampedEdges[6][3], 17);
  EXPECT_EQ(r.totalSpan, 4 * 6 + 2 * 7);
}

TEST_F(GlyphMomentsTest, EmptyFormsAndTheOneRowGlyph) {
  struct Row {
    const char* name;
    std::vector<std::string> rows;
    bool holes, spans;
  };
  const std::vector<Row> rows = {
      // Solid runs, no hole: both empty forms.
      {"bar", Rows({{{8, 20}, Run(12, 18)}}), false, false},
      // Rows of two runs have spans beyond their ink.
      {"two strokes", Rows({{{6, 24}, "......####..........####"}}), false, true},
      {"ring", Rows({{{4, 7}, Run(8, 24)}, {{8, 20}, "........####........####"}, {{21, 24}, Run(8, 24)}}), true, true},
      // All ink in one row: V stays 1, the spread is 1, and all 13 come.
      {"one row", Rows({{{10, 10}, Run(5, 21)}}), false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kwGlyphRecord glyph = Record(row.rows);
    int16_t out[13] = {}, count = 0;
    ASSERT_EQ(ComputeGlyphMomentFeatures(glyph, FeatureTables(), out, &count), kStatusOk);
    EXPECT_EQ(count, 13);
    for (int i = 8; i < 11; ++i) EXPECT_EQ(out[i] == -32, !row.holes) << i;
    for (int i = 11; i < 13; ++i) EXPECT_EQ(out[i] == -32, !row.spans) << i;
  }
  kwGlyphRecord line = Record(Rows({{{10, 10}, Run(5, 21)}}));
  int16_t out[8] = {}, count = 0, sB = 0;
  ASSERT_EQ(GlyphInkMoments(line, FeatureTables(), out, &count, &sB), kStatusOk);
  EXPECT_EQ(sB, 1);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(line.rowCentreOffset, 0);
}

TEST_F(GlyphMomentsTest, ValuesOfDrawnGlyphs) {
  // The 13 values as a separate reckoning from the definitions gives them
  // (Python integers, 16-bit wrap and truncating division written out).
  auto rows = [](std::initializer_list<std::pair<int, std::string>> runs) {
    std::vector<std::string> out;
    for (const auto& [count, row] : runs)
      for (int i = 0; i < count; ++i) out.push_back(row);
    return out;
  };
  const std::string blank(32, '.');
  struct Row {
    const char* name;
    std::vector<std::string> glyph;
    std::vector<int16_t> features;
  };
  const std::vector<Row> table = {
      {"ring", rows({{4, blank}, {4, Run(8, 24)}, {13, "........####........####"}, {4, Run(8, 24)}}),
       {2, 3, -18, 0, 3, -9, 0, -6, 0, -7, -15, 0, -4}},
      {"E", rows({{5, blank}, {3, Run(6, 22)}, {6, "......###"}, {3, Run(6, 20)}, {6, "......###"}, {3, Run(6, 22)}}),
       {-17, 2, -32, 0, 3, -19, 0, -6, -32, -32, -32, -32, -32}},
      {"b", rows({{2, blank}, {12, "....####"}, {3, "....#################"}, {8, "....####........#####"},
                  {3, "....#################"}}),
       {-13, 19, -23, 0, 20, -31, -14, 11, -10, 6, -17, -9, 13}},
      {"two strokes", rows({{10, blank}, {9, "..####..................#####"}}),
       {-21, 206, 30, 0, 3, -7, 0, 0, -32, -32, -32, 0, -4}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    kwGlyphRecord glyph = Record(row.glyph);
    int16_t out[13] = {}, count = 0;
    ASSERT_EQ(ComputeGlyphMomentFeatures(glyph, FeatureTables(), out, &count), kStatusOk);
    EXPECT_EQ(std::vector<int16_t>(out, out + 13), row.features);
  }
}

TEST_F(GlyphMomentsTest, TooLittleInkForHoleScaling) {
  // Two ink pixels that the record says enclose background: N / 4 is 0.
  kwGlyphRecord glyph = Record(Rows({{{3, 3}, Run(4, 6)}}));
  glyph.rowBits[3] = 1;
  glyph.totalBits = 1;
  int16_t out[3] = {}, count = 0;
  ASSERT_EQ(GlyphHoleMoments(glyph, out, &count, 1), kStatusOk);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::vector<int16_t>(out, out + 3), (std::vector<int16_t>{-32, -32, -32}));
}

TEST_F(GlyphMomentsTest, WrappedBandSumGivesNoFeatures) {
  // Full rows far below the median: the outer bottom band's 16-bit sum of
  // ink times half the squared distance passes 32767 and turns negative.
  kwGlyphRecord glyph = Record(Rows({{{0, 9}, Run(0, 32)}, {{27, 31}, Run(0, 32)}}));
  ASSERT_EQ(glyph.medianRow, 7);
  int16_t out[13] = {}, count = -1;
  EXPECT_EQ(ComputeGlyphMomentFeatures(glyph, FeatureTables(), out, &count), kStatusBadArgument);
  EXPECT_EQ(count, 0);
  // The same ink nearer the median stays within 16 bits.
  kwGlyphRecord near = Record(Rows({{{0, 9}, Run(0, 32)}, {{14, 18}, Run(0, 32)}}));
  EXPECT_EQ(ComputeGlyphMomentFeatures(near, FeatureTables(), out, &count), kStatusOk);
  EXPECT_EQ(count, 13);
}

}  // namespace
