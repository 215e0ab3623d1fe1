// The hole fill on rings drawn in a 32 x 32 block: a closed ring's inside
// and nothing else, an open ring nothing, and the side edges no sources.
#include "recognizer/image/holefill.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Block {
  uint32_t rows[32] = {};
  void Set(int32_t x, int32_t y) { rows[y] |= 0x80000000u >> x; }
  void Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t x = x0; x <= x1; ++x) Set(x, y0), Set(x, y1);
    for (int32_t y = y0; y <= y1; ++y) Set(x0, y), Set(x1, y);
  }
  bool At(int32_t x, int32_t y) const { return (rows[y] << x) & 0x80000000u; }
};

Block Filled(const Block& in) {
  Block out;
  FillHoles32(in.rows, out.rows);
  return out;
}

TEST(HoleFill, AClosedRingsInsideAndNothingElse) {
  Block ring;
  ring.Box(5, 5, 15, 15);
  const Block out = Filled(ring);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) EXPECT_EQ(out.At(x, y), x > 5 && x < 15 && y > 5 && y < 15) << x << "," << y;
}

TEST(HoleFill, AnOpenRingHoldsNothing) {
  for (int32_t gap : {6, 10, 14}) {
    Block ring;
    ring.Box(5, 5, 15, 15);
    ring.rows[5] &= ~(0x80000000u >> gap);
    const Block out = Filled(ring);
    for (int32_t y = 0; y < 32; ++y) EXPECT_EQ(out.rows[y], 0u) << "gap " << gap << ", row " << y;
  }
}

// Closed above and below, open to the left edge only: the edge brings no white in.
TEST(HoleFill, TheSideEdgesAreNoSources) {
  Block cup;
  for (int32_t x = 0; x <= 10; ++x) cup.Set(x, 4), cup.Set(x, 12);
  for (int32_t y = 4; y <= 12; ++y) cup.Set(10, y);
  const Block out = Filled(cup);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) EXPECT_EQ(out.At(x, y), x < 10 && y > 4 && y < 12) << x << "," << y;
  // The same on the right edge.
  Block right;
  for (int32_t x = 20; x <= 31; ++x) right.Set(x, 0), right.Set(x, 31);
  for (int32_t y = 0; y <= 31; ++y) right.Set(20, y);
  const Block both = Filled(right);
  for (int32_t y = 1; y < 31; ++y) EXPECT_EQ(both.rows[y], 0x7FFu) << y;
}

}  // namespace
