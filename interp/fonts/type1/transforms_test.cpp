/*
 * Loads matrices into the engine's one current transform and checks the point procedures, the
 * transformed lengths and the stem rounding that follow from it. The transform is global state, so
 * each test sets its own matrix first and relies on none that another left behind.
 */
#include "interp/fonts/type1/transforms.h"

#include <gtest/gtest.h>

#include "interp/fonts/type1/enginetesting.h"

namespace {
namespace QUOR_UNITY_ID {

using t1test::F;

TEST(Transforms, TransformedLengthWeighsTheShorterSide) {
  const Fixed m[6] = {F(2), 0, 0, F(3), 0, 0};
  ASSERT_EQ(SetCurrentTransform(m), 0);
  // (1, 1) becomes (2, 3): the longer side 3 counts in full and the shorter side 2 at 22046/65536,
  // about 3.67 in all.
  EXPECT_EQ(TransformedLength({kFixedOne, kFixedOne}), F(3) + FixedMul(F(2), 22046));
  EXPECT_EQ(TransformedLength({kFixedOne, 0}), F(2));
  EXPECT_EQ(TransformedLength({0, -kFixedOne}), F(3));
  Fixed x, y;
  AxisLengths(nullptr, F(10), &x, &y);
  EXPECT_EQ(x, F(20));
  EXPECT_EQ(y, F(30));
}

TEST(Transforms, ProceduresFollowTheMatrixKind) {
  struct Case {
    Fixed m[6];
    int32_t kind;
    FixedPoint in, plain, translated;
  } cases[] = {
      {{F(2), 0, 0, F(3), 0, 0}, kTransformDiagonal, {F(1), F(1)}, {F(2), F(3)}, {F(2), F(3)}},
      {{F(2), 0, 0, F(3), F(10), F(20)}, kTransformDiagonal, {F(1), F(1)}, {F(2), F(3)}, {F(12), F(23)}},
      {{0, F(2), F(-3), 0, F(1), 0}, kTransformAntiDiagonal, {F(1), F(5)}, {F(-15), F(2)}, {F(-14), F(2)}},
      {{F(1), F(1), F(-1), F(1), 0, F(4)}, kTransformGeneral, {F(2), F(3)}, {F(-1), F(5)}, {F(-1), F(9)}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetCurrentTransform(c.m), 0);
    EXPECT_EQ(g_currentTransform.kind, c.kind);
    FixedPoint out, back;
    g_currentTransform.forward(&c.in, &out);
    EXPECT_EQ(out.x, c.plain.x);
    EXPECT_EQ(out.y, c.plain.y);
    PlainTransform(&c.in, &out);
    EXPECT_EQ(out.x, c.translated.x);
    EXPECT_EQ(out.y, c.translated.y);
    // The way back goes through rounded fixed-point values, so a miss of 16 units of 1/65536 is
    // allowed.
    g_currentTransform.inverseT(&out, &back);
    EXPECT_NEAR(back.x, c.in.x, 16);
    EXPECT_NEAR(back.y, c.in.y, 16);
  }
}

TEST(Transforms, SingularMatrixKeepsTheInverse) {
  const Fixed good[6] = {F(2), 0, 0, F(4), 0, 0};
  ASSERT_EQ(SetCurrentTransform(good), 0);
  const Fixed singular[6] = {F(1), F(2), F(2), F(4), 0, 0};
  // The determinant is 1 * 4 - 2 * 2 = 0, so the inverse of the good matrix stays in use and takes
  // (1, 1) to (1/2, 1/4).
  EXPECT_EQ(SetCurrentTransform(singular), 2);
  FixedPoint p{F(1), F(1)}, q;
  g_currentTransform.inverseD(&p, &q);
  EXPECT_EQ(q.x, F(0.5));
  EXPECT_EQ(q.y, F(0.25));
}

TEST(Transforms, RoundedStemWidth) {
  // Stem widths run along y, so the 1/64 decides and the 0.02 has no part: 20 units give 0.31
  // pixels, which round to 0.
  const Fixed m[6] = {F(0.02), 0, 0, F(1.0 / 64), 0, 0};
  ASSERT_EQ(SetCurrentTransform(m), 0);
  EXPECT_EQ(RoundedStemWidth(0, kFixedOne, false), 0);
  EXPECT_EQ(RoundedStemWidth(F(80), kFixedOne, false), F(1));  // 1.25 pixels
  EXPECT_EQ(RoundedStemWidth(F(96), kFixedOne, false), F(2));  // 1.5 pixels, half up
  EXPECT_EQ(RoundedStemWidth(F(96), kFixedOne, true), F(1));
  EXPECT_EQ(RoundedStemWidth(F(20), kFixedOne, true), 0);  // never below 0
}

}  // namespace QUOR_UNITY_ID
}  // namespace
