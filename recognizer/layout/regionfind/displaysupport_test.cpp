// Handle zones of a box under a point, through the pick result, and the
// byte order of 24-bit rows.
#include "recognizer/layout/regionfind/displaysupport.h"

#include <vector>

#include "recognizer/framework/rect.h"
#include "recognizer/image/docobj.h"
#include "recognizer/image/pickresult.h"
#include "recognizer/testks/recenv.h"

namespace {

class DisplaySupportTest : public RecTest {};

// Each row places one point against one box and checks the code and the stored object together.
// The 500-wide and 400-wide boxes lie on either side of the 401 limit for corner stretches.
TEST_F(DisplaySupportTest, HandleZones) {
  struct Row {
    const char* name;
    kwRect box;
    // The vertical coordinate comes first, in the order that kwPoint takes its arguments.
    int16_t y, x;
    int32_t code;
  };
  // Points outside the box still get a zone: with the top at 100, y = 50 is below the limit of 150
  // and counts as the top row, and x = 450 lies between the corner stretches that end at 400 and
  // begin at 500.
  const std::vector<Row> rows = {
      {"10 inside the left edge, vertically in the middle", {0, 1000, 0, 1000}, 500, 10, kZoneLeft},
      {"the right edge", {0, 1000, 0, 1000}, 500, 990, kZoneRight},
      {"the middle", {0, 1000, 0, 1000}, 500, 500, kZoneInside},
      {"150 from the left corner on the top edge of a 500-wide box", {0, 300, 0, 500}, 10, 150, kZoneTopLeft},
      {"the same of a 400-wide box", {0, 300, 0, 400}, 10, 150, kZoneTop},
      {"150 from the right corner on the bottom edge", {0, 300, 0, 500}, 290, 350, kZoneBottomRight},
      {"the middle of the bottom edge", {0, 300, 0, 500}, 290, 250, kZoneBottom},
      {"the left edge of a tall box near the top", {0, 800, 0, 300}, 150, 10, kZoneTopLeft},
      {"the right edge of a tall box near the bottom", {0, 800, 0, 300}, 700, 290, kZoneBottomRight},
      {"the left edge of a 400-high box", {0, 400, 0, 300}, 150, 10, kZoneLeft},
      {"a corner proper", {100, 600, 200, 700}, 590, 210, kZoneBottomLeft},
      {"outside above the top", {100, 600, 200, 700}, 50, 450, kZoneTop},
      // Under 100 wide the point is near both sides: the left test wins; likewise the top.
      {"a narrow box", {0, 1000, 0, 80}, 500, 40, kZoneLeft},
      {"a flat box", {0, 80, 0, 1000}, 40, 500, kZoneTop},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kwDocObj object(nullptr);
    object.CopyRect(row.box);
    // A new result for each row keeps an object stored by an earlier row from hiding a missing or
    // unwanted store.
    kwPickResult result;
    SetHandleZone(result, kwPoint(row.y, row.x), &object);
    EXPECT_EQ(result.handleCode, row.code);
    EXPECT_EQ(result.handleObject, row.code == kZoneInside ? nullptr : &object);
  }
}

// The same point, 10 units from the left edge, is asked three times: before registration, after
// it, and after a reset. Without the rule the code stays at the inside value.
TEST_F(DisplaySupportTest, ThePickResultTakesTheRegisteredRule) {
  kwDocObj object(nullptr);
  object.CopyRect(kwRect(0, 1000, 0, 1000));
  kwPickResult before;
  before.SetHandle(kwPoint(500, 10), &object);
  EXPECT_EQ(before.handleCode, kZoneInside);
  RegisterDisplaySupport();
  kwPickResult after;
  after.SetHandle(kwPoint(500, 10), &object);
  EXPECT_EQ(after.handleCode, kZoneLeft);
  EXPECT_EQ(after.handleObject, &object);
  // A reset of the recognizer's state forgets the rule.
  ResetRecognizerState();
  kwPickResult reset;
  reset.SetHandle(kwPoint(500, 10), &object);
  EXPECT_EQ(reset.handleCode, kZoneInside);
}

TEST_F(DisplaySupportTest, SwapRGBToBGR) {
  // The tenth byte belongs to no whole pixel and must keep its value, which shows that the swap
  // ends after three pixels.
  std::vector<uint8_t> row = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  SwapRGBToBGR(row.data(), 3);
  EXPECT_EQ(row, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 10}));
  SwapRGBToBGR(row.data(), 0);
  EXPECT_EQ(row[0], 3);
  // A null row must return before the count of 5 is used.
  SwapRGBToBGR(nullptr, 5);
}

}  // namespace
