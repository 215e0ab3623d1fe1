#include "interp/fonts/truetype/scanconvert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/fonts/truetype/scantesting.h"

namespace {

using Rows = std::vector<std::string>;

// A rectangle contour, clockwise in y-up coordinates (26.6).
TestContour Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {{x0, y0, 1}, {x0, y1, 1}, {x1, y1, 1}, {x1, y0, 1}};
}
TestContour Reversed(TestContour c) { return TestContour(c.rbegin(), c.rend()); }

TEST(ScanConvert, FillsAtPixelCentresUnderTheNonzeroRule) {
  // Two overlapping boxes of one direction give their union; a reversed
  // box inside cuts a hole.
  TestBitmap a = RenderTest({Box(0, 0, 256, 128), Box(128, 64, 384, 256)}, 0);
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.rows, (Rows{"..####", "..####", "######", "####.."}));
  TestBitmap b = RenderTest({Box(0, 0, 320, 320), Reversed(Box(64, 64, 256, 256))}, 0);
  ASSERT_EQ(b.code, 0);
  EXPECT_EQ(b.rows, (Rows{"#####", "#...#", "#...#", "#...#", "#####"}));
  // A centre exactly on an edge counts as inside (left, right, top, bottom).
  TestBitmap c = RenderTest({Box(32, 32, 160, 160)}, 0);
  EXPECT_EQ(c.rows, (Rows{"###", "###", "###"}));
  EXPECT_EQ(c.firstColumn, 0);
  EXPECT_EQ(c.firstRow, 0);
}

TEST(ScanConvert, CrossingEstimatesCountTheReversalsOfEveryContour) {
  // An M rises and falls twice and goes right twice and left once; the walk
  // round each contour starts from its last moving step, so a closed
  // contour always turns back an even number of times and the contours add.
  TestContour m = {{0, 0, 1}, {0, 256, 1}, {128, 128, 1}, {256, 256, 1}, {256, 0, 1}};
  struct Case {
    const char* name;
    std::vector<TestContour> contours;
    int32_t crossX, crossY;
  } cases[] = {
      {"one box", {Box(0, 0, 256, 128)}, 2, 2},
      {"two boxes", {Box(0, 0, 256, 128), Box(128, 64, 384, 256)}, 4, 4},
      {"M and box", {m, Box(320, 0, 448, 128)}, 6, 4},
      {"both reversed", {Reversed(m), Reversed(Box(320, 0, 448, 128))}, 6, 4},
      {"three boxes", {Box(0, 0, 64, 256), Box(128, 0, 192, 256), Box(256, 0, 320, 256)}, 6, 6},
  };
  for (const Case& c : cases) {
    TestOutline arrays(c.contours);
    ScanBox box;
    ScanWorkSizes sizes;
    ASSERT_EQ(SizeScanBitmap(&arrays.outline, false, true, &box, &sizes), 0) << c.name;
    EXPECT_EQ(box.crossX, c.crossX) << c.name;
    EXPECT_EQ(box.crossY, c.crossY) << c.name;
  }
}

TEST(ScanConvert, HairlineNeedsDropoutControl) {
  // A 0.3-pixel hairline between two rows of centres in a glyph taller than
  // a row: nothing without dropout control, one pixel per column with it.
  std::vector<TestContour> glyph = {Box(0, 0, 128, 320), Box(200, 100, 520, 119)};
  TestBitmap off = RenderTest(glyph, 0);
  ASSERT_EQ(off.code, 0);
  EXPECT_EQ(off.rows, (Rows{"##......", "##......", "##......", "##......", "##......"}));
  uint32_t control = DropoutWanted(12, 0x01FF);
  ASSERT_EQ(control, 0x01FFu);
  TestBitmap on = RenderTest(glyph, control);
  ASSERT_EQ(on.code, 0);
  EXPECT_EQ(on.rows, (Rows{"##......", "##......", "##......", "##.#####", "##......"}));
  // Scan type 1 leaves stubs alone: the lone hairline's ends are stubs, but
  // its inner columns continue on both sides and are kept.
  TestBitmap noStubs = RenderTest(glyph, 0x000101FF);
  ASSERT_EQ(noStubs.code, 0);
  EXPECT_EQ(noStubs.rows[3], "##..###.");
}

TEST(ScanConvert, ZeroHeightBoxIsOneRow) {
  for (uint32_t control : {0u, 0x01FFu}) {
    TestBitmap b = RenderTest({Box(200, 100, 520, 119)}, control);
    ASSERT_EQ(b.code, 0);
    EXPECT_EQ(b.rows, (Rows{"#####"})) << control;
    EXPECT_EQ(b.firstColumn, 3);
    EXPECT_EQ(b.lastRow - b.firstRow, 1);
  }
  // A zero-width box lights one column in every row.
  TestBitmap v = RenderTest({Box(100, 0, 119, 256)}, 0);
  EXPECT_EQ(v.rows, (Rows{"#", "#", "#", "#"}));
}

TEST(ScanConvert, RowLengthKeepsASpareBit) {
  struct Case {
    int32_t widthPixels;
    int32_t rowBits;
  } cases[] = {{1, 32}, {31, 32}, {32, 64}, {33, 64}, {64, 96}};
  for (const Case& c : cases) {
    TestBitmap b = RenderTest({Box(0, 0, 64 * c.widthPixels, 128)}, 0);
    ASSERT_EQ(b.code, 0);
    EXPECT_EQ(b.lastColumn - b.firstColumn, c.widthPixels);
    EXPECT_EQ(b.rowBits, c.rowBits) << c.widthPixels;
    EXPECT_EQ(b.rows[0], std::string(c.widthPixels, '#'));
    EXPECT_FALSE(b.spareBitsSet);
  }
}

TEST(ScanConvert, RepeatedPointsDrawAsIfAbsent) {
  TestContour plain = {{0, 0, 1}, {0, 256, 1}, {192, 256, 0}, {256, 0, 1}};
  TestContour doubled = {{0, 0, 1}, {0, 0, 1}, {0, 256, 1}, {0, 256, 1}, {192, 256, 0}, {256, 0, 1}, {256, 0, 1}, {0, 0, 1}};
  TestBitmap a = RenderTest({plain}, 0), b = RenderTest({doubled}, 0);
  ASSERT_EQ(a.code, 0);
  ASSERT_EQ(b.code, 0);
  EXPECT_EQ(a.rows, b.rows);
}

TEST(ScanConvert, CurvesAndStartingOffTheCurve) {
  // Deviation (40, 40): o = 120, 2 pieces; (50, 50): o = 150, 4 pieces.
  EXPECT_EQ(ScanCurvePieces(0, 0, 0, 0, 40, 40), 2);
  EXPECT_EQ(ScanCurvePieces(0, 0, -20, -20, 0, 0), 2);
  EXPECT_EQ(ScanCurvePieces(0, 0, 0, 0, 50, 50), 4);
  EXPECT_EQ(ScanCurvePieces(0, 0, 0, 0, 5000, 5000), 32);
  EXPECT_EQ(ScanCurvePieces(0, 0, 0, 0, 2000000, 2000000), 256);
  // A contour of off-curve points only starts at the midpoint of its
  // first and last points and draws the same as one with explicit midpoints.
  TestContour offOnly = {{0, 320, 0}, {320, 320, 0}, {320, 0, 0}, {0, 0, 0}};
  TestContour explicitMid = {{0, 160, 1}, {0, 320, 0}, {160, 320, 1}, {320, 320, 0},
                             {320, 160, 1}, {320, 0, 0}, {160, 0, 1}, {0, 0, 0}};
  TestBitmap a = RenderTest({offOnly}, 0), b = RenderTest({explicitMid}, 0);
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.rows, (Rows{".###.", "#####", "#####", "#####", ".###."}));
}

TEST(ScanConvert, DropoutWantedFollowsTheFlags) {
  struct Case {
    uint32_t flags, control, wanted;
  } cases[] = {
      {12, 0x0000, 0},
      {12, 0x01FF, 0x01FF},       // bit 8 with threshold 255
      {12, 0x000201FF, 0},        // scan type 2
      {12, 0x0110, 0x0110},       // ppem 12 at most threshold 16
      {20, 0x0110, 0},            // ppem 20 above it
      {12, 0x0200, 0},            // bit 9 needs rotation
      {12 | kScanRotatedFlag, 0x0200, 0x0200},
      {12 | kScanStretchedFlag, 0x0400, 0x0400},
      {12 | kScanRotatedFlag, 0x1200, 0x1200},  // bit 12 requires rotation
      {12 | kScanStretchedFlag, 0x1600, 0},
      {20, 0x09FF, 0x09FF},                     // bit 11: 20 <= 255
      {20, 0x0910, 0},                          // bit 11: 20 > 16
  };
  for (const Case& c : cases) EXPECT_EQ(DropoutWanted(c.flags, c.control), c.wanted) << std::hex << c.control;
}

TEST(ScanConvert, BandsDrawTheirRowsOfTheWholeGlyph) {
  std::vector<TestContour> glyph = {{{0, 0, 1}, {0, 512, 0}, {512, 512, 1}, {512, 0, 0}}};
  TestBitmap whole = RenderTest(glyph, 0);
  ASSERT_EQ(whole.code, 0);
  TestBitmap band = RenderTest(glyph, 0, whole.firstRow + 2, whole.firstRow + 5);
  ASSERT_EQ(band.code, 0);
  ASSERT_EQ(band.rows.size(), 3u);
  // Bitmap rows run from the largest y down.
  size_t n = whole.rows.size();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(band.rows[i], whole.rows[n - 5 + i]);
}

TEST(ScanConvert, Faults) {
  // A box beyond the 16-bit pixel range.
  TestBitmap far = RenderTest({Box(0, 0, 64 * 40000, 64)}, 0);
  EXPECT_EQ(far.code, kScalerBoundsRange);
  // Points at the ends of 32 bits, as instructions may leave them: the
  // reversal walk and the nudge take them without overflowing.
  for (bool nudge : {false, true}) {
    TestBitmap wild = RenderTest({Box(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)}, 0, 0, 0, 0, nudge);
    EXPECT_EQ(wild.code, kScalerBoundsRange) << nudge;
  }
  // A crossing list too short for its row ends the glyph instead of being
  // overrun (the lists are checked against guard words).
  TestBitmap tight = RenderTest({Box(0, 0, 64, 256), Box(128, 0, 192, 256), Box(256, 0, 320, 256)}, 0, 0, 0, 2);
  EXPECT_EQ(tight.code, kScalerCurveTooLong);
  EXPECT_TRUE(tight.guardsIntact);
  // The 45-degree nudge moves every x by 1/64: an edge on a centre moves off it.
  TestBitmap plain = RenderTest({Box(32, 0, 160, 128)}, 0);
  TestBitmap nudged = RenderTest({Box(32, 0, 160, 128)}, 0, 0, 0, 0, true);
  EXPECT_EQ(plain.rows, (Rows{"###", "###"}));
  EXPECT_EQ(nudged.rows, (Rows{"##", "##"}));
  EXPECT_EQ(nudged.firstColumn, 1);
}

}  // namespace
