// The region engine's integer helpers: values held to 16 bits and quotients
// rounded to the nearest integer, halves away from zero.
#pragma once
#include <algorithm>
#include <cstdint>

inline int16_t Sat16(int64_t v) { return static_cast<int16_t>(std::min<int64_t>(std::max<int64_t>(v, -32768), 32767)); }

// 0 for a zero divisor.
inline int64_t RoundDiv(int64_t a, int64_t b) {
  if (b == 0) return 0;
  if (b < 0) {
    a = -a;
    b = -b;
  }
  return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}
