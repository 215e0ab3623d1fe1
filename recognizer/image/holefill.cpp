/*
 * Floods white from above and below through a 32 x 32 bitmap, a whole row word at a time, and
 * returns the white pixels left unreached.
 */
#include "recognizer/image/holefill.h"

namespace {

uint32_t Spread(uint32_t v) { return v | (v << 1) | (v >> 1); }

}  // namespace

void FillHoles32(const uint32_t in[32], uint32_t out[32]) {
  uint32_t white[32], down[32], up[32];
  for (int32_t i = 0; i < 32; ++i) white[i] = ~in[i];
  uint32_t a = 0xFFFFFFFFu;
  for (int32_t i = 0; i < 32; ++i) {
    a = Spread(a) & white[i];
    down[i] = a;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (int32_t i = 31; i >= 0; --i) {
    // down[i] already lies within white[i], so adding it cannot carry white across black.
    c = (Spread(c) & white[i]) | down[i];
    up[i] = c;
  }
  out[0] = up[0];
  for (int32_t i = 1; i <= 30; ++i) out[i] = (Spread(up[i - 1]) & white[i]) | up[i];
  out[31] = up[31];
  for (int32_t i = 30; i >= 1; --i) out[i] = (Spread(out[i + 1]) & white[i]) | out[i];
  for (int32_t i = 0; i < 32; ++i) out[i] = ~(out[i] | in[i]);
}
