#include "recognizer/image/pagebinarize.h"

#include "recognizer/image/pagefixture.h"
#include "recognizer/image/tilebinarizer.h"

namespace {

class PageBinarizeTest : public PageTest {
 protected:
  Grid Binarize(BitmapHandle source, bool useTiles, int threshold, Status expected = kStatusOk) {
    BitmapHandle out = 0;
    EXPECT_EQ(BinarizePageImage(source, &out, useTiles, threshold), expected);
    if (out <= 0) return Grid();
    EXPECT_EQ(BGetBitmap(out)->Depth(), 1);
    EXPECT_FALSE(BGetBitmap(out)->IsLocked());
    EXPECT_FALSE(BGetBitmap(source)->IsLocked());
    Grid g = ReadBitmap(out);
    BFree(out);
    return g;
  }
  // The 1-bit test page (300 dpi) and its twins from netpbm.
  static std::string Twin() { return TestPages::Get().Page("text300", "--dpi 300 --seed 3"); }
  static std::string Converted(const std::string& pipeline, const std::string& name) {
    return TestPages::Get().Convert(Twin(), pipeline, name);
  }
};

TEST_F(PageBinarizeTest, FixedThresholdComparesTheWeightedGrey) {
  // (19 R + 38 G + 7 B) / 64 against 128; black at or below it.
  struct Case {
    uint8_t r, g, b;
    uint8_t black;
  } cases[] = {
      {255, 0, 0, 1},      // 75
      {0, 255, 0, 0},      // 151
      {0, 0, 255, 1},      // 27
      {255, 255, 255, 0},  // 255
      {0, 0, 0, 1},
      {128, 128, 128, 1},  // 128: at the threshold
      {129, 129, 129, 0},
  };
  int n = int(std::size(cases));
  Grid rgb(n, 1, 3);
  Grid indexes(n, 1, 1);
  BitmapPalette palette;
  palette.count = 256;
  for (int i = 0; i < n; ++i) {
    rgb.at(i, 0, 0) = palette.rgb[i][0] = cases[i].r;
    rgb.at(i, 0, 1) = palette.rgb[i][1] = cases[i].g;
    rgb.at(i, 0, 2) = palette.rgb[i][2] = cases[i].b;
    indexes.at(i, 0) = uint8_t(i);
  }
  Grid fromRGB = Binarize(MakeBitmap(rgb, 24, 300), false, 128);
  Grid fromPalette = Binarize(MakeBitmap(indexes, 8, 300, &palette), false, 128);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(fromRGB.at(i, 0), cases[i].black) << i;
    EXPECT_EQ(fromPalette.at(i, 0), cases[i].black) << i;
  }
  EXPECT_EQ(PageBinarizationGlobals().threshold, 128);
}

TEST_F(PageBinarizeTest, AdaptiveGreyOfRedPaletteColoursIsForcedTo100) {
  // Left half a red palette colour, right half a neutral grey of the same
  // grey (25 x 200 + 36 x 50 + 2 x 50) / 64 = 107 = 63 x 109 / 64.
  BitmapPalette palette = GreyPalette();
  palette.rgb[1][0] = 200;
  palette.rgb[1][1] = palette.rgb[1][2] = 50;
  palette.rgb[2][0] = palette.rgb[2][1] = palette.rgb[2][2] = 109;
  Grid page(64, 64, 1);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) page.at(x, y) = x < 32 ? 1 : 2;
  Grid out = Binarize(MakeBitmap(page, 8, 300, &palette), false, 0);
  // Once the threshold has settled at the floor (105) the red stays black,
  // the grey white (away from the edges, where the start value holds the
  // threshold up: the running value's at the left, the threshold row's
  // entry past the last pixel at the right).
  for (int x = 0; x < 48; ++x) EXPECT_EQ(out.at(x, 63), x < 32 ? 1 : 0) << x;
  // A 24-bit red is not forced: (200, 50, 50) and the grey binarize alike.
  Grid rgb(64, 64, 3);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* c = palette.rgb[x < 32 ? 1 : 2];
      for (int k = 0; k < 3; ++k) rgb.at(x, y, k) = c[k];
    }
  Grid fromRGB = Binarize(MakeBitmap(rgb, 24, 300), false, 0);
  EXPECT_EQ(fromRGB.at(16, 63), 0);
  EXPECT_EQ(fromRGB.at(40, 63), 0);
}

TEST_F(PageBinarizeTest, ANegativeThresholdIsTheAdaptiveFloor) {
  // A uniform grey of 107: above the default floor of 105 it turns white;
  // with a floor of 110 it stays black.
  BitmapPalette palette = GreyPalette();
  Grid page(40, 80, 1, 109);
  BitmapHandle h = MakeBitmap(page, 8, 300, &palette);
  EXPECT_EQ(Binarize(h, false, 0).at(20, 79), 0);
  EXPECT_EQ(Binarize(h, false, -110).at(20, 79), 1);
  EXPECT_EQ(PageBinarizationGlobals().floor, 110);
}

TEST_F(PageBinarizeTest, BlackAndWhiteTwinsComeBackExactly) {
  Grid twin = ReadPNM(Twin());
  ASSERT_GT(twin.w, 0);
  Grid grey = ReadPNM(Converted("pamdepth -quiet 255", "text300-grey.pgm"));
  Grid colour = ReadPNM(Converted("pamdepth -quiet 255 | pgmtoppm black-white", "text300.ppm"));
  ASSERT_EQ(grey.w, twin.w);
  ASSERT_EQ(colour.channels, 3);
  BitmapPalette palette = GreyPalette();
  BitmapHandle g8 = MakeBitmap(grey, 8, 300, &palette);
  BitmapHandle c24 = MakeBitmap(colour, 24, 300);
  BitmapHandle b1 = MakeBitmap(twin, 1, 300);
  struct Case {
    const char* name;
    BitmapHandle source;
    bool tiles;
    int threshold;
  } cases[] = {
      {"8-bit fixed", g8, false, 128}, {"8-bit adaptive", g8, false, 0}, {"8-bit floor 90", g8, false, -90},
      {"8-bit tiles", g8, true, 0},    {"24-bit fixed", c24, false, 128}, {"24-bit adaptive", c24, false, 0},
      {"1-bit adaptive", b1, false, 0},
      // The tile analysis does not take a 1-bit page: the adaptive threshold does.
      {"1-bit asking for tiles", b1, true, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Mismatches(Binarize(c.source, c.tiles, c.threshold), twin), 0) << c.name;
}

TEST_F(PageBinarizeTest, TileAnalysisOfGreyPaperFindsItsLevelAndTypesThePaperBackground) {
  Grid twin = ReadPNM(Twin());
  ASSERT_GT(twin.w, 0);
  // Paper at grey 200, ink black.
  Grid paper = ReadPNM(Converted("pamdepth -quiet 255 | pgmtoppm black-rgb:c8/c8/c8 | ppmtopgm", "text300-paper200.pgm"));
  ASSERT_EQ(paper.w, twin.w);
  EXPECT_EQ(paper.at(0, 0), 200);
  BitmapPalette palette = GreyPalette();
  BitmapHandle source = MakeBitmap(paper, 8, 300, &palette);
  EXPECT_EQ(Mismatches(Binarize(source, true, 0), twin), 0);
  EXPECT_NEAR(PageBinarizationGlobals().backgroundLevel, 200, 24);

  // The tiles themselves: every tile whose statistics rows hold no ink is
  // background; the tiles of the text lines are not.
  BitmapHandle target = 0;
  ASSERT_EQ(BCreate(uint16_t(paper.w), uint16_t(paper.h), 1, &target), kStatusOk);
  ASSERT_EQ(BLock(source, false), kStatusOk);
  ASSERT_EQ(BLock(target, false), kStatusOk);
  kwTileBinarizer t(source, target);
  t.SetDefaults();
  ASSERT_EQ(t.RunPasses(), kStatusOk);
  ASSERT_EQ(t.Analyse(), kStatusOk);
  BUnlock(source);
  BUnlock(target);
  EXPECT_NEAR(t.backgroundLevel, 200, 24);
  EXPECT_EQ(t.backgroundColour, t.backgroundLevel * 65793);
  int paperTiles = 0, paperTyped5 = 0, inkyTiles = 0, inkyTyped5 = 0;
  for (int row = 0; row < t.TileRows(); ++row)
    for (int column = 0; column < t.TileColumns(); ++column) {
      int ink = 0;
      for (int y = row * 16; y < std::min(paper.h, row * 16 + 8); ++y)
        for (int x = column * 32; x < std::min(paper.w, column * 32 + 32); ++x) ink += twin.at(x, y);
      if (ink == 0) {
        ++paperTiles;
        paperTyped5 += t.Tile(column, row).type == 5;
      } else if (ink > 30) {
        ++inkyTiles;
        inkyTyped5 += t.Tile(column, row).type == 5;
      }
    }
  EXPECT_GT(paperTiles, 1000);
  EXPECT_EQ(paperTyped5, paperTiles);
  EXPECT_GT(inkyTiles, 50);
  EXPECT_EQ(inkyTyped5, 0);
}

TEST_F(PageBinarizeTest, FailuresReturnTheirStatusAndUnlockBoth) {
  BitmapHandle out = 0;
  EXPECT_EQ(BinarizePageImage(9999, &out, false, 0), kStatusWrongObject);
  EXPECT_EQ(out, -1);
  BitmapHandle page = MakeBitmap(Grid(40, 8, 3), 24, 300);
  ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  PoolFailNthAllocation(PoolGlobals().ksPool, 2);
  EXPECT_EQ(BinarizePageImage(page, &out, false, 0), kStatusNoMemory);
  EXPECT_FALSE(BGetBitmap(page)->IsLocked());
  if (out > 0) {
    EXPECT_FALSE(BGetBitmap(out)->IsLocked());
    BFree(out);
  }
  PoolFailNthAllocation(PoolGlobals().ksPool, 0);
  EXPECT_EQ(FreePool(&PoolGlobals().ksPool), kStatusOk);
}

TEST_F(PageBinarizeTest, RowRoutinesPackFromTheTop) {
  uint8_t bits[11] = {1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1};
  uint8_t packed[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  PackBitsRow(bits, 11, packed, 4);
  EXPECT_EQ(packed[0], 0x81);
  EXPECT_EQ(packed[1], 0xA0);
  EXPECT_EQ(packed[2], 0);
  EXPECT_EQ(packed[3], 0);
}

}  // namespace
