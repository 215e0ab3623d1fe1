/*
 * Multiplies and divides 32-bit fixed-point values through 64-bit products, so that no
 * intermediate overflows, and clamps results that do not fit.
 */
#include "interp/fonts/truetype/ttmath.h"

namespace {

int32_t Saturate(int64_t q) {
  if (q > INT32_MAX) return INT32_MAX;
  if (q < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(q);
}

}  // namespace

inline namespace truetype {

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  int64_t p = static_cast<int64_t>(a) * b;
  // A zero divisor saturates by the product's sign; a product of 0 counts as positive.
  if (c == 0) return p < 0 ? INT32_MIN : INT32_MAX;
  bool negative = (p < 0) != (c < 0);
  uint64_t mp = p < 0 ? static_cast<uint64_t>(-p) : static_cast<uint64_t>(p);
  uint64_t mc = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
  uint64_t q = (mp + mc / 2) / mc;
  if (negative) return q > 0x80000000ull ? INT32_MIN : static_cast<int32_t>(-static_cast<int64_t>(q));
  return q > 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(q);
}

int32_t MulDivShort(int32_t a, int32_t b, int32_t c) {
  return MulDiv(a, static_cast<int16_t>(b), static_cast<int16_t>(c));
}

int32_t ShortFracMul(int32_t a, int32_t b) {
  int64_t p = static_cast<int64_t>(a) * b;
  // Rounding the magnitude sends halves away from zero: -1 times 8192 gives -1, where
  // ShortFracDot's shift gives 0.
  int64_t m = p < 0 ? -p : p;
  m = (m + 8192) >> 14;
  return Saturate(p < 0 ? -m : m);
}

int32_t ShortFracDot(int32_t a, int32_t b) {
  return Saturate((static_cast<int64_t>(a) * b + 8192) >> 14);
}

int32_t Mul26Dot6(int32_t a, int32_t b) {
  return Saturate((static_cast<int64_t>(a) * b + 32) >> 6);
}

int32_t Div26Dot6(int32_t a, int32_t b) {
  if (b == 0) return a < 0 ? INT32_MIN : INT32_MAX;
  // Truncates toward zero, unlike the rounding helpers above: 1 / 3 gives 64 / 3 = 21.
  int64_t q = static_cast<int64_t>(a) * 64 / b;
  if (q > INT32_MAX || q < INT32_MIN) return a < 0 ? INT32_MIN : INT32_MAX;
  return static_cast<int32_t>(q);
}

}  // namespace truetype
