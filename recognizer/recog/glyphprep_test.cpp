// Glyph preparation: clean-up, thickening, run edges, the
// feature tables and the slant normalisation's stated cases.
#include "recognizer/recog/glyphprep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "recognizer/recog/featurefixture.h"
#include "recognizer/recog/featuretables.h"
#include "recognizer/recog/glyphslant.h"
#include "recognizer/testks/recenv.h"

using namespace featurefixture;

namespace {

class GlyphPrepTest : public RecTest {};

TEST_F(GlyphPrepTest, IsolatedPixelsAndThickening) {
  struct Row {
    const char* what;
    std::vector<std::string> in;
    bool clean;  // only the clean-up step
    std::vector<std::string> out;
  };
  const std::vector<Row> rows = {
      {"isolated pixel goes", {"....", ".#..", "...."}, true, {"....", "....", "...."}},
      {"diagonal pair stays", {"....", ".#..", "..#."}, true, {"....", ".#..", "..#."}},
      {"pixel in row 0 without neighbours goes", {"#..."}, true, {"...."}},
      {"vertical stroke: two wide, one row longer",
       {"..#...", "..#...", "..#...", "......"},
       false,
       {"..##..", "..##..", "..##..", "..##.."}},
      {"2 x 2 block unchanged", {"......", "..##..", "..##..", "......"}, false,
       {"......", "..##..", "..##..", "......"}},
  };
  for (const Row& row : rows) {
    uint32_t g[32], want[32];
    Draw(g, row.in);
    Draw(want, row.out);
    if (row.clean)
      RemoveIsolatedPixels(g);
    else
      ThickenThinStrokes(g);
    EXPECT_EQ(Picture(g), Picture(want)) << row.what;
  }
}

TEST_F(GlyphPrepTest, ThinRow31TakesOnlyWhatComesFromAbove) {
  uint32_t g[32];
  Draw(g, {"....#"}, 30);
  g[31] = 0;
  ThickenThinStrokes(g);
  EXPECT_EQ(Picture(g)[30].substr(0, 6), "....##");
  EXPECT_EQ(Picture(g)[31].substr(0, 6), "....##");
  uint32_t h[32];
  Draw(h, {"#..."}, 31);
  ThickenThinStrokes(h);
  EXPECT_EQ(Picture(h)[31].substr(0, 4), "#...");
}

TEST_F(GlyphPrepTest, RowTransitions) {
  auto ctx = NewContext();
  struct Row {
    std::string art;
    std::vector<int> edges;
  };
  const std::vector<Row> rows = {
      {"..###...#", {2, 5, 8, 9}},
      {std::string(29, '.') + "###", {29, 32}},
      {"#" + std::string(30, '.') + "#", {0, 1, 31, 32}},
      {std::string(32, '#'), {0, 32}},
      {"", {}},
  };
  for (const Row& row : rows) {
    uint32_t g[32];
    Draw(g, {row.art}, 5);
    int8_t edges[32][32] = {}, counts[32] = {};
    int16_t first = 0, last = 0;
    RowTransitions(ctx->tables, g, edges, counts, &first, &last);
    std::vector<int> got(edges[5], edges[5] + counts[5]);
    EXPECT_EQ(got, row.edges) << row.art;
    EXPECT_EQ(first, row.edges.empty() ? 32 : 5);
    EXPECT_EQ(last, row.edges.empty() ? 0 : 5);
  }
  uint32_t top[32] = {};
  top[0] = 1u << 20;
  int8_t edges[32][32] = {}, counts[32] = {};
  int16_t first = 0, last = 0;
  RowTransitions(ctx->tables, top, edges, counts, &first, &last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);  // searched down to row 1 only
}

TEST_F(GlyphPrepTest, FeatureTables) {
  kwFeatureTables t{};
  ASSERT_EQ(InitFeatureTables(&t), kStatusOk);
  for (int i : {0, 1, 7, 2047, 2048, 4095}) {
    int n = 0;
    for (int b = 0; b <= 10; ++b) n += (i >> b) & 1;
    EXPECT_EQ(t.bitCount[i], n) << i;
  }
  EXPECT_EQ(t.lowMask[0], 0);
  EXPECT_EQ(t.lowMask[12], 4095);
  for (int j : {0, 1, 3, 4, 99, 100, 1499}) EXPECT_EQ(t.isqrt[j], std::max(1, static_cast<int>(std::sqrt(j)))) << j;
  EXPECT_EQ(t.sums[33], 528);
  for (int l : {0, 1, 5, 33}) {
    EXPECT_EQ(t.runSums[l] >> 18, l);
    EXPECT_EQ(t.runSums[l] & 0x3FFFF, l * (l - 1) / 2);
  }
  // A run of columns 4..9: 6 pixels, column sum 39.
  EXPECT_EQ((t.runSums[10] - t.runSums[4]) >> 18, 6);
  EXPECT_EQ((t.runSums[10] - t.runSums[4]) & 0x3FFFF, 39);
  for (int m : {-599, -100, -1, 0, 1, 2, 4, 100, 500, 598}) {
    const int want = m == 0 ? 0 : (m > 0 ? 1 : -1) * static_cast<int>(2.2 * std::sqrt(std::abs(m)));
    EXPECT_EQ(t.signedRoots[m + 599], want) << m;
  }
  EXPECT_EQ(t.centredSquares[0], 64);
  EXPECT_EQ(t.centredSquares[8], 0);
  EXPECT_EQ(t.squareSums[3], 14);
  EXPECT_EQ(t.squareSums[31], 10416);
  EXPECT_EQ(t.limited[3][0], 3 - 8);
  EXPECT_EQ(t.limited[3][12], 0);
  EXPECT_EQ(t.limited[12][15], 4);
  EXPECT_EQ(t.limited[12][5], 0);
  EXPECT_EQ(t.byteCounts[0x81], 2);
  EXPECT_EQ(t.bytePositions[0x81][0], 0);
  EXPECT_EQ(t.bytePositions[0x81][1], 7);
}

TEST_F(GlyphPrepTest, BlankGlyphIs9012) {
  auto ctx = NewContext();
  uint32_t g[32] = {};
  EXPECT_EQ(PrepareNetFeatures(*ctx, g), kStatusBadArgument);
  g[12] = 1u << 12;  // one isolated pixel: blank after the clean-up
  EXPECT_EQ(PrepareNetFeatures(*ctx, g), kStatusBadArgument);
}

TEST_F(GlyphPrepTest, ShearClasses) {
  struct Row {
    int16_t slant, shearClass;
  };
  for (const Row& row : std::vector<Row>{{0, 0}, {8, 0}, {-8, 0}, {9, 1}, {10, 1}, {-9, 1}, {-10, 1}, {11, 2},
                                         {12, 2}, {13, 3}, {36, 14}, {37, 15}, {38, 15}, {39, 15}, {200, 15},
                                         {-38, 15}, {-200, 15}})
    EXPECT_EQ(ShearClass(row.slant), row.shearClass) << row.slant;
  struct ShiftRow {
    int16_t shearClass;
    int beyond;
    int16_t shift;
  };
  for (const ShiftRow& row : std::vector<ShiftRow>{{1, 0, 1}, {1, 3, 2}, {1, 23, 8}, {1, 24, 8}, {1, 40, 8},
                                                   {4, 22, 11}, {4, 23, 2}, {4, 30, 2}, {15, 6, 9}, {15, 22, 27},
                                                   {15, 23, 0}, {15, 29, 0}, {12, 23, 1}, {8, 0, 2}})
    EXPECT_EQ(ShearShift(row.shearClass, row.beyond), row.shift) << row.shearClass << " " << row.beyond;
  EXPECT_EQ(ShearHalfWidth(1), 4);
  EXPECT_EQ(ShearHalfWidth(2), 3);
  EXPECT_EQ(ShearHalfWidth(4), 3);
  EXPECT_EQ(ShearHalfWidth(5), 1);
}

TEST_F(GlyphPrepTest, SlantFromMoments) {
  struct Row {
    int32_t N, Sx, Sy, Sxy, Q;
    int16_t slant;
  };
  const std::vector<Row> rows = {
      {241, 3720, 3720, 57660, 2, 100 * (241 * 57660 - 3720 * 3720) / (3 * (241 * 2 * 2 - 3720 * 3720))},
      {10, 0, 0, 0, 1, 0},
      {1, 0, 2, 0, 2, 0},        // 2 N Q = Sy^2: denominator 0 gives slant 0
      {4, 0, 4, 5, 2, 0},        // 2 N Q = Sy^2 = 16
      {5, 10, 10, 30, 20, 100 * (150 - 100) / (3 * (200 - 100))},
      {5, 10, 10, 10, 20, 100 * (50 - 100) / (3 * (200 - 100))},  // truncated toward zero
      // 100 N Sxy = 4,000,000,000 wraps to -294,967,296; / 6,000 = -49,161,
      // which as int16 is 16,375 (the unwrapped 666,666 would give 11,306).
      {1000, 0, 0, 40000, 1, 16375},
  };
  for (const Row& row : rows)
    EXPECT_EQ(SlantFromMoments(row.N, row.Sx, row.Sy, row.Sxy, row.Q), row.slant) << row.N << " " << row.Q;
}

// A tall bar of columns 14-15 over all rows, edges set by hand: the shear of
// a given slant with the centroid on row 15 and the span centre at 16.
void ShearBar(FeatureContext& ctx, int16_t slant, int widthColumns, int left = 14) {
  kwGlyphRecord& g = ctx.glyph;
  for (int r = 0; r < 32; ++r) {
    g.rows[r] = 0;
    for (int x = left; x < left + widthColumns; ++x) g.rows[r] |= 1u << (31 - x);
    g.edgeCounts[r] = 2;
    g.edges[r][0] = static_cast<int8_t>(left);
    g.edges[r][1] = static_cast<int8_t>(left + widthColumns);
  }
  g.firstRow = 0;
  g.lastRow = 31;
  g.slant = slant;
  g.centroidRow = 15;
  g.spanCentre = 16;
  ShearGlyphRows(ctx);
}

TEST_F(GlyphPrepTest, ShearRowsAroundTheBand) {
  auto ctx = NewContext();
  ShearBar(*ctx, 10, 2);  // class 1, k = 4
  const kwGlyphRecord& g = ctx->glyph;
  for (int r = 12; r <= 18; ++r) EXPECT_EQ(g.edges[r][0], 14) << r;
  EXPECT_EQ(g.edges[11][0], 15);  // above the band: right by 1
  EXPECT_EQ(g.edges[19][0], 13);  // below: left by 1
  EXPECT_EQ(g.edges[8][0], 14 + 2);
  EXPECT_EQ(g.edges[0][0], 14 + 4);   // 11 rows beyond the band: shifts[11] = 4
  EXPECT_EQ(g.edges[31][0], 14 - 4);  // 12 rows beyond: shifts[12] = 4
  EXPECT_EQ(g.rows[11], g.rows[12] >> 1);
  EXPECT_EQ(g.rows[19], g.rows[12] << 1);
  EXPECT_EQ(g.clampedEdges[11][0], 15);
  // A negative slant shears the other way.
  ShearBar(*ctx, -10, 2);
  EXPECT_EQ(ctx->glyph.edges[11][0], 13);
  EXPECT_EQ(ctx->glyph.edges[19][0], 15);
  // A slant of 8 leaves the rows.
  ShearBar(*ctx, 8, 2);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(ctx->glyph.edges[r][0], 14) << r;
  // A glyph not tall (3 w >= 2 h, w = last edge - first edge + 1) is never
  // sheared: 21 columns give w = 22 and 66 >= 64; 20 columns are sheared.
  ShearBar(*ctx, 38, 21, 2);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(ctx->glyph.edges[r][0], 2) << r;
  ShearBar(*ctx, 38, 20, 2);
  EXPECT_EQ(ctx->glyph.edges[14][0], 4);  // class 15, k = 1: shifts[0] = 2
  EXPECT_EQ(ctx->glyph.edges[11][0], 7);  // shifts[3] = 5
}

TEST_F(GlyphPrepTest, ShearPastTheTableTakesTheLastShift) {
  auto ctx = NewContext();
  kwGlyphRecord& g = ctx->glyph;
  for (int r = 0; r < 32; ++r) {
    g.edgeCounts[r] = 2;
    g.edges[r][0] = 14;
    g.edges[r][1] = 16;
    g.rows[r] = 3u << 16;
  }
  g.firstRow = 0;
  g.lastRow = 31;
  g.slant = 10;
  g.centroidRow = 2;  // band edge at row 6: rows 30 and 31 are 24 and 25 beyond it
  g.spanCentre = 16;
  ShearGlyphRows(*ctx);
  EXPECT_EQ(g.edges[29][0], 14 - 8);
  EXPECT_EQ(g.edges[30][0], 14 - 8);
  EXPECT_EQ(g.edges[31][0], 14 - 8);
}

// Moments of a pixel list reckoned directly.
struct Moments {
  int32_t N = 1, Sx = 0, Sy = 0, Sxy = 0, Q = 1;
};
Moments Reckon(const uint32_t rows[32]) {
  Moments m;
  for (int r = 0; r < 32; ++r) {
    int mass = 0;
    for (int x = 0; x < 32; ++x)
      if (rows[r] & (1u << (31 - x))) {
        ++m.N;
        ++mass;
        m.Sx += x;
        m.Sy += r;
        m.Sxy += r * x;
      }
    m.Q += mass * ((r * r) >> 1);
  }
  return m;
}

TEST_F(GlyphPrepTest, BarMeasuresAndNormalises) {
  // A 12 x 20 bar: rows 6-25, columns 10-21.
  auto ctx = NewContext();
  uint32_t g[32] = {};
  Box(g, 6, 26, 10, 22);
  const Moments m = Reckon(g);
  ASSERT_EQ(PrepareNetFeatures(*ctx, g), kStatusOk);
  const kwGlyphRecord& r = ctx->glyph;
  const int64_t num = 100 * (static_cast<int64_t>(m.N) * m.Sxy - static_cast<int64_t>(m.Sx) * m.Sy);
  const int64_t den = 3 * (static_cast<int64_t>(m.N) * 2 * m.Q - static_cast<int64_t>(m.Sy) * m.Sy);
  EXPECT_EQ(r.slant, num / den);
  EXPECT_EQ(r.weightedMass, 241);
  EXPECT_EQ(r.rowMass[6], 12);
  EXPECT_EQ(r.rowSpan[6], 12);
  EXPECT_EQ(r.totalSpan, 240);
  EXPECT_EQ(r.totalBits, 0);
  EXPECT_EQ(r.centroidColumn, 3720 / 241);
  EXPECT_EQ(r.centroidRow, 3720 / 241);
  EXPECT_EQ(r.spanCentre, 3720 / 240);  // 15: the edges move right by 1
  // Mass reaches 120 after 10 rows: row 15.
  EXPECT_EQ(r.medianRow, 15);
  EXPECT_EQ(r.edges[6][0], 11);
  EXPECT_EQ(r.edges[6][1], 23);
  EXPECT_EQ(r.inkLeft, 11);
  EXPECT_EQ(r.inkRight, 22);
  EXPECT_EQ(r.inkWidth, 12);
  EXPECT_EQ(r.inkHeight, 20);
  // Right aligned: t = 15 + 22 - 47 = -10, columns 20-31.
  EXPECT_EQ(r.rows[6], 0xFFFu);
  EXPECT_EQ(r.plainRows[6], g[6]);
}

TEST_F(GlyphPrepTest, SlantedStrokeIsStraightened) {
  // A stroke 3 wide leaning right by one column every two rows.
  auto ctx = NewContext();
  uint32_t g[32] = {};
  for (int r = 2; r < 30; ++r) Box(g, r, r + 1, 4 + r / 2, 7 + r / 2);
  const Moments m = Reckon(g);
  ASSERT_EQ(PrepareNetFeatures(*ctx, g), kStatusOk);
  const int64_t num = 100 * (static_cast<int64_t>(m.N) * m.Sxy - static_cast<int64_t>(m.Sx) * m.Sy);
  const int64_t den = 3 * (static_cast<int64_t>(m.N) * 2 * m.Q - static_cast<int64_t>(m.Sy) * m.Sy);
  EXPECT_EQ(ctx->glyph.slant, num / den);
  EXPECT_GT(ctx->glyph.slant, 8);
  // The lean is taken out: the top and bottom rows' left edges come closer.
  const int before = (4 + 29 / 2) - (4 + 2 / 2);
  const int after = ctx->glyph.edges[29][0] - ctx->glyph.edges[2][0];
  EXPECT_LT(std::abs(after), before);
  for (int r = 0; r < 32; ++r)
    for (int x = 0; x < ctx->glyph.edgeCounts[r]; ++x) {
      EXPECT_GE(ctx->glyph.clampedEdges[r][x], 0);
      EXPECT_LE(ctx->glyph.clampedEdges[r][x], 32);
    }
}

TEST_F(GlyphPrepTest, GapRowTakesTheRowAboveAsSpan) {
  // An i: a dot of rows 4-6, a gap of rows 7-8, a stem of rows 9-25, columns 14-16.
  auto ctx = NewContext();
  uint32_t g[32] = {};
  Box(g, 4, 7, 14, 17);
  Box(g, 9, 26, 14, 17);
  ASSERT_EQ(PrepareNetFeatures(*ctx, g), kStatusOk);
  const kwGlyphRecord& r = ctx->glyph;
  EXPECT_EQ(r.rowMass[7], 0);
  EXPECT_EQ(r.rowSpan[7], 17);  // columns 0 .. 16 of the row above's last edge
  EXPECT_EQ(r.rowSpan[6], 3);
  EXPECT_EQ(r.totalSpan, 20 * 3 + 2 * 17);
  EXPECT_EQ(r.firstRow, 4);
  EXPECT_EQ(r.lastRow, 25);
}

TEST_F(GlyphPrepTest, ClampKeepsEdgesInTheGlyph) {
  // Ink at both borders, slanted: whatever the shear, clamped edges stay in 0..32.
  auto ctx = NewContext();
  uint32_t g[32] = {};
  for (int r = 0; r < 32; ++r) Box(g, r, r + 1, r < 16 ? 0 : 29, r < 16 ? 3 : 32);
  ASSERT_EQ(PrepareNetFeatures(*ctx, g), kStatusOk);
  for (int r = 0; r < 32; ++r)
    for (int x = 0; x < ctx->glyph.edgeCounts[r]; ++x) {
      EXPECT_GE(ctx->glyph.clampedEdges[r][x], 0) << r;
      EXPECT_LE(ctx->glyph.clampedEdges[r][x], 32) << r;
    }
  EXPECT_GE(ctx->glyph.inkLeft, 0);
  EXPECT_LE(ctx->glyph.inkRight, 31);
}

}  // namespace
