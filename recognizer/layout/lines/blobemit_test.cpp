// BLOB_FINDER's output: blobs with their statistics, picture-like
// components (the holes rule and the runs-per-row rule), IMAGE_REGIONs
// grown from the picture area and swallowing the blobs on them, and the
// whole target taken as a texture of tiny blobs.
#include <algorithm>

#include "recognizer/framework/rectset.h"
#include "recognizer/layout/lines/blobfixture.h"

namespace {

// A square grid of bars (3 pixels wide) with columns x rows cells inside.
void Grid(Ink& ink, int32_t left, int32_t top, int32_t size, int32_t columns, int32_t rows) {
  for (int32_t i = 0; i <= columns; ++i) {
    int32_t x = left + i * (size - 3) / columns;
    ink.Fill(x, top, x + 3, top + size);
  }
  for (int32_t j = 0; j <= rows; ++j) {
    int32_t y = top + j * (size - 3) / rows;
    ink.Fill(left, y, left + size, y + 3);
  }
}

// A square spiral of 3-pixel strokes inside size x size: one component, no loop.
void Spiral(Ink& ink, int32_t left, int32_t top, int32_t size) {
  int32_t l = left, t = top, r = left + size, b = top + size;
  while (r - l > 12 && b - t > 12) {
    ink.Fill(l, t, r, t + 3);
    ink.Fill(r - 3, t, r, b);
    ink.Fill(l, b - 3, r, b);
    ink.Fill(l, t + 6, l + 3, b);
    l += 6, t += 6, r -= 6, b -= 6;
    ink.Fill(l - 6, t, l, t + 3);
  }
}

// Teeth one pixel wide every pitch pixels under a bar along the top.
void Comb(Ink& ink, int32_t left, int32_t top, int32_t width, int32_t height, int32_t pitch) {
  ink.Fill(left, top, left + width, top + 2);
  for (int32_t x = left; x < left + width; x += pitch) ink.Fill(x, top, x + 1, top + height);
}

void Checker(Ink& ink, int32_t left, int32_t top, int32_t width, int32_t height) {
  for (int32_t y = top; y < top + height; ++y)
    for (int32_t x = left; x < left + width; ++x)
      if ((x + y) % 2 == 0) ink.Set(x, y);
}

class BlobEmitTest : public BlobFinderTest {
 protected:
  // Runs BLOB_FINDER with the minimum area on a 300 dpi page of the ink, one text region over it all.
  kwRegion* Find(const Ink& ink, int16_t minArea, kwBlobFinderKS* finder = nullptr) {
    BitmapHandle image = Image(ink);
    kwRect all(0, static_cast<int16_t>(ink.height), 0, static_cast<int16_t>(ink.width));
    kwRegion* region = Region(image, all, all, 10);
    kwBlobFinderKS own;
    if (!finder) finder = &own;
    finder->SetParameter(kParamBlobMinArea, minArea);
    EXPECT_EQ(finder->RunOnBBO(region), kStatusOk);
    return region;
  }
};

TEST_F(BlobEmitTest, PictureLikeComponentsBecomeImageRegions) {
  struct Case {
    const char* name;
    void (*draw)(Ink&);
    size_t blobs, images;
  } cases[] = {
      {"200 x 200 drawing with 30 holes", [](Ink& i) { Grid(i, 20, 20, 200, 6, 5); }, 0, 1},
      {"200 x 200 drawing with 12 holes", [](Ink& i) { Grid(i, 20, 20, 200, 4, 3); }, 1, 0},
      {"149 x 149 scribble", [](Ink& i) { Spiral(i, 20, 20, 149); }, 1, 0},
      // Many runs a row and no wide gap; under 64 rows, so that it is not cut.
      {"200 x 40 comb of a hundred teeth", [](Ink& i) { Comb(i, 20, 20, 200, 40, 2); }, 0, 1},
      // Few runs for its height.
      {"200 x 200 comb with gaps of 69", [](Ink& i) { Comb(i, 20, 20, 200, 200, 70); }, 1, 0},
      // Enough runs a row, but a gap of 65 between every two.
      {"660 x 400 comb with gaps of 65", [](Ink& i) { Comb(i, 20, 20, 660, 400, 66); }, 1, 0},
      {"checkerboard", [](Ink& i) { Checker(i, 20, 20, 100, 100); }, 0, 1},
  };
  for (const Case& c : cases) {
    Ink ink(700, 450);
    c.draw(ink);
    kwRegion* region = Find(ink, 1);
    EXPECT_EQ(Children(*region, BBO_BLOB).size(), c.blobs) << c.name;
    std::vector<kwBBO*> images = Children(*region, BBO_IMAGE_REGION);
    ASSERT_EQ(images.size(), c.images) << c.name;
    if (!images.empty()) {
      auto* image = static_cast<kwRegion*>(images[0]);
      // It covers the drawing and shares the region's image.
      EXPECT_TRUE(image->Position().Contains(kwRect(20, 60, 20, 120))) << c.name;
      EXPECT_GT(image->GetBitmap(), 0);
      EXPECT_EQ(image->GetBitmap() & ~0xFF, region->GetBitmap() & ~0xFF);
      EXPECT_GT(image->GetArea()->GetCount(), 0) << c.name;
    }
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    BFreeAll(0);
  }
}

TEST_F(BlobEmitTest, PicturesAnEighthInchApartMakeOneRegion) {
  // 300 dpi: an eighth inch is 37 pixels. Text dots beside and on the pictures.
  struct Case {
    int32_t gap;
    size_t images;
  } cases[] = {{20, 1}, {36, 1}, {120, 2}};
  for (const Case& c : cases) {
    Ink ink(600, 300);
    Checker(ink, 10, 10, 150, 150);
    Checker(ink, 160 + c.gap, 10, 150, 150);
    ink.Fill(100, 100, 110, 110);       // on the first picture: swallowed
    ink.Fill(500, 250, 510, 260);       // far away: kept
    kwRegion* region = Find(ink, 1);
    std::vector<kwBBO*> images = Children(*region, BBO_IMAGE_REGION);
    EXPECT_EQ(images.size(), c.images) << c.gap;
    std::vector<kwBBO*> blobs = Children(*region, BBO_BLOB);
    ASSERT_EQ(blobs.size(), 1u) << c.gap;
    EXPECT_TRUE(blobs[0]->Position().SameEdges(kwRect(250, 260, 500, 510)));
    for (kwBBO* image : images)
      EXPECT_TRUE(static_cast<kwRegion*>(image)->GetArea()->GetBox().Contains(kwRect(10, 160, 160 + c.gap, 160 + c.gap)) ||
                  static_cast<kwRegion*>(image)->GetArea()->GetBox().Contains(kwRect(10, 160, 10, 160)));
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    BFreeAll(0);
  }
}

TEST_F(BlobEmitTest, TinyBlobsMakeTheWholeTargetATexture) {
  // 400 single pixels in a 300 x 300 region.
  Ink ink(300, 300);
  for (int32_t y = 5; y < 300; y += 15)
    for (int32_t x = 5; x < 300; x += 15) ink.Set(x, y);
  kwRegion* region = Find(ink, 0);
  EXPECT_EQ(Children(*region, BBO_BLOB).size(), 0u);
  std::vector<kwBBO*> images = Children(*region, BBO_IMAGE_REGION);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(images[0]->Position().Contains(region->Position()));
  EXPECT_TRUE(static_cast<kwRegion*>(images[0])->GetArea()->GetBox().SameEdges(region->Position()));
  TheBlackboard().Clear();
  ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  BFreeAll(0);
  // With a minimum area of 1 to 59 the blobs stay.
  for (int16_t minArea : {1, 59}) {
    Ink dots(300, 300);
    for (int32_t y = 5; y < 300; y += 15)
      for (int32_t x = 5; x < 300; x += 15) dots.Fill(x, y, x + (minArea == 1 ? 1 : 8), y + (minArea == 1 ? 1 : 8));
    region = Find(dots, minArea);
    EXPECT_EQ(Children(*region, BBO_BLOB).size(), 400u) << minArea;
    EXPECT_EQ(Children(*region, BBO_IMAGE_REGION).size(), 0u) << minArea;
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    BFreeAll(0);
  }
}

TEST_F(BlobEmitTest, StatisticsCountEveryBlobButKeepOnlyLargeEnoughOnes) {
  // Areas 59, 60 and 5 with a minimum area of 10.
  Ink ink(200, 40);
  ink.Fill(0, 0, 59, 1);
  ink.Fill(70, 0, 130, 1);
  ink.Fill(150, 10, 155, 11);
  kwBlobFinderKS finder;
  kwRegion* region = Find(ink, 10, &finder);
  EXPECT_EQ(finder.BlobCount(), 3);
  EXPECT_EQ(finder.TotalArea(), 124);
  EXPECT_EQ(finder.LargestArea(), 60);
  EXPECT_EQ(finder.AreaHistogram()[59], 1);
  EXPECT_EQ(finder.AreaHistogram()[5], 1);
  int32_t counted = 0;
  for (int32_t a = 0; a < kAreaHistogramSize; ++a) counted += finder.AreaHistogram()[a];
  EXPECT_EQ(counted, 2);
  EXPECT_EQ(Children(*region, BBO_BLOB).size(), 2u);
  TheBlackboard().Clear();
  ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  BFreeAll(0);

  // A blob too small to keep does not count towards the limit.
  Ink rows(40, 20);
  rows.Set(5, 0);           // 1 pixel, not kept
  rows.Fill(5, 4, 10, 5);   // kept: the limit is reached
  rows.Fill(5, 8, 10, 9);   // after the stop
  BitmapHandle image = Image(rows);
  kwRect all(0, 20, 0, 40);
  region = Region(image, all, all);
  finder.SetParameter(kParamBlobMinArea, 3);
  ASSERT_EQ(finder.RunLimited(region, 1), kStatusOk);
  std::vector<kwBBO*> blobs = Children(*region, BBO_BLOB);
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0]->Position().top, 4);
  EXPECT_EQ(finder.BlobCount(), 2);
}

}  // namespace

namespace {

TEST_F(BlobEmitTest, FailedAllocationsLeaveNoRegionBehind) {
  // Every allocation from the page's pool fails once in turn: the run
  // reports 9011 and attaches no image region, or it succeeds.
  Ink ink(600, 300);
  Checker(ink, 10, 10, 150, 150);
  Checker(ink, 190, 10, 150, 150);
  ink.Fill(400, 200, 420, 220);
  int32_t failed = 0;
  for (int32_t n = 1; n < 200; ++n) {
    BitmapHandle image = Image(ink);
    kwRect all(0, 300, 0, 600);
    kwRegion* region = Region(image, all, all, 10);
    kwBlobFinderKS finder;
    finder.SetParameter(kParamBlobMinArea, 1);
    PoolFailNthAllocation(PoolGlobals().bbPool, n);
    Status s = finder.RunOnBBO(region);
    PoolFailNthAllocation(PoolGlobals().bbPool, 0);
    ASSERT_TRUE(s == kStatusOk || s == kStatusNoMemory) << n << " " << s;
    if (s == kStatusNoMemory) {
      ++failed;
      EXPECT_EQ(Children(*region, BBO_IMAGE_REGION).size(), 0u) << n;
    } else {
      EXPECT_EQ(Children(*region, BBO_IMAGE_REGION).size(), 1u) << n;
    }
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    BFreeAll(0);
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
