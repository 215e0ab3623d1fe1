#include "recognizer/framework/postransform.h"

#include "recognizer/testks/memstream.h"
#include "recognizer/testks/recenv.h"

namespace {

class PosTransformTest : public RecTest {};

TEST_F(PosTransformTest, IdentityMapsRectanglesToThemselves) {
  kwPosTransform t;
  EXPECT_TRUE(t.IsIdentity());
  EXPECT_EQ(t.cosine, 1000);
  kwRect out;
  t.InverseTransformRect(kwRect(10, 20, 30, 40), &out);
  EXPECT_TRUE(out.SameEdges(kwRect(10, 20, 30, 40)));
}

// A quarter turn about (100, 100) with a shift: the corners land where the
// rotation puts them, and the rectangle is their box.
TEST_F(PosTransformTest, InverseTransformRectIsTheBoxOfTheTurnedCorners) {
  kwPosTransform t;
  t.noRotation = 0;
  t.sine = 1000;
  t.cosine = 0;
  t.centreX = 100;
  t.centreY = 100;
  t.offsetX = 10;
  t.offsetY = 0;
  int16_t x, y;
  t.InverseTransform(140, 120, &x, &y);  // (150, 120) - centre = (50, 20): (100 - 20, 100 + 50)
  EXPECT_EQ(x, 80);
  EXPECT_EQ(y, 150);
  kwRect out;
  t.InverseTransformRect(kwRect(100, 120, 90, 140), &out);
  // Corners (90,100) (140,100) (90,120) (140,120) map to (100,100) (100,150) (80,100) (80,150):
  // top from the top corners, left from the left ones.
  EXPECT_TRUE(out.SameEdges(kwRect(100, 150, 80, 100))) << out.top << " " << out.bottom << " " << out.left << " "
                                                          << out.right;
  // Results left of the image become 0.
  t.InverseTransform(300, 300, &x, &y);
  EXPECT_EQ(x, 0);
}

TEST_F(PosTransformTest, AssignmentCopiesAllButTheTargetAndThePageSlope) {
  kwPosTransform a;
  a.noRotation = 0;
  a.sine = 10;
  a.cosine = 999;
  a.skew.rise = 1;
  a.skew.run = 100;
  a.limitX = 2550;
  a.targetWidth = 77;
  a.pageSlope.rise = 5;
  kwPosTransform b;
  b = a;
  EXPECT_EQ(b.sine, 10);
  EXPECT_EQ(b.cosine, 999);
  EXPECT_EQ(b.skew.run, 100);
  EXPECT_EQ(b.limitX, 2550);
  EXPECT_EQ(b.targetWidth, 0);
  EXPECT_EQ(b.pageSlope.rise, 0);
  kwPosTransform c(a);
  EXPECT_EQ(c.noRotation, 0);
}

TEST_F(PosTransformTest, StoredFormIsSeventeenBytes) {
  kwPosTransform t;
  t.noRotation = 0;
  t.offsetY = -2;
  t.offsetX = 0x0102;
  t.centreX = 2550;
  t.centreY = 0;
  t.sine = -10;
  t.cosine = 1000;
  MemoryStream s;
  ASSERT_EQ(t.WriteTo(s), kStatusOk);
  const unsigned char expected[] = {0,    0xFE, 0xFF, 0x02, 0x01, 0xF6, 0x09, 0x00, 0x00,
                                    0xF6, 0xFF, 0xFF, 0xFF, 0xE8, 0x03, 0x00, 0x00};
  ASSERT_EQ(s.bytes.size(), static_cast<size_t>(kwPosTransform::kStoredBytes));
  EXPECT_EQ(s.bytes, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
  kwPosTransform back;
  ASSERT_EQ(back.ReadFrom(s), kStatusOk);
  EXPECT_EQ(back.noRotation, 0);
  EXPECT_EQ(back.offsetY, -2);
  EXPECT_EQ(back.offsetX, 0x0102);
  EXPECT_EQ(back.centreX, 2550);
  EXPECT_EQ(back.sine, -10);
  // A short stream leaves the transform as it was.
  MemoryStream shortStream;
  shortStream.bytes = s.bytes.substr(0, 16);
  kwPosTransform untouched;
  EXPECT_NE(untouched.ReadFrom(shortStream), kStatusOk);
  EXPECT_TRUE(untouched.IsIdentity());
  EXPECT_EQ(untouched.cosine, 1000);
}

// Page preparation sets the transform from the page and its skew: rise 0
// is no rotation; rise 1 over run 100 gives sine 10 and cosine 1000, turned
// about the page's right top; a negative rise turns about its left bottom.
TEST_F(PosTransformTest, SetAndSkewFromPagePreparation) {
  kwSlope level, down, up;
  down.run = 100;
  down.rise = 1;
  up.run = 100;
  up.rise = -1;
  kwPosTransform t;
  t.Set(false, false, 0, 3300, 2550, kwRect(0, 3300, 0, 2550), level);
  t.SetSkew(level);
  EXPECT_TRUE(t.noRotation);
  EXPECT_EQ(t.targetWidth, 3300) << "orientation types other than 1 and 2 swap the target size";
  EXPECT_EQ(t.limitX, 2550);
  EXPECT_EQ(t.limitY, 3300);
  int16_t x = 0, y = 0;
  t.posTransform(3000, -5, &x, &y);
  EXPECT_EQ(x, 2550) << "clamped into the extent";
  EXPECT_EQ(y, 0);

  t.Set(true, true, 1, 3300, 2550, kwRect(0, 3300, 0, 2550), down);
  EXPECT_EQ(t.targetWidth, 2550);
  EXPECT_EQ(t.keptFlag, 1);
  t.SetSkew(down);
  EXPECT_FALSE(t.noRotation);
  EXPECT_EQ(t.sine, 10);
  EXPECT_EQ(t.cosine, 1000);
  EXPECT_EQ(t.centreX, 2550);
  EXPECT_EQ(t.centreY, 0);
  // (2550, 3300) about (2550, 0): x = 2550 + 10 x 3300 / 1000 = 2583, kept at the old limit 2550.
  EXPECT_EQ(t.limitX, 2550);
  EXPECT_EQ(t.limitY, 3300 + 25) << "(0, 0): y = (-10 x -2550) / 1000";

  t.Set(false, false, 0, 3300, 2550, kwRect(0, 3300, 0, 2550), level);
  t.SetSkew(up);
  EXPECT_EQ(t.sine, -10);
  EXPECT_EQ(t.centreX, 0);
  EXPECT_EQ(t.centreY, 3300);
  // (0, 0) about (0, 3300): x = (-10 x -3300) / 1000 = 33; limit x = 33 + 2550.
  EXPECT_EQ(t.limitX, 2583);
}

// A page 800 wide and 1000 high turned by rise 1 over run 100 about its
// right top: its area sticks out past the target width on the right.
kwPosTransform TurnedPage(int16_t boundsWidth) {
  kwPosTransform t;
  kwSlope down(100, 1);
  t.Set(false, true, 1, 1000, 800, kwRect(0, 1000, 0, boundsWidth), down);
  t.SetSkew(down);
  return t;
}

TEST_F(PosTransformTest, TransformRectTakesTheOuterCornerOfEachEdge) {
  kwPosTransform t = TurnedPage(800);
  kwRect out;
  t.TransformRect(kwRect(100, 900, 100, 800), &out);
  // Left: (100, 100) gives 101; right: (800, 900) gives 809, clamped to the
  // limit 800; top: (800, 100) gives 100; bottom: (100, 900) gives 907.
  EXPECT_TRUE(out.SameEdges(kwRect(100, 907, 101, 800))) << out.top << " " << out.bottom << " " << out.left << " "
                                                         << out.right;
}

TEST_F(PosTransformTest, FitToPageCentresTheAreaWhereItSticksOutButFits) {
  kwPosTransform t = TurnedPage(800);
  const kwRect area(100, 900, 100, 800);
  t.FitToPage(area);
  EXPECT_EQ(t.limitX, 800);
  EXPECT_EQ(t.limitY, 1000);  // fitted as it is: only the limit
  EXPECT_EQ(t.offsetY, 0);
  kwRect out;
  t.TransformRect(area, &out);
  EXPECT_EQ(out.left, 46);  // (800 - 708) / 2 on either side
  EXPECT_EQ(800 - out.right, 46);

  kwPosTransform narrow = TurnedPage(500);  // a target of 500 cannot take 708
  const int16_t limit = narrow.limitX;
  narrow.FitToPage(area);
  EXPECT_EQ(narrow.offsetX, 0);
  EXPECT_EQ(narrow.limitX, limit);
}

TEST_F(PosTransformTest, ApplySkewShiftsByThePageSlope) {
  struct Row {
    int32_t type;
    bool orientation;
    kwSlope slope;
    kwPoint expected;  // from (y 200, x 100)
  } rows[] = {
      {1, false, kwSlope(100, 10), kwPoint(270, 127)},
      {1, false, kwSlope(100, -10), kwPoint(210, 171)},
      {0, true, kwSlope(100, 10), kwPoint(270, 127)},
      {0, false, kwSlope(100, 10), kwPoint(200, 100)},  // no orientation: nothing
      {1, false, kwSlope(100, 0), kwPoint(200, 100)},   // level: nothing
      {1, false, kwSlope(0, 10), kwPoint(200, 100)},    // no run: nothing
  };
  for (const Row& r : rows) {
    kwPosTransform t;
    t.Set(false, r.orientation, r.type, 1000, 800, kwRect(0, r.type == 1 ? 1000 : 800, 0, r.type == 1 ? 800 : 1000),
          r.slope);
    kwPoint p(200, 100);
    t.ApplySkew(&p);
    EXPECT_EQ(p.y, r.expected.y) << r.type << " " << r.slope.rise;
    EXPECT_EQ(p.x, r.expected.x) << r.type << " " << r.slope.rise;
  }
}

}  // namespace
