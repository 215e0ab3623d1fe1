/*
 * Checks the colour types against small values that can be worked out by hand, with most cases
 * placed where rounding, wrapping, limiting or a zero input changes the result. The length and
 * angle expectations hold only while the shared reference colour is black, because the code under
 * test measures from it. The cluster test also draws on the document pool, as a cluster releases
 * its rectangle sets through the pool functions.
 */
#include "recognizer/layout/pageprep/colour/colortypes.h"

#include <gtest/gtest.h>

#include "recognizer/framework/rectset.h"
#include "recognizer/layout/pageprep/colour/coloranalysis.h"
#include "recognizer/testks/recenv.h"

namespace {

ColorTriple T(int16_t a, int16_t b, int16_t c) {
  ColorTriple t;
  t.Set(a, b, c);
  return t;
}

ColorVector V(double a, double b, double c) {
  ColorVector v;
  v.Set(a, b, c);
  return v;
}

// The text is attached to each check, so a failure in a table loop names its case.
void ExpectTriple(const ColorTriple& t, int16_t a, int16_t b, int16_t c, const char* what) {
  EXPECT_EQ(t.c[0], a) << what;
  EXPECT_EQ(t.c[1], b) << what;
  EXPECT_EQ(t.c[2], c) << what;
}

class ColorTypesTest : public RecTest {};

TEST_F(ColorTypesTest, ExpandRoundsTenthsToBytesAndLimitsAt255) {
  struct Case {
    int16_t in, out;
  } cases[] = {{70, 255}, {35, 128}, {1, 4}, {0, 0}, {10, 36}, {71, 255}, {200, 255}};
  for (const Case& c : cases) {
    // Starting from 9 shows that a zero component is really written and not just skipped.
    ColorTriple out = T(9, 9, 9);
    // For 10 the sum is 5170 / 140 = 36.9, cut to 36; for 71 it is 259, which the limit brings to
    // 255.
    ExpandColorTriple(T(c.in, 0, c.in), &out);
    ExpectTriple(out, c.out, 0, c.out, std::to_string(c.in).c_str());
  }
}

TEST_F(ColorTypesTest, NormalizingScalesToLength70FromTheOrigin) {
  struct Case {
    ColorTriple in, out;
    const char* what;
  } cases[] = {
      {T(3, 4, 0), T(42, 56, 0), "length 5"},
      {T(1, 0, 0), T(1, 0, 0), "length 1: unchanged"},
      {T(0, 0, 0), T(0, 0, 0), "the origin"},
      {T(-3, 0, 4), T(-41, 0, 56), "trunc(-42 + 0.5) is -41"},
      {T(1, 1, 1), T(40, 40, 40), "40.41 + 0.5 truncated"},
  };
  for (const Case& c : cases) {
    // The function works in place, so each case is copied to keep its input.
    ColorTriple t = c.in;
    NormalizeColorTriple(&t);
    ExpectTriple(t, c.out.c[0], c.out.c[1], c.out.c[2], c.what);
  }
  // The vector form does no rounding: 3 x 70 / 5 is exactly 42.
  ColorVector v = V(0, 3, 4);
  v.Normalize();
  EXPECT_DOUBLE_EQ(v.v[1], 42.0);
  EXPECT_DOUBLE_EQ(v.v[2], 56.0);
  // The square 0.72 is above 0.5, so the length is not taken as 0; the vector stays because 0.85
  // is not above 1.
  v = V(0.6, 0.6, 0.0);  // 0.85 from the origin
  v.Normalize();
  EXPECT_DOUBLE_EQ(v.v[0], 0.6);
}

TEST_F(ColorTypesTest, TripleArithmeticAndCanonicalForm) {
  ColorTriple t = T(-7, 7, 8);
  // -7 / 3 is -2.33, so flooring would give -3 and fail here.
  t.Divide(3);
  ExpectTriple(t, -2, 2, 2, "divide truncates toward zero");
  t.Divide(0);
  ExpectTriple(t, -2, 2, 2, "a zero divisor changes nothing");
  t = T(0, -2, 5);
  t.Canonicalize();
  ExpectTriple(t, 0, 2, -5, "first non-zero negative: negated");
  t = T(0, 0, 0);
  t.Canonicalize();
  ExpectTriple(t, 0, 0, 0, "zero stays");
  t = T(0, 3, -5);
  t.Canonicalize();
  ExpectTriple(t, 0, 3, -5, "first non-zero positive: kept");

  t = T(10, -20, 30);
  t.Add(T(1, 2, 3)).Subtract(T(11, 2, 33));
  ExpectTriple(t, 0, -20, 0, "add then subtract");
  t = T(30000, 1, 2);
  // 60000 - 65536 = -5536.
  t.Add(T(30000, 0, 0));
  EXPECT_EQ(t.c[0], -5536) << "wraps in 16 bits";
  t = T(7, 8, 9);
  // The steps give (21, 24, 27), then (25, 24, 30), then (22, 20, 28), so each limit decides at
  // least one component.
  t.Scale(3).MaxWith(T(25, 0, 30)).MinWith(T(22, 20, 28));
  ExpectTriple(t, 22, 20, 28, "scale, max, min");
  EXPECT_EQ(T(4, -1, 9).MaxComponent(), 9);
  EXPECT_EQ(T(4, -1, 9).MinComponent(), -1);
  EXPECT_EQ(T(1, 2, 3).CubeIndex(), 64 + 16 + 3);
  // The first component lands in the lowest byte, so the hexadecimal digits read in reverse order.
  EXPECT_EQ(T(0x12, 0x34, 0x56).ToColorValue(), 0x563412);
  EXPECT_EQ(T(255, 255, 255).ToColorValue(), 0xFFFFFF);

  // The sums are -0.2, 2.0 and 2.99; truncation takes the first up to 0 and the last down to 2.
  t.RoundFrom(V(-0.7, 1.5, 2.49));
  ExpectTriple(t, 0, 2, 2, "plus 0.5, truncated");
  t.RoundFrom(V(-2.5, 2.5, 0.5));
  ExpectTriple(t, -2, 3, 1, "halves go up");
}

TEST_F(ColorTypesTest, VectorArithmetic) {
  ColorVector v = V(1, -2, 3);
  // The sum (2, -1, 4) is doubled and then quartered, leaving (1, -0.5, 2).
  v.AddTriple(T(1, 1, 1)).Scale(2).Divide(4);
  EXPECT_DOUBLE_EQ(v.v[0], 1.0);
  EXPECT_DOUBLE_EQ(v.v[1], -0.5);
  EXPECT_DOUBLE_EQ(v.v[2], 2.0);
  v.Divide(0.0);
  EXPECT_DOUBLE_EQ(v.v[2], 2.0);
  v.ClampMax(1.5).ClampMin(-0.25);
  EXPECT_DOUBLE_EQ(v.v[1], -0.25);
  EXPECT_DOUBLE_EQ(v.v[2], 1.5);
  // The leading zero is passed over, so the -1 decides the sign and the 4 turns negative with it.
  v = V(0, -1, 4);
  v.Canonicalize();
  EXPECT_DOUBLE_EQ(v.v[1], 1.0);
  EXPECT_DOUBLE_EQ(v.v[2], -4.0);
  v.FromTriple(T(5, 6, 7)).SubtractTriple(T(1, 1, 1)).Subtract(V(4, 5, 6));
  EXPECT_DOUBLE_EQ(v.v[0] + v.v[1] + v.v[2], 0.0);
}

TEST_F(ColorTypesTest, HueAnglesOnTheHalfSphere) {
  struct Case {
    ColorTriple t;
    double angle1, angle2;
    const char* what;
  } cases[] = {
      {T(0, 0, 5), 0.0, 90.0, "third axis: the projection is zero, its cosine 0"},
      {T(0, 5, 0), 90.0, 0.0, "second axis"},
      {T(5, 0, 0), 90.0, 90.0, "first axis"},
      {T(0, 0, -5), 0.0, 90.0, "canonical copy (0, 0, 5)"},
      {T(3, 3, 0), 90.0, 45.0, "between the first and second axis"},
      {T(0, 0, 0), 0.0, 0.0, "no direction"},
  };
  for (const Case& c : cases) {
    // No angle comes out as -1, so an output left unwritten would fail the check.
    double a1 = -1, a2 = -1;
    c.t.ToAngles(&a1, &a2);
    // pi is 3.1415926: a right angle is 90.0000009 degrees.
    EXPECT_NEAR(a1, c.angle1, 1e-4) << c.what;
    EXPECT_NEAR(a2, c.angle2, 1e-4) << c.what;
  }
  // The cosine with the third axis is 32 / (5.66 x 8) = 0.707, hence 45 degrees.
  ColorVector v = V(0, -4, -4);
  double a1 = 0, a2 = 0;
  v.ToAngles(&a1, &a2);
  EXPECT_NEAR(a1, 45.0, 1e-4) << "canonical (0, 4, 4)";
  EXPECT_DOUBLE_EQ(v.v[1], -4.0) << "the caller's vector stays";
}

TEST_F(ColorTypesTest, ClusterStartsAsAPictureClassAndFreesItsSets) {
  ColorCluster c;
  EXPECT_EQ(c.kind, kPictureCluster);
  ExpectTriple(c.first, 255, 255, 255, "measured A");
  ExpectTriple(c.second, 0, 0, 0, "measured B");
  ExpectTriple(c.middle, -1, -1, -1, "middle");
  ExpectTriple(c.seedA, 7, 7, 7, "class colour");
  ExpectTriple(c.seedB, 0, 0, 0, "pair colour");
  EXPECT_EQ(c.classId, -1);
  EXPECT_FALSE(c.refined || c.splitDone);
  EXPECT_EQ(c.spread1, 1.0);
  EXPECT_EQ(c.spread2, 1.0);
  EXPECT_EQ(c.mixWeight, 0.5);
  EXPECT_EQ(c.area, nullptr);
  EXPECT_EQ(c.sampleZone, nullptr);

  ColorCluster other;
  // Both links point at a cluster on the stack; FreeArea only clears them and leaves that cluster
  // alone.
  c.next = c.previous = &other;
  // The sets must come from a pool, because FreeArea hands them to PoolDelete.
  c.area = new (PoolGlobals().docPool) kwRectSet();
  c.sampleZone = new (PoolGlobals().docPool) kwRectSet();
  ASSERT_TRUE(c.area && c.sampleZone);
  c.FreeArea();
  EXPECT_EQ(c.area, nullptr);
  EXPECT_EQ(c.sampleZone, nullptr);
  EXPECT_EQ(c.next, nullptr);
  EXPECT_EQ(c.previous, nullptr);
}

TEST_F(ColorTypesTest, AngleCellsAndHistograms) {
  // Column 35 is the last of the grid, so angle 2 ends at 175 and never reaches 180.
  AngleCell cell(3, 35);
  EXPECT_EQ(cell.index, 3 * 36 + 35);
  EXPECT_DOUBLE_EQ(cell.angle1, 15.0);
  EXPECT_DOUBLE_EQ(cell.angle2, 175.0);
  cell.score = 12.5;
  cell.ClearScore();
  EXPECT_EQ(cell.score, 0.0);

  ClassHistograms h;
  // Bin 19 is the last one, so this also checks that the reset loop runs to the end.
  h.spread[3] = h.angleWork[19] = 7;
  // 30 differs from all four reset values, so a limit that Reset missed would show.
  h.spreadLimit = h.typicalSpread = h.angleLimit = h.typicalAngle = 30;
  h.Reset();
  EXPECT_EQ(h.spread[3], 0);
  EXPECT_EQ(h.angleWork[19], 0);
  EXPECT_EQ(h.spreadLimit, 100);
  EXPECT_EQ(h.typicalSpread, -1);
  EXPECT_EQ(h.angleLimit, 0);
  EXPECT_EQ(h.typicalAngle, 0);
}

}  // namespace
