#include "recognizer/image/colorrefiner.h"

#include <random>

#include "recognizer/image/colorgeometry.h"
#include "recognizer/image/pagefixture.h"

namespace {
namespace QUOR_UNITY_ID {

ColorTriple T(int16_t r, int16_t g, int16_t b) {
  ColorTriple t;
  t.Set(r, g, b);
  return t;
}

kwRectSet* Area(std::initializer_list<kwRect> rects) {
  kwRectSet* set = new (PoolGlobals().docPool) kwRectSet();
  for (const kwRect& r : rects) EXPECT_EQ(set->AddCopy(r), kStatusOk);
  return set;
}

ColorCluster* Cluster(ColorTriple seedA, ColorTriple seedB, kwRectSet* area, int16_t order = 0) {
  ColorCluster* c = new (PoolGlobals().docPool) ColorCluster();
  c->seedA = seedA;
  c->seedB = seedB;
  c->area = area;
  c->classId = order;
  return c;
}

// A 24-bit page of paper with dark blue text-like strokes in its lower half
// (every fourth column and row); the top half a plain tan field, the left
// quarter of it red.
Grid ColourPage(int w, int h) {
  Grid g(w, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      ColorTriple c = T(235, 230, 215);
      if (y < h / 2) c = x < w / 4 ? T(200, 40, 40) : T(210, 180, 140);
      if (y >= h / 2 && (x % 4 == 0 || y % 5 == 0)) c = T(30, 40, 120);
      for (int k = 0; k < 3; ++k) g.at(x, y, k) = uint8_t(c.c[k]);
    }
  return g;
}

class ColorRefinerTest : public PageTest {
 protected:
  void TearDown() override {
    ColorAnalysisData& a = TheColorAnalysis();
    FreeColorClusterList(&a.plainClusters);
    FreeColorClusterList(&a.twoColourClusters);
    FreeColorClusterList(&a.inkClusters);
    PoolDelete(a.backgroundArea);
    a.backgroundArea = nullptr;
    PageTest::TearDown();
  }
  BitmapHandle Page(const Grid& g) {
    BitmapHandle h = MakeBitmap(g, 24, 300);
    EXPECT_EQ(BLock(h, false), kStatusOk);
    locked_.push_back(h);
    return h;
  }
  void UnlockAll() {
    for (BitmapHandle h : locked_) BUnlock(h);
    locked_.clear();
  }
  std::vector<BitmapHandle> locked_;
};

TEST_F(ColorRefinerTest, TheCubeQuantisesEachComponent) {
  Grid g(4, 1, 3);
  const uint8_t px[4][3] = {{0, 18, 19}, {255, 36, 37}, {54, 55, 128}, {255, 255, 255}};
  for (int x = 0; x < 4; ++x)
    for (int k = 0; k < 3; ++k) g.at(x, 0, k) = px[x][k];
  kwColorRefiner r;
  r.SetImage(Page(g));
  kwRectSet* area = Area({kwRect(0, 1, 0, 4)});
  ASSERT_EQ(r.FillCube(area), kStatusOk);
  // (c x 14 + 255) / 510: 18 -> 0, 19 -> 1, 36 -> 1, 37 -> 1, 54 -> 1, 55 -> 2, 128 -> 4, 255 -> 7.
  EXPECT_EQ(r.cube->cells[0 * 64 + 0 * 8 + 1].count, 1);
  EXPECT_EQ(r.cube->cells[7 * 64 + 1 * 8 + 1].count, 1);
  EXPECT_EQ(r.cube->cells[1 * 64 + 2 * 8 + 4].count, 1);
  EXPECT_EQ(r.cube->cells[511].count, 1);
  EXPECT_TRUE(ColorsEqual(r.cube->cells[511].levels, T(7, 7, 7)));
  EXPECT_EQ(r.cube->total, 4);
  EXPECT_EQ(r.cube->largest, 1);
  EXPECT_TRUE(ColorsEqual(r.cube->box.low, T(0, 0, 1)));
  EXPECT_TRUE(ColorsEqual(r.cube->box.high, T(7, 7, 7)));
  PoolDelete(area);
  UnlockAll();
}

TEST_F(ColorRefinerTest, OneColourGivesEqualEndsAndAPlainMix) {
  kwColorRefiner r;
  r.SetImage(Page(Grid(20, 10, 3, 150)));
  kwRectSet* area = Area({kwRect(0, 10, 0, 20)});
  ColorTriple a, b;
  ASSERT_EQ(r.SplitCluster(area, &a, &b), kStatusOk);
  EXPECT_TRUE(r.splitEmpty);
  EXPECT_TRUE(ColorsEqual(a, b));
  EXPECT_TRUE(ColorsEqual(a, T(146, 146, 146)));  // level 4 x 10 expanded
  ColorCluster c;
  c.first = a;
  c.second = b;
  r.MixEnds(&c);
  EXPECT_EQ(c.mixWeight, 0.5);
  EXPECT_EQ(c.spread1, 1.0);
  EXPECT_TRUE(ColorsEqual(c.middle, a));
  PoolDelete(area);
  UnlockAll();
}

TEST_F(ColorRefinerTest, ATwoColouredAreaSplitsIntoItsInkAndGround) {
  // Ground and ink in several proportions and with some noise.
  struct Case {
    ColorTriple ground, ink;
    int inkPercent, noise;
  } cases[] = {
      {T(235, 230, 215), T(30, 40, 120), 20, 0},
      {T(235, 230, 215), T(30, 40, 120), 35, 6},
      {T(250, 250, 250), T(0, 0, 0), 10, 10},
      {T(60, 60, 160), T(250, 250, 90), 30, 8},
  };
  std::mt19937 rng(9);
  for (const Case& k : cases) {
    Grid g(60, 40, 3);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) {
        const ColorTriple& c = int(rng() % 100) < k.inkPercent ? k.ink : k.ground;
        for (int i = 0; i < 3; ++i) {
          int v = c.c[i] + (k.noise ? int(rng() % uint32_t(2 * k.noise + 1)) - k.noise : 0);
          g.at(x, y, i) = uint8_t(std::clamp(v, 0, 255));
        }
      }
    kwColorRefiner r;
    r.SetImage(Page(g));
    kwRectSet* area = Area({kwRect(0, 40, 0, 60)});
    ColorTriple first, second;
    ASSERT_EQ(r.SplitCluster(area, &first, &second), kStatusOk);
    EXPECT_FALSE(r.splitEmpty);
    EXPECT_GE(r.splitPasses, 1);
    EXPECT_LE(r.splitPasses, kSplitPasses);
    EXPECT_LT(r.splitPasses, kSplitPasses) << "the one-percent change ends the passes";
    // The first end is the larger group's, the ground; both within a cube level.
    EXPECT_LE(ColorMaxDifference(first, k.ground), 40) << k.inkPercent;
    EXPECT_LE(ColorMaxDifference(second, k.ink), 40) << k.inkPercent;
    ColorCluster c;
    c.first = first;
    c.second = second;
    r.MixEnds(&c);
    // The cells' weighted means come nearer to the true colours.
    EXPECT_LE(ColorMaxDifference(c.first, k.ground), 36) << k.inkPercent;
    EXPECT_LE(ColorMaxDifference(c.second, k.ink), 36) << k.inkPercent;
    EXPECT_GE(c.mixWeight, 0.25);
    EXPECT_LE(c.mixWeight, 0.75);
    PoolDelete(area);
    UnlockAll();
  }
}

// Paper in two shades that fill two cube cells (a cream whose green lies on
// a level's edge, a tinted box beside white) and a little ink blended into
// them at the strokes' edges: the first pass puts the nearer shade in with
// the ink, and that group's far end, the ink, must not come out as the
// first end (the paper's), or the pair is read the wrong way round.
TEST_F(ColorRefinerTest, PaperOfTwoShadesStaysTheFirstEnd) {
  struct Case {
    const char* name;
    ColorTriple shade1, shade2, ink;
    int shade2Percent, inkPercent;
  } cases[] = {
      {"cream on a level's edge", T(244, 236, 216), T(244, 238, 216), T(10, 9, 9), 45, 8},
      {"tinted box beside white", T(224, 228, 253), T(255, 255, 255), T(24, 25, 27), 25, 12},
  };
  std::mt19937 rng(5);
  for (const Case& k : cases) {
    Grid g(80, 60, 3);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        int roll = int(rng() % 100);
        const ColorTriple& paper = roll % 2 ? k.shade2 : k.shade1;
        const ColorTriple& c = roll < k.inkPercent + k.shade2Percent ? k.shade2 : k.shade1;
        // Ink as a scan gives it: blended with the paper at the strokes' edges,
        // so that it spreads over many cells of the cube.
        double blend = roll < k.inkPercent ? double(rng() % 70) / 100.0 : 1.0;
        for (int i = 0; i < 3; ++i) {
          const ColorTriple& base = roll < k.inkPercent ? paper : c;
          g.at(x, y, i) = uint8_t(k.ink.c[i] + (base.c[i] - k.ink.c[i]) * blend + 0.5);
        }
      }
    kwColorRefiner r;
    r.SetImage(Page(g));
    kwRectSet* area = Area({kwRect(0, 60, 0, 80)});
    ColorTriple first, second;
    ASSERT_EQ(r.SplitCluster(area, &first, &second), kStatusOk) << k.name;
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(first.c[i], 180) << k.name << ": the paper first";
      EXPECT_LE(second.c[i], 80) << k.name << ": the ink second";
    }
    PoolDelete(area);
    UnlockAll();
  }
}

TEST_F(ColorRefinerTest, TwoEndsAndTheMixWeight) {
  kwColorRefiner r;
  // A cube by hand: two tight groups of 3 and 1 cells (levels x 10 expanded).
  auto cell = [&](int l0, int l1, int l2, int count) {
    kwColorCube::Cell& c = r.cube->cells[l0 * 64 + l1 * 8 + l2];
    c.levels = T(int16_t(l0), int16_t(l1), int16_t(l2));
    c.count = count;
  };
  *r.cube = kwColorCube();
  cell(7, 7, 7, 100);  // 255
  cell(6, 7, 7, 20);   // (219, 255, 255)
  cell(0, 0, 0, 50);
  kwEndPair e = r.TwoEnds(T(250, 250, 250), T(10, 10, 10));
  ASSERT_TRUE(e.found);
  EXPECT_TRUE(ColorsEqual(e.first, T(249, 255, 255)));  // (100 x 255 + 20 x 219) / 120 rounded
  EXPECT_TRUE(ColorsEqual(e.second, T(0, 0, 0)));
  EXPECT_NEAR(e.spread2, ColorDistanceReal(T(0, 0, 0), T(10, 10, 10)), 1e-9);
  // All cells on one side: nothing found, the ends stay.
  kwEndPair none = r.TwoEnds(T(0, 0, 0), T(-50, -50, -50));
  EXPECT_FALSE(none.found);
  EXPECT_TRUE(ColorsEqual(none.first, T(0, 0, 0)));

  // Well apart: the quarter separation beats the spreads; w stays 0.5.
  ColorCluster c;
  c.first = T(250, 250, 250);
  c.second = T(10, 10, 10);
  r.MixEnds(&c);
  EXPECT_EQ(c.mixWeight, 0.5);
  EXPECT_EQ(c.spread1, 1.0);
  EXPECT_EQ(c.spread2, 1.0);
  EXPECT_TRUE(ColorsEqual(c.middle, T(125, 128, 128)));  // half of (249, 255, 255) and (0, 0, 0), rounded
  // Close and spread: w from the spreads' shares.
  *r.cube = kwColorCube();
  cell(4, 4, 4, 10);  // 146
  cell(3, 3, 3, 10);  // 109
  cell(2, 2, 2, 10);  // 73
  ColorCluster d;
  d.first = T(146, 146, 146);
  d.second = T(73, 73, 73);
  r.MixEnds(&d);
  // Sides: 146 and 109 with the first (middle 109 goes to the first's side), 73 alone.
  EXPECT_TRUE(ColorsEqual(d.first, T(128, 128, 128)));  // (146 + 109) / 2 rounded
  EXPECT_TRUE(ColorsEqual(d.second, T(73, 73, 73)));
  EXPECT_NEAR(d.spread1, ColorDistanceReal(T(146, 146, 146), T(109, 109, 109)) / 2, 1e-9);
  EXPECT_EQ(d.spread2, 0.0);
  // r2 = 0: w = (0.75 + 0.5) / 2.
  EXPECT_DOUBLE_EQ(d.mixWeight, 0.625);
}

TEST_F(ColorRefinerTest, RunMeasuresBackgroundAndClustersFromTheirAreas) {
  Grid g = ColourPage(80, 40);
  BitmapHandle page = Page(g);
  ColorAnalysisData& a = TheColorAnalysis();
  a.defaultColour = T(70, 70, 70);
  a.backgroundArea = Area({kwRect(20, 40, 1, 4)});  // columns 1-3 of the lower half: paper and strokes
  // Plain: the red corner; the tan field, a mono-colour area of the
  // analysis's own (no class id); one without an area.
  ColorCluster* red = Cluster(T(40, 10, 10), T(40, 10, 10), Area({kwRect(0, 20, 0, 20)}));
  ColorCluster* tan = Cluster(T(1, 2, 3), T(1, 2, 3), Area({kwRect(0, 20, 20, 80)}), -1);
  ColorCluster* seedOnly = Cluster(T(10, 20, 30), T(10, 20, 30), nullptr);
  PushColorCluster(&a.plainClusters, red);
  PushColorCluster(&a.plainClusters, tan);
  PushColorCluster(&a.plainClusters, seedOnly);
  // Two-coloured: the text area; one without an area.
  ColorCluster* text = Cluster(T(70, 70, 70), T(10, 10, 30), Area({kwRect(20, 40, 0, 80)}));
  ColorCluster* bare = Cluster(T(70, 70, 70), T(0, 0, 20), nullptr);
  PushColorCluster(&a.twoColourClusters, text);
  PushColorCluster(&a.twoColourClusters, bare);
  kwColorRefiner r;
  r.SetImage(page);
  ASSERT_EQ(r.Run(), kStatusOk);
  UnlockAll();
  // The background's mean: in columns 1-3 of rows 20-39 the strokes are the rows y % 5 == 0.
  ColorTriple expected;
  {
    int64_t sum[3] = {};
    for (int y = 20; y < 40; ++y)
      for (int x = 1; x < 4; ++x)
        for (int k = 0; k < 3; ++k) sum[k] += g.at(x, y, k);
    for (int k = 0; k < 3; ++k) expected.c[k] = int16_t((2 * sum[k] + 60) / 120);
  }
  EXPECT_TRUE(ColorsEqual(a.background, expected));
  EXPECT_EQ(a.backgroundPacked, expected.c[0] + expected.c[1] * 256 + expected.c[2] * 65536);
  EXPECT_TRUE(ColorsEqual(red->first, T(200, 40, 40)));
  EXPECT_TRUE(red->refined);
  EXPECT_TRUE(ColorsEqual(tan->first, T(210, 180, 140))) << "measured whatever its class id";
  EXPECT_TRUE(tan->refined);
  ColorTriple seedColour;
  ExpandColorTriple(T(10, 20, 30), &seedColour);
  EXPECT_TRUE(ColorsEqual(seedOnly->first, seedColour));
  EXPECT_TRUE(text->splitDone);
  EXPECT_TRUE(text->refined);
  EXPECT_LE(ColorMaxDifference(text->first, T(235, 230, 215)), 36);
  EXPECT_LE(ColorMaxDifference(text->second, T(30, 40, 120)), 36);
  EXPECT_FALSE(bare->splitDone);
  ColorTriple b0, b1;
  ExpandColorTriple(T(70, 70, 70), &b0);
  ExpandColorTriple(T(0, 0, 20), &b1);
  EXPECT_TRUE(ColorsEqual(bare->first, b0));
  EXPECT_TRUE(ColorsEqual(bare->second, b1));
  EXPECT_TRUE(ColorsEqual(bare->middle, T(127, 127, 164)));
  // The areas stay for the binarizer.
  EXPECT_NE(text->area, nullptr);
  EXPECT_NE(red->area, nullptr);
}

TEST_F(ColorRefinerTest, PaletteAndColourPagesMeasureAlike) {
  // The same page as palette indexes and as colours.
  BitmapPalette palette;
  palette.count = 256;
  for (int i = 0; i < 256; ++i) {
    palette.rgb[i][0] = uint8_t(i);
    palette.rgb[i][1] = uint8_t(255 - i);
    palette.rgb[i][2] = uint8_t((i * 7) % 256);
  }
  Grid indexes(50, 30, 1), colours(50, 30, 3);
  std::mt19937 rng(4);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 50; ++x) {
      uint8_t i = uint8_t(rng() % 40 + (x < 25 ? 10 : 180));
      indexes.at(x, y) = i;
      for (int k = 0; k < 3; ++k) colours.at(x, y, k) = palette.rgb[i][k];
    }
  BitmapHandle p8 = MakeBitmap(indexes, 8, 300, &palette);
  BitmapHandle p24 = Page(colours);
  ASSERT_EQ(BLock(p8, false), kStatusOk);
  kwColorRefiner r8, r24;
  r8.SetImage(p8);
  r24.SetImage(p24);
  // Run sets up the palette work arrays; with no clusters it measures nothing else.
  ASSERT_EQ(r8.Run(), kStatusOk);
  ASSERT_EQ(r24.Run(), kStatusOk);
  EXPECT_NE(r8.indexCounts, nullptr);
  EXPECT_EQ(r24.indexCounts, nullptr);
  kwRectSet* area = Area({kwRect(3, 27, 5, 45), kwRect(27, 30, 0, 10)});
  ColorTriple m8, m24, a8, b8, a24, b24;
  ASSERT_EQ(r8.MeanColourOfArea(area, &m8), kStatusOk);
  ASSERT_EQ(r24.MeanColourOfArea(area, &m24), kStatusOk);
  EXPECT_TRUE(ColorsEqual(m8, m24));
  ASSERT_EQ(r8.SplitCluster(area, &a8, &b8), kStatusOk);
  ASSERT_EQ(r24.SplitCluster(area, &a24, &b24), kStatusOk);
  EXPECT_TRUE(ColorsEqual(a8, a24));
  EXPECT_TRUE(ColorsEqual(b8, b24));
  EXPECT_EQ(r8.cube->total, r24.cube->total);
  // The page's window is its whole again afterwards.
  kwBitmapInfo info;
  ASSERT_EQ(BGetWindowInfo(p8, &info), kStatusOk);
  EXPECT_TRUE(info.rect.SameEdges(kwRect(0, 30, 0, 50)));
  BUnlock(p8);
  PoolDelete(area);
  UnlockAll();
}

TEST_F(ColorRefinerTest, RunNeedsAnImage) {
  kwColorRefiner r;
  EXPECT_EQ(r.Run(), kStatusWrongObject);
  r.SetImage(12345);
  EXPECT_EQ(r.Run(), kStatusWrongObject);
}

// FinishClusters on clusters whose colours are set by hand.
class FinishClustersTest : public ColorRefinerTest {
 protected:
  ColorAnalysisData& a = TheColorAnalysis();
  ColorCluster* TwoColour(ColorTriple seedA, ColorTriple seedB, ColorTriple first, ColorTriple second,
                          kwRectSet* area) {
    ColorCluster* c = Cluster(seedA, seedB, area);
    c->first = first;
    c->second = second;
    PushColorCluster(&a.twoColourClusters, c);
    return c;
  }
  ColorCluster* Plain(ColorTriple seed, kwRectSet* area, ColorTriple first = T(0, 0, 0), bool refined = true) {
    ColorCluster* c = Cluster(seed, seed, area);
    c->first = first;
    c->refined = refined;
    PushColorCluster(&a.plainClusters, c);
    return c;
  }
  void SetUp() override {
    ColorRefinerTest::SetUp();
    a.defaultColour = T(70, 70, 70);
    a.background = T(240, 240, 240);
  }
};

TEST_F(FinishClustersTest, AReversedPairSwapsItsSeedsAndTakesItsAreaFromThePlainCluster) {
  // A background near the second colour and a wide pair: no area goes to a plain cluster.
  a.background = T(235, 235, 70);
  // Seeds say light over dark, the colours dark over light.
  ColorCluster* c = TwoColour(T(60, 60, 10), T(5, 5, 5), T(20, 20, 20), T(230, 230, 60), Area({kwRect(0, 10, 0, 10)}));
  ColorCluster* inside = Plain(T(60, 60, 10), Area({kwRect(0, 10, 0, 10)}));
  ColorCluster* other = Plain(T(60, 60, 10), Area({kwRect(0, 10, 0, 10)}));
  kwColorRefiner r;
  ASSERT_EQ(r.FinishClusters(), kStatusOk);
  EXPECT_TRUE(ColorsEqual(c->seedA, T(5, 5, 5)));
  EXPECT_TRUE(ColorsEqual(c->seedB, T(60, 60, 10)));
  // Only the first plain cluster of seed A (the newest) gave up the area, and went.
  EXPECT_EQ(a.plainClusters, inside);
  EXPECT_EQ(inside->next, nullptr);
  EXPECT_EQ(inside->area->SummedArea(), 100);
  (void)other;
}

TEST_F(FinishClustersTest, CloseClustersLendTheirAreaToAPlainClusterOfTheirSeed) {
  // Pair gap 50 <= 220: the cluster's area joins the overlapping plain cluster of seed A.
  kwRectSet* area = Area({kwRect(0, 20, 0, 20)});
  ColorCluster* c = TwoColour(T(50, 50, 50), T(10, 10, 10), T(160, 160, 160), T(131, 131, 131), area);
  ColorCluster* plain = Plain(T(50, 50, 50), Area({kwRect(10, 30, 10, 30)}));
  kwColorRefiner r;
  ASSERT_EQ(r.FinishClusters(), kStatusOk);
  EXPECT_EQ(r.minPairGap, ColorDistance(c->first, c->second, false));
  kwRectSet& joined = *plain->area;
  EXPECT_EQ(joined.SummedArea(), 400 + 400 - 100);
  // Without an overlapping one, a new plain cluster of the second colour takes a copy.
  kwRectSet* far = Area({kwRect(100, 110, 100, 110)});
  ColorCluster* d = TwoColour(T(40, 40, 40), T(10, 10, 10), T(160, 160, 160), T(131, 131, 131), far);
  ASSERT_EQ(r.FinishClusters(), kStatusOk);
  ColorCluster* made = a.plainClusters;
  ASSERT_NE(made, plain);
  EXPECT_TRUE(ColorsEqual(made->seedA, T(40, 40, 40)));
  EXPECT_TRUE(ColorsEqual(made->first, d->second));
  ASSERT_NE(made->area, nullptr);
  EXPECT_NE(made->area, far);
  EXPECT_TRUE(made->area->GetBox().SameEdges(kwRect(100, 110, 100, 110)));
}

TEST_F(FinishClustersTest, FarPairsOnNearWhiteSnapToWhiteAndTheReference) {
  a.background = T(230, 235, 240);  // within 50 of white
  // Gaps above 220: dark second colours near the reference (black) become it.
  ColorCluster* c = TwoColour(T(70, 70, 70), T(0, 0, 0), T(240, 240, 240), T(20, 25, 30), nullptr);
  ColorCluster* grey = TwoColour(T(60, 60, 60), T(0, 0, 0), T(250, 250, 250), T(100, 100, 100), nullptr);  // grey: 120
  ColorCluster* blue = TwoColour(T(60, 60, 60), T(0, 0, 0), T(250, 250, 250), T(10, 10, 100), nullptr);    // 100 > 60
  kwColorRefiner r;
  ASSERT_EQ(r.FinishClusters(), kStatusOk);
  EXPECT_GT(r.minPairGap, 220);
  EXPECT_TRUE(ColorsEqual(a.background, T(255, 255, 255)));
  EXPECT_EQ(a.backgroundPacked, 0xFFFFFF);
  EXPECT_TRUE(ColorsEqual(c->first, T(255, 255, 255)));
  EXPECT_TRUE(ColorsEqual(grey->first, T(250, 250, 250)));
  EXPECT_TRUE(ColorsEqual(c->second, T(0, 0, 0)));
  EXPECT_TRUE(ColorsEqual(grey->second, T(0, 0, 0)));
  EXPECT_TRUE(ColorsEqual(blue->second, T(10, 10, 100)));
}

TEST_F(FinishClustersTest, UnmeasuredPlainClustersTakeTheWidestPairsFirstColour) {
  a.background = T(100, 100, 100);  // not near white
  TwoColour(T(30, 30, 30), T(0, 0, 0), T(200, 200, 200), T(150, 150, 150), nullptr);
  TwoColour(T(30, 30, 30), T(0, 0, 0), T(220, 210, 200), T(10, 10, 10), nullptr);
  TwoColour(T(20, 20, 20), T(0, 0, 0), T(255, 0, 0), T(0, 0, 0), nullptr);
  ColorCluster* p = Plain(T(30, 30, 30), nullptr, T(1, 1, 1), false);
  ColorCluster* q = Plain(T(30, 30, 30), nullptr, T(1, 1, 1), true);
  ColorCluster* own = Plain(T(30, 30, 30), nullptr, T(1, 1, 1), false);
  own->classId = -1;  // an area of the analysis's own
  kwColorRefiner r;
  ASSERT_EQ(r.FinishClusters(), kStatusOk);
  EXPECT_TRUE(ColorsEqual(p->first, T(220, 210, 200)));
  EXPECT_TRUE(p->refined);
  EXPECT_TRUE(ColorsEqual(own->first, T(220, 210, 200)));
  EXPECT_TRUE(own->refined);
  EXPECT_TRUE(ColorsEqual(q->first, T(1, 1, 1)));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
