/*
 * Checks the arithmetic against tables of inputs and hand-worked results, mostly at the edges:
 * halves, saturation limits, zero divisors, signed zeros, infinities and NaN. Matrix results are
 * compared bit by bit where they must be exact and within a tolerance where they cannot be. Calls
 * expected to raise run through RaisedError, which turns the outcome into a number to compare. The
 * inversion cache is shared by all tests, so those that examine inversion reset it first. The last
 * tests also change the fatal-error hooks and the trap mask.
 */
#include "interp/base/arith.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "tests/testsupport.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs fn in a frame: the PSError it raised, or -1 when it returned.
template <class Fn>
int RaisedError(Fn&& fn) {
  HandlerFrame f;
  if (RunProtected(f, fn)) return -1;
  // A raise of any other kind gives -100, so it cannot be mistaken for the -1 of a normal return.
  return f.code == kRaisePSError ? LastPSError() : -100;
}

// Unlike ==, this tells 0.0 from -0.0.
bool SameFloat(float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); }

// Demands identical bits, so a stray negative zero in a result fails too.
void ExpectMatrix(const Matrix& m, const Matrix& want) {
  const float got[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  const float exp[6] = {want.a, want.b, want.c, want.d, want.tx, want.ty};
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(SameFloat(got[i], exp[i])) << "element " << i << ": " << got[i] << " vs " << exp[i];
}

// For results that involve inexact divisions, where identical bits cannot be expected.
void ExpectMatrixNear(const Matrix& m, const Matrix& want, float tolerance) {
  EXPECT_NEAR(m.a, want.a, tolerance);
  EXPECT_NEAR(m.b, want.b, tolerance);
  EXPECT_NEAR(m.c, want.c, tolerance);
  EXPECT_NEAR(m.d, want.d, tolerance);
  EXPECT_NEAR(m.tx, want.tx, tolerance);
  EXPECT_NEAR(m.ty, want.ty, tolerance);
}

TEST(Arith, RotationByWholeQuarterTurnsIsExact) {
  // Negative and repeated turns must fold to the same four matrices: -630 is -7 quarter turns,
  // which masks to 1 and matches 90 and 450. 9e8 is ten million quarter turns, a multiple of four,
  // so it is the identity.
  const struct {
    float degrees;
    Matrix expected;
  } cases[] = {
      {0, {1, 0, 0, 1, 0, 0}},      {90, {0, 1, -1, 0, 0, 0}},    {-90, {0, -1, 1, 0, 0, 0}},
      {180, {-1, 0, 0, -1, 0, 0}},  {-180, {-1, 0, 0, -1, 0, 0}}, {270, {0, -1, 1, 0, 0, 0}},
      {360, {1, 0, 0, 1, 0, 0}},    {450, {0, 1, -1, 0, 0, 0}},   {-630, {0, 1, -1, 0, 0, 0}},
      {9e8f, {1, 0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    Matrix m;
    MakeRotateMatrix(c.degrees, &m);
    ExpectMatrix(m, c.expected);
  }
}

TEST(Arith, RotationByOtherAnglesUsesSineAndCosine) {
  // 90.5 truncates to a whole quarter turn but is not one, and 3e9 does not fit in 32 bits, so
  // both must take the sine and cosine path.
  const float cases[] = {45.0f, 90.5f, -30.0f, 1e9f + 64.0f, 3e9f};
  for (float deg : cases) {
    SCOPED_TRACE(deg);
    Matrix m;
    MakeRotateMatrix(deg, &m);
    // Repeats the conversion used by MakeRotateMatrix in double, which is why exact equality can
    // be asked for below.
    double r = double(deg) * 0.017453292519943295;
    EXPECT_EQ(m.a, float(std::cos(r)));
    EXPECT_EQ(m.b, float(std::sin(r)));
    EXPECT_EQ(m.c, -float(std::sin(r)));
    EXPECT_EQ(m.d, float(std::cos(r)));
  }
  Matrix m;
  MakeRotateMatrix(45.0f, &m);
  // A known value, independent of the formula repeated in the loop.
  EXPECT_NEAR(m.a, 0.70710678f, 1e-7);
}

TEST(Arith, FloatToFixedRoundsHalfAwayAndSaturates) {
  // 32767.99f is stored as 32767.990234375, which is 640 units below 2^31 once scaled, hence
  // 2147483008. At 128 a float still resolves 1/65536, so 128 + 1/65536 must convert to 8388609
  // without loss.
  const struct {
    float in;
    Fixed expected;
  } cases[] = {
      {1.5f, 98304},
      {-1.5f, -98304},
      {32768.0f, kFixedMax},
      {-32768.0f, kFixedMin},
      {32767.99f, 2147483008},
      {0.5f / 65536, 1},
      {-0.5f / 65536, -1},
      {0.25f / 65536, 0},
      {-0.25f / 65536, 0},
      {128.0f + 1.0f / 65536, 8388609},  // exact input stays exact
      {-128.0f - 1.0f / 65536, -8388609},
      {1e30f, kFixedMax},
      {-1e30f, kFixedMin},
      {kInf, kFixedMax},
      {-kInf, kFixedMin},
      {kNaN, kFixedMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(FloatToFixed(c.in), c.expected);
  }
}

TEST(Arith, OtherConversionsRoundAndSaturate) {
  EXPECT_EQ(FloatToFrac(1.0f), kFracOne);
  EXPECT_EQ(FloatToFrac(0.5f), kFracOne / 2);
  EXPECT_EQ(FloatToFrac(-1.0f), -kFracOne);
  EXPECT_EQ(FloatToFrac(2.0f), kFixedMax);
  EXPECT_EQ(FloatToFrac(-2.0f), kFixedMin);
  // The nearest float is 2 - 2^-23, and scaling by 2^30 gives 2^31 - 128.
  EXPECT_EQ(FloatToFrac(1.9999999f), 2147483520);

  EXPECT_EQ(DoubleToFixed(1.0), 65536);
  // The largest double below one half must round down; adding 0.5 before truncating would give 1.
  EXPECT_EQ(DoubleToFixed(0.49999999999999994 / 65536), 0);
  EXPECT_EQ(DoubleToFixed(-0.5 / 65536), -1);
  // The scaled value is about 2147483647.34, already at the limit, while the next case scales to
  // about 2147483641.45 and rounds normally.
  EXPECT_EQ(DoubleToFixed(32767.99999), 2147483647);
  EXPECT_EQ(DoubleToFixed(32767.9999), 2147483641);
  EXPECT_EQ(DoubleToFixed(-32768.0), kFixedMin);
  EXPECT_EQ(DoubleToFixed(-32768.00001), kFixedMin);
  EXPECT_EQ(DoubleToFixed(1e300), kFixedMax);

  FixedPoint fp;
  // Each coordinate saturates by itself: y hits the limit while x converts exactly.
  FloatPoint p = {2.25f, -1e20f};
  PointToFixed(&p, &fp);
  EXPECT_EQ(fp.x, 147456);
  EXPECT_EQ(fp.y, kFixedMin);
  FixedPairToPoint(-98304, 32768, &p);
  EXPECT_EQ(p.x, -1.5f);
  EXPECT_EQ(p.y, 0.5f);
  EXPECT_EQ(FixedToFloat(kFixedMin), -32768.0f);
  EXPECT_EQ(FracToFloat(-kFracOne / 4), -0.25f);
}

TEST(Arith, FixedProductsRoundHalfAwayAndSaturate) {
  // Each pair is multiplied under both formats, so the same raw product is divided by 2^16 and by
  // 2^30. 65536 * 65536 = 2^32 gives 65536 as Fixed and 4 as Frac. The pairs with 32768 and 32767
  // lie on and just below one half, in both signs.
  const struct {
    int32_t a, b;
    Fixed fixed;
    Frac frac;
  } cases[] = {
      {65536, 65536, 65536, 4},
      {2147483647, 131072, kFixedMax, 262144},
      {-32768, 1, -1, 0},
      {32768, 1, 1, 0},
      {32767, 1, 0, 0},
      {-32767, 1, 0, 0},
      {-65536, 65536, -65536, -4},
      {kFixedMin, 131072, kFixedMin, -262144},
      {kFixedMin, -65536, kFixedMax, 131072},
      {kFracOne, kFracOne, kFixedMax, kFracOne},
      {kFracOne / 2, kFracOne / 2, kFixedMax, kFracOne / 4},
      {kFixedMin, kFixedMin, kFixedMax, kFixedMax},
      {kFixedMin, kFracOne, kFixedMin, kFixedMin},
      {0, -5, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " * " << c.b);
    EXPECT_EQ(FixedMul(c.a, c.b), c.fixed);
    EXPECT_EQ(FracMul(c.a, c.b), c.frac);
  }
}

TEST(Arith, FixedQuotientsRoundHalfAwayAndSaturate) {
  // As with the products, each pair is divided in both formats. 1 / 3 gives 65536 / 3 = 21845.33,
  // so 21845, and 2 / 3 gives 43690.67, so 43691. kFixedMin / -1 would be +2^31, one above the
  // largest value, and saturates.
  const struct {
    int32_t a, b;
    Fixed fixed;
    Frac frac;
  } cases[] = {
      {1, 0, kFixedMax, kFixedMax},
      {-1, 0, kFixedMin, kFixedMin},
      {0, 0, kFixedMax, kFixedMax},
      {1, 3, 21845, 357913941},
      {2, 3, 43691, 715827883},
      {-2, 3, -43691, -715827883},
      {2, -3, -43691, -715827883},
      {1, 131072, 1, 8192},      // exactly one half rounds away from zero
      {-1, 131072, -1, -8192},
      {65536, 131072, 32768, kFracOne / 2},
      {kFracOne, kFracOne, 65536, kFracOne},
      {kFracOne, kFracOne / 2, 131072, kFixedMax},
      {2000000000, 1, kFixedMax, kFixedMax},
      {kFixedMin, -1, kFixedMax, kFixedMax},
      {kFixedMin, 1, kFixedMin, kFixedMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(FixedDiv(c.a, c.b), c.fixed);
    EXPECT_EQ(FracDiv(c.a, c.b), c.frac);
  }
}

TEST(Arith, SixtyFourBitProductAndDivision) {
  // 2^62 is the largest magnitude a product of two 32-bit numbers can have, so it never overflows
  // 64 bits.
  EXPECT_EQ(Mul64(kFixedMin, kFixedMin), int64_t(1) << 62);
  EXPECT_EQ(Mul64(kFixedMax, kFixedMin), -(int64_t(0x7FFFFFFF) << 31));
  EXPECT_EQ(Mul64(-3, 5), -15);

  // Covers both sides of the 32-bit limit and the ends of the 64-bit range. 2^61 / -2^31 is
  // exactly -2^30, with the divisor's magnitude taken as 2^31. The last row's quotient is about
  // 1610612736.75, so rounding must lift it to 1610612737.
  const struct {
    int64_t n;
    int32_t d;
    bool round;
    int32_t expected;
  } cases[] = {
      {10, 3, false, 3},
      {10, 3, true, 3},
      {11, 2, false, 5},
      {11, 2, true, 6},
      {-11, 2, true, -6},
      {11, -2, false, -5},
      {-11, -2, true, 6},
      {0, -7, true, 0},
      {2147483647, 1, false, 2147483647},
      {2147483648LL, 1, false, kFixedMax},
      {-2147483648LL, 1, false, kFixedMin},
      {-2147483649LL, 1, false, kFixedMin},
      {int64_t(1) << 40, 2, false, kFixedMax},
      {-(int64_t(1) << 40), 2, false, kFixedMin},
      {(int64_t(1) << 40) + 5, 1 << 10, true, 1 << 30},
      {4294967295LL, 2, false, 2147483647},
      {4294967295LL, 2, true, kFixedMax},    // the rounding step overflows
      {-4294967295LL, 2, true, kFixedMin},
      {5, 0, false, kFixedMax},
      {-5, 0, true, kFixedMin},
      {std::numeric_limits<int64_t>::min(), 1, false, kFixedMin},
      {std::numeric_limits<int64_t>::max(), kFixedMin, false, kFixedMin},
      {int64_t(1) << 61, kFixedMin, false, -(1 << 30)},
      {(int64_t(3) << 60) + 1, 0x7FFFFFFF, true, 1610612737},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " / " << c.d << (c.round ? " rounded" : ""));
    EXPECT_EQ(Div64By32(c.n, c.d, c.round), c.expected);
  }
  EXPECT_EQ(FixedMulDiv(65536, 65536, 65536, false), 65536);
  EXPECT_EQ(FixedMulDiv(3, 5, 2, false), 7);
  EXPECT_EQ(FixedMulDiv(3, 5, 2, true), 8);
  // The product is close to 2^62 but the quotient fits, so a correct result needs the full 64-bit
  // intermediate.
  EXPECT_EQ(FixedMulDiv(kFixedMax, kFixedMax, kFixedMax, false), kFixedMax);
  EXPECT_EQ(FixedMulDiv(kFixedMin, kFixedMax, kFixedMax, true), kFixedMin);
  // 2^40 / 2^8 = 2^32 does not fit and saturates.
  EXPECT_EQ(FixedMulDiv(1 << 20, 1 << 20, 1 << 8, false), kFixedMax);
}

TEST(Arith, InvertMatrixNormalAndSingular) {
  // Starts from a known cache, so the outcome does not depend on which tests ran before.
  InitMatrixConstants();
  // The third case is a quarter turn with translation (3, 4). Its inverse turns back, and the
  // translation becomes -(3 * 0 + 4 * 1) = -4 and -(3 * -1 + 4 * 0) = 3.
  const struct {
    Matrix m;
    Matrix inverse;
  } cases[] = {
      {{2, 0, 0, 2, 10, 10}, {0.5f, 0, 0, 0.5f, -5, -5}},
      {{1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}},
      {{0, 1, -1, 0, 3, 4}, {0, -1, 1, 0, -4, 3}},
      {{4, 0, 0, -0.5f, 0, 2}, {0.25f, 0, 0, -2, 0, 4}},
      {{1, 0, 0, 1, 7, -3}, {1, 0, 0, 1, -7, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m.a << " " << c.m.b << " " << c.m.c << " " << c.m.d << " " << c.m.tx
                                    << " " << c.m.ty);
    Matrix r;
    EXPECT_EQ(RaisedError([&] { InvertMatrix(&c.m, &r); }), -1);
    // The bitwise comparison also requires that zero terms come out as positive zeros.
    ExpectMatrix(r, c.inverse);
  }

  // The determinant is 13, so the inverse has no exact float form; multiplying back to the
  // identity is checked instead.
  const Matrix general = {3, 1, 2, 5, 7, -2};
  Matrix inv;
  InvertMatrix(&general, &inv);
  Matrix product;
  ConcatMatrices(&general, &inv, &product);
  ExpectMatrixNear(product, kIdentityMatrix, 1e-6f);

  // In each of these a * d equals b * c exactly, for example 2 * 6 = 3 * 4 in the last.
  const Matrix singular[] = {{1, 2, 2, 4, 0, 0}, {0, 0, 0, 0, 5, 5}, {0, 3, 0, 7, 1, 1}, {2, 3, 4, 6, 0, 0}};
  for (const auto& s : singular) {
    SCOPED_TRACE(testing::Message() << s.a << " " << s.b << " " << s.c << " " << s.d);
    // The nines show that a failed inversion writes nothing to its output.
    Matrix out = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(RaisedError([&] { InvertMatrix(&s, &out); }), int(PSError::undefinedresult));
    ExpectMatrix(out, {9, 9, 9, 9, 9, 9});
  }
}

TEST(Arith, InvertMatrixWithDeterminantOutsideFloatRange) {
  InitMatrixConstants();
  // The determinants, about 1e-60, 1e40 and 8e50 in magnitude, do not fit a float although each
  // inverse does. They exercise the fallback to the double determinant.
  const struct {
    Matrix m;
    Matrix inverse;
  } cases[] = {
      {{1e-30f, 0, 0, 1e-30f, 0, 0}, {1e30f, 0, 0, 1e30f, 0, 0}},
      {{1e20f, 0, 0, 1e20f, 0, 0}, {1e-20f, 0, 0, 1e-20f, 0, 0}},
      {{0, 4e25f, 2e25f, 0, 0, 0}, {0, 5e-26f, 2.5e-26f, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m.a << " " << c.m.b << " " << c.m.c << " " << c.m.d);
    Matrix r;
    InvertMatrix(&c.m, &r);
    // The decimal inputs are themselves rounded, so equality within a few units in the last place
    // is the strictest fair check.
    EXPECT_FLOAT_EQ(r.a, c.inverse.a);
    EXPECT_FLOAT_EQ(r.b, c.inverse.b);
    EXPECT_FLOAT_EQ(r.c, c.inverse.c);
    EXPECT_FLOAT_EQ(r.d, c.inverse.d);
  }
}

TEST(Arith, InversionCacheNeverGivesAStaleResult) {
  InitMatrixConstants();
  // Alternate matrices that share the linear part with the cache, with and
  // without translation, and in place.
  const Matrix seq[] = {
      {2, 0, 0, 2, 10, 10}, {2, 0, 0, 2, 0, 0}, {2, 0, 0, 2, 10, 10}, {2, 0, 0, 2, 4, -6},
      {2, 0, 0, 2, 0, 0},   {2, 0, 0, 4, 1, 1}, {2, 0, 0, 2, 10, 10}, {1, 0, 0, 1, 0, 0},
  };
  for (const auto& m : seq) {
    SCOPED_TRACE(testing::Message() << m.a << " " << m.d << " " << m.tx << " " << m.ty);
    Matrix got;
    InvertMatrix(&m, &got);
    // Worked out without the cache. Adding 0.0f turns the -0.0 that a zero translation gives into
    // 0.0, as InvertMatrix stores it.
    Matrix want = {1 / m.a, 0, 0, 1 / m.d, -m.tx / m.a + 0.0f, -m.ty / m.d + 0.0f};
    ExpectMatrix(got, want);
    // Inverts the same matrix again, now with its linear part in the cache and with the output
    // over the input.
    Matrix inPlace = m;
    InvertMatrix(&inPlace, &inPlace);
    ExpectMatrix(inPlace, want);
  }
  // The transforms through the inverse go the same way.
  const Matrix m = {2, 0, 0, 4, 100, 100};
  FloatPoint p;
  // (104 - 100) / 2 = 2 and (108 - 100) / 4 = 2.
  ITransformPoint(104, 108, &m, &p);
  EXPECT_EQ(p.x, 2.0f);
  EXPECT_EQ(p.y, 2.0f);
  // The translation of 100 must play no part: 2 / 2 = 1 and 4 / 4 = 1.
  IDTransformPoint(2, 4, &m, &p);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 1.0f);
  p = IDTransformPointValue(-6, 8, &m);
  EXPECT_EQ(p.x, -3.0f);
  EXPECT_EQ(p.y, 2.0f);
  // Repeated after the untranslated inversions, which must not leave behind an inverse that lacks
  // the translation.
  ITransformPoint(104, 108, &m, &p);
  EXPECT_EQ(p.x, 2.0f);
  const Matrix flat = {1, 1, 1, 1, 0, 0};
  EXPECT_EQ(RaisedError([&] { ITransformPoint(1, 1, &flat, &p); }), int(PSError::undefinedresult));
}

TEST(Arith, ClassifyMatrix) {
  // 1.0005 and 1.002 lie on either side of the 0.001 tolerance. The last row has very unequal
  // scales but a determinant of about 1, so it is general and not singular.
  const struct {
    Matrix m;
    int32_t expected;
  } cases[] = {
      {{1, 0, 0, 1, 5, 5}, 0},
      {{0, 1, -1, 0, 0, 0}, 0},          // rotation
      {{1, 0, 0, -1, 0, 0}, 0},          // reflection
      {{0.6f, 0.8f, 0.8f, -0.6f, 0, 0}, 0},
      {{1, 0, 0, 1.0005f, 0, 0}, 0},     // within 0.001
      {{1, 0, 0, 1.002f, 0, 0}, 1},
      {{2, 0, 0, 3, 0, 0}, 1},
      {{1, 2, 2, 4, 0, 0}, 2},
      {{0, 0, 0, 0, 0, 0}, 2},
      {{1e-4f, 0, 0, 1e-4f, 0, 0}, 0},   // tiny but regular
      {{1e-16f, 0, 0, 1e-16f, 0, 0}, 2}, // tiny and singular
      {{1e-16f, 0, 0, 1e16f, 0, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m.a << " " << c.m.b << " " << c.m.c << " " << c.m.d);
    EXPECT_EQ(ClassifyMatrix(&c.m), c.expected);
  }
}

TEST(Arith, TransformsAndConcatenation) {
  const Matrix m = {2, 0, 0, 3, 1, 1};
  FloatPoint p;
  TransformPoint(1, 1, &m, &p);
  EXPECT_EQ(p.x, 3.0f);
  EXPECT_EQ(p.y, 4.0f);
  // x is 2 * -1 + 1 = -1 and y is 3 * 2 + 1 = 7.
  p = TransformPointValue(-1, 2, &m);
  EXPECT_EQ(p.x, -1.0f);
  EXPECT_EQ(p.y, 7.0f);
  DTransformPoint(1, 1, &m, &p);
  EXPECT_EQ(p.x, 2.0f);
  EXPECT_EQ(p.y, 3.0f);

  // Zero coefficients are skipped with translation, so an infinite
  // coordinate does not spread to the other axis.
  const Matrix t = {1, 0, 0, 1, 5, 6};
  TransformPoint(kInf, 2, &t, &p);
  EXPECT_EQ(p.x, kInf);
  EXPECT_EQ(p.y, 8.0f);
  DTransformPoint(kInf, 2, &t, &p);
  // DTransformPoint does multiply the zero coefficient by infinity, so y becomes NaN here.
  EXPECT_TRUE(std::isnan(p.y));

  Matrix tr, sc, out;
  MakeTranslateMatrix(1, 2, &tr);
  MakeScaleMatrix(2, 3, &sc);
  // The order shows in the translation: moved first, (1, 2) is scaled to (2, 6); moved last, as
  // below, it stays (1, 2).
  ConcatMatrices(&tr, &sc, &out);
  ExpectMatrix(out, {2, 0, 0, 3, 2, 6});
  ConcatMatrices(&sc, &tr, &out);
  ExpectMatrix(out, {2, 0, 0, 3, 1, 2});
  Matrix first = tr;
  // The output may overwrite the first operand, and further down the second, without changing the
  // result.
  ConcatMatrices(&first, &sc, &first);
  ExpectMatrix(first, {2, 0, 0, 3, 2, 6});
  Matrix second = sc;
  ConcatMatrices(&tr, &second, &second);
  ExpectMatrix(second, {2, 0, 0, 3, 2, 6});
  Matrix rot;
  MakeRotateMatrix(90, &rot);
  // A quarter turn takes the translation (1, 2) to (-2, 1).
  ConcatMatrices(&tr, &rot, &out);
  ExpectMatrix(out, {0, 1, -1, 0, -2, 1});
  Matrix id;
  SetIdentityMatrix(&id);
  ExpectMatrix(id, kIdentityMatrix);
}

TEST(Arith, MatricesEqualWithinATolerance) {
  const Matrix m = {1, 2, 3, 4, 5, 6};
  // Differences of 0.0009 pass and 0.0011 fails. A NaN element must make the matrices unequal.
  const struct {
    Matrix other;
    bool expected;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6}, true},
      {{1.0009f, 2, 3, 4, 5, 5.9991f}, true},
      {{1, 2, 3, 4, 5, 6.0011f}, false},
      {{1, 2, 2.998f, 4, 5, 6}, false},
      {{1, 2, 3, kNaN, 5, 6}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.other.a << " " << c.other.c << " " << c.other.ty);
    EXPECT_EQ(MatricesEqual(&m, &c.other), c.expected);
  }
}

TEST(Arith, PointHelpers) {
  // The sign is that of d * a - c * b, so {0, 1, 1, 0} gives 0 - 1 = -1. In the last row the
  // products are near 1e60, beyond a float, and double must still keep their small difference.
  const struct {
    float a, b, c, d;
    int32_t expected;
  } signs[] = {
      {1, 0, 0, 1, 1},  {0, 1, 1, 0, -1}, {2, 4, 1, 2, 0}, {kNaN, 0, 0, 1, 0},
      {1e30f, 1e30f, 1e30f, 1.0000001e30f, 1},
  };
  for (const auto& s : signs) {
    SCOPED_TRACE(testing::Message() << s.a << " " << s.b << " " << s.c << " " << s.d);
    EXPECT_EQ(CrossProductSign(s.a, s.b, s.c, s.d), s.expected);
  }

  // 0.9765625 is exactly 1000 / 1024, so it checks that the shortcut includes its limit; 3 and 4
  // take the square root.
  const struct {
    float x, y, expected;
  } lengths[] = {
      {1000, 0.5f, 1000}, {3, 4, 5}, {-3, -4, 5}, {0, 0, 0}, {-1000, 0.9765625f, 1000}, {0, -7, 7},
  };
  for (const auto& l : lengths) {
    SCOPED_TRACE(testing::Message() << l.x << " " << l.y);
    EXPECT_EQ(VectorLength(l.x, l.y), l.expected);
  }

  // Ties go upward in both functions: -2.5 rounds to -2, 6 goes to 8 and -6 to -4.
  const struct {
    float in, round, round4;
  } rounding[] = {
      {2.5f, 3, 4}, {-2.5f, -2, -4}, {1.49f, 1, 0}, {5, 5, 4}, {6, 6, 8}, {-6, -6, -4}, {-7, -7, -8},
  };
  for (const auto& r : rounding) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(RoundFloat(r.in), r.round);
    EXPECT_EQ(RoundToMultipleOf4(r.in), r.round4);
  }

  FloatPoint p = {1, 2};
  FloatPoint q = {0.5f, -4};
  FloatPoint out;
  AddPoints(&p, &q, &out);
  EXPECT_EQ(out.x, 1.5f);
  EXPECT_EQ(out.y, -2.0f);
  // The output is also the first operand here.
  SubtractPoints(&p, &q, &p);
  EXPECT_EQ(p.x, 0.5f);
  EXPECT_EQ(p.y, 6.0f);
  ScalePointByScalar(3, -1, 2, &out);
  EXPECT_EQ(out.x, 6.0f);
  EXPECT_EQ(out.y, -2.0f);
}

TEST(Arith, GuardedFunctionsRaiseOnFaults) {
  const int ok = -1;
  const int range = int(PSError::rangecheck);
  const int undefined = int(PSError::undefinedresult);
  // A marker in the table, needed because a NaN value would not compare equal to anything, itself
  // included.
  const double notANumber = -12345.0;  // the result is a NaN
  // The calls are stored as functions so that each one runs inside RaisedError and not while the
  // table is being built.
  const struct {
    const char* name;
    double (*call)();
    int error;
    double value;
  } cases[] = {
      {"sqrt 4", [] { return FloatSqrt(4); }, ok, 2},
      {"sqrt -0", [] { return FloatSqrt(-0.0); }, ok, 0},
      {"sqrt -1", [] { return FloatSqrt(-1); }, range, 0},
      {"cos 0", [] { return FloatCos(0); }, ok, 1},
      {"sin inf", [] { return FloatSin(HUGE_VAL); }, range, 0},
      {"cos inf", [] { return FloatCos(-HUGE_VAL); }, range, 0},
      {"atan2 1 1", [] { return FloatAtan2(1, 1); }, ok, 0.7853981633974483},
      {"atan2 0 0", [] { return FloatAtan2(0, 0); }, ok, 0},
      {"pow 2 10", [] { return FloatPow(2, 10); }, ok, 1024},
      {"pow 0 2", [] { return FloatPow(0, 2); }, ok, 0},
      {"pow -0 3", [] { return FloatPow(-0.0, 3); }, ok, 0},
      {"pow 0 -1", [] { return FloatPow(0, -1); }, undefined, 0},
      {"pow 10 400", [] { return FloatPow(10, 400); }, undefined, 0},
      {"pow -8 1/3", [] { return FloatPow(-8, 1.0 / 3); }, range, 0},
      {"floor -1.5", [] { return FloatFloor(-1.5); }, ok, -2},
      {"ceil -1.5", [] { return FloatCeil(-1.5); }, ok, -1},
      {"log 1000", [] { return Log10(1000); }, ok, 3},
      {"log 0", [] { return Log10(0); }, undefined, 0},
      {"log -1", [] { return Log10(-1); }, range, 0},
      {"log -0", [] { return Log10(-0.0); }, undefined, 0},
      {"pow 2 -2000 underflows", [] { return FloatPow(2, -2000); }, undefined, 0},
      {"pow 2 -3", [] { return FloatPow(2, -3); }, ok, 0.125},
      {"pow -2 3", [] { return FloatPow(-2, 3); }, ok, -8},
      {"pow inf -1", [] { return FloatPow(HUGE_VAL, -1); }, ok, 0},
      {"pow nan 2", [] { return FloatPow(NAN, 2); }, ok, notANumber},
      {"sqrt nan", [] { return FloatSqrt(NAN); }, ok, notANumber},
      {"floor 1e300", [] { return FloatFloor(1e300); }, ok, 1e300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects 99, so a result that was never assigned cannot pass for a good one.
    double r = 99;
    EXPECT_EQ(RaisedError([&] { r = c.call(); }), c.error);
    if (c.error == ok && c.value == notANumber) {
      EXPECT_TRUE(std::isnan(r));
    } else if (c.error == ok) {
      // The tolerance is absolute and lies below the spacing of doubles near 1024, so large
      // results must match exactly.
      EXPECT_NEAR(r, c.value, 1e-15);
    }
  }
}

// The near comparison in the table cannot tell -0.0 from 0.0, so the sign is checked separately.
TEST(Arith, PowerOfZeroIsPositiveZero) { EXPECT_FALSE(std::signbit(FloatPow(-0.0, 3))); }

TEST(Arith, RaiseFloatErrorMapsCodes) {
  EXPECT_EQ(RaisedError([] { RaiseFloatError(kMathDomainError); }), int(PSError::rangecheck));
  EXPECT_EQ(RaisedError([] { RaiseFloatError(kMathRangeError); }), int(PSError::undefinedresult));
  EXPECT_EQ(RaisedError([] { RaiseFloatError(1); }), int(PSError::undefinedresult));
  // Code 0 is an internal fault: reported as fatal, then undefinedresult.
  EXPECT_EQ(FatalIdOf([] {
              // The inner frame catches a raise that follows the fatal report, so it does not
              // escape the check.
              HandlerFrame f;
              RunProtected(f, [] { RaiseFloatError(0); });
            }),
            0);
  SetFatalErrorHook(nullptr);
  ResetFatalErrorState();
  // With a resume procedure set the report comes back, so RaiseFloatError goes on to its final
  // raise.
  SetFatalResumeProc([]() -> int64_t { return 0; });
  EXPECT_EQ(RaisedError([] { RaiseFloatError(0); }), int(PSError::undefinedresult));
  // The procedure and the error state are global, so they are put back for the tests that follow.
  SetFatalResumeProc(nullptr);
  ResetFatalErrorState();
}

TEST(Arith, FloatSignalHandlerKeepsTrapsOff) {
  // Traps are switched on first, so that finding none afterwards is the work of the call under
  // test.
  feenableexcept(FE_DIVBYZERO | FE_INVALID);
  InstallFloatSignalHandler();
  EXPECT_EQ(fegetexcept(), 0);
  // Being volatile, the divisor forces a real division at run time; with the trap still enabled it
  // would stop the process.
  volatile double zero = 0.0;
  EXPECT_TRUE(std::isinf(1.0 / zero));
}

}  // namespace
