/*
 * Checks the sort order of graphic blocks, their default and given values, and the exact text that
 * blocks and lines print. Rectangles are written top, bottom, left, right and points y before x,
 * as the expected texts show.
 */
#include "recognizer/framework/graphics.h"

#include <sstream>

#include "recognizer/testks/recenv.h"

namespace {

class GraphicsTest : public RecTest {};

TEST_F(GraphicsTest, BlocksSortByTopShiftedBySixteenthsOfTheLeftEdge) {
  struct Case {
    kwRect a, b;
    bool aFirst;
    const char* name;
  } cases[] = {
      {kwRect(101, 200, 68, 90), kwRect(100, 200, 100, 190), true, "32 left, 1 lower: v = 1 - 2"},
      {kwRect(102, 200, 68, 90), kwRect(100, 200, 100, 190), true, "32 left, 2 lower: v = 0, d = -32"},
      {kwRect(102, 200, 132, 190), kwRect(100, 200, 100, 190), false, "32 right, 2 lower: v = 4"},
      {kwRect(99, 200, 132, 190), kwRect(100, 200, 100, 190), false, "32 right, 1 higher: v = 1"},
      {kwRect(100, 200, 99, 190), kwRect(100, 200, 100, 190), true, "1 left: -1 / 16 is -1"},
      {kwRect(100, 200, 101, 190), kwRect(100, 200, 100, 190), false, "1 right: v = 0, d = 1"},
  };
  // The left edges differ in all six rows, so the serial plays no part here; it is tested on its
  // own below.
  for (const Case& c : cases) {
    kwGrBlock* a = new kwGrBlock(BBO_GRAPHIC_BLOCK, c.a);
    kwGrBlock* b = new kwGrBlock(BBO_GRAPHIC_BLOCK, c.b);
    EXPECT_EQ(a->IsLessThan(*b), c.aFirst) << c.name;
    delete a;
    delete b;
  }
  // Equal rectangles give v = 0 and d = 0, so the serial decides: the block made first has the
  // smaller one.
  kwGrBlock* first = new kwGrBlock(BBO_GRAPHIC_BLOCK, kwRect(0, 1, 0, 1));
  kwGrBlock* second = new kwGrBlock(BBO_GRAPHIC_BLOCK, kwRect(0, 1, 0, 1));
  EXPECT_TRUE(first->IsLessThan(*second));
  EXPECT_FALSE(second->IsLessThan(*first));
  delete first;
  delete second;
  // The differences wrap in 16 bits: a left edge 32768 away turns round.
  kwGrBlock* far = new kwGrBlock(BBO_GRAPHIC_BLOCK, kwRect(0, 1, -32768, 0));
  kwGrBlock* near = new kwGrBlock(BBO_GRAPHIC_BLOCK, kwRect(0, 1, 1, 2));
  EXPECT_FALSE(far->IsLessThan(*near));  // d = -32769 wraps to 32767: v = 2047
  // The other way round d = 32769 wraps to -32767, which shifts to -2048, so v = -2048 and the two
  // answers agree.
  EXPECT_TRUE(near->IsLessThan(*far));
  delete far;
  delete near;
}

TEST_F(GraphicsTest, BlockDataAndPrints) {
  kwGrBlock* plain = new kwGrBlock(BBO_GRAPHIC_BLOCK, kwRect(1, 2, 3, 4));
  EXPECT_EQ(plain->GetData(), 0xC0C0C0);
  kwGrBlock* valued = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, kwRect(1, 2, 3, 4), 42);
  ASSERT_NE(valued, nullptr);
  EXPECT_EQ(valued->GetData(), 42);
  std::ostringstream out;
  plain->PrintOn(out);
  EXPECT_EQ(out.str(), "Graphic Block top=1 bottom=2 left=3 right=4\n");
  std::ostringstream details;
  plain->PrintDetails(details);
  // Labels of different lengths are padded so that the numbers end in one column; a rule of 64
  // dashes closes the text.
  EXPECT_EQ(details.str(),
            "top:                  1\nbottom:               2\nleft:                 3\nright:                4\n)\n" +
                std::string(64, '-') + "\n");
  delete plain;
  delete valued;
}

TEST_F(GraphicsTest, LinePrint) {
  kwGrLine* line = new kwGrLine(BBO_GRAPHIC_LINE, kwRect(10, 12, 5, 500));
  EXPECT_EQ(line->GetUserData(), 0);
  // The line runs at y = 11 from x = 5 to x = 499.
  line->SetLine(kwPoint(11, 5), kwPoint(11, 499), 2);
  EXPECT_EQ(line->GetEnd().x, 499);
  std::ostringstream out;
  line->PrintOn(out);
  EXPECT_EQ(out.str(), "GRAPHIC LINE start=kwPoint:{x=5;y=11}\n end=kwPoint:{x=499;y=11}\n width=2\n");
  delete line;
}

}  // namespace
