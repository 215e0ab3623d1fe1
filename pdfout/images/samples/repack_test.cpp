// Tests of sample-depth conversion: each depth pair's rule, exact row lengths and interleaved rows.
#include "pdfout/images/samples/repack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs one row into a buffer filled with 0xEE and one byte longer than expected. The extra byte
// must survive, which shows that the routine stops at the row's end; it is dropped before the
// caller compares the rest.
std::vector<uint8_t> Repack(RepackRoutine r, int32_t n, const std::vector<uint8_t>& in, size_t outBytes) {
  std::vector<uint8_t> out(outBytes + 1, 0xEE);
  r(n, RowPlanes{{in.data()}}, out.data());
  EXPECT_EQ(out.back(), 0xEE) << "nothing past the row";
  out.pop_back();
  return out;
}

TEST(Repack, DepthPairsTable) {
  struct Case {
    const char* name;
    int32_t s, t, n;
    std::vector<uint8_t> in, out;
  };
  // In the 12 to 1 case the bytes hold 0x800, 0x7FF and 0xF00, whose top bits 1, 0, 1 fill the
  // byte from the left as 0xA0. The odd counts check that Finish pads with zero bits.
  const Case cases[] = {
      {"12 to 8 keeps the top bits", 12, 8, 2, {0xAB, 0xC1, 0x23}, {0xAB, 0x12}},
      {"12 to 8, odd count reads the first byte of the group", 12, 8, 3, {0xAB, 0xC1, 0x23, 0x45, 0x60, 0x00}, {0xAB, 0x12, 0x45}},
      {"8 to 1 takes each top bit", 8, 1, 8, {0x80, 0x7F, 0xFF, 0x00, 0x81, 0x01, 0xC0, 0x40}, {0xAA}},
      {"4 to 2", 4, 2, 2, {0xF5}, {0xD0}},
      {"2 to 8 replicates", 2, 8, 4, {0x1B}, {0, 85, 170, 255}},
      {"1 to 8", 1, 8, 3, {0xA0}, {255, 0, 255}},
      {"4 to 8", 4, 8, 3, {0x1F, 0x80}, {17, 255, 136}},
      {"8 to 8 copies", 8, 8, 3, {1, 2, 3}, {1, 2, 3}},
      {"4 to 4, odd count clears the last nibble", 4, 4, 3, {0x12, 0x3F}, {0x12, 0x30}},
      {"1 to 1 clears the bits after the last sample", 1, 1, 5, {0xFF}, {0xF8}},
      {"12 to 1", 12, 1, 3, {0x80, 0x07, 0xFF, 0xF0, 0x00, 0x00}, {0xA0}},
      {"8 to 4", 8, 4, 3, {0x12, 0xFE, 0x7F}, {0x1F, 0x70}},
  };
  for (const Case& c : cases) {
    RepackRoutine r = SelectRepack1(c.s, c.t);
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(Repack(r, c.n, c.in, c.out.size()), c.out) << c.name;
  }
  // Upward to 2 or 4 bits is not served.
  EXPECT_EQ(SelectRepack1(1, 4), nullptr);
  EXPECT_EQ(SelectRepack1(2, 4), nullptr);
  EXPECT_EQ(SelectRepack1(1, 2), nullptr);
  // Depth 12 is served as a source but not as a target, even for a plain copy.
  EXPECT_EQ(SelectRepack4(12, 12), nullptr);
}

TEST(Repack, InterleavedRowsAreSampleRuns) {
  // Five pixels of three 8-bit components to 1 bit: 15 bits, the last zero.
  std::vector<uint8_t> in = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80};
  // The top bits run 10101011 and 1000111; with a zero bit added at the end they make 0xAB and
  // 0x8E.
  EXPECT_EQ(Repack(SelectRepack3(8, 1), 5, in, 2), (std::vector<uint8_t>{0xAB, 0x8E}));
  // The choice by layout must lead to the same conversion as the direct selector.
  EXPECT_EQ(Repack(SelectRepackRoutine(8, 1, 3, true), 5, in, 2), (std::vector<uint8_t>{0xAB, 0x8E}));
  // Four components of 2 pixels at 12 bits to 8.
  std::vector<uint8_t> twelve = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78};
  // The samples are 0x123, 0x456, 0x789, 0xABC, 0xDEF, 0x012, 0x345 and 0x678, and each keeps its
  // top 8 bits.
  EXPECT_EQ(Repack(SelectRepack4(12, 8), 2, twelve, 8),
            (std::vector<uint8_t>{0x12, 0x45, 0x78, 0xAB, 0xDE, 0x01, 0x34, 0x67}));
}

}  // namespace
