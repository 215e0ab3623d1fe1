// The tracer over bitmap windows: on unaligned windows and in both palette
// polarities it gives exactly the contours that the character-image tracer
// gives for the window's pixels; bad handles and depths are refused.
#include "recognizer/layout/lines/outlinetracer.h"

#include <random>

#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/lines/chartracer.h"
#include "recognizer/layout/lines/contourfixture.h"

namespace {

class OutlineTracerTest : public ContourTest {
 protected:
  void SetUp() override {
    ContourTest::SetUp();
    ASSERT_EQ(BStartup(), kStatusOk);
  }
  void TearDown() override {
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    ContourTest::TearDown();
  }
  // A 1-bit bitmap of the picture; inverted: the palette's first entry black and ink stored as 0.
  static BitmapHandle Bitmap(const std::vector<std::string>& pic, bool inverted) {
    const int h = static_cast<int>(pic.size()), w = static_cast<int>(pic[0].size());
    BitmapHandle handle = 0;
    EXPECT_EQ(BCreate(uint16_t(w), uint16_t(h), 1, &handle), kStatusOk);
    BitmapPalette palette;
    palette.count = 2;
    const uint8_t first = inverted ? 0 : 255, second = inverted ? 255 : 0;
    for (int i = 0; i < 3; ++i) {
      palette.rgb[0][i] = first;
      palette.rgb[1][i] = second;
    }
    EXPECT_EQ(BSetPalette(handle, palette), kStatusOk);
    EXPECT_EQ(BLock(handle, false), kStatusOk);
    std::vector<uint8_t> row(size_t(w + 7) / 8 + 8);
    for (int y = 0; y < h; ++y) {
      std::fill(row.begin(), row.end(), inverted ? 0xFF : 0);
      for (int x = 0; x < w; ++x)
        if (pic[y][x] == '#') row[x / 8] ^= uint8_t(0x80 >> (x % 8));
      EXPECT_EQ(BPutMaskedRow(handle, y, row.data()), kStatusOk);
    }
    return handle;
  }
  // Every contour with its ring, kind, area and holes, in list order.
  static std::string Describe(const kwContourList& list) {
    std::string out;
    for (const kwContour* c : Contours(list)) {
      out += "c" + std::to_string(c->kind) + ":" + std::to_string(c->area);
      for (auto [y, x] : Ring(*c)) out += " " + std::to_string(y) + "," + std::to_string(x);
      out += " [" + Describe(c->inner) + "]\n";
    }
    return out;
  }
};

TEST_F(OutlineTracerTest, WindowsInBothPolaritiesMatchTheImageTracer) {
  std::mt19937 random(721);
  const int w = 45, h = 23;
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<std::string> pic(h, std::string(w, '.'));
    for (auto& row : pic)
      for (char& c : row) c = random() % 100 < 45 ? '#' : '.';
    // Windows with left and right inside bytes, at byte edges and at the bitmap's edge.
    const int16_t left = static_cast<int16_t>(trial % 3 == 0 ? 8 : random() % 20);
    const int16_t right = static_cast<int16_t>(trial % 4 == 0 ? w : left + 1 + random() % (w - left));
    const int16_t top = static_cast<int16_t>(random() % 5), bottom = static_cast<int16_t>(h - random() % 5);
    std::vector<std::string> cut;
    for (int y = top; y < bottom; ++y) cut.push_back(pic[y].substr(left, right - left));
    kwContourList expected;
    kwCharImage* image = Image(cut, top, left);
    kwCharImageTracer imageTracer;
    ASSERT_EQ(imageTracer.Begin(expected, *image), kStatusOk);
    delete image;
    for (bool inverted : {false, true}) {
      BitmapHandle handle = Bitmap(pic, inverted);
      kwContourList list;
      kwOutlineTracer tracer;
      ASSERT_EQ(tracer.TraceRect(list, kwRect(top, bottom, left, right), handle), kStatusOk) << trial;
      EXPECT_EQ(Describe(list), Describe(expected)) << trial << " inverted " << inverted << " window " << left
                                                    << ".." << right;
      BUnlock(handle);
      BFree(handle);
    }
  }
}

TEST_F(OutlineTracerTest, PixelsLeftOfAnUnalignedWindowAreIgnored) {
  // Ink fills the first byte; the window starts at column 5.
  BitmapHandle handle = Bitmap({"##########.."}, false);
  kwContourList list;
  kwOutlineTracer tracer;
  ASSERT_EQ(tracer.Begin(list, kwRect(0, 1, 5, 12), handle), kStatusOk);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_TRUE(list.First()->contour->box.SameEdges(kwRect(0, 1, 5, 10)));
  // A run reaching the window's right edge inside a byte ends there.
  kwContourList cut;
  kwOutlineTracer again;
  ASSERT_EQ(again.Begin(cut, kwRect(0, 1, 3, 7), handle), kStatusOk);
  ASSERT_EQ(cut.Count(), 1);
  EXPECT_TRUE(cut.First()->contour->box.SameEdges(kwRect(0, 1, 3, 7)));
}

TEST_F(OutlineTracerTest, BadBitmapsAreRefused) {
  kwContourList list;
  kwOutlineTracer tracer;
  EXPECT_EQ(tracer.Begin(list, kwRect(0, 1, 0, 8), 999), kStatusWrongObject);
  BitmapHandle grey = 0;
  ASSERT_EQ(BCreate(16, 4, 8, &grey), kStatusOk);
  kwOutlineTracer other;
  EXPECT_EQ(other.Begin(list, kwRect(0, 1, 0, 8), grey), kStatusWrongObject);
  EXPECT_TRUE(list.IsEmpty());
  // Rows of a bitmap that is not locked cannot be read: an error, not an empty picture.
  BitmapHandle unlocked = Bitmap({"##......"}, false);
  BUnlock(unlocked);
  kwOutlineTracer third;
  EXPECT_EQ(third.Begin(list, kwRect(0, 1, 0, 8), unlocked), kStatusWrongObject);
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
