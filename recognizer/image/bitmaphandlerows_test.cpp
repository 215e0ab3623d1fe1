/*
 * Checks that pixels written to a bitmap through its handle come back right through windows,
 * masks, palettes and single channels. Each test creates its bitmaps, locks them, writes known
 * rows, then narrows or widens the window and compares what is read with values worked out pixel
 * by pixel. The lock has to come before the row calls. Row pointers refer to buffers inside the
 * bitmap, so the tests fetch them again after a write or a change of window.
 */
#include <cstring>
#include <string>
#include <vector>

#include "recognizer/image/bitmapcache.h"
#include "recognizer/testks/recenv.h"

namespace {

class BitmapRowsTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    BStartup();
  }
  // Undoes SetUp in reverse order. BFreeAll comes first because most tests here unlock or simply
  // end without freeing their handles.
  void TearDown() override {
    BFreeAll(0);
    BShutdown();
    RecTest::TearDown();
  }
};

TEST_F(BitmapRowsTest, UnalignedWindowWithAndWithoutShift) {
  BitmapHandle h;
  // 100 pixels at 1 bit fill 12.5 bytes, hence the 13 byte row below.
  ASSERT_EQ(BCreate(100, 2, 1, &h), kStatusOk);
  ASSERT_EQ(BLock(h, false), kStatusOk);
  // Row 0: pixel i set when i % 3 == 0.
  std::vector<uint8_t> row(13, 0);
  // The highest bit of a byte is its leftmost pixel: pixel 9 is bit 0x40 of byte 1.
  for (int i = 0; i < 100; ++i)
    if (i % 3 == 0) row[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  ASSERT_EQ(BPutMaskedRow(h, 0, row.data()), kStatusOk);

  // kwRect takes top, bottom, left, right, so this is columns 3 to 49 of both rows. Neither 3 nor
  // 50 is a multiple of 8, which the strict call refuses and the next one allows.
  kwRect w(0, 2, 3, 50);
  EXPECT_EQ(BSetWindowStrict(h, &w), kStatusWrongObject);
  ASSERT_EQ(BSetWindow(h, &w, true, true), kStatusOk);
  kwBitmapInfo info;
  ASSERT_EQ(BGetWindowInfo(h, &info), kStatusOk);
  // (47 + 7) / 8 = 6: the size follows the window's own width, not the 7 bytes its pixels are
  // spread over in the stored row.
  EXPECT_EQ(info.rowBytes, 6u);  // 47 pixels
  const uint8_t* shifted = BGetWindowRow(h, 0);
  ASSERT_NE(shifted, nullptr);
  // Bit 0 of the shifted row is stored pixel 3, so the pattern is tested at i + 3.
  for (int i = 0; i < 47; ++i)
    EXPECT_EQ((shifted[i / 8] >> (7 - i % 8)) & 1, (i + 3) % 3 == 0 ? 1 : 0) << i;
  const uint8_t* values = BGetRowPixels(h, 0);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], 0);

  // Without the shift the row begins at the byte holding the left edge, so columns 3 to 50 widen
  // to 0 to 56.
  ASSERT_EQ(BSetWindow(h, &w, true, false), kStatusOk);
  const uint8_t* widened = BGetWindowRow(h, 0);
  ASSERT_NE(widened, nullptr);
  EXPECT_EQ(std::memcmp(widened, row.data(), 7), 0);  // bytes 0-6: pixels 0-55
  // The right edge beyond the bounds is cut to them.
  kwRect wide(0, 2, 8, 120);
  // 120 is a multiple of 8 and so passes the alignment test before it is cut; 121 would be
  // refused.
  ASSERT_EQ(BSetWindowStrict(h, &wide), kStatusOk);
  EXPECT_EQ(wide.right, 100);
  // The bitmap has 2 rows, and a bottom edge beyond them is refused, not cut like the right one.
  kwRect outside(0, 3, 0, 8);
  EXPECT_EQ(BSetWindowStrict(h, &outside), kStatusWrongObject);
  BUnlock(h);
  EXPECT_EQ(BGetWindowRow(h, 0), nullptr) << "no rows while unlocked";
}

TEST_F(BitmapRowsTest, TwoMasksSideBySideReadZeroBetween) {
  BitmapHandle h;
  ASSERT_EQ(BCreate(32, 4, 8, &h), kStatusOk);
  ASSERT_EQ(BLock(h, false), kStatusOk);
  std::vector<uint8_t> full(32, 9);
  for (int r = 0; r < 4; ++r) ASSERT_EQ(BPutMaskedRow(h, r, full.data()), kStatusOk);
  kwRectSet set;
  // The window becomes the box around both rectangles, columns 0 to 30, with a gap from 10 to 20.
  set.AddNew(0, 4, 0, 10);
  set.AddNew(0, 4, 20, 30);
  ASSERT_EQ(BSetMaskRects(h, set, false, true), kStatusOk);
  const uint8_t* v = BGetRowPixels(h, 1);
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(v[i], (i < 10 || i >= 20) ? 9 : 0) << i;
  // Writing keeps the stored pixels outside the rectangles.
  std::vector<uint8_t> ones(30, 1);
  ASSERT_EQ(BPutMaskedRow(h, 2, ones.data()), kStatusOk);
  // A plain window replaces the two rectangles by one, so the stored row can be read without zeros
  // in the gap. Columns 30 and 31 were outside the box and must still hold 9.
  kwRect all(0, 4, 0, 32);
  ASSERT_EQ(BSetWindowStrict(h, &all), kStatusOk);
  v = BGetRowPixels(h, 2);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(v[i], (i < 10 || (i >= 20 && i < 30)) ? 1 : 9) << i;
  kwRectSet empty;
  EXPECT_EQ(BSetMaskRects(h, empty, false, true), kStatusWrongObject);
  BUnlock(h);
}

TEST_F(BitmapRowsTest, OverlappingMaskRectanglesBecomeTheirDisjointUnion) {
  BitmapHandle h;
  ASSERT_EQ(BCreate(16, 16, 8, &h), kStatusOk);
  ASSERT_EQ(BLock(h, false), kStatusOk);
  std::vector<uint8_t> full(16, 5);
  for (int r = 0; r < 16; ++r) ASSERT_EQ(BPutMaskedRow(h, r, full.data()), kStatusOk);
  kwRectSet set;
  set.AddNew(0, 10, 0, 10);
  set.AddNew(5, 15, 5, 15);
  // Lies inside the first: adds nothing.
  set.AddNew(2, 4, 2, 4);
  ASSERT_EQ(BSetMaskRects(h, set, false, true), kStatusOk);
  kwBitmap* b = BGetBitmap(h);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->Window().SameEdges(kwRect(0, 15, 0, 15)));
  // The second square loses its overlap with the first and falls into a piece to the right and a
  // piece below. The areas agree: 100 + 25 + 50 = 175, which is 100 + 100 less the shared 25. The
  // pieces are in order of their top edge, which PutMaskedRow relies on.
  const kwRect want[] = {kwRect(0, 10, 0, 10), kwRect(5, 10, 10, 15), kwRect(10, 15, 5, 15)};
  kwRectSet& mask = b->Mask();
  ASSERT_EQ(mask.GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(mask.GetAt(i)->SameEdges(want[i])) << i;
  // Row 12 meets only the third piece, so columns 0 to 4 read 0 although 5 is stored there.
  const uint8_t* v = BGetRowPixels(h, 12);
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(v[i], i >= 5 ? 5 : 0) << i;
  // Writing through the union changes each pixel of it once and nothing outside.
  std::vector<uint8_t> ones(15, 1);
  for (int r = 0; r < 15; ++r) ASSERT_EQ(BPutMaskedRow(h, r, ones.data()), kStatusOk);
  kwRect all(0, 16, 0, 16);
  ASSERT_EQ(BSetWindowStrict(h, &all), kStatusOk);
  ASSERT_EQ(b->Mask().GetCount(), 1);
  for (int r = 0; r < 16; ++r) {
    v = BGetRowPixels(h, r);
    for (int x = 0; x < 16; ++x) {
      bool inside = (r < 10 && x < 10) || (r >= 5 && r < 15 && x >= 5 && x < 15);
      EXPECT_EQ(v[x], inside ? 1 : 5) << r << "," << x;
    }
  }
  BUnlock(h);
}

// Packed rows put through a window starting on a byte and inside one: every
// pixel of the window takes the row's, every pixel outside keeps its own.
TEST_F(BitmapRowsTest, PackedRowsPutAtEveryAlignment) {
  // The cases cover edges on a byte, inside one, a window shorter than a byte (8 to 13), a single
  // 4 bit pixel in the low half of its byte (7 to 8), and windows ending at the bitmap's own edge
  // of 70.
  struct Case {
    int depth, left, right;
  } cases[] = {{1, 0, 70}, {1, 16, 56}, {1, 8, 13}, {1, 3, 45}, {1, 9, 64}, {1, 61, 70},
               {4, 0, 70}, {4, 2, 66}, {4, 1, 40}, {4, 7, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + " bits, " + std::to_string(c.left) + " to " + std::to_string(c.right));
    BitmapHandle h;
    ASSERT_EQ(BCreate(70, 1, uint8_t(c.depth), &h), kStatusOk);
    ASSERT_EQ(BLock(h, false), kStatusOk);
    // The largest value at this depth, 1 or 15, which is also what every pixel reads after the row
    // of 0xFF bytes.
    int top = (1 << c.depth) - 1;
    std::vector<uint8_t> all(36, 0xFF), row(36, 0);
    ASSERT_EQ(BPutMaskedRow(h, 0, all.data()), kStatusOk);
    // Pixel i of the row: (i x 7 + 3) mod 2^depth, never all ones for long.
    for (int i = 0; i < 70; ++i) {
      // At 4 bits pixel 0 is 3 and pixel 1 is 10, so the first byte becomes 0x3A.
      int v = (i * 7 + 3) & top, bit = i * c.depth;
      for (int k = 0; k < c.depth; ++k)
        if (v & (1 << (c.depth - 1 - k))) row[(bit + k) / 8] |= uint8_t(0x80 >> ((bit + k) % 8));
    }
    // With the shift on, pixel 0 of the row given lands on column c.left, whatever bit that is.
    kwRect w(0, 1, int16_t(c.left), int16_t(c.right));
    ASSERT_EQ(BSetWindow(h, &w, true, true), kStatusOk);
    ASSERT_EQ(BPutMaskedRow(h, 0, row.data()), kStatusOk);
    kwRect whole(0, 1, 0, 70);
    ASSERT_EQ(BSetWindowStrict(h, &whole), kStatusOk);
    const uint8_t* v = BGetRowPixels(h, 0);
    ASSERT_NE(v, nullptr);
    for (int x = 0; x < 70; ++x) {
      int want = x >= c.left && x < c.right ? (((x - c.left) * 7 + 3) & top) : top;
      ASSERT_EQ(v[x], want) << x;
    }
    BUnlock(h);
    BFree(h);
  }
}

TEST_F(BitmapRowsTest, ColoursChannelsAndPixels) {
  BitmapHandle grey, colour, bw;
  ASSERT_EQ(BCreate(4, 1, 8, &grey), kStatusOk);
  ASSERT_EQ(BCreate(4, 1, 24, &colour), kStatusOk);
  ASSERT_EQ(BCreate(10, 5, 1, &bw), kStatusOk);
  for (BitmapHandle h : {grey, colour, bw}) ASSERT_EQ(BLock(h, false), kStatusOk);
  uint8_t rgb[12] = {0, 0, 0, 255, 255, 255, 1, 2, 3, 254, 254, 254};
  // The expected indexes show the grey palette running downwards: white is 0, 254 is 1 and black
  // is 255. The unknown colour 1, 2, 3 therefore turns white.
  ASSERT_EQ(BPutRow(grey, 0, rgb), kStatusOk);
  const uint8_t* v = BGetRowPixels(grey, 0);
  EXPECT_EQ(v[0], 255);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 0) << "a colour not in the palette writes index 0";
  EXPECT_EQ(v[3], 1);

  ASSERT_EQ(BPutRow(colour, 0, rgb), kStatusOk);
  uint8_t green[4] = {7, 8, 9, 10};
  // Only the green bytes change; red and blue keep what BPutRow stored.
  ASSERT_EQ(BPutRowGreen(colour, 0, green), kStatusOk);
  const uint8_t* c = BGetRow(colour, 0);
  uint8_t want[12] = {0, 7, 0, 255, 8, 255, 1, 9, 3, 254, 10, 254};
  EXPECT_EQ(std::memcmp(c, want, 12), 0);
  EXPECT_EQ(BGetRowBlue(colour, 0)[2], 3);
  EXPECT_EQ(BGetPixelRGB(colour, 2, 0), 1u + 9 * 256 + 3 * 65536);
  EXPECT_EQ(BGetWhiteIndex(colour), 255);

  // In the palette of a new 1 bit bitmap a set bit is black and a clear one white.
  uint8_t set[2] = {0x80, 0};
  ASSERT_EQ(BPutMaskedRow(bw, 0, set), kStatusOk);
  EXPECT_EQ(BGetPixelRGB(bw, 0, 0), 0u);
  EXPECT_EQ(BGetPixelRGB(bw, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(BGetPixelRGB(bw, 1, 9), 0x80000000u);
  kwBitmapInfo info;
  ASSERT_EQ(BGetInfo(bw, &info), kStatusOk);
  EXPECT_TRUE(info.rect.SameEdges(kwRect(0, 5, 0, 10)));
  // 10 pixels need 2 bytes, which is already a multiple of 16 bits, and 4 when rounded to 32.
  EXPECT_EQ(info.rowBytes, 2u);
  EXPECT_EQ(info.rowBytes16, 2u);
  EXPECT_EQ(info.rowBytes32, 4);
  EXPECT_EQ(info.xResolution, 75);
  EXPECT_FALSE(BIsGrey(bw));
  EXPECT_TRUE(BIsGrey(grey));
  EXPECT_FALSE(BIsBlackZero(grey));

  // Copying rows between palettes goes through the colours.
  BitmapHandle copy;
  ASSERT_EQ(BCreate(4, 1, 24, &copy), kStatusOk);
  ASSERT_EQ(BLock(copy, false), kStatusOk);
  // Pixel 3 is stored as index 1 in the grey bitmap and has to arrive as the colour 254, not as
  // the number 1.
  ASSERT_EQ(BCopyRows(copy, grey), kStatusOk);
  EXPECT_EQ(BGetPixelRGB(copy, 0, 0), 0u);
  EXPECT_EQ(BGetPixelRGB(copy, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(BGetPixelRGB(copy, 3, 0), 0xFEFEFEu);
  EXPECT_EQ(BGetRow(777, 0), nullptr);
  EXPECT_EQ(BPutRow(777, 0, rgb), kStatusWrongObject);
}

}  // namespace
