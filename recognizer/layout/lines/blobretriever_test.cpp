// BLOB_RETRIEVER on lines found by TEXT_LINE_FINDER and blobs found apart:
// blobs joining, bridging and starting lines, strays dropped, large blobs
// and image regions grown into one IMAGE_REGION, lines crossing a picture
// split at it, and failed allocations that lose nothing.
#include "recognizer/layout/lines/blobretriever.h"

#include <string>

#include "recognizer/framework/graphics.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/layout/lines/blobfixture.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/lines/textlinefinder.h"

namespace {

class BlobRetrieverTest : public BlobFinderTest {
 protected:
  // Blobs then lines of the ink on a 300 dpi page, in a region over all of it.
  kwRegion* Lines(const Ink& ink) {
    BitmapHandle image = Image(ink);
    const kwRect all(0, static_cast<int16_t>(ink.height), 0, static_cast<int16_t>(ink.width));
    kwRegion* region = Region(image, all, all, 10);
    kwBlobFinderKS blobs;
    blobs.SetParameter(kParamBlobMinArea, 1);
    EXPECT_EQ(blobs.RunOnBBO(region), kStatusOk);
    kwTextLineFinderKS lines;
    EXPECT_EQ(lines.RunOnBBO(region), kStatusOk);
    return region;
  }
  // The blobs of other ink (a picture of the same size) hung under the target.
  void AddBlobs(const Ink& ink, kwBBO* target) {
    BitmapHandle image = Image(ink);
    const kwRect all(0, static_cast<int16_t>(ink.height), 0, static_cast<int16_t>(ink.width));
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    auto* holder = new (PoolGlobals().bbPool) kwRegion(BBO_TEXT_REGION, all, 10);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    ASSERT_EQ(holder->SetRegionImage(image), kStatusOk);
    ASSERT_TRUE(TheBlackboard().AddChild(holder, page_));
    kwBlobFinderKS blobs;
    blobs.SetParameter(kParamBlobMinArea, 1);
    ASSERT_EQ(blobs.RunOnBBO(holder), kStatusOk);
    for (kwBBO* b : Children(*holder, BBO_BLOB)) {
      ASSERT_EQ(TheBlackboard().RemoveChild(b, holder), kStatusOk);
      ASSERT_TRUE(TheBlackboard().AddChild(b, target));
    }
    ASSERT_EQ(TheBlackboard().DeleteChild(holder, page_), kStatusOk);
  }
  void Next() {
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    BFreeAll(0);
  }
  static std::vector<kwTextLine*> TextLines(const kwBBO& region) {
    std::vector<kwTextLine*> out;
    for (kwBBO* b : Children(region, BBO_TEXT_LINE)) out.push_back(static_cast<kwTextLine*>(b));
    std::sort(out.begin(), out.end(),
              [](kwTextLine* a, kwTextLine* b) { return a->Position().left < b->Position().left; });
    return out;
  }
  static std::vector<kwRegion*> Images(const kwBBO& region) {
    std::vector<kwRegion*> out;
    for (kwBBO* b : Children(region, BBO_IMAGE_REGION)) out.push_back(static_cast<kwRegion*>(b));
    std::sort(out.begin(), out.end(), [](kwRegion* a, kwRegion* b) { return a->Position().left < b->Position().left; });
    return out;
  }
  // Letters 20 x 30 at pitch 30 from x, bottom at the baseline.
  static void Word(Ink& ink, int32_t x, int32_t baseline, int32_t n) {
    for (int32_t i = 0; i < n; ++i) ink.Fill(x + 30 * i, baseline - 30, x + 30 * i + 20, baseline);
  }
  // Top, bottom, left, right.
  static std::string Box(const kwRect& r) {
    return std::to_string(r.top) + "," + std::to_string(r.bottom) + "," + std::to_string(r.left) + "," +
           std::to_string(r.right);
  }
};

TEST_F(BlobRetrieverTest, NothingToPlaceLeavesTheObjectAlone) {
  Ink ink(600, 200);
  Word(ink, 50, 100, 6);
  kwRegion* region = Lines(ink);
  ASSERT_EQ(TextLines(*region).size(), 1u);
  kwTextLine* line = TextLines(*region)[0];
  const kwRect before = line->Position();
  kwBlobRetrieverKS retriever;
  EXPECT_EQ(retriever.RunOnBBO(line), kStatusOk);
  EXPECT_EQ(line->GetChildren().Count(), 6);
  EXPECT_EQ(retriever.RunOnBBO(region), kStatusOk);
  ASSERT_EQ(region->GetChildren().Count(), 1);
  EXPECT_EQ(region->GetChildren().ItemAt(0), line);
  EXPECT_EQ(Box(line->Position()), Box(before));
  EXPECT_EQ(line->GetChildren().Count(), 6);
}

TEST_F(BlobRetrieverTest, BlobsJoinStartOrLeaveLines) {
  // One line of letters at x 50..220, baseline 100; the extra blobs are
  // checked by where they end up.
  struct Case {
    const char* what;
    int32_t left, top, right, bottom;
    int32_t lines, lineBlobs, lineRight;  // text lines, blobs of the first, its right edge
  } cases[] = {
      {"letter beyond the end on the baseline", 260, 70, 280, 100, 1, 7, 280},
      {"letter farther than a quarter inch", 310, 70, 330, 100, 2, 6, 220},
      {"small mark far away is dropped", 500, 150, 505, 160, 1, 6, 220},
      {"11 high far away starts a line", 500, 150, 510, 161, 2, 6, 220},
      {"10 high far away is dropped", 500, 150, 510, 160, 1, 6, 220},
      {"box area over 2000 starts no line", 500, 100, 541, 150, 1, 6, 220},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ink words(700, 300), extra(700, 300);
    Word(words, 50, 100, 6);
    extra.Fill(c.left, c.top, c.right, c.bottom);
    // Lines()'s blob finder would see the extra blob; it goes in afterwards.
    kwRegion* region = Lines(words);
    AddBlobs(extra, region);
    kwBlobRetrieverKS retriever;
    ASSERT_EQ(retriever.RunOnBBO(region), kStatusOk);
    EXPECT_EQ(Children(*region, BBO_BLOB).size(), 0u);
    std::vector<kwTextLine*> lines = TextLines(*region);
    ASSERT_EQ(static_cast<int32_t>(lines.size()), c.lines);
    EXPECT_EQ(lines[0]->GetChildren().Count(), c.lineBlobs);
    EXPECT_EQ(lines[0]->Position().right, c.lineRight);
    if (c.lines == 2) {
      EXPECT_EQ(lines[1]->GetChildren().Count(), 1);
      EXPECT_EQ(lines[1]->Position().left, c.left);
      EXPECT_EQ(lines[1]->GetBaseLine(), c.bottom);
    }
    Next();
  }
}

TEST_F(BlobRetrieverTest, BlobBridgingTwoLinesMergesThem) {
  Ink words(900, 300), extra(900, 300);
  Word(words, 50, 100, 5);
  Word(words, 330, 100, 5);
  extra.Fill(250, 70, 270, 100);
  kwRegion* region = Lines(words);
  ASSERT_EQ(TextLines(*region).size(), 2u);
  AddBlobs(extra, region);
  kwBlobRetrieverKS retriever;
  ASSERT_EQ(retriever.RunOnBBO(region), kStatusOk);
  std::vector<kwTextLine*> lines = TextLines(*region);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->GetChildren().Count(), 11);
  EXPECT_EQ(Box(lines[0]->Position()), Box(kwRect(70, 100, 50, 470)));
  EXPECT_EQ(region->GetChildren().Count(), 1);
}

TEST_F(BlobRetrieverTest, LargeBlobsBecomeImageRegions) {
  // Far from the line: 410 black pixels 10 high become a picture, 400 do
  // not; two blocks an eighth inch apart or closer make one picture.
  struct Case {
    const char* what;
    std::vector<kwRect> blocks;
    std::vector<kwRect> pictures;
  } cases[] = {
      {"401 and more", {kwRect(200, 210, 400, 441)}, {kwRect(200, 210, 400, 441)}},
      {"400", {kwRect(200, 210, 400, 440)}, {}},
      {"close blocks", {kwRect(150, 250, 300, 400), kwRect(150, 250, 430, 530)}, {kwRect(150, 250, 300, 530)}},
      {"blocks apart",
       {kwRect(150, 250, 300, 400), kwRect(150, 250, 440, 540)},
       {kwRect(150, 250, 300, 400), kwRect(150, 250, 440, 540)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ink words(700, 400), extra(700, 400);
    Word(words, 50, 60, 4);
    for (const kwRect& b : c.blocks) extra.Fill(b.left, b.top, b.right, b.bottom);
    kwRegion* region = Lines(words);
    AddBlobs(extra, region);
    kwBlobRetrieverKS retriever;
    ASSERT_EQ(retriever.RunOnBBO(region), kStatusOk);
    EXPECT_EQ(Children(*region, BBO_BLOB).size(), 0u);
    ASSERT_EQ(TextLines(*region).size(), 1u);
    EXPECT_EQ(TextLines(*region)[0]->GetChildren().Count(), 4);
    std::vector<kwRegion*> pictures = Images(*region);
    ASSERT_EQ(pictures.size(), c.pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_EQ(Box(pictures[i]->Position()), Box(c.pictures[i])) << i;
      EXPECT_EQ(Box(pictures[i]->GetArea()->GetBox()), Box(c.pictures[i])) << i;
      EXPECT_NE(pictures[i]->GetBitmap(), 0);
    }
    Next();
  }
}

TEST_F(BlobRetrieverTest, ImageRegionSwallowsWhatOverlapsItOnly) {
  // A picture region on the page; a mark sharing its right edge stays out
  // (and is dropped), one overlapping it by a pixel grows it.
  for (int32_t markLeft : {300, 299}) {
    SCOPED_TRACE(markLeft);
    Ink words(700, 400), extra(700, 400);
    extra.Fill(markLeft, 150, markLeft + 5, 155);
    kwRegion* region = Lines(words);
    AddBlobs(extra, region);
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    auto* picture = new (PoolGlobals().bbPool) kwRegion(BBO_IMAGE_REGION, kwRect(100, 200, 200, 300));
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    ASSERT_TRUE(TheBlackboard().AddChild(picture, region));
    kwBlobRetrieverKS retriever;
    ASSERT_EQ(retriever.RunOnBBO(region), kStatusOk);
    std::vector<kwRegion*> pictures = Images(*region);
    ASSERT_EQ(pictures.size(), 1u);
    const kwRect expected(100, 200, 200, static_cast<int16_t>(markLeft == 300 ? 300 : 304));
    EXPECT_EQ(Box(pictures[0]->Position()), Box(expected));
    EXPECT_EQ(Box(pictures[0]->GetArea()->GetBox()), Box(expected));
    EXPECT_EQ(region->GetChildren().Count(), 1);
    Next();
  }
}

TEST_F(BlobRetrieverTest, LineCrossingAPictureIsSplitAtIt) {
  // Letters from x 50 to 1520 on baseline 200; a 300 x 350 picture over
  // x 600..900. The parts more than an inch and four line heights beyond
  // it stay lines with their letters; the middle goes into the picture.
  Ink words(1600, 500), extra(1600, 500);
  Word(words, 50, 200, 50);
  extra.Fill(600, 50, 900, 400);
  kwRegion* region = Lines(words);
  ASSERT_EQ(TextLines(*region).size(), 1u);
  const int16_t baseline = TextLines(*region)[0]->GetBaseLine();
  AddBlobs(extra, region);
  kwBlobRetrieverKS retriever;
  ASSERT_EQ(retriever.RunOnBBO(region), kStatusOk);
  std::vector<kwTextLine*> lines = TextLines(*region);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Box(lines[0]->Position()), Box(kwRect(170, 200, 50, 580)));
  EXPECT_EQ(lines[0]->GetChildren().Count(), 18);
  EXPECT_EQ(Box(lines[1]->Position()), Box(kwRect(170, 200, 920, 1540)));
  EXPECT_EQ(lines[1]->GetChildren().Count(), 21);
  EXPECT_EQ(lines[0]->GetBaseLine(), baseline);
  EXPECT_EQ(lines[1]->GetBaseLine(), baseline);
  std::vector<kwRegion*> pictures = Images(*region);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(Box(pictures[0]->Position()), Box(kwRect(50, 400, 590, 910)));
  EXPECT_EQ(Children(*region, BBO_BLOB).size(), 0u);
}

TEST_F(BlobRetrieverTest, GraphicRegionKeepsOnlyInkyLinesAsPictures) {
  // In a graphic region a line of its own of 400 black pixels goes, one of
  // 401 becomes an IMAGE_REGION clipped to the region's area.
  for (int32_t extraPixel : {0, 1}) {
    SCOPED_TRACE(extraPixel);
    Ink words(700, 400), extra(700, 400);
    extra.Fill(100, 100, 120, 120);
    if (extraPixel) extra.Set(120, 100);
    kwRegion* region = Lines(words);
    ASSERT_EQ(region->SetType(BBO_GRAPHIC_REGION), kStatusOk);
    ASSERT_EQ(region->GetArea()->SubtractRect(kwRect(0, 110, 0, 700)), kStatusOk);
    AddBlobs(extra, region);
    kwBlobRetrieverKS retriever;
    ASSERT_EQ(retriever.RunOnBBO(region), kStatusOk);
    EXPECT_EQ(TextLines(*region).size(), 0u);
    EXPECT_EQ(Children(*region, BBO_BLOB).size(), 0u);
    std::vector<kwRegion*> pictures = Images(*region);
    ASSERT_EQ(pictures.size(), static_cast<size_t>(extraPixel));
    if (extraPixel) {
      EXPECT_EQ(Box(pictures[0]->Position()), Box(kwRect(100, 120, 100, 121)));
      EXPECT_EQ(Box(pictures[0]->GetArea()->GetBox()), Box(kwRect(110, 120, 100, 121)));
    }
    Next();
  }
}

TEST_F(BlobRetrieverTest, FailedAllocationsLoseNoLetter) {
  // Whatever allocation fails, the run ends with 9011 or succeeds; every
  // letter is still under the region, directly or in a line, and the
  // picture is there as its blob or as an image region.
  int32_t failed = 0;
  Status last = kStatusOk;
  for (int32_t n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    Ink words(900, 300), extra(900, 300);
    Word(words, 50, 100, 5);
    Word(words, 330, 100, 5);
    extra.Fill(250, 70, 270, 100);
    extra.Fill(600, 150, 612, 162);
    extra.Fill(700, 180, 800, 280);
    kwRegion* region = Lines(words);
    AddBlobs(extra, region);
    kwBlobRetrieverKS retriever;
    PoolFailNthAllocation(PoolGlobals().bbPool, n);
    const Status s = retriever.RunOnBBO(region);
    PoolFailNthAllocation(PoolGlobals().bbPool, 0);
    ASSERT_TRUE(s == kStatusOk || s == kStatusNoMemory) << s;
    int32_t letters = 0, pictures = static_cast<int32_t>(Images(*region).size());
    for (kwBBO* b : Children(*region, BBO_BLOB))
      ++(static_cast<kwBlob*>(b)->CountBitsSet() < 1000 ? letters : pictures);
    for (kwTextLine* l : TextLines(*region)) letters += l->GetChildren().Count();
    EXPECT_EQ(letters, 12);
    EXPECT_EQ(pictures, 1);
    if (s != kStatusOk) ++failed;
    last = s;
    Next();
  }
  // The last runs need fewer allocations than they were let have.
  EXPECT_EQ(last, kStatusOk);
  EXPECT_GT(failed, 5);
}

}  // namespace

namespace {

// Whether a rectangle of the set holds the pixel.
bool Covers(kwRectSet& set, int32_t y, int32_t x) {
  for (int32_t i = 0; i < set.GetCount(); ++i) {
    const kwRect& r = *set.GetAt(i);
    if (r.top <= y && y < r.bottom && r.left <= x && x < r.right) return true;
  }
  return false;
}

TEST_F(BlobRetrieverTest, ClearAroundRectCutsUpToTheImageInEightDirections) {
  // The rectangle 400..500 both ways with an image rectangle above, below,
  // left and right of it: the free space between goes, the rectangle and
  // the image stay, and so does everything beyond the image.
  PoolGlobals().lastPool = PoolGlobals().bbPool;
  kwRectSet target, image;
  ASSERT_EQ(target.AssignRect(kwRect(0, 1000, 0, 1000)), kStatusOk);
  for (const kwRect& r : {kwRect(100, 200, 300, 700), kwRect(800, 900, 300, 700), kwRect(300, 600, 100, 200),
                          kwRect(300, 600, 800, 900)})
    ASSERT_EQ(image.AddCopy(r), kStatusOk);
  ASSERT_EQ(kwBlobRetrieverKS::ClearAroundRect(target, image, kwRect(400, 500, 400, 500)), kStatusOk);
  struct Point {
    int32_t y, x;
    bool kept;
  } points[] = {
      {450, 450, true},  {300, 450, false}, {600, 450, false}, {450, 300, false}, {450, 700, false},
      {300, 300, false}, {300, 700, false}, {700, 300, false}, {700, 700, false}, {150, 450, true},
      {850, 450, true},  {450, 150, true},  {450, 850, true},  {50, 50, true},    {950, 950, true},
      {199, 450, true},  {200, 450, false}, {799, 450, false}, {800, 450, true},
  };
  for (const Point& p : points) EXPECT_EQ(Covers(target, p.y, p.x), p.kept) << p.y << "," << p.x;
}

TEST_F(BlobRetrieverTest, TallStrokeOnARuleBecomesAGraphicLine) {
  // A 3 wide stroke crossing a horizontal rule: 31 rows make a graphic
  // line of width 3, 30 rows a text line of its own.
  for (int32_t rows : {31, 30}) {
    SCOPED_TRACE(rows);
    Ink words(700, 400), extra(700, 400);
    extra.Fill(300, 185, 303, 185 + rows);
    kwRegion* region = Lines(words);
    AddBlobs(extra, region);
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    auto* rule = new (PoolGlobals().bbPool) kwGrLine(BBO_GRAPHIC_LINE, kwRect(200, 203, 100, 600));
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    ASSERT_TRUE(TheBlackboard().AddChild(rule, region));
    kwBlobRetrieverKS retriever;
    ASSERT_EQ(retriever.RunOnBBO(region), kStatusOk);
    std::vector<kwBBO*> rules = Children(*region, BBO_GRAPHIC_LINE);
    EXPECT_EQ(Children(*region, BBO_BLOB).size(), 0u);
    if (rows == 31) {
      ASSERT_EQ(rules.size(), 2u);
      kwBBO* stroke = rules[0] == rule ? rules[1] : rules[0];
      EXPECT_EQ(Box(stroke->Position()), Box(kwRect(185, 216, 300, 303)));
      EXPECT_EQ(static_cast<kwGrLine*>(stroke)->GetWidth(), 3);
      EXPECT_EQ(stroke->GetChildren().Count(), 1);
      EXPECT_EQ(TextLines(*region).size(), 0u);
    } else {
      EXPECT_EQ(rules.size(), 1u);
      ASSERT_EQ(TextLines(*region).size(), 1u);
      EXPECT_EQ(TextLines(*region)[0]->GetChildren().Count(), 1);
    }
    Next();
  }
}

TEST_F(BlobRetrieverTest, RulesOnAPictureJoinItUnlessTextNeedsThem) {
  // A 300 x 300 picture at x 600..900, y 100..400 with a rule across its
  // edge: a thick rule joins it; a thin one with a line of text within a
  // line height stays, and so does a vertical rule with text within an
  // inch beside it; in a graphic region no rule joins.
  struct Case {
    const char* what;
    int32_t type;
    kwRect rule;
    int16_t width;
    bool text;  // letters at x 1000..1190 under y 400..430 (horizontal) or at y 150..180 (vertical)
    bool joins;
    kwRect picture;
  } cases[] = {
      {"thick rule", BBO_TEXT_REGION, kwRect(390, 400, 500, 1200), 10, true, true, kwRect(100, 400, 500, 1200)},
      {"thin rule by text", BBO_TEXT_REGION, kwRect(390, 392, 500, 1200), 2, true, false, kwRect(100, 400, 600, 900)},
      {"thin rule alone", BBO_TEXT_REGION, kwRect(390, 392, 500, 1200), 2, false, true, kwRect(100, 400, 500, 1200)},
      {"vertical rule by text", BBO_TEXT_REGION, kwRect(50, 450, 895, 898), 3, true, false,
       kwRect(100, 400, 600, 900)},
      {"vertical rule alone", BBO_TEXT_REGION, kwRect(50, 450, 895, 898), 3, false, true, kwRect(50, 450, 600, 900)},
      {"graphic region", BBO_GRAPHIC_REGION, kwRect(390, 400, 500, 1200), 10, false, false,
       kwRect(100, 400, 600, 900)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ink words(1400, 600), extra(1400, 600);
    const bool vertical = c.rule.bottom - c.rule.top > c.rule.right - c.rule.left;
    if (c.text) Word(words, 1000, vertical ? 180 : 430, 7);
    extra.Fill(600, 100, 900, 400);
    kwRegion* region = Lines(words);
    ASSERT_EQ(region->SetType(c.type), kStatusOk);
    AddBlobs(extra, region);
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    auto* rule = new (PoolGlobals().bbPool) kwGrLine(BBO_GRAPHIC_LINE, c.rule);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    rule->SetLine(kwPoint(c.rule.top, c.rule.left), kwPoint(c.rule.bottom, c.rule.right), c.width);
    ASSERT_TRUE(TheBlackboard().AddChild(rule, region));
    kwBlobRetrieverKS retriever;
    ASSERT_EQ(retriever.RunOnBBO(region), kStatusOk);
    EXPECT_EQ(Children(*region, BBO_GRAPHIC_LINE).size(), c.joins ? 0u : 1u);
    std::vector<kwRegion*> pictures = Images(*region);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(Box(pictures[0]->Position()), Box(c.picture));
    if (c.type == BBO_TEXT_REGION) {
      ASSERT_EQ(TextLines(*region).size(), c.text ? 1u : 0u);
      if (c.text) EXPECT_EQ(TextLines(*region)[0]->GetChildren().Count(), 7);
    }
    Next();
  }
}

TEST_F(BlobRetrieverTest, BlobLeftOfASlopedLineMovesItsBaselineAlongTheSlope) {
  Ink words(700, 300), extra(700, 300);
  Word(words, 50, 100, 6);
  extra.Fill(10, 70, 30, 100);
  kwRegion* region = Lines(words);
  ASSERT_EQ(TextLines(*region).size(), 1u);
  kwTextLine* line = TextLines(*region)[0];
  line->SetSlant({100, 10});
  const int16_t before = line->GetBaseLine();
  AddBlobs(extra, region);
  kwBlobRetrieverKS retriever;
  ASSERT_EQ(retriever.RunOnBBO(region), kStatusOk);
  ASSERT_EQ(TextLines(*region).size(), 1u);
  EXPECT_EQ(TextLines(*region)[0], line);
  EXPECT_EQ(line->GetChildren().Count(), 7);
  EXPECT_EQ(Box(line->Position()), Box(kwRect(70, 100, 10, 220)));
  EXPECT_EQ(line->GetBaseLine(), before - 4);
}

}  // namespace
