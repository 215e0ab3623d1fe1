#include "recognizer/layout/structure/readingorder.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadingOrderTest, RulesInTheirOrder) {
  struct Row {
    const char* name;
    kwRect a, b;
    int32_t sign;
  } rows[] = {
      {"a wholly above b", {0, 9, 50, 60}, {10, 20, 0, 10}, -1},
      {"b wholly above a", {10, 20, 0, 10}, {0, 9, 50, 60}, 1},
      {"side by side on one line: left first", {0, 10, 0, 10}, {0, 10, 20, 30}, -1},
      {"side by side, b on the left", {0, 10, 20, 30}, {0, 10, 0, 10}, 1},
      // Overlapping columns, so the middles decide.
      {"tall one first when the short one's middle is below its bottom", {0, 20, 0, 30}, {15, 40, 10, 20}, -1},
      {"short one's middle above the tall one's top", {20, 40, 0, 30}, {10, 21, 10, 20}, 1},
      {"same rows: smaller left first", {0, 10, 0, 30}, {0, 10, 5, 30}, -1},
      {"same rows and left: smaller right first", {0, 10, 5, 20}, {0, 10, 5, 30}, -1},
      {"identical", {3, 9, 4, 8}, {3, 9, 4, 8}, 0},
  };
  for (const Row& row : rows) {
    const int32_t got = CompareReadingOrder(row.a, row.b);
    EXPECT_EQ((got > 0) - (got < 0), row.sign) << row.name;
  }
}

}  // namespace
