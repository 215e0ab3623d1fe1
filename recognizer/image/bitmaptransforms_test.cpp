/*
 * Checks the bitmap transforms against plain arrays of pixel values. A test makes a pattern,
 * writes it into a new bitmap through packed rows, runs a transform and reads the result back as
 * one value per pixel, so that positions can be compared by simple arithmetic. Raw stored rows are
 * read separately where the padding matters. The fixture runs each test twice, with pixels in a
 * mapped file and in memory, by faking the free disk space before the cache starts. Handles live
 * in the shared cache, so tests free them as they go or leave them to the teardown.
 */
#include "recognizer/image/bitmaptransforms.h"

#include <cstring>
#include <vector>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

// Free disk space as the cache is told it, whatever path it asks about. SetUp sets it to the
// maximum to get file-backed bitmaps and to 0 to get them in memory; Make checks that this worked.
uint64_t gFree = UINT64_MAX;
uint64_t FakeFree(const char*) { return gFree; }

// Pixel values of an image (palette indexes, or packed red | green << 8 | blue << 16 at 24 bits), row by row.
struct Pixels {
  int w = 0, h = 0;
  // Row-major, w * h values with no padding: pixel (x, y) is at y * w + x. Neither accessor checks
  // its range.
  std::vector<uint32_t> v;
  uint32_t& at(int x, int y) { return v[size_t(y) * w + x]; }
  uint32_t at(int x, int y) const { return v[size_t(y) * w + x]; }
};

// A made-up pattern whose ink density changes from band to band of eight
// rows (none, all, most, little, half), so that every way of turning a block is taken.
Pixels Pattern(int w, int h, int depth, uint32_t seed) {
  // The same seed gives the same picture, so a failure can be repeated. The generator is linear
  // congruential modulo 2^32; its low bits repeat after short periods, so the lowest eight are
  // dropped before use. At 1 bit a band of density 85 sets a pixel when r % 100 is below 85. The
  // bands repeat after 7 * 8 = 56 rows.
  Pixels p{w, h, std::vector<uint32_t>(size_t(w) * h)};
  const int density[] = {0, 100, 85, 15, 50, 70, 30};
  uint32_t s = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1103515245u + 12345u;
      uint32_t r = s >> 8;
      if (depth == 1)
        p.at(x, y) = int(r % 100) < density[(y / 8) % 7] ? 1 : 0;
      else if (depth == 24)
        p.at(x, y) = r & 0xFFFFFF;
      else
        p.at(x, y) = r % (1u << depth);
    }
  return p;
}

// Packs each row into the stored layout and writes it under one lock. It returns void because a
// fatal assertion returns from the function it stands in; a failure here ends Put but not its
// caller.
void Put(BitmapHandle h, const Pixels& p, int depth) {
  ASSERT_EQ(BLock(h, false), kStatusOk);
  // Three bytes a pixel is the widest case, 24 bits, so one buffer serves the four depths.
  std::vector<uint8_t> row(size_t(p.w) * 3 + 8);
  for (int y = 0; y < p.h; ++y) {
    // The 1- and 4-bit branches only OR bits in, so the previous row has to be cleared first. It
    // also leaves the bits past the width at 0.
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < p.w; ++x) {
      uint32_t v = p.at(x, y);
      // The leftmost pixel takes the highest bits: at 1 bit, x = 10 lands in byte 1 shifted left
      // by 5; at 4 bits, x = 3 lands in the low half of byte 1. At 24 bits the bytes go out as
      // red, green, blue, matching the packing in Pixels.
      if (depth == 1)
        row[x / 8] |= uint8_t(v << (7 - x % 8));
      else if (depth == 4)
        row[x / 2] |= uint8_t(x % 2 ? v : v << 4);
      else if (depth == 8)
        row[x] = uint8_t(v);
      else
        for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t(v >> (8 * c));
    }
    ASSERT_EQ(BPutMaskedRow(h, y, row.data()), kStatusOk);
  }
  BUnlock(h);
}

// Reads the window back as one value per pixel. BGetRowPixels hands out a byte per pixel below 24
// bits, so no unpacking is needed here. It returns a value, so its checks are the non-fatal kind.
Pixels Get(BitmapHandle h) {
  kwBitmapInfo info;
  EXPECT_EQ(BGetInfo(h, &info), kStatusOk);
  Pixels p{info.rect.right - info.rect.left, info.rect.bottom - info.rect.top, {}};
  p.v.resize(size_t(p.w) * p.h);
  EXPECT_EQ(BLock(h, false), kStatusOk);
  for (int y = 0; y < p.h; ++y) {
    // Rows are asked for in image coordinates, so the window's top is added, while the copy counts
    // from 0.
    const uint8_t* v = BGetRowPixels(h, info.rect.top + y);
    EXPECT_NE(v, nullptr);
    // The failed expectation above does not stop the function; leaving the loop avoids reading
    // through null and still reaches the unlock.
    if (!v) break;
    for (int x = 0; x < p.w; ++x)
      p.at(x, y) = info.depth == 24 ? v[3 * x] | v[3 * x + 1] << 8 | uint32_t(v[3 * x + 2]) << 16 : v[x];
  }
  BUnlock(h);
  return p;
}

// The stored bytes of row y (whatever the window).
std::vector<uint8_t> StoredRow(BitmapHandle h, int y) {
  // Goes past the window and the unpacking to the whole stride, so the padding can be inspected.
  // The bytes are copied while the lock is held, and callers may use them after it is released.
  kwBitmap* b = BGetBitmap(h);
  EXPECT_EQ(b->Lock(false), kStatusOk);
  const uint8_t* r = b->GetRowAddress(uint32_t(y));
  std::vector<uint8_t> out(r, r + b->Stride());
  b->Unlock();
  return out;
}

// The parameter is true for file-backed pixels and false for pixels in memory.
class BitmapTransformsTest : public RecTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // The parameter: the pixels in a mapped temporary file, or in memory.
    gFree = GetParam() ? UINT64_MAX : 0;
    // The fake query is in place before the cache starts and before any bitmap is made, so the
    // choice of store rests on gFree and not on the machine's disk.
    SetDiskFreeQuery(FakeFree);
    BStartup();
  }
  // Undoes SetUp in reverse: handles first, then the cache, then the base fixture. Tests may
  // therefore end with handles still allocated.
  void TearDown() override {
    BFreeAll(0);
    BShutdown();
    RecTest::TearDown();
  }
  // Makes a bitmap of the given size and fills it from p, whose size has to match w and h. Sizes
  // are narrowed to 16 bits, so they must stay within 65535.
  BitmapHandle Make(int w, int h, int depth, const Pixels& p) {
    BitmapHandle handle = 0;
    EXPECT_EQ(BCreate(uint16_t(w), uint16_t(h), uint8_t(depth), &handle), kStatusOk);
    // Without this check both runs could quietly test the same kind of store.
    EXPECT_EQ(BGetBitmap(handle)->IsFileBacked(), GetParam());
    Put(handle, p, depth);
    return handle;
  }
};

// Widths on and off the byte, 16-bit and 32-bit row boundaries, heights on and off whole bands.
struct TurnCase {
  int w, h;
};
// Widths 31, 32 and 33 straddle a 32-bit boundary at 1 bit, and the height of 56 in 64 x 56 takes
// in all seven densities of Pattern once. 1 x 1 is the smallest image.
constexpr TurnCase kTurnCases[] = {{10, 16}, {13, 11}, {64, 56}, {1, 1}, {37, 9}, {100, 20},
                                   {8, 3}, {16, 5}, {31, 17}, {32, 7}, {33, 8}, {65, 2}};

TEST_P(BitmapTransformsTest, QuarterTurnsPlaceEveryPixelAtEveryDepth) {
  for (int depth : {1, 4, 8, 24})
    for (const TurnCase& c : kTurnCases) {
      Pixels src = Pattern(c.w, c.h, depth, uint32_t(c.w * 31 + c.h + depth));
      BitmapHandle h = Make(c.w, c.h, depth, src);
      // The two resolutions differ so that swapping them would show.
      ASSERT_EQ(BSetXRes(h, 300), kStatusOk);
      ASSERT_EQ(BSetYRes(h, 150), kStatusOk);
      for (int direction : {1, 0}) {
        BitmapHandle turned = 0;
        ASSERT_EQ(direction == 1 ? BRotate90(h, &turned) : BRotate270(h, &turned), kStatusOk);
        Pixels t = Get(turned);
        ASSERT_EQ(t.w, c.h);
        ASSERT_EQ(t.h, c.w);
        EXPECT_EQ(BGetBitmap(turned)->Depth(), depth);
        EXPECT_EQ(BGetXRes(turned), 300) << "resolutions are not swapped";
        EXPECT_EQ(BGetYRes(turned), 150);
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < c.w; ++x) {
            // Clockwise (x, y) goes to (h - 1 - y, x), counter-clockwise to (y, w - 1 - x).
            int tx = direction == 1 ? c.h - 1 - y : y;
            int ty = direction == 1 ? x : c.w - 1 - x;
            // For 10 x 16, source (2, 3) goes to (12, 2) clockwise, as 16 - 1 - 3 = 12, and to (3,
            // 7) counter-clockwise, as 10 - 1 - 2 = 7.
            ASSERT_EQ(t.at(tx, ty), src.at(x, y))
                << c.w << "x" << c.h << "/" << depth << " dir " << direction << " at " << x << "," << y;
          }
        // The row padding of the turned image stays white.
        kwBitmap* b = BGetBitmap(turned);
        // A turned row holds c.h pixels, so the bytes in use follow from the source's height. For
        // 13 x 11 at 1 bit that is (11 + 7) / 8 = 2 bytes, and the low five bits of the second are
        // padding.
        const uint32_t used = (uint32_t(c.h) * depth + 7) / 8;
        for (int y = 0; y < t.h; ++y) {
          std::vector<uint8_t> row = StoredRow(turned, y);
          // A row that ends on a whole byte has no padding bits in it; the mask would then be 0xFF
          // and cover real pixels, so the check is skipped.
          if ((c.h * depth) % 8 != 0) ASSERT_EQ(row[used - 1] & (0xFF >> ((c.h * depth) % 8)), 0) << y;
          for (uint32_t i = used; i < b->Stride(); ++i) ASSERT_EQ(row[i], 0) << c.w << "x" << c.h << " row " << y;
        }
        ASSERT_EQ(BFree(turned), kStatusOk);
      }
      ASSERT_EQ(BFree(h), kStatusOk);
    }
}

TEST_P(BitmapTransformsTest, TurnsComeBackToTheImage) {
  for (int depth : {1, 8, 24})
    for (const TurnCase& c : kTurnCases) {
      Pixels src = Pattern(c.w, c.h, depth, uint32_t(c.w * 7 + c.h * 3 + depth));
      // Four quarter turns either way give the image back, and so does a quarter turn each way.
      for (int direction : {1, 0}) {
        BitmapHandle h = Make(c.w, c.h, depth, src);
        for (int i = 0; i < 4; ++i) {
          BitmapHandle next = 0;
          ASSERT_EQ(direction == 1 ? BRotate90(h, &next) : BRotate270(h, &next), kStatusOk);
          // Each step frees the image it came from, so after the loop h is the fourth turn and the
          // only one left.
          ASSERT_EQ(BFree(h), kStatusOk);
          h = next;
        }
        Pixels back = Get(h);
        ASSERT_EQ(back.w, c.w);
        ASSERT_EQ(back.v, src.v) << c.w << "x" << c.h << "/" << depth << " four turns, direction " << direction;
        BitmapHandle there = 0, again = 0;
        ASSERT_EQ(BRotate90(h, &there), kStatusOk);
        ASSERT_EQ(BRotate270(there, &again), kStatusOk);
        EXPECT_EQ(Get(again).v, src.v) << c.w << "x" << c.h << "/" << depth << " there and back";
        // Drops h, there and again together before the next direction makes its own image.
        BFreeAll(0);
      }
      // Two quarter turns are a half turn, and a half turn twice is the image.
      BitmapHandle h = Make(c.w, c.h, depth, src);
      BitmapHandle q1 = 0, q2 = 0;
      ASSERT_EQ(BRotate90(h, &q1), kStatusOk);
      ASSERT_EQ(BRotate90(q1, &q2), kStatusOk);
      // Both quarter turns are taken first because the half turn changes h itself; from here src
      // is the only record of the original.
      ASSERT_EQ(BRotate180(h), kStatusOk);
      ASSERT_EQ(Get(h).v, Get(q2).v) << c.w << "x" << c.h << "/" << depth << " half turn";
      ASSERT_EQ(BRotate180(h), kStatusOk);
      ASSERT_EQ(Get(h).v, src.v) << c.w << "x" << c.h << "/" << depth << " half turn twice";
      BFreeAll(0);
    }
}

TEST_P(BitmapTransformsTest, QuarterTurnEdgeCases) {
  // 10 x 16 counter-clockwise: 16 wide, 10 high, its last row the source's column 0.
  Pixels src = Pattern(10, 16, 1, 7);
  BitmapHandle h = Make(10, 16, 1, src);
  BitmapHandle t = 0;
  ASSERT_EQ(BRotate270(h, &t), kStatusOk);
  Pixels p = Get(t);
  ASSERT_EQ(p.w, 16);
  ASSERT_EQ(p.h, 10);
  // Column 0 goes to row 10 - 1 - 0 = 9, and source row y becomes column y.
  for (int y = 0; y < 16; ++y) EXPECT_EQ(p.at(y, 9), src.at(0, y)) << y;
  // Clockwise of an image 16 high: source row 0 is destination column 15.
  BitmapHandle c = 0;
  ASSERT_EQ(BRotate90(h, &c), kStatusOk);
  Pixels q = Get(c);
  // Row 0 goes to column 16 - 1 - 0 = 15, and source column x becomes row x.
  for (int x = 0; x < 10; ++x) EXPECT_EQ(q.at(15, x), src.at(x, 0)) << x;

  // A palette image keeps its palette.
  BFreeAll(0);
  BitmapHandle grey = Make(9, 5, 8, Pattern(9, 5, 8, 3));
  BitmapPalette ramp;
  ramp.count = 256;
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) ramp.rgb[i][k] = uint8_t(i);
  ASSERT_EQ(BSetPalette(grey, ramp), kStatusOk);
  BitmapHandle g = 0;
  ASSERT_EQ(BRotate270(grey, &g), kStatusOk);
  ASSERT_NE(BGetPalette(g), nullptr);
  // Entry 200 was set to 200 in the ramp, so it shows that the palette came along with the pixels.
  EXPECT_EQ(BGetPalette(g)->rgb[200][1], 200);
  BFreeAll(0);
}

// Odd heights matter because the middle row is its own partner: with 7 rows, row 3 goes to 6 - 3 =
// 3 and still has to be reversed. Widths such as 13 or 45 at 1 bit end inside a byte, so reversing
// the bytes alone would move the padding to the front of the row.
TEST_P(BitmapTransformsTest, HalfTurn) {
  struct Case {
    int w, h, depth;
  } cases[] = {{13, 7, 1}, {64, 6, 1}, {45, 5, 1}, {100, 4, 1}, {33, 3, 1}, {8, 2, 1}, {1, 1, 1},
               {11, 5, 8}, {7, 4, 24}, {5, 3, 4}, {9, 1, 24}};
  for (const Case& c : cases) {
    // The turn overwrites the bitmap, so src is kept as the reference.
    Pixels src = Pattern(c.w, c.h, c.depth, uint32_t(c.w + c.h * c.depth));
    BitmapHandle h = Make(c.w, c.h, c.depth, src);
    ASSERT_EQ(BRotate180(h), kStatusOk);
    Pixels t = Get(h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        ASSERT_EQ(t.at(x, y), src.at(c.w - 1 - x, c.h - 1 - y))
            << c.w << "x" << c.h << "/" << c.depth << " at " << x << "," << y;
    // The row padding stays white.
    kwBitmap* b = BGetBitmap(h);
    // The width does not change: 13 pixels at 1 bit use 2 bytes with three padding bits, 5 pixels
    // at 4 bits use 3 bytes with four.
    const uint32_t used = (uint32_t(c.w) * c.depth + 7) / 8;
    for (int y = 0; y < c.h; ++y) {
      std::vector<uint8_t> row = StoredRow(h, y);
      if ((c.w * c.depth) % 8 != 0) ASSERT_EQ(row[used - 1] & (0xFF >> ((c.w * c.depth) % 8)), 0) << y;
      for (uint32_t i = used; i < b->Stride(); ++i) ASSERT_EQ(row[i], 0) << c.w << "x" << c.h << " row " << y;
    }
    BFree(h);
  }
}

TEST_P(BitmapTransformsTest, InvertSwapsTheEncodingAndKeepsTheColours) {
  for (int depth : {1, 8, 24}) {
    const int w = 13, hgt = 5;
    Pixels src = Pattern(w, hgt, depth, 11);
    BitmapHandle h = Make(w, hgt, depth, src);
    std::vector<uint32_t> before;
    // The colours are recorded before the inversion, row by row; the loop after it walks them in
    // the same order with k.
    ASSERT_EQ(BLock(h, false), kStatusOk);
    for (int y = 0; y < hgt; ++y)
      for (int x = 0; x < w; ++x) before.push_back(BGetPixelRGB(h, x, y));
    BUnlock(h);
    std::vector<uint8_t> lastBefore = StoredRow(h, 0);
    ASSERT_EQ(BInvert(h), kStatusOk);
    Pixels t = Get(h);
    // The largest value at this depth: 1, 255 or 0xFFFFFF. An exclusive or with it complements
    // each bit of the pixel.
    uint32_t all = depth == 24 ? 0xFFFFFF : (1u << depth) - 1;
    for (size_t i = 0; i < src.v.size(); ++i) ASSERT_EQ(t.v[i], src.v[i] ^ all) << depth << " pixel " << i;
    std::vector<uint8_t> lastAfter = StoredRow(h, 0);
    if (depth == 1) {
      // The row's three bits past the width stay as they were.
      EXPECT_EQ(lastAfter[1] & 0x07, lastBefore[1] & 0x07);
      // Value and palette flip together: an ink pixel goes from 1 to 0 while entry 0 goes from
      // white to black, so it reads as black before and after.
      const BitmapPalette* pal = BGetPalette(h);
      EXPECT_EQ(pal->rgb[0][0], 0) << "[white, black] becomes [black, white]";
      EXPECT_EQ(pal->rgb[1][0], 255);
      EXPECT_TRUE(BIsBlackZero(h));
    }
    ASSERT_EQ(BLock(h, false), kStatusOk);
    size_t k = 0;
    for (int y = 0; y < hgt; ++y)
      for (int x = 0; x < w; ++x, ++k) {
        uint32_t now = BGetPixelRGB(h, x, y);
        // With a palette the colours stay; a 24-bit image has none, so its colours are inverted.
        ASSERT_EQ(now, depth == 24 ? before[k] ^ 0xFFFFFF : before[k]) << depth << " at " << x << "," << y;
      }
    BUnlock(h);
    BFree(h);
  }
}

TEST_P(BitmapTransformsTest, GreyOfDarkness) {
  // 1 bit, default palette: paper 1, ink 255; 11 pixels wide (rows not whole bytes).
  Pixels bits = Pattern(11, 3, 1, 5);
  BitmapHandle h = Make(11, 3, 1, bits);
  ASSERT_EQ(BSetXRes(h, 200), kStatusOk);
  ASSERT_EQ(BSetYRes(h, 100), kStatusOk);
  BitmapHandle g = 0;
  ASSERT_EQ(BToGray8(h, &g), kStatusOk);
  kwBitmapInfo info;
  ASSERT_EQ(BGetInfo(g, &info), kStatusOk);
  EXPECT_EQ(info.depth, 8);
  EXPECT_EQ(BGetXRes(g), 200);
  EXPECT_EQ(BGetYRes(g), 100);
  Pixels grey = Get(g);
  // Ink is black, so 255 - 0 = 255. Paper gives 1 because its weighted sum falls just short of 255
  // and truncates to 254.
  for (size_t i = 0; i < bits.v.size(); ++i) ASSERT_EQ(grey.v[i], bits.v[i] ? 255u : 1u) << i;
  // The new palette runs from white at 0 to black at 255, so that a darkness value shows as the
  // right shade.
  const BitmapPalette* pal = BGetPalette(g);
  EXPECT_EQ(pal->rgb[0][0], 255);
  EXPECT_EQ(pal->rgb[255][0], 0);

  // 24 bits: the weights' doubles, summed in extended precision, truncated.
  struct Case {
    uint32_t rgb;
    uint32_t grey;
  } cases[] = {{0xFFFFFF, 1},   {0x000000, 255}, {0x010101, 255}, {0x808080, 128}, {0x0000FF, 179},
               {0x00FF00, 105}, {0xFF0000, 227}, {0xC89664, 115}, {0x21C807, 132}};
  const int n = int(sizeof cases / sizeof cases[0]);
  Pixels colour{n, 1, {}};
  // Red is the low byte. 0xC89664 is red 100, green 150, blue 200: 30 + 88.5 + 22 = 140.5,
  // truncated to 140, and 255 - 140 = 115. The sum is truncated before the subtraction, so
  // 0x808080 sums to just under 128, becomes 127 and gives 128.
  for (const Case& c : cases) colour.v.push_back(c.rgb);
  BitmapHandle c24 = Make(n, 1, 24, colour);
  BitmapHandle g24 = 0;
  ASSERT_EQ(BToGray8(c24, &g24), kStatusOk);
  Pixels got = Get(g24);
  for (int i = 0; i < n; ++i) EXPECT_EQ(got.v[i], cases[i].grey) << std::hex << cases[i].rgb;

  // 8 bits through the palette: the default ramp's white (index 0) gives 1.
  Pixels ramp = Pattern(9, 2, 8, 9);
  BitmapHandle h8 = Make(9, 2, 8, ramp);
  BitmapHandle g8 = 0;
  ASSERT_EQ(BToGray8(h8, &g8), kStatusOk);
  Pixels got8 = Get(g8);
  const BitmapPalette* p8 = BGetPalette(h8);
  for (size_t i = 0; i < ramp.v.size(); ++i) {
    // For a grey entry v above 0 the sum truncates to v - 1, which gives 255 - (v - 1) = 256 - v.
    // Black has nothing to truncate and stays at 255.
    uint8_t v = p8->rgb[ramp.v[i]][0];
    ASSERT_EQ(got8.v[i], v == 0 ? 255u : 256u - v) << i;
  }
}

TEST_P(BitmapTransformsTest, BilevelThreshold) {
  // 129 grey is white (38 + 76 + 14 = 128), 128 black (38 + 75 + 14 = 127); 7 pixels wide.
  Pixels colour{7, 2, {0x818181, 0x808080, 0xFFFFFF, 0x000000, 0x0000FF, 0xFFFF00, 0x802010,
                       0x808080, 0x818181, 0x808080, 0x818181, 0x808080, 0x818181, 0x808080}};
  // 1 is ink. Pure red reaches only 76 and turns black; 0xFFFF00 is green and blue, 150 + 28 =
  // 178, and turns white. Here each product is truncated before the sum, unlike in the grey
  // conversion.
  const uint32_t black[] = {0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
  BitmapHandle h = Make(7, 2, 24, colour);
  BitmapHandle b = 0;
  ASSERT_EQ(BToBilevel(h, &b), kStatusOk);
  kwBitmapInfo info;
  ASSERT_EQ(BGetInfo(b, &info), kStatusOk);
  EXPECT_EQ(info.depth, 1);
  Pixels bits = Get(b);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(bits.v[i], black[i]) << std::hex << colour.v[i];

  // 8 bits through a palette of those greys.
  BitmapHandle h8 = 0;
  ASSERT_EQ(BCreate(3, 1, 8, &h8), kStatusOk);
  // Starts from a copy of the bitmap's own palette, so entry 0 stays white and the third pixel
  // comes out as 0.
  BitmapPalette pal = *BGetPalette(h8);
  for (int c = 0; c < 3; ++c) {
    pal.rgb[5][c] = 129;
    pal.rgb[6][c] = 128;
  }
  ASSERT_EQ(BSetPalette(h8, pal), kStatusOk);
  Put(h8, Pixels{3, 1, {5, 6, 0}}, 8);
  BitmapHandle b8 = 0;
  ASSERT_EQ(BToBilevel(h8, &b8), kStatusOk);
  EXPECT_EQ(Get(b8).v, (std::vector<uint32_t>{0, 1, 0}));

  // A 1-bit image is refused, and stays usable (not left locked).
  BitmapHandle one = Make(9, 2, 1, Pattern(9, 2, 1, 1));
  // A value other than 0 beforehand shows that the refusal clears the handle.
  BitmapHandle out = 5;
  EXPECT_EQ(BToBilevel(one, &out), kStatusWrongObject);
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(BGetBitmap(one)->IsLocked());
  BitmapHandle turned = 0;
  EXPECT_EQ(BRotate90(one, &turned), kStatusOk);
}

TEST_P(BitmapTransformsTest, DuplicateOfTheWindow) {
  for (int depth : {1, 8, 24}) {
    Pixels src = Pattern(37, 29, depth, 21);
    BitmapHandle h = Make(37, 29, depth, src);
    ASSERT_EQ(BSetXRes(h, 240), kStatusOk);
    ASSERT_EQ(BSetYRes(h, 120), kStatusOk);
    if (depth == 8) {
      BitmapPalette pal = *BGetPalette(h);
      // A single changed component marks this palette, so a duplicate that had only the default
      // one would be noticed.
      pal.rgb[3][0] = 17;
      ASSERT_EQ(BSetPalette(h, pal), kStatusOk);
    }
    // The order is top, bottom, left, right: rows 10 to 19 and columns 8 to 23, hence 16 wide and
    // 10 high.
    kwRect window(10, 20, 8, 24);
    ASSERT_EQ(BSetWindowStrict(h, &window), kStatusOk);
    BitmapHandle d = 0;
    ASSERT_EQ(BDuplicate(h, &d), kStatusOk);
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(d, &info), kStatusOk);
    EXPECT_EQ(info.rect.right - info.rect.left, 16) << depth;
    EXPECT_EQ(info.rect.bottom - info.rect.top, 10);
    EXPECT_EQ(info.rect.top, 0);
    EXPECT_EQ(info.rect.left, 0);
    EXPECT_EQ(info.depth, depth);
    EXPECT_EQ(BGetXRes(d), 240);
    EXPECT_EQ(BGetYRes(d), 120);
    if (depth == 8) {
      EXPECT_EQ(BGetPalette(d)->rgb[3][0], 17);
    }
    Pixels p = Get(d);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(p.at(x, y), src.at(8 + x, 10 + y)) << depth << " at " << x << "," << y;
    BFree(d);
    BFree(h);
  }
  // Inside a mask of two rectangles: what lies between them is 0.
  Pixels full{16, 4, std::vector<uint32_t>(64, 9)};
  BitmapHandle h = Make(16, 4, 8, full);
  kwRectSet set;
  set.AddNew(0, 4, 0, 4);
  set.AddNew(0, 4, 10, 16);
  ASSERT_EQ(BSetMaskRects(h, set, false, true), kStatusOk);
  BitmapHandle d = 0;
  ASSERT_EQ(BDuplicate(h, &d), kStatusOk);
  Pixels p = Get(d);
  // The duplicate spans both rectangles, and the gap in columns 4 to 9 keeps its place instead of
  // closing up.
  ASSERT_EQ(p.w, 16);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(p.at(x, 2), (x < 4 || x >= 10) ? 9u : 0u) << x;
}

TEST_P(BitmapTransformsTest, WritesThroughACopyOnWriteHandleLeaveTheSharedImage) {
  Pixels src = Pattern(32, 8, 1, 4);
  BitmapHandle h = Make(32, 8, 1, src);
  BitmapHandle shared = 0;
  ASSERT_EQ(BMakeDerivedHandle(h, true, &shared), kStatusOk);
  // Both in-place transforms write through the derived handle, so the pixels have to be separated
  // before the first write reaches them.
  ASSERT_EQ(BRotate180(shared), kStatusOk);
  ASSERT_EQ(BInvert(shared), kStatusOk);
  EXPECT_EQ(Get(h).v, src.v);
  // Shows that the writes did take effect, which the unchanged original alone would not.
  EXPECT_NE(Get(shared).v, src.v);
}

TEST_P(BitmapTransformsTest, NoBitmapNoTransform) {
  // Not 0 at the start, so the first round shows that a refused call clears it.
  BitmapHandle out = 3;
  for (BitmapHandle bad : {BitmapHandle(0), BitmapHandle(256), BitmapHandle(-1)}) {
    EXPECT_EQ(BRotate90(bad, &out), kStatusWrongObject);
    EXPECT_EQ(BRotate270(bad, &out), kStatusWrongObject);
    EXPECT_EQ(BRotate180(bad), kStatusWrongObject);
    EXPECT_EQ(BInvert(bad), kStatusWrongObject);
    EXPECT_EQ(BToGray8(bad, &out), kStatusWrongObject);
    EXPECT_EQ(BToBilevel(bad, &out), kStatusWrongObject);
    EXPECT_EQ(BDuplicate(bad, &out), kStatusWrongObject);
    EXPECT_EQ(out, 0);
  }
  BitmapHandle h = Make(8, 8, 1, Pattern(8, 8, 1, 2));
  BFreeAll(0);
  BShutdown();
  EXPECT_EQ(BInvert(h), kStatusWrongObject) << "the cache is not started";
  // Started again so that the teardown finds a running cache to empty and shut down.
  BStartup();
}

// Scaled to other resolutions: twice as fine at 1 bit is every pixel
// twice both ways (the interpolated grey cut at half keeps each pixel's own
// value); half as fine in grey is the mean of each 2 x 2 block; colour
// palettes become 24-bit, sizes round, and the new image has the new
// resolutions.
TEST_P(BitmapTransformsTest, ScaleToResolution) {
  Pixels bits = Pattern(13, 11, 1, 7);
  BitmapHandle h = Make(13, 11, 1, bits);
  ASSERT_EQ(BSetXRes(h, 150), kStatusOk);
  ASSERT_EQ(BSetYRes(h, 150), kStatusOk);
  BitmapHandle up = 0;
  ASSERT_EQ(BScaleToResolution(h, 300, 300, &up), kStatusOk);
  kwBitmapInfo info;
  ASSERT_EQ(BGetInfo(up, &info), kStatusOk);
  EXPECT_EQ(info.depth, 1);
  EXPECT_EQ(info.xResolution, 300);
  EXPECT_EQ(info.yResolution, 300);
  Pixels twice = Get(up);
  // 13 * 300 / 150 = 26, and 11 rows become 22 in the same way.
  ASSERT_EQ(twice.w, 26);
  ASSERT_EQ(twice.h, 22);
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 26; ++x) ASSERT_EQ(twice.at(x, y), bits.at(x / 2, y / 2)) << x << "," << y;
  // Read as every other row at half the y resolution, the rows doubled come out once.
  BitmapHandle rows = 0;
  // Only the label changes: the 22 rows now claim 600. Read with a step of 2 they are 11 rows at
  // 300, already the wanted resolution, so nothing is interpolated.
  ASSERT_EQ(BSetYRes(up, 600), kStatusOk);
  ASSERT_EQ(BScaleToResolution(up, 300, 300, &rows, 2), kStatusOk);
  Pixels once = Get(rows);
  ASSERT_EQ(once.w, 26);
  ASSERT_EQ(once.h, 11);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 26; ++x) ASSERT_EQ(once.at(x, y), bits.at(x / 2, y)) << x << "," << y;
  // Columns doubled (a fax on its side) come out once the same way.
  BitmapHandle columns = 0;
  // The y label goes back to 300 before x is raised, so that only the columns count as doubled: 26
  // columns at 600 become 13 at 300.
  ASSERT_EQ(BSetYRes(up, 300), kStatusOk);
  ASSERT_EQ(BSetXRes(up, 600), kStatusOk);
  ASSERT_EQ(BScaleToResolution(up, 300, 300, &columns, 1, 2), kStatusOk);
  Pixels narrow = Get(columns);
  ASSERT_EQ(narrow.w, 13);
  ASSERT_EQ(narrow.h, 22);
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(narrow.at(x, y), bits.at(x, y / 2)) << x << "," << y;

  Pixels grey = Pattern(8, 6, 8, 3);
  BitmapHandle g = Make(8, 6, 8, grey);
  ASSERT_EQ(BSetXRes(g, 600), kStatusOk);
  ASSERT_EQ(BSetYRes(g, 600), kStatusOk);
  const BitmapPalette* palette = BGetPalette(g);
  ASSERT_NE(palette, nullptr);
  BitmapHandle down = 0;
  ASSERT_EQ(BScaleToResolution(g, 300, 300, &down), kStatusOk);
  Pixels half = Get(down);
  ASSERT_EQ(half.w, 4);
  ASSERT_EQ(half.h, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      int light = 0;
      // k runs over the 2 x 2 block as (0, 0), (1, 0), (0, 1), (1, 1). Component 0 is enough
      // because the entries are grey.
      for (int k = 0; k < 4; ++k) light += palette->rgb[grey.at(2 * x + k % 2, 2 * y + k / 2)][0];
      // Adding 2 before dividing by 4 rounds the mean: a sum of 10 gives 3, so 252. White sums to
      // 1020 and gives 0 here, where BToGray8 gives 1.
      EXPECT_EQ(half.at(x, y), uint32_t(255 - (light + 2) / 4)) << x << "," << y;
    }

  // A colour palette of 4 bits, 5 x 3 at 410 dpi: 24-bit, 4 x 2 at 300.
  Pixels indexes = Pattern(5, 3, 4, 9);
  BitmapHandle c = Make(5, 3, 4, indexes);
  BitmapPalette colours;
  colours.count = 16;
  for (int i = 0; i < 16; ++i) {
    // Red rises and green falls while blue is constant, so the entries are not grey and the result
    // must be 24-bit.
    colours.rgb[i][0] = uint8_t(i * 16);
    colours.rgb[i][1] = uint8_t(255 - i * 16);
    colours.rgb[i][2] = 40;
  }
  ASSERT_EQ(BSetPalette(c, colours), kStatusOk);
  ASSERT_EQ(BSetXRes(c, 410), kStatusOk);
  ASSERT_EQ(BSetYRes(c, 410), kStatusOk);
  BitmapHandle rgb = 0;
  ASSERT_EQ(BScaleToResolution(c, 300, 300, &rgb), kStatusOk);
  ASSERT_EQ(BGetInfo(rgb, &info), kStatusOk);
  EXPECT_EQ(info.depth, 24);
  // 5 * 300 / 410 is about 3.66 and rounds to 4; 3 * 300 / 410 is about 2.2 and rounds to 2.
  EXPECT_EQ(info.rect.right, 4);
  EXPECT_EQ(info.rect.bottom, 2);
  // Blue is the top byte of the packed value. The area weights add up to one, so averaging equal
  // values returns them.
  EXPECT_EQ(Get(rgb).at(0, 0) >> 16, 40u) << "a component all pixels share stays";

  // No resolution, or a page past 32767 pixels: nothing is made.
  BitmapHandle none = 7;
  EXPECT_EQ(BScaleToResolution(h, 0, 300, &none), kStatusWrongObject);
  EXPECT_EQ(none, 0);
  // The same image and resolutions succeeded at the start of this test, so only the step of 0 can
  // be the reason for the refusal.
  EXPECT_EQ(BScaleToResolution(h, 300, 300, &none, 0), kStatusWrongObject);
  EXPECT_EQ(BScaleToResolution(h, 300, 300, &none, 1, 0), kStatusWrongObject);
  BitmapHandle wide = Make(20000, 1, 1, Pattern(20000, 1, 1, 1));
  ASSERT_EQ(BSetXRes(wide, 150), kStatusOk);
  ASSERT_EQ(BSetYRes(wide, 150), kStatusOk);
  // Doubling 20000 columns would give 40000, past the limit of 32767.
  EXPECT_EQ(BScaleToResolution(wide, 300, 300, &none), kStatusWrongObject);
  EXPECT_EQ(none, 0);
}

// Bool() supplies false and true; the generator names the runs Memory and File, so a failure tells
// which store it came from.
INSTANTIATE_TEST_SUITE_P(Stores, BitmapTransformsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "File" : "Memory"; });

}  // namespace QUOR_UNITY_ID
}  // namespace
