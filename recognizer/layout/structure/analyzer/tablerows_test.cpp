// Numeric table rows cut at the table's column gaps, and the field clean-up
// stage that sends table regions there.
#include "recognizer/layout/structure/analyzer/tablerows.h"

#include <algorithm>
#include <string>

#include "recognizer/layout/structure/analyzer/analyzerfixture.h"

namespace {

class TableRowsTest : public AnalyzerTest {
 public:
  kwRegion* TableRegion(const kwRect& box) {
    kwRegion* r = Region(box);
    r->capHeight = 40;  // quarter cap 10
    return r;
  }
  // The texts of the region's lines, each line its words' texts joined by spaces.
  static std::vector<std::string> LineTexts(kwBBO& region) {
    std::vector<std::string> out;
    for (kwBBO* l : Members(region.GetChildren())) {
      std::string t;
      for (kwBBO* w : Members(l->GetChildren())) {
        auto* r = dynamic_cast<kwWordResult*>(w->FirstKSEntry());
        t += (t.empty() ? "" : " ") + std::string(r ? r->GetString().GetText() : "?");
      }
      out.push_back(t);
    }
    return out;
  }
};

TEST_F(TableRowsTest, ColumnsFromTheGapsOfTheRowWords) {
  struct Row {
    const char* name;
    int16_t secondLeft, secondRight;
    std::vector<std::string> lines;
  } rows[] = {
      // 30 pixels between the number columns: each row cut in two.
      {"gap", 190, 250, {"120", "340", "560", "780"}},
      // The first gap starts past the middle of the words' span: one column, nothing changes.
      {"right half", 235, 250, {"120 340", "560 780"}},
  };
  for (const Row& r : rows) {
    TearDown();
    SetUp();
    kwRegion* region = TableRegion(kwRect(100, 300, 100, 300));
    kwBBO* first = Line(region, kwRect(100, 140, 100, r.secondRight));
    kwBBO* second = Line(region, kwRect(200, 240, 100, r.secondRight));
    const int16_t firstRight = r.secondLeft == 190 ? 160 : 220;
    Word(first, kwRect(100, 140, 100, firstRight), "120");
    Word(first, kwRect(100, 140, r.secondLeft, r.secondRight), "340");
    Word(second, kwRect(200, 240, 100, firstRight), "560");
    Word(second, kwRect(200, 240, r.secondLeft, r.secondRight), "780");
    ASSERT_EQ(SplitNumericTableRows(*region, nullptr), kStatusOk) << r.name;
    EXPECT_EQ(LineTexts(*region), r.lines) << r.name;
    if (r.lines.size() == 4) {
      // The emptied lines are off the region but not destroyed.
      EXPECT_FALSE(region->GetChildren().HasMember(*first));
      EXPECT_EQ(first->GetChildren().Count(), 0);
      for (kwBBO* l : Members(region->GetChildren())) EXPECT_EQ(l->GetChildren().Count(), 1);
      for (kwBBO* l : Members(region->GetChildren()))
        EXPECT_EQ(l->GetChildren().ItemAt(0)->GetParent(), l);
    }
  }
}

TEST_F(TableRowsTest, OneLineAndProseAreLeftAlone) {
  kwRegion* single = TableRegion(kwRect(100, 140, 100, 400));
  kwBBO* line = Line(single, kwRect(100, 140, 100, 400));
  Word(line, kwRect(100, 140, 100, 160), "12");
  Word(line, kwRect(100, 140, 300, 360), "34");
  ASSERT_EQ(SplitNumericTableRows(*single, nullptr), kStatusOk);
  EXPECT_EQ(LineTexts(*single), (std::vector<std::string>{"12 34"}));
  // Lines of words of which no more than a quarter are numbers are no rows.
  kwRegion* prose = TableRegion(kwRect(500, 700, 100, 800));
  for (int16_t y : {500, 600}) {
    kwBBO* l = Line(prose, kwRect(y, y + 40, 100, 800));
    Word(l, kwRect(y, y + 40, 100, 200), "Rent");
    Word(l, kwRect(y, y + 40, 300, 400), "due");
    Word(l, kwRect(y, y + 40, 500, 600), "in");
    Word(l, kwRect(y, y + 40, 700, 800), "12");
  }
  ASSERT_EQ(SplitNumericTableRows(*prose, nullptr), kStatusOk);
  EXPECT_EQ(LineTexts(*prose), (std::vector<std::string>{"Rent due in 12", "Rent due in 12"}));
  kwRegion* empty = TableRegion(kwRect(800, 900, 100, 800));
  EXPECT_EQ(SplitNumericTableRows(*empty, nullptr), kStatusOk);
}

TEST_F(TableRowsTest, AWordTooFarBelowTheAnchorWaitsForALaterRow) {
  // 12 and 34 touch (one column); 34 hangs below 12 by its bottom 175 or 145.
  for (int16_t lowBottom : {175, 145}) {
    TearDown();
    SetUp();
    kwRegion* region = TableRegion(kwRect(100, 340, 100, 360));
    kwBBO* first = Line(region, kwRect(100, lowBottom, 100, 360));
    kwBBO* second = Line(region, kwRect(300, 340, 100, 360));
    Word(first, kwRect(100, 140, 100, 130), "12");
    Word(first, kwRect(lowBottom - 45, lowBottom, 132, 170), "34");
    Word(first, kwRect(100, 140, 300, 360), "56");
    Word(second, kwRect(300, 340, 100, 170), "78");
    Word(second, kwRect(300, 340, 300, 360), "90");
    ASSERT_EQ(SplitNumericTableRows(*region, nullptr), kStatusOk);
    std::vector<std::string> apart{"12", "34", "56", "78", "90"}, together{"12 34", "56", "78", "90"}, got = LineTexts(*region);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, lowBottom == 175 ? apart : together);
  }
}

TEST_F(TableRowsTest, TheCleanUpStageCutsTablesAndOnlySortsOtherRegions) {
  // A table of a label and two figures a row, and a numbered list.
  kwRegion* table = TableRegion(kwRect(100, 400, 100, 700));
  for (int16_t y : {100, 200, 300}) {
    kwBBO* l = Line(table, kwRect(y, y + 40, 100, 700));
    Word(l, kwRect(y, y + 40, 100, 200), "Rent");
    Word(l, kwRect(y, y + 40, 400, 460), "120");
    Word(l, kwRect(y, y + 40, 600, 700), "3.40");
  }
  kwRegion* list = TableRegion(kwRect(600, 800, 100, 700));
  for (int16_t y : {700, 600}) {
    kwTextLine* l = Line(list, kwRect(y, y + 40, 100, 700));
    l->sortValue = static_cast<int16_t>(y == 700 ? 1 : 2);  // out of reading order
    Word(l, kwRect(y, y + 40, 100, 130), y == 600 ? "1)" : "2)");
  }
  kwPageStructureAnalyzerKS ks;
  ks.SetPage(page_, 300, 300);
  ASSERT_EQ(ks.MakeWorkLists(), kStatusOk);
  ks.FillWorkLists();
  ASSERT_EQ(ClassifyRegionContent(*table), 2);
  ASSERT_EQ(ClassifyRegionContent(*list), 1);
  EXPECT_EQ(ks.CleanUpFields(), kStatusOk);
  EXPECT_EQ(table->GetChildren().Count(), 9);
  EXPECT_EQ(LineTexts(*list), (std::vector<std::string>{"1)", "2)"}));
  auto lines = Members(list->GetChildren());
  EXPECT_LT(dynamic_cast<kwTextLine*>(lines[0])->GetSortValue(), dynamic_cast<kwTextLine*>(lines[1])->GetSortValue());
  // The table's new lines are in reading order too: row by row, left to right.
  int16_t last = -1;
  for (kwBBO* l : Members(table->GetChildren())) {
    EXPECT_GT(dynamic_cast<kwTextLine*>(l)->GetSortValue(), last);
    last = dynamic_cast<kwTextLine*>(l)->GetSortValue();
  }
}

}  // namespace
