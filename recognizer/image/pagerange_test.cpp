#include "recognizer/image/pagerange.h"

#include "recognizer/testks/recenv.h"

namespace {

class PageRangeTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    BStartup();
  }
  void TearDown() override {
    BFreeAll(0);
    BShutdown();
    RecTest::TearDown();
  }
  BitmapHandle Page(uint16_t w, uint16_t h, uint8_t depth, uint16_t xdpi, uint16_t ydpi) {
    BitmapHandle handle = 0;
    EXPECT_EQ(BCreate(w, h, depth, &handle), kStatusOk);
    EXPECT_EQ(BSetXRes(handle, xdpi), kStatusOk);
    EXPECT_EQ(BSetYRes(handle, ydpi), kStatusOk);
    return handle;
  }
};

// Which pages the recognizer reads on a copy at 300 dpi: coarser than 200
// dpi across at any depth, grey and colour finer than 410 (unless fine pages
// are read as they are), a standard fax always, upright or on its side; the
// copy's size follows.
TEST_F(PageRangeTest, PagesOutsideTheRangeGetACopyAt300Dpi) {
  struct Case {
    uint16_t xdpi, ydpi;
    uint8_t depth;
    bool doubled, shrinkFine;
    int w, h;              // of the copy, 0 for none
    bool columns = false;  // the columns are doubled rather than the rows
  } cases[] = {
      {300, 300, 1, false, true, 0, 0},      {200, 200, 8, false, true, 0, 0},
      {199, 199, 1, false, true, 603, 302},  {150, 150, 24, false, true, 800, 400},
      {100, 100, 8, false, true, 1200, 600}, {204, 196, 1, false, true, 0, 0},
      {410, 410, 8, false, true, 0, 0},      {600, 600, 8, false, true, 200, 100},
      {600, 600, 1, false, true, 0, 0},      {600, 600, 24, false, false, 0, 0},
      {150, 150, 8, false, false, 800, 400}, {204, 196, 1, true, true, 588, 306},
      {196, 204, 1, true, true, 612, 294, true},
  };
  for (const Case& c : cases) {
    BitmapHandle page = Page(400, 200, c.depth, c.xdpi, c.ydpi);
    BitmapHandle copy = 0;
    ASSERT_EQ(BringPageIntoRange(page, c.doubled && !c.columns, c.doubled && c.columns, &copy, c.shrinkFine),
              kStatusOk) << c.xdpi << " " << c.depth;
    if (c.w == 0) {
      EXPECT_EQ(copy, -1) << c.xdpi << " " << c.depth;
      continue;
    }
    ASSERT_GT(copy, 0) << c.xdpi << " " << c.depth;
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(copy, &info), kStatusOk);
    EXPECT_EQ(info.rect.right - info.rect.left, c.w) << c.xdpi << " " << c.depth;
    EXPECT_EQ(info.rect.bottom - info.rect.top, c.h) << c.xdpi << " " << c.depth;
    EXPECT_EQ(info.xResolution, 300);
    EXPECT_EQ(info.yResolution, 300);
    EXPECT_EQ(info.depth == 1, c.depth == 1);
    BFree(copy);
    BFree(page);
  }
}

}  // namespace
