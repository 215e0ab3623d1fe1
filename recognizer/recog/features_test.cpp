// The feature registry and its groups: the registry's rows, group caching,
// no allocation per glyph, hand-worked values of a bar and an i, the
// profile and stroke structure of an O and a V, and the stated cases of the
// stroke and shape features.
#include "recognizer/recog/features.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "recognizer/framework/recstate.h"
#include "recognizer/recog/featurefixture.h"
#include "recognizer/recog/glyphprep.h"
#include "recognizer/recog/profilefeatures.h"
#include "recognizer/recog/shapefeatures.h"
#include "recognizer/recog/strokefeatures.h"
#include "recognizer/testks/recenv.h"

using namespace featurefixture;

namespace {

std::atomic<uint64_t> gAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class FeaturesTest : public RecTest {
 protected:
  // Values of features [first, first + n) of the prepared glyph.
  static std::vector<int16_t> Values(FeatureContext& ctx, int16_t first, int16_t n) {
    std::vector<int16_t> out;
    for (int16_t f = first; f < first + n; ++f) {
      int16_t v = 0;
      EXPECT_EQ(GetNetFeature(ctx, f, &v), kStatusOk) << f;
      out.push_back(v);
    }
    return out;
  }
  static void Prepare(FeatureContext& ctx, const uint32_t rows[32]) { ASSERT_EQ(PrepareNetFeatures(ctx, rows), kStatusOk); }
};

TEST_F(FeaturesTest, RegistryRows) {
  struct Row {
    int16_t number;
    const char* name;
    int16_t group, index;
  };
  const std::vector<Row> rows = {
      {0, "0", 0, 0},        {12, "12", 0, 12},     {13, "13", 1, 0},     {14, "14", 2, 0},     {16, "16", 2, 2},
      {17, "17", 3, 0},      {20, "20", 3, 3},      {21, "21", 4, 0},     {27, "27", 4, 6},     {28, "28", 5, 0},
      {30, "30", 5, 2},      {31, "31", 6, 0},      {79, "79", 6, 48},    {80, "80", 7, 0},     {92, "92", 7, 12},
      {93, "93", 8, 0},      {130, "130", 8, 37},   {131, "131", 9, 0},   {135, "135", 9, 4},   {136, "136", 10, 0},
      {138, "138", 10, 2},   {139, "139", 11, 0},   {158, "158", 11, 19}, {159, "159", 12, 0},  {168, "168", 12, 9},
      {169, "169", 13, 0},   {189, "189", 13, 20},  {190, "190", 14, 0},  {201, "201", 14, 11}, {202, "202", 15, 0},
      {259, "259", 15, 57},
  };
  for (const Row& row : rows) {
    const kwFeatureEntry* e = NetFeatureEntry(row.number);
    ASSERT_NE(e, nullptr) << row.number;
    EXPECT_STREQ(e->name, row.name);
    EXPECT_EQ(e->group, row.group) << row.number;
    EXPECT_EQ(e->index, row.index) << row.number;
  }
  EXPECT_EQ(NetFeatureEntry(-1), nullptr);
  EXPECT_EQ(NetFeatureEntry(260), nullptr);
  int16_t total = 0;
  for (int16_t g = 0; g < kFeatureGroups; ++g) {
    EXPECT_EQ(NetFeatureGroup(g)->first, total) << g;
    total = static_cast<int16_t>(total + NetFeatureGroup(g)->count);
  }
  EXPECT_EQ(total, 260);
  auto ctx = NewContext();
  int16_t v = 5;
  EXPECT_EQ(GetNetFeature(*ctx, 260, &v), kStatusBadArgument);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(NetFeatureGroupValue(*ctx, 2, 3, &v), kStatusBadArgument);
}

TEST_F(FeaturesTest, GroupComputedOncePerGlyph) {
  auto ctx = NewContext();
  uint32_t g[32] = {};
  Box(g, 6, 26, 10, 22);
  Prepare(*ctx, g);
  // Features 0-79 were asked once by the preparation.
  EXPECT_EQ(ctx->computations[6], 1u);
  EXPECT_EQ(ctx->computations[9], 0u);
  int16_t a = 0, b = 0;
  ASSERT_EQ(GetNetFeature(*ctx, 131, &a), kStatusOk);
  ASSERT_EQ(GetNetFeature(*ctx, 131, &b), kStatusOk);
  ASSERT_EQ(GetNetFeature(*ctx, 133, &b), kStatusOk);
  EXPECT_EQ(ctx->computations[9], 1u);
  ASSERT_EQ(GetNetFeature(*ctx, 40, &b), kStatusOk);
  EXPECT_EQ(ctx->computations[6], 1u);
  Prepare(*ctx, g);
  ASSERT_EQ(GetNetFeature(*ctx, 131, &b), kStatusOk);
  EXPECT_EQ(ctx->computations[9], 2u);
  EXPECT_EQ(ctx->computations[6], 2u);
  EXPECT_EQ(a, b);
  // Index -1 forgets one group.
  int16_t ignored;
  NetFeatureGroupValue(*ctx, 9, -1, &ignored);
  ASSERT_EQ(GetNetFeature(*ctx, 132, &b), kStatusOk);
  EXPECT_EQ(ctx->computations[9], 3u);
  // A glyph that fails its preparation leaves no values of the one before.
  uint32_t blank[32] = {};
  EXPECT_EQ(PrepareNetFeatures(*ctx, blank), kStatusBadArgument);
  for (int16_t g = 0; g < kFeatureGroups; ++g) EXPECT_FALSE(ctx->computed[g]) << g;
}

// Glyphs of a few shapes at a few places, for the loops below.
void VariedGlyph(int k, uint32_t g[32]) {
  for (int r = 0; r < 32; ++r) g[r] = 0;
  const int dx = k % 7, dy = k % 5;
  switch (k % 4) {
    case 0:
      Box(g, 4 + dy, 26 + dy, 8 + dx, 18 + dx);
      break;
    case 1:
      Box(g, 3 + dy, 25 + dy, 6 + dx, 20 + dx);
      for (int r = 7 + dy; r < 21 + dy; ++r) g[r] &= ~(((1u << 8) - 1) << (31 - (16 + dx)));
      break;
    case 2:
      for (int r = 2; r < 28; ++r) Box(g, r, r + 1, 3 + r / 2 + dx / 2, 7 + r / 2 + dx / 2);
      break;
    default:
      for (int r = 0; r < 14; ++r) {
        Box(g, 4 + r + dy, 5 + r + dy, 4 + r, 8 + r);
        Box(g, 4 + r + dy, 5 + r + dy, 24 - r, 28 - r);
      }
      break;
  }
}

TEST_F(FeaturesTest, ServerContextIsNewAfterReset) {
  FeatureContext& ctx = ServerFeatureContext();
  uint32_t g[32] = {};
  Box(g, 6, 26, 10, 22);
  Prepare(ctx, g);
  EXPECT_EQ(ctx.computations[0], 1u);
  ResetRecognizerState();
  EXPECT_EQ(&ServerFeatureContext(), &ctx);
  EXPECT_EQ(ctx.computations[0], 0u);
  EXPECT_TRUE(ctx.tables.built);
}

TEST_F(FeaturesTest, NoAllocationPerGlyph) {
  auto ctx = NewContext();
  uint32_t g[32];
  int16_t v;
  for (int k = 0; k < 20; ++k) {
    VariedGlyph(k, g);
    PrepareNetFeatures(*ctx, g);
    for (int16_t f = 0; f < 260; ++f) GetNetFeature(*ctx, f, &v);
  }
  const uint64_t before = gAllocations.load();
  for (int k = 0; k < 1000; ++k) {
    VariedGlyph(k, g);
    PrepareNetFeatures(*ctx, g);
    for (int16_t f = 0; f < 260; ++f) GetNetFeature(*ctx, f, &v);
  }
  EXPECT_EQ(gAllocations.load(), before);
}

TEST_F(FeaturesTest, ShapeFeaturesWithoutStrokeLinksFirst) {
  // 202-259 asked before 190-201 give what they give after them, also when
  // the records of the glyph before would be stale.
  auto first = NewContext(), second = NewContext();
  uint32_t g[32], other[32];
  for (int k = 0; k < 12; ++k) {
    VariedGlyph(k, g);
    VariedGlyph(k + 1, other);
    if (PrepareNetFeatures(*first, g) != kStatusOk) continue;
    const std::vector<int16_t> linkFirst = Values(*first, 190, 12);
    std::vector<int16_t> shapeAfter(58);
    Status s1 = kStatusOk;
    for (int16_t f = 202; f < 260; ++f) s1 = GetNetFeature(*first, f, &shapeAfter[static_cast<size_t>(f - 202)]);
    ASSERT_EQ(PrepareNetFeatures(*second, other), kStatusOk);
    (void)Values(*second, 190, 12);
    ASSERT_EQ(PrepareNetFeatures(*second, g), kStatusOk);
    // Run-structure features re-analyse; shape features still see this glyph's pairing.
    (void)Values(*second, 169, 21);
    std::vector<int16_t> shapeFirst(58);
    Status s2 = kStatusOk;
    for (int16_t f = 202; f < 260; ++f) s2 = GetNetFeature(*second, f, &shapeFirst[static_cast<size_t>(f - 202)]);
    EXPECT_EQ(s1, s2) << k;
    EXPECT_EQ(shapeFirst, shapeAfter) << k;
    EXPECT_EQ(Values(*second, 190, 12), linkFirst) << k;
  }
}

TEST_F(FeaturesTest, HandWorkedBar) {
  // 12 x 20: rows 6-25, columns 10-21; after centring edges 11 and 23.
  auto ctx = NewContext();
  uint32_t g[32] = {};
  Box(g, 6, 26, 10, 22);
  Prepare(*ctx, g);
  EXPECT_EQ(Values(*ctx, 14, 3), (std::vector<int16_t>{-20, -20, -20}));
  // f - XL = 0, XR - b + 1 = 22 - 23 + 1, spans 12 of W = 12.
  EXPECT_EQ(Values(*ctx, 17, 4), (std::vector<int16_t>{-32, -32, 32, 32}));
  // H = 20: c = 4, a = 8; bands of 5, 5, 4, 5, 5 rows of span 12 in 240.
  EXPECT_EQ(Values(*ctx, 21, 7), (std::vector<int16_t>{0, 0, 25 - 32, 0, 0, -32, 0}));
  // Right aligned to columns 20-31; upper ends in row 6; c = 4: zone 0 columns
  // 20-23, zone 2 28-31, zone 1 columns 15-18 of the unaligned extent.
  EXPECT_EQ(Values(*ctx, 28, 3), (std::vector<int16_t>{-20, -32, -20}));
  const std::vector<int16_t> grid = Values(*ctx, 31, 49);
  // Every cell 5 rows x 4 columns: ink 20 of S = 240, s = 30, P = 21.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(grid[static_cast<size_t>(k)], 21 - 32) << k;
  EXPECT_EQ(grid[12], ((12 - 20) * 16 / 20) * 3 + 5);
  EXPECT_EQ(grid[13], 0);
  EXPECT_EQ(grid[14], ((0 + 25) >> 2) - 12);
  EXPECT_EQ(grid[15], -32);
  EXPECT_EQ(grid[16], (0 - 90) >> 2);
  EXPECT_EQ(grid[17], -32);
  EXPECT_EQ(grid[18], -37);
  EXPECT_EQ(grid[19], 8 * 240 / 20 - 50);
  EXPECT_EQ(grid[20], 0);
  EXPECT_EQ(grid[24], ((48 * -48) >> 7) + 32);
  // Cell 0 (rows 6-10, columns 28-31): run ends 5, edges 4 (row 6), any 8;
  // w AND NOT (w << 1) holds column 31, and with the upper edge it is C2.
  EXPECT_EQ(grid[25], (5 - 4) * 32 / 8);
  EXPECT_EQ(grid[26], (0 - 1) * 32 / 8);
  // Cell 1 (columns 24-27): only the upper edge.
  EXPECT_EQ(grid[27], -32);
  EXPECT_EQ(grid[28], 0);
  // Cell 2 (columns 20-23): w AND NOT (w >> 1) holds column 20, with the
  // upper edge C1.
  EXPECT_EQ(grid[29], 4);
  EXPECT_EQ(grid[30], 4);
  // Cell 9 (rows 20-24): run ends only; row 25 lies in no zone.
  EXPECT_EQ(grid[43], 32);
  EXPECT_EQ(grid[44], 0);
  // A bar: one trace pair, no start or end counted, empty zone counters.
  int16_t v;
  ASSERT_EQ(GetNetFeature(*ctx, 190, &v), kStatusOk);
  EXPECT_EQ(ctx->strokes.count, 2);
  EXPECT_EQ(ctx->strokes.records[0].topPartner, 1);
  EXPECT_EQ(Values(*ctx, 190, 12), (std::vector<int16_t>{0, 0, 0, 0, 0, 0, -26, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ctx->profiles.starts[6], 1);
  EXPECT_EQ(ctx->profiles.ends[25], 1);
}

TEST_F(FeaturesTest, HandWorkedDottedI) {
  // Dot rows 8-10, gap rows 11-12, stem rows 13-25, columns 14-16.
  auto ctx = NewContext();
  uint32_t g[32] = {};
  Box(g, 8, 11, 14, 17);
  Box(g, 13, 26, 14, 17);
  Prepare(*ctx, g);
  const kwGlyphRecord& r = ctx->glyph;
  // Spans: 16 rows of 3 and two gap rows of 17 (columns 0-16): column sums
  // 16 x 45 + 2 x 136 = 992 over 82 give the span centre 12.
  EXPECT_EQ(r.totalSpan, 82);
  EXPECT_EQ(r.spanCentre, 12);
  // slant = 100 (49 x 45 x 274 - 720 x 822) / (3 (49 x 2 x 7669 - 822^2)).
  EXPECT_EQ(r.slant, 100 * (49 * 45 * 274 - 720 * 822) / (3 * (49 * 2 * 7669 - 822 * 822)));
  EXPECT_EQ(r.edges[8][0], 18);
  EXPECT_EQ(r.inkWidth, 3);
  EXPECT_EQ(Values(*ctx, 13, 1), (std::vector<int16_t>{5}));
  EXPECT_EQ(Values(*ctx, 14, 3), (std::vector<int16_t>{-20, -20, -20}));
  // Middle rows 12-21 hold the gap row 12 with edges 0: b = 0, smallest span 0.
  EXPECT_EQ(Values(*ctx, 17, 4), (std::vector<int16_t>{-32, 127, -32, 32}));
  // Upper ends at rows 8 and 13 of columns 29-31; c = 1.
  EXPECT_EQ(Values(*ctx, 28, 3), (std::vector<int16_t>{-8, -32, -8}));
  const std::vector<int16_t> grid = Values(*ctx, 31, 49);
  // Zones of rows 8-12, 12-16, 16-20, 20-24; one column each: ink 3, 4, 5, 5; s = 6.
  const std::vector<int16_t> want = {-16, -16, -16, -11, -11, -11, -6, -6, -6, -6, -6, -6};
  EXPECT_EQ(std::vector<int16_t>(grid.begin(), grid.begin() + 12), want);
  EXPECT_EQ(grid[12], ((3 - 18) * 16 / 18) * 3 + 5);
  EXPECT_EQ(grid[19], 8 * 51 / 18 - 50);
}

TEST_F(FeaturesTest, RingStructure) {
  // An O: rows 8-23, columns 10-21, 3 thick.
  auto ctx = NewContext();
  uint32_t g[32] = {};
  Box(g, 8, 24, 10, 22);
  for (int r = 11; r < 21; ++r) g[r] &= ~(((1u << 6) - 1) << (31 - 18));
  Prepare(*ctx, g);
  // The hole: rows 11-20, columns 13-18.
  EXPECT_EQ(ctx->glyph.rowBits[12], 6);
  EXPECT_EQ(ctx->glyph.rowBits[10], 0);
  EXPECT_EQ(ctx->glyph.totalBits, 60);
  int16_t v;
  ASSERT_EQ(GetNetFeature(*ctx, 190, &v), kStatusOk);
  const kwGlyphProfiles& p = ctx->profiles;
  int splits = 0, merges = 0, starts = 0, ends = 0;
  for (int row = 0; row < 32; ++row) {
    splits += p.splits[row];
    merges += p.merges[row];
    starts += p.starts[row];
    ends += p.ends[row];
  }
  EXPECT_EQ(splits, 1);
  EXPECT_EQ(p.splits[11], 1);
  EXPECT_EQ(merges, 1);
  EXPECT_EQ(p.merges[21], 1);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(p.flags[11][2] & kRunSplit, kRunSplit);
  EXPECT_EQ(p.offsets[11][2], 64);
  EXPECT_EQ(ctx->strokes.count, 4);
  int gapTops = 0, gapBottoms = 0;
  for (int z = 0; z < 5; ++z) {
    gapTops += ctx->strokes.gapTops[z] != 0;
    gapBottoms += ctx->strokes.gapBottoms[z] != 0;
  }
  EXPECT_EQ(gapTops, 1);
  EXPECT_EQ(gapBottoms, 1);
  // One closed contour outside, one inside.
  ASSERT_EQ(GetNetFeature(*ctx, 202, &v), kStatusOk);
  EXPECT_EQ(ctx->shapes.contourCount, 2);
  EXPECT_EQ(v, 8);
}

TEST_F(FeaturesTest, VeeStructure) {
  auto ctx = NewContext();
  uint32_t g[32] = {};
  for (int r = 0; r < 8; ++r) {
    Box(g, 6 + r, 7 + r, 6 + r, 9 + r);
    Box(g, 6 + r, 7 + r, 22 - r, 25 - r);
  }
  Box(g, 14, 18, 13, 18);
  Prepare(*ctx, g);
  int16_t v;
  ASSERT_EQ(GetNetFeature(*ctx, 131, &v), kStatusOk);
  const kwGlyphProfiles& p = ctx->profiles;
  EXPECT_EQ(p.starts[6], 2);
  int merges = 0, mergeRow = -1;
  for (int row = 0; row < 32; ++row)
    if (p.merges[row]) {
      merges += p.merges[row];
      mergeRow = row;
    }
  EXPECT_EQ(merges, 1);
  EXPECT_EQ(mergeRow, 13);
  EXPECT_EQ(p.links[13][0], 0);  // the left arm
  EXPECT_EQ(p.links[13][1], 2);  // the right arm
  EXPECT_EQ(p.flags[13][1] & kRunMerge, kRunMerge);
}

TEST_F(FeaturesTest, SpurRemovalAndFrame) {
  auto ctx = NewContext();
  kwGlyphRecord& g = ctx->glyph;
  auto setRow = [&](int r, std::vector<int> edges) {
    g.edgeCounts[r] = static_cast<int8_t>(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) g.edges[r][i] = static_cast<int8_t>(edges[i]);
  };
  for (int r = 5; r <= 20; ++r) setRow(r, {10, 15});
  setRow(25, {20, 21});  // a lone one-pixel run
  PrepareGlyphProfiles(*ctx);
  const kwGlyphProfiles& p = ctx->profiles;
  EXPECT_EQ(p.flags[25][0] & kRunRemoved, kRunRemoved);
  EXPECT_EQ(p.counts[25], 0);
  EXPECT_EQ(p.countsBefore[25], 2);
  EXPECT_EQ(p.bottom, 20);
  EXPECT_EQ(p.maxRight, 15);
  // Taller than wide: centred across; w = 6, h = 16.
  EXPECT_EQ(p.frameLeft, 10 - (16 - 6) / 2);
  EXPECT_EQ(p.side, 16);
  // Wider than tall: centred vertically.
  auto wide = NewContext();
  for (int r = 10; r <= 13; ++r) {
    wide->glyph.edgeCounts[r] = 2;
    wide->glyph.edges[r][0] = 2;
    wide->glyph.edges[r][1] = 30;
  }
  PrepareGlyphProfiles(*wide);
  EXPECT_EQ(wide->profiles.frameTop, 10 - (29 - 4) / 2);
  EXPECT_EQ(wide->profiles.side, 29);
  EXPECT_EQ(wide->profiles.frameBottom, wide->profiles.frameTop + 28);
}

TEST_F(FeaturesTest, EmptyHistogramsAndCounters) {
  auto ctx = NewContext();
  ctx->profiles.side = 20;
  ctx->profiles.frameTop = 4;
  ctx->profiles.frameBottom = 23;
  ctx->profiles.frameLeft = 6;
  ctx->profiles.frameRight = 25;
  int16_t a[21];
  RunStructureValues(*ctx, a);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(a[i], i == 5 ? 10 : i == 20 ? -30 : 0) << i;
  int16_t p[12];
  StrokeLinkValues(*ctx, p);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(p[i], i == 6 ? -26 : 0) << i;
}

TEST_F(FeaturesTest, ThirtySecondTracePairIsNotKept) {
  // Five bands of eight strokes 3 wide: 40 stroke ends, 40 trace pairs.
  auto ctx = NewContext();
  uint32_t g[32] = {};
  for (int band = 0; band < 5; ++band)
    for (int s = 0; s < 8; ++s) Box(g, 1 + 6 * band, 5 + 6 * band, 4 * s, 4 * s + 3);
  Prepare(*ctx, g);
  int16_t v;
  ASSERT_EQ(GetNetFeature(*ctx, 169, &v), kStatusOk);
  EXPECT_EQ(ctx->strokes.count, 62);
  for (int i = 0; i < 62; ++i) EXPECT_EQ(ctx->strokes.records[i].bottomPartner, i ^ 1) << i;
}

// Hand-made stroke records on hand-made edges: rows [top, bottom] with the
// pair's edges at columns l and r.
void AddPair(FeatureContext& ctx, int top, int bottom, int l, int r, int slot) {
  for (int row = top; row <= bottom; ++row) {
    ctx.glyph.edgeCounts[row] = 2;
    ctx.glyph.edges[row][0] = static_cast<int8_t>(l);
    ctx.glyph.edges[row][1] = static_cast<int8_t>(r);
  }
  for (int k = 0; k < 2; ++k) {
    kwStrokeRecord& rec = ctx.strokes.records[slot + k];
    rec = {};
    rec.topRow = static_cast<uint8_t>(top);
    rec.bottomRow = static_cast<uint8_t>(bottom);
    for (int row = top; row <= bottom; ++row) rec.edges[row] = static_cast<uint8_t>(k);
    rec.side = static_cast<uint8_t>(k + 1);
    rec.bottomPartner = rec.topPartner = static_cast<uint8_t>(slot + 1 - k);
  }
  ctx.strokes.count = static_cast<int16_t>(slot + 2);
}

TEST_F(FeaturesTest, ContourTracing) {
  auto ctx = NewContext();
  AddPair(*ctx, 5, 15, 10, 20, 0);
  ASSERT_EQ(TraceGlyphContours(*ctx), kStatusOk);
  EXPECT_EQ(ctx->shapes.contourCount, 1);
  // 11 down, 11 across below, 11 up, 9 across the top, the closing point.
  EXPECT_EQ(ctx->shapes.pointCount[0], 11 + 11 + 11 + 9 + 1);
  const kwContourPoint* pt = ctx->shapes.points[0];
  EXPECT_EQ(pt[11].x, 10);
  EXPECT_EQ(pt[11].y, 16);
  EXPECT_EQ(pt[42].x, 10);
  EXPECT_EQ(pt[42].y, 5);
  int16_t values[58], count = 0;
  ContourCurvature(ctx->shapes);
  // Along the straight left side the horizontal second difference is 0.
  for (int i = 4; i <= 6; ++i) EXPECT_EQ(ctx->shapes.x2[i], 0) << i;
  // Point 0 (a corner) takes neighbours from the contour's end.
  EXPECT_NE(ctx->shapes.x2[0], 0);
  ASSERT_EQ(ShapeFeatureValues(ctx->shapes, values, &count), kStatusOk);
  EXPECT_EQ(count, 58);
  EXPECT_EQ(values[0], 0);
  // A small pair gives a contour of 16 points or fewer: dropped.
  auto small = NewContext();
  AddPair(*small, 5, 7, 10, 12, 0);
  ASSERT_EQ(TraceGlyphContours(*small), kStatusOk);
  EXPECT_EQ(small->shapes.contourCount, 0);
  EXPECT_EQ(ComputeContourZones(*small), kStatusTooLittleData);
  // Three pairs: three contours, q0 = 16.
  auto three = NewContext();
  AddPair(*three, 1, 9, 2, 9, 0);
  AddPair(*three, 11, 19, 12, 19, 2);
  AddPair(*three, 21, 29, 22, 29, 4);
  ASSERT_EQ(TraceGlyphContours(*three), kStatusOk);
  EXPECT_EQ(three->shapes.contourCount, 3);
  ASSERT_EQ(ShapeFeatureValues(three->shapes, values, &count), kStatusOk);
  EXPECT_EQ(values[0], 16);
  // A record whose bottom partner was already used.
  auto used = NewContext();
  AddPair(*used, 5, 15, 10, 20, 0);
  used->strokes.records[2] = used->strokes.records[0];
  used->strokes.records[2].bottomPartner = 0;
  used->strokes.count = 3;
  EXPECT_EQ(TraceGlyphContours(*used), kStatusWrongObject);
}

TEST_F(FeaturesTest, ShapeValuesLimited) {
  auto ctx = NewContext();
  kwShapeTables& s = ctx->shapes;
  s.contourCount = 1;
  s.zs[0] = (200 + 32) * 4;   // q25 = 200
  s.zs[1] = (-300 + 32) * 4;  // q26 = -300
  int16_t values[58], count;
  ASSERT_EQ(ShapeFeatureValues(s, values, &count), kStatusOk);
  EXPECT_EQ(values[25], 127);
  EXPECT_EQ(values[26], -127);
  EXPECT_EQ(values[57], 8);
  EXPECT_EQ(values[45], 8);
  EXPECT_EQ(values[4], 34);
}

TEST_F(FeaturesTest, LongFifthContourStaysInTheTables) {
  auto ctx = NewContext();
  kwShapeTables& s = ctx->shapes;
  s.contourCount = 5;
  for (int b = 0; b < 5; ++b) s.pointCount[b] = 1;
  s.pointCount[4] = kContourPoints;
  for (int j = 0; j < kContourPoints; ++j) s.points[4][j] = {j % 7, j / 7};
  ContourCurvature(s);
  EXPECT_EQ(s.dx[800 + 10], 4 % 7 == 0 ? 0 : std::abs(((10 + 2) % 7) - ((10 - 2) % 7)));
  EXPECT_EQ(kCurvatureEntries, 1300);
}

}  // namespace
