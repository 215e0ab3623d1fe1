// Output coordinates: scaling to 1/1200 inch, the 8-pixel alignment of
// region areas at the page's edge, straight graphic lines, rule-like blocks
// shifted, and the objects that get no output position.
#include "recognizer/layout/structure/analyzer/outputcoords.h"

#include "recognizer/framework/graphics.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/layout/structure/analyzer/analyzerfixture.h"

namespace {

using OutputCoordsTest = AnalyzerTest;

TEST_F(OutputCoordsTest, LinesWordsAndCharacters) {
  // The region reaches down to 200 but its only line ends at 130, so the expected bottom of 520
  // shows that the output box follows the line.
  kwRegion* r = Region(kwRect(100, 200, 100, 1000));
  kwTextLine* l = Line(r, kwRect(100, 130, 100, 1000));
  l->SetBaseLine(125);
  KW_WORD* w = Word(l, kwRect(100, 130, 100, 400), "word");
  KW_WORD* empty = Word(l, kwRect(100, 130, 500, 700), "");
  KW_WORD* unread = Word(l, kwRect(100, 130, 800, 900), nullptr);
  ASSERT_EQ(IdealizeCoordinates(*page_, *page_, 300, 300), kStatusOk);
  // 30 pixels at 300 dpi, with 4 units to the pixel.
  EXPECT_EQ(l->GetLocationRect().bottom - l->GetLocationRect().top, 120);
  EXPECT_EQ(l->GetBaselineUnits(), 500);
  EXPECT_TRUE(w->extent.SameEdges(kwRect(400, 520, 400, 1600)));
  // Skipped words are never written to, so their extent still equals a default rectangle.
  EXPECT_TRUE(empty->extent.SameEdges(kwRect()));
  EXPECT_TRUE(unread->extent.SameEdges(kwRect()));
  EXPECT_TRUE(r->GetLocationRect().SameEdges(kwRect(400, 520, 400, 4000)));
  EXPECT_TRUE(page_->outputBox.SameEdges(kwRect(0, 13200, 0, 10200)));
  // Characters are never placed, and have no output field to place them in: their word is.
  EXPECT_TRUE(SkipForOutput(*w->GetChildren().ItemAt(0)));
}

// The rows at 7 dpi do not divide evenly: 1200 / 7 is 171.43 and 3600 / 7 is 514.29. At 1200 dpi a
// pixel is one unit and the value passes through unchanged.
TEST_F(OutputCoordsTest, BaselineRoundsToNearest) {
  struct Row {
    int32_t y;
    int16_t dpi, units;
  } rows[] = {{125, 300, 500}, {1, 7, 171}, {3, 7, 514}, {3300, 300, 13200}, {2, 1200, 2}};
  for (const Row& r : rows) EXPECT_EQ(ToOutputY(r.y, r.dpi), r.units) << r.y << "/" << r.dpi;
}

TEST_F(OutputCoordsTest, RegionEdgesAlignToEightPixels) {
  // In the third row 13 would round up to 16, past the page's right of 15, so 8 is expected. The
  // fourth row is already aligned and must not move.
  struct Row {
    int16_t pageRight, left, right, wantLeft, wantRight;
  } rows[] = {{2550, 13, 40, 8, 40}, {2550, 0, 13, 0, 16}, {15, 0, 13, 0, 8}, {2550, 16, 24, 16, 24}, {2550, 0, 1001, 0, 1008}};
  for (const Row& row : rows) {
    // Each row needs its own page because the page's right edge is part of the case.
    kwPageBBO* page = NewPage(kwRect(0, 3300, 0, row.pageRight), 300);
    kwRegion* image = Region(kwRect(10, 50, row.left, row.right), BBO_IMAGE_REGION, page);
    ASSERT_EQ(IdealizeCoordinates(*page, *page, 300, 300), kStatusOk);
    const kwRect* a = image->GetArea()->GetAt(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->left, row.wantLeft) << row.pageRight << " " << row.left;
    EXPECT_EQ(a->right, row.wantRight) << row.pageRight << " " << row.right;
  }
}

TEST_F(OutputCoordsTest, GraphicLinesComeOutStraightAndRulesKeepTheirSize) {
  auto* rule = new (PoolGlobals().bbPool) kwGrLine(BBO_GRAPHIC_LINE, kwRect(100, 106, 100, 1100));
  // Points are given y first: this line drops 4 pixels over a run of 1000, so it counts as
  // horizontal and both ends take y 102.
  rule->SetLine(kwPoint(100, 100), kwPoint(104, 1100), 4);
  ASSERT_TRUE(TheBlackboard().AddChild(rule, page_));
  auto* post = new (PoolGlobals().bbPool) kwGrLine(BBO_GRAPHIC_LINE, kwRect(100, 1100, 100, 110));
  // The same slant turned upright: x drifts by 3 while y runs 1000, so x is levelled instead.
  post->SetLine(kwPoint(100, 100), kwPoint(1100, 103), 4);
  ASSERT_TRUE(TheBlackboard().AddChild(post, page_));
  auto* bar = new (PoolGlobals().bbPool) kwGrBlock(BBO_GRAPHIC_BLOCK, kwRect(200, 220, 100, 500));
  ASSERT_TRUE(TheBlackboard().AddChild(bar, page_));
  ASSERT_EQ(IdealizeCoordinates(*page_, *page_, 300, 300), kStatusOk);
  EXPECT_EQ(rule->outputStart.y, rule->outputEnd.y);
  EXPECT_EQ(rule->outputStart.y, 408);  // (100 + 104 + 1) / 2 = 102, times 4
  EXPECT_EQ(rule->outputWidth, 16);
  // Across the line, 408 less 8 and 1 is 399, and 408 plus 8 and 1 is 417. Along it, 400 and 4400
  // each move out by 1.
  EXPECT_TRUE(rule->outputBox.SameEdges(kwRect(399, 417, 399, 4401)));
  EXPECT_EQ(post->outputStart.x, post->outputEnd.x);
  EXPECT_EQ(post->outputStart.x, 408);  // (100 + 103 + 1) / 2 = 102, times 4
  // At 20 by 400 pixels the bar is beyond four to one, so it is shifted and each edge is simply
  // multiplied by 4.
  EXPECT_TRUE(bar->extent.SameEdges(kwRect(800, 880, 400, 2000)));
}

}  // namespace
