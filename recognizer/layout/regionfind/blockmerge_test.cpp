/*
 * Runs single merge passes over done blocks whose types, counts and heights are set by hand, so
 * that the outcome rests on geometry and these values. The tests then look at the number of blocks
 * left, the area of the kept one and the list links.
 */
#include "recognizer/layout/regionfind/blockmerge.h"

#include <gtest/gtest.h>

#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

class BlockMergeTest : public EngineTest {
 protected:
  // The type is set after the insertion, which measures the block, and the text flag is made to
  // agree with it, as the merge code reads both.
  kwLayoutBlock* Done(const kwRect& r, int32_t type) {
    kwLayoutBlock* b = Block({r});
    EXPECT_EQ(InsertBlock(DoneList(), b, 0, 19, type, false), 3);
    kwLayoutBlock::AdjustPercent(b, type, 90);
    b->type = type;
    b->isText = type == 3 || type == 4 || type == 5 || type == 9;
    return b;
  }
  int32_t Count() {
    int32_t n = 0;
    for (const kwLayoutBlock* b = *DoneList(); b; b = b->next) ++n;
    return n;
  }
};

// Rows 54 and 55 adjoin and the source number 7 is common to both halves. The earlier block in the
// list is the one kept; the third has another source and must follow it directly.
TEST_F(BlockMergeTest, CutHalvesOfOneSourceMergeAgain) {
  StartEngine(200, 200);
  PaintWords(10, 10, 5, 190);
  Repaint();
  kwLayoutBlock* a = Done(kwRect(10, 54, 5, 190), 3);
  kwLayoutBlock* b = Done(kwRect(55, 100, 5, 190), 3);
  kwLayoutBlock* other = Done(kwRect(150, 160, 5, 190), 3);
  a->stripSource = b->stripSource = 7;
  other->stripSource = 8;
  bool joined = false;
  ASSERT_EQ(MergeSiblingBlocks(&joined), 3);
  EXPECT_TRUE(joined);
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(*DoneList(), a);
  EXPECT_EQ(a->area->GetBox().bottom, 100);
  EXPECT_EQ(a->next, other);
}

TEST_F(BlockMergeTest, HeadlinesSideBySideAreBridged) {
  StartEngine(200, 200);
  for (int32_t x = 10; x <= 60; ++x)
    if ((x - 10) % 7 < 3) Paint(20, 29, x, x, 5);
  for (int32_t x = 66; x <= 120; ++x)
    if ((x - 66) % 7 < 3) Paint(19, 30, x, x, 5);
  Repaint();
  kwLayoutBlock* a = Done(kwRect(20, 29, 10, 60), 4);
  kwLayoutBlock* b = Done(kwRect(19, 30, 66, 120), 4);
  // Heights 10 and 12 are within two thirds of each other and allow a reach of 12; the distance is
  // 66 - 60 = 6. The bridge then fills columns 61 to 65.
  a->countH = b->countH = 1;
  a->heightH = 10;
  b->heightH = 12;
  bool joined = false;
  ASSERT_EQ(MergeHeadlineBlocks(true, false, &joined), 3);
  EXPECT_TRUE(joined);
  ASSERT_EQ(Count(), 1);
  // The gap of 5 cells between them is part of the area now.
  EXPECT_TRUE(a->area->IntersectsRect(kwRect(22, 25, 62, 64)));
}

// The third block at columns 62 to 64 lies inside the bridge, so the pair stays apart.
TEST_F(BlockMergeTest, BridgeRefusedWhereAnotherBlockLies) {
  StartEngine(200, 200);
  Repaint();
  kwLayoutBlock* a = Done(kwRect(20, 29, 10, 60), 4);
  kwLayoutBlock* b = Done(kwRect(19, 30, 66, 120), 4);
  Done(kwRect(22, 26, 62, 64), 2);
  a->countH = b->countH = 1;
  a->heightH = 10;
  b->heightH = 12;
  bool joined = false;
  ASSERT_EQ(MergeHeadlineBlocks(true, false, &joined), 3);
  EXPECT_FALSE(joined);
  EXPECT_EQ(Count(), 3);
}

TEST_F(BlockMergeTest, SmallTextBlockBetweenTwoIsLeftAlone) {
  StartEngine(200, 200);
  Repaint();
  Done(kwRect(10, 40, 10, 150), 3);
  kwLayoutBlock* small = Done(kwRect(41, 44, 50, 53), 3);
  Done(kwRect(45, 80, 10, 150), 3);
  // Were the block too large, the pass would skip it for its size and the test would show nothing
  // about its two neighbours.
  ASSERT_LE(small->length, RegionEngine().typicalTextHeight);
  bool joined = false;
  ASSERT_EQ(AttachSmallTextBlocks(&joined), 3);
  EXPECT_FALSE(joined);
  EXPECT_EQ(Count(), 3);
}

TEST_F(BlockMergeTest, RelationCodes) {
  StartEngine(200, 200);
  Repaint();
  kwLayoutBlock* a = Done(kwRect(10, 20, 10, 50), 3);
  kwLayoutBlock* below = Done(kwRect(60, 70, 10, 50), 3);
  kwLayoutBlock* right = Done(kwRect(10, 20, 90, 120), 3);
  kwLayoutBlock* diagonal = Done(kwRect(60, 70, 90, 120), 3);
  // Fixes the tolerance at 3, so that edges 40 cells away are clearly outside.
  for (kwLayoutBlock* b : {a, below, right, diagonal}) b->textHeight = 3;
  BlockRelation rel;
  EXPECT_TRUE(RelateBlocks(a, below, &rel));
  EXPECT_EQ(rel.top, 2);
  EXPECT_EQ(rel.left, -1);
  EXPECT_TRUE(RelateBlocks(a, right, &rel));
  EXPECT_EQ(rel.left, 2);
  EXPECT_FALSE(RelateBlocks(a, diagonal, &rel));
}

}  // namespace
