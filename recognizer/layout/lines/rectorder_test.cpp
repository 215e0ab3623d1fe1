// The reading order of rectangles and the order of records by their leading int16.
#include "recognizer/layout/lines/rectorder.h"

#include <gtest/gtest.h>

namespace {

// Collapses a result to -1, 0 or 1, because the comparison's contract covers only its sign.
int Sign(int32_t v) { return (v > 0) - (v < 0); }

TEST(RectOrderTest, ReadingOrder) {
  struct Case {
    const char* name;
    kwRect a, b;
    int expected;
  } cases[] = {
      {"a wholly above b", kwRect(0, 10, 500, 600), kwRect(20, 30, 0, 100), -1},
      {"side by side on one line: the left first", kwRect(0, 10, 0, 100), kwRect(2, 12, 200, 300), -1},
      {"b's middle below a tall a", kwRect(0, 100, 0, 50), kwRect(90, 120, 40, 60), -1},
      {"a's middle below a tall b", kwRect(90, 120, 40, 60), kwRect(0, 100, 0, 50), 1},
      {"overlapping, the left edge decides", kwRect(0, 100, 10, 60), kwRect(10, 90, 20, 70), -1},
      {"same left edge, the right edge decides", kwRect(0, 100, 10, 60), kwRect(10, 90, 10, 70), -1},
      {"identical", kwRect(5, 50, 5, 50), kwRect(5, 50, 5, 50), 0},
  };
  // In the tall-a case b spans 90 to 120, so its middle 105 lies beyond a's bottom 100 and a comes
  // first although the rows overlap.
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CompareReadingOrder(c.a, c.b)), c.expected) << c.name;
    // Swapping the arguments must flip the sign, or a sort would depend on input order.
    EXPECT_EQ(Sign(CompareReadingOrder(c.b, c.a)), -c.expected) << c.name;
  }
}

TEST(RectOrderTest, LeadingInt16) {
  struct Record {
    int16_t key;
    int32_t payload;
  } a{-5, 1}, b{300, 2}, c{-5, 3};
  EXPECT_LT(CompareInt16(&a, &b), 0);
  EXPECT_GT(CompareInt16(&b, &a), 0);
  EXPECT_EQ(CompareInt16(&a, &c), 0);
  // The widest difference, -32768 - 32767 = -65535, needs 32 bits; cut to 16 it would wrap to 1
  // and reverse the order.
  Record extremes[2] = {{-32768, 0}, {32767, 0}};
  EXPECT_EQ(CompareInt16(&extremes[0], &extremes[1]), -65535);
}

}  // namespace
