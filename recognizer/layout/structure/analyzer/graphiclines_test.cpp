// Graphic-line ends carried on to the crossing line within the snap reach,
// and the repair stage of the analyzer that runs it over the page's lines.
#include "recognizer/layout/structure/analyzer/graphiclines.h"

#include "recognizer/framework/graphics.h"
#include "recognizer/layout/structure/analyzer/analyzerfixture.h"

namespace {

class GraphicLineTest : public AnalyzerTest {
 public:
  // A line from (y0, x0) to (y1, x1) on the parent, its box over both ends.
  kwGrLine* Rule(kwBBO* parent, int16_t y0, int16_t x0, int16_t y1, int16_t x1) {
    kwRect box(y0 < y1 ? y0 : y1, y0 < y1 ? y1 : y0, x0 < x1 ? x0 : x1, x0 < x1 ? x1 : x0);
    auto* l = new (PoolGlobals().bbPool) kwGrLine(BBO_GRAPHIC_LINE, box);
    l->SetLine(kwPoint(y0, x0), kwPoint(y1, x1), 3);
    EXPECT_TRUE(TheBlackboard().AddChild(l, parent));
    return l;
  }
  bool Snap(kwPageBBO* page, const std::vector<kwBBO*>& lines, int16_t reach) {
    bool changed = false;
    EXPECT_EQ(SnapGraphicLineEnds(*page, *ListOf(lines), reach, &changed), kStatusOk);
    return changed;
  }
};

TEST_F(GraphicLineTest, AnEndShortOfACrossingSnapsWithinTheReach) {
  struct Row {
    uint16_t dpi;
    int16_t endX;
  } rows[] = {{100, 200}, {30, 195}};  // 15 hundredths: 15 pixels at 100 dpi, 4 at 30
  for (const Row& r : rows) {
    kwPageBBO* page = NewPage(kwRect(0, 1100, 0, 850), r.dpi);
    kwGrLine* h = Rule(page, 100, 100, 100, 195);
    kwGrLine* v = Rule(page, 50, 200, 150, 200);
    EXPECT_EQ(Snap(page, {h, v}, 15), r.endX == 200) << r.dpi;
    EXPECT_EQ(h->GetEnd().x, r.endX) << r.dpi;
    EXPECT_EQ(h->GetEnd().y, 100);
    EXPECT_EQ(h->GetStart().x, 100);
    EXPECT_EQ(h->Position().right, r.endX);
    EXPECT_EQ(v->GetStart().y, 50);
    EXPECT_EQ(v->GetEnd().y, 150);
  }
}

TEST_F(GraphicLineTest, TheFartherOfTwoCrossingsInReachWins) {
  kwPageBBO* page = NewPage(kwRect(0, 1100, 0, 850), 100);
  kwGrLine* h = Rule(page, 100, 100, 100, 195);
  kwGrLine* near = Rule(page, 50, 200, 150, 200);
  kwGrLine* far = Rule(page, 50, 208, 150, 208);
  kwGrLine* beyond = Rule(page, 50, 212, 150, 212);  // 17 past the end: out of reach
  EXPECT_TRUE(Snap(page, {h, near, far, beyond}, 15));
  EXPECT_EQ(h->GetEnd().x, 208);
  EXPECT_EQ(h->GetStart().x, 100);
}

TEST_F(GraphicLineTest, ACrossingOffThePageIsClamped) {
  kwPageBBO* page = NewPage(kwRect(0, 1100, 0, 850), 100);
  kwGrLine* h = Rule(page, 100, 5, 100, 300);
  Rule(page, 50, -4, 150, -4);
  EXPECT_TRUE(Snap(page, Members(page->GetChildren()), 15));
  EXPECT_EQ(h->GetStart().x, 0);
  EXPECT_EQ(h->Position().left, 0);
  EXPECT_EQ(h->GetEnd().x, 300);
}

TEST_F(GraphicLineTest, ParallelAndSingleLinesNeverSnap) {
  kwPageBBO* page = NewPage(kwRect(0, 1100, 0, 850), 100);
  // Level rules 2 pixels apart, and two parallel diagonals whose crossing
  // test has a zero determinant (it used to be divided by).
  kwGrLine* a = Rule(page, 100, 100, 100, 300);
  kwGrLine* b = Rule(page, 102, 95, 102, 305);
  kwGrLine* c = Rule(page, 410, 400, 400, 410);
  kwGrLine* d = Rule(page, 412, 400, 402, 410);
  kwGrLine* dot = Rule(page, 405, 398, 405, 398);
  EXPECT_FALSE(Snap(page, {a, b}, 15));
  EXPECT_FALSE(Snap(page, {c, d, dot}, 15));
  EXPECT_FALSE(Snap(page, {a}, 15));
  EXPECT_EQ(a->GetStart().x, 100);
  EXPECT_EQ(a->GetEnd().x, 300);
  EXPECT_EQ(c->GetStart().y, 410);
  EXPECT_EQ(c->GetEnd().x, 410);
}

TEST_F(GraphicLineTest, TheRepairStageMovesEndsOfTheSameObjectsOnThePage) {
  // 300 dpi: 15 hundredths reach 45 pixels.
  kwGrLine* h = Rule(page_, 300, 900, 300, 960);
  kwGrLine* v = Rule(page_, 280, 1000, 320, 1000);
  Region(kwRect(700, 800, 300, 900), BBO_GRAPHIC_REGION);
  struct Row {
    int16_t snap;
    std::vector<kwBBO*> lines;
    int16_t endX;
  } rows[] = {{0, {h, v}, 960}, {-3, {h, v}, 960}, {15, {h}, 960}, {15, {h, v}, 1000}};
  for (const Row& r : rows) {
    kwPageStructureAnalyzerKS ks;
    ks.SetPage(page_, 300, 300);
    ASSERT_EQ(ks.MakeWorkLists(), kStatusOk);
    for (kwBBO* l : r.lines) ks.graphicList->Add(*l);
    ks.grLineSnap = r.snap;
    EXPECT_EQ(ks.RepairGraphicLines(), kStatusOk);
    EXPECT_EQ(h->GetEnd().x, r.endX) << r.snap;
    EXPECT_EQ(OfType(*page_, BBO_GRAPHIC_LINE).size(), 2u);
    EXPECT_TRUE(page_->GetChildren().HasMember(*h));
    EXPECT_TRUE(page_->GetChildren().HasMember(*v));
    EXPECT_EQ(ks.graphicList->Count(), static_cast<int32_t>(r.lines.size()));
  }
}

}  // namespace
