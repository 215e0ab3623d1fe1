// The colour analyzer on drawn colour pages and on the graded colour page:
// tile sizes, the background, classes and the three cluster lists.
#include "recognizer/layout/pageprep/coloranalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "recognizer/framework/userstop.h"
#include "recognizer/layout/pageprep/preparework.h"
#include "recognizer/layout/pageprep/prepfixture.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// Text-like stripes: rows of glyph-sized ink bars.
bool Ink(int x, int y) { return (y % 40) < 24 && (x % 14) < 5 && ((x / 14 + y / 40) % 7) != 0; }

// The fixture resets the recognizer state first (RecTest).
class ColorAnalyzerTest : public PrepTest {
 protected:
  void TearDown() override {
    FreeLists();
    PrepTest::TearDown();
  }
  // The three cluster lists the analysis leaves.
  static void FreeLists() {
    ColorAnalysisData& a = TheColorAnalysis();
    FreeColorClusterList(&a.plainClusters);
    FreeColorClusterList(&a.twoColourClusters);
    FreeColorClusterList(&a.inkClusters);
  }
  // A 24-bit page of w x h pixels at the resolution, coloured by the function.
  BitmapHandle Draw(int w, int h, int dpi, const std::function<Rgb(int, int)>& at) {
    BitmapHandle image = -1;
    EXPECT_EQ(BCreate(uint16_t(w), uint16_t(h), 24, &image), kStatusOk);
    BSetXRes(image, uint16_t(dpi));
    BSetYRes(image, uint16_t(dpi));
    EXPECT_EQ(BLock(image, false), kStatusOk);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        Rgb c = at(x, y);
        row[size_t(x) * 3] = c.r;
        row[size_t(x) * 3 + 1] = c.g;
        row[size_t(x) * 3 + 2] = c.b;
      }
      EXPECT_EQ(BPutRow(image, y, row.data()), kStatusOk);
    }
    BUnlock(image);
    return image;
  }
  kwPageRaster* Raster(BitmapHandle image) {
    kwPageBBO* page = Page(image);
    EXPECT_EQ(work_.Build(page, image, false, false), kStatusOk);
    return page->ColourRaster();
  }
  // An 800-pixel page: dark red text on a yellow area from (left, 96) to
  // (800, bottom), black text on white elsewhere; its colour raster.
  kwPageRaster* TwoInkPage(int left, int bottom, BitmapHandle* image) {
    *image = Draw(800, 800, 300, [=](int x, int y) {
      if (y >= 96 && y < bottom && x >= left) return Ink(x, y) ? Rgb{150, 20, 20} : Rgb{255, 232, 160};
      return Ink(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    });
    return Raster(*image);
  }
  static int32_t Count(const ColorCluster* list) {
    int32_t n = 0;
    for (; list; list = list->next) ++n;
    return n;
  }
  kwPrepareWork work_;
};

// With QUOR_COLOUR_DEBUG set: the tile grid (kind, class letter, boundary '*') and the classes.
void DebugPrint(const kwColorAnalyzer& analyzer) {
  if (!std::getenv("QUOR_COLOUR_DEBUG")) return;
  for (int r = 0; r < analyzer.tileRows; ++r) {
    std::string line;
    for (int c = 0; c < analyzer.tileColumns; ++c) {
      const ColorTile& t = analyzer.tiles[r * analyzer.tileColumns + c];
      line += char('0' + t.kind);
      line += t.classId < 0 ? '.' : char('a' + t.classId % 26);
      line += t.boundary ? '*' : ' ';
    }
    std::printf("%s\n", line.c_str());
  }
  for (int i = 0; i < analyzer.boundaryCount; ++i) {
    const BoundaryTile& b = analyzer.boundaryTiles[i];
    int done = 0, unassigned = 0;
    for (int j = 0; j < b.cellCount; ++j) {
      done += b.marks[j] == kCellDone;
      unassigned += b.marks[j] == -1;
    }
    std::printf("boundary tile %d config %d cells %d moved %d unassigned %d\n", b.tileIndex, b.configuration,
                b.cellCount, done, unassigned);
  }
  for (const ColorCluster* c = TheColorAnalysis().twoColourClusters; c; c = c->next) {
    kwRect r = c->area->GetBoxRef();
    std::printf("text cluster class %d rects %d box %d %d %d %d\n", c->classId, c->area->GetCount(), r.top, r.bottom, r.left, r.right);
    for (int j = 0; j < c->area->GetCount(); ++j) {
      const kwRect* m = c->area->GetAt(j);
      std::printf("   %d %d %d %d\n", m->top, m->bottom, m->left, m->right);
    }
  }
  std::printf("groups %d classes %d live %d\n", analyzer.groupCount, analyzer.classesFound, analyzer.liveClasses);
  for (int i = 0; i < analyzer.liveClasses; ++i) {
    const ColorClass& k = analyzer.classes[i];
    std::printf("class %d n %d c1 %d %d %d c2 %d %d %d\n", k.id, k.tileCount, k.colour1.c[0], k.colour1.c[1],
                k.colour1.c[2], k.colour2.c[0], k.colour2.c[1], k.colour2.c[2]);
  }
}


TEST_F(ColorAnalyzerTest, TileSizeByPageSize) {
  struct Row {
    const char* name;
    int w, h;
    int16_t side;
  } rows[] = {
      {"letter page at 300 dpi: 8 mm tiles of 12 cells", 2550, 3300, 12},
      {"small image under 70 mm: 4 mm tiles", 600, 400, 6},
  };
  for (const Row& row : rows) {
    BitmapHandle image = Draw(row.w, row.h, 300, [](int, int) { return Rgb{255, 255, 255}; });
    kwPageRaster* raster = Raster(image);
    ASSERT_NE(raster, nullptr) << row.name;
    kwColorAnalyzer analyzer(raster);
    ASSERT_EQ(analyzer.status, kStatusOk) << row.name;
    EXPECT_EQ(analyzer.tileSide, row.side) << row.name;
    EXPECT_EQ(analyzer.tileColumns, (raster->cellColumns + row.side - 1) / row.side) << row.name;
    BFree(image);
  }
}

TEST_F(ColorAnalyzerTest, PagesOfOneOrTwoExactColours) {
  struct Row {
    const char* name;
    std::function<Rgb(int, int)> at;
    bool classes;
  } rows[] = {
      {"white page: no two-colour tile, no class", [](int, int) { return Rgb{255, 255, 255}; }, false},
      {"black text on white: one grey axis",
       [](int x, int y) { return Ink(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; }, true},
  };
  for (const Row& row : rows) {
    BitmapHandle image = Draw(1200, 1200, 300, row.at);
    kwPageRaster* raster = Raster(image);
    ASSERT_NE(raster, nullptr);
    kwColorAnalyzer analyzer(raster);
    ASSERT_EQ(analyzer.Run(), kStatusOk) << row.name;
    const ColorTriple& bg = analyzer.GetBackgroundColor();
    EXPECT_EQ(bg.c[0], 70) << row.name;
    EXPECT_EQ(bg.c[2], 70) << row.name;
    EXPECT_EQ(analyzer.liveClasses > 0, row.classes) << row.name;
    EXPECT_EQ(TheColorAnalysis().twoColourClusters != nullptr, row.classes) << row.name;
    // One class over connected text: no tile touches another class.
    EXPECT_EQ(analyzer.boundaryCount, 0) << row.name;
    if (row.classes) {
      EXPECT_TRUE(ColorAnalyzerGlobals().exactPage) << row.name;
      EXPECT_EQ(analyzer.groupCount, 1) << row.name;
      for (double a : ColorAnalyzerGlobals().pageAxis) EXPECT_NEAR(a, 0.5773502691896258, 1e-12) << row.name;
    }
    BFree(image);
    FreeLists();
  }
}

// Black text on white, dark red text in a yellow box and a gradient below:
// the background, a text class for each ink, the box as one mono-colour
// cluster and the gradient as the picture cluster.
TEST_F(ColorAnalyzerTest, TextBoxAndGradient) {
  const int w = 1600, h = 1600;
  const int boxTop = 96, boxBottom = 384, boxLeft = 192, boxRight = 1152;
  const int gradTop = 1056, gradBottom = 1440;
  BitmapHandle image = Draw(w, h, 300, [&](int x, int y) {
    if (y >= boxTop && y < boxBottom && x >= boxLeft && x < boxRight)
      return Ink(x, y) && y > boxTop + 16 && y < boxBottom - 16 && x > boxLeft + 16 && x < boxRight - 16
                 ? Rgb{150, 20, 20}
                 : Rgb{255, 232, 160};
    if (y >= 480 && y < 960 && x >= 96 && x < 1500) return Ink(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    if (y >= gradTop && y < gradBottom && x >= 96 && x < 1500) {
      // Short ramps, so that every tile holds many colours.
      uint8_t v = uint8_t((x % 48) * 255 / 47), u = uint8_t((y % 32) * 8);
      return Rgb{v, u, uint8_t(255 - v)};
    }
    return Rgb{255, 255, 255};
  });
  kwPageRaster* raster = Raster(image);
  ASSERT_NE(raster, nullptr);
  kwColorAnalyzer analyzer(raster);
  ASSERT_EQ(analyzer.Run(), kStatusOk);
  ColorTriple bg;
  ExpandColorTriple(analyzer.GetBackgroundColor(), &bg);
  for (int16_t c : bg.c) EXPECT_GE(c, 252);

  const ColorAnalysisData& a = TheColorAnalysis();
  DebugPrint(analyzer);
  EXPECT_GE(Count(a.twoColourClusters), 2);
  ASSERT_EQ(Count(a.inkClusters), 1);
  ASSERT_GE(Count(a.plainClusters), 1);
  // The mono cluster covers the box to within one tile.
  const int32_t f = raster->factor, tile = analyzer.tileSide * f;
  const ColorCluster* box = nullptr;
  for (const ColorCluster* c = a.plainClusters; c; c = c->next)
    if (c->seedA.c[2] < c->seedA.c[0] && c->seedA.c[0] > 50) box = c;
  ASSERT_NE(box, nullptr);
  kwRect r = box->area->GetBoxRef();
  EXPECT_LE(std::abs(r.top * f - boxTop), tile);
  EXPECT_LE(std::abs(r.bottom * f - boxBottom), tile);
  EXPECT_LE(std::abs(r.left * f - boxLeft), tile);
  EXPECT_LE(std::abs(r.right * f - boxRight), tile);
  kwRect g = a.inkClusters->area->GetBoxRef();
  EXPECT_LE(std::abs(g.top * f - gradTop), tile);
  EXPECT_LE(std::abs(g.bottom * f - gradBottom), tile);
  BFree(image);
}

// Tile kinds from the two-colour model: one colour, text on paper, a
// picture, and two colours too close to be told apart.
TEST_F(ColorAnalyzerTest, TileKinds) {
  struct Row {
    const char* name;
    std::function<Rgb(int, int)> at;
    int32_t kind;
    bool exact;
  } rows[] = {
      {"one colour", [](int, int) { return Rgb{40, 200, 90}; }, kTilePlain, true},
      {"black text on white", [](int x, int y) { return Ink(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; },
       kTileTwoColour, false},
      {"a picture", [](int x, int y) { return Rgb{uint8_t((x % 48) * 5), uint8_t((y % 32) * 8), uint8_t(x * y % 251)}; },
       kTileMixed, false},
      {"two colours 2 levels apart",
       [](int x, int y) { return Ink(x, y) ? Rgb{255, 255, 180} : Rgb{255, 255, 255}; }, kTilePlain, false},
  };
  for (const Row& row : rows) {
    BitmapHandle image = Draw(192, 192, 300, row.at);
    kwPageRaster* raster = Raster(image);
    ASSERT_NE(raster, nullptr) << row.name;
    kwColorAnalyzer analyzer(raster);
    ASSERT_EQ(analyzer.AnalyseTiles(), kStatusOk) << row.name;
    const ColorTile& t = analyzer.tiles[0];
    EXPECT_EQ(t.kind, row.kind) << row.name;
    EXPECT_EQ(t.exact, row.exact) << row.name;
    BFree(image);
  }
}

// The background: the most frequent colour, unless a frame round the page
// (the plain tiles of the outer ring) is more than 25 from it and covers
// more than two tiles; a frame of near-white stays out.
TEST_F(ColorAnalyzerTest, AColouredFrameWinsTheBackground) {
  struct Row {
    const char* name;
    Rgb frame;
    bool frameWins;
  } rows[] = {
      {"a blue frame", Rgb{40, 60, 200}, true},
      {"a grey frame 35 from white", Rgb{200, 200, 200}, true},
      {"a light grey frame 17 from white", Rgb{220, 220, 220}, false},
  };
  for (const Row& row : rows) {
    // 10 x 8 tiles of 48 pixels: the ring's 32 tiles framed, the 48 inside white.
    BitmapHandle image = Draw(480, 384, 300, [&](int x, int y) {
      return x < 48 || x >= 432 || y < 48 || y >= 336 ? row.frame : Rgb{255, 255, 255};
    });
    kwPageRaster* raster = Raster(image);
    ASSERT_NE(raster, nullptr);
    kwColorAnalyzer analyzer(raster);
    ASSERT_EQ(analyzer.tileColumns, 10);
    ASSERT_EQ(analyzer.tileRows, 8);
    ASSERT_EQ(analyzer.AnalyseTiles(), kStatusOk);
    analyzer.FindBackground();
    ColorTriple frame;
    GetRasterPixelColor(raster, 0, 0, &frame);
    frame.Scale(10);
    ColorTriple white;
    white.SetAll(70);
    ASSERT_FALSE(ColorsEqual(frame, white)) << row.name;
    EXPECT_TRUE(ColorsEqual(analyzer.GetBackgroundColor(), row.frameWins ? frame : white)) << row.name;
    BFree(image);
  }
}

// Pairs of tiles on a colour edge: who carries the boundary.
TEST_F(ColorAnalyzerTest, PairBoundary) {
  BitmapHandle image = Draw(192, 96, 300, [](int, int) { return Rgb{255, 255, 255}; });
  kwPageRaster* raster = Raster(image);
  ASSERT_NE(raster, nullptr);
  kwColorAnalyzer analyzer(raster);
  ASSERT_EQ(analyzer.status, kStatusOk);
  ASSERT_GE(analyzer.tileCount(), 2);
  ColorTriple white, red, black;
  white.SetAll(70);
  red.Set(60, 10, 10);
  struct Row {
    const char* name;
    int32_t kindA, kindB;
    int16_t spreadA, spreadB;
    bool expected, aCarries, bCarries;
  } rows[] = {
      {"two-colour tiles of spread 0: no boundary", kTileTwoColour, kTileTwoColour, 0, 0, false, false, false},
      {"the larger spread carries it", kTileTwoColour, kTileTwoColour, 20, 5, true, true, false},
      {"equal spreads: the second carries it", kTileTwoColour, kTileTwoColour, 5, 5, true, false, true},
      {"mixed against two-colour: the mixed tile", kTileMixed, kTileTwoColour, 0, 0, true, true, false},
      {"plain against plain: none", kTilePlain, kTilePlain, 0, 0, false, false, false},
  };
  for (const Row& row : rows) {
    ColorTile& a = analyzer.tiles[0];
    ColorTile& b = analyzer.tiles[1];
    a = ColorTile();
    b = ColorTile();
    a.kind = row.kindA;
    b.kind = row.kindB;
    a.colour1 = b.colour1 = white;
    a.colour2 = b.colour2 = red;
    a.separation = b.separation = ColorDistance(white, red, false);
    a.spread = row.spreadA;
    b.spread = row.spreadB;
    bool ac = false, bc = false;
    EXPECT_EQ(analyzer.PairBoundary(0, 1, &ac, &bc), row.expected) << row.name;
    EXPECT_EQ(ac, row.aCarries) << row.name;
    EXPECT_EQ(bc, row.bCarries) << row.name;
  }
  // A plain tile of the other tile's colour is no edge.
  analyzer.tiles[0].kind = kTilePlain;
  analyzer.tiles[0].colour2 = white;
  analyzer.tiles[1].kind = kTileTwoColour;
  bool ac = false, bc = false;
  EXPECT_FALSE(analyzer.PairBoundary(0, 1, &ac, &bc));
  analyzer.tiles[0].colour1 = analyzer.tiles[0].colour2 = black;
  EXPECT_TRUE(analyzer.PairBoundary(0, 1, &ac, &bc));
  EXPECT_TRUE(bc);
  BFree(image);
}

// Samples of 650 square millimetres take at most 10 tiles of 8 mm (64 mm2 each).
TEST_F(ColorAnalyzerTest, SampleAreaTileLimit) {
  BitmapHandle image = Draw(2550, 1200, 300, [](int, int) { return Rgb{255, 255, 255}; });
  kwPageRaster* raster = Raster(image);
  ASSERT_NE(raster, nullptr);
  kwColorAnalyzer analyzer(raster);
  ASSERT_EQ(analyzer.Run(), kStatusOk);
  ASSERT_EQ(analyzer.tileSide, 12);
  EXPECT_EQ(analyzer.TileBudget(650), 10);
  kwRectSet* sample = nullptr;
  ASSERT_EQ(analyzer.SampleColourArea(analyzer.GetBackgroundColor(), 650, &sample), kStatusOk);
  ASSERT_NE(sample, nullptr);
  int64_t cells = 0;
  for (int i = 0; i < sample->GetCount(); ++i) {
    const kwRect* r = sample->GetAt(i);
    cells += int64_t(r->bottom - r->top) * (r->right - r->left);
  }
  EXPECT_EQ(cells, 10 * 12 * 12);
  PoolDelete(sample);
  // A colour no exact tile shows gives no sample.
  ColorTriple red;
  red.Set(60, 0, 0);
  ASSERT_EQ(analyzer.SampleColourArea(red, 650, &sample), kStatusOk);
  EXPECT_EQ(sample, nullptr);
  BFree(image);
}

// A direction within a degree of 180 from the third axis votes in the
// angle histogram's last row, not one past it.
TEST_F(ColorAnalyzerTest, AngleNear180CountsInTheLastBin) {
  BitmapHandle image = Draw(192, 96, 300, [](int, int) { return Rgb{255, 255, 255}; });
  kwPageRaster* raster = Raster(image);
  ASSERT_NE(raster, nullptr);
  kwColorAnalyzer analyzer(raster);
  ASSERT_EQ(analyzer.status, kStatusOk);
  ColorCube& cube = *analyzer.cube;
  cube.Reset();
  cube.low.SetAll(0);
  cube.high.SetAll(7);
  cube.sigLow.SetAll(0);
  cube.sigHigh.SetAll(7);
  cube.colour1.SetAll(70);
  cube.colour2.SetAll(0);
  cube.axis.Set(1, 0, -70);
  cube.twoColour = true;
  cube.spread = 0;
  ColorTile tile;
  analyzer.FillTile(&tile);
  EXPECT_GT(tile.angle1, 179.0);
  const int16_t* h = ColorAnalyzerGlobals().angleHistogram;
  int32_t column = int32_t(std::trunc(tile.angle2 / 2.0 + 0.5));
  if (column > 89) column = 89;
  EXPECT_EQ(h[89 * 90 + column], 1);
  int32_t votes = 0;
  for (int i = 0; i < 90 * 90; ++i) votes += h[i];
  EXPECT_EQ(votes, 1);
  BFree(image);
}

// The vote of a tile spreads over the 9 x 9 cells around its own, wrapping
// at 180 degrees; two equal neighbouring cells on top of the vote are no peak.
TEST_F(ColorAnalyzerTest, AngleGridVotesAndPeaks) {
  BitmapHandle image = Draw(192, 96, 300, [](int, int) { return Rgb{255, 255, 255}; });
  kwPageRaster* raster = Raster(image);
  ASSERT_NE(raster, nullptr);
  kwColorAnalyzer analyzer(raster);
  ASSERT_EQ(analyzer.status, kStatusOk);
  analyzer.selfSimilarity = AngleSimilarity(0.0, 0.0, 0.0, 0.0);
  ColorTile& t = analyzer.tiles[0];
  t.kind = kTileTwoColour;
  t.angleCell = 5 * 36 + 0;
  t.angle1 = 25.0;
  t.angle2 = 0.0;
  analyzer.ScoreAngleGrid();
  const AngleCell* grid = ColorAnalyzerGlobals().angleGrid;
  EXPECT_GT(grid[5 * 36 + 35].score, 0.0);  // 175 degrees: the other side of 0
  EXPECT_GT(grid[5 * 36 + 32].score, 0.0);
  EXPECT_EQ(grid[5 * 36 + 31].score, 0.0);
  EXPECT_EQ(grid[10 * 36 + 0].score, 0.0);
  EXPECT_EQ(analyzer.bestCell, 5 * 36 + 0);
  ASSERT_EQ(analyzer.FindHueGroups(), kStatusOk);
  EXPECT_EQ(analyzer.groupCount, 1);

  AngleCell* cells = ColorAnalyzerGlobals().angleGrid;
  for (int i = 0; i < 36 * 36; ++i) cells[i].score = 0.0;
  cells[10 * 36 + 10].score = cells[10 * 36 + 11].score = 500.0;
  analyzer.bestScore = 500.0;
  PoolFree(analyzer.groups);
  analyzer.groups = nullptr;
  ASSERT_EQ(analyzer.FindHueGroups(), kStatusOk);
  EXPECT_EQ(analyzer.groupCount, 0);
  BFree(image);
}

// A tile of separation 0 has no spread percentage: it votes in the angle
// histogram of its group but not in the spread histogram.
TEST_F(ColorAnalyzerTest, SeparationZeroTilesStayOutOfTheSpreadHistogram) {
  BitmapHandle image = Draw(192, 96, 300, [](int, int) { return Rgb{255, 255, 255}; });
  kwPageRaster* raster = Raster(image);
  ASSERT_NE(raster, nullptr);
  kwColorAnalyzer analyzer(raster);
  ASSERT_EQ(analyzer.status, kStatusOk);
  ASSERT_GE(analyzer.tileCount(), 2);
  for (double& a : ColorAnalyzerGlobals().pageAxis) a = 0.5773502691896258;
  ASSERT_EQ(analyzer.SingleHueGroup(), kStatusOk);
  analyzer.groups[0].axis.Set(40, 40, 40);
  analyzer.groups[0].tileCount = 2;
  for (int i = 0; i < 2; ++i) {
    ColorTile& t = analyzer.tiles[i];
    t.hueGroup = 0;
    t.direction.Set(40, 40, 40);
    t.spread = 5;
    t.separation = int16_t(i == 0 ? 0 : 20);
  }
  analyzer.HueGroupHistograms();
  const ColorHistogramRecord& h = analyzer.groups[0].histograms.record;
  int32_t spread = 0, angle = 0;
  for (int i = 0; i < kLimitBins; ++i) {
    spread += h.h1[i];
    angle += h.h2[i];
  }
  EXPECT_EQ(spread, 1);
  EXPECT_EQ(angle, 2);
  EXPECT_EQ(h.h1[5], 1);  // 25 percent in bins of 5, rounded up
  BFree(image);
}

// The refinement ends after its pass limit, with a line in the log, and the
// page is taken as the last pass left it.
TEST_F(ColorAnalyzerTest, RefinementStopsAtItsPassLimit) {
  BitmapHandle image = -1;
  kwPageRaster* raster = TwoInkPage(150, 420, &image);
  ASSERT_NE(raster, nullptr);
  int32_t needed = 0;
  {
    kwColorAnalyzer unlimited(raster);
    ASSERT_EQ(unlimited.Run(), kStatusOk);
    needed = unlimited.passes;
  }
  ASSERT_GE(needed, 2);
  FreeLists();
  const ColorAnalysisData& a = TheColorAnalysis();
  kwColorAnalyzer capped(raster);
  capped.passLimit = 1;
  EXPECT_EQ(capped.Run(), kStatusOk);
  EXPECT_EQ(capped.passes, 1);
  EXPECT_NE(a.twoColourClusters, nullptr);
  std::ifstream log(home_.At("state/quorinth/kwlog.txt"));
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("classes still changing after 1 passes"), std::string::npos) << text;
  BFree(image);
}

// A stop during the tile pass or the refinement ends the run with 9026.
TEST_F(ColorAnalyzerTest, StopDuringTilesOrRefinementGives9026) {
  BitmapHandle image = -1;
  kwPageRaster* raster = TwoInkPage(192, 384, &image);
  ASSERT_NE(raster, nullptr);
  int32_t tiles = 0;
  {
    kwColorAnalyzer probe(raster);
    tiles = probe.tileCount();
  }
  struct Row {
    const char* name;
    int32_t after;
  } rows[] = {{"in the tile pass", 3}, {"after the first refinement pass", tiles + 1}};
  for (const Row& row : rows) {
    kwColorAnalyzer analyzer(raster);
    SetUserStopAfter(row.after);
    EXPECT_EQ(analyzer.Run(), kStatusUserStop) << row.name;
    SetUserStopAfter(0);
    if (row.after > tiles) {
      EXPECT_GT(analyzer.liveClasses, 0) << row.name;
    }
    FreeLists();
  }
  BFree(image);
}

TEST_F(ColorAnalyzerTest, BoundaryTileRecord) {
  BoundaryTile tile;
  ASSERT_EQ(tile.Init(7, 4, 5), kStatusOk);
  EXPECT_EQ(tile.tileIndex, 7);
  ASSERT_EQ(tile.cellCount, 20);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(tile.marks[i], -1);
    EXPECT_EQ(tile.nearFlags[i], 1);
  }
  BoundaryTile failing;
  PoolFailNthAllocation(PoolGlobals().ksPool, 2);
  EXPECT_EQ(failing.Init(1, 4, 5), kStatusNoMemory);
  PoolFailNthAllocation(PoolGlobals().ksPool, 0);
  EXPECT_EQ(failing.marks, nullptr);
  EXPECT_EQ(failing.nearFlags, nullptr);
}

ColorTriple Tenths(int16_t a, int16_t b, int16_t c) {
  ColorTriple t;
  t.Set(a, b, c);
  return t;
}

// The analysis's steps on tiles and classes set by hand: a white page of
// 384 x 192 pixels is an 8 x 4 grid of 4 mm tiles, all mixed until a case
// sets them.
class HandSetTilesTest : public ColorAnalyzerTest {
 protected:
  const ColorTriple white = Tenths(70, 70, 70), black = Tenths(0, 0, 0);
  // White above the row, yellow from it down.
  kwPageRaster* WhitePage(int yellowFrom = 192) {
    image_ = Draw(384, 192, 300, [=](int, int y) { return y < yellowFrom ? Rgb{255, 255, 255} : Rgb{255, 200, 0}; });
    return Raster(image_);
  }
  void TearDown() override {
    if (image_ > 0) BFree(image_);
    ColorAnalyzerTest::TearDown();
  }
  static void Check(const kwColorAnalyzer& a) {
    ASSERT_EQ(a.status, kStatusOk);
    ASSERT_EQ(a.tileColumns, 8);
    ASSERT_EQ(a.tileRows, 4);
  }
  // n empty classes, as the analysis allocates them.
  static void MakeClasses(kwColorAnalyzer& a, int n) {
    a.classes = static_cast<ColorClass*>(PoolAlloc(sizeof(ColorClass) * size_t(n), 0, PoolGlobals().ksPool));
    ASSERT_NE(a.classes, nullptr);
    for (int i = 0; i < n; ++i) new (&a.classes[i]) ColorClass();
    a.classesFound = a.liveClasses = int16_t(n);
  }
  static void SetTile(kwColorAnalyzer& a, int row, int column, int32_t kind, ColorTriple c1, ColorTriple c2,
                      int16_t cls) {
    ColorTile& t = a.tiles[row * a.tileColumns + column];
    t.kind = kind;
    t.colour1 = c1;
    t.colour2 = c2;
    t.direction = c1;
    t.direction.Subtract(c2);
    NormalizeColorTriple(&t.direction);
    t.separation = ColorDistance(c1, c2, false);
    t.classId = cls;
  }
  // The area (cells, bottom and right exclusive) holds the cell.
  static bool Holds(const kwRectSet* area, int row, int column) {
    for (int i = 0; i < const_cast<kwRectSet*>(area)->GetCount(); ++i) {
      const kwRect* m = area->GetAt(i);
      if (row >= m->top && row < m->bottom && column >= m->left && column < m->right) return true;
    }
    return false;
  }
  BitmapHandle image_ = -1;
};

// A cell shows a class's colours when it lies near its paper (a point
// claim) or near the line from the paper to the ink (a line claim weighted
// by its offset); a cell far off that line, a saturated colour beside black
// text on white, shows neither and is not the class's.
TEST_F(HandSetTilesTest, CellClassFitNeedsTheClassLine) {
  kwColorAnalyzer analyzer(WhitePage());
  Check(analyzer);
  ColorClass text;
  text.id = 0;
  text.colour1.SetAll(70);
  text.colour2.SetAll(0);
  struct Row {
    const char* name;
    ColorTriple cell;
    bool fits;
    uint8_t nearFlag;
    double distance;
  } rows[] = {
      {"the paper: a point claim", {{70, 70, 70}}, true, 1, 0.0},
      {"near the paper", {{60, 60, 60}}, true, 1, 17.0},
      {"grey on the line: a line claim of no offset", {{30, 30, 30}}, true, 0, 0.0},
      {"a dark red 12 off the line", {{15, 0, 0}}, true, 0, -1.0},
      {"saturated red, 57 off the line", {{70, 0, 0}}, false, 0, 0.0},
      {"a light yellow, 41 off the line", {{70, 70, 20}}, false, 0, 0.0},
  };
  for (const Row& row : rows) {
    analyzer.cellColours[0] = row.cell;
    double distance = -5.0;
    uint8_t nearFlag = 9;
    EXPECT_EQ(analyzer.CellClassFit(0, &text, &distance, &nearFlag), row.fits) << row.name;
    if (!row.fits) continue;
    EXPECT_EQ(nearFlag, row.nearFlag) << row.name;
    if (row.distance >= 0.0) {
      EXPECT_NEAR(distance, row.distance, 1e-9) << row.name;
    } else {
      double offset = ColorLineOffset(row.cell, text.colour1, text.colour2);
      EXPECT_NEAR(offset, 12.2, 0.1);
      EXPECT_NEAR(distance, ColorDistance(row.cell, text.colour2, false) * offset /
                                ColorDistance(row.cell, text.colour1, false), 1e-9)
          << row.name;
    }
  }
}

// A tile joins the hue group whose axis lies nearest its direction, at most
// 20 degrees away: 19.999 degrees joins, 20.497 does not (the nearest angles
// integer directions give to 20 and 20.5).
TEST_F(HandSetTilesTest, TilesJoinAHueGroupWithinTwentyDegrees) {
  kwColorAnalyzer a(WhitePage());
  Check(a);
  ColorAnalyzerGlobals().exactPage = false;
  a.groups = static_cast<HueGroup*>(PoolAlloc(sizeof(HueGroup) * 2, 0, PoolGlobals().ksPool));
  ASSERT_NE(a.groups, nullptr);
  new (&a.groups[0]) HueGroup();
  new (&a.groups[1]) HueGroup();
  a.groupCount = 2;
  a.groups[0].axisTriple = Tenths(70, 0, 0);
  a.groups[1].axisTriple = Tenths(0, 0, 70);
  struct Row {
    const char* name;
    ColorTriple direction;
    int16_t group;
  } rows[] = {
      {"19.999 degrees from the first axis", Tenths(66, 24, 1), 0},
      {"the same, reversed", Tenths(-66, -24, -1), 0},
      {"20.497 degrees from the first axis", Tenths(61, 22, 6), -1},
      {"19.999 degrees from the second axis", Tenths(1, 24, 66), 1},
      {"45 degrees from both", Tenths(50, 0, 50), -1},
  };
  int n = int(std::size(rows));
  for (int i = 0; i < a.tileCount(); ++i) a.tiles[i].angleCell = -1;
  for (int i = 0; i < n; ++i) {
    a.tiles[i].angleCell = 0;
    a.tiles[i].direction = rows[i].direction;
  }
  EXPECT_TRUE(a.AssignTilesByAngle());
  for (int i = 0; i < n; ++i) EXPECT_EQ(a.tiles[i].hueGroup, rows[i].group) << rows[i].name;
  EXPECT_EQ(a.groups[0].tileCount, 2);
  EXPECT_EQ(a.groups[1].tileCount, 1);
}

// A tile of a tiny class inside one larger class of the same paper joins
// it; the same tile in a class of four tiles stays.
TEST_F(HandSetTilesTest, ATinyClassInsideALargerOneJoinsIt) {
  const ColorTriple red = Tenths(60, 10, 10);
  for (int tiny : {2, 4}) {
    kwColorAnalyzer a(WhitePage());
    Check(a);
    ColorAnalyzerGlobals().background = white;
    // Class 0 over rows 0 to 2, but for the tile at (1, 3) and a plain tile
    // of its own below it; class 1 that tile and more along the last row.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 8; ++c) SetTile(a, r, c, kTileTwoColour, white, black, 0);
    SetTile(a, 2, 3, kTilePlain, white, white, 0);
    SetTile(a, 1, 3, kTileTwoColour, white, red, 1);
    for (int c = 0; c < 8; ++c) SetTile(a, 3, c, kTilePlain, white, white, -1);
    for (int c = 0; c < tiny - 1; ++c) SetTile(a, 3, 7 - c, kTileTwoColour, white, red, 1);
    MakeClasses(a, 2);
    a.InitClasses();
    a.SortClasses();
    ASSERT_EQ(a.FindClass(1)->tileCount, tiny);
    EXPECT_EQ(a.JoinEnclosingClass(8 + 3), tiny <= 3) << tiny << " tiles";
    EXPECT_EQ(a.tiles[8 + 3].classId, tiny <= 3 ? 0 : 1) << tiny << " tiles";
    BFree(image_);
    image_ = -1;
  }
}

// Boundary tiles cut cell by cell: a tile of the white class with the yellow
// class below it (configuration 0) gives its yellow cells to that class; a
// tile with a picture beside it fits no configuration and keeps every cell,
// whatever the tile before it left in the work tables.
TEST_F(HandSetTilesTest, BoundaryTilesGiveTheirCellsByConfiguration) {
  // Yellow from pixel row 72: the lower half of tile row 1 (cell rows 9 to 11).
  kwColorAnalyzer a(WhitePage(72));
  Check(a);
  ASSERT_EQ(a.tileSide, 6);
  ColorAnalyzerGlobals().background = white;
  ColorTriple yellow;
  GetRasterPixelColor(a.raster, 0, 11, &yellow);
  yellow.Scale(10);
  ASSERT_GT(ColorDistance(yellow, white, false), 25);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 8; ++c) SetTile(a, r, c, kTileClassMember, white, black, 0);
  for (int r = 2; r < 4; ++r)
    for (int c = 0; c < 8; ++c) SetTile(a, r, c, kTileClassMember, yellow, Tenths(60, 10, 10), 1);
  SetTile(a, 1, 6, kTileMixed, white, yellow, -1);  // a picture right of the second boundary tile
  a.tiles[8 + 3].boundary = a.tiles[8 + 5].boundary = true;
  MakeClasses(a, 2);
  a.InitClasses();
  a.SortClasses();
  ASSERT_EQ(a.BuildClassClusters(), kStatusOk);
  ASSERT_EQ(a.MakeBoundaryTiles(), kStatusOk);
  ASSERT_EQ(a.boundaryCount, 2);
  EXPECT_EQ(a.boundaryTiles[0].configuration, 0);
  EXPECT_EQ(a.boundaryTiles[1].configuration, -1);
  ASSERT_EQ(a.SplitBoundaryTiles(), kStatusOk);
  const kwRectSet* whiteArea = a.FindClass(0)->cluster->area;
  const kwRectSet* yellowArea = a.FindClass(1)->cluster->area;
  for (int row = 6; row < 12; ++row)
    for (int column = 18; column < 24; ++column) {
      bool yellowCell = row >= 9;
      EXPECT_EQ(Holds(whiteArea, row, column), !yellowCell) << "configuration 0, cell " << row << "," << column;
      EXPECT_EQ(Holds(yellowArea, row, column), yellowCell) << "configuration 0, cell " << row << "," << column;
    }
  for (int row = 6; row < 12; ++row)
    for (int column = 30; column < 36; ++column) {
      EXPECT_TRUE(Holds(whiteArea, row, column)) << "configuration -1, cell " << row << "," << column;
      EXPECT_FALSE(Holds(yellowArea, row, column)) << "configuration -1, cell " << row << "," << column;
    }
}

// A boundary tile of the yellow class with white paper below it and text
// on white to its right (configuration 4): of its white cells, those the
// flood from the paper below reaches leave its class and mono-colour areas
// and belong to no cluster; the text's cells, and the white ones above them
// that the flood does not reach, go to the text's class.
TEST_F(HandSetTilesTest, BackgroundCellsOfABoundaryTileLeaveItsClusters) {
  // Yellow down to pixel row 72 (the upper half of tile row 1), one black
  // cell at cell row 10, column 20.
  image_ = Draw(384, 192, 300, [](int x, int y) {
    if (y >= 80 && y < 88 && x >= 160 && x < 168) return Rgb{0, 0, 0};
    return y < 72 ? Rgb{255, 200, 0} : Rgb{255, 255, 255};
  });
  kwColorAnalyzer a(Raster(image_));
  Check(a);
  ColorAnalyzerGlobals().background = white;
  ColorTriple yellow;
  GetRasterPixelColor(a.raster, 0, 0, &yellow);
  yellow.Scale(10);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c)
      if (r < 2)
        SetTile(a, r, c, kTileClassMember, yellow, Tenths(60, 10, 10), 0);
      else
        SetTile(a, r, c, kTilePlain, white, white, -1);
  SetTile(a, 1, 4, kTileClassMember, white, black, 1);
  a.tiles[8 + 3].boundary = true;
  MakeClasses(a, 2);
  a.InitClasses();
  a.SortClasses();
  ASSERT_EQ(a.BuildPlainAreas(), kStatusOk);
  ASSERT_EQ(a.BuildClassClusters(), kStatusOk);
  ASSERT_EQ(a.MakeBoundaryTiles(), kStatusOk);
  ASSERT_EQ(a.boundaryCount, 1);
  EXPECT_EQ(a.boundaryTiles[0].configuration, 4);
  ASSERT_EQ(a.SplitBoundaryTiles(), kStatusOk);
  const kwRectSet* yellowArea = a.FindClass(0)->cluster->area;
  const kwRectSet* textArea = a.FindClass(1)->cluster->area;
  const ColorCluster* mono = a.FindPlainCluster(a.FindClass(0)->colour1);
  ASSERT_NE(mono, nullptr);
  for (int row = 6; row < 12; ++row)
    for (int column = 18; column < 24; ++column) {
      bool yellowCell = row < 9;
      bool text = column == 20 && (row == 9 || row == 10);
      EXPECT_EQ(Holds(yellowArea, row, column), yellowCell) << "cell " << row << "," << column;
      EXPECT_EQ(Holds(textArea, row, column), text) << "cell " << row << "," << column;
      // The mono-colour area gives up the paper cells; the text's stay in it,
      // white paper having no mono-colour area to take them.
      EXPECT_EQ(Holds(mono->area, row, column), yellowCell || text) << "cell " << row << "," << column;
    }
}

// Two touching classes of reversed pairs merge, the smaller taking the
// larger's order, only when the smaller has less than half its tiles; pairs
// of one order merge whatever their counts.
TEST_F(HandSetTilesTest, ReversedClassesMergeOnlyIntoALargerOne) {
  struct Row {
    const char* name;
    int smaller;  // tiles of the second class, beside the three of the first
    bool reversed, merged;
  } rows[] = {
      {"reversed, one tile against three", 1, true, true},
      {"reversed, two tiles against three", 2, true, false},
      {"one order, two tiles against three", 2, false, true},
  };
  for (const Row& row : rows) {
    kwColorAnalyzer a(WhitePage());
    Check(a);
    ColorAnalyzerGlobals().background = white;
    for (int c = 0; c < 3; ++c) SetTile(a, 1, c, kTileTwoColour, white, black, 0);
    for (int c = 3; c < 3 + row.smaller; ++c)
      SetTile(a, 1, c, kTileTwoColour, row.reversed ? black : white, row.reversed ? white : black, 1);
    MakeClasses(a, 2);
    a.InitClasses();
    a.SortClasses();
    EXPECT_EQ(a.MergeClasses(), row.merged) << row.name;
    EXPECT_EQ(a.liveClasses, row.merged ? 1 : 2) << row.name;
    EXPECT_TRUE(ColorsEqual(a.classes[0].colour1, white)) << row.name;
    EXPECT_TRUE(ColorsEqual(a.classes[0].colour2, black)) << row.name;
    for (int c = 3; c < 3 + row.smaller; ++c) {
      const ColorTile& t = a.tiles[a.tileColumns + c];
      EXPECT_EQ(t.classId, row.merged ? 0 : 1) << row.name;
      // A tile taken over reversed has its colours turned to the class's order.
      EXPECT_TRUE(ColorsEqual(t.colour1, row.merged || !row.reversed ? white : black)) << row.name;
    }
    BFree(image_);
    image_ = -1;
  }
}

// A class colour near the background, black or white snaps to it, the
// background first; colours far from all three, or a pair 25 or less apart,
// stay.
TEST_F(HandSetTilesTest, ClassColoursSnapToBackgroundBlackAndWhite) {
  kwColorAnalyzer a(WhitePage());
  Check(a);
  ColorAnalyzerGlobals().background = Tenths(60, 60, 40);  // a cream paper, 33 from white
  struct Row {
    const char* name;
    ColorTriple c1, c2;
    int32_t which;
    bool snapped;
    ColorTriple after;
  } rows[] = {
      {"paper 21 from the cream background: the background", Tenths(70, 70, 56), Tenths(5, 5, 5), 1, true,
       Tenths(60, 60, 40)},
      {"ink 5 from black: black", Tenths(70, 70, 56), Tenths(4, 3, 2), 0, true, Tenths(0, 0, 0)},
      {"paper 10 from white, 28 from the background: white", Tenths(66, 65, 67), Tenths(5, 5, 5), 1, true,
       Tenths(70, 70, 70)},
      {"a red far from all three", Tenths(40, 10, 10), Tenths(70, 70, 70), 1, false, Tenths(40, 10, 10)},
      {"the background itself", Tenths(60, 60, 40), Tenths(5, 5, 5), 1, false, Tenths(60, 60, 40)},
      {"a pair 18 apart", Tenths(70, 70, 56), Tenths(58, 58, 50), 1, false, Tenths(70, 70, 56)},
  };
  MakeClasses(a, 1);
  for (const Row& row : rows) {
    ColorClass& c = a.classes[0];
    c.colour1 = row.c1;
    c.colour2 = row.c2;
    EXPECT_EQ(a.SnapClassColour(&c, row.which), row.snapped) << row.name;
    EXPECT_TRUE(ColorsEqual(row.which == 1 ? c.colour1 : c.colour2, row.after)) << row.name;
  }
}

// A small class round a mixed area (a coloured frame round a photograph) is
// dropped, its tiles made mixed, unless it is one of the two largest classes.
TEST_F(HandSetTilesTest, AFrameRoundAPictureIsDropped) {
  for (bool third : {true, false}) {
    kwColorAnalyzer a(WhitePage());
    Check(a);
    ColorAnalyzerGlobals().background = white;
    // The text class over rows 0 and 1 (16 tiles), a second class over the
    // left half of rows 2 and 3 (8 tiles) when there are three classes, the
    // frame one tile at the bottom edge among mixed tiles.
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 8; ++c) SetTile(a, r, c, kTileTwoColour, white, black, 0);
    if (third)
      for (int r = 2; r < 4; ++r)
        for (int c = 0; c < 4; ++c) SetTile(a, r, c, kTileTwoColour, white, Tenths(0, 0, 40), 1);
    SetTile(a, 3, 6, kTileTwoColour, Tenths(60, 10, 10), white, 2);
    MakeClasses(a, 3);
    a.InitClasses();
    a.SortClasses();
    ASSERT_EQ(a.liveClasses, third ? 3 : 2);
    a.refinement = true;
    EXPECT_EQ(a.DropFrameClasses(), third);
    EXPECT_EQ(a.liveClasses, 2);
    const ColorTile& frame = a.tiles[3 * 8 + 6];
    EXPECT_EQ(frame.classId, third ? -1 : 2);
    EXPECT_EQ(frame.kind, third ? kTileMixed : kTileTwoColour);
    BFree(image_);
    image_ = -1;
  }
}

// A thin line of ink heavier than its paper (colour 1 the ink) between plain
// background tiles has its colours turned round; a coloured neighbour keeps
// them.
TEST_F(HandSetTilesTest, AThinLineWithMoreInkThanPaperIsTurned) {
  const ColorTriple red = Tenths(60, 10, 10);
  for (bool yellowNeighbour : {false, true}) {
    kwColorAnalyzer a(WhitePage());
    Check(a);
    ColorAnalyzerGlobals().background = white;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 8; ++c) SetTile(a, r, c, kTilePlain, white, white, -1);
    if (yellowNeighbour) SetTile(a, 0, 3, kTilePlain, Tenths(70, 60, 20), Tenths(70, 60, 20), -1);
    for (int c = 2; c < 5; ++c) SetTile(a, 1, c, kTileTwoColour, red, white, 0);
    MakeClasses(a, 1);
    a.groups = static_cast<HueGroup*>(PoolAlloc(sizeof(HueGroup), 0, PoolGlobals().ksPool));
    ASSERT_NE(a.groups, nullptr);
    new (a.groups) HueGroup();
    a.groupCount = 1;
    ColorClass& line = a.classes[0];
    line.id = 0;
    line.hueGroup = 0;
    line.colour1 = red;
    line.colour2 = white;
    line.tileCount = 3;
    line.tileRect = {1, 2, 2, 5};
    EXPECT_EQ(a.FixColourOrder(), !yellowNeighbour);
    EXPECT_TRUE(ColorsEqual(line.colour1, yellowNeighbour ? red : white));
    EXPECT_TRUE(ColorsEqual(line.colour2, yellowNeighbour ? white : red));
    EXPECT_TRUE(ColorsEqual(a.tiles[8 + 3].colour1, yellowNeighbour ? red : white));
    BFree(image_);
    image_ = -1;
  }
}

// The graded colour page, when the build has made it: the yellow area behind
// the heading is one mono-colour cluster and the colour ramp the one picture
// cluster, each to within a tile.
TEST_F(ColorAnalyzerTest, GradedColourPage) {
  const char* dir = std::getenv("QUOR_PAGES_DIR");
  std::string path = std::string(dir ? dir : QUOR_TEST_PAGES) + "/colour-24.tif";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) GTEST_SKIP() << "no graded pages";
  BitmapHandle image = Open(path);
  kwPageRaster* raster = Raster(image);
  ASSERT_NE(raster, nullptr);
  kwColorAnalyzer analyzer(raster);
  ASSERT_EQ(analyzer.Run(), kStatusOk);
  DebugPrint(analyzer);
  ColorTriple bg;
  ExpandColorTriple(analyzer.GetBackgroundColor(), &bg);
  for (int16_t c : bg.c) EXPECT_GE(c, 252);
  const ColorAnalysisData& a = TheColorAnalysis();
  EXPECT_GE(Count(a.twoColourClusters), 2);
  // Text classes for black on white and for the dark red heading on yellow (0-70 scale).
  const ColorCluster* blackOnWhite = nullptr;
  const ColorCluster* redOnYellow = nullptr;
  for (const ColorCluster* c = a.twoColourClusters; c; c = c->next) {
    // The body's class: black on white, the largest of them.
    if (c->seedA.c[0] == 70 && c->seedA.c[2] == 70 && c->seedB.c[0] < 40 && c->seedB.c[2] < 40 &&
        (!blackOnWhite || c->area->SummedArea() > blackOnWhite->area->SummedArea()))
      blackOnWhite = c;
    if (c->seedA.c[0] >= 60 && c->seedA.c[2] <= 50 && c->seedB.c[0] > 2 * c->seedB.c[1]) redOnYellow = c;
  }
  ASSERT_NE(blackOnWhite, nullptr);
  ASSERT_NE(redOnYellow, nullptr);
  // The tiles where the body's last lines meet the top of the colour ramp
  // give the body's class their paper cells only: the ramp's colours lie
  // far off the line from white to black.
  EXPECT_LE(blackOnWhite->area->GetBoxRef().bottom * raster->factor, 1570 + raster->factor);
  // The boundary tiles above and below the heading gave their yellow cells to
  // its class: its area meets the yellow area's top and bottom to within a cell.
  kwRect heading = redOnYellow->area->GetBoxRef();
  EXPECT_LE(std::abs(heading.top * raster->factor - 370), raster->factor);
  EXPECT_LE(std::abs(heading.bottom * raster->factor - 493), raster->factor);
  // The yellow box behind the heading (265..1504 x 370..493 pixels).
  const int32_t f = raster->factor, tile = analyzer.tileSide * f;
  const ColorCluster* box = nullptr;
  for (const ColorCluster* c = a.plainClusters; c; c = c->next)
    if (c->seedA.c[2] < c->seedA.c[0]) box = c;
  ASSERT_NE(box, nullptr);
  kwRect r = box->area->GetBoxRef();
  EXPECT_LE(std::abs(r.top * f - 370), tile);
  EXPECT_LE(std::abs(r.bottom * f - 493), tile);
  EXPECT_LE(std::abs(r.left * f - 265), tile);
  EXPECT_LE(std::abs(r.right * f - 1504), tile);
  // The colour ramp below the text (283..1003 x 1570..1990 pixels) is the
  // one picture cluster, to within a tile.
  ASSERT_EQ(Count(a.inkClusters), 1);
  ASSERT_NE(a.inkClusters->area, nullptr);
  kwRect p = a.inkClusters->area->GetBoxRef();
  EXPECT_LE(std::abs(p.top * f - 1570), tile);
  EXPECT_LE(std::abs(p.bottom * f - 1990), tile);
  EXPECT_LE(std::abs(p.left * f - 283), tile);
  EXPECT_LE(std::abs(p.right * f - 1003), tile);
}

}  // namespace
