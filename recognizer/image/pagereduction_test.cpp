/*
 * Checks the page reduction from outside: which pages it takes, the size and resolution it gives,
 * each reduced pixel against its source block, and what is left after a stop or a failed
 * allocation. Pages are built from grids of pixels through the fixture, reduced, and read back as
 * grids for comparison. Since the call reports kStatusOk both for a reduced page and for one left
 * alone, the tests look at the out handle to tell them apart.
 */
#include "recognizer/image/pagereduction.h"

#include <random>

#include "recognizer/framework/userstop.h"
#include "recognizer/image/pagefixture.h"

namespace {

// Random ink of the density (percent) with a few solid blocks and lone pixels.
Grid RandomInk(int w, int h, int percent, uint32_t seed) {
  std::mt19937 rng(seed);
  Grid g(w, h, 1);
  for (uint8_t& v : g.v) v = int(rng() % 100) < percent ? 1 : 0;
  for (int k = 0; k < 6; ++k) {
    int x0 = int(rng() % uint32_t(w)), y0 = int(rng() % uint32_t(h));
    // Blocks are up to 13 by 9 pixels, cut off at the right and bottom edges, so they cross the
    // borders between reduction groups.
    for (int y = y0; y < std::min(h, y0 + 9); ++y)
      for (int x = x0; x < std::min(w, x0 + 13); ++x) g.at(x, y) = 1;
  }
  return g;
}

class PageReductionTest : public PageTest {};

TEST_F(PageReductionTest, OnlyOneBitPagesAbove800DpiAreReduced) {
  struct Case {
    int depth, dpi;
  } cases[] = {{1, 600}, {1, 800}, {8, 1200}, {24, 1200}};
  for (const Case& c : cases) {
    BitmapHandle page = MakeBitmap(Grid(64, 16, c.depth == 24 ? 3 : 1), c.depth, c.dpi);
    kwPageReduction prep;
    // Starts at 0 so that the -1 below proves the call wrote it.
    BitmapHandle out = 0;
    EXPECT_EQ(ReduceHighResolutionPage(&prep, page, &out), kStatusOk);
    EXPECT_EQ(out, -1) << c.depth << " bits at " << c.dpi;
  }
}

TEST_F(PageReductionTest, FactorResolutionAndSizeFollowTheXResolution) {
  struct Case {
    int w, h, dpi;
    int outW, outH, outDpi;
  } cases[] = {
      {10200, 13200, 1200, 2544, 3300, 300},  // factor 4: 10,200 / 32 = 318 bytes
      {2000, 31, 850, 1000, 15, 425},         // factor 2: 2,000 / 16 = 125 bytes
      {1000, 30, 900, 328, 10, 300},          // factor 3: 1,000 / 24 = 41 bytes
      {1000, 30, 1199, 328, 10, 399},
      {1000, 40, 2400, 248, 10, 600},         // factor at most 4
  };
  // Rows and resolutions round down too: 31 rows at factor 2 give 15, and 1199 / 3 gives 399. At
  // 2400 the capped factor 4 leaves 600 dpi, not 300.
  for (const Case& c : cases) {
    BitmapHandle page = MakeBitmap(Grid(c.w, c.h, 1), 1, c.dpi);
    kwPageReduction prep;
    BitmapHandle out = -1;
    ASSERT_EQ(ReduceHighResolutionPage(&prep, page, &out), kStatusOk);
    ASSERT_GT(out, 0);
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(out, &info), kStatusOk);
    EXPECT_EQ(info.rect.right - info.rect.left, c.outW) << c.w << " at " << c.dpi;
    EXPECT_EQ(info.rect.bottom - info.rect.top, c.outH) << c.w << " at " << c.dpi;
    EXPECT_EQ(info.depth, 1);
    EXPECT_EQ(info.xResolution, c.outDpi);
    EXPECT_EQ(info.yResolution, c.outDpi);
    // The preparation keeps the size before reduction, which the reduced bitmap can no longer
    // tell.
    EXPECT_EQ(prep.pageWidth, c.w);
    EXPECT_EQ(prep.pageHeight, c.h);
    EXPECT_EQ(prep.sourceRow, nullptr);
    EXPECT_FALSE(BGetBitmap(out)->IsLocked());
    EXPECT_FALSE(BGetBitmap(page)->IsLocked());
    BFree(out);
    BFree(page);
  }
}

TEST_F(PageReductionTest, EveryReducedPixelIsTheOrOfItsBlock) {
  struct Case {
    int w, h, dpi, factor, percent;
  } cases[] = {
      {203, 37, 850, 2, 3}, {203, 37, 850, 2, 40}, {301, 40, 1000, 3, 2},
      {301, 40, 1000, 3, 30}, {517, 45, 1200, 4, 1}, {517, 45, 1200, 4, 25},
  };
  uint32_t seed = 7;
  for (const Case& c : cases) {
    Grid ink = RandomInk(c.w, c.h, c.percent, seed++);
    BitmapHandle page = MakeBitmap(ink, 1, c.dpi);
    // A narrow window on the page does not narrow the reduction.
    kwRect narrow(0, 8, 8, 16);
    ASSERT_EQ(BSetWindow(page, &narrow, false, true), kStatusOk);
    kwPageReduction prep;
    BitmapHandle out = -1;
    ASSERT_EQ(ReduceHighResolutionPage(&prep, page, &out), kStatusOk);
    Grid got = ReadBitmap(out);
    // 203 pixels at factor 2 give 12 bytes, 96 reduced pixels, so source columns 192 to 202 have
    // no counterpart and are not compared.
    int n = c.w / (8 * c.factor);
    ASSERT_EQ(got.w, 8 * n);
    ASSERT_EQ(got.h, c.h / c.factor);
    // Mismatches are counted and reported once per case, which keeps a broken reduction from
    // printing a line per pixel.
    long wrong = 0;
    for (int y = 0; y < got.h; ++y)
      for (int x = 0; x < got.w; ++x) {
        uint8_t any = 0;
        for (int dy = 0; dy < c.factor; ++dy)
          for (int dx = 0; dx < c.factor; ++dx) any |= ink.at(x * c.factor + dx, y * c.factor + dy);
        wrong += got.at(x, y) != any;
      }
    EXPECT_EQ(wrong, 0) << "factor " << c.factor << " density " << c.percent;
  }
}

TEST_F(PageReductionTest, AStopUnlocksBothAndLeavesTheReducedPageToTheCaller) {
  BitmapHandle page = MakeBitmap(Grid(400, 40, 1), 1, 1200);
  kwPageReduction prep;
  BitmapHandle out = -1;
  // Asked for before the call, so the stop is met at the first row, when the reduced bitmap
  // already exists and both bitmaps are locked.
  RequestUserStop();
  EXPECT_EQ(ReduceHighResolutionPage(&prep, page, &out), kStatusUserStop);
  ASSERT_GT(out, 0);
  EXPECT_FALSE(BGetBitmap(out)->IsLocked());
  EXPECT_FALSE(BGetBitmap(page)->IsLocked());
  EXPECT_EQ(prep.sourceRow, nullptr);
  EXPECT_EQ(prep.reducedRow, nullptr);
}

TEST_F(PageReductionTest, MissingRowBuffersGive9011AndNoPage) {
  BitmapHandle page = MakeBitmap(Grid(400, 40, 1), 1, 1200);
  ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  // The first round fails sourceRow; the second fails reducedRow, when sourceRow is already held
  // and has to be freed. Both come before the bitmap is created, so out stays -1.
  for (int nth : {1, 2}) {
    PoolFailNthAllocation(PoolGlobals().ksPool, nth);
    kwPageReduction prep;
    BitmapHandle out = 0;
    EXPECT_EQ(ReduceHighResolutionPage(&prep, page, &out), kStatusNoMemory);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(prep.sourceRow, nullptr);
  }
  PoolFailNthAllocation(PoolGlobals().ksPool, 0);
  EXPECT_EQ(FreePool(&PoolGlobals().ksPool), kStatusOk);
}

TEST_F(PageReductionTest, APageTooSmallForOneReducedByteStays) {
  // At factor 4 a reduced byte needs 32 source pixels; 31 give none.
  BitmapHandle page = MakeBitmap(Grid(31, 40, 1), 1, 1200);
  kwPageReduction prep;
  BitmapHandle out = 0;
  EXPECT_EQ(ReduceHighResolutionPage(&prep, page, &out), kStatusOk);
  EXPECT_EQ(out, -1);
}

}  // namespace
