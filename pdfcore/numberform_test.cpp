// Tests of the writer's number form: reals rounded, cut to 17 significant digits and without trailing zeros; integers.
#include "pdfcore/numberform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace pdfcore {
namespace {

std::string Real(double v, int32_t places) {
  char text[kNumberTextSize];
  size_t n = FormatReal(v, places, text);
  EXPECT_EQ(n, std::string(text).size());
  return std::string(text, n);
}

TEST(NumberForm, Reals) {
  struct Row {
    double value;
    int32_t places;
    const char* text;
  } rows[] = {
      {1.5, 3, "1.5"},
      {2, 3, "2"},
      {0.0004, 3, "0"},
      {-0.0004, 3, "0"},  // rounds to zero: no sign
      {-0.0, 3, "0"},
      {12345.6789, 3, "12345.679"},
      {-1.25, 3, "-1.25"},
      {612, 0, "612"},
      {120, 0, "120"},  // no point, so the zeros stay
      {static_cast<float>(792.0004), 3, "792"},
      {static_cast<float>(1.234567), 5, "1.23457"},
      {static_cast<float>(1.234567), 3, "1.235"},
      {-0.0000001, 5, "0"},
      {0.125, 2, "0.12"},  // a tie of the binary value goes to even, as printf does
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {1.0005, 3, "1"},  // 1.000499999... in binary
      {0.1, 20, "0.1"},  // 0.10000000000000000555 cut after 17 digits
      {1e20, 3, "100000000000000000000"},
      // Digits past the 17th significant one become zeros (they are cut, not rounded).
      {std::numeric_limits<float>::max(), 3, "340282346638528850000000000000000000000"},
      {123456789.123456789, 5, "123456789.12346"},
      {0.123456789012345678, 20, "0.12345678901234567"},  // ...5677369: cut, not rounded
      {1, -4, "1"},
      {1.23456, 99, "1.2345600000000001"},  // 60 places at most
      {std::numeric_limits<double>::infinity(), 3, "Infinity"},
      {-std::numeric_limits<double>::infinity(), 3, "Infinity"},
      {std::nan(""), 3, "NaN"},
  };
  for (const Row& r : rows) EXPECT_EQ(Real(r.value, r.places), r.text) << r.value << " with " << r.places;
  // The largest double fits the text room.
  EXPECT_EQ(Real(std::numeric_limits<double>::max(), 60).size(), 309u);
  EXPECT_EQ(Real(-std::numeric_limits<double>::max(), 60).size(), 310u);
}

TEST(NumberForm, Integers) {
  char text[kNumberTextSize];
  struct Row {
    int64_t value;
    const char* text;
  } rows[] = {{0, "0"}, {-12, "-12"}, {2147483647, "2147483647"}, {INT64_MIN, "-9223372036854775808"}};
  for (const Row& r : rows) {
    size_t n = FormatInteger(r.value, text);
    EXPECT_EQ(std::string(text, n), r.text);
    EXPECT_EQ(text[n], 0);
  }
}

}  // namespace
}  // namespace pdfcore
