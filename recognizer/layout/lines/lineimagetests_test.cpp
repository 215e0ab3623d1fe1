// The text-line finder's image tests on blobs found in drawn pictures:
// busy rows, solid bars, tiny boxes and the darkened colour.
#include "recognizer/layout/lines/lineimagetests.h"

#include "recognizer/layout/lines/blobfixture.h"
#include "recognizer/layout/lines/textline.h"

namespace {

TEST(LineImageTests, DarkenColor) {
  struct Case {
    uint32_t in, out;
  } cases[] = {{0xFFFFFF, 0xBFBFBF}, {3, 2}, {1, 0}, {0xFF000000, 0}, {0x804020, 0x603018}};
  for (const Case& c : cases) EXPECT_EQ(DarkenColor(c.in), c.out) << std::hex << c.in;
}

TEST(LineImageTests, TinyExtent) {
  EXPECT_TRUE(IsTinyExtent(10, 10, 12, 12));
  EXPECT_FALSE(IsTinyExtent(10, 10, 13, 12));
  EXPECT_FALSE(IsTinyExtent(10, 10, 12, 13));
}

class LineImageTest : public BlobFinderTest {
 protected:
  // The one blob BLOB_FINDER finds in the ink.
  kwBBO* OneBlob(const Ink& ink) {
    BitmapHandle image = Image(ink);
    kwRect all(0, static_cast<int16_t>(ink.height), 0, static_cast<int16_t>(ink.width));
    kwRegion* region = Region(image, all, all);
    kwBlobFinderKS finder;
    finder.SetParameter(kParamBlobMinArea, 1);
    EXPECT_EQ(finder.RunOnBBO(region), kStatusOk);
    std::vector<kwBBO*> blobs = Children(*region, BBO_BLOB);
    EXPECT_EQ(blobs.size(), 1u);
    return blobs.empty() ? nullptr : blobs[0];
  }
  // A spine down the left edge; the busy row holds that many one-pixel runs,
  // joined by a bar in the row under it.
  static Ink Busy(int32_t rows, int32_t busyRow, int32_t runs) {
    Ink ink(200, rows);
    ink.Fill(0, 0, 1, rows);
    for (int32_t i = 0; i < runs; ++i) ink.Set(2 * i, busyRow);
    ink.Fill(0, busyRow + 1, 2 * runs, busyRow + 2);
    return ink;
  }
};

TEST_F(LineImageTest, BusyRowsAcrossTheImage) {
  // 40 rows: rows 10 (n/4), 15 (3n/8), 20 (n/2) and 30 (3n/4).
  struct Case {
    int32_t row, teeth;
    bool busy;
  } cases[] = {{10, 11, false}, {10, 12, true}, {20, 10, false}, {20, 11, true},
               {15, 11, true},  {30, 11, true}, {12, 30, false}};
  for (const Case& c : cases) {
    kwBBO* blob = OneBlob(Busy(40, c.row, c.teeth));
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(TestImageCrossSections(*blob), c.busy) << "row " << c.row << " teeth " << c.teeth;
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    BFreeAll(0);
  }
}

TEST_F(LineImageTest, SolidBars) {
  struct Case {
    const char* name;
    int32_t rows;
    int32_t splitRow;  // a row of two runs, -1 none
    int16_t length;
    bool bar;
  } cases[] = {
      {"20 rows of single runs, 95 % of the length", 20, -1, 105, true},
      {"a row of two runs", 20, 9, 105, false},
      {"runs not longer than the length less a sixteenth", 20, -1, 107, false},
      {"7 rows: no single-run test", 7, 2, 105, true},
  };
  for (const Case& c : cases) {
    Ink ink(120, c.rows);
    ink.Fill(0, 0, 100, c.rows);
    if (c.splitRow >= 0) ink.Set(50, c.splitRow, false);
    kwBBO* blob = OneBlob(ink);
    ASSERT_NE(blob, nullptr);
    kwTextLine* line = new (PoolGlobals().bbPool) kwTextLine(BBO_TEXT_LINE, blob->Position());
    ASSERT_TRUE(TheBlackboard().AddChild(blob, line));
    EXPECT_EQ(IsSolidBarLine(static_cast<int16_t>(c.rows), c.length, *line), c.bar) << c.name;
    EXPECT_TRUE(IsSolidBarLine(3, 1000, *line)) << c.name;
    line->DetachAllChildren();
    delete line;
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    BFreeAll(0);
  }
  kwTextLine empty(BBO_TEXT_LINE, kwRect(0, 10, 0, 10));
  EXPECT_FALSE(IsSolidBarLine(10, 10, empty));
}

}  // namespace
