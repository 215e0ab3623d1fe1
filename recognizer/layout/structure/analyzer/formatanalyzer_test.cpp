// FORMAT_ANALYZER and REGION_FORMATTER: lines split at wide word gaps and at
// vertical rules, regions left with their text lines only, rules snapped.
#include "recognizer/layout/structure/analyzer/formatanalyzer.h"

#include <algorithm>

#include "recognizer/framework/graphics.h"
#include "recognizer/layout/structure/analyzer/analyzerfixture.h"
#include "recognizer/layout/structure/analyzer/regionformatter.h"

namespace {

// Builds pages of ruled and gapped lines from bare coordinates. Rectangles take top, bottom, left,
// right, while points take y before x.
class FormatTest : public AnalyzerTest {
 public:
  // The ends may come in either order: the box is sorted by min and max, and the line keeps its
  // direction.
  kwGrLine* Rule(kwBBO* parent, int16_t y0, int16_t x0, int16_t y1, int16_t x1) {
    auto* l = new (PoolGlobals().bbPool) kwGrLine(
        BBO_GRAPHIC_LINE, kwRect(std::min(y0, y1), std::max(y0, y1), std::min(x0, x1), std::max(x0, x1)));
    l->SetLine(kwPoint(y0, x0), kwPoint(y1, x1), 3);
    EXPECT_TRUE(TheBlackboard().AddChild(l, parent));
    return l;
  }
  // Words of 50 pixels with the gaps between them.
  kwTextLine* GappedLine(kwBBO* region, int16_t y, const std::vector<int16_t>& gaps) {
    // The line's box is deliberately wider than its words, so a right edge at the last word shows
    // that the box was fitted again.
    kwTextLine* l = Line(region, kwRect(y, y + 30, 100, 2000));
    int16_t x = 100;
    Word(l, kwRect(y, y + 30, x, x + 50), "w");
    for (int16_t g : gaps) {
      // The next word starts one word width plus the gap further on: gaps 10, 10, 50 give left
      // edges 100, 160, 220, 320. A negative gap makes the words overlap.
      x = static_cast<int16_t>(x + 50 + g);
      Word(l, kwRect(y, y + 30, x, x + 50), "w");
    }
    return l;
  }
  // Each line of the region: its words' left edges.
  static std::vector<std::vector<int16_t>> LineWords(kwBBO& region) {
    std::vector<std::vector<int16_t>> out;
    for (kwBBO* l : Members(region.GetChildren())) {
      if (l->GetType() != BBO_TEXT_LINE) continue;
      std::vector<int16_t> lefts;
      for (kwBBO* w : Members(l->GetChildren())) lefts.push_back(w->Position().left);
      out.push_back(lefts);
    }
    // Sorted so that the expected values do not depend on the order of the lines in the region.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The first two lines sit on either side of the limit. A gap equal to the limit does not split;
// one of 50 against 46 does.
TEST_F(FormatTest, LinesSplitAtGapsWiderThanTheThresholdTimesTheMean) {
  kwRegion* r = Region(kwRect(100, 400, 100, 2000));
  kwTextLine* kept = GappedLine(r, 100, {10, 10, 40});  // mean 20, limit 40: not above
  kwTextLine* cut = GappedLine(r, 200, {10, 10, 50});   // mean 23, limit 46
  GappedLine(r, 300, {-5, 10});                          // touching words count no gap
  kwFormatAnalyzerKS ks;
  EXPECT_EQ(ks.SetParameter(28, 0), kStatusWrongObject);
  EXPECT_EQ(ks.SetParameter(28, 20), kStatusOk);
  EXPECT_EQ(ks.RunOnBBO(page_), kStatusOk);
  // The third line has words at 100, 145 and 205. Its overlap is left out, so the mean is 10 and
  // the limit 20, and the line stays whole.
  EXPECT_EQ(LineWords(*r), (std::vector<std::vector<int16_t>>{
                               {100, 145, 205}, {100, 160, 220}, {100, 160, 220, 310}, {320}}));
  EXPECT_EQ(kept->GetChildren().Count(), 4);
  EXPECT_EQ(cut->GetChildren().Count(), 3);
  // The last word kept runs from 220 to 270, so the line ends at 270 and is 170 long from its left
  // edge at 100.
  EXPECT_EQ(cut->Position().right, 270);
  EXPECT_EQ(cut->GetProjLength(), 170);
  for (kwBBO* l : Members(r->GetChildren()))
    for (kwBBO* w : Members(l->GetChildren())) EXPECT_EQ(w->GetParent(), l);
  EXPECT_EQ(ks.RunOnBBO(r), kStatusWrongObject);
}

// Covers three cases: a region of text only, which stays as it is, one with a rule and a picture
// beside its line, and one with a rule and no line, which is deleted.
TEST_F(FormatTest, RegionsKeepOnlyTheirTextLines) {
  kwRegion* plain = Region(kwRect(100, 200, 100, 900));
  kwBBO* line = Line(plain, kwRect(100, 130, 100, 900));
  kwRegion* ruled = Region(kwRect(300, 500, 100, 900));
  kwBBO* ruledLine = Line(ruled, kwRect(300, 330, 100, 900));
  kwGrLine* rule = Rule(ruled, 400, 100, 400, 900);
  kwRegion* picture = Region(kwRect(420, 480, 100, 300), BBO_IMAGE_REGION, ruled);
  kwRegion* empty = Region(kwRect(700, 800, 100, 900));
  Rule(empty, 750, 100, 750, 900);
  // Taken before the run, since the region itself is gone afterwards and its pointer must not be
  // followed.
  const int32_t emptySerial = empty->GetSerial();
  kwFormatAnalyzerKS ks;
  ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(Members(plain->GetChildren()), (std::vector<kwBBO*>{line}));
  EXPECT_EQ(Members(ruled->GetChildren()), (std::vector<kwBBO*>{ruledLine}));
  EXPECT_EQ(rule->GetParent(), page_);
  EXPECT_EQ(picture->GetParent(), page_);
  EXPECT_TRUE(page_->GetChildren().HasMember(*rule));
  EXPECT_TRUE(page_->GetChildren().HasMember(*picture));
  EXPECT_FALSE(HoldsSerial(page_->GetChildren(), emptySerial));
  // Both rules are on the page, the one from the deleted region included.
  EXPECT_EQ(OfType(*page_, BBO_GRAPHIC_LINE).size(), 2u);
}

// The level rule ends 25 or 35 pixels short of the upright one at x 1000. With the distance 0
// nothing moves; with 30 pixels of reach the end at 975 is carried to 1000, while the one at 965
// is too far away and stays.
TEST_F(FormatTest, RulesSnapOnlyWithASnapDistance) {
  // 10 hundredths at 300 dpi: 30 pixels.
  struct Row {
    int16_t snap, shortBy;
    int16_t endX;
  } rows[] = {{0, 25, 975}, {10, 25, 1000}, {10, 35, 965}};
  for (const Row& r : rows) {
    // Each row gets a fresh page, so the rules of the row before cannot serve as crossings.
    TearDown();
    SetUp();
    kwRegion* table = Region(kwRect(100, 1000, 100, 1100), BBO_GRAPHIC_REGION);
    Line(table, kwRect(100, 130, 200, 400));
    kwGrLine* h = Rule(table, 300, 200, 300, static_cast<int16_t>(1000 - r.shortBy));
    // Two rules are the fewest for which the analyzer tries to snap; this one spans y 200 to 600
    // and so passes the level rule at y 300.
    Rule(table, 200, 1000, 600, 1000);
    kwFormatAnalyzerKS ks;
    ASSERT_EQ(ks.SetParameter(27, r.snap), kStatusOk);
    ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
    EXPECT_EQ(h->GetEnd().x, r.endX) << r.snap << " " << r.shortBy;
  }
}

TEST_F(FormatTest, TheAnalysisReportsItsFailures) {
  kwRegion* r = Region(kwRect(100, 400, 100, 2000));
  GappedLine(r, 200, {10, 10, 50});
  kwFormatAnalyzerKS ks;
  // Set only after the region and its words are built, so that the failure falls into the analysis
  // and not into the set-up.
  PoolFailNthAllocation(PoolGlobals().bbPool, 1);
  EXPECT_EQ(ks.RunOnBBO(page_), kStatusNoMemory);
  PoolFailNthAllocation(PoolGlobals().bbPool, 0);
}

// The upright rule at x 500 runs from y 50 to 200. It crosses the line at 100..130 between the
// words ending at 450 and starting at 600, but ends above the line at 300..330, which therefore
// stays whole.
TEST_F(FormatTest, AVerticalRuleBetweenWordsSplitsTheLine) {
  kwRegion* r = Region(kwRect(100, 400, 100, 1000));
  kwTextLine* line = Line(r, kwRect(100, 130, 100, 900));
  line->sortValue = 4;
  KW_WORD* a = Word(line, kwRect(100, 130, 100, 300), "left");
  KW_WORD* b = Word(line, kwRect(100, 130, 340, 450), "side");
  KW_WORD* c = Word(line, kwRect(100, 130, 600, 900), "right");
  kwTextLine* below = Line(r, kwRect(300, 330, 100, 900));
  Word(below, kwRect(300, 330, 100, 900), "under");
  Rule(r, 50, 500, 200, 500);                    // through the first line, between b and c
  kwRegion* flat = Region(kwRect(1000, 1200, 100, 1000));
  kwTextLine* flatLine = Line(flat, kwRect(1000, 1030, 100, 900));
  Word(flatLine, kwRect(1000, 1030, 100, 300), "left");
  Word(flatLine, kwRect(1000, 1030, 600, 900), "right");
  Rule(flat, 1010, 100, 1020, 900);              // horizontal: splits nothing
  // The serial number tells whether the old line is still there: here both halves are expected in
  // new lines, unlike the gap split, where the old line keeps its first words.
  const int32_t lineSerial = line->GetSerial();
  kwRegionFormatterKS ks;
  ASSERT_EQ(ks.RunOnBBO(r), kStatusOk);
  ASSERT_EQ(ks.RunOnBBO(flat), kStatusOk);
  EXPECT_EQ(LineWords(*r), (std::vector<std::vector<int16_t>>{{100}, {100, 340}, {600}}));
  EXPECT_FALSE(HoldsSerial(r->GetChildren(), lineSerial));
  for (kwBBO* l : Members(r->GetChildren())) {
    if (l == below || l->GetType() != BBO_TEXT_LINE) continue;
    const std::vector<kwBBO*> words = Members(l->GetChildren());
    // The halves may come in either order, so each line only has to match one of the two word
    // groups.
    EXPECT_TRUE(words == (std::vector<kwBBO*>{a, b}) || words == (std::vector<kwBBO*>{c}));
    EXPECT_EQ(l->Position().right, words.back()->Position().right);
    EXPECT_EQ(l->Position().left, words.front()->Position().left);
  }
  // Each line has a sort value of its own.
  std::vector<int16_t> sorts;
  for (kwBBO* l : Members(r->GetChildren()))
    if (auto* t = dynamic_cast<kwTextLine*>(l)) sorts.push_back(t->GetSortValue());
  std::sort(sorts.begin(), sorts.end());
  // After sorting, equal values would be neighbours, so finding no equal pair proves that the sort
  // values differ.
  EXPECT_EQ(std::adjacent_find(sorts.begin(), sorts.end()), sorts.end());
  // The nearly level rule runs through the whole width of this line, gap included, yet the same
  // line object must remain with both words.
  EXPECT_EQ(OfType(*flat, BBO_TEXT_LINE), (std::vector<kwBBO*>{flatLine}));
  EXPECT_EQ(flatLine->GetChildren().Count(), 2);
  EXPECT_EQ(ks.RunOnBBO(page_), kStatusOk);
}

}  // namespace
