#include "recognizer/image/tilebinarizer.h"

#include <vector>

#include "recognizer/framework/userstop.h"
#include "recognizer/image/pagefixture.h"
#include "recognizer/image/palettebinarizer.h"

namespace {

// Grey palette with black at index 1 and white at 0, as page images have it.
BitmapPalette InkPalette() {
  BitmapPalette p = GreyPalette();
  p.rgb[0][0] = p.rgb[0][1] = p.rgb[0][2] = 255;
  p.rgb[255][0] = p.rgb[255][1] = p.rgb[255][2] = 0;
  return p;
}

std::vector<int32_t> Histogram(std::initializer_list<std::pair<int, int>> bins) {
  std::vector<int32_t> h(256, 0);
  for (auto [level, count] : bins) h[size_t(level)] = count;
  return h;
}

class TileBinarizerTest : public PageTest {
 protected:
  // A tile grid of columns x rows whole 32 x 16 tiles (300 dpi), every tile
  // flat at the level and type given.
  void FillTiles(kwTileBinarizer& t, int columns, int rows, int16_t level, int32_t type) {
    ASSERT_EQ(t.SetupTiles(columns * 32, rows * 16, 300, 300), kStatusOk);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < columns; ++x) Set(t, x, y, level, -1, 0, 0, 0, type);
  }
  static void Set(kwTileBinarizer& t, int x, int y, int16_t level, int16_t second, int16_t transitions, int16_t edge,
                  int16_t isolated, int32_t type) {
    kwTileRecord& r = t.Tile(x, y);
    r.level = level;
    r.secondLevel = second;
    r.transitions = transitions;
    r.edgeWeight = edge;
    r.isolated = isolated;
    r.type = type;
  }
  static std::vector<kwRect> Rects(const kwTileRegion* list) {
    std::vector<kwRect> out;
    for (const kwTileRegion* r = list; r; r = r->next) out.push_back(r->area->GetBox());
    return out;
  }
};

TEST_F(TileBinarizerTest, TileAndBlockGeometryFollowTheResolution) {
  struct Case {
    int dpiX, dpiY, tileW, tileH, blockW, blockH;
  } cases[] = {
      {300, 300, 32, 16, 5, 10},  // 37 and 22 rounded down to eights
      {200, 200, 24, 16, 5, 7},   {600, 600, 64, 32, 5, 10}, {400, 200, 40, 16, 5, 7},
      {72, 72, 8, 8, 5, 5},       // at least 8
  };
  for (const Case& c : cases) {
    kwTileBinarizer t(0, 0);
    ASSERT_EQ(t.SetupTiles(1000, 700, c.dpiX, c.dpiY), kStatusOk);
    EXPECT_EQ(t.TileWidth(), c.tileW) << c.dpiX;
    EXPECT_EQ(t.TileHeight(), c.tileH) << c.dpiY;
    EXPECT_EQ(t.TileColumns(), (1000 + c.tileW - 1) / c.tileW);
    EXPECT_EQ(t.TileRows(), (700 + c.tileH - 1) / c.tileH);
    ASSERT_EQ(t.SetupBlocks(), kStatusOk);
    EXPECT_EQ(t.BlockWidth(), c.blockW) << c.dpiX;
    EXPECT_EQ(t.BlockHeight(), c.blockH) << c.dpiY;
    EXPECT_EQ(t.BlockColumns(), (t.TileColumns() + c.blockW - 1) / c.blockW);
  }
  EXPECT_FALSE(TileAnalysisApplies(8, 300));
  EXPECT_FALSE(TileAnalysisApplies(1, 2));
  EXPECT_FALSE(TileAnalysisApplies(24, 0));
  EXPECT_FALSE(TileAnalysisApplies(8, 2));
  EXPECT_TRUE(TileAnalysisApplies(4, 16));
  EXPECT_TRUE(TileAnalysisApplies(8, 256));
}

TEST_F(TileBinarizerTest, WindowPeaksAndTileLevels) {
  struct Case {
    const char* name;
    std::vector<int32_t> h;
    int peak;
  } peaks[] = {
      {"spike", Histogram({{100, 50}}), 100},
      {"spike at 0", Histogram({{0, 9}}), 12},
      {"spike in the last window", Histogram({{250, 50}}), 255},
      {"top bins hold over 3/4 of the peak", Histogram({{100, 200}, {250, 160}}), 255},
      {"top bins hold under 3/4", Histogram({{100, 200}, {250, 140}}), 100},
      {"the first of equal windows", Histogram({{40, 10}, {41, 10}, {120, 20}}), 41},
  };
  for (const Case& c : peaks) EXPECT_EQ(kwTileBinarizer::FindWindowPeak(c.h.data(), 12), c.peak) << c.name;

  struct Levels {
    const char* name;
    std::vector<int32_t> h;
    int level, second;
  } levels[] = {
      {"all paper", Histogram({{200, 256}}), 200, -1},
      {"92 percent in one window", Histogram({{200, 236}, {30, 20}}), 200, -1},
      {"text on paper", Histogram({{255, 219}, {0, 37}}), 255, 12},
      {"grey ground and ink", Histogram({{150, 180}, {146, 20}, {20, 56}}), 150, 20},
  };
  kwTileBinarizer t(0, 0);
  for (Levels& c : levels) {
    kwTileRecord tile;
    t.FindTileLevels(&tile, c.h.data());
    EXPECT_EQ(tile.level, c.level) << c.name;
    EXPECT_EQ(tile.secondLevel, c.second) << c.name;
  }
}

// Ink drawn on white in a 64 x 16 page at 300 dpi (two tiles; statistics in rows 0-7).
TEST_F(TileBinarizerTest, FirstPassCountsTransitionsEdgesAndIsolatedChanges) {
  Grid ink(70, 20, 1, 0);
  for (int x = 3; x <= 7; ++x) ink.at(x, 2) = 255;  // a bar: one start and one end, no row above
  for (int y = 0; y < 8; ++y)
    for (int x = 20; x <= 23; ++x) ink.at(x, y) = 255;  // a column: its edges repeat from row 1 on
  ink.at(40, 3) = 255;                                   // a lone pixel
  ink.at(50, 3) = ink.at(50, 4) = 255;                   // a lone pixel under another
  ink.at(66, 5) = ink.at(67, 5) = 255;                   // a short run in the narrow third tile
  for (int x = 10; x < 60; ++x) ink.at(x, 12) = 255;     // below the statistics rows
  BitmapPalette palette = InkPalette();
  BitmapHandle source = MakeBitmap(ink, 8, 300, &palette);
  BitmapHandle target = 0;
  ASSERT_EQ(BCreate(70, 20, 1, &target), kStatusOk);
  ASSERT_EQ(BLock(source, false), kStatusOk);
  ASSERT_EQ(BLock(target, false), kStatusOk);
  {
    kwTileBinarizer t(source, target);
    ASSERT_EQ(t.RunPasses(), kStatusOk);
    ASSERT_EQ(t.TileColumns(), 3);
    ASSERT_EQ(t.TileRows(), 2);
    struct Expect {
      int column, row, transitions, edge, isolated;
    } expected[] = {
        // bar 2 + column 16 transitions; edges 2 + 2 for the bar, 2 + 2 for the column's first row
        {0, 0, 18, 8, 0},
        // lone pixels: 3 transitions, edge 2 each, the lower of the pair not isolated
        {1, 0, 3, 6, 2},
        // the run starts at 66 and ends at 67
        {2, 0, 2, 4, 0},
        {0, 1, 0, 0, 0},
        {1, 1, 0, 0, 0},
    };
    for (const Expect& e : expected) {
      const kwTileRecord& r = t.Tile(e.column, e.row);
      EXPECT_EQ(r.transitions, e.transitions) << e.column << "," << e.row;
      EXPECT_EQ(r.edgeWeight, e.edge) << e.column << "," << e.row;
      EXPECT_EQ(r.isolated, e.isolated) << e.column << "," << e.row;
    }
    // Levels from the statistics rows: 37 ink pixels of 256 are too many for a flat tile.
    EXPECT_EQ(t.Tile(0, 0).level, 255);
    EXPECT_EQ(t.Tile(0, 0).secondLevel, 12);
    EXPECT_EQ(t.Tile(1, 0).secondLevel, -1);
    EXPECT_EQ(t.Tile(1, 1).level, 255);  // the ink of row 12 is outside the statistics
  }
  BUnlock(source);
  BUnlock(target);
  // The first pass wrote the ink as black and the paper as white.
  Grid out = ReadBitmap(target);
  long wrong = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 70; ++x) wrong += out.at(x, y) != (ink.at(x, y) ? 1 : 0);
  EXPECT_EQ(wrong, 0);
}

TEST_F(TileBinarizerTest, ClassifyTypesTilesByBackgroundDensityAndEdges) {
  kwTileBinarizer t(0, 0);
  // 11 columns (the last 10 pixels wide) by 10 rows, mostly flat paper at 200.
  ASSERT_EQ(t.SetupTiles(10 * 32 + 10, 10 * 16, 300, 300), kStatusOk);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 11; ++x) Set(t, x, y, 200, -1, 0, 0, 0, 0);
  struct Case {
    const char* name;
    int x, y;
    int16_t level, second, transitions, edge, isolated;
    int32_t type;
  } cases[] = {
      {"paper", 0, 0, 200, -1, 0, 0, 0, 5},
      {"flat at the window's low end", 1, 0, 188, -1, 0, 0, 0, 5},
      {"flat below it", 2, 0, 187, -1, 0, 0, 0, 1},
      {"flat above the high end", 3, 0, 213, -1, 0, 0, 0, 1},
      {"two levels, the second paper", 4, 0, 60, 205, 30, 10, 0, 5},
      {"two levels without transitions", 5, 0, 255, 12, 0, 0, 0, 2},
      {"sparse isolated changes", 6, 0, 255, 12, 4, 8, 4, 2},  // w = 4 x 100 / 256 = 1
      {"sparse, one not isolated", 7, 0, 255, 12, 4, 8, 3, 0},
      {"sparse, w = 3", 8, 0, 255, 12, 10, 20, 10, 0},
      {"text-like", 0, 1, 255, 12, 40, 30, 0, 3},  // w = 15, edges 3000 < 3920
      {"too edgy", 1, 1, 255, 12, 40, 40, 0, 4},   // 4000 >= 3920
      {"too dense", 2, 1, 255, 12, 150, 30, 0, 4},  // w = 58
      {"flat but dense", 3, 1, 100, -1, 40, 30, 0, 3},
      {"the narrow last column counts its own area", 10, 1, 255, 12, 6, 4, 0, 3},  // w = 6 x 100 / 80 = 7
      {"the same in a whole tile", 4, 1, 255, 12, 6, 4, 0, 0},
  };
  for (const Case& c : cases) Set(t, c.x, c.y, c.level, c.second, c.transitions, c.edge, c.isolated, 0);
  t.Classify();
  EXPECT_EQ(t.backgroundLevel, 200);
  EXPECT_EQ(t.backgroundColour, 200 * 65793);
  for (const Case& c : cases) EXPECT_EQ(t.Tile(c.x, c.y).type, c.type) << c.name;

  // Without enough flat tiles there is no background: flat paper stays type 1.
  kwTileBinarizer u(0, 0);
  ASSERT_EQ(u.SetupTiles(5 * 32, 16, 300, 300), kStatusOk);
  for (int x = 0; x < 5; ++x) Set(u, x, 0, 255, 12, 0, 0, 0, 0);
  Set(u, 0, 0, 200, -1, 0, 0, 0, 0);
  u.Classify();
  EXPECT_EQ(u.backgroundLevel, -1);
  EXPECT_EQ(u.Tile(0, 0).type, 1);
  EXPECT_EQ(u.Tile(1, 0).type, 2);
}

TEST_F(TileBinarizerTest, BlocksGetClassCodesAndTheTwoLevelFlag) {
  kwTileBinarizer t(0, 0);
  // 11 x 20 tiles: blocks of 5 x 10, the third block column one tile wide.
  FillTiles(t, 11, 20, 200, 0);
  struct Fill {
    int bx, by;
    int32_t type;
  } fills[] = {{0, 0, 0}, {1, 0, 5}, {2, 0, 1}, {0, 1, 4}, {1, 1, 3}, {2, 1, 2}};
  for (const Fill& f : fills)
    for (int y = f.by * 10; y < f.by * 10 + 10; ++y)
      for (int x = f.bx * 5; x < std::min(11, f.bx * 5 + 5); ++x) t.Tile(x, y).type = f.type;
  ASSERT_EQ(t.SetupBlocks(), kStatusOk);
  EXPECT_EQ(t.CountBlockTypes(), 1);
  struct Expect {
    int bx, by;
    int16_t code, tiles;
    uint8_t flags;
  } expected[] = {{0, 0, 65, 50, 0}, {1, 0, 33, 50, 0}, {2, 0, 9, 10, 0},
                  {0, 1, 5, 50, 0},  {1, 1, 3, 50, 0},  {2, 1, 17, 10, kBlockTwoLevel}};
  for (const Expect& e : expected) {
    EXPECT_EQ(t.Block(e.bx, e.by).code, e.code) << e.bx << "," << e.by;
    EXPECT_EQ(t.Block(e.bx, e.by).tileCount, e.tiles) << e.bx << "," << e.by;
    EXPECT_EQ(t.Block(e.bx, e.by).flags, e.flags) << e.bx << "," << e.by;
  }
  // A mixed block: no code; the flag from more than a third of type 2.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 5; ++x) t.Tile(x, y).type = y < 3 ? 2 : 0;  // 15 of 50
  t.Tile(4, 3).type = 2;                                            // 16
  EXPECT_EQ(t.CountBlockTypes(), 1);
  EXPECT_EQ(t.Block(0, 0).code, 0);
  EXPECT_EQ(t.Block(0, 0).flags, 0);
  t.Tile(4, 4).type = 2;  // 17 > 50 / 3
  EXPECT_EQ(t.CountBlockTypes(), 2);
  EXPECT_EQ(t.Block(0, 0).flags, kBlockTwoLevel);
  EXPECT_EQ(t.Block(0, 0).typeCount[2], 17);
  EXPECT_EQ(t.Block(0, 0).typeCount[0], 33);
}

TEST_F(TileBinarizerTest, TextLikeRowsRiseAndFallWithCandidatePeaks) {
  kwTileBinarizer t(0, 0);
  // One tile column of 10 rows: S = 32 x 16 / 2 = 256 statistics pixels a
  // tile, H = 256 with the one active column.
  FillTiles(t, 1, 10, 255, 0);
  auto rows = [&](std::vector<int16_t> transitions, int16_t edgePercent) {
    for (int y = 0; y < 10; ++y) {
      int16_t tr = y < int(transitions.size()) ? transitions[size_t(y)] : 0;
      Set(t, 0, y, 255, 12, tr, int16_t(tr * edgePercent / 100), 0, 3);
    }
    return t.IsTextLike({0, 9, 0, 0});
  };
  // Lines: density 31 percent a line row, edges 50 percent (candidates up to 73 percent).
  EXPECT_TRUE(rows({0, 80, 0, 80, 0, 80, 0, 0, 0, 0}, 50));
  EXPECT_TRUE(rows({0, 0, 0, 0, 0, 0, 0, 0, 0, 80}, 50)) << "a candidate last row still rising";
  EXPECT_FALSE(rows({}, 50)) << "no active column";
  EXPECT_FALSE(rows({0, 80, 0, 80, 0, 80, 0, 0, 0, 0}, 99)) << "edges above 97 percent: no candidates";
  EXPECT_FALSE(rows({0, 20, 0, 20, 0, 0, 0, 0, 0, 0}, 50)) << "density 7: no candidate";
  EXPECT_FALSE(rows({0, 200, 0, 200, 0, 0, 0, 0, 0, 0}, 50)) << "density 78 above 73";
  EXPECT_FALSE(rows({40, 60, 80, 100, 120, 140, 160, 180, 190, 0}, 50)) << "peak at row 8 not a candidate: 74";
  // A plateau that falls counts once: busy rows 3, candidates 3.
  EXPECT_TRUE(rows({0, 80, 80, 80, 0, 0, 0, 0, 0, 0}, 50));
  // Busy rows that are no candidates outweigh the one candidate: 7 x 18 >= 100.
  EXPECT_FALSE(rows({0, 80, 0, 200, 200, 200, 200, 200, 200, 0}, 50));
  EXPECT_TRUE(rows({0, 80, 0, 200, 200, 200, 200, 0, 0, 0}, 50)) << "5 x 18 < 100";
  // Type-5 tiles beyond half the rectangle and the type-2 ones: not text.
  rows({0, 80, 0, 80, 0, 80, 0, 0, 0, 0}, 50);
  for (int y : {0, 2, 4, 6, 7, 8}) t.Tile(0, y).type = 5;
  EXPECT_FALSE(t.IsTextLike({0, 9, 0, 0}));
}

// A page of paper at 200 (tiles 40 x 60) with a tinted box (flat at the
// ground level) holding four text lines inside a margin of box tiles, and a
// smooth area of type-2 tiles at 90.
void BoxPage(kwTileBinarizer& t, int16_t ground, int16_t ink) {
  for (int y = 10; y <= 39; ++y)
    for (int x = 5; x <= 24; ++x) {
      bool line = x >= 6 && x <= 23 && (y == 12 || y == 15 || y == 18 || y == 21);
      kwTileRecord& r = t.Tile(x, y);
      r = kwTileRecord{ground, int16_t(line ? ink : -1), int16_t(line ? 80 : 0), int16_t(line ? 40 : 0), 0, line ? 3 : 1};
    }
  for (int y = 45; y <= 58; ++y)
    for (int x = 30; x <= 37; ++x) t.Tile(x, y) = kwTileRecord{100, 80, 0, 0, 0, 2};
}

TEST_F(TileBinarizerTest, SweepsGrowRegionsOverBoxesAndSmoothAreas) {
  kwTileBinarizer t(0, 0);
  FillTiles(t, 40, 60, 200, 5);
  t.backgroundLevel = 200;
  BoxPage(t, 120, 20);
  ASSERT_EQ(t.Analyse(), kStatusOk);
  TileRegionLists& lists = TheTileRegionLists();
  // The smooth area from the first sweep: no text, a solid region of the
  // pixels of its tiles and of the block it grew from (tile rows 40 to 49).
  std::vector<kwRect> solid = Rects(lists.solid);
  ASSERT_EQ(solid.size(), 1u);
  EXPECT_TRUE(solid[0].SameEdges(kwRect(40 * 16, 59 * 16, 30 * 32, 38 * 32)));
  EXPECT_EQ(lists.solid->type, kTileRegionSolid);
  EXPECT_EQ(lists.solid->level1, 90);
  // The box from the second sweep, grown from its empty lower part: text
  // lines, so a two-level region of the box's level, normal polarity, with
  // its level record.
  std::vector<kwRect> two = Rects(lists.twoLevel);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_TRUE(two[0].SameEdges(kwRect(10 * 16, 40 * 16, 5 * 32, 25 * 32)));
  EXPECT_EQ(lists.twoLevel->type, kTileRegionTwoLevel);
  EXPECT_EQ(lists.twoLevel->level1, 120);
  EXPECT_EQ(lists.twoLevel->level2, 0);
  ASSERT_NE(lists.levels, nullptr);
  EXPECT_EQ(lists.levels->type, kTileRegionLevel);
  EXPECT_EQ(lists.levels->level1, 120);
  EXPECT_EQ(lists.levels->next, nullptr);
  // Blocks under the box carry the second sweep's flag; the smooth area's the first's.
  EXPECT_TRUE(t.Block(2, 1).flags & kBlockFlatVisit);
  EXPECT_TRUE(t.Block(4, 3).flags & kBlockVisitedSecond);
  EXPECT_FALSE(t.Block(0, 1).flags & kBlockFlatVisit);
  EXPECT_TRUE(t.Block(7, 5).flags & kBlockTwoLevel);
}

// A box grown over its flat tiles takes the level of the smooth (type-2)
// tiles inside it when it has any, else the level of its flat tiles.
TEST_F(TileBinarizerTest, ATwoLevelRegionTakesTheLevelOfItsSmoothTiles) {
  kwTileBinarizer t(0, 0);
  FillTiles(t, 40, 60, 200, 5);
  t.backgroundLevel = 200;
  BoxPage(t, 120, 20);
  for (int x = 10; x <= 12; ++x) t.Tile(x, 30) = kwTileRecord{140, 120, 0, 0, 0, 2};  // measure 130
  ASSERT_EQ(t.Analyse(), kStatusOk);
  TileRegionLists& lists = TheTileRegionLists();
  std::vector<kwRect> two = Rects(lists.twoLevel);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_TRUE(two[0].SameEdges(kwRect(10 * 16, 40 * 16, 5 * 32, 25 * 32)));
  EXPECT_EQ(lists.twoLevel->level1, 130);
  ASSERT_NE(lists.levels, nullptr);
  EXPECT_EQ(lists.levels->level1, 130);
}

TEST_F(TileBinarizerTest, ADarkBoxWithLightTextIsInverse) {
  kwTileBinarizer t(0, 0);
  FillTiles(t, 40, 60, 200, 5);
  t.backgroundLevel = 200;
  BoxPage(t, 40, 230);
  ASSERT_EQ(t.Analyse(), kStatusOk);
  ASSERT_NE(TheTileRegionLists().twoLevel, nullptr);
  EXPECT_EQ(TheTileRegionLists().twoLevel->level1, 40);
  EXPECT_EQ(TheTileRegionLists().twoLevel->level2, 255);
}

TEST_F(TileBinarizerTest, WithoutTwoLevelBlocksNothingIsSearched) {
  kwTileBinarizer t(0, 0);
  FillTiles(t, 40, 60, 200, 5);
  t.backgroundLevel = 200;
  for (int y = 10; y <= 29; ++y)
    for (int x = 5; x <= 24; ++x) Set(t, x, y, 120, -1, 0, 0, 0, 1);
  ASSERT_EQ(t.Analyse(), kStatusOk);
  EXPECT_EQ(TheTileRegionLists().solid, nullptr);
  EXPECT_EQ(TheTileRegionLists().twoLevel, nullptr);
}

// No flat background: type-2 tiles give the level, and flat blocks far from
// it become solid spans.
TEST_F(TileBinarizerTest, WithoutABackgroundTheSmoothLevelFindsSolidSpans) {
  kwTileBinarizer t(0, 0);
  FillTiles(t, 10, 20, 0, 2);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 10; ++x) Set(t, x, y, 180, 160, 0, 0, 0, 2);  // measure 170
  // Block (1, 0): its columns 7..9 flat at 60, whole; block (0, 1): rows 12..13 flat at 240.
  for (int y = 0; y < 10; ++y)
    for (int x = 7; x <= 9; ++x) Set(t, x, y, 60, -1, 0, 0, 0, 1);
  for (int y = 12; y <= 13; ++y)
    for (int x = 0; x <= 4; ++x) Set(t, x, y, 240, -1, 0, 0, 0, 1);
  // Block (1, 1): flat tiles too near the level.
  for (int y = 10; y < 20; ++y)
    for (int x = 5; x <= 9; ++x) Set(t, x, y, 175, -1, 0, 0, 0, 1);
  ASSERT_EQ(t.Analyse(), kStatusOk);
  EXPECT_EQ(t.backgroundLevel, 170);
  EXPECT_EQ(t.backgroundColour, 170 * 65793);
  std::vector<kwRect> solid = Rects(TheTileRegionLists().solid);
  ASSERT_EQ(solid.size(), 2u);
  // Newest first: block (0, 1)'s row span, then block (1, 0)'s column span.
  EXPECT_TRUE(solid[0].SameEdges(kwRect(12 * 16, 14 * 16, 0, 5 * 32)));
  EXPECT_TRUE(solid[1].SameEdges(kwRect(0, 10 * 16, 7 * 32, 10 * 32)));
  EXPECT_EQ(TheTileRegionLists().solid->level1, 240);
}

TEST_F(TileBinarizerTest, RegionRectanglesAreCutToThePage) {
  kwTileBinarizer t(0, 0);
  ASSERT_EQ(t.SetupTiles(100, 50, 300, 300), kStatusOk);  // 4 x 4 tiles, the last ones partial
  kwTileRegion* list = nullptr;
  ASSERT_EQ(t.QueueRegion(kwRect(0, 50, 64, 100), kTileRegionSolid, 7, -1, &list), kStatusOk);
  ASSERT_EQ(t.QueueRegion(kwRect(16, 32, 0, 32), kTileRegionTwoLevel, 8, 0, &list), kStatusOk);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->level1, 8);
  EXPECT_EQ(list->next->level1, 7);
  PoolDelete(list->next);
  PoolDelete(list);
  // Through the analysis: a smooth page of one block whose flat spans reach the page's edge.
  kwTileBinarizer u(0, 0);
  ASSERT_EQ(u.SetupTiles(100, 50, 300, 300), kStatusOk);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) Set(u, x, y, 180, 160, 0, 0, 0, 2);
  for (int y = 0; y < 4; ++y) Set(u, 3, y, 30, -1, 0, 0, 0, 1);
  ASSERT_EQ(u.Analyse(), kStatusOk);
  ASSERT_NE(TheTileRegionLists().solid, nullptr);
  EXPECT_TRUE(TheTileRegionLists().solid->area->GetBox().SameEdges(kwRect(0, 50, 96, 100)));
}

TEST_F(TileBinarizerTest, ThePaletteBinarizerLeavesOtherPagesAndEmptiesTheLists) {
  kwTileBinarizer first(0, 0);
  ASSERT_EQ(first.SetupTiles(64, 16, 300, 300), kStatusOk);
  ASSERT_EQ(first.QueueRegion(kwRect(0, 16, 0, 32), kTileRegionSolid, 1, -1, &TheTileRegionLists().solid), kStatusOk);
  BitmapHandle bilevel = MakeBitmap(Grid(64, 16, 1, 1), 1, 300);
  BitmapHandle target = 0;
  ASSERT_EQ(BCreate(64, 16, 1, &target), kStatusOk);
  kwPaletteBinarizer t(bilevel, target);
  EXPECT_EQ(TheTileRegionLists().solid, nullptr);
  // One bit: a palette of two colours.
  EXPECT_EQ(t.Analyse(), kStatusOk);
  ASSERT_NE(t.palette, nullptr);
  EXPECT_EQ(t.palette->count, 2);
  EXPECT_EQ(t.backgroundLevel, -1);
  EXPECT_EQ(t.width, 64);
  EXPECT_EQ(t.height, 16);
  EXPECT_EQ(t.xRes, 300);
  EXPECT_EQ(ReadBitmap(target).v, std::vector<uint8_t>(64 * 16, 0)) << "untouched";
  // A true-colour page has no palette to give: left alone too.
  BitmapHandle colour = MakeBitmap(Grid(64, 16, 3, 9), 24, 300);
  kwPaletteBinarizer c(colour, target);
  EXPECT_EQ(c.Analyse(), kStatusOk);
  EXPECT_EQ(ReadBitmap(target).v, std::vector<uint8_t>(64 * 16, 0)) << "untouched";
}

TEST_F(TileBinarizerTest, AStopDuringTheFirstPassGives9026) {
  BitmapPalette palette = InkPalette();
  BitmapHandle source = MakeBitmap(Grid(64, 450, 1, 0), 8, 300, &palette);
  BitmapHandle target = 0;
  ASSERT_EQ(BCreate(64, 450, 1, &target), kStatusOk);
  ASSERT_EQ(BLock(source, false), kStatusOk);
  ASSERT_EQ(BLock(target, false), kStatusOk);
  kwPaletteBinarizer t(source, target);
  RequestUserStop();
  EXPECT_EQ(t.Analyse(), kStatusUserStop);
  BUnlock(source);
  BUnlock(target);
}

}  // namespace
