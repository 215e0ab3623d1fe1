// The page-structure engine: reading order over a non-total order, gaps with
// strict and inclusive overlaps, stack ends, visual lines, content classes
// and quality points.
#include "recognizer/layout/structure/analyzer/psengine.h"

#include "recognizer/layout/structure/analyzer/analyzerfixture.h"

namespace {

using EngineTest = AnalyzerTest;

TEST(RectGapTest, StrictOverlapsAndAxisGaps) {
  ResetRecognizerState();
  struct Row {
    kwRect a, b;
    int16_t gap;
  } rows[] = {
      {{0, 10, 0, 10}, {0, 10, 10, 20}, 0},    // side by side, facing edges equal: rows overlap, gap 0
      {{0, 10, 0, 10}, {0, 10, 15, 20}, 5},    // rows overlap: the horizontal gap
      {{0, 10, 0, 10}, {14, 20, 2, 8}, 4},     // columns overlap: the vertical gap
      {{0, 10, 0, 10}, {13, 20, 14, 20}, 7},   // diagonal: both gaps summed
      {{0, 10, 0, 10}, {5, 8, 5, 8}, 0},       // inside
      {{0, 10, 0, 10}, {10, 20, 0, 10}, 0},    // one above the other, touching
  };
  for (const Row& r : rows) EXPECT_EQ(RectGap(r.a, r.b), r.gap) << r.b.top << " " << r.b.left;
}

TEST_F(EngineTest, SortByReadingOrderNumbersSideBySideThenBelow) {
  kwRegion* region = Region(kwRect(0, 200, 0, 1000));
  kwTextLine* right = Line(region, kwRect(0, 30, 500, 900));
  kwTextLine* left = Line(region, kwRect(0, 30, 0, 400));
  kwTextLine* below = Line(region, kwRect(60, 90, 0, 400));
  ASSERT_EQ(SortRegionLines(*region), kStatusOk);
  EXPECT_EQ(left->sortValue, 1);
  EXPECT_EQ(right->sortValue, 2);
  EXPECT_EQ(below->sortValue, 3);
  std::vector<kwBBO*> order = Members(region->GetChildren());
  EXPECT_EQ(order, (std::vector<kwBBO*>{left, right, below}));
}

TEST_F(EngineTest, SortByReadingOrderOneCounterForRegionsAndLines) {
  kwRegion* lower = Region(kwRect(500, 600, 0, 100));
  kwRegion* upper = Region(kwRect(0, 100, 0, 100));
  kwTextLine* line = Line(upper, kwRect(200, 300, 0, 100));
  kwBBOList* list = ListOf({lower, upper, line});
  ASSERT_EQ(SortByReadingOrder(*list, list->Count()), kStatusOk);
  EXPECT_EQ(upper->readingOrder, 1);
  EXPECT_EQ(line->sortValue, 2);
  EXPECT_EQ(lower->readingOrder, 3);
}

// A cycle of the reading-order comparison (each rectangle beside or above
// the next in turn): the bounded sort still numbers every object once.
TEST_F(EngineTest, SortByReadingOrderOverACycleNumbersEveryObjectOnce) {
  kwRegion* region = Region(kwRect(0, 3000, 0, 3000));
  std::vector<kwTextLine*> lines;
  const kwRect boxes[] = {{0, 100, 0, 100},    {50, 150, 120, 220}, {0, 300, 240, 260},
                          {120, 200, 0, 90},   {10, 20, 300, 400},  {90, 400, 50, 60}};
  for (int rep = 0; rep < 6; ++rep)
    for (const kwRect& b : boxes)
      lines.push_back(Line(region, kwRect(static_cast<int16_t>(b.top + rep * 500), static_cast<int16_t>(b.bottom + rep * 500),
                                          b.left, b.right)));
  ASSERT_EQ(SortRegionLines(*region), kStatusOk);
  std::vector<int> seen(lines.size() + 1, 0);
  for (kwTextLine* l : lines) {
    ASSERT_GE(l->sortValue, 1);
    ASSERT_LE(l->sortValue, static_cast<int16_t>(lines.size()));
    ++seen[static_cast<size_t>(l->sortValue)];
  }
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << i;
  EXPECT_EQ(region->GetChildren().Count(), static_cast<int32_t>(lines.size()));
}

TEST_F(EngineTest, NearestSearchesSkipTheRectangleAndAnswer32767WithoutCandidates) {
  kwRegion* a = Region(kwRect(0, 100, 0, 100));
  kwRegion* b = Region(kwRect(0, 100, 300, 400));
  kwBBOList* list = ListOf({a, b});
  int16_t gap = 0;
  EXPECT_EQ(NearestVertically(*list, kwRect(0, 100, 0, 100), &gap), nullptr);
  EXPECT_EQ(gap, 32767);
  EXPECT_EQ(NearestHorizontally(*list, kwRect(0, 100, 0, 100), &gap), b);
  EXPECT_EQ(gap, 200);
  // Touching side by side: the inclusive test measures the vertical gap (0 here).
  EXPECT_EQ(NearestByGap(*list, kwRect(200, 300, 100, 200), &gap), a);
  EXPECT_EQ(gap, 100);
  EXPECT_EQ(NearestByGap(*list, kwRect(100, 150, 100, 200), &gap), a);
  EXPECT_EQ(gap, 0);
}

TEST_F(EngineTest, NearestByGapMeasuresAnImageByItsAreaRectangles) {
  kwRegion* image = Region(kwRect(0, 1000, 0, 1000), BBO_IMAGE_REGION);
  ASSERT_EQ(image->GetArea()->RemoveAll(), kStatusOk);
  ASSERT_EQ(image->GetArea()->AddNew(900, 1000, 900, 1000), kStatusOk);
  kwBBOList* list = ListOf({image});
  int16_t gap = 0;
  EXPECT_EQ(NearestByGap(*list, kwRect(100, 200, 100, 200), &gap), image);
  EXPECT_EQ(gap, 1400);
}

TEST_F(EngineTest, StackEndsWithTouchingEdges) {
  kwRegion* r = Region(kwRect(0, 1000, 0, 1000));
  kwTextLine* top = Line(r, kwRect(0, 30, 0, 500));
  kwTextLine* mid = Line(r, kwRect(50, 80, 0, 500));
  kwTextLine* low = Line(r, kwRect(100, 130, 500, 900));  // touches mid's right edge
  kwBBOList* lines = ListOf({top, mid, low});
  EXPECT_TRUE(IsStackEnd(*lines, top->Position()));
  EXPECT_FALSE(IsStackEnd(*lines, mid->Position()));
  EXPECT_TRUE(IsStackEnd(*lines, low->Position()));
}

TEST_F(EngineTest, NumberedLinesAndContentClasses) {
  struct Row {
    std::vector<const char*> firstWords;
    int16_t expected;
  } rows[] = {
      {{"1)", "2)", "3)"}, 1},      // one digit and a parenthesis: numbered
      {{"12)", "13)", "14)"}, 0},   // two digits and a parenthesis: not numbered
      {{"1a", "2b", "3c"}, 1},      // a digit and a letter: numbered
      {{"Four", "score", "and"}, 0},
  };
  for (const Row& row : rows) {
    kwRegion* region = Region(kwRect(0, 1000, 0, 1000));
    int16_t y = 0;
    for (const char* w : row.firstWords) {
      kwTextLine* l = Line(region, kwRect(y, static_cast<int16_t>(y + 30), 0, 900));
      Word(l, kwRect(y, static_cast<int16_t>(y + 30), 0, 100), w);
      Word(l, kwRect(y, static_cast<int16_t>(y + 30), 120, 300), "3.25");
      y = static_cast<int16_t>(y + 50);
    }
    EXPECT_EQ(ClassifyRegionContent(*region), row.expected) << row.firstWords[0];
  }
  kwRegion* one = Region(kwRect(0, 100, 0, 1000));
  Word(Line(one, kwRect(0, 30, 0, 900)), kwRect(0, 30, 0, 100), "1)");
  EXPECT_EQ(ClassifyRegionContent(*one), 0);
  kwRegion* dots = Region(kwRect(0, 1000, 0, 1000));
  for (int16_t y = 0; y < 200; y = static_cast<int16_t>(y + 50))
    Word(Line(dots, kwRect(y, static_cast<int16_t>(y + 30), 0, 900)), kwRect(y, static_cast<int16_t>(y + 30), 0, 900),
         "Contents.......7");
  EXPECT_EQ(ClassifyRegionContent(*dots), 3);
}

TEST_F(EngineTest, QualityPoints) {
  kwRegion* r = Region(kwRect(0, 100, 0, 1000));
  kwTextLine* l = Line(r, kwRect(0, 30, 0, 900));
  struct Row {
    const char* text;
    int32_t confidence;
    int16_t wordBad, wordWeight;
  } rows[] = {
      {"a~b~c~d", 95, 9, 9},  // three tildes: 3 bad, and 3 more of each for each further one
      {"word", 95, 0, 3},     {"word", 90, 1, 3}, {"word", 70, 2, 3}, {"word", 50, 3, 3},
  };
  for (const Row& row : rows) {
    KW_WORD* w = Word(l, kwRect(0, 30, 0, 100), row.text, row.confidence);
    int16_t cb = 0, cw = 0, wb = 0, ww = 0;
    CountQualityPoints(*w, &cb, &cw, &wb, &ww);
    EXPECT_EQ(wb, row.wordBad) << row.text << " " << row.confidence;
    EXPECT_EQ(ww, row.wordWeight) << row.text;
    EXPECT_EQ(cw, static_cast<int16_t>(3 * std::strlen(row.text)));
  }
  // A word without results: 3 bad.
  KW_WORD* bare = Word(l, kwRect(0, 30, 0, 100), nullptr);
  int16_t cb = 0, cw = 0, wb = 0, ww = 0;
  CountQualityPoints(*bare, &cb, &cw, &wb, &ww);
  EXPECT_EQ(wb, 3);
  // A line of 3 x 5 pixels counts as a speck; a long line (whose 16-bit area wraps) does not.
  kwTextLine* speck = Line(r, kwRect(0, 3, 0, 5));
  cb = cw = wb = ww = 0;
  CountQualityPoints(*speck, &cb, &cw, &wb, &ww);
  EXPECT_EQ(cb + cw + wb + ww, 12);
  kwTextLine* wide = Line(r, kwRect(0, 125, 0, 2000));
  Word(wide, kwRect(0, 125, 0, 100), "ok", 95);
  cb = cw = wb = ww = 0;
  CountQualityPoints(*wide, &cb, &cw, &wb, &ww);
  EXPECT_EQ(cb, 0);
  EXPECT_EQ(wb, 0);
  EXPECT_EQ(cw, 6);
}

TEST_F(EngineTest, ReplaceMembersDetachesWithoutDestroying) {
  kwRegion* old = Region(kwRect(0, 100, 0, 100));
  kwTextLine* line = Line(old, kwRect(0, 30, 0, 90));
  kwRegion* fresh = new (PoolGlobals().bbPool) kwRegion(BBO_TEXT_REGION, kwRect(0, 100, 0, 100));
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  kwBBOList* members = ListOf({old});
  // Even a member list that owns its members only lets the replaced one go.
  members->SetDeleteMode(kDeleteModeOwn);
  kwBBOList* oldList = ListOf({old});
  kwBBOList* newList = ListOf({fresh});
  ReplaceMembers(*newList, *oldList, *members, page_);
  EXPECT_EQ(members->GetDeleteMode(), kDeleteModeOwn);
  members->SetDeleteMode(kDeleteModeKeep);
  EXPECT_EQ(Members(*members), (std::vector<kwBBO*>{fresh}));
  EXPECT_EQ(OfType(*page_, BBO_TEXT_REGION), (std::vector<kwBBO*>{fresh}));
  // The replaced region still holds its line: it was detached, not destroyed.
  EXPECT_EQ(Members(old->GetChildren()), (std::vector<kwBBO*>{line}));
  delete old;
}

TEST_F(EngineTest, VisualLinesAndLargest) {
  kwRegion* r = Region(kwRect(0, 1000, 0, 1000));
  r->capHeight = 20;  // quarter 5
  Line(r, kwRect(0, 30, 0, 400));
  Line(r, kwRect(0, 30, 500, 900));   // beside the first
  Line(r, kwRect(26, 56, 0, 400));    // 26 - 30 + 5 > 0 strictly: a new visual line only by the strict test
  Line(r, kwRect(100, 130, 0, 400));
  int16_t bases[8] = {};
  EXPECT_EQ(CountVisualLines(*r, bases), 3);
  EXPECT_EQ(bases[0], 30);
  kwRegion* small = Region(kwRect(2000, 2100, 0, 1000));
  Line(small, kwRect(2000, 2030, 0, 400));
  kwBBOList* list = ListOf({small, r});
  int16_t count = 0;
  kwRect box;
  EXPECT_EQ(LargestByLines(*list, &count, &box), r);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(box.SameEdges(kwRect(0, 2100, 0, 1000)));
}

}  // namespace
