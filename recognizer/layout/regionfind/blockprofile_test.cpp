/*
 * Checks the block profiles against counts worked out by hand or by a slow cell-by-cell model. The
 * fixture starts the engine on a page of 100 rows and 200 columns; a test paints ink, calls Refill
 * so that the raster's counts follow, builds a block from rectangles and reads the buffers of the
 * engine's shared profile object. That object keeps its cache between calls, so the order of calls
 * inside a test matters. Each test deletes the blocks it made.
 */
#include "recognizer/layout/regionfind/blockprofile.h"

#include <random>
#include <vector>

#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/regionfind/steptables.h"

namespace {

class BlockProfileTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine(100, 200);
  }
  // Reads the current buffer, so the result depends on which profile function ran last.
  std::vector<int16_t> Values(int32_t n) const {
    const kwBlockProfile& p = *RegionEngine().profile;
    return std::vector<int16_t>(p.raw, p.raw + n);
  }
  // The profile cell by cell: every inked cell of the rectangles moved as
  // the shear moves it, (x + s.k(y), y - s.k(x)).
  std::vector<int32_t> Model(const std::vector<kwRect>& rects, int16_t direction, const kwSlope& slope,
                             int16_t origin, int32_t n) const {
    // The model reads the engine's explicit step table, which must therefore belong to this slope.
    // Since it shares table and StepIndex with the tested code, it checks the run splitting, signs
    // and clipping rather than the steps themselves.
    PrepareTransformTables(1, slope);
    const RegionEngineState& e = RegionEngine();
    const int16_t s = ShearSign(slope);
    // The same condition as in Accumulate: a table with a single step does not shear.
    const bool shear = s != 0 && e.explicitStepCount > 1;
    std::vector<int32_t> out(static_cast<size_t>(n), 0);
    for (const kwRect& r : rects)
      for (int32_t y = r.top; y <= r.bottom; ++y)
        for (int32_t x = r.left; x <= r.right; ++x) {
          const int32_t v = cells_[static_cast<size_t>(y) * raster_.cellColumns + x];
          const int32_t ky = shear ? StepIndex(e.explicitSteps, e.explicitStepCount, y) : 0;
          const int32_t kx = shear ? StepIndex(e.explicitSteps, e.explicitStepCount, x) : 0;
          const int32_t i = direction == kRowProfile ? y - s * kx - origin : x + s * ky - origin;
          if (i >= 0 && i < n) out[static_cast<size_t>(i)] += v;
        }
    return out;
  }
};

TEST_F(BlockProfileTest, ShearedProfilesMatchTheCellModel) {
  // A fixed seed makes a failing trial repeatable. Sixty trials over six slopes give each slope
  // ten; among them are a flat one, both signs of rise and a negative run.
  std::mt19937 random(70);
  const kwSlope slopes[] = {{1, 0}, {40, 1}, {40, -1}, {25, 2}, {-30, 1}, {15, -1}};
  for (int trial = 0; trial < 60; ++trial) {
    std::fill(cells_.begin(), cells_.end(), 0);
    for (int k = 0; k < 300; ++k) {
      const int32_t y = static_cast<int32_t>(random() % 100), x = static_cast<int32_t>(random() % 200);
      Paint(y, y, x, x, 1 + static_cast<int32_t>(random() % 3));
    }
    Refill();
    // Rectangles in disjoint horizontal bands.
    std::vector<kwRect> rects;
    int32_t top = static_cast<int32_t>(random() % 10);
    // One to four rectangles with at least one free row between them: a bottom of 20 puts the next
    // top at 22 to 26. Edges are cut to the last row 99 and last column 199.
    while (top < 90 && rects.size() < 4) {
      const int32_t bottom = top + static_cast<int32_t>(random() % 15);
      const int32_t left = static_cast<int32_t>(random() % 150);
      const int32_t right = std::min<int32_t>(199, left + static_cast<int32_t>(random() % 80));
      rects.push_back(kwRect(static_cast<int16_t>(top), static_cast<int16_t>(std::min(bottom, 99)),
                             static_cast<int16_t>(left), static_cast<int16_t>(right)));
      top = bottom + 2 + static_cast<int32_t>(random() % 5);
    }
    kwLayoutBlock* b = Block({});
    for (const kwRect& r : rects) b->area->AddCopy(r);
    const kwSlope& slope = slopes[trial % 6];
    for (int16_t direction : {kRowProfile, kColumnProfile}) {
      int16_t origin = 0;
      // Both flags are off so that counts of 1 stay and raw can be compared exactly with the
      // model.
      Profile().ProfileBlock(b, direction, &slope, true, &origin, false, false);
      kwRect box;
      // Passing false is enough here, because ProfileBlock has just prepared the table for this
      // slope.
      GetRectSetBox(*b->area, &slope, false, &box);
      EXPECT_EQ(origin, direction == kRowProfile ? box.top : box.left);
      const int32_t n = Profile().count;
      const std::vector<int32_t> model = Model(rects, direction, slope, origin, n);
      for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(Profile().raw[i], model[static_cast<size_t>(i)])
            << "trial " << trial << " direction " << direction << " entry " << i;
    }
    PoolDelete(b);
  }
}

// Ink is not part of the cache key, so painting between calls tells a hit from a recount: a stale
// 0 means the cache answered, a 10 means the cells were counted again. One painted row covers
// columns 20 to 29, hence 10.
TEST_F(BlockProfileTest, TheCacheIsKeyedByAreaAndBox) {
  Paint(10, 12, 20, 29, 1);
  Refill();
  kwLayoutBlock* b = Block({{10, 19, 20, 39}});
  int16_t origin = 0;
  Profile().ProfileBlock(b, kRowProfile, nullptr, false, &origin, true, true);
  EXPECT_EQ(Values(4), (std::vector<int16_t>{10, 10, 10, 0}));
  // The ink changes behind the cache's back.
  Paint(13, 13, 20, 29, 1);
  Refill();
  struct Row {
    const char* name;
    bool useOther;
    kwSlope slope;
    bool withSlope;
    bool secondary;
    int16_t atThree;
  } rows[] = {
      {"unchanged block counted once", false, {}, false, true, 0},
      {"another block of the same box and sum reuses it", true, {}, false, true, 0},
      {"other flags recount", false, {}, false, false, 10},
  };
  kwLayoutBlock* other = Block({{10, 19, 20, 39}});
  // The order matters: the first two cases hit and leave the cache as it was, while the third
  // differs in the secondary flag and replaces it.
  for (const Row& r : rows) {
    Profile().ProfileBlock(r.useOther ? other : b, kRowProfile, r.withSlope ? &r.slope : nullptr, false, &origin,
                           r.secondary, true);
    EXPECT_EQ(Profile().raw[3], r.atThree) << r.name;
    EXPECT_EQ(origin, 10) << r.name;
  }
  // A slope whose run alone differs from the cached one forces a recount.
  const kwSlope s1{1000, 1}, s2{1001, 1};
  // Row 14 is still blank when this call fills the cache, so entry 4 is remembered as 0 until a
  // key changes.
  Profile().ProfileBlock(b, kRowProfile, &s1, true, &origin, false, true);
  Paint(14, 14, 20, 29, 1);
  Refill();
  Profile().ProfileBlock(b, kRowProfile, &s1, true, &origin, false, true);
  EXPECT_EQ(Profile().raw[4], 0) << "the same slope is cached";
  Profile().ProfileBlock(b, kRowProfile, &s2, true, &origin, false, true);
  EXPECT_EQ(Profile().raw[4], 10) << "another run recounts";
  // A new engine run starts with an empty cache.
  Paint(15, 15, 20, 29, 1);
  Refill();
  // Setting up the page again is what empties the cache here; row 15 then shows up in entry 5.
  ASSERT_EQ(SetupEnginePage(&raster_), 3);
  Profile().ProfileBlock(b, kRowProfile, nullptr, false, &origin, false, true);
  EXPECT_EQ(Profile().raw[5], 10) << "a new run recounts";
  PoolDelete(b);
  PoolDelete(other);
}

// A single inked cell at row 11 gives entry 1 a count of 1. The maximum becomes 0 in both cases,
// so the secondary buffer is cleared in both; the flag decides just whether the 1 stays in raw.
// The differing flag also makes the second call miss the cache.
TEST_F(BlockProfileTest, SmallCountsAreZeroed) {
  struct Row {
    const char* name;
    bool zeroSmall;
    int16_t atOne, maximum;
  } rows[] = {{"an isolated 1 removed, maximum 0", true, 0, 0}, {"kept without the flag", false, 1, 0}};
  Paint(11, 11, 25, 25, 1);
  Refill();
  kwLayoutBlock* b = Block({{10, 19, 20, 39}});
  for (const Row& r : rows) {
    int16_t origin = 0;
    Profile().ProfileBlock(b, kRowProfile, nullptr, false, &origin, true, r.zeroSmall);
    EXPECT_EQ(Profile().raw[1], r.atOne) << r.name;
    EXPECT_EQ(Profile().maxValue, r.maximum) << r.name;
    EXPECT_EQ(Profile().work[1], 0) << r.name << ": no valley-filled copy";
  }
  PoolDelete(b);
}

TEST_F(BlockProfileTest, ColumnProfileUnderPositiveShear) {
  // Rise 1 in run 50 over 200 cells: steps at 50, 100, 150, 200.
  const kwSlope slope{50, 1};
  Paint(60, 60, 30, 30, 2);
  Refill();
  kwLayoutBlock* b = Block({{40, 70, 20, 40}});
  int16_t origin = 0;
  Profile().ProfileBlock(b, kColumnProfile, &slope, true, &origin, false, false);
  // The box's left stays 20 + k(40) = 20; row 60 has k = 1: entry 30 + 1 - 20.
  EXPECT_EQ(origin, 20);
  EXPECT_EQ(Profile().raw[11], 2);
  // Entry 10 is where the cell would land without the shear, 30 - 20.
  EXPECT_EQ(Profile().raw[10], 0);
  PoolDelete(b);
}

TEST_F(BlockProfileTest, BandProfileKeepsItsIndexRange) {
  Paint(10, 19, 20, 39, 1);
  Refill();
  kwLayoutBlock* b = Block({{10, 19, 20, 39}});
  int16_t origin = 0;
  // Columns 25..29 give 5 cells a row, and indices 3..5 stand for rows 13..15. The other rows are
  // inked too but must stay 0.
  Profile().ProfileBlockBand(b, kRowProfile, nullptr, &origin, 25, 29, 3, 5);
  EXPECT_EQ(origin, 10);
  std::vector<int16_t> expected(12, 0);
  expected[3] = expected[4] = expected[5] = 5;
  EXPECT_EQ(Values(12), expected);
  EXPECT_EQ(Profile().raw, Profile().window) << "the window buffer is current";
  PoolDelete(b);
}

TEST_F(BlockProfileTest, WindowProfileCountsTheWindowOnly) {
  Paint(10, 19, 20, 39, 1);
  Refill();
  kwLayoutBlock* b = Block({{10, 19, 20, 39}});
  int16_t origin = 0;
  // The window 2..4 counts from the box's top at 10, so rows 12..14 give each column 3 cells.
  Profile().ProfileBlockWindow(b, kColumnProfile, nullptr, false, &origin, true, 2, 4);
  EXPECT_EQ(origin, 20);
  EXPECT_EQ(Profile().windowLength, 20);
  EXPECT_EQ(Profile().windowMaximum, 3);
  EXPECT_EQ(Profile().windowMinimum, 0) << "taken up to the window length inclusive";
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(Profile().window[i], 3) << i;
  PoolDelete(b);
}

TEST_F(BlockProfileTest, AnAreaLongerThanTheBuffersIsCut) {
  // The buffers hold 300 entries; an area of 1000 rows reaches far past the raster.
  Paint(10, 12, 20, 29, 1);
  Refill();
  kwLayoutBlock* b = Block({{0, 999, 20, 39}});
  int16_t origin = 0;
  Profile().ProfileBlock(b, kRowProfile, nullptr, false, &origin, true, true);
  // With 300 entries the count stops at 298, while row 11 still lands in entry 11.
  EXPECT_EQ(Profile().count, Profile().Capacity() - 2);
  EXPECT_EQ(Profile().raw[11], 10);
  Profile().ProfileBlockWindow(b, kRowProfile, nullptr, false, &origin, true, 0, 5);
  EXPECT_EQ(Profile().windowLength, Profile().Capacity() - 2);
  PoolDelete(b);
}

// Makes each of the first eleven allocations fail in turn. An object that reports a failure must
// hold no window buffers, and deleting whatever was built must bring the pool back to its former
// block count.
TEST_F(BlockProfileTest, NoBufferNoProfile) {
  bool failed = false;
  for (int32_t n = 1; n < 12; ++n) {
    const int32_t blocks = PoolBlockCount(PoolGlobals().ksPool);
    PoolFailNthAllocation(PoolGlobals().ksPool, n);
    auto* p = new (PoolGlobals().ksPool) kwBlockProfile(&raster_);
    // Disarmed at once, so that the checks and the deletion run with a working pool.
    PoolFailNthAllocation(PoolGlobals().ksPool, 0);
    // The object itself comes from the same pool, so p can be null. If n lies beyond the
    // allocations made, the object is good, and the failed flag proves that at least one round did
    // reach a failure.
    if (p && p->status != kStatusOk) {
      failed = true;
      EXPECT_EQ(p->window, nullptr);
      EXPECT_EQ(p->windowSecondary, nullptr);
    }
    PoolDelete(p);
    EXPECT_EQ(PoolBlockCount(PoolGlobals().ksPool), blocks);
  }
  EXPECT_TRUE(failed);
}

}  // namespace
