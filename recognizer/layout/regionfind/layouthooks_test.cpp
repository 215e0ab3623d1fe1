#include "recognizer/layout/regionfind/layouthooks.h"

#include <gtest/gtest.h>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

class LayoutHooksTest : public EngineTest {};

// The separators' profile along a column comes from the engine's profile:
// one value a row from the block's top, counting the black cells of the
// block inside the width range only.
TEST_F(LayoutHooksTest, WindowProfileCountsInkInsideTheWidthRange) {
  StartEngine(60, 60);
  RegisterLayoutEngineHooks();
  Paint(10, 19, 20, 22);  // three columns of ink inside the range
  Paint(30, 39, 30, 30);  // one column outside it
  Repaint();
  kwLayoutBlock* b = Block({kwRect(5, 44, 15, 35)});
  ComputeBlockDensity(b);
  int16_t* values = nullptr;
  int16_t count = 0, origin = 0;
  ASSERT_EQ(LayoutRoutines().engine.windowProfile(b, true, 18, 25, &values, &count, &origin), 3);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(origin, 5);
  EXPECT_EQ(count, 40);
  for (int16_t i = 0; i < count; ++i) {
    const int32_t row = origin + i;
    EXPECT_EQ(values[i] > 0, row >= 10 && row <= 19) << "row " << row;
  }
  EXPECT_EQ(values[12 - origin], 3 * raster_.CountInRect(20, 12, 20, 12));
  PoolFree(values);
  PoolDelete(b);
}

// A rule band's width is the widest peak the band test found across it,
// its body where the test did not run.
TEST_F(LayoutHooksTest, RuleBandWidthIsTheBandTestsWidest) {
  StartEngine(20, 20);
  RegisterLayoutEngineHooks();
  kwLayoutBlock* b = Block({kwRect(0, 9, 0, 9)});
  ProfilePeak bands[2];
  bands[0].bodyWidth = 3;
  bands[0].crossWidth = 9;
  bands[1].bodyWidth = 4;
  b->bands = bands;
  b->bandCount = 2;
  EXPECT_EQ(LayoutRoutines().engine.ruleBandWidth(b, 0), 9);
  EXPECT_EQ(LayoutRoutines().engine.ruleBandWidth(b, 1), 4);
  b->bands = nullptr;
  b->bandCount = 0;
  PoolDelete(b);
}

}  // namespace
