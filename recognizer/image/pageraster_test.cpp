// The page raster: its geometry, its banded lookups judged by brute-force
// totals of random rasters, cells to pixels, and the debug file's layout.
#include "recognizer/image/pageraster.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "recognizer/framework/page.h"
#include "recognizer/image/rasterfixture.h"
#include "recognizer/testks/recenv.h"

namespace {

// Points lastPool at utilPool, the pool whose blocks the allocation tests count and make fail, so
// a raster set up in a test takes its tables from there. ThePageFreesItsRasters moves lastPool to
// bbPool for the same reason.
class PageRasterTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().lastPool = PoolGlobals().utilPool;
  }
};

TEST(ReductionFactor, ByResolutionAndFineFlag) {
  struct Row {
    int32_t resolution;
    bool fine;
    int16_t factor;
  };
  // The rows sit on both sides of each step: fine goes from 8 to 16 after 500 and to 24 after 800,
  // plain goes from 8 to 16 after 600. The plain factor does not simply rise with the resolution:
  // 1000 gives 16, 1001 gives 8 and 1200 gives 16 again, so a rewrite as one rising ladder breaks
  // this table.
  const Row rows[] = {
      {72, false, 8},    {300, true, 8},    {500, true, 8},    {501, true, 16},   {501, false, 8},
      {600, true, 16},   {600, false, 8},   {601, false, 16},  {800, true, 16},   {801, true, 24},
      {801, false, 16},  {1000, true, 24},  {1000, false, 16}, {1001, true, 24},  {1001, false, 8},
      {1200, true, 32},  {1200, false, 16}, {2400, true, 64},  {2400, false, 32}, {0, false, 8},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ChooseReductionFactor(r.resolution, r.fine), r.factor) << r.resolution << (r.fine ? " fine" : "");
}

TEST_F(PageRasterTest, LetterPageGeometry) {
  kwPageRaster raster;
  EXPECT_EQ(raster.factor, 8);
  EXPECT_EQ(raster.bilevel, 1);
  EXPECT_EQ(raster.status, kStatusOk);
  EXPECT_EQ(raster.name[0], '\0');
  // Arguments are height, width, horizontal and vertical resolution, then the fine flag. Divisions
  // drop the remainder: 2550 / 8 gives 318 columns and 3300 / 8 gives 412 rows.
  ASSERT_EQ(raster.SetupBilevel(3300, 2550, 300, 300, false), kStatusOk);
  EXPECT_EQ(raster.factor, 8);
  EXPECT_EQ(raster.cellColumns, 318);
  EXPECT_EQ(raster.cellRows, 412);
  // 9362 cells at most in a band: 9362 / 318 = 29 rows, lowered to the even 28. 412 rows then need
  // 15 bands, 14 full ones and a last one of 412 - 392 = 20 rows.
  EXPECT_EQ(raster.bandRows, 28);
  EXPECT_EQ(raster.bandCount, 15);
  EXPECT_EQ(raster.rowsInBand[0], 28);
  EXPECT_EQ(raster.rowsInBand[14], 412 - 14 * 28);
  // The factor times 2540 over the resolution: 8 * 2540 / 300 = 67. The reduced resolution is 300
  // / 8 = 37, both rounded down.
  EXPECT_EQ(raster.cellHeight, 67);
  EXPECT_EQ(raster.cellWidth, 67);
  EXPECT_EQ(raster.reducedXResolution, 37);
  EXPECT_EQ(raster.reducedYResolution, 37);
  ASSERT_NE(raster.black, nullptr);
  EXPECT_EQ(raster.colour1, nullptr);
  // Set up but not yet filled, the tables must already read as zero over the whole raster, last
  // column and row included.
  EXPECT_EQ(raster.CountInRect(0, 0, 317, 411), 0);

  // 600 dpi across, 1200 down: the factor follows the vertical resolution.
  kwPageRaster colour;
  // 1200 with the fine flag gives 32; had the horizontal 600 decided, the factor would be 16. The
  // one factor serves both directions, so cells that are square in pixels differ in size here: 135
  // across and 67 down.
  ASSERT_EQ(colour.SetupColor(13200, 5100, 600, 1200, true), kStatusOk);
  EXPECT_EQ(colour.bilevel, 0);
  EXPECT_EQ(colour.factor, 32);
  EXPECT_EQ(colour.cellWidth, 32 * 2540 / 600);
  EXPECT_EQ(colour.cellHeight, 32 * 2540 / 1200);
  EXPECT_EQ(colour.cellColumns, 5100 / 32);
  EXPECT_EQ(colour.reducedXResolution, 600 / 32);
  EXPECT_EQ(colour.black, nullptr);
  EXPECT_NE(colour.colour3, nullptr);
}

// Every width a page can have: even bands that never hold more than 9362 cells.
TEST_F(PageRasterTest, BandsStayWithinSixteenBits) {
  // Steps of 97 pixels sample the widths from one cell to the 32767 pixel limit, which is 4095
  // columns and bands of just 2 rows.
  for (int32_t pixels = 8; pixels <= 32767; pixels += 97) {
    kwPageRaster raster;
    ASSERT_EQ(raster.SetupBilevel(64, pixels, 300, 300, false), kStatusOk) << pixels;
    EXPECT_GT(raster.bandRows, 0) << pixels;
    EXPECT_EQ(raster.bandRows % 2, 0) << pixels;
    EXPECT_LE(raster.bandRows * raster.cellColumns, 9362) << pixels;
    // Two more rows would pass the limit, so the band is the largest even one. For 318 columns, 28
    // rows are 8904 cells and 30 would be 9540. With cells of at most 7, as the random tests use,
    // 9362 * 7 = 65534 still fits a uint16_t total.
    EXPECT_GT((raster.bandRows + 2) * raster.cellColumns, 9362) << pixels;
  }
}

TEST_F(PageRasterTest, RefusedPages) {
  struct Row {
    const char* name;
    int32_t height, width, xRes, yRes;
    Status expected;
  };
  // 4682 columns leave no even band, since two rows would already be 9364 cells. The 40000 pixel
  // page has only 2500 columns at factor 16, so its bands would fit and it is the pixel width
  // above 32767 that refuses it.
  const Row rows[] = {
      {"less than a cell across", 100, 7, 300, 300, kStatusWrongObject},
      {"less than a cell down", 7, 100, 300, 300, kStatusWrongObject},
      {"4682 cells across", 100, 4682 * 8, 300, 300, kStatusWrongObject},
      {"wider than the width field", 100, 40000, 1200, 1200, kStatusWrongObject},
      {"no horizontal resolution", 100, 100, 0, 300, kStatusWrongObject},
      {"negative vertical resolution", 100, 100, 300, -300, kStatusWrongObject},
      {"the widest page", 100, 32767, 300, 300, kStatusOk},
      {"one cell", 8, 8, 300, 300, kStatusOk},
  };
  for (const Row& r : rows) {
    kwPageRaster raster;
    EXPECT_EQ(raster.SetupBilevel(r.height, r.width, r.xRes, r.yRes, false), r.expected) << r.name;
    // A refused page is reported by the return value alone; the raster's own status stays
    // kStatusOk. Running out of memory, tested below, does set it.
    EXPECT_EQ(raster.status, kStatusOk) << r.name;
    if (r.expected != kStatusOk) {
      EXPECT_EQ(raster.black, nullptr) << r.name;
      // Counting on a raster without tables must give 0, so callers may ask even after a refused
      // setup.
      EXPECT_EQ(raster.CountInRect(0, 0, 0, 0), 0) << r.name;
    }
  }
}

TEST_F(PageRasterTest, AFailedTableLeavesNothing) {
  Pool* pool = PoolGlobals().utilPool;
  const int32_t before = PoolBlockCount(pool);
  // The band array, then per kind the table array and its two band tables.
  for (bool colour : {false, true}) {
    // 400 pixels are 50 rows, hence two bands. Bilevel makes 1 + 3 = 4 allocations and colour,
    // with three kinds, 1 + 9 = 10.
    const int32_t allocations = colour ? 1 + 3 * 3 : 1 + 3;
    // The extra round past the last allocation must succeed. It proves the number above is exact:
    // were there one more allocation in the setup, that round would fail too.
    for (int32_t n = 1; n <= allocations + 1; ++n) {
      kwPageRaster raster;
      PoolFailNthAllocation(pool, n);
      Status s = colour ? raster.SetupColor(400, 2550, 300, 300, false) : raster.SetupBilevel(400, 2550, 300, 300, false);
      // Disarmed at once, so that the pending failure cannot hit an allocation outside the setup
      // under test.
      PoolFailNthAllocation(pool, 0);
      if (n > allocations) {
        EXPECT_EQ(s, kStatusOk);
        break;
      }
      EXPECT_EQ(s, kStatusNoMemory) << n;
      EXPECT_EQ(raster.status, kStatusNoMemory) << n;
      // Checked while the raster still exists, so the setup itself must have released what it took
      // before the failure, not the destructor. The colour rounds start from the same count, so
      // the completed bilevel raster must also have given everything back when it went out of
      // scope.
      EXPECT_EQ(PoolBlockCount(pool), before) << n;
      EXPECT_EQ(raster.CountInRectColour2(0, 0, 10, 10), 0) << n;
    }
  }
}

// Random rasters of one to four bands: every rectangle's total is the brute-force sum.
TEST_F(PageRasterTest, CountsEqualBruteForceAcrossBands) {
  std::mt19937 random(67);
  // Both sides of the band edge: 28, 56 and 112 rows fill their last band exactly, 20, 50, 70 and
  // 100 leave it partly filled.
  for (int32_t rows : {20, 28, 50, 56, 70, 100, 112}) {
    kwPageRaster raster;
    ASSERT_EQ(raster.SetupBilevel(rows * 8, 2550, 300, 300, false), kStatusOk);
    ASSERT_EQ(raster.bandRows, 28);
    // Rounded up: 56 rows give 83 / 28 = 2 bands, 70 give 97 / 28 = 3.
    ASSERT_EQ(raster.bandCount, (rows + 27) / 28);
    RasterCells cells(static_cast<size_t>(rows) * 318);
    for (int32_t& c : cells) c = static_cast<int32_t>(random() % 8);
    FillRasterTables(raster, raster.black, cells);
    for (int32_t i = 0; i < 3000; ++i) {
      int32_t x0 = static_cast<int32_t>(random() % 318), x1 = static_cast<int32_t>(random() % 318);
      int32_t y0 = static_cast<int32_t>(random() % rows), y1 = static_cast<int32_t>(random() % rows);
      // Corners must be in order, because a rectangle turned round counts as 0 and would not match
      // the brute-force sum.
      if (x1 < x0) std::swap(x0, x1);
      if (y1 < y0) std::swap(y0, y1);
      ASSERT_EQ(raster.CountInRect(x0, y0, x1, y1), BruteCount(raster, cells, x0, y0, x1, y1))
          << rows << " rows: " << x0 << "," << y0 << " - " << x1 << "," << y1;
    }
    // Each band's first and last row, as first and as last row of a rectangle.
    for (int32_t b = 0; b < raster.bandCount; ++b) {
      // Random corners seldom land exactly on a band edge, where a lookup changes from one table
      // to the next, so these rows are tried on purpose. For 70 rows the last band has 14, which
      // makes its edges 56 and 69.
      const int32_t first = b * 28, last = first + raster.rowsInBand[b] - 1;
      for (int32_t y0 : {first, last})
        for (int32_t y1 : {first, last, rows - 1})
          if (y0 <= y1) {
            // The full width begins at column 0, which has no column to its left to subtract; the
            // next check takes a single column inside the raster.
            EXPECT_EQ(raster.CountInRect(0, y0, 317, y1), BruteCount(raster, cells, 0, y0, 317, y1)) << y0 << "-" << y1;
            EXPECT_EQ(raster.CountInRect(5, y0, 5, y1), BruteCount(raster, cells, 5, y0, 5, y1)) << y0 << "-" << y1;
          }
    }
    // Outside the raster or turned round: 0.
    EXPECT_EQ(raster.CountInRect(0, 0, 318, rows - 1), 0);
    EXPECT_EQ(raster.CountInRect(-1, 0, 10, 0), 0);
    EXPECT_EQ(raster.CountInRect(0, 0, 10, rows), 0);
    EXPECT_EQ(raster.CountInRect(0, -1, 10, 0), 0);
    EXPECT_EQ(raster.CountInRect(10, 0, 9, 0), 0);
    EXPECT_EQ(raster.CountInRect(0, 5, 10, 4), 0);
  }
}

TEST_F(PageRasterTest, ARectangleOverThreeBandsIsItsThreeBandParts) {
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupBilevel(100 * 8, 2550, 300, 300, false), kStatusOk);
  RasterCells cells(100 * 318);
  // Going down one row adds 318 * 7 + 1 = 2227, which is 3 modulo 8, so each cell differs from the
  // one above it.
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<int32_t>((i * 7 + i / 318) % 8);
  FillRasterTables(raster, raster.black, cells);
  const int32_t whole = raster.CountInRect(10, 20, 200, 60);
  // Bands start at rows 0, 28 and 56, so rows 20 to 60 split into 20 to 27, 28 to 55 and 56 to 60:
  // the tail of one band, a whole one and the head of a third.
  EXPECT_EQ(whole, raster.CountInRect(10, 20, 200, 27) + raster.CountInRect(10, 28, 200, 55) +
                       raster.CountInRect(10, 56, 200, 60));
  // The sum of parts alone could agree with a total that is wrong in the same way, so the cells
  // are added up as well.
  EXPECT_EQ(whole, BruteCount(raster, cells, 10, 20, 200, 60));
}

TEST_F(PageRasterTest, ColourTablesAreCountedApart) {
  std::mt19937 random(4);
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupColor(160 * 8, 1000, 300, 300, true), kStatusOk);
  ASSERT_EQ(raster.cellColumns, 125);
  // 125 columns allow bands of 74 rows, so 160 rows split into 74, 74 and 12 and the rectangles
  // below can cross two band edges.
  ASSERT_GT(raster.bandCount, 2);
  RasterCells planes[3];
  uint16_t** tables[3] = {raster.colour1, raster.colour2, raster.colour3};
  for (int32_t k = 0; k < 3; ++k) {
    planes[k].resize(160 * 125);
    // Each plane gets its own range, 0 to 1, 0 to 2 and 0 to 3, so a count taken from the wrong
    // plane's tables shows up.
    for (int32_t& c : planes[k]) c = static_cast<int32_t>(random() % (k + 2));
    FillRasterTables(raster, tables[k], planes[k]);
  }
  for (int32_t i = 0; i < 500; ++i) {
    int32_t x0 = static_cast<int32_t>(random() % 125), x1 = static_cast<int32_t>(random() % 125);
    int32_t y0 = static_cast<int32_t>(random() % 160), y1 = static_cast<int32_t>(random() % 160);
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    EXPECT_EQ(raster.CountInRectColour1(x0, y0, x1, y1), BruteCount(raster, planes[0], x0, y0, x1, y1));
    EXPECT_EQ(raster.CountInRectColour2(x0, y0, x1, y1), BruteCount(raster, planes[1], x0, y0, x1, y1));
    EXPECT_EQ(raster.CountInRectColour3(x0, y0, x1, y1), BruteCount(raster, planes[2], x0, y0, x1, y1));
  }
  // A colour raster has no black tables.
  EXPECT_EQ(raster.CountInRect(0, 0, 124, 159), 0);
}

TEST_F(PageRasterTest, CountInBandReadsTheSelectedBand) {
  std::mt19937 random(9);
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupBilevel(70 * 8, 2550, 300, 300, false), kStatusOk);
  RasterCells cells(70 * 318);
  for (int32_t& c : cells) c = static_cast<int32_t>(random() % 8);
  FillRasterTables(raster, raster.black, cells);
  EXPECT_EQ(raster.CountInBand(0, 0, 5, 5), 0);  // no band selected
  for (int32_t band = 0; band < raster.bandCount; ++band) {
    // SelectBand has to come before CountInBand: it sets the current band's table and its row
    // count, and without it the count is 0.
    raster.SelectBand(raster.black, band);
    const int32_t rows = raster.rowsInBand[band];
    ASSERT_EQ(raster.currentBandRows, rows);
    for (int32_t i = 0; i < 300; ++i) {
      int32_t x0 = static_cast<int32_t>(random() % 318), x1 = static_cast<int32_t>(random() % 318);
      int32_t y0 = static_cast<int32_t>(random() % rows), y1 = static_cast<int32_t>(random() % rows);
      if (x1 < x0) std::swap(x0, x1);
      if (y1 < y0) std::swap(y0, y1);
      // CountInBand takes rows from the top of the band, the brute-force sum takes rows of the
      // raster, hence band * 28. Row 3 of band 2 is raster row 59.
      ASSERT_EQ(raster.CountInBand(x0, y0, x1, y1), BruteCount(raster, cells, x0, band * 28 + y0, x1, band * 28 + y1));
    }
    EXPECT_EQ(raster.CountInBand(0, 0, 0, rows), 0);  // past the band's rows
    EXPECT_EQ(raster.CountInBand(0, 0, 318, 0), 0);
  }
  // An index past the last band clears the selection and does not keep the previous band.
  raster.SelectBand(raster.black, raster.bandCount);
  EXPECT_EQ(raster.currentBand, nullptr);
}

TEST_F(PageRasterTest, CellsBecomePixels) {
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupBilevel(3300, 2550, 300, 300, false), kStatusOk);
  struct Row {
    const char* name;
    bool inclusive;
    std::vector<kwRect> cells;
    std::vector<kwRect> pixels;
  };
  // Edges are given as top, bottom, left, right. An inclusive end cell is covered whole, so its
  // pixel edge is (end + 1) * 8: cell 3 ends at 32. An exclusive end is just multiplied: 3 becomes
  // 24. Starts are multiplied in both cases.
  const Row rows[] = {
      {"inclusive [2..3]", true, {kwRect(2, 3, 2, 3)}, {kwRect(16, 32, 16, 32)}},
      {"exclusive [2..3)", false, {kwRect(2, 3, 2, 3)}, {kwRect(16, 24, 16, 24)}},
      {"several, in order",
       true,
       {kwRect(0, 0, 0, 0), kwRect(0, 1, 5, 9), kwRect(10, 40, 3, 4), kwRect(400, 411, 300, 317)},
       {kwRect(0, 8, 0, 8), kwRect(0, 16, 40, 80), kwRect(80, 328, 24, 40), kwRect(3200, 3296, 2400, 2544)}},
  };
  for (const Row& r : rows) {
    kwRectSet set;
    set.SetInclusive(r.inclusive);
    for (const kwRect& c : r.cells) ASSERT_EQ(set.AddCopy(c), kStatusOk);
    set.Recompute();
    ASSERT_EQ(raster.ScaleRectSet(set), kStatusOk) << r.name;
    // The set changes its kind as well as its numbers: pixel edges are exclusive afterwards,
    // whichever kind went in. Scaling the result as if it were still inclusive would add a cell.
    EXPECT_FALSE(set.IsInclusive()) << r.name;
    ASSERT_EQ(set.GetCount(), static_cast<int16_t>(r.pixels.size())) << r.name;
    // The set's box has to follow the scaled rectangles, so the expected one is built up from the
    // pixel rows of the table.
    kwRect box = r.pixels[0];
    for (size_t i = 0; i < r.pixels.size(); ++i) {
      EXPECT_TRUE(set.GetAt(static_cast<int32_t>(i))->SameEdges(r.pixels[i])) << r.name << " " << i;
      box.Include(r.pixels[i]);
    }
    EXPECT_TRUE(set.GetBox().SameEdges(box)) << r.name;
  }
}

TEST(RasterFileStem, NamePartOfAPath) {
  struct Row {
    const char* path;
    size_t room;
    const char* stem;
  };
  // The stem starts after the last separator or the drive colon and ends at the first dot or
  // blank: p.1.tif gives p, not p.1. The room includes the closing zero, so 5 leaves four
  // characters of longername.
  const Row rows[] = {
      {"C:\\scans\\page.tif", 64, "page"},   {"C:page.tif", 64, "page"},
      {"/tmp/scans/p.1.tif", 64, "p"},       {"\\\\server\\share\\two words.tif", 64, "two"},
      {"plain", 64, "plain"},                {"folder\\", 64, ""},
      {"C:\\scans\\longername.tif", 5, "long"}, {"", 64, ""},
  };
  for (const Row& r : rows) {
    char out[64];
    kwPageRaster::GetFileStem(r.path, out, r.room);
    EXPECT_STREQ(out, r.stem) << r.path;
  }
}

// The file's bytes after the caller's own four.
std::vector<uint8_t> WrittenBody(const kwPageRaster& raster, Status* status) {
  std::FILE* f = std::tmpfile();
  // Without a temporary file the body is empty and the status untouched; the callers' size checks
  // then fail before they index into it.
  if (!f) return {};
  // WriteTo must append at the stream's current position. These four bytes stand for what the
  // caller has written before it, and offsets in the tests count from after them.
  const uint8_t lead[4] = {1, 0, 0, 0};
  std::fwrite(lead, 1, 4, f);
  *status = raster.WriteTo(f);
  // C requires a flush or a reposition between writing and reading on one stream.
  std::fflush(f);
  std::vector<uint8_t> bytes;
  std::fseek(f, 4, SEEK_SET);
  // An int, because a byte of 0xFF must stay distinct from EOF.
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

// Low byte first, then sign-extended, so 0xFFFF reads as -1. Callers comparing raw words cast the
// result back to uint16_t.
int32_t Int16At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(b[at] | (b[at + 1] << 8)));
}

// The bytes are widened to unsigned before shifting, since a high byte moved by 24 could otherwise
// overflow a signed int.
int32_t Int32At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
                              (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24));
}

TEST_F(PageRasterTest, DebugFileFieldsAtTheirOffsets) {
  kwPageRaster raster;
  // 7 columns, 3 rows: two words a line, the last word half used.
  ASSERT_EQ(raster.SetupBilevel(3 * 16, 7 * 16 + 5, 600, 600, true), kStatusOk);
  ASSERT_EQ(raster.cellColumns, 7);
  std::snprintf(raster.name, sizeof raster.name, "page one");
  // Negative and different in each slot, so that a swapped position or a lost sign shows.
  for (int32_t i = 0; i < 9; ++i) raster.statistics.lines[i] = static_cast<int16_t>(-1 - i);
  raster.statistics.heights[0] = 11;
  raster.statistics.heights[100] = 12;
  raster.statistics.firstCounts[0] = 0x01020304;
  raster.statistics.firstCounts[100] = -5;
  raster.statistics.secondCounts[0] = 70000;
  raster.statistics.secondCounts[100] = 9;
  const RasterCells cells = {1, 2, 3, 4, 5, 6, 7,  //
                             15, 16, 40, 0, 0, 0, 8,  //
                             0, 0, 0, 0, 9, 10, 11};
  FillRasterTables(raster, raster.black, cells);
  Status s = kStatusOk;
  const std::vector<uint8_t> b = WrittenBody(raster, &s);
  ASSERT_EQ(s, kStatusOk);
  // The header is 1 byte, 11 two-byte fields, a 255-byte name, 9 two-byte lines, 101 two-byte
  // heights and twice 101 four-byte counts: 1 + 22 + 255 + 18 + 202 + 404 + 404 = 1306. Three rows
  // of two words follow.
  ASSERT_EQ(b.size(), 1306u + 3 * 2 * 2);
  EXPECT_EQ(b[0], 1);
  const int32_t fields[] = {48, 117, 600, 600, 7, 3, 16, 1, 67, 67, raster.bandRows};
  for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(Int16At(b, 1 + 2 * i), fields[i]) << "field at " << 1 + 2 * i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[23])), "page one");
  // The last byte of the name field, 277; the lines begin right after it.
  EXPECT_EQ(b[23 + 254], 0);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(Int16At(b, 278 + 2 * i), -1 - i);
  EXPECT_EQ(Int16At(b, 296), 11);
  // Index 100 is the last of 101 entries, 200 bytes on for the heights and 400 for the counts.
  // Checking first and last pins both the start and the length of each array.
  EXPECT_EQ(Int16At(b, 296 + 200), 12);
  EXPECT_EQ(Int32At(b, 498), 0x01020304);
  EXPECT_EQ(Int32At(b, 498 + 400), -5);
  EXPECT_EQ(Int32At(b, 902), 70000);
  EXPECT_EQ(Int32At(b, 902 + 400), 9);
  // Four bits a cell from the word's high end; 16 and 40 go as 15.
  const uint16_t lines[3][2] = {{0x1234, 0x5670}, {0xFFF0, 0x0080}, {0x0000, 0x9AB0}};
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t k = 0; k < 2; ++k)
      EXPECT_EQ(static_cast<uint16_t>(Int16At(b, 1306 + 4 * row + 2 * k)), lines[row][k]) << row << " " << k;
}

TEST_F(PageRasterTest, ColourDebugFileHasThreeLinesARow) {
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupColor(16, 32, 300, 300, true), kStatusOk);
  ASSERT_EQ(raster.cellColumns, 4);
  FillRasterTables(raster, raster.colour1, {1, 1, 1, 1, 2, 2, 2, 2});
  FillRasterTables(raster, raster.colour2, {3, 0, 0, 3, 0, 0, 0, 0});
  FillRasterTables(raster, raster.colour3, {0, 0, 0, 0, 7, 6, 5, 4});
  Status s = kStatusOk;
  const std::vector<uint8_t> b = WrittenBody(raster, &s);
  ASSERT_EQ(s, kStatusOk);
  EXPECT_EQ(b[0], 0);
  ASSERT_EQ(b.size(), 1306u + 2 * 3 * 2);
  // Lines go row by row, and within a row colour1, colour2, colour3. Row 0 is 0x1111, 0x3003,
  // 0x0000 before anything of row 1 is written.
  const uint16_t lines[] = {0x1111, 0x3003, 0x0000, 0x2222, 0x0000, 0x7654};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(static_cast<uint16_t>(Int16At(b, 1306 + 2 * i)), lines[i]) << i;
}

TEST_F(PageRasterTest, AShortWriteIs9017) {
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupBilevel(64, 64, 300, 300, false), kStatusOk);
  TempFolder folder;
  const std::string path = folder.At("raster.blw");
  // Opening for reading does not create a file, so an empty one is made first. Writes to the
  // read-only stream then fail without needing a full disk.
  std::FILE* make = std::fopen(path.c_str(), "wb");
  ASSERT_NE(make, nullptr);
  std::fclose(make);
  std::FILE* readOnly = std::fopen(path.c_str(), "rb");
  ASSERT_NE(readOnly, nullptr);
  EXPECT_EQ(raster.WriteTo(readOnly), kStatusRasterWrite);
  EXPECT_EQ(raster.WriteCells(readOnly), kStatusRasterWrite);
  std::fclose(readOnly);
}

// A page that goes frees its rasters, tables and all.
TEST_F(PageRasterTest, ThePageFreesItsRasters) {
  Pool* pool = PoolGlobals().bbPool;
  const int32_t before = PoolBlockCount(pool);
  kwPageBBO* page = new (pool) kwPageBBO(BBO_PAGE, kwRect(0, 3300, 0, 2550));
  // Set after the page is made and before the setups, so the rasters' tables land in the pool
  // being counted.
  PoolGlobals().lastPool = pool;
  kwPageRaster* black = new (pool) kwPageRaster();
  ASSERT_EQ(black->SetupBilevel(3300, 2550, 300, 300, false), kStatusOk);
  kwPageRaster* colour = new (pool) kwPageRaster();
  ASSERT_EQ(colour->SetupColor(3300, 2550, 300, 300, true), kStatusOk);
  // From here the page owns both rasters; deleting them in the test as well would free them twice.
  page->SetBlackRaster(black);
  page->SetColourRaster(colour);
  // Guards against an empty proof: with 15 bands a kind, the tables must really be in this pool
  // before their release means anything.
  EXPECT_GT(PoolBlockCount(pool), before + 40);
  delete page;
  EXPECT_EQ(PoolBlockCount(pool), before);
}

}  // namespace
