// The vector helpers give the scalar integers, at the edges of their range.
#include "codecs/dct_simd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#ifdef DCT_SIMD
namespace {

// Checks the vector helpers against plain 64-bit arithmetic, one lane at a time. ScalarMulShift16
// widens before multiplying, so its product is exact, and both multiplication tests compare
// against it. The transpose test needs no reference, because every cell holds its own index.
int32_t ScalarMulShift16(int32_t x, int32_t k) { return static_cast<int32_t>((int64_t{x} * k) >> 16); }

TEST(DCTSimd, MulShift16MatchesTheExactProductShiftedForEverySign) {
  const int32_t constants[] = {1, 25080, 35464, 35468, 46336, 46341, 65535, 65536, 85627, 85632, 0x7FFFFFFF};
  const int32_t values[] = {0,        1,         -1,         65535,      -65535,      65536,
                            -65536,   12345678,  -12345678,  (1 << 30) - 1, -(1 << 30), 0x7FFFFFFF,
                            std::numeric_limits<int32_t>::min(), -3,    -65537,      2000000001};
  for (int32_t k : constants) {
    DCTLaneConst c = MakeDCTLaneConst(k);
    for (int32_t a : values) {
      // The smallest int32_t has no positive counterpart, so it stays as it is instead of
      // overflowing on negation. Four different lanes also expose a mix-up between the even and
      // odd products.
      alignas(16) int32_t in[4] = {a, a == std::numeric_limits<int32_t>::min() ? a : -a, a / 3, a ^ 0x5A5A};
      alignas(16) int32_t out[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(out),
                      MulShift16(_mm_load_si128(reinterpret_cast<const __m128i*>(in)), c));
      for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], ScalarMulShift16(in[i], k)) << in[i] << " x " << k;
    }
  }
}

TEST(DCTSimd, MulShift16ShortMatchesTheExactProductShiftedForEverySign) {
  // 65534 is the largest multiplier allowed here: it splits into 32767 and 32767, which still fit
  // the signed 16-bit halves. 65535 would split into 32767 and 32768, and the multiply-add would
  // read the latter as negative.
  const int32_t constants[] = {1, 2, 20091, 20096, 25080, 32767, 32768, 35464, 46336, 65533, 65534};
  const int32_t values[] = {0,        1,         -1,         65535,      -65535,      65536,
                            -65536,   12345678,  -12345678,  (1 << 30) - 1, -(1 << 30), 0x7FFFFFFF,
                            std::numeric_limits<int32_t>::min(), -3,    -65537,      2000000001};
  for (int32_t k : constants) {
    DCTShortConst c = MakeDCTShortConst(k);
    for (int32_t a : values) {
      alignas(16) int32_t in[4] = {a, a == std::numeric_limits<int32_t>::min() ? a : -a, a / 3, a ^ 0x5A5A};
      alignas(16) int32_t out[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(out),
                      MulShift16Short(_mm_load_si128(reinterpret_cast<const __m128i*>(in)), c));
      for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], ScalarMulShift16(in[i], k)) << in[i] << " x " << k;
    }
  }
}

TEST(DCTSimd, Transpose8TurnsRowsIntoColumns) {
  __m128i lo[8], hi[8];
  for (int32_t r = 0; r < 8; ++r) {
    lo[r] = _mm_setr_epi32(r * 8, r * 8 + 1, r * 8 + 2, r * 8 + 3);
    hi[r] = _mm_setr_epi32(r * 8 + 4, r * 8 + 5, r * 8 + 6, r * 8 + 7);
  }
  Transpose8(lo, hi);
  for (int32_t r = 0; r < 8; ++r) {
    alignas(16) int32_t row[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(row), lo[r]);
    _mm_store_si128(reinterpret_cast<__m128i*>(row + 4), hi[r]);
    // Cell (r, c) started as r * 8 + c, so it must now hold c * 8 + r: row 2, column 5 changes
    // from 21 to 42.
    for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(row[c], c * 8 + r);
  }
}

}  // namespace
#endif
