// TEXT_LINE_FINDER on blobs found in drawn pictures: grouping, gaps and
// MONOSPACE, the filter and wide flat blobs, dissolved lines, the common
// slant and strictly increasing sort values; merge costs and the reading
// order on records made by hand.
#include "recognizer/layout/lines/textlinefinder.h"

#include "recognizer/layout/lines/blobfixture.h"
#include "recognizer/layout/lines/textline.h"

namespace {

class TextLineFinderTest : public BlobFinderTest {
 protected:
  // Blobs, then lines, on a 300 dpi picture; the region.
  kwRegion* FindLines(const Ink& ink, kwTextLineFinderKS* finder = nullptr) {
    BitmapHandle image = Image(ink);
    kwRect all(0, static_cast<int16_t>(ink.height), 0, static_cast<int16_t>(ink.width));
    kwRegion* region = Region(image, all, all, 10);
    kwBlobFinderKS blobs;
    blobs.SetParameter(kParamBlobMinArea, 1);
    EXPECT_EQ(blobs.RunOnBBO(region), kStatusOk);
    kwTextLineFinderKS own;
    EXPECT_EQ((finder ? finder : &own)->RunOnBBO(region), kStatusOk);
    return region;
  }
  void Next() {
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    BFreeAll(0);
  }
  static std::vector<kwTextLine*> Lines(const kwBBO& region) {
    std::vector<kwTextLine*> out;
    for (kwBBO* b : Children(region, BBO_TEXT_LINE)) out.push_back(static_cast<kwTextLine*>(b));
    return out;
  }
  // A word of n letters 20 x 30 at pitch 30 from x, bottom at the baseline.
  static void Word(Ink& ink, int32_t x, int32_t baseline, int32_t n) {
    for (int32_t i = 0; i < n; ++i) ink.Fill(x + 30 * i, baseline - 30, x + 30 * i + 20, baseline);
  }
};

TEST_F(TextLineFinderTest, TextLineGapIsKeptWithinItsRange) {
  struct Case {
    int32_t value, stored;
  } cases[] = {{0, 9}, {5, 9}, {9, 9}, {40, 40}, {192, 192}, {500, 192}, {-1, 192}};
  for (const Case& c : cases) {
    kwTextLineFinderKS finder;
    EXPECT_EQ(finder.SetParameter(kParamTextLineGap, c.value), kStatusOk);
    EXPECT_EQ(finder.GetTextLineGap(), c.stored) << c.value;
  }
  kwTextLineFinderKS finder;
  EXPECT_EQ(finder.SetParameter(3, 1), kStatusWrongObject);
  EXPECT_EQ(finder.RunOnBBO(nullptr), kStatusWrongObject);
}

TEST_F(TextLineFinderTest, RegionWithoutBlobsKeepsItsChildren) {
  Ink ink(100, 100);
  BitmapHandle image = Image(ink);
  kwRegion* region = Region(image, kwRect(0, 100, 0, 100), kwRect(0, 100, 0, 100), 10);
  ASSERT_TRUE(TheBlackboard().AddChild(new kwBBO(BBO_NOISE, kwRect(10, 20, 10, 20)), region));
  kwTextLineFinderKS finder;
  EXPECT_EQ(finder.RunOnBBO(page_), kStatusWrongObject);
  ASSERT_EQ(finder.RunOnBBO(region), kStatusOk);
  EXPECT_EQ(region->GetChildren().Count(), 1);
  EXPECT_EQ(Lines(*region).size(), 0u);
}

TEST_F(TextLineFinderTest, LinesOfWordsWithTheirDotsAndDescenders) {
  // Two lines of two words; a period on the first baseline, a descender
  // that starts left of the second line's first letter.
  Ink ink(800, 300);
  Word(ink, 100, 100, 5);
  Word(ink, 300, 100, 5);
  ink.Fill(450, 96, 454, 100);
  Word(ink, 101, 200, 4);
  ink.Fill(100, 185, 115, 215);
  Word(ink, 260, 200, 6);
  kwRegion* region = FindLines(ink);
  std::vector<kwTextLine*> lines = Lines(*region);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0]->Position().SameEdges(kwRect(70, 100, 100, 454)));
  EXPECT_EQ(lines[0]->GetChildren().Count(), 11);
  EXPECT_EQ(lines[0]->GetBaseLine(), 100);
  // The left edge is the first blob's (in blob order the descender comes after the letter).
  EXPECT_EQ(lines[1]->GetChildren().Count(), 10);
  EXPECT_EQ(lines[1]->GetBaseLine(), 200);
  EXPECT_EQ(Children(*region, BBO_BLOB).size(), 0u);
  // Sort values strictly increasing, none 0.
  EXPECT_LT(0, lines[0]->sortValue);
  EXPECT_LT(lines[0]->sortValue, lines[1]->sortValue);
  EXPECT_EQ(lines[0]->GetProjLength(), 354);
}

TEST_F(TextLineFinderTest, MonospaceKeepsWideGapsInOneLine) {
  // Words four x-heights apart.
  for (int32_t monospace : {0, 1}) {
    KSGlobals().monospace = monospace;
    Ink ink(900, 200);
    Word(ink, 100, 100, 5);
    Word(ink, 100 + 150 - 10 + 120, 100, 5);
    kwRegion* region = FindLines(ink);
    EXPECT_EQ(Lines(*region).size(), monospace ? 1u : 2u) << monospace;
    Next();
  }
}

TEST_F(TextLineFinderTest, UnderlinesBarsAndShortLinesGoBackToTheRegion) {
  struct Case {
    const char* name;
    kwRect blob;  // t, b, l, r
    size_t lines;
  } cases[] = {
      {"a thin line 2 high and 14 long", kwRect(100, 102, 100, 114), 0},
      {"2 high and 15 long", kwRect(100, 102, 100, 115), 1},
      {"2 high and 24 long", kwRect(100, 102, 100, 124), 1},
      {"2 high and 25 long", kwRect(100, 102, 100, 125), 0},
      {"a rule 200 x 8", kwRect(100, 108, 100, 300), 0},
      {"a block 50 x 10", kwRect(100, 110, 100, 150), 0},
      {"a solid 30 x 20", kwRect(100, 120, 100, 130), 0},
      {"a ring 20 x 30", kwRect(100, 130, 100, 120), 1},
  };
  for (const Case& c : cases) {
    Ink ink(400, 200);
    ink.Fill(c.blob.left, c.blob.top, c.blob.right, c.blob.bottom);
    if (c.lines && c.blob.bottom - c.blob.top > 20)
      for (int32_t y = c.blob.top + 4; y < c.blob.bottom - 4; ++y)
        for (int32_t x = c.blob.left + 4; x < c.blob.right - 4; ++x) ink.Set(x, y, false);
    kwRegion* region = FindLines(ink);
    EXPECT_EQ(Lines(*region).size(), c.lines) << c.name;
    EXPECT_EQ(Children(*region, BBO_BLOB).size(), 1 - c.lines) << c.name;
    Next();
  }
  // An underline under a word stays with the region.
  Ink ink(600, 200);
  Word(ink, 100, 100, 8);
  ink.Fill(100, 103, 330, 106);
  kwRegion* region = FindLines(ink);
  ASSERT_EQ(Lines(*region).size(), 1u);
  std::vector<kwBBO*> loose = Children(*region, BBO_BLOB);
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_TRUE(loose[0]->Position().SameEdges(kwRect(103, 106, 100, 330)));
}

TEST_F(TextLineFinderTest, LinesShareTheCommonSlant) {
  // Two lines going down 1 pixel every 80: letters stepped down.
  Ink ink(2100, 400);
  for (int32_t line = 0; line < 2; ++line)
    for (int32_t i = 0; i < 50; ++i) {
      int32_t x = 40 * i, bottom = 100 + 150 * line + x / 80;
      ink.Fill(x, bottom - 30, x + 20, bottom);
    }
  kwRegion* region = FindLines(ink);
  std::vector<kwTextLine*> lines = Lines(*region);
  ASSERT_EQ(lines.size(), 2u);
  for (kwTextLine* l : lines) {
    const int32_t w = l->Position().right - l->Position().left;
    EXPECT_EQ(l->GetSlant().run, w);
    EXPECT_NEAR(l->GetSlant().rise, w / 80, 2);
    EXPECT_NEAR(l->GetBaseLine(), l == lines[0] ? 100 : 250, 2);
  }
  EXPECT_EQ(lines[0]->GetSlant().rise * lines[1]->GetSlant().run, lines[1]->GetSlant().rise * lines[0]->GetSlant().run);
}

// Records made by hand for the cost and the order.
LineRecord Record(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t count) {
  return LineRecord{nullptr, left, top, right, bottom, top, bottom, bottom, top, bottom, bottom, 0, count, nullptr};
}

TEST_F(TextLineFinderTest, MergeCosts) {
  kwTextLineFinderKS finder;
  finder.SetResolution(300, 300);
  const LineRecord line = Record(100, 100, 600, 130, 20);
  struct Case {
    const char* name;
    LineRecord fragment;
    int16_t cost;
  } cases[] = {
      {"a tiny fragment inside the line", Record(300, 110, 302, 112, 0), 0},
      {"a tiny fragment outside it", Record(300, 140, 302, 142, 0), kNoMerge},
      {"taller than the line and a sixteenth inch", Record(300, 90, 310, 150, 0), kNoMerge},
      {"a letter just right of the line", Record(610, 100, 630, 130, 0), 10},
      {"a letter far right, of many blobs", Record(900, 100, 1500, 130, 9), kNoMerge},
      {"a letter far left", Record(0, 100, 20, 130, 0), kNoMerge},
  };
  for (const Case& c : cases) EXPECT_EQ(finder.MergeCost(c.fragment, line), c.cost) << c.name;
}

TEST_F(TextLineFinderTest, ReadingOrderOfLines) {
  kwTextLine* a = new (PoolGlobals().bbPool) kwTextLine(BBO_TEXT_LINE, kwRect(100, 130, 100, 600));
  kwTextLine* b = new (PoolGlobals().bbPool) kwTextLine(BBO_TEXT_LINE, kwRect(100, 130, 100, 600));
  for (kwTextLine* l : {a, b}) l->SetProjHeight(30), l->SetSlant({500, 0});
  LineRecord ra = Record(100, 100, 600, 130, 5), rb = Record(100, 100, 600, 130, 5);
  ra.line = a, rb.line = b;
  // One row, same left edge and slant: the serial decides.
  EXPECT_TRUE(kwTextLineFinderKS::LineBefore(ra, rb));
  EXPECT_FALSE(kwTextLineFinderKS::LineBefore(rb, ra));
  // A whole line lower, or higher.
  rb.firstTop = 160;
  EXPECT_TRUE(kwTextLineFinderKS::LineBefore(ra, rb));
  EXPECT_FALSE(kwTextLineFinderKS::LineBefore(rb, ra));
  // On one row, to the right.
  rb.firstTop = 102, rb.left = 700;
  EXPECT_TRUE(kwTextLineFinderKS::LineBefore(ra, rb));
  EXPECT_FALSE(kwTextLineFinderKS::LineBefore(rb, ra));
  delete a;
  delete b;
}

}  // namespace
