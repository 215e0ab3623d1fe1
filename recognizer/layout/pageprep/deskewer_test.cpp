// The deskewer's two shears: the copy's size for slopes of every kind, a
// negative run taken as the same slope, no pixel lost or doubled on either
// slice path, tilted lines made level and upright, and the refusals.
#include "recognizer/layout/pageprep/deskewer.h"

#include <algorithm>

#include "recognizer/framework/userstop.h"
#include "recognizer/layout/pageprep/prepfixture.h"

namespace {

class DeskewerTest : public PrepTest {
 protected:
  // A page with a scatter of ink that reaches every edge and every bit of a byte.
  static BitPicture Scatter(int w, int h) {
    BitPicture p(w, h);
    uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        s = s * 1103515245u + 12345u;
        p.at(x, y) = (s >> 16) % 3 == 0;
      }
    for (int x = 0; x < w; ++x) p.at(x, 0) = p.at(x, h - 1) = 1;
    for (int y = 0; y < h; ++y) p.at(0, y) = p.at(w - 1, y) = 1;
    return p;
  }
  static kwSlope Slope(int16_t run, int16_t rise) {
    kwSlope s;
    s.run = run;
    s.rise = rise;
    return s;
  }
};

// The sizes follow the slope: rise 0 gives the page padded to whole bytes
// and rows of eight; steeper slopes more and narrower slices.
TEST_F(DeskewerTest, CopySizesFollowTheSlope) {
  struct Case {
    const char* name;
    int w, h;
    int16_t run, rise;
    int slices, sliceWidth, height, shift, rowLength;
    bool masks;  // slices narrower than 8 pixels
  } cases[] = {
      {"level", 100, 50, 1, 0, 1, 100, 56, 0, 13, false},
      {"level, negative run", 100, 50, -7, 0, 1, 100, 56, 0, 13, false},
      {"letter page, 1 degree", 2550, 3300, 2550, 45, 46, 55, 3352, 59, 327, false},
      {"rising", 800, 600, 1000, -10, 9, 89, 608, 6, 101, false},
      {"narrow slices", 100, 40, 5, 1, 21, 5, 64, 13, 15, true},
      {"narrow slices, rising", 100, 40, 5, -1, 21, 5, 64, 13, 15, true},
      {"eight-pixel slices", 160, 16, 8, 1, 21, 8, 40, 5, 21, false},
  };
  for (const Case& c : cases) {
    BitmapHandle source = MakeBitmap(Scatter(c.w, c.h));
    kwDeskewer d(source, Slope(c.run, c.rise));
    d.Run();
    ASSERT_EQ(d.status, kStatusOk) << c.name;
    EXPECT_EQ(d.slices, c.slices) << c.name;
    EXPECT_EQ(d.sliceWidth, c.sliceWidth) << c.name;
    EXPECT_EQ(d.targetHeight, c.height) << c.name;
    EXPECT_EQ(d.totalShift, c.shift) << c.name;
    EXPECT_EQ(d.targetRowLength, c.rowLength) << c.name;
    EXPECT_EQ(d.targetWidth, 8 * c.rowLength) << c.name;
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(d.target, &info), kStatusOk) << c.name;
    EXPECT_EQ(info.rect.right, 8 * c.rowLength) << c.name;
    EXPECT_EQ(info.rect.bottom, c.height) << c.name;
    EXPECT_EQ(info.depth, 1) << c.name;
    EXPECT_EQ(BGetXRes(d.target), 300) << c.name;
    EXPECT_EQ(BGetYRes(d.target), 300) << c.name;
    BFree(d.target);
    BFree(source);
  }
}

// Rise 0 is a copy: every pixel where it was, white below and to the right.
TEST_F(DeskewerTest, LevelSlopeCopiesThePage) {
  const BitPicture page = Scatter(101, 45);
  BitmapHandle source = MakeBitmap(page);
  kwDeskewer d(source, Slope(1, 0));
  d.Run();
  ASSERT_EQ(d.status, kStatusOk);
  const BitPicture copy = Read(d.target);
  ASSERT_EQ(copy.w, 104);
  ASSERT_EQ(copy.h, 48);
  for (int y = 0; y < copy.h; ++y)
    for (int x = 0; x < copy.w; ++x)
      ASSERT_EQ(copy.at(x, y), x < page.w && y < page.h ? page.at(x, y) : 0) << x << "," << y;
}

// (-1000, 10) is the slope (1000, -10): the same copy, byte for byte.
TEST_F(DeskewerTest, NegativeRunIsTheSameSlope) {
  BitmapHandle source = MakeBitmap(Scatter(800, 300));
  kwDeskewer a(source, Slope(-1000, 10));
  a.Run();
  kwDeskewer b(source, Slope(1000, -10));
  b.Run();
  ASSERT_EQ(a.status, kStatusOk);
  ASSERT_EQ(b.status, kStatusOk);
  EXPECT_EQ(a.run, 1000);
  EXPECT_EQ(a.rise, -10);
  const BitPicture pa = Read(a.target), pb = Read(b.target);
  EXPECT_EQ(pa.w, pb.w);
  EXPECT_EQ(pa.h, pb.h);
  EXPECT_TRUE(pa.v == pb.v);
}

// Every black pixel of the page lands on one pixel of the copy, on the byte
// path and on the bit-mask path, descending and rising, whatever the width's
// tail bits.
TEST_F(DeskewerTest, NoPixelIsLostOrDoubled) {
  struct Case {
    int w, h;
    int16_t run, rise;
  } cases[] = {
      {200, 60, 100, 3},  {203, 60, 100, -3}, {100, 40, 5, 1},  {99, 40, 5, -1}, {100, 30, 7, 1},
      {157, 30, 9, -1},   {121, 20, 3, 1},    {64, 64, 1, 1},   {130, 25, 13, 2}, {333, 50, 50, -7},
  };
  for (const Case& c : cases) {
    const BitPicture page = Scatter(c.w, c.h);
    BitmapHandle source = MakeBitmap(page);
    kwDeskewer d(source, Slope(c.run, c.rise));
    d.Run();
    ASSERT_EQ(d.status, kStatusOk) << c.w << " " << c.run << "," << c.rise;
    EXPECT_EQ(Read(d.target).Ink(), page.Ink()) << c.w << " " << c.run << "," << c.rise
                                                << (d.sliceWidth < 8 ? " masks" : " bytes");
    BFree(d.target);
    BFree(source);
  }
}

// A line that descends (or rises) with the slope comes out level, and an
// edge tilted the other way, as a turned page has it, comes out upright.
TEST_F(DeskewerTest, TiltedLinesComeOutLevelAndUpright) {
  struct Case {
    int16_t run, rise;
  } cases[] = {{1000, 35}, {1000, -35}, {100, 9}, {100, -9}};
  for (const Case& c : cases) {
    const int w = 900, h = 700;
    BitPicture page(w, h);
    const double t = double(c.rise) / c.run;
    const int y0 = c.rise > 0 ? 100 : 400, x0 = c.rise > 0 ? 700 : 200;
    for (int x = 0; x < w; ++x) page.at(x, y0 + int(std::lround(x * t))) = 1;
    for (int y = 0; y < h; ++y) page.at(x0 - int(std::lround(y * t)), y) = 1;
    BitmapHandle source = MakeBitmap(page);
    kwDeskewer d(source, Slope(c.run, c.rise));
    d.Run();
    ASSERT_EQ(d.status, kStatusOk);
    const BitPicture out = Read(d.target);
    // The rows that hold the long line's ink, and the columns of the upright edge's.
    int rowMin = out.h, rowMax = -1, colMin = out.w, colMax = -1;
    std::vector<int> perRow(out.h, 0), perColumn(out.w, 0);
    for (int y = 0; y < out.h; ++y)
      for (int x = 0; x < out.w; ++x)
        if (out.at(x, y)) {
          ++perRow[y];
          ++perColumn[x];
        }
    for (int y = 0; y < out.h; ++y)
      if (perRow[y] > 50) rowMin = std::min(rowMin, y), rowMax = std::max(rowMax, y);
    for (int x = 0; x < out.w; ++x)
      if (perColumn[x] > 50) colMin = std::min(colMin, x), colMax = std::max(colMax, x);
    EXPECT_LE(rowMax - rowMin, 2) << c.run << "," << c.rise;
    EXPECT_LE(colMax - colMin, 2) << c.run << "," << c.rise;
    BFree(d.target);
    BFree(source);
  }
}

// A page that is not 1 bit deep makes no copy; nor does a slope without run
// or one that would make the copy too large for a bitmap.
TEST_F(DeskewerTest, RefusalsMakeNoCopy) {
  BitmapHandle colour = -1;
  ASSERT_EQ(BCreate(64, 32, 24, &colour), kStatusOk);
  BitmapHandle bilevel = MakeBitmap(Scatter(64, 32));
  struct Case {
    const char* name;
    BitmapHandle source;
    int16_t run, rise;
    Status status;
  } cases[] = {
      {"24 bits", colour, 100, 3, kStatusWrongObject},
      {"no run", bilevel, 0, 5, kStatusWrongObject},
      {"too steep", bilevel, 1, 2000, kStatusLimit},
  };
  for (const Case& c : cases) {
    kwDeskewer d(c.source, Slope(c.run, c.rise));
    d.Run();
    EXPECT_EQ(d.status, c.status) << c.name;
    EXPECT_EQ(d.target, 0) << c.name;
    EXPECT_FALSE(d.sourceLocked) << c.name;
    kwBitmap* b = BGetBitmap(c.source);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->LockCount(), 0) << c.name;
  }
}

// A stop request ends the copy with 9026; the copy made so far stays registered.
TEST_F(DeskewerTest, UserStopEndsTheRun) {
  BitmapHandle source = MakeBitmap(Scatter(64, 32));
  RequestUserStop();
  kwDeskewer d(source, Slope(100, 3));
  d.Run();
  EXPECT_EQ(d.status, kStatusUserStop);
  EXPECT_GT(d.target, 0);
  EXPECT_NE(BGetBitmap(d.target), nullptr);
}

}  // namespace
