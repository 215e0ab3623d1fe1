// Colour zones rendered into the page structure.
#include <algorithm>

#include "recognizer/framework/graphics.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/layout/structure/analyzer/analyzerfixture.h"

namespace {

constexpr int32_t kDark = 0x202020, kPale = 0xF0E0C0, kRed = 0xC00000, kTeal = 0x008080;

class ColourZoneTest : public AnalyzerTest {
 public:
  // The analyzer's lists come from the page's pool: they go before it.
  void TearDown() override {
    ks_.FreeWorkLists();
    AnalyzerTest::TearDown();
  }
  kwZone* Zone(int32_t kind, const std::vector<kwRect>& rects, int32_t colour = kPale, int32_t text = 0) {
    kwRectSet set(4);
    for (const kwRect& r : rects) EXPECT_EQ(set.AddCopy(r), kStatusOk);
    auto* z = new (PoolGlobals().bbPool) kwZone(BBO_COLOR_ZONE, set.GetBox());
    z->kind = kind;
    z->colour = colour;
    z->zoneValue = text;
    EXPECT_EQ(z->SetLocation(set), kStatusOk);
    EXPECT_TRUE(TheBlackboard().AddChild(z, page_));
    return z;
  }
  Status Run() {
    ks_.SetPage(page_, 300, 300);
    EXPECT_EQ(ks_.MakeWorkLists(), kStatusOk);
    ks_.FillWorkLists();
    return ks_.RenderColorZones();
  }
  kwPageStructureAnalyzerKS ks_;
};

TEST_F(ColourZoneTest, TextOnAPictureBecomesPictureAboveNinetyFivePercent) {
  // A picture zone over rows 0 to 1000; the text regions reach 4 or 6 rows
  // in 100 below it.
  Zone(kPictureZone, {kwRect(0, 1000, 0, 2000)});
  struct Row {
    int16_t bottom;
    int32_t type;
  } rows[] = {{1004, BBO_IMAGE_REGION}, {1006, BBO_TEXT_REGION}};
  std::vector<kwRegion*> regions;
  for (size_t i = 0; i < 2; ++i) {
    kwRegion* r = Region(kwRect(static_cast<int16_t>(rows[i].bottom - 100), rows[i].bottom,
                                static_cast<int16_t>(100 + 1000 * i), static_cast<int16_t>(500 + 1000 * i)));
    Word(Line(r, r->Position()), r->Position(), "text");
    regions.push_back(r);
  }
  ASSERT_EQ(Run(), kStatusOk);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(regions[i]->GetType(), rows[i].type) << i;
    EXPECT_EQ(regions[i]->GetChildren().Count(), rows[i].type == BBO_TEXT_REGION ? 1 : 0) << i;
    EXPECT_TRUE(page_->GetChildren().HasMember(*regions[i]));
  }
  EXPECT_TRUE(Holds(*ks_.imageList, *regions[0]));
  EXPECT_TRUE(Holds(*ks_.textList, *regions[1]));
  EXPECT_FALSE(Holds(*ks_.textList, *regions[0]));
  // The rest of the picture zone is one new image region with the text cut out.
  ASSERT_EQ(ks_.imageList->Count(), 2);
  for (kwBBO* b : Members(*ks_.imageList)) {
    if (b == regions[0]) continue;
    kwRectSet* area = dynamic_cast<kwRegion*>(b)->GetArea();
    EXPECT_EQ(area->SummedArea(), int64_t{1000} * 2000 - int64_t{94} * 400);
    EXPECT_FALSE(area->IntersectsRect(regions[1]->Position()));
  }
  EXPECT_TRUE(OfType(*page_, BBO_COLOR_ZONE).empty());
  EXPECT_EQ(ks_.colorZoneList->Count(), 0);
}

TEST_F(ColourZoneTest, PictureZonesWithoutTextGiveOneImageRegion) {
  Zone(kPictureZone, {kwRect(0, 500, 0, 500)});
  Zone(kPictureZone, {kwRect(1000, 1500, 1000, 1500), kwRect(1500, 1600, 1000, 1200)});
  Zone(kMonoZone, {kwRect(2000, 2100, 0, 900), kwRect(2100, 2200, 0, 400)}, kRed);
  ASSERT_EQ(Run(), kStatusOk);
  std::vector<kwBBO*> images = OfType(*page_, BBO_IMAGE_REGION);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(dynamic_cast<kwRegion*>(images[0])->GetArea()->SummedArea(), 250000 + 250000 + 20000);
  // Each rectangle of a single-colour zone is a graphic block of the zone's colour.
  std::vector<kwBBO*> blocks = OfType(*page_, BBO_GRAPHIC_BLOCK);
  ASSERT_EQ(blocks.size(), 2u);
  for (kwBBO* b : blocks) EXPECT_EQ(dynamic_cast<kwGrBlock*>(b)->GetData(), kRed);
  EXPECT_EQ(ks_.graphicBlockList->Count(), 2);
  EXPECT_TRUE(OfType(*page_, BBO_COLOR_ZONE).empty());
}

TEST_F(ColourZoneTest, TextZonesColourRegionsLinesWordsAndRules) {
  page_->SetBackgroundColor(0xFAFAFA);
  // A dark text zone under the upper half of one region (its second line only
  // partly), nothing under the other.
  Zone(kTextZone, {kwRect(100, 250, 0, 2000)}, kDark, 0xFFFFFF);
  Zone(kTextZone, {kwRect(1500, 1600, 0, 2000)}, kTeal, kRed);
  kwRegion* half = Region(kwRect(100, 400, 100, 900));
  half->backColour = 0xEEEEEE;
  kwTextLine* onZone = Line(half, kwRect(100, 140, 100, 900));
  KW_WORD* w = Word(onZone, kwRect(100, 140, 100, 300), "upper");
  kwTextLine* off = Line(half, kwRect(300, 340, 100, 900));
  kwRegion* bare = Region(kwRect(800, 900, 100, 900));
  bare->foreColour = 0x123456;
  Line(bare, kwRect(800, 840, 100, 900));
  auto* rule = new (PoolGlobals().bbPool) kwGrLine(BBO_GRAPHIC_LINE, kwRect(1550, 1554, 100, 1900));
  rule->SetLine(kwPoint(1550, 100), kwPoint(1550, 1900), 4);
  ASSERT_TRUE(TheBlackboard().AddChild(rule, page_));
  ASSERT_EQ(Run(), kStatusOk);
  // Half the region (not more) on the zone: its own background, the zone's text colour.
  EXPECT_EQ(half->backColour, 0xEEEEEEu);
  EXPECT_EQ(half->foreColour, 0xFFFFFFu);
  EXPECT_EQ(onZone->backgroundColor, static_cast<uint32_t>(kDark));
  EXPECT_EQ(onZone->foregroundColor, 0xFFFFFFu);
  EXPECT_EQ(w->GetForegroundColor(), 0xFFFFFF);
  EXPECT_EQ(off->backgroundColor, 0xEEEEEEu);
  EXPECT_EQ(off->foregroundColor, 0u);
  EXPECT_EQ(bare->backColour, 0xFAFAFAu);
  EXPECT_EQ(bare->foreColour, 0x123456u);
  EXPECT_EQ(rule->GetUserData(), kRed);
  // More than half on the zone: the zone's background too.
  ks_.FreeWorkLists();
  TearDown();
  SetUp();
  Zone(kTextZone, {kwRect(100, 251, 0, 2000)}, kDark, 0xFFFFFF);
  kwRegion* most = Region(kwRect(100, 400, 100, 900));
  Line(most, kwRect(100, 140, 100, 900));
  ASSERT_EQ(Run(), kStatusOk);
  EXPECT_EQ(most->backColour, static_cast<uint32_t>(kDark));
}

}  // namespace

namespace {

TEST_F(ColourZoneTest, AFailedAllocationEndsTheStageWithNoMemory) {
  // Each allocation of the stage failed in turn, a graphic block's among them:
  // the stage answers 9011 and leaves the zones; once nothing fails it ends.
  bool finished = false;
  for (int32_t n = 1; n < 40 && !finished; ++n) {
    ks_.FreeWorkLists();
    TearDown();
    SetUp();
    Zone(kMonoZone, {kwRect(2000, 2100, 0, 900), kwRect(2100, 2200, 0, 400)}, kRed);
    ks_.SetPage(page_, 300, 300);
    ASSERT_EQ(ks_.MakeWorkLists(), kStatusOk);
    ks_.FillWorkLists();
    PoolFailNthAllocation(PoolGlobals().bbPool, n);
    const Status st = ks_.RenderColorZones();
    PoolFailNthAllocation(PoolGlobals().bbPool, 0);
    if (st == kStatusOk) {
      finished = true;
      EXPECT_EQ(OfType(*page_, BBO_GRAPHIC_BLOCK).size(), 2u);
      continue;
    }
    EXPECT_EQ(st, kStatusNoMemory) << n;
    EXPECT_EQ(OfType(*page_, BBO_COLOR_ZONE).size(), 1u) << n;
  }
  EXPECT_TRUE(finished);
}

}  // namespace
