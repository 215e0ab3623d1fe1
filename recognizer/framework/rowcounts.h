// The two routines that combine the counters of an image row into one
// feature value for the classifier. Around the centre lie eight offset lists
// forward and eight backward, list k at k steps of (row + 1) * 2 bytes; each
// list is an int16 count and that many int16 byte offsets into the values.
#pragma once
#include <cstdint>

// s(k) = forward sum - backward sum of list k; the result is
// ((2c + h) * 2 + g) * 2 + e with e = s5 - s7 + s1 + s3, g = s3 + s6 + s2,
// h = s5 + s6 + s4, c = s7 + s8.
void CombineRowCountsReal(const float* values, const int16_t* centre, float* out, int32_t row);
// The same sums on counters of two 15-bit lanes (bits 0-14 and 16-30),
// halving: ((e / 2 + g) / 2 + h) / 2 + c + bias.
int32_t CombineRowCounts(const int32_t* counters, const int16_t* centre, int32_t row, int32_t bias);
