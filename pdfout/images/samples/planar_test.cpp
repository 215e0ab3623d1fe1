// Tests of planar to interleaved repacking: plane order, depth conversion and partial groups.
#include "pdfout/images/samples/planar.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs each case through the routine selected by plane count and depths and compares the packed
// bytes exactly. It then compares function pointers to show that SelectRepackRoutine hands planar
// rows to these same routines.
TEST(Planar, InterleavesPlanesTable) {
  struct Case {
    const char* name;
    int32_t planes, s, t, n;
    std::vector<std::vector<uint8_t>> in;
    std::vector<uint8_t> out;
  };
  // In the 6-pixel case the first five pixels read 1 0 0 and the last 1 1 1; these 18 bits pack to
  // 0x92 0x49 0xC0, with zeros filling the last byte.
  const Case cases[] = {
      {"four 8-bit planes", 4, 8, 8, 2, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}, {1, 3, 5, 7, 2, 4, 6, 8}},
      {"three 4-bit planes", 3, 4, 4, 2, {{0x12}, {0x34}, {0x56}}, {0x13, 0x52, 0x46}},
      {"three 1-bit planes of 6 pixels", 3, 1, 1, 6, {{0xFC}, {0x04}, {0x04}}, {0x92, 0x49, 0xC0}},
      {"three 2-bit planes of 8 pixels to 1 bit", 3, 2, 1, 8, {{0x00, 0x03}, {0x00, 0x00}, {0x00, 0x00}}, {0x00, 0x00, 0x04}},
      {"four 12-bit planes, odd width", 4, 12, 8, 3,
       {{0, 0, 0, 0xA1, 0x00, 0}, {0, 0, 0, 0xB2, 0x00, 0}, {0, 0, 0, 0xC3, 0, 0}, {0, 0, 0, 0xD4, 0, 0}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4}},
      {"three 1-bit planes to 8", 3, 1, 8, 2, {{0x80}, {0x40}, {0xC0}}, {255, 0, 255, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    RepackRoutine r = c.planes == 3 ? SelectPlanarRepack3(c.s, c.t) : SelectPlanarRepack4(c.s, c.t);
    ASSERT_NE(r, nullptr) << c.name;
    // Zeroed first, so a three-plane case leaves the fourth pointer null.
    RowPlanes planes{};
    for (int32_t p = 0; p < c.planes; ++p) planes.plane[p] = c.in[size_t(p)].data();
    std::vector<uint8_t> out(c.out.size() + 1, 0xEE);
    r(c.n, planes, out.data());
    EXPECT_EQ(out.back(), 0xEE) << c.name << ": nothing past the row";
    out.pop_back();
    EXPECT_EQ(out, c.out) << c.name;
  }
  // The dispatcher sends planar rows here.
  EXPECT_EQ(SelectRepackRoutine(8, 8, 4, false), SelectPlanarRepack4(8, 8));
  EXPECT_EQ(SelectRepackRoutine(4, 2, 3, false), SelectPlanarRepack3(4, 2));
  // Widening 2 bits to 4 is not among the served pairs.
  EXPECT_EQ(SelectPlanarRepack3(2, 4), nullptr);
}

}  // namespace
