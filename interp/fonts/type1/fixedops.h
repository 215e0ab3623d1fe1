// The 16.16 helpers the outline and hinting passes share: sums and values kept to 32 bits as a register wraps them, magnitudes, floors.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"

// v kept to its low 32 bits.
inline Fixed WrapFixed(int64_t v) { return static_cast<Fixed>(static_cast<uint32_t>(v)); }
inline Fixed WrappingAdd(Fixed a, Fixed b) { return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline Fixed WrappingSub(Fixed a, Fixed b) { return static_cast<Fixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline Fixed FixedMagnitude(Fixed v) { return v < 0 ? -v : v; }
// a + b, held at the largest or most negative value instead of wrapping.
inline Fixed SaturatedAdd(Fixed a, Fixed b) {
  int64_t s = static_cast<int64_t>(a) + b;
  if (s > kFixedMax) return kFixedMax;
  if (s < kFixedMin) return kFixedMin;
  return static_cast<Fixed>(s);
}
// |v|, the most negative value giving the largest.
inline Fixed SaturatedAbs(Fixed v) { return v < 0 ? (v == kFixedMin ? kFixedMax : -v) : v; }
// v down to a whole unit.
inline Fixed FloorFixed(Fixed v) { return WrapFixed(static_cast<int64_t>(v) & ~int64_t{0xFFFF}); }
