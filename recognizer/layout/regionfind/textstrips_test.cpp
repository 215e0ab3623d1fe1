/*
 * Runs the strip cutting on painted pages and checks where the area ends up. One test expects a
 * block of full-width lines to arrive whole on the done list, one expects a textured block to stay
 * pending untouched, and one calls SortOutRemainder directly on a block of two separate parts.
 * Areas are noted before the call so that lost or doubled pixels show.
 */
#include "recognizer/layout/regionfind/textstrips.h"

#include <gtest/gtest.h>

#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginedriver.h"
#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

class TextStripsTest : public EngineTest {
 protected:
  int32_t Count(kwLayoutBlock* const* list) {
    int32_t n = 0;
    for (const kwLayoutBlock* b = *list; b; b = b->next) ++n;
    return n;
  }
};

TEST_F(TextStripsTest, LinesThroughEveryStripAreTakenWhole) {
  StartEngine(200, 200);
  PaintWords(10, 14, 5, 190);
  Repaint();
  kwLayoutBlock* b = Block({kwRect(10, 130, 5, 190)});
  ASSERT_EQ(InsertBlock(PendingList(), b, 15, 15, 0, false), 3);
  const int64_t area = b->areaPixels;
  ASSERT_EQ(SplitTextByStrips(b, 1), 3);
  ASSERT_EQ(Count(DoneList()), 1);
  // The text arrives as a new block, and the emptied source block is still readable for its
  // number.
  const kwLayoutBlock* text = *DoneList();
  EXPECT_EQ(text->type, 3);
  EXPECT_EQ(text->lineClass, 3);
  EXPECT_EQ(text->areaPixels, area);
  EXPECT_EQ(text->stripSource, b->number);
}

TEST_F(TextStripsTest, NoTextInTheBestStripLeavesTheBlock) {
  StartEngine(200, 200);
  // The formula paints values 3 to 6 in a repeating pattern, inked everywhere but without lines.
  for (int32_t y = 20; y < 150; ++y)
    for (int32_t x = 20; x < 180; ++x) Paint(y, y, x, x, 3 + ((x * 7 + y * 3) % 4));
  Repaint();
  kwLayoutBlock* b = Block({kwRect(20, 149, 20, 179)});
  ASSERT_EQ(InsertBlock(PendingList(), b, 15, 15, 0, false), 3);
  const int64_t area = b->areaPixels;
  EXPECT_EQ(SplitTextByStrips(b, 1), 4);
  EXPECT_EQ(b->areaPixels, area);
  EXPECT_EQ(b->area->SummedArea(), area);
  EXPECT_EQ(Count(DoneList()), 0);
  EXPECT_EQ(Count(PendingList()), 1);
}

TEST_F(TextStripsTest, RemainderPartsThatReadAsTextJoinTheText) {
  StartEngine(200, 200);
  PaintWords(10, 8, 5, 90);
  for (int32_t y = 120; y < 180; ++y)
    for (int32_t x = 100; x < 180; ++x) Paint(y, y, x, x, 3 + ((x * 7 + y * 3) % 4));
  Repaint();
  kwLayoutBlock* source = Block({kwRect(10, 77, 5, 90), kwRect(120, 179, 100, 179)});
  ComputeBlockDensity(source);
  kwLayoutBlock* text = Block({});
  // Starts as true so that the check below proves the function wrote it: only one part stays
  // behind, and that is connected.
  bool apart = true;
  ASSERT_EQ(SortOutRemainder(source, text, &apart), 3);
  EXPECT_FALSE(apart);
  EXPECT_EQ(text->area->GetBox().bottom, 77);
  EXPECT_EQ(source->area->GetBox().top, 120);
  EXPECT_EQ(source->area->SummedArea(), 60 * 80);
  PoolDelete(source);
  PoolDelete(text);
}

}  // namespace
