// Fixed-point helpers of the TrueType scaler (26.6 pixels, 2.14 fractions).
#pragma once
#include <cstdint>

// In a namespace of their own, so that a program that links the recognizer
// too (the GTK tests) keeps its MulDivShort apart; callers name them as they are.
inline namespace truetype {

// a * b / c through a 64-bit product, rounded to nearest (|c| / 2 added to
// the magnitude); a quotient outside 32 bits saturates by its sign.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
// MulDiv with b and c taken as signed 16-bit values.
int32_t MulDivShort(int32_t a, int32_t b, int32_t c);
// a * b / 16384 for a 2.14 b, rounded on the magnitude.
int32_t ShortFracMul(int32_t a, int32_t b);
// (a * b + 8192) >> 14 for two 2.14 numbers.
int32_t ShortFracDot(int32_t a, int32_t b);
// (a * b + 32) >> 6.
int32_t Mul26Dot6(int32_t a, int32_t b);
// a * 64 / b; b = 0 or a quotient that does not fit saturates by a's sign.
int32_t Div26Dot6(int32_t a, int32_t b);

}  // namespace truetype
