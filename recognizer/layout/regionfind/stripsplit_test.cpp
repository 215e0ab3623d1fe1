/*
 * Checks how a block is divided along its length into strips: how many strips a length and text
 * height give, and whether the strips built from that count cover the block without gaps. The
 * inputs other than length and direction are set in the shared engine state first. TearDown
 * releases the splitters and rule tables while the engine is still up, then lets the base fixture
 * finish.
 */
#include "recognizer/layout/regionfind/stripsplit.h"

#include <gtest/gtest.h>

#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/regionfind/ruletables.h"

namespace {

class StripSplitTest : public EngineTest {
 protected:
  void TearDown() override {
    FreeStripSplitters();
    FreeRuleTables();
    EngineTest::TearDown();
  }
};

// With T = 2 a strip takes 8 * 2 = 16 cells, so 100 cells give 6; with T = 5 it takes 40, so 40
// and 41 both give 1.
TEST_F(StripSplitTest, StripCountByLengthAndTextHeight) {
  StartEngine(20, 20);
  struct Row {
    int32_t length;
    int16_t T;
    int16_t strips;
  } rows[] = {
      // Ten inches at 300 dpi in 8-pixel cells: 37 cells an inch, 11 by the inch, 9 by 8T.
      {375, 5, 9},
      {40, 5, 1},
      {41, 5, 1},
      {100, 2, 6},
      // Sixteen inches: more than 15 strips by the inch become 16.
      {600, 2, 16},
      {600, 5, 15},
  };
  RegionEngine().yResolution = RegionEngine().xResolution = 300;
  RegionEngine().cellSize = 8;
  for (const Row& r : rows) {
    RegionEngine().typicalTextHeight = r.T;
    EXPECT_EQ(StripCountFor(r.length, 1), r.strips) << r.length << " T " << r.T;
  }
}

TEST_F(StripSplitTest, StripsCoverTheBlock) {
  StartEngine(200, 100);
  Paint(0, 199, 50, 50, 5);
  Repaint();
  RegionEngine().typicalTextHeight = 5;
  kwLayoutBlock* b = Block({kwRect(0, 199, 0, 99)});
  StripSplitter s(b, 1);
  ASSERT_EQ(s.status, 3);
  ASSERT_EQ(s.stripCount, 5);
  // Strip ends are inclusive, so each strip starts one past the end before it.
  EXPECT_EQ(s.stripStart[0], 0);
  EXPECT_EQ(s.stripEnd[4], 199);
  for (int32_t i = 1; i < s.stripCount; ++i) EXPECT_EQ(s.stripStart[i], s.stripEnd[i - 1] + 1);
  EXPECT_EQ(s.strips[2]->number, 2);
  // A short block gets no splitter.
  kwLayoutBlock* shortBlock = Block({kwRect(0, 30, 0, 99)});
  EXPECT_EQ(BuildStripSplitters(shortBlock), 4);
  EXPECT_EQ(CrossRuleSplitter(), nullptr);
  PoolDelete(b);
  PoolDelete(shortBlock);
}

}  // namespace
