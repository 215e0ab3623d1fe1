// Checked numeric conversions: text to double, digit strings, scaling, and saturating fixed divisions.
#pragma once
#include <cstdint>
#include <string_view>

#include "interp/base/arith.h"

// The text's leading number as a double, independent of the process locale:
// leading white space, one sign, then digits with an optional point and
// exponent (or "inf", "infinity", "nan"); anything after the number is
// ignored, and a text without a number gives 0. Beyond the double range the
// result is the signed infinity, below it the signed zero; neither raises.
double ParseReal(std::string_view text);

constexpr int32_t kMaxSignificantDigits = 17;
constexpr int32_t kMaxFixedPlaces = 60;
// Room for the 309 integer digits of the largest double, 60 places and a NUL.
constexpr int32_t kDigitTextSize = 384;

// Decimal digits of |value| rounded to places digits after the point (places
// clamped to 0..60), into text, NUL-terminated; answers the digit count.
// Leading zeros are not stored: decimalPoint tells where the point falls
// (3 for "12346" from 123.456 with 2 places; -1 for "5" from 0.05 with 2).
// A value that rounds to zero gives no digits and decimalPoint = -places.
// negative is the value's sign bit. A value that is not finite raises
// undefinedresult.
int32_t DigitsFixed(double value, int32_t places, int32_t* decimalPoint, bool* negative,
                    char (&text)[kDigitTextSize]);

// The first digits significant digits of |value| (clamped to 1..17), rounded,
// into text, NUL-terminated; answers the digit count. decimalPoint is the
// decimal exponent plus one (the value is 0.ddd x 10^decimalPoint); zero gives
// all zeros with decimalPoint 1. negative is the sign bit. A value that is not
// finite raises undefinedresult.
int32_t DigitsSignificant(double value, int32_t digits, int32_t* decimalPoint, bool* negative,
                          char (&text)[kDigitTextSize]);

// Tests on the two 32-bit halves of a double.
bool IsInfinite(uint32_t low, uint32_t high);
bool IsNotANumber(uint32_t low, uint32_t high);

// value x 2^exponent; an underflow is accepted, an overflow raises
// undefinedresult.
double ScaleRealByPowerOfTwo(double value, int32_t exponent);

// ln x as log2(x) x ln 2; never raises (zero and negative values give the
// floating-point result).
double NaturalLog(double x);

// The square root of a 2.30 value as 2.30, rounded; a negative value raises
// rangecheck.
Frac FracSqrt(Frac v);

// a / b as 16.16 through floating point, truncated toward zero, saturating;
// b = 0 gives the limit of a's sign.
Fixed FixedDivFloat(int32_t a, int32_t b);
// a / b as 16.16, rounded, saturating at 0x7FFFFFFF (also for b = 0).
Fixed UnsignedFixedDivRounded(uint32_t a, uint32_t b);

// --- digits of the formatters -----------------------------------------------------------

// Reads the decimal digits at p (a width or precision), saturating at
// 0x7FFFFFFF; p is left after them.
int32_t ReadDecimalCount(const char*& p);
// Unsigned digits of v in the base, most significant first, from the
// alphabet (kLowerDigits or kUpperDigits); none for 0. Answers the count.
int32_t UnsignedDigits(uint64_t v, uint32_t base, const char* alphabet, char (&out)[24]);
inline constexpr char kLowerDigits[] = "0123456789abcdef";
inline constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Start-up: floating-point traps off and the inversion cache reset.
void InitMathSupport();
