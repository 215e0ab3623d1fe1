/*
 * Checks number parsing, digit strings, scaling, logarithm, square root and fixed divisions
 * against tables of inputs and exact results. Calls that may raise go through RaisedError, which
 * turns a raised PSError into a plain number to compare. The parsing and digit tables stand apart
 * from their tests because the locale test runs them a second time under a decimal comma. Doubles
 * that must match exactly, the sign of zero included, are compared by their bits.
 */
#include "interp/base/numconv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "interp/base/errors.h"

namespace {
namespace QUOR_UNITY_ID {

// Runs fn in a frame: the PSError it raised, or -1 when it returned.
template <class Fn>
int RaisedError(Fn&& fn) {
  HandlerFrame f;
  if (RunProtected(f, fn)) return -1;
  // -100 marks a frame left for another reason than a PSError, so it is not mistaken for the -1 of
  // a normal return.
  return f.code == kRaisePSError ? LastPSError() : -100;
}

// Comparing bits tells -0.0 from 0.0, which == treats as equal.
bool SameDouble(double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); }

struct RealCase {
  const char* text;
  double expected;
};

// The rows around the range limits mix digits and exponent on purpose: "1000e306" is too large
// although its exponent alone would fit, and "12345e-330" is too small in spite of its five
// digits. In "1e" the letter has no digits after it, so the number ends before it.
const RealCase kRealCases[] = {
    {"1.5", 1.5},
    {"-3.25", -3.25},
    {"+2", 2},
    {"  \t7e2", 700},
    {".5", 0.5},
    {"5.", 5},
    {"0.1", 0.1},
    {"1E-3", 0.001},
    {"2.5e+3", 2500},
    {"123456789012345678901234567890", 1.2345678901234568e29},
    {"1.5xyz", 1.5},
    {"1e", 1},
    {"-0", -0.0},
    {"1e-320", 1e-320},
    {"1e400", HUGE_VAL},
    {"-1e400", -HUGE_VAL},
    {"1000e306", HUGE_VAL},
    {"0.0001e313", HUGE_VAL},
    {"1e-400", 0.0},
    {"-1e-400", -0.0},
    {"12345e-330", 0.0},
    {"1000000000000000000000000000000000000000e-365", 0.0},
    {"", 0},
    {"abc", 0},
    {"-", 0},
    {"+-1", 0},
    {".", 0},
};

void ExpectRealCases() {
  for (const auto& c : kRealCases) {
    SCOPED_TRACE(c.text);
    // The start value 99 occurs in no row, so a call that assigned nothing would be noticed.
    double v = 99;
    EXPECT_EQ(RaisedError([&] { v = ParseReal(c.text); }), -1);
    EXPECT_TRUE(SameDouble(v, c.expected)) << v << " vs " << c.expected;
  }
}

TEST(NumConv, ParseRealConvertsAndNeverRaisesForRange) {
  ExpectRealCases();
  EXPECT_TRUE(std::isinf(ParseReal("inf")));
  EXPECT_TRUE(std::isnan(ParseReal("nan")));
  // Only the leading number counts; a view need not end in a NUL.
  EXPECT_EQ(ParseReal(std::string_view("2.75e1999", 6)), 27.5);
}

// count is the number of places for DigitsFixed and of significant digits for DigitsSignificant;
// point is the expected decimalPoint.
struct DigitCase {
  double value;
  int32_t count;
  const char* digits;
  int32_t point;
  bool negative;
};

// Both conversions have the same signature, so one checker takes either as a function pointer.
void ExpectDigits(int32_t (*convert)(double, int32_t, int32_t*, bool*, char (&)[kDigitTextSize]),
                  const DigitCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const DigitCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.value << " with " << c.count);
    char text[kDigitTextSize];
    // point and negative start with values that differ from the expected ones, so an output that
    // is not written fails the test.
    int32_t point = 999;
    bool negative = !c.negative;
    int32_t len = convert(c.value, c.count, &point, &negative, text);
    EXPECT_STREQ(text, c.digits);
    EXPECT_EQ(len, static_cast<int32_t>(std::string(c.digits).size()));
    EXPECT_EQ(point, c.point);
    EXPECT_EQ(negative, c.negative);
  }
}

const DigitCase kFixedCases[] = {
    {123.456, 2, "12346", 3, false},
    {0.5, 2, "50", 0, false},
    {0.05, 2, "5", -1, false},
    {0.005, 2, "1", -1, false},     // 0.005 lies above the half
    {0.015, 2, "1", -1, false},     // 0.015 lies below it
    {0.001234, 2, "", -2, false},
    {9.999, 2, "1000", 2, false},
    {-2.5, 0, "2", 1, true},        // an exact half rounds to even
    {3.5, 0, "4", 1, false},
    {0.4, 0, "", 0, false},
    {0.0, 2, "", -2, false},
    {-0.0, 1, "", -1, true},
    {1e20, 2, "10000000000000000000000", 21, false},
    {7, -3, "7", 1, false},
    {1.0 / 3, 8, "33333333", 0, false},
};

TEST(NumConv, DigitsFixed) {
  ExpectDigits(DigitsFixed, kFixedCases, std::size(kFixedCases));

  char text[kDigitTextSize];
  int32_t point;
  bool negative;
  // Places beyond 60 are clamped; the largest double still fits.
  EXPECT_EQ(DigitsFixed(1.0 / 3, 100, &point, &negative, text), 60);
  EXPECT_EQ(std::string(text, 17), "33333333333333331");
  // The largest double has 309 integer digits, and 60 places bring the count to 369.
  EXPECT_EQ(DigitsFixed(-std::numeric_limits<double>::max(), 60, &point, &negative, text), 369);
  EXPECT_EQ(point, 309);
  EXPECT_EQ(std::string(text, 17), "17976931348623157");
}

// Carries and clamps are covered here: 9.999 with 3 digits becomes 10.0, giving "100" and point 2.
// A count of 40 is cut to 17 and a count of 0 raised to 1.
const DigitCase kSignificantCases[] = {
    {123.456, 3, "123", 3, false},
    {9.999, 3, "100", 2, false},
    {0.001234, 3, "123", -2, false},
    {0.0, 3, "000", 1, false},
    {-0.0, 2, "00", 1, true},
    {-1.5, 1, "2", 1, true},
    {2.5, 1, "2", 1, false},       // an exact half rounds to even
    {1e-310, 5, "10000", -309, false},
    {1.0 / 3, 40, "33333333333333331", 0, false},
    {123.0, 0, "1", 3, false},
    {-6.02e23, 4, "6020", 24, true},
    {std::numeric_limits<double>::max(), 17, "17976931348623157", 309, false},
};

TEST(NumConv, DigitsSignificant) { ExpectDigits(DigitsSignificant, kSignificantCases, std::size(kSignificantCases)); }

TEST(NumConv, DigitsOfNonFiniteValuesRaise) {
  char text[kDigitTextSize];
  int32_t point;
  bool negative;
  // Both infinities and a NaN must raise in either conversion, before any digits are made.
  const double bad[] = {HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::quiet_NaN()};
  for (double v : bad) {
    SCOPED_TRACE(v);
    EXPECT_EQ(RaisedError([&] { DigitsFixed(v, 2, &point, &negative, text); }), int(PSError::undefinedresult));
    EXPECT_EQ(RaisedError([&] { DigitsSignificant(v, 2, &point, &negative, text); }), int(PSError::undefinedresult));
  }
}

TEST(NumConv, ConversionsIgnoreTheLocale) {
  // Systems spell locale names differently and may have none of these installed; the first one
  // that setlocale accepts is used.
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"};
  const char* found = nullptr;
  for (const char* n : names) {
    if (std::setlocale(LC_ALL, n)) {
      found = n;
      break;
    }
  }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma installed";
  ExpectRealCases();
  ExpectDigits(DigitsFixed, kFixedCases, std::size(kFixedCases));
  ExpectDigits(DigitsSignificant, kSignificantCases, std::size(kSignificantCases));
  // The locale is process-wide, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

TEST(NumConv, InfinityAndNotANumberTests) {
  const struct {
    double value;
    bool infinite, nan;
  } cases[] = {
      {HUGE_VAL, true, false},
      {-HUGE_VAL, true, false},
      {std::numeric_limits<double>::quiet_NaN(), false, true},
      {-std::numeric_limits<double>::quiet_NaN(), false, true},
      {std::bit_cast<double>(uint64_t(0x7FF0000000000001)), false, true},  // mantissa bit in the low half only
      {std::bit_cast<double>(uint64_t(0xFFF8000000000000)), false, true},
      {std::numeric_limits<double>::max(), false, false},
      {1.0, false, false},
      {0.0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The functions take the two halves of the double, so its bits are split here. The row with
    // 0x7FF0000000000001 has a high half equal to that of infinity and is a NaN through the low
    // half alone.
    uint64_t bits = std::bit_cast<uint64_t>(c.value);
    uint32_t low = static_cast<uint32_t>(bits);
    uint32_t high = static_cast<uint32_t>(bits >> 32);
    EXPECT_EQ(IsInfinite(low, high), c.infinite);
    EXPECT_EQ(IsNotANumber(low, high), c.nan);
  }
}

// Results at the bottom of the range round to even: 3 x 2^-1075 is 1.5 times the smallest double
// and becomes 2 times it, while 1 x 2^-1075 is half of it and becomes 0.
TEST(NumConv, ScaleRealByPowerOfTwo) {
  const int ok = -1;
  const struct {
    double value;
    int32_t exponent;
    int error;
    double expected;
  } cases[] = {
      {1.0, 2000, int(PSError::undefinedresult), 0},
      {-1.0, 2000, int(PSError::undefinedresult), 0},
      {std::numeric_limits<double>::max(), 1, int(PSError::undefinedresult), 0},
      {1.0, -2000, ok, 0.0},
      {-1.0, -2000, ok, -0.0},
      {3.0, -1075, ok, 2 * std::numeric_limits<double>::denorm_min()},  // inexact underflow
      {1.0, -1075, ok, 0.0},
      {1.0, -1074, ok, std::numeric_limits<double>::denorm_min()},
      {3.0, 4, ok, 48.0},
      {-5.0, -1, ok, -2.5},
      {0.0, 5000, ok, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " x 2^" << c.exponent);
    double r = 99;
    EXPECT_EQ(RaisedError([&] { r = ScaleRealByPowerOfTwo(c.value, c.exponent); }), c.error);
    // After a raise r was not assigned, so the value is compared only where no error is expected.
    if (c.error == ok) {
      EXPECT_TRUE(SameDouble(r, c.expected)) << r;
    }
  }
}

TEST(NumConv, NaturalLogNeverRaises) {
  EXPECT_NEAR(NaturalLog(std::exp(1.0)), 1.0, 1e-15);
  EXPECT_EQ(NaturalLog(1.0), 0.0);
  EXPECT_NEAR(NaturalLog(1e-300), -690.7755278982137, 1e-12);
  double zero = 0;
  double negative = 0;
  // Both calls run inside one protected function; the answer -1 shows that neither raised.
  EXPECT_EQ(RaisedError([&] {
              zero = NaturalLog(0.0);
              negative = NaturalLog(-1.0);
            }),
            -1);
  EXPECT_EQ(zero, -HUGE_VAL);
  EXPECT_TRUE(std::isnan(negative));
}

// Values are in units of 2^-30: 1 << 28 is 0.25, and its root 0.5 is 1 << 29. The largest input
// lies just below 2, and its root still fits the format.
TEST(NumConv, FracSqrt) {
  const struct {
    Frac in, expected;
  } cases[] = {
      {kFracOne, kFracOne},
      {1 << 28, 1 << 29},
      {0, 0},
      {0x7FFFFFFF, 1518500250},  // the square root of 2, nearly
      {1, 32768},
      {kFracOne / 2, 759250125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(FracSqrt(c.in), c.expected);
  }
  EXPECT_EQ(RaisedError([] { FracSqrt(-1); }), int(PSError::rangecheck));
}

TEST(NumConv, FixedDivisionsThroughFloatingPoint) {
  // The quotient is cut toward zero: 1 / 3 x 65536 is 21845.33 and gives 21845, with the sign kept
  // for -1 / 3. Division by zero goes to the limit of a's sign, and 0 / 0 counts as positive.
  const struct {
    int32_t a, b;
    Fixed expected;
  } signedCases[] = {
      {1, 3, 21845},         {-1, 3, -21845},       {1, -3, -21845},      {70000, 1, kFixedMax},
      {-70000, 1, kFixedMin}, {-5, 0, kFixedMin},    {5, 0, kFixedMax},    {0, 0, kFixedMax},
      {32767, 1, 2147418112}, {-32768, 1, kFixedMin}, {2, 3, 43690},       {kFixedMin, kFixedMin, 65536},
  };
  for (const auto& c : signedCases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(FixedDivFloat(c.a, c.b), c.expected);
  }
  // Here the quotient is rounded: 1 / 131072 is half a unit and becomes 1. 32768 is the first
  // whole quotient beyond the 16.16 range and saturates.
  const struct {
    uint32_t a, b;
    Fixed expected;
  } unsignedCases[] = {
      {1, 3, 21845},   {2, 3, 43691},           {5, 0, kFixedMax},     {0, 0, kFixedMax},
      {1, 131072, 1},  {32767, 1, 2147418112},  {32768, 1, kFixedMax}, {0xFFFFFFFFu, 0xFFFFFFFFu, 65536},
  };
  for (const auto& c : unsignedCases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(UnsignedFixedDivRounded(c.a, c.b), c.expected);
  }
}

TEST(NumConv, InitMathSupportTurnsTrapsOff) {
  // A trap is switched on first, so the test fails if InitMathSupport leaves the traps as they
  // were.
  feenableexcept(FE_OVERFLOW);
  InitMathSupport();
  EXPECT_EQ(fegetexcept(), 0);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
