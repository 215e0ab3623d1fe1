// Projection profiles over rasters filled cell by cell: the cleaning of
// small counts, shallow valleys merged and deep ones kept, the peak walks
// and the edge searches.
#include "recognizer/image/projprofile.h"

#include <numeric>
#include <vector>

#include "recognizer/image/rasterfixture.h"
#include "recognizer/testks/recenv.h"

namespace {

// Checks row and column profiles against counts worked out by hand on one small raster. A fixture
// test writes counts into cells_, Fill sums them into the raster's tables, and Compute is then
// expected to give the raw and worked profiles and the peak count. Cells changed after Fill do not
// reach the tables, so Fill has to be repeated before the next Compute. The ProfileWalks tests
// need neither raster nor pools and run the walks on plain arrays.
class ProjProfileTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    // 40 columns, 20 rows of cells.
    ASSERT_EQ(raster_.SetupBilevel(20 * 8, 40 * 8, 300, 300, false), kStatusOk);
    cells_.assign(40 * 20, 0);
    PoolGlobals().lastPool = PoolGlobals().utilPool;
  }
  // The tables go before the pools they came from.
  void TearDown() override {
    raster_.FreeRuns();
    RecTest::TearDown();
  }
  // Row y of the profile over columns 10 and 11 gets the value v (split over the two cells).
  void SetRow(int32_t y, int32_t v) {
    // Subtracting the half keeps odd values whole: 9 becomes 4 and 5.
    cells_[static_cast<size_t>(y) * 40 + 10] = v / 2;
    cells_[static_cast<size_t>(y) * 40 + 11] = v - v / 2;
  }
  void Fill() { FillRasterTables(raster_, raster_.black, cells_); }
  std::vector<int16_t> Work(const kwProjProfile& p) const { return std::vector<int16_t>(p.work, p.work + p.count); }
  std::vector<int16_t> Raw(const kwProjProfile& p) const { return std::vector<int16_t>(p.raw, p.raw + p.count); }

  kwPageRaster raster_;
  RasterCells cells_;
};

TEST_F(ProjProfileTest, BuffersFromTheRastersLargerSide) {
  kwProjProfile p(&raster_);
  EXPECT_EQ(p.status, kStatusOk);
  EXPECT_EQ(p.length, 60);
  EXPECT_EQ(PoolOfBlock(p.rowRaw), PoolGlobals().utilPool);
  // Taken while p is alive, so its own blocks belong to the baseline.
  const int32_t blocks = PoolBlockCount(PoolGlobals().utilPool);
  for (int32_t n = 1; n <= 6; ++n) {
    PoolFailNthAllocation(PoolGlobals().utilPool, n);
    {
      // The inner block destroys this profile before the blocks are counted, so a constructor that
      // stops halfway must leave nothing behind, whichever of the six allocations failed.
      kwProjProfile failed(&raster_);
      EXPECT_EQ(failed.status, kStatusNoMemory) << n;
      EXPECT_EQ(failed.rowRaw, nullptr);
      int16_t first = -1;
      EXPECT_EQ(failed.Compute(kwRect(0, 19, 0, 39), kRowProfile, &first), 0);
    }
    PoolFailNthAllocation(PoolGlobals().utilPool, 0);
    EXPECT_EQ(PoolBlockCount(PoolGlobals().utilPool), blocks) << n;
  }
}

TEST_F(ProjProfileTest, RowsOfAtMostOnePixelGiveNothing) {
  // Since 7 and 40 share no factor, the 20 rows use different columns, and no column collects more
  // than one pixel either.
  for (int32_t y = 0; y < 20; ++y) cells_[static_cast<size_t>(y) * 40 + (y * 7) % 40] = y % 3 ? 1 : 0;
  Fill();
  kwProjProfile p(&raster_);
  int16_t first = -1;
  // The rectangle reads top, bottom, left, right with both ends included: rows 2 to 17 give 16
  // entries.
  EXPECT_EQ(p.Compute(kwRect(2, 17, 0, 39), kRowProfile, &first), 0);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(p.count, 16);
  EXPECT_EQ(p.maxValue, 0);
  // Row 2 holds one pixel, so a zero here shows that the cleaning reaches raw and not just work.
  EXPECT_EQ(Raw(p), std::vector<int16_t>(16, 0));
  EXPECT_EQ(Work(p), std::vector<int16_t>(16, 0));
  // Columns the same way, through the column buffers.
  EXPECT_EQ(p.Compute(kwRect(0, 0, 5, 30), kColumnProfile, &first), 0);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(p.count, 26);
  EXPECT_EQ(p.raw, p.columnRaw);
}

// Two text lines of rows 8 high; between them one row of 6 (shallow: merged)
// or of 2 (deep: kept).
TEST_F(ProjProfileTest, AShallowValleyMergesTwoLines) {
  struct Row {
    int32_t gap;
    int16_t peaks;
    std::vector<int16_t> work;
  };
  const Row rows[] = {
      {6, 1, {0, 4, 8, 8, 8, 8, 8, 8, 8, 4, 0}},
      {2, 2, {0, 4, 8, 8, 8, 2, 8, 8, 8, 4, 0}},
  };
  for (const Row& r : rows) {
    const int32_t profile[] = {0, 4, 8, 8, 8, r.gap, 8, 8, 8, 4, 0};
    // Both rounds overwrite the same rows 3 to 13; only row 3 + 5 = 8, the gap, differs.
    for (int32_t i = 0; i < 11; ++i) SetRow(3 + i, profile[i]);
    Fill();
    kwProjProfile p(&raster_);
    int16_t first = -1;
    EXPECT_EQ(p.Compute(kwRect(3, 13, 0, 39), kRowProfile, &first), r.peaks) << r.gap;
    EXPECT_EQ(first, 3);
    EXPECT_EQ(p.maxValue, 8);
    // Raw keeps the gap of 6 that work raises to 8.
    EXPECT_EQ(Raw(p), (std::vector<int16_t>{0, 4, 8, 8, 8, static_cast<int16_t>(r.gap), 8, 8, 8, 4, 0})) << r.gap;
    EXPECT_EQ(Work(p), r.work) << r.gap;
    int16_t peaks = 0, valley = 0, lowest = 0;
    // Walking raw, where the 6 is still present, must also give one peak, so the result does not
    // depend on the filled copy.
    EXPECT_EQ(p.WalkPeaks(p.raw, p.count + 2, &peaks, &valley, &lowest), r.peaks);
    EXPECT_EQ(lowest, 8);
    EXPECT_EQ(valley, r.peaks == 2 ? 2 : 0);
  }
}

TEST_F(ProjProfileTest, NoThresholdNoWorkedCopy) {
  // One peak: two amplitudes only, so no threshold and no walk.
  SetRow(5, 6);
  SetRow(6, 9);
  Fill();
  kwProjProfile p(&raster_);
  int16_t first = 0;
  // A result of 0 does not mean an empty area: the maximum of 9 is still recorded.
  EXPECT_EQ(p.Compute(kwRect(0, 19, 0, 39), kRowProfile, &first), 0);
  EXPECT_EQ(p.maxValue, 9);
}

TEST(ProfileWalks, MeasurePeakSplitsTheProfileIntoPeaks) {
  const std::vector<int16_t> v = {0, 2, 5, 5, 3, 1, 4, 6, 2, 0, 0};
  const int16_t last = 10;
  struct Step {
    int16_t start, peak, end, position;
    int32_t area;
  };
  const Step steps[] = {{0, 3, 5, 5, 15}, {5, 7, 8, 10, 13}};
  // Carried from call to call: the second walk resumes at 5, where the first stopped.
  int16_t position = 0;
  int32_t total = 0;
  for (const Step& s : steps) {
    int32_t area = 0;
    int16_t start = -1, peak = -1, end = -1;
    kwProjProfile::MeasurePeak(v.data(), last, &position, &area, &start, &peak, &end);
    EXPECT_EQ(start, s.start);
    EXPECT_EQ(peak, s.peak);
    EXPECT_EQ(end, s.end);
    EXPECT_EQ(position, s.position);
    EXPECT_EQ(area, s.area);
    total += area;
  }
  // The valley sample counts only towards the following peak: 0+2+5+5+3 = 15, then 1+4+6+2 = 13,
  // together 28.
  EXPECT_EQ(total, std::accumulate(v.begin(), v.end(), 0));
  // Falling from position 0: start and peak 0.
  const std::vector<int16_t> falling = {6, 4, 2, 3, 0};
  position = 0;
  int32_t area = 0;
  int16_t start = -1, peak = -1, end = -1;
  kwProjProfile::MeasurePeak(falling.data(), 4, &position, &area, &start, &peak, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(peak, 0);
  EXPECT_EQ(position, 2);
  EXPECT_EQ(end, 2);
  EXPECT_EQ(area, 6 + 4);
}

TEST(ProfileWalks, StartAndEndOfAPeak) {
  // For a = 9 and b = 40 the threshold is min(20, 2) = 2, and a sample equal to it still belongs
  // to the peak, so the end is 5. Where a rise ends the peak, the valley sample is left out on
  // both sides: indices 1 and 5 are dropped, giving 2 to 4.
  struct Row {
    const char* name;
    std::vector<int16_t> v;
    int16_t position, a, b;
    int16_t start, end;
  };
  // Threshold max(min(b / 2, a / 4), 1).
  const Row rows[] = {
      {"never below the threshold", {5, 6, 7, 8, 9}, 4, 9, 100, 0, 4},
      {"a zero ends it", {0, 1, 5, 6, 7, 3, 0}, 4, 7, 8, 1, 5},
      {"below the threshold ends it", {1, 3, 8, 9, 8, 2, 1}, 3, 9, 40, 1, 5},
      {"a rise ends it", {9, 3, 5, 7, 6, 4, 5}, 3, 7, 20, 2, 4},
      {"no peak height", {0, 1, 5, 6, 7}, 2, 0, 8, 2, 4},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FindProfileStart(r.position, r.v.data(), r.a, r.b), r.start) << r.name;
    int16_t position = r.position;
    const int16_t last = static_cast<int16_t>(r.v.size() - 1);
    EXPECT_EQ(FindProfileEnd(&position, r.v.data(), r.a, last, r.b), r.end) << r.name;
    // The position moves only when the peak height is 0, and then to the last index.
    EXPECT_EQ(position, r.a == 0 ? last : r.position) << r.name;
  }
}

}  // namespace
