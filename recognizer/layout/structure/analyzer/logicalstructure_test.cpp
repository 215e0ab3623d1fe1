// The logical-structure passes: paragraph breaks by line gaps, the column
// gutter against word spacing, overlap merges at three quarters, column
// seeds, paragraphs joined in a column unless a picture parts them, and the
// reading-order numbering of regions no saved box reaches.
#include "recognizer/layout/structure/analyzer/logicalstructure.h"

#include "recognizer/layout/structure/analyzer/analyzerfixture.h"

namespace {

using LogicalTest = AnalyzerTest;

// Checks the passes on small hand-built regions, mostly through tables whose rows lie on both
// sides of a threshold. Paragraphs, TwoColumns and ColumnOfTwo build the regions with known gaps,
// the pass under test changes the lists, and the checks count the resulting regions and lines.
// Most tests call one pass directly; the column paragraph test runs the whole analyzer through
// RunOnBBO. Loops that reuse the page remove its text regions or set up a new blackboard where
// leftovers would reach the next row.
TEST(DominantValueTest, ModeOrMean) {
  ResetRecognizerState();
  struct Row {
    std::vector<int16_t> values;
    int16_t tolerance;
    bool dominant;
    int16_t value;
  } rows[] = {
      {{10, 10, 10, 60}, 8, false, 22},  // 3 of 4 is not more than 75 percent
      {{10, 10, 11, 12, 60}, 8, true, 10},
      {{1, 2, 3}, 0, false, 2},          // all different: the first is the mode, 1 of 3 near it
      {{5, 5, 7, 7, 7}, 0, false, 6},
      {{5, 5, 7, 7, 7}, 2, true, 7},
      {{3, 3}, -1, false, 3},            // a negative tolerance never counts
  };
  for (const Row& r : rows) {
    int16_t out = 0;
    // The mean is cut to an integer: 10, 10, 10, 60 sum to 90 and give 22. For 5, 5, 7, 7, 7 the
    // mean is 31 / 5 = 6, but tolerance 2 brings all five near the mode and gives 7.
    EXPECT_EQ(DominantValue(r.values.data(), static_cast<int32_t>(r.values.size()), r.tolerance, 75, &out), r.dominant)
        << r.values.size();
    EXPECT_EQ(out, r.value);
  }
}

// A region of lines 30 high, at the given gaps, all full width.
kwRegion* Paragraphs(AnalyzerTest& t, const std::vector<int16_t>& gaps, int16_t cap) {
  // Rectangles are given as top, bottom, left, right. The box is far higher than the lines put
  // into it.
  kwRegion* r = t.Region(kwRect(0, 2000, 100, 1100));
  r->capHeight = cap;
  r->eWidth = 20;
  int16_t y = 100;
  for (size_t i = 0; i <= gaps.size(); ++i) {
    kwTextLine* l = t.Line(r, kwRect(y, static_cast<int16_t>(y + 30), 100, 1100), cap);
    // Ten words 80 wide, with 20 between them, the same as the region's eWidth; the last ends at
    // 1080, short of the line's 1100.
    for (int16_t x = 100; x < 1100; x = static_cast<int16_t>(x + 100))
      t.Word(l, kwRect(y, static_cast<int16_t>(y + 30), x, static_cast<int16_t>(x + 80)), "word");
    // There is one line more than gaps, so the last line adds none: gaps 10, 10, 60 put the tops
    // at 100, 140, 180 and 270.
    if (i < gaps.size()) y = static_cast<int16_t>(y + 30 + gaps[i]);
  }
  return r;
}

TEST_F(LogicalTest, ParagraphBreakAtAWideGap) {
  struct Row {
    std::vector<int16_t> gaps;
    std::vector<size_t> parts;
  } rows[] = {
      {{10, 10, 60}, {3, 1}},       // halfCap 8: gapLimit min(10, 32) + 8 = 18; cut before the fourth line
      {{10, 10, 10}, {4}},
      {{10, 60, 10, 10, 60, 10}, {2, 3, 2}},
  };
  for (const Row& row : rows) {
    kwRegion* r = Paragraphs(*this, row.gaps, 16);
    ASSERT_EQ(SortRegionLines(*r), kStatusOk);
    kwBBOList* kept = ListOf({});
    kwBBOList* replaced = ListOf({});
    ASSERT_EQ(SplitAtParagraphBreaks(*r, *kept, *replaced), kStatusOk);
    std::vector<size_t> parts;
    // An uncut region is put into kept as well, so the parts always account for each line: seven
    // lines become 2, 3 and 2.
    for (kwBBO* k : Members(*kept)) parts.push_back(k->GetChildren().Count());
    EXPECT_EQ(parts, row.parts) << row.gaps.size();
    // The original goes into replaced only when it was cut; a whole region stays in use and
    // carries the alignment flags checked below.
    EXPECT_EQ(replaced->Count() > 0, row.parts.size() > 1);
    if (row.parts.size() == 1) {
      EXPECT_EQ(r->flags & kRegionLeftAligned, kRegionLeftAligned);
      EXPECT_EQ(r->flags & kRegionRightAligned, kRegionRightAligned);
    }
  }
}

TEST_F(LogicalTest, TwoOverlappingLinesAreNeverCut) {
  kwRegion* r = Region(kwRect(0, 100, 0, 1000));
  r->capHeight = 20;
  Line(r, kwRect(0, 40, 0, 400));
  // This line starts at 5 while the one before ends at 40, so the gap is -35: two pieces of one
  // visual line, not a paragraph break.
  Line(r, kwRect(5, 45, 500, 900));
  kwBBOList* kept = ListOf({});
  kwBBOList* replaced = ListOf({});
  ASSERT_EQ(SplitAtParagraphBreaks(*r, *kept, *replaced), kStatusOk);
  EXPECT_EQ(Members(*kept), (std::vector<kwBBO*>{r}));
  EXPECT_EQ(r->flags & (kRegionLeftAligned | kRegionRightAligned | kRegionFirstLineIndented), 0);
}

// Two groups of lines side by side, the right one starting at the gutter.
kwRegion* TwoColumns(AnalyzerTest& t, int16_t gutter, int16_t spacing, int16_t rightCap) {
  kwRegion* r = t.Region(kwRect(0, 400, 0, 2000));
  r->eWidth = 10;
  // Six rows 50 apart. Only the gutter, the word spacing and the right side's cap height vary, so
  // a row's result depends on those three.
  for (int16_t y = 0; y < 300; y = static_cast<int16_t>(y + 50)) {
    kwTextLine* a = t.Line(r, kwRect(y, static_cast<int16_t>(y + 30), 0, 800), 20);
    a->eWidth = 10;
    a->xHeight = 14;
    a->wordSpacingCriteria = spacing;
    kwTextLine* b = t.Line(r, kwRect(y, static_cast<int16_t>(y + 30), static_cast<int16_t>(800 + gutter), 1800), rightCap);
    b->eWidth = 10;
    b->xHeight = 14;
    b->wordSpacingCriteria = spacing;
  }
  return r;
}

TEST_F(LogicalTest, ColumnGapAgainstWordSpacing) {
  struct Row {
    int16_t gutter, spacing, rightCap;
    size_t regions;
  } rows[] = {
      {48, 12, 20, 1},   // exactly four word spaces: not wider, no split
      {49, 12, 20, 2},
      {30, 12, 34, 1},   // sizes 20 and 34: 2 x 20 > 3 x 14 for the cap heights... x-heights equal: no split
  };
  for (const Row& row : rows) {
    kwRegion* r = TwoColumns(*this, row.gutter, row.spacing, row.rightCap);
    kwBBOList* regions = ListOf({r});
    kwBBOList* images = ListOf({});
    ASSERT_EQ(SplitAtColumnGap(*regions, *images, page_), kStatusOk);
    EXPECT_EQ(static_cast<size_t>(regions->Count()), row.regions) << row.gutter;
    // The quarters cancel out in the sum: with a gutter of 49 the edges move by 12 to 812 and 837,
    // which add up to 1649.
    if (regions->Count() == 2) {
      // Each part reaches a quarter of the gutter into it.
      EXPECT_EQ(regions->ItemAt(0)->Position().right + regions->ItemAt(1)->Position().left, 800 + 800 + row.gutter);
    }
    FreeLists();
    // Both the original and the newly made regions may hang under the page, so they are cleared by
    // type before the next row.
    for (kwBBO* o : OfType(*page_, BBO_TEXT_REGION)) TheBlackboard().DeleteChild(o, page_);
  }
}

TEST_F(LogicalTest, ExtendRightEdgeFollowsTheChain) {
  kwRegion* r = Region(kwRect(0, 400, 0, 2000));
  Line(r, kwRect(0, 30, 0, 500));
  Line(r, kwRect(50, 80, 505, 900));
  Line(r, kwRect(100, 130, 1000, 1500));
  // From 500 the line at 505 is just within tolerance 5 and moves the edge to 900; the next starts
  // at 1000, too far away. With tolerance 4 the chain never begins.
  EXPECT_EQ(ExtendRightEdge(kwRect(0, 30, 0, 500), r->GetChildren(), 5), 900);
  EXPECT_EQ(ExtendRightEdge(kwRect(0, 30, 0, 500), r->GetChildren(), 4), 500);
}

TEST_F(LogicalTest, OverlapMergesAboveThreeQuarters) {
  struct Row {
    int16_t right;
    size_t regions;
  } rows[] = {{125, 2}, {124, 1}, {175, 2}};  // 100 x 100 regions: overlap 75 x 100 is not more than three quarters
  // For right edge 125 the overlap is 7500 and 4 x 7500 equals 3 x 10000, so the regions stay
  // apart; for 124 it is 7600 and they merge.
  for (const Row& row : rows) {
    kwRegion* a = Region(kwRect(0, 100, 0, 100));
    kwRegion* b = Region(kwRect(0, 100, static_cast<int16_t>(row.right - 100), row.right));
    Line(a, kwRect(0, 30, 0, 100));
    Line(b, kwRect(50, 80, static_cast<int16_t>(row.right - 100), row.right));
    kwBBOList* regions = ListOf({a, b});
    ASSERT_EQ(MergeOverlappingRegions(*regions, page_), kStatusOk);
    EXPECT_EQ(static_cast<size_t>(regions->Count()), row.regions) << row.right;
    FreeLists();
    for (kwBBO* o : OfType(*page_, BBO_TEXT_REGION)) TheBlackboard().DeleteChild(o, page_);
  }
}

TEST_F(LogicalTest, TwentySideBySideRegionsGiveNineteenColumns) {
  std::vector<kwBBO*> regions;
  for (int16_t i = 0; i < 20; ++i) {
    // Regions 100 wide with 20 between them, so none overlaps its neighbour.
    kwRegion* r = Region(kwRect(0, 300, static_cast<int16_t>(i * 120), static_cast<int16_t>(i * 120 + 100)));
    Line(r, kwRect(0, 30, static_cast<int16_t>(i * 120), static_cast<int16_t>(i * 120 + 100)));
    Line(r, kwRect(100, 130, static_cast<int16_t>(i * 120), static_cast<int16_t>(i * 120 + 100)));
    regions.push_back(r);
  }
  kwBBOList* list = ListOf(regions);
  kwBBOList* images = ListOf({});
  kwBBOList* columns[kMaxColumnLists] = {};
  int16_t count = 0;
  ASSERT_EQ(BuildColumnLists(*list, columns, &count, *images), kStatusOk);
  // The count includes the rest list. With 20 slots that leaves 19 columns, and the twentieth
  // region must land in the rest instead of being lost.
  EXPECT_EQ(count, 20);
  EXPECT_EQ(list->Count(), 0);
  int32_t held = 0;
  for (int16_t c = 0; c < count; ++c) held += columns[c]->Count();
  EXPECT_EQ(held, 20);
  EXPECT_EQ(columns[count - 1]->Count(), 1);
  // Compares the columns only, leaving out the rest list, and expects them from left to right.
  for (int16_t c = 1; c + 1 < count; ++c)
    EXPECT_LT(columns[c - 1]->ItemAt(0)->Position().left, columns[c]->ItemAt(0)->Position().left);
  for (kwBBOList*& c : columns) FreeWorkList(c);
}

TEST_F(LogicalTest, SeedsWithoutLinesDissolveIntoTheRest) {
  kwRegion* a = Region(kwRect(0, 300, 0, 100));
  kwRegion* b = Region(kwRect(0, 300, 200, 300));
  kwBBOList* list = ListOf({a, b});
  kwBBOList* images = ListOf({});
  kwBBOList* columns[kMaxColumnLists] = {};
  int16_t count = 0;
  ASSERT_EQ(BuildColumnLists(*list, columns, &count, *images), kStatusOk);
  // A count of 1 means there is no column, just the rest list, which then holds both regions.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(columns[0]->Count(), 2);
  for (kwBBOList*& c : columns) FreeWorkList(c);
}

// Two blocks of a column, 4 lines each, with a gap between them and maybe a picture in it.
void ColumnOfTwo(AnalyzerTest& t, int16_t gap, bool picture) {
  int16_t y = 100;
  for (int block = 0; block < 2; ++block) {
    // The box ends with its fourth line: from 100 the lines start at 100, 140, 180 and 220, and
    // 220 + 30 = 250 = 100 + 4 x 40 - 10.
    kwRegion* r = t.Region(kwRect(y, static_cast<int16_t>(y + 4 * 40 - 10), 100, 1100));
    r->capHeight = 20;
    r->xHeight = 14;
    r->eWidth = 12;
    for (int i = 0; i < 4; ++i) {
      kwTextLine* l = t.Line(r, kwRect(y, static_cast<int16_t>(y + 30), 100, 1100), 20);
      t.Word(l, kwRect(y, static_cast<int16_t>(y + 30), 100, 1100), "word");
      y = static_cast<int16_t>(y + 40);
    }
    // The loop has stepped 10 past the last line's bottom, so that is taken back before the gap is
    // added: 260 - 10 + 12 = 262.
    y = static_cast<int16_t>(y - 10 + gap);
  }
  if (picture) {
    // The picture runs from 255 to 265, inside the box that spans both blocks, which is what must
    // keep them from joining.
    kwRegion* image = t.Region(kwRect(static_cast<int16_t>(100 + 4 * 40 - 5), static_cast<int16_t>(100 + 4 * 40 + 5), 500, 600),
                               BBO_IMAGE_REGION);
    (void)image;
  }
}

TEST_F(LogicalTest, ColumnParagraphsJoinUnlessAPicturePartsThem) {
  struct Row {
    int16_t gap;
    bool picture;
    size_t regions;
  } rows[] = {
      {12, false, 1},   // mean line gap 10 + half cap 10 = 20 >= 12: one region
      {12, true, 2},    // an image between them keeps them apart
      {40, false, 2},   // wider than the paragraph gap
  };
  for (const Row& row : rows) {
    // A new blackboard and page for each row, so that regions and numbers from the row before
    // cannot affect it.
    TheBlackboard().Clear();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    page_ = NewPage(kwRect(0, 3300, 0, 2550), 300);
    ColumnOfTwo(*this, row.gap, row.picture);
    kwPageStructureAnalyzerKS ks;
    ks.SetParameter(kParamDoSnapTextLines, 0);
    ks.SetParameter(kParamDoRejectBadTextLine, 0);
    ks.SetParameter(kParamDoImageConsolidation, 0);
    ASSERT_EQ(ks.RunOnBBO(page_), kStatusOk);
    std::vector<kwBBO*> text = OfType(*page_, BBO_TEXT_REGION);
    EXPECT_EQ(text.size(), row.regions) << row.gap << " " << row.picture;
    size_t lines = 0;
    int16_t order = 0;
    for (kwBBO* t : text) {
      lines += t->GetChildren().Count();
      // The analyzer re-sorts the page's children at its end, so walking them must meet the
      // numbers 1, 2 and so on without a break.
      EXPECT_EQ(static_cast<kwRegion*>(t)->readingOrder, ++order);
    }
    // Two blocks of four lines: whether joined or not, no line may be lost or doubled.
    EXPECT_EQ(lines, 8u);
  }
}

TEST_F(LogicalTest, RegionsNoSavedBoxReachesAreNumberedLast) {
  kwRegion* a = Region(kwRect(0, 100, 0, 500));
  kwRegion* b = Region(kwRect(200, 300, 0, 500));
  kwRegion* stray = Region(kwRect(1000, 1100, 0, 500));
  kwPageStructureAnalyzerKS ks;
  ks.SetPage(page_, 300, 300);
  ASSERT_EQ(ks.MakeWorkLists(), kStatusOk);
  // The saved boxes cover a and b only (stray appeared after they were taken).
  ks.textRegionCount = 2;
  // Allocated from the engine pool and constructed in place, as BuildLogicalStructure does. The
  // box of b comes first although b lies below a.
  ks.savedRegionBoxes = static_cast<kwRect*>(PoolAlloc(sizeof(kwRect) * 2, 0, EnginePool()));
  ::new (static_cast<void*>(&ks.savedRegionBoxes[0])) kwRect(b->Position());
  ::new (static_cast<void*>(&ks.savedRegionBoxes[1])) kwRect(a->Position());
  kwBBOList* columns[2] = {ListOf({a, b}), ListOf({stray})};
  ASSERT_EQ(ks.NumberRegionsInReadingOrder(columns, 2), kStatusOk);
  // Groups are numbered in the order of the saved boxes, not by place on the page, so b gets 1 and
  // a gets 2. Neither box touches the other region, so each forms a group alone.
  EXPECT_EQ(b->readingOrder, 1);
  EXPECT_EQ(a->readingOrder, 2);
  EXPECT_EQ(stray->readingOrder, 3);
  // The list was filled by the numbering itself, from both the column and the rest list.
  EXPECT_EQ(ks.textList->Count(), 3);
  ks.FreeWorkLists();
}

}  // namespace
