/*
 * Checks the exact turn against positions worked out separately for each angle. A small image is
 * filled with values computed from the coordinates, turned, and read back through the test's own
 * pixel reader, so a packing mistake in the code under test is not repeated here. The image cache
 * is started for each test and emptied and shut down after it.
 */
#include "recognizer/testks/turnimage.h"

#include <gtest/gtest.h>

#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

class TurnImageTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(BStartup(), kStatusOk);
  }
  void TearDown() override {
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    RecTest::TearDown();
  }
};

uint32_t Value(uint32_t x, uint32_t y, uint32_t depth) {
  // Over the 13 x 5 image this runs from 1 to 209 without repeats, so at depths 8 and 24 a
  // misplaced pixel shows. At depth 1 only the lowest bit is left, a checkerboard.
  uint32_t v = 7 * x + 31 * y + 1;
  return depth == 24 ? v * 0x010203u : v & ((1u << depth) - 1);
}

uint32_t Pixel(kwBitmap* b, uint32_t x, uint32_t y) {
  const uint8_t* row = b->GetRowAddress(y);
  switch (b->Depth()) {
    case 24: return uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2];
    case 8: return row[x];
    default: {
      uint32_t bit = x * b->Depth();
      return (row[bit / 8] >> (8 - b->Depth() - bit % 8)) & ((1u << b->Depth()) - 1);
    }
  }
}

// Every depth and every angle: each pixel where a clockwise turn puts it, the resolutions swapped by quarter turns.
TEST_F(TurnImageTest, EveryPixelLandsWhereTheTurnPutsIt) {
  // Unequal sides reveal swapped dimensions, and 13 pixels end partway through a byte at depths 1
  // and 4.
  const uint32_t w = 13, h = 5;
  for (uint8_t depth : {uint8_t{1}, uint8_t{4}, uint8_t{8}, uint8_t{24}}) {
    BitmapHandle source = 0;
    ASSERT_EQ(BCreate(w, h, depth, &source), kStatusOk);
    BSetXRes(source, 300);
    BSetYRes(source, 200);
    kwBitmap* s = nullptr;
    ASSERT_EQ(BBeginWrite(source, &s), kStatusOk);
    ASSERT_EQ(s->Lock(true), kStatusOk);
    for (uint32_t y = 0; y < h; ++y) {
      uint8_t* row = s->GetRowAddress(y);
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t v = Value(x, y, depth);
        if (depth == 24) {
          row[3 * x] = static_cast<uint8_t>(v >> 16), row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(v);
        } else if (depth == 8) {
          row[x] = static_cast<uint8_t>(v);
        } else {
          uint32_t bit = x * depth;
          // Or-ing keeps the pixels already put in this byte and relies on the row starting at
          // zero.
          row[bit / 8] |= static_cast<uint8_t>(v << (8 - depth - bit % 8));
        }
      }
    }
    s->Unlock();
    for (int32_t degrees : {0, 90, 180, 270}) {
      BitmapHandle turned = 0;
      ASSERT_EQ(TurnImageExactly(source, degrees, &turned), kStatusOk);
      kwBitmap* t = BGetBitmap(turned);
      bool quarter = degrees % 180 != 0;
      ASSERT_EQ(t->Width(), quarter ? h : w);
      ASSERT_EQ(t->Height(), quarter ? w : h);
      EXPECT_EQ(BGetXRes(turned), quarter ? 200 : 300);
      ASSERT_EQ(t->Lock(true), kStatusOk);
      // Mismatches are counted, so a bad turn gives one message for its depth and angle instead of
      // one for each pixel.
      int32_t wrong = 0;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          uint32_t tx = x, ty = y;
          if (degrees == 90) tx = h - 1 - y, ty = x;
          if (degrees == 180) tx = w - 1 - x, ty = h - 1 - y;
          if (degrees == 270) tx = y, ty = w - 1 - x;
          if (Pixel(t, tx, ty) != Value(x, y, depth)) ++wrong;
        }
      t->Unlock();
      EXPECT_EQ(wrong, 0) << int(depth) << " " << degrees;
      BFree(turned);
    }
    // Starting from 5 shows that a refused turn really sets the handle to 0.
    BitmapHandle none = 5;
    EXPECT_EQ(TurnImageExactly(source, 45, &none), kStatusWrongObject);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(TurnImageExactly(0, 90, &none), kStatusWrongObject);
    BFree(source);
  }
}

}  // namespace
