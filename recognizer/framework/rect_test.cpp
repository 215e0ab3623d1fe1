#include "recognizer/framework/rect.h"

#include <sstream>

#include "recognizer/testks/memstream.h"
#include "recognizer/testks/recenv.h"

namespace {

class RectTest : public RecTest {};

TEST_F(RectTest, AdjoinCases) {
  struct Case {
    kwRect a, b;
    bool aInc, bInc;
    bool result, side, overlap;
  } cases[] = {
      // a.right = b.left, exclusive edges: a shared edge, side by side.
      {{0, 10, 0, 10}, {0, 10, 10, 20}, false, false, true, true, false},
      // Inclusive edges with a gap of 1: side by side.
      {{0, 10, 0, 9}, {0, 10, 10, 20}, true, true, true, true, false},
      // Inclusive edges with a gap of 0: the areas overlap.
      {{0, 10, 0, 10}, {0, 10, 10, 20}, true, true, false, false, true},
      // Stacked: vertical contact only.
      {{0, 10, 0, 10}, {10, 20, 0, 10}, false, false, true, false, false},
      // Corner only.
      {{0, 10, 0, 10}, {10, 20, 10, 20}, false, false, false, false, false},
      // Apart.
      {{0, 10, 0, 10}, {0, 10, 12, 20}, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    bool side = true, overlap = true;
    EXPECT_EQ(RectsAdjoin(c.a, c.b, c.aInc, c.bInc, &side, &overlap), c.result);
    EXPECT_EQ(side, c.side);
    EXPECT_EQ(overlap, c.overlap);
  }
  kwRect out(1, 2, 3, 4);
  EXPECT_FALSE(IntersectRects(kwRect(0, 10, 0, 10), kwRect(0, 10, 10, 20), &out));
  EXPECT_TRUE(out.SameEdges(kwRect(1, 2, 3, 4)));
  EXPECT_TRUE(IntersectRects(kwRect(0, 10, 0, 10), kwRect(5, 20, 3, 20), &out));
  EXPECT_TRUE(out.SameEdges(kwRect(5, 10, 3, 10)));
}

TEST_F(RectTest, OrderScalePointsAndContains) {
  kwRect a(0, 5, 0, 9), b(0, 5, 0, 10), c(0, 6, 0, 1);
  EXPECT_TRUE(a.IsLessThan(b));
  EXPECT_FALSE(b.IsLessThan(a));
  EXPECT_TRUE(b.IsLessThan(c));  // bottom before right
  EXPECT_FALSE(a.IsLessThan(kwRect(a)));
  kwRect s(-101, 101, -101, 101);
  s.Scale(1, 2, 1, 2);
  EXPECT_TRUE(s.SameEdges(kwRect(-50, 50, -50, 50)));
  s.Scale(3, 0, 1, 1);  // no division by zero
  EXPECT_EQ(s.left, -50);
  kwRect r(0, 9, 2, 7);
  EXPECT_EQ(r.Center().y, 5);
  EXPECT_EQ(r.Center().x, 5);
  EXPECT_EQ(r.TopRight().x, 7);
  EXPECT_EQ(r.TopLeft().x, 2);
  EXPECT_TRUE(r.Contains(kwRect(0, 9, 2, 7)));
  EXPECT_FALSE(r.Contains(kwRect(0, 10, 2, 7)));
  r.Include(kwRect(-3, 4, 5, 20));
  EXPECT_TRUE(r.SameEdges(kwRect(-3, 9, 2, 20)));
  std::ostringstream out;
  kwRect(1, 2, 3, 4).PrintOn(out);
  PrintPoint(out, kwPoint(7, -8));
  EXPECT_EQ(out.str(), "kwRect:{ (t,b; l,r)=(1,2; 3,4);}\nkwPoint:{x=-8;y=7}\n");
}

TEST_F(RectTest, PointsScaleTowardZero) {
  struct Row {
    kwPoint from;
    int16_t xNum, xDen, yNum, yDen;
    kwPoint to;
  } rows[] = {
      {{-3, 5}, 1, 2, 1, 2, {-1, 2}},
      {{7, -7}, 3, 2, 2, 3, {4, -10}},
      {{1000, 1000}, 300, 100, 1, 0, {1000, 3000}},  // a zero denominator leaves y alone
  };
  for (const Row& r : rows) {
    kwPoint p = r.from;
    p.ScaleBy(r.xNum, r.xDen, r.yNum, r.yDen);
    EXPECT_EQ(p.y, r.to.y) << r.from.y << "," << r.from.x;
    EXPECT_EQ(p.x, r.to.x) << r.from.y << "," << r.from.x;
  }
}

TEST_F(RectTest, StoredFormAndFailures) {
  MemoryStream s;
  ASSERT_EQ(kwRect(1, -2, 0x0304, 5).WriteTo(s), kStatusOk);
  EXPECT_EQ(s.bytes, std::string("\x01\x00\x04\x03\xfe\xff\x05\x00", 8));  // top, left, bottom, right
  kwRect back;
  ASSERT_EQ(back.ReadFrom(s), kStatusOk);
  EXPECT_TRUE(back.SameEdges(kwRect(1, -2, 0x0304, 5)));
  EXPECT_EQ(back.ReadFrom(s), 9017);  // nothing more to read
  MemoryStream p;
  ASSERT_EQ(kwPoint(1, 2).WriteTo(p), kStatusOk);
  EXPECT_EQ(p.bytes, std::string("\x02\x00\x01\x00", 4));
  MemoryStream failing;
  failing.writesLeft = 2;
  EXPECT_EQ(kwRect(1, 2, 3, 4).WriteTo(failing), 9016);
  EXPECT_EQ(failing.bytes.size(), 4u);
}

}  // namespace
