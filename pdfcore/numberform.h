// The writer's number form: integers in decimal, reals in fixed notation without trailing zeros.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pdfcore {

// Room for the longest number text and a NUL: 309 integer digits of the
// largest double, a sign, the point and 60 places.
constexpr size_t kNumberTextSize = 384;
constexpr int32_t kMaxRealPlaces = 60;

// The decimal text of the integer; answers its length.
size_t FormatInteger(int64_t value, char* out);

// The real rounded to places decimals (0 to 60) in fixed notation: no
// exponent, at most 17 significant digits (digits after them are zeros),
// trailing zeros after the point and a bare point left out, no sign when
// the digits shown are all zero; an infinity is "Infinity", not a number
// "NaN". Answers the length (a NUL follows).
size_t FormatReal(double value, int32_t places, char* out);

}  // namespace pdfcore
