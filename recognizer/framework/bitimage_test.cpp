/*
 * Checks the size arithmetic of the packed image header on a table of widths and heights, with
 * zero, negative and the largest 16-bit values among them.
 */
#include "recognizer/framework/bitimage.h"

#include "recognizer/testks/recenv.h"

namespace {

class BitImageTest : public RecTest {};

TEST_F(BitImageTest, RowsAreWholeWords) {
  // Width 2550 needs 80 words, so 320 bytes a row, and 3300 rows make 1056000.
  struct Case {
    int16_t width, height;
    int16_t bytesPerRow, wordsPerRow;
    int32_t totalBytes;
  } cases[] = {{1, 10, 4, 1, 40},   {32, 3, 4, 1, 12},     {33, 2, 8, 2, 16},       {0, 5, 0, 0, 0},
               {64, 0, 8, 2, 0},    {2550, 3300, 320, 80, 1056000}, {32767, 32767, 4096, 1024, 134213632},
               {-40, 5, 0, 0, 0},   {40, -5, 8, 2, 0}};
  for (const Case& c : cases) {
    kwBitImage image;
    image.SetSize(c.width, c.height);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.bytesPerRow, c.bytesPerRow) << c.width;
    EXPECT_EQ(image.wordsPerRow, c.wordsPerRow) << c.width;
    EXPECT_EQ(image.totalBytes, c.totalBytes) << c.width << "x" << c.height;
  }
}

}  // namespace
