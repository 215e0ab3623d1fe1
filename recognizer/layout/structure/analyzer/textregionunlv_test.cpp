// PAGE_TEXT_REGION_UNLV: text regions rebuilt upright on columns of 8 and
// numbered, the page's other children kept, overlaps without ink settled.
#include "recognizer/layout/structure/analyzer/textregionunlv.h"

#include "recognizer/layout/structure/analyzer/analyzerfixture.h"

namespace {

using UNLVTest = AnalyzerTest;

TEST_F(UNLVTest, RegionsRebuiltOnColumnsOfEightAndNumberedFromZero) {
  Region(kwRect(100, 300, 13, 17));
  Region(kwRect(400, 500, 16, 1000));
  Region(kwRect(3000, 3400, 2540, 2549));  // past the page's bottom; right clamped to the page
  kwRegion* picture = Region(kwRect(600, 700, 100, 200), BBO_IMAGE_REGION);
  kwTextRegionUNLVKS ks;
  EXPECT_EQ(std::string(ks.GetClassName()), "kwTextRegionUNLVKS_CLASS");
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  std::vector<std::vector<int16_t>> got;
  for (kwBBO* b : OfType(*page_, BBO_TEXT_REGION)) {
    auto* r = dynamic_cast<kwRegion*>(b);
    got.push_back({r->readingOrder, b->Position().top, b->Position().bottom, b->Position().left, b->Position().right});
    EXPECT_EQ(r->slant.run, b->Position().right - b->Position().left);
    EXPECT_EQ(r->slant.rise, 0);
  }
  EXPECT_EQ(got, (std::vector<std::vector<int16_t>>{
                     {0, 100, 300, 8, 24}, {1, 400, 500, 16, 1000}, {2, 3000, 3300, 2536, 2550}}));
  // The page's other children are attached again after the rebuild.
  EXPECT_TRUE(page_->GetChildren().HasMember(*picture));
  EXPECT_EQ(picture->GetParent(), page_);
  EXPECT_EQ(ks.RunOnBBO(picture), kStatusWrongObject);
}

// On a page whose transform holds a slope of 10 in 1000, each corner moves
// by the skew before the edges are averaged: the top corners of 1000 to 1020
// and 1010, the bottom ones to 1220 and 1210, the left ones to 510 and 512,
// the right ones to 1510 and 1512.
TEST_F(UNLVTest, CornersShiftedByThePageSkewBeforeAveraging) {
  page_->Transform().Set(true, true, 1, 3300, 2550, kwRect(0, 3300, 0, 2550), kwSlope(1000, 10));
  Region(kwRect(1000, 1200, 500, 1500));
  kwTextRegionUNLVKS ks;
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  std::vector<kwBBO*> regions = OfType(*page_, BBO_TEXT_REGION);
  ASSERT_EQ(regions.size(), 1u);
  const kwRect& b = regions[0]->Position();
  EXPECT_EQ((std::vector<int16_t>{b.top, b.bottom, b.left, b.right}), (std::vector<int16_t>{1015, 1215, 504, 1512}));
}

TEST_F(UNLVTest, AnInklessOverlapStaysWithTheFirstRegion) {
  // A blank page image to trace the overlap in.
  BitmapHandle blank = 0;
  ASSERT_EQ(BCreate(2550, 3300, 1, &blank), kStatusOk);
  BSetXRes(blank, 300);
  BSetYRes(blank, 300);
  page_->SetResolution(blank, kScannedImage);
  Region(kwRect(100, 300, 100, 500));
  Region(kwRect(200, 400, 300, 700));
  Region(kwRect(1000, 1100, 100, 500));  // apart: left as rebuilt
  kwTextRegionUNLVKS ks;
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  std::vector<kwBBO*> regions = OfType(*page_, BBO_TEXT_REGION);
  ASSERT_EQ(regions.size(), 3u);
  kwRectSet* first = dynamic_cast<kwRegion*>(regions[0])->GetArea();
  kwRectSet* second = dynamic_cast<kwRegion*>(regions[1])->GetArea();
  // Columns 96 to 504 and 296 to 704 once widened to multiples of 8.
  EXPECT_EQ(first->SummedArea(), 200 * 408);
  EXPECT_EQ(second->SummedArea(), 200 * 408 - 100 * 208);
  EXPECT_FALSE(first->IntersectsSet(*second));
  EXPECT_EQ(dynamic_cast<kwRegion*>(regions[2])->GetArea()->SummedArea(), 100 * 408);
}

}  // namespace
