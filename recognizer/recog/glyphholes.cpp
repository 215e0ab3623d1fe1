/*
 * Lets background spread in from beyond the top and bottom edges, moving only between rows, never
 * along one.
 */
#include "recognizer/recog/glyphholes.h"

namespace {

uint32_t Spread(uint32_t w) { return w | (w << 1) | (w >> 1); }

}  // namespace

void FillGlyphHoles(const uint32_t rows[32], uint32_t out[32]) {
  uint32_t reach[32];
  uint32_t prev = 0xFFFFFFFFu;
  for (int32_t r = 0; r < 32; ++r) {
    reach[r] = Spread(prev) & ~rows[r];
    prev = reach[r];
  }
  prev = 0xFFFFFFFFu;
  for (int32_t r = 31; r >= 0; --r) {
    reach[r] |= Spread(prev) & ~rows[r];
    prev = reach[r];
  }
  // Upward-found background may still continue downward past ink, so both directions run once
  // more.
  for (int32_t r = 1; r <= 30; ++r) reach[r] |= Spread(reach[r - 1]) & ~rows[r];
  for (int32_t r = 30; r >= 1; --r) reach[r] |= Spread(reach[r + 1]) & ~rows[r];
  for (int32_t r = 0; r < 32; ++r) out[r] = ~(reach[r] | rows[r]);
}
