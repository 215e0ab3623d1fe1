// Component labelling of BLOB_FINDER judged by a flood fill of the same
// pixels (random pictures, windows at every bit offset, both polarities),
// the hole counts of loops, the resolution rules of the minimum area, the
// cuts of components of many runs, the child cap and the limited run.
#include "recognizer/layout/lines/blobfinder.h"

#include <cstring>
#include <random>

#include "recognizer/layout/lines/blobfixture.h"

namespace {

// Records the holes of every component it emits.
class HoleCountingFinder : public kwBlobFinderKS {
 public:
  Status EmitComponent(BlobStrand* c) override {
    holes.push_back(c->holeCount);
    return kwBlobFinderKS::EmitComponent(c);
  }
  std::vector<int32_t> holes;
};

TEST_F(BlobFinderTest, RandomPicturesMatchFloodFill) {
  std::mt19937 rng(69);
  for (int32_t round = 0; round < 120; ++round) {
    const int32_t w = 1 + static_cast<int32_t>(rng() % 70), h = 1 + static_cast<int32_t>(rng() % 40);
    // Below the density at which one component spreads over the picture with
    // loops enough to count as a picture.
    const double density = std::vector<double>{0.02, 0.1, 0.2, 0.3, 0.35}[rng() % 5];
    Ink ink(w, h);
    std::bernoulli_distribution bit(density);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) ink.Set(x, y, bit(rng));
    // A window with edges at any bit, or the whole picture.
    kwRect window(0, static_cast<int16_t>(h), 0, static_cast<int16_t>(w));
    if (round % 2) {
      window.left = static_cast<int16_t>(rng() % w);
      window.right = static_cast<int16_t>(window.left + 1 + rng() % (w - window.left));
      window.top = static_cast<int16_t>(rng() % h);
      window.bottom = static_cast<int16_t>(window.top + 1 + rng() % (h - window.top));
    }
    const bool blackIsZero = round % 3 == 0;
    BitmapHandle image = Image(ink, 300, blackIsZero);
    kwRegion* region = Region(image, window, kwRect(0, static_cast<int16_t>(h), 0, static_cast<int16_t>(w)));
    kwBlobFinderKS finder;
    ASSERT_EQ(finder.SetParameter(kParamBlobMinArea, 1), kStatusOk);
    ASSERT_EQ(finder.RunOnBBO(region), kStatusOk);
    std::vector<Component> expected = FloodComponents(ink, window);
    ASSERT_EQ(Blobs(*region), expected) << "round " << round << " " << w << "x" << h << " density " << density;
    EXPECT_EQ(finder.BlobCount(), static_cast<int32_t>(expected.size()));
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    BFree(image);
  }
}

// Shapes drawn as rows of text: '#' ink.
Ink Draw(const std::vector<const char*>& rows) {
  Ink ink(static_cast<int32_t>(std::strlen(rows[0])), static_cast<int32_t>(rows.size()));
  for (int32_t y = 0; y < ink.height; ++y)
    for (int32_t x = 0; x < ink.width; ++x) ink.Set(x, y, rows[static_cast<size_t>(y)][x] == '#');
  return ink;
}

TEST_F(BlobFinderTest, ShapesGiveComponentsAndHoles) {
  struct Case {
    const char* name;
    std::vector<const char*> rows;
    std::vector<int32_t> holes;  // per component, in emission order
  } cases[] = {
      {"diagonal chain", {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#.."}, {0}},
      {"anti-diagonal chain", {".....#", "....#.", "...#..", "..#...", ".#....", "#....."}, {0}},
      {"ring", {".####.", "#....#", "#....#", ".####."}, {1}},
      {"two touching rings", {".###.###.", "#...#...#", "#...#...#", ".###.###."}, {2}},
      {"run to a byte boundary, then white", {"########........########", "........................"}, {0, 0}},
      {"U then its bowl closes below", {"#...#", "#...#", "#####"}, {0}},
      {"fork and merge", {"..#..", ".#.#.", "#...#", ".#.#.", "..#.."}, {1}},
  };
  for (const Case& c : cases) {
    Ink ink = Draw(c.rows);
    BitmapHandle image = Image(ink);
    kwRect all(0, static_cast<int16_t>(ink.height), 0, static_cast<int16_t>(ink.width));
    kwRegion* region = Region(image, all, all);
    HoleCountingFinder finder;
    finder.SetParameter(kParamBlobMinArea, 1);
    ASSERT_EQ(finder.RunOnBBO(region), kStatusOk) << c.name;
    EXPECT_EQ(Blobs(*region), FloodComponents(ink, all)) << c.name;
    EXPECT_EQ(finder.holes, c.holes) << c.name;
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    BFree(image);
  }
}

TEST_F(BlobFinderTest, WindowEdgesKeepOutsideInkOutInBothPolarities) {
  // Solid ink everywhere: the window's component is exactly the window.
  Ink ink(40, 6);
  ink.Fill(0, 0, 40, 6);
  for (bool blackIsZero : {false, true})
    for (kwRect window : {kwRect(1, 5, 3, 13), kwRect(0, 6, 8, 16), kwRect(2, 3, 9, 10), kwRect(0, 6, 5, 40)}) {
      BitmapHandle image = Image(ink, 300, blackIsZero);
      kwRegion* region = Region(image, window, kwRect(0, 6, 0, 40));
      kwBlobFinderKS finder;
      finder.SetParameter(kParamBlobMinArea, 1);
      ASSERT_EQ(finder.RunOnBBO(region), kStatusOk);
      std::vector<Component> blobs = Blobs(*region);
      ASSERT_EQ(blobs.size(), 1u) << blackIsZero << " " << window.left << "," << window.right;
      EXPECT_TRUE(blobs[0].box.SameEdges(window)) << blackIsZero << " " << window.left << "," << window.right;
      EXPECT_EQ(blobs[0].pixels, (window.bottom - window.top) * (window.right - window.left));
      TheBlackboard().Clear();
      ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
      BFree(image);
    }
}

TEST_F(BlobFinderTest, MinimumAreaFollowsThePageResolution) {
  struct Case {
    uint8_t depth;
    uint16_t dpi;
    int16_t before, after;
  } cases[] = {{1, 400, 3, 9}, {1, 600, 12, 12}, {1, 100, 3, 1},  {1, 200, 3, 2},
               {1, 300, 3, 3}, {8, 150, 3, 4},   {8, 300, 3, 9}, {8, 100, 3, 2}};
  for (const Case& c : cases) {
    Ink ink(16, 4);
    ink.Fill(2, 1, 4, 3);
    BitmapHandle page = Image(ink, c.dpi, false, c.depth);
    BitmapHandle bits = Image(ink, c.dpi);
    kwRegion* region = Region(bits, kwRect(0, 4, 0, 16), kwRect(0, 4, 0, 16));
    page_->SetResolution(page, 0);
    kwBlobFinderKS finder;
    finder.SetParameter(kParamBlobMinArea, c.before);
    ASSERT_EQ(finder.RunOnBBO(region), kStatusOk);
    EXPECT_EQ(kwBlobFinderKS::GetMinArea(), c.after) << int(c.depth) << " bits " << c.dpi << " dpi";
    // Shared by every instance, and kept for later runs.
    kwBlobFinderKS other;
    EXPECT_EQ(kwBlobFinderKS::GetMinArea(), c.after);
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    BFree(page);
    BFree(bits);
  }
}

TEST_F(BlobFinderTest, ComponentsOfManyRunsComeOutIn64RowSlices) {
  // A comb: 75 teeth joined at the top, 100 rows; 64 rows hold 4800 runs.
  Ink comb(150, 100);
  comb.Fill(0, 0, 149, 1);
  for (int32_t x = 0; x < 149; x += 2) comb.Fill(x, 0, x + 1, 100);
  BitmapHandle image = Image(comb);
  kwRect all(0, 100, 0, 150);
  kwRegion* region = Region(image, all, all);
  kwBlobFinderKS finder;
  finder.SetParameter(kParamBlobMinArea, 1);
  ASSERT_EQ(finder.RunOnBBO(region), kStatusOk);
  std::vector<Component> blobs = Blobs(*region);
  ASSERT_EQ(blobs.size(), 76u);
  EXPECT_TRUE(blobs[0].box.SameEdges(kwRect(0, 64, 0, 149)));
  for (size_t i = 1; i < blobs.size(); ++i)
    EXPECT_TRUE(blobs[i].box.SameEdges(kwRect(64, 100, static_cast<int16_t>(2 * (i - 1)), static_cast<int16_t>(2 * i - 1))))
        << i;
  TheBlackboard().Clear();
  ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  BFree(image);

  // A solid bar of 4100 rows is cut at the first 64-row mark past 4000 runs.
  Ink bar(8, 4100);
  bar.Fill(1, 0, 7, 4100);
  image = Image(bar);
  kwRect tall(0, 4100, 0, 8);
  region = Region(image, tall, tall);
  ASSERT_EQ(finder.RunOnBBO(region), kStatusOk);
  blobs = Blobs(*region);
  ASSERT_EQ(blobs.size(), 2u);
  EXPECT_TRUE(blobs[0].box.SameEdges(kwRect(0, 4032, 1, 7)));
  EXPECT_TRUE(blobs[1].box.SameEdges(kwRect(4032, 4100, 1, 7)));
  EXPECT_EQ(blobs[0].pixels + blobs[1].pixels, 6 * 4100);
}

TEST_F(BlobFinderTest, LimitedRunStopsOnTheRowAfterTheLimit) {
  // Three dots on every other row: the 70th is the first of its row, whose
  // other two still come out; nothing after that row does.
  Ink ink(40, 200);
  for (int32_t y = 0; y < 200; y += 2)
    for (int32_t x : {5, 15, 25}) ink.Set(x, y);
  BitmapHandle image = Image(ink);
  kwRect all(0, 200, 0, 40);
  kwRegion* region = Region(image, all, all);
  kwBlobFinderKS finder;
  finder.SetParameter(kParamBlobMinArea, 1);
  ASSERT_EQ(finder.RunLimited(region, 70), kStatusOk);
  std::vector<kwBBO*> blobs = Children(*region, BBO_BLOB);
  ASSERT_EQ(blobs.size(), 72u);
  for (kwBBO* b : blobs) EXPECT_LE(b->Position().top, 46);
}

TEST_F(BlobFinderTest, ChildCapShedsTheSmallestBlobs) {
  // 15000 single pixels, then 6650 squares of four: past 20000 children the
  // single pixels go and later ones are no longer kept.
  Ink ink(400, 300);
  for (int32_t y = 0; y < 150; y += 2)
    for (int32_t x = 0; x < 400; x += 2) ink.Set(x, y);
  for (int32_t y = 150; y + 2 <= 300; y += 3)
    for (int32_t x = 0; x + 2 <= 400; x += 3) ink.Fill(x, y, x + 2, y + 2);
  BitmapHandle image = Image(ink);
  kwRect all(0, 300, 0, 400);
  kwRegion* region = Region(image, all, all, 10);
  kwBlobFinderKS finder;
  finder.SetParameter(kParamBlobMinArea, 1);
  ASSERT_EQ(finder.RunOnBBO(region), kStatusOk);
  std::vector<kwBBO*> blobs = Children(*region, BBO_BLOB);
  EXPECT_EQ(blobs.size(), 50u * 133u);
  for (kwBBO* b : blobs) EXPECT_EQ(static_cast<kwBlob*>(b)->CountBitsSet(), 4);
  EXPECT_EQ(finder.MinimumArea(), 2);
  EXPECT_EQ(finder.BlobCount(), 15000 + 50 * 133);
}

TEST_F(BlobFinderTest, ObjectsOutsideTextAndGraphicRegionsAreRefused) {
  Ink ink(8, 8);
  BitmapHandle image = Image(ink);
  Region(image, kwRect(0, 8, 0, 8), kwRect(0, 8, 0, 8));
  auto* imageRegion = new (PoolGlobals().bbPool) kwRegion(BBO_IMAGE_REGION, kwRect(0, 8, 0, 8));
  ASSERT_TRUE(TheBlackboard().AddChild(imageRegion, page_));
  kwBlobFinderKS finder;
  EXPECT_EQ(finder.RunOnBBO(page_), kStatusWrongObject);
  EXPECT_EQ(finder.RunOnBBO(imageRegion), kStatusWrongObject);
  EXPECT_EQ(finder.SetParameter(kParamSmoothing, 3), kStatusOk);
  EXPECT_EQ(BlobFinderGlobals().smoothing, 3);
  EXPECT_EQ(finder.SetParameter(99, 3), kStatusWrongObject);
}

}  // namespace
