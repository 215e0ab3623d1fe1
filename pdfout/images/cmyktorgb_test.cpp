// Tests of CMYK to RGB: the lattice's fixed nodes, interpolation, row forms, and palette building.
#include "pdfout/images/cmyktorgb.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CMYKToRGB, FixedLatticeNodes) {
  struct Node {
    int32_t c, m, y, k;
    uint8_t r, g, b;
  };
  // Each row gives c, m, y, k and then the expected r, g, b. The first rows walk one ink at a
  // time, the last ones combine full inks.
  const Node nodes[] = {
      {0, 0, 0, 0, 255, 255, 255}, {1, 0, 0, 0, 196, 226, 248}, {2, 0, 0, 0, 116, 193, 240},
      {3, 0, 0, 0, 0, 156, 232},   {0, 1, 0, 0, 242, 202, 215}, {0, 2, 0, 0, 228, 134, 168},
      {0, 3, 0, 0, 213, 0, 106},   {0, 0, 1, 0, 255, 250, 201}, {0, 0, 2, 0, 255, 246, 131},
      {0, 0, 3, 0, 255, 241, 0},   {0, 0, 0, 1, 203, 203, 203}, {0, 0, 0, 2, 138, 138, 138},
      {0, 0, 0, 3, 0, 0, 0},       {3, 3, 0, 0, 37, 21, 107},   {3, 0, 3, 0, 0, 146, 46},
      {0, 3, 3, 0, 212, 0, 31},    {3, 3, 3, 0, 44, 34, 42},
  };
  for (const Node& n : nodes) {
    uint8_t rgb[3];
    CMYKLatticeNode(n.c, n.m, n.y, n.k, rgb);
    EXPECT_EQ(rgb[0], n.r) << n.c << n.m << n.y << n.k;
    EXPECT_EQ(rgb[1], n.g) << n.c << n.m << n.y << n.k;
    EXPECT_EQ(rgb[2], n.b) << n.c << n.m << n.y << n.k;
  }
  // Every node with full black is black.
  for (int c = 0; c < 4; ++c)
    for (int m = 0; m < 4; ++m)
      for (int y = 0; y < 4; ++y) {
        uint8_t rgb[3];
        // Only k is fixed here, so the loops cover all 64 nodes of the k = 3 plane.
        CMYKLatticeNode(c, m, y, 3, rgb);
        EXPECT_EQ(rgb[0] | rgb[1] | rgb[2], 0) << c << m << y;
      }
}

TEST(CMYKToRGB, RowsTable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> cmyk;
    std::vector<uint8_t> rgb;
  };
  // A lattice step is 85, so 85 and 255 land on nodes 1 and 3. K 42 gives the fraction 63 of 128,
  // and between 255 and 203 that yields 229.
  const Case cases[] = {
      {"white", {0, 0, 0, 0}, {255, 255, 255}},
      {"a node is its table value", {85, 0, 0, 0}, {196, 226, 248}},
      {"full cyan", {255, 0, 0, 0}, {0, 156, 232}},
      {"any pixel with K 255 is black", {10, 200, 77, 255, 255, 255, 255, 255, 3, 0, 0, 255}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"halfway between white and K at 1", {0, 0, 0, 42}, {229, 229, 229}},
      {"repeats keep the previous result", {255, 0, 0, 0, 255, 0, 0, 0}, {0, 156, 232, 0, 156, 232}},
  };
  for (const Case& c : cases) {
    int32_t n = int32_t(c.cmyk.size() / 4);
    // The extra byte is a guard: it must still hold 0xEE after the call, which shows that nothing
    // was written past 3 * n bytes.
    std::vector<uint8_t> out(size_t(3 * n) + 1, 0xEE);
    ConvertCMYKRow(c.cmyk.data(), out.data(), n, 8);
    EXPECT_EQ(out.back(), 0xEE) << c.name;
    out.pop_back();
    EXPECT_EQ(out, c.rgb) << c.name;
  }
  // 4 bits: two pixels in three bytes, white then full-black.
  const uint8_t four[] = {0x00, 0x00, 0x00, 0x0F};
  // The result nibbles are F F F for white and 0 0 0 for black, packed as FF F0 00. The fourth
  // byte is the guard.
  uint8_t out[4] = {0, 0, 0, 0xEE};
  ConvertCMYKRow(four, out, 2, 4);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xF0);
  EXPECT_EQ(out[2], 0x00);
  EXPECT_EQ(out[3], 0xEE);
}

TEST(CMYKToRGB, PaletteBuilders) {
  // Colours in the order they first appear; a 257th colour gives up.
  std::vector<uint8_t> row = {1, 2, 3, 4, 5, 6, 1, 2, 3, 7, 8, 9};
  uint8_t palette[256 * 4];
  uint8_t indices[4];
  int32_t count = 0;
  // The third pixel repeats the first after another colour, so it must be found by the palette
  // search and not by the shortcut for runs.
  ASSERT_EQ(SelectPaletteBuilder(3, 8)(row.data(), indices, 4, palette, &count), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(indices[0], 0);
  EXPECT_EQ(indices[1], 1);
  EXPECT_EQ(indices[2], 0);
  EXPECT_EQ(indices[3], 2);
  // Entries are packed at three bytes each, so byte 6 is the first component of the third colour.
  EXPECT_EQ(palette[6], 7);
  // 4-bit values are widened by 17; two pixels from every three bytes.
  const uint8_t four[] = {0x1F, 0x0A, 0xBC};
  count = 0;
  // The nibbles read 1 F 0 and A B C, which widen to 17, 255, 0 and 170, 187, 204.
  ASSERT_EQ(SelectPaletteBuilder(3, 4)(four, indices, 2, palette, &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(palette[0], 17);
  EXPECT_EQ(palette[1], 255);
  EXPECT_EQ(palette[3], 170);
  EXPECT_EQ(palette[5], 204);
  // 256 colours fit, 257 do not.
  std::vector<uint8_t> many(257 * 4);
  for (int i = 0; i < 257; ++i) {
    // The counter is split over two components to make all 257 colours distinct: 256 becomes (0,
    // 1, 0, 0), while 0 is (0, 0, 0, 0).
    many[size_t(4 * i)] = uint8_t(i);
    many[size_t(4 * i + 1)] = uint8_t(i >> 8);
  }
  std::vector<uint8_t> idx(257);
  count = 0;
  EXPECT_EQ(SelectPaletteBuilder(4, 8)(many.data(), idx.data(), 256, palette, &count), 1);
  EXPECT_EQ(count, 256);
  // The builder appends to what count says is there, so a fresh palette needs count set back to 0
  // before each run.
  count = 0;
  EXPECT_EQ(SelectPaletteBuilder(4, 8)(many.data(), idx.data(), 257, palette, &count), 0);
  EXPECT_EQ(SelectPaletteBuilder(1, 8), nullptr);
  EXPECT_EQ(SelectPaletteBuilder(3, 2), nullptr);
}

}  // namespace
