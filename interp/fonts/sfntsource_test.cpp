#include "interp/fonts/sfntsource.h"

#include <gtest/gtest.h>

#include <vector>

#include "interp/base/errors.h"

namespace {

struct Blocks {
  std::vector<std::vector<uint8_t>> made;
  static uint8_t* New(uint32_t n, void* c) {
    auto* b = static_cast<Blocks*>(c);
    b->made.emplace_back(n);
    return b->made.back().data();
  }
};

// Strings of 5, 4 and 7 bytes apart from each other in memory.
struct ThreeStrings {
  alignas(8) uint8_t a[8] = {0, 1, 2, 3, 99};
  alignas(8) uint8_t b[8] = {4, 5, 6, 7};
  alignas(8) uint8_t c[8] = {8, 9, 10, 11, 12, 13, 99};
  SfntString s[3] = {{5, a}, {4, b}, {7, c}};
};

TEST(SfntSource, OddStringsLoseTheirPadByte) {
  ThreeStrings t;
  EXPECT_EQ(SfntTotal(t.s, 3), 14u) << "4 + 4 + 6";
  EXPECT_EQ(SfntTotal(t.s, 0), 0u);
  Blocks blocks;
  bool copied = true;
  // 6 bytes at 3 cross two strings: copied, without the pad byte 99.
  const uint8_t* p = ServeSfntRange(t.s, 3, 3, 6, Blocks::New, &blocks, &copied);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(copied);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{3, 4, 5, 6, 7, 8}));
  // Inside one string: straight into it.
  p = ServeSfntRange(t.s, 3, 9, 4, Blocks::New, &blocks, &copied);
  EXPECT_EQ(p, t.c + 1);
  EXPECT_FALSE(copied);
  EXPECT_EQ(ServeSfntRange(t.s, 3, 10, 5, Blocks::New, &blocks, &copied), nullptr) << "past the total";
  EXPECT_EQ(ServeSfntRange(t.s, 3, 13, 1, Blocks::New, &blocks, &copied)[0], 13);
  EXPECT_EQ(ServeSfntRange(t.s, 0, 0, 1, Blocks::New, &blocks, &copied), nullptr) << "empty sfnts";
  EXPECT_EQ(ServeSfntRange(t.s, 3, 3, 6, nullptr, nullptr, &copied), nullptr) << "no block to copy into";
}

TEST(SfntSource, BackToBackStringsAreServedStraight) {
  alignas(8) uint8_t bytes[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  SfntString s[3] = {{4, bytes}, {4, bytes + 4}, {4, bytes + 8}};
  Blocks blocks;
  bool copied = true;
  EXPECT_EQ(ServeSfntRange(s, 3, 2, 9, Blocks::New, &blocks, &copied), bytes + 2);
  EXPECT_FALSE(copied);
  EXPECT_TRUE(blocks.made.empty());
  SfntString odd[2] = {{4, bytes + 1}, {4, bytes + 5}};  // an odd start is copied
  const uint8_t* p = ServeSfntRange(odd, 2, 0, 6, Blocks::New, &blocks, &copied);
  EXPECT_TRUE(copied);
  EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

int32_t Glyph(const std::vector<std::vector<uint8_t>>& map, uint32_t cid, int32_t gd, int* error) {
  std::vector<SfntString> s;
  for (const auto& m : map) s.push_back({static_cast<uint32_t>(m.size()), m.data()});
  int32_t glyph = -1;
  HandlerFrame f;
  *error = RunProtected(f, [&] { glyph = ReadCIDMapGlyph(s.data(), static_cast<int32_t>(s.size()), cid, gd); })
               ? 0
               : (f.code != 0 ? 1 : 0);
  return glyph;
}

TEST(SfntSource, CIDMapGlyphIndices) {
  // CIDs 0..4 with 2 bytes each over strings of 4, 3 and 3 bytes.
  std::vector<std::vector<uint8_t>> map = {{0, 0, 1, 2}, {0, 3, 0}, {4, 0, 5}};
  struct Case {
    uint32_t cid;
    int32_t gd;
    int32_t glyph;
    bool invalid;
  } cases[] = {
      {0, 2, 0, false}, {1, 2, 0x0102, false}, {2, 2, 3, false},
      {3, 2, 0, true},   // its two bytes cross from the second string into the third
      {4, 2, 5, false},  // the third string's last two bytes
      {5, 2, 0, true},   // runs out of strings
      {5, 1, 3, false},  // one byte each: offset 5 is the second string's 3
      {2, 3, 0x030400, true},
      {0, 4, 0x00000102, false},
      {7, 0, 0, false},  // GDBytes 0: every CID is glyph 0
  };
  for (const Case& c : cases) {
    int error = 0;
    int32_t g = Glyph(map, c.cid, c.gd, &error);
    EXPECT_EQ(error != 0, c.invalid) << c.cid << " " << c.gd;
    if (!c.invalid) {
      EXPECT_EQ(g, c.glyph) << c.cid << " " << c.gd;
    }
  }
  // A map exactly (CIDCount - 1) x GDBytes long: the last CID is past it.
  int error = 0;
  Glyph({{0, 1, 0, 2}}, 2, 2, &error);
  EXPECT_NE(error, 0);
}

}  // namespace
