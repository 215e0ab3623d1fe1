// JPEG (DCT) codec: four-lane integer helpers of the vectorised transforms.
// Every helper gives exactly the integers of the scalar code it replaces.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

#define DCT_SIMD 1

// A multiplier k (0 < k < 2^31) ready for MulShift16.
struct DCTLaneConst {
  __m128i k;    // k in every lane
  __m128i k16;  // k << 16, modulo 2^32
};

inline DCTLaneConst MakeDCTLaneConst(int32_t k) {
  return {_mm_set1_epi32(k), _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(k) << 16))};
}

// Low 32 bits of (x * k) >> 16 (arithmetic shift of the exact 64-bit
// product) in each lane: the unsigned products' bits 16..47, less k << 16
// where x is negative.
inline __m128i MulShift16(__m128i x, const DCTLaneConst& c) {
  __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, c.k), 16);
  __m128i odd = _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), c.k), 16);
  const __m128i low = _mm_set_epi32(0, -1, 0, -1);
  __m128i u = _mm_or_si128(_mm_and_si128(even, low), _mm_andnot_si128(low, odd));
  return _mm_sub_epi32(u, _mm_and_si128(_mm_srai_epi32(x, 31), c.k16));
}

// A multiplier k (0 < k < 65535) ready for MulShift16Short.
struct DCTShortConst {
  __m128i halves;  // a and k - a, both below 2^15, in the two halves of every lane
  __m128i low;     // k in the low half of every lane, 0 in the high half
};

inline DCTShortConst MakeDCTShortConst(int32_t k) {
  uint32_t a = static_cast<uint32_t>(k) / 2, b = static_cast<uint32_t>(k) - a;
  return {_mm_set1_epi32(static_cast<int32_t>(b << 16 | a)), _mm_set1_epi32(k)};
}

// MulShift16 for a short multiplier, in fewer steps: with x = 2^16 h + l
// (h signed, l unsigned), (x * k) >> 16 = h k + ((l k) >> 16).
inline __m128i MulShift16Short(__m128i x, const DCTShortConst& c) {
  __m128i h = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
  return _mm_add_epi32(_mm_madd_epi16(h, c.halves), _mm_mulhi_epu16(x, c.low));
}

// Multipliers for _mm_madd_epi16 in every lane: low for the lane's low
// 16-bit half, high for its high half (each -2^15..2^15 - 1).
inline __m128i MaddWeights(int32_t low, int32_t high) {
  uint32_t lane = static_cast<uint32_t>(high) << 16 | (static_cast<uint32_t>(low) & 0xFFFF);
  return _mm_set1_epi32(static_cast<int32_t>(lane));
}

// Transposes the 4 x 4 block held in a, b, c, d (one row each).
inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
  __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(ab0, cd0);
  b = _mm_unpackhi_epi64(ab0, cd0);
  c = _mm_unpacklo_epi64(ab1, cd1);
  d = _mm_unpackhi_epi64(ab1, cd1);
}

// Transposes an 8 x 8 block: row r is lo[r] (columns 0..3) and hi[r]
// (columns 4..7).
inline void Transpose8(__m128i lo[8], __m128i hi[8]) {
  Transpose4(lo[0], lo[1], lo[2], lo[3]);
  Transpose4(hi[0], hi[1], hi[2], hi[3]);
  Transpose4(lo[4], lo[5], lo[6], lo[7]);
  Transpose4(hi[4], hi[5], hi[6], hi[7]);
  for (int32_t i = 0; i < 4; ++i) {
    __m128i t = hi[i];
    hi[i] = lo[i + 4];
    lo[i + 4] = t;
  }
}
#endif
