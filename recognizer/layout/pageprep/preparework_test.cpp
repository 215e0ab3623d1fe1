// The working raster filled from page images: the black levels by the
// limits, the running sums against cell-by-cell counts over several bands,
// speck removal (isolated faint cells leave the sums but stay counted,
// touching ones stay), the colour levels, the level counts and the raster's
// name and page edges.
#include "recognizer/layout/pageprep/preparework.h"

#include "recognizer/framework/userstop.h"
#include "recognizer/layout/pageprep/prepfixture.h"

namespace {

class PrepareWorkTest : public PrepTest {
 protected:
  // Black pixels in the cell (8 x 8 at 300 dpi), filled row after row from the cell's corner.
  static void Cell(BitPicture& p, int cx, int cy, int pixels) {
    for (int k = 0; k < pixels; ++k) p.at(cx * 8 + k % 8, cy * 8 + k / 8) = 1;
  }
  kwPageRaster* Build(const BitPicture& p, Status expected = kStatusOk) {
    BitmapHandle image = MakeBitmap(p);
    kwPageBBO* page = Page(image);
    kwPrepareWork work;
    EXPECT_EQ(work.Build(page, image, true, false), expected);
    EXPECT_EQ(work.status, expected);
    return page->BlackRaster();
  }
};

// A cell is level 7 only when every pixel is black; one white pixel makes it
// 6; the other limits are (64 - 1) x c / 6.
TEST_F(PrepareWorkTest, BlackLevelsFollowTheLimits) {
  struct Case {
    int pixels, level;
  } cases[] = {{0, 0},  {1, 1},  {10, 1}, {11, 2}, {21, 2}, {22, 3}, {31, 3},
               {32, 4}, {42, 4}, {43, 5}, {52, 5}, {53, 6}, {63, 6}, {64, 7}};
  // The cells side by side in one row, so that none is a speck.
  BitPicture p(8 * 20, 8 * 4);
  for (int i = 0; i < int(std::size(cases)); ++i) Cell(p, i + 1, 1, cases[i].pixels);
  kwPageRaster* r = Build(p);
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < int(std::size(cases)); ++i)
    EXPECT_EQ(r->CellValue(r->black, i + 1, 1), cases[i].level) << cases[i].pixels << " pixels";
  // Level counts per unit of their limits' width (0 x 10; 1-7: widths 10, 11, 10, 11, 10, 11, 1).
  const int32_t cells = 20 * 4;
  const int32_t zero = cells - 13;
  const int32_t expected[8] = {zero * 10, (20 * 2 + 10) / 20, (20 * 2 + 11) / 22, (20 * 2 + 10) / 20,
                               (20 * 2 + 11) / 22, (20 * 2 + 10) / 20, (20 * 2 + 11) / 22, (20 * 1 + 1) / 2};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(r->levelCounts[c], expected[c]) << "level " << c;
  EXPECT_EQ(r->mostFrequentLevel, 0);
}

// The sums of a page several bands high give every rectangle's ink as the
// cells' levels add up, counted from the pixels one by one.
TEST_F(PrepareWorkTest, SumsMatchTheCellsOverEveryBand) {
  const int cols = 75, rows = 300;
  BitPicture p(cols * 8, rows * 8);
  // Blocks of ink two cells or more across, of every density.
  uint32_t s = 7;
  for (int by = 0; by + 3 < rows; by += 5)
    for (int bx = 0; bx + 3 < cols; bx += 4) {
      s = s * 1103515245u + 12345u;
      const int density = 20 + int((s >> 16) % 81);  // no cell of a block is left alone
      for (int y = by * 8; y < (by + 3) * 8; ++y)
        for (int x = bx * 8; x < (bx + 3) * 8; ++x) {
          s = s * 1103515245u + 12345u;
          p.at(x, y) = int((s >> 16) % 100) < density;
        }
    }
  kwPageRaster* r = Build(p);
  ASSERT_NE(r, nullptr);
  ASSERT_GE(r->bandCount, 3);
  std::vector<int32_t> level(size_t(cols) * rows);
  auto levelOf = [](int n) {
    const int t[7] = {0, 10, 21, 31, 42, 52, 63};
    if (n <= t[0]) return 0;
    if (n > t[6]) return 7;
    for (int c = 1; c <= 6; ++c)
      if (n <= t[c]) return c;
    return 7;
  };
  for (int cy = 0; cy < rows; ++cy)
    for (int cx = 0; cx < cols; ++cx) {
      int n = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) n += p.at(cx * 8 + x, cy * 8 + y);
      level[size_t(cy) * cols + cx] = levelOf(n);
    }
  auto brute = [&](int l, int t, int rr, int b) {
    int32_t sum = 0;
    for (int y = t; y <= b; ++y)
      for (int x = l; x <= rr; ++x) sum += level[size_t(y) * cols + x];
    return sum;
  };
  for (int i = 0; i < 200; ++i) {
    s = s * 1103515245u + 12345u;
    int l = (s >> 8) % cols, rr = (s >> 16) % cols;
    s = s * 1103515245u + 12345u;
    int t = (s >> 8) % rows, b = (s >> 16) % rows;
    if (l > rr) std::swap(l, rr);
    if (t > b) std::swap(t, b);
    ASSERT_EQ(r->CountInRect(l, t, rr, b), brute(l, t, rr, b)) << l << "," << t << " " << rr << "," << b;
  }
  EXPECT_EQ(r->CountInRect(0, 0, cols - 1, rows - 1), brute(0, 0, cols - 1, rows - 1));
}

// An isolated cell of level 1 to 3 leaves the sums (it stays in the level
// counts); cells that touch another, even at a corner, and darker cells stay.
// The first cell rows being empty does not stop the search.
TEST_F(PrepareWorkTest, IsolatedSpecksLeaveTheSums) {
  struct Cell3 {
    int x, y, pixels;
  };
  struct Case {
    const char* name;
    std::vector<Cell3> cells;
    int32_t inkAfter;
  } cases[] = {
      {"one level-2 dot", {{10, 20, 15}}, 0},
      {"one level-1 dot", {{3, 30, 1}}, 0},
      {"one level-3 dot at the edge", {{0, 39, 25}}, 0},
      {"one level-4 dot", {{10, 20, 35}}, 4},
      {"two touching dots", {{10, 20, 15}, {11, 20, 15}}, 4},
      {"two dots touching at a corner", {{10, 20, 15}, {11, 21, 15}}, 4},
      {"a dot under a dot", {{10, 20, 15}, {10, 21, 15}}, 4},
      {"two dots apart", {{10, 20, 15}, {12, 20, 15}}, 0},
      {"a speck above a level-4 dot", {{5, 5, 15}, {20, 35, 35}}, 4},
  };
  for (const Case& c : cases) {
    BitPicture p(8 * 30, 8 * 40);
    for (const Cell3& k : c.cells) Cell(p, k.x, k.y, k.pixels);
    kwPageRaster* r = Build(p);
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->CountInRect(0, 0, 29, 39), c.inkAfter) << c.name;
    int32_t counted = 0;
    for (int l = 1; l < 8; ++l) counted += r->levelCounts[l] > 0;
    EXPECT_GT(counted, 0) << c.name << ": the dots stay in the level counts";
  }
  // The level-2 dot is counted at its level: (20 x 1 + 11) / 22 = 1.
  BitPicture p(8 * 30, 8 * 40);
  Cell(p, 10, 20, 15);
  kwPageRaster* r = Build(p);
  EXPECT_EQ(r->levelCounts[2], 1);
  for (int x = 0; x < 30; ++x)
    for (int y = 0; y < 40; ++y) ASSERT_EQ(r->CellValue(r->black, x, y), 0) << x << "," << y;
}

// Colour cells: each channel's level is how bright the cell is, by the limits ((c + 1) x 64 + 4) / 8.
TEST_F(PrepareWorkTest, ColourLevelsByChannel) {
  struct Case {
    uint8_t rgb[3];
    int levels[3];
  } cases[] = {
      // 8 pixels of 255 add round(2040 / 255) = 8 a row: 64 in all, above 56.
      {{255, 128, 0}, {7, 3, 0}},
      {{40, 64, 96}, {0, 1, 2}},  // 8, 16 and 24 in all
      {{200, 100, 50}, {5, 2, 1}},  // 48, 24 and 16
  };
  const int cols = 4, rows = 2;
  BitmapHandle image = -1;
  ASSERT_EQ(BCreate(cols * 8, rows * 8, 24, &image), kStatusOk);
  BSetXRes(image, 300);
  BSetYRes(image, 300);
  ASSERT_EQ(BLock(image, false), kStatusOk);
  std::vector<uint8_t> row(size_t(cols) * 8 * 3);
  for (int y = 0; y < rows * 8; ++y) {
    for (int x = 0; x < cols * 8; ++x) {
      const Case& c = cases[(x / 8) % 3];
      for (int k = 0; k < 3; ++k) row[size_t(x) * 3 + k] = c.rgb[k];
    }
    ASSERT_EQ(BPutRow(image, y, row.data()), kStatusOk);
  }
  BUnlock(image);
  kwPageBBO* page = Page(image);
  kwPrepareWork work;
  ASSERT_EQ(work.Build(page, image, false, false), kStatusOk);
  kwPageRaster* r = page->ColourRaster();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(page->BlackRaster(), nullptr);
  uint16_t** tables[3] = {r->colour1, r->colour2, r->colour3};
  for (int cx = 0; cx < cols; ++cx)
    for (int k = 0; k < 3; ++k) {
      const Case& c = cases[cx % 3];
      EXPECT_EQ(r->CellValue(tables[k], cx, 1), c.levels[k]) << cx << " channel " << k;
    }
}

// The raster takes the page's edges and its name from the page's image, or
// "C:\temp.tif" for a page without one; a stop request ends the build with
// 9026 and leaves the image unlocked.
TEST_F(PrepareWorkTest, NameEdgesAndStop) {
  BitPicture p(8 * 12, 8 * 9);
  Cell(p, 3, 3, 64);
  BitmapHandle image = MakeBitmap(p);
  kwPageBBO* page = Page(-1);
  kwPrepareWork work;
  ASSERT_EQ(work.Build(page, image, true, false), kStatusOk);
  EXPECT_STREQ(page->BlackRaster()->name, "C:\\temp.tif");
  EXPECT_EQ(page->BlackRaster()->sourceImage, image);
  EXPECT_EQ(page->Position().bottom, 72);
  EXPECT_EQ(page->Position().right, 96);
  EXPECT_EQ(page->BlackRaster()->cellColumns, 12);
  EXPECT_EQ(page->BlackRaster()->cellRows, 9);

  ASSERT_EQ(BSetFileName(image, "/scans/page one.tif", 0), kStatusOk);
  page = Page(image);
  ASSERT_EQ(work.Build(page, image, true, false), kStatusOk);
  EXPECT_STREQ(page->BlackRaster()->name, "/scans/page one.tif");

  RequestUserStop();
  EXPECT_EQ(work.Build(page, image, true, false), kStatusUserStop);
  EXPECT_EQ(BGetBitmap(image)->LockCount(), 0);
  EXPECT_NE(page->BlackRaster(), nullptr);
}

}  // namespace
