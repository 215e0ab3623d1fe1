#include "recognizer/image/binarizer.h"

#include "recognizer/framework/userstop.h"
#include "recognizer/image/colorgeometry.h"
#include "recognizer/image/pagefixture.h"

namespace {

ColorTriple T(int16_t r, int16_t g, int16_t b) {
  ColorTriple t;
  t.Set(r, g, b);
  return t;
}

// The colours netpbm gives the twin: ink rgb:20/30/a0, paper rgb:f0/e8/d0.
const ColorTriple kInk = T(0x20, 0x30, 0xa0);
const ColorTriple kPaper = T(0xf0, 0xe8, 0xd0);

class BinarizerTest : public PageTest {
 protected:
  void TearDown() override {
    ColorAnalysisData& a = TheColorAnalysis();
    FreeColorClusterList(&a.plainClusters);
    FreeColorClusterList(&a.twoColourClusters);
    FreeColorClusterList(&a.inkClusters);
    PageTest::TearDown();
  }
  // A cluster of the colours over cell rectangles (exclusive unless inclusive), on the list.
  ColorCluster* Add(ColorCluster** list, ColorTriple firstColour, ColorTriple secondColour, double weight,
                    std::initializer_list<kwRect> cells, bool inclusive = false) {
    ColorCluster* c = new (PoolGlobals().docPool) ColorCluster();
    c->first = firstColour;
    c->second = secondColour;
    c->middle = firstColour;
    c->middle.Add(secondColour);
    c->middle.Divide(2);
    c->mixWeight = weight;
    c->area = new (PoolGlobals().docPool) kwRectSet();
    c->area->SetInclusive(inclusive);
    for (const kwRect& r : cells) EXPECT_EQ(c->area->AddCopy(r), kStatusOk);
    PushColorCluster(list, c);
    return c;
  }
  Grid Run(BitmapHandle page, kwPageRaster& raster, Status expected = kStatusOk) {
    kwBinarizer b(page, &raster);
    BitmapHandle out = 0;
    EXPECT_EQ(b.BinarizeByClusters(&out), expected);
    EXPECT_EQ(b.outRows, nullptr) << "buffers freed";
    if (out <= 0) return Grid();
    EXPECT_FALSE(BGetBitmap(out)->IsLocked());
    EXPECT_EQ(BGetXRes(out), raster.xResolution);
    Grid g = ReadBitmap(out);
    BFree(out);
    return g;
  }
  static std::string Twin() { return TestPages::Get().Page("text300", "--dpi 300 --seed 3"); }
};

TEST_F(BinarizerTest, AClusterOverATwoColouredPageGivesItsTwinInsideAndWhiteOutside) {
  Grid twin = ReadPNM(Twin());
  ASSERT_GT(twin.w, 0);
  Grid colour = ReadPNM(TestPages::Get().Convert(Twin(), "pgmtoppm rgb:20/30/a0-rgb:f0/e8/d0", "text300-blue.ppm"));
  ASSERT_EQ(colour.channels, 3);
  ASSERT_EQ(colour.at(0, 0, 2), 0xd0);
  BitmapHandle page = MakeBitmap(colour, 24, 300);
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupColor(colour.h, colour.w, 300, 300, false), kStatusOk);
  // Two rectangles of cells: the text block's upper part and a strip across its middle.
  const kwRect cells[] = {kwRect(30, 120, 20, 250), kwRect(200, 210, 0, 318)};
  for (double weight : {0.5, 0.2, 0.8}) {
    Add(&TheColorAnalysis().twoColourClusters, kPaper, kInk, weight, {cells[0], cells[1]});
    Grid out = Run(page, raster);
    // Whole cells only: 2550 x 3300 gives 318 x 412 cells of 8.
    ASSERT_EQ(out.w, 318 * 8);
    ASSERT_EQ(out.h, 412 * 8);
    long inside = 0, wrongInside = 0, inkOutside = 0;
    for (int y = 0; y < out.h; ++y)
      for (int x = 0; x < out.w; ++x) {
        bool in = false;
        for (const kwRect& c : cells)
          in = in || (y >= c.top * 8 && y < c.bottom * 8 && x >= c.left * 8 && x < c.right * 8);
        if (in) {
          ++inside;
          wrongInside += out.at(x, y) != twin.at(x, y);
        } else {
          inkOutside += out.at(x, y);
        }
      }
    EXPECT_GT(inside, 500000);
    EXPECT_EQ(wrongInside, 0) << "weight " << weight;
    EXPECT_EQ(inkOutside, 0) << "weight " << weight;
    FreeColorClusterList(&TheColorAnalysis().twoColourClusters);
  }
}

TEST_F(BinarizerTest, PalettePagesClassifyTheirColoursOnce) {
  Grid twin = ReadPNM(Twin());
  ASSERT_GT(twin.w, 0);
  // The twin as palette indexes: 0 paper, 1 ink, in a palette of those colours.
  BitmapPalette palette = GreyPalette();
  for (int k = 0; k < 3; ++k) {
    palette.rgb[0][k] = uint8_t(kPaper.c[k]);
    palette.rgb[1][k] = uint8_t(kInk.c[k]);
  }
  BitmapHandle page = MakeBitmap(twin, 8, 300, &palette);
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupColor(twin.h, twin.w, 300, 300, false), kStatusOk);
  // Inclusive cell edges: rows 40 to 99, columns 10 to 300.
  Add(&TheColorAnalysis().twoColourClusters, kPaper, kInk, 0.5, {kwRect(40, 99, 10, 300)}, true);
  Grid out = Run(page, raster);
  long wrong = 0, ink = 0;
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      bool in = y >= 320 && y < 800 && x >= 80 && x < 2408;
      wrong += out.at(x, y) != (in ? twin.at(x, y) : 0);
      ink += out.at(x, y);
    }
  EXPECT_GT(ink, 1000);
  EXPECT_EQ(wrong, 0);
}

// A page of two cells (16 x 8): the cluster's first colour, its second, and
// colours between them.
TEST_F(BinarizerTest, TheMixWeightChoosesThePlaneOrTheSeparation) {
  const ColorTriple first = T(200, 200, 200), second = T(0, 0, 0);
  // Middle (100, 100, 100); the separation of first and middle 173.
  struct Probe {
    ColorTriple colour;
    uint8_t plane, nearFirst, nearSecond;
  } probes[] = {
      {first, 0, 0, 0},
      {second, 1, 1, 1},
      {T(255, 255, 0), 0, 1, 0},    // the paper side of the plane, far from both
      {T(110, 110, 110), 0, 0, 0},  // before the middle, 156 from the first, 191 from the second
      {T(0, 0, 190), 1, 1, 0},      // the ink side, 283 from the first, 190 from the second
      {T(20, 20, 20), 1, 1, 1},
  };
  int n = int(std::size(probes));
  Grid g(16, 9, 3);  // the ninth row is a partial cell row
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x)
      for (int k = 0; k < 3; ++k) g.at(x, y, k) = uint8_t(probes[x < n ? x : 0].colour.c[k]);
  BitmapHandle page = MakeBitmap(g, 24, 300);
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupColor(9, 16, 300, 300, false), kStatusOk);
  struct Weight {
    double w;
    uint8_t Probe::*expect;
  } weights[] = {{0.5, &Probe::plane}, {0.3, &Probe::plane}, {0.2, &Probe::nearFirst}, {0.8, &Probe::nearSecond}};
  for (const Weight& w : weights) {
    Add(&TheColorAnalysis().twoColourClusters, first, second, w.w, {kwRect(0, 1, 0, 2)});
    Grid out = Run(page, raster);
    ASSERT_EQ(out.h, 8);
    for (int i = 0; i < n; ++i)
      for (int y = 0; y < 8; ++y) EXPECT_EQ(out.at(i, y), probes[i].*w.expect) << "weight " << w.w << " probe " << i;
    FreeColorClusterList(&TheColorAnalysis().twoColourClusters);
  }
}

TEST_F(BinarizerTest, AllInkAreasAndEmptyPages) {
  Grid g(40, 24, 3, 250);
  BitmapHandle page = MakeBitmap(g, 24, 300);
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupColor(24, 40, 300, 300, false), kStatusOk);
  // Nothing to binarize: white, of whole cells.
  Grid white = Run(page, raster);
  ASSERT_EQ(white.w, 40);
  ASSERT_EQ(white.h, 24);
  EXPECT_EQ(Mismatches(white, Grid(40, 24, 1, 0)), 0);
  // A two-coloured cluster whose first colour is the page's, then an all-ink area over part of it.
  Add(&TheColorAnalysis().twoColourClusters, T(250, 250, 250), T(0, 0, 0), 0.5, {kwRect(0, 3, 0, 5)});
  Add(&TheColorAnalysis().inkClusters, T(0, 0, 0), T(0, 0, 0), 0.5, {kwRect(1, 2, 1, 3)});
  Grid out = Run(page, raster);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) EXPECT_EQ(out.at(x, y), y >= 8 && y < 16 && x >= 8 && x < 24 ? 1 : 0) << x << "," << y;
}

// Ink where no cluster lies (a lone page number too small to make a tile
// of its own) is the page paper's: a cluster on that paper classifies it;
// on a page without one it stays white, as do mono-colour areas.
TEST_F(BinarizerTest, InkOutsideEveryClusterGoesByThePagesPaperCluster) {
  const ColorTriple paper = T(240, 240, 240);
  Grid g(40, 24, 3, 240);  // 5 x 3 cells
  // A 3 x 3 black mark in each cell.
  for (int cy = 0; cy < 3; ++cy)
    for (int cx = 0; cx < 5; ++cx)
      for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 5; ++x)
          for (int k = 0; k < 3; ++k) g.at(cx * 8 + x, cy * 8 + y, k) = 0;
  BitmapHandle page = MakeBitmap(g, 24, 300);
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupColor(24, 40, 300, 300, false), kStatusOk);
  ColorAnalysisData& a = TheColorAnalysis();
  a.background = paper;
  struct Row {
    const char* name;
    ColorTriple clusterPaper;
    bool outsideInked;
  } rows[] = {
      {"the cluster's paper is the page's", T(236, 240, 244), true},
      {"a cluster on another paper (a coloured box)", T(250, 210, 120), false},
  };
  for (const Row& row : rows) {
    // The cluster over cell row 0, a mono-colour area over cell (1, 4), the picture over cell (2, 0).
    Add(&a.twoColourClusters, row.clusterPaper, T(0, 0, 0), 0.5, {kwRect(0, 1, 0, 5)});
    Add(&a.plainClusters, T(200, 200, 200), T(200, 200, 200), 0.5, {kwRect(1, 2, 4, 5)});
    Add(&a.inkClusters, T(0, 0, 0), T(0, 0, 0), 0.5, {kwRect(2, 3, 0, 1)});
    Grid out = Run(page, raster);
    ASSERT_EQ(out.w, 40);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) {
        int cy = y / 8, cx = x / 8;
        bool mark = y % 8 >= 2 && y % 8 < 5 && x % 8 >= 2 && x % 8 < 5;
        bool expected;
        if (cy == 2 && cx == 0)
          expected = true;  // the picture: all ink
        else if (cy == 1 && cx == 4)
          expected = false;  // the mono-colour area
        else if (cy == 0)
          expected = mark;  // inside the cluster, whatever its paper
        else
          expected = mark && row.outsideInked;
        ASSERT_EQ(out.at(x, y), expected ? 1 : 0) << row.name << " at " << x << "," << y;
      }
    FreeColorClusterList(&a.plainClusters);
    FreeColorClusterList(&a.twoColourClusters);
    FreeColorClusterList(&a.inkClusters);
  }
  // Of two clusters on the page's paper the nearer classifies the rest: with
  // its ink at the paper's own grey, nothing there is ink.
  Add(&a.twoColourClusters, T(236, 240, 244), T(0, 0, 0), 0.5, {kwRect(0, 1, 0, 1)});
  Add(&a.twoColourClusters, T(240, 240, 240), T(240, 240, 239), 0.5, {kwRect(0, 1, 1, 2)});
  Grid out = Run(page, raster);
  long inkBelow = 0;
  for (int y = 8; y < 24; ++y)
    for (int x = 0; x < 40; ++x) inkBelow += out.at(x, y);
  EXPECT_EQ(inkBelow, 0);
}

TEST_F(BinarizerTest, AStopLeavesTheOutputWithTheCaller) {
  BitmapHandle page = MakeBitmap(Grid(40, 24, 3, 250), 24, 300);
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupColor(24, 40, 300, 300, false), kStatusOk);
  Add(&TheColorAnalysis().twoColourClusters, T(250, 250, 250), T(0, 0, 0), 0.5, {kwRect(0, 3, 0, 5)});
  kwBinarizer b(page, &raster);
  BitmapHandle out = 0;
  RequestUserStop();
  EXPECT_EQ(b.BinarizeByClusters(&out), kStatusUserStop);
  ASSERT_GT(out, 0);
  EXPECT_EQ(b.outRows, nullptr);
  EXPECT_FALSE(BGetBitmap(out)->IsLocked());
  BFree(out);
  // Without a raster's cells there is no output.
  kwPageRaster none;
  kwBinarizer c(page, &none);
  EXPECT_EQ(c.BinarizeByClusters(&out), kStatusWrongObject);
  EXPECT_EQ(out, -1);
}

TEST_F(BinarizerTest, MakeBilevelIsTheThresholdBinarization) {
  Grid g(16, 2, 3, 0);
  for (int x = 8; x < 16; ++x)
    for (int k = 0; k < 3; ++k) g.at(x, 0, k) = g.at(x, 1, k) = 255;
  BitmapHandle page = MakeBitmap(g, 24, 300);
  kwPageRaster raster;
  kwBinarizer b(page, &raster);
  BitmapHandle out = 0;
  ASSERT_EQ(b.MakeBilevel(&out, 128), kStatusOk);
  Grid bits = ReadBitmap(out);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(bits.at(x, 1), x < 8 ? 1 : 0);
}

}  // namespace
