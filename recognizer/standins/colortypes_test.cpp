/*
 * Checks the level expansion, the arithmetic of triples and vectors, and the normalizing and
 * angles taken from the reference colour. The last test changes the shared analysis data, so it
 * relies on the other reference components being zero when it starts.
 */
#include "recognizer/standins/colortypes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "recognizer/standins/coloranalysis.h"
#include "recognizer/testks/recenv.h"

namespace {

ColorTriple T(int16_t r, int16_t g, int16_t b) {
  ColorTriple t;
  t.Set(r, g, b);
  return t;
}

class ColorTypesTest : public RecTest {};

TEST_F(ColorTypesTest, ExpandTakesLevelsTo255) {
  struct Case {
    int16_t in, out;
  } cases[] = {{0, 0}, {1, 4}, {10, 36}, {35, 128}, {70, 255}};  // (c x 510 + 70) / 140
  for (const Case& c : cases) {
    ColorTriple out;
    ExpandColorTriple(T(c.in, c.in, c.in), &out);
    EXPECT_EQ(out.c[0], c.out) << c.in;
    EXPECT_EQ(out.c[2], c.out) << c.in;
  }
}

TEST_F(ColorTypesTest, ArithmeticIsComponentWise) {
  ColorTriple a = T(10, -20, 30);
  a.Add(T(1, 2, 3));
  EXPECT_EQ(a.c[1], -18);
  a.Subtract(T(11, 2, 33));
  EXPECT_EQ(a.c[0], 0);
  EXPECT_EQ(a.c[2], 0);
  a = T(7, 8, 9);
  a.Scale(3);
  a.Divide(2);
  // 7 × 3 / 2 is 10.5 and 9 × 3 / 2 is 13.5; both lose the half.
  EXPECT_EQ(a.c[0], 10);
  EXPECT_EQ(a.c[2], 13);
  a.MaxWith(T(11, 0, 20));
  a.MinWith(T(5, 20, 15));
  // The maximum gives (11, 12, 20), which the minimum then cuts to (5, 12, 15).
  EXPECT_EQ(a.c[0], 5);
  EXPECT_EQ(a.c[1], 12);
  EXPECT_EQ(a.c[2], 15);
  EXPECT_EQ(T(1, 2, 3).CubeIndex(), 64 + 16 + 3);
  ColorVector v;
  v.v[0] = 2.5;
  v.v[1] = -2.5;
  v.v[2] = 0.49;
  a.RoundFrom(v);
  EXPECT_EQ(a.c[0], 3);
  EXPECT_EQ(a.c[1], -3);
  EXPECT_EQ(a.c[2], 0);
  v.v[0] = 0;
  v.v[1] = -1;
  v.v[2] = 4;
  v.Canonicalize();
  EXPECT_EQ(v.v[1], 1);
  EXPECT_EQ(v.v[2], -4);
  ColorBox box;
  box.Reset();
  box.low.MinWith(T(3, 4, 5));
  box.high.MaxWith(T(3, 4, 5));
  // After Reset the first triple replaces both bounds.
  EXPECT_EQ(box.low.c[0], 3);
  EXPECT_EQ(box.high.c[2], 5);
}

TEST_F(ColorTypesTest, NormalizingMovesToLength70FromTheReference) {
  TheColorAnalysis().reference.v[0] = 10;
  ColorTriple t = T(13, 4, 0);  // 5 from the reference
  NormalizeColorTriple(&t);
  // The difference (3, 4, 0) grows by 70 / 5 = 14 to (42, 56, 0) and is added to the reference.
  EXPECT_EQ(t.c[0], 10 + 42);
  EXPECT_EQ(t.c[1], 56);
  ColorTriple near = T(11, 0, 0);  // 1 away: unchanged
  NormalizeColorTriple(&near);
  EXPECT_EQ(near.c[0], 11);
  double theta = 0, phi = 0;
  T(10, 0, 5).ToAngles(&theta, &phi);
  EXPECT_NEAR(theta, 0.0, 1e-9);
  T(10, 5, 0).ToAngles(&theta, &phi);
  // The tolerance is wider here because the shortened pi makes the angle slightly more than 90.
  EXPECT_NEAR(theta, 90.0, 1e-4);
  // The second angle is counted from the second component, so a difference of (0, 5, 0) lies at
  // zero.
  EXPECT_NEAR(phi, 0.0, 1e-9);
  T(10 - 3, -3, 0).ToAngles(&theta, &phi);  // canonical: (3, 3, 0)
  EXPECT_NEAR(phi, 45.0, 1e-4);
}

}  // namespace
