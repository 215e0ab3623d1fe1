// Text regions split at the bounds of shaded boxes.
#include <algorithm>
#include <utility>

#include "recognizer/framework/graphics.h"
#include "recognizer/layout/structure/analyzer/analyzerfixture.h"

namespace {

constexpr int32_t kBlue = 0x2040C0;

class BoxBoundsTest : public AnalyzerTest {
 public:
  // The analyzer's lists come from the page's pool: they go before it.
  void TearDown() override {
    ks_.FreeWorkLists();
    AnalyzerTest::TearDown();
  }
  kwGrBlock* Box(const kwRect& r, int32_t value, int32_t tag = 0) {
    kwGrBlock* g = kwGrBlock::CreateWithData(BBO_GRAPHIC_BLOCK, r, value);
    g->blockValue = tag;
    EXPECT_TRUE(TheBlackboard().AddChild(g, page_));
    return g;
  }
  // The stage run over the page as it stands; the regions it left, by type, in reading order.
  void Run() {
    ks_.SetPage(page_, 300, 300);
    ASSERT_EQ(ks_.MakeWorkLists(), kStatusOk);
    ks_.FillWorkLists();
    ASSERT_EQ(ks_.RejectTextRegionsBounds(), kStatusOk);
  }
  // Each region of the type on the page: its reading order and its lines.
  std::vector<std::pair<int16_t, std::vector<kwBBO*>>> Regions(int32_t type) {
    std::vector<std::pair<int16_t, std::vector<kwBBO*>>> out;
    for (kwBBO* b : OfType(*page_, type))
      out.push_back({dynamic_cast<kwRegion*>(b)->readingOrder, Members(b->GetChildren())});
    std::sort(out.begin(), out.end());
    return out;
  }
  kwPageStructureAnalyzerKS ks_;
};

TEST_F(BoxBoundsTest, ARegionInOneBoxOrInNoneIsLeftAlone) {
  Box(kwRect(50, 200, 50, 500), kBlue);
  Box(kwRect(200, 500, 50, 500), kBlue);  // touching, of the same value and tag: one block
  kwRegion* inside = Region(kwRect(100, 400, 100, 400));
  kwBBO* a = Line(inside, kwRect(100, 130, 100, 400));
  kwBBO* b = Line(inside, kwRect(300, 330, 100, 400));
  kwRegion* outside = Region(kwRect(1000, 1100, 100, 900));
  kwBBO* c = Line(outside, kwRect(1000, 1030, 100, 900));
  inside->readingOrder = 1;
  outside->readingOrder = 2;
  Run();
  EXPECT_EQ(Regions(BBO_TEXT_REGION), (std::vector<std::pair<int16_t, std::vector<kwBBO*>>>{{1, {a, b}}, {2, {c}}}));
  EXPECT_EQ(ks_.textList->Count(), 2);
  EXPECT_TRUE(OfType(*page_, BBO_IMAGE_REGION).empty());
}

TEST_F(BoxBoundsTest, LinesAcrossABoxEdgeBecomeAnImageRegion) {
  // A blue box over the left half; lines 3 and 4 run out of it, 5 and 6 lie below every box.
  Box(kwRect(50, 500, 50, 500), kBlue);
  Box(kwRect(50, 500, 500, 1000), kBlue, 7);  // same colour, another tag: its own block
  kwRegion* r = Region(kwRect(100, 800, 100, 900));
  r->readingOrder = 3;
  kwRegion* later = Region(kwRect(1000, 1100, 100, 900));
  later->readingOrder = 4;
  kwBBO* later1 = Line(later, kwRect(1000, 1030, 100, 900));
  std::vector<kwBBO*> l = {Line(r, kwRect(100, 130, 100, 400)), Line(r, kwRect(150, 180, 100, 400)),
                           Line(r, kwRect(200, 230, 100, 900)), Line(r, kwRect(250, 280, 100, 900)),
                           Line(r, kwRect(600, 630, 100, 900)), Line(r, kwRect(700, 730, 100, 900))};
  const int32_t rSerial = r->GetSerial();
  Run();
  // The box's lines stay text; the straddling pair goes as one picture; the
  // lines under no box follow the blue mark of the stage and so stand apart.
  using Rows = std::vector<std::pair<int16_t, std::vector<kwBBO*>>>;
  EXPECT_EQ(Regions(BBO_TEXT_REGION), (Rows{{3, {l[0], l[1]}}, {5, {l[4]}}, {6, {l[5]}}, {8, {later1}}}));
  EXPECT_EQ(Regions(BBO_IMAGE_REGION), (Rows{{4, {l[2], l[3]}}}));
  EXPECT_FALSE(HoldsSerial(page_->GetChildren(), rSerial));
  EXPECT_EQ(ks_.textList->Count(), 4);
  EXPECT_EQ(ks_.imageList->Count(), 1);
  // A new region's area is its box cut to the old region's area.
  for (kwBBO* b : OfType(*page_, BBO_IMAGE_REGION)) {
    const kwRect box = dynamic_cast<kwRegion*>(b)->GetArea()->GetBox();
    EXPECT_EQ(box.top, 200);
    EXPECT_EQ(box.bottom, 280);
  }
}

}  // namespace
