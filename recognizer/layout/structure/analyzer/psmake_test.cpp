// Making regions and lines: the types CreateRegion makes, a merge of one
// region, the means of merged lines, and the baseline of a line made right
// of its template along the template's slant.
#include "recognizer/layout/structure/analyzer/psmake.h"

#include "recognizer/layout/structure/analyzer/analyzerfixture.h"

namespace {

using MakeTest = AnalyzerTest;

TEST_F(MakeTest, CreateRegionTypes) {
  kwRegion* templ = Region(kwRect(0, 100, 0, 100));
  templ->foreColour = 0x123456;
  kwRegion* out = reinterpret_cast<kwRegion*>(1);
  EXPECT_EQ(CreateRegion(nullptr, kwRect(0, 10, 0, 10), templ, &out, 0, BBO_GRAPHIC_REGION), kStatusOk);
  EXPECT_EQ(out, reinterpret_cast<kwRegion*>(1));  // type 5: nothing made, out untouched
  ASSERT_EQ(CreateRegion(nullptr, kwRect(0, 10, 0, 10), templ, &out, 0, BBO_TEXT_REGION), kStatusOk);
  EXPECT_EQ(out->GetType(), BBO_TEXT_REGION);
  EXPECT_EQ(out->foreColour, 0x123456u);
  EXPECT_EQ(out->capHeight, -1);
  EXPECT_EQ(out->GetArea()->GetCount(), 1);
  delete out;
  ASSERT_EQ(CreateRegion(nullptr, kwRect(0, 10, 0, 10), nullptr, &out, 0, BBO_IMAGE_REGION), kStatusOk);
  EXPECT_EQ(out->GetType(), BBO_IMAGE_REGION);
  EXPECT_EQ(out->kind, 6);
  delete out;
}

TEST_F(MakeTest, MergeRegionsOfOneCopiesItAndAveragesOnlyKnownValues) {
  kwRegion* a = Region(kwRect(0, 100, 0, 500));
  a->flags = kRegionLeftAligned;
  Line(a, kwRect(0, 30, 0, 500));
  Line(a, kwRect(40, 70, 0, 500));
  kwBBOList* list = ListOf({a});
  kwBBOList* made = ListOf({});
  kwBBOList* replaced = ListOf({});
  ASSERT_EQ(MergeRegions(*list, *made, *replaced, 0, 0), kStatusOk);
  ASSERT_EQ(made->Count(), 1);
  auto* copy = static_cast<kwRegion*>(made->ItemAt(0));
  EXPECT_EQ(Members(*replaced), (std::vector<kwBBO*>{a}));
  EXPECT_TRUE(copy->Position().SameEdges(a->Position()));
  EXPECT_EQ(copy->GetChildren().Count(), 2);
  EXPECT_EQ(copy->flags & kRegionLeftAligned, kRegionLeftAligned);
  EXPECT_EQ(copy->capHeight, 0);  // no line has a cap height: 0, not -1
  ReplaceMembers(*made, *replaced, *list, page_);
  EXPECT_EQ(OfType(*page_, BBO_TEXT_REGION), (std::vector<kwBBO*>{copy}));
  // The lines belong to the copy's list now; the detached original lets go of them first.
  a->DetachAllChildren();
  delete a;
}

TEST_F(MakeTest, MergeRegionsMeansOfPositiveValues) {
  kwRegion* a = Region(kwRect(0, 100, 0, 500));
  kwRegion* b = Region(kwRect(200, 300, 0, 500));
  Line(a, kwRect(0, 30, 0, 500), 20);
  Line(b, kwRect(200, 230, 0, 500), 31);
  Line(b, kwRect(240, 270, 0, 500), -1);
  kwBBOList* list = ListOf({a, b});
  kwBBOList* made = ListOf({});
  kwBBOList* replaced = ListOf({});
  ASSERT_EQ(MergeRegions(*list, *made, *replaced, 0, 1), kStatusOk);
  auto* m = static_cast<kwRegion*>(made->ItemAt(0));
  EXPECT_EQ(m->capHeight, 25);
  EXPECT_TRUE(m->Position().SameEdges(kwRect(0, 300, 0, 500)));
  EXPECT_EQ(m->GetChildren().Count(), 3);
  EXPECT_EQ(replaced->Count(), 2);
  ReplaceMembers(*made, *replaced, *list, page_);
  a->DetachAllChildren();
  b->DetachAllChildren();
  delete a;
  delete b;
}

TEST_F(MakeTest, LineFromWordsFollowsTheTemplateSlant) {
  struct Row {
    int16_t offset, baseline;
  } rows[] = {{0, 500}, {50, 500}, {100, 501}, {-100, 499}};
  for (const Row& row : rows) {
    kwRegion* r = Region(kwRect(400, 600, 0, 2000));
    kwTextLine* templ = Line(r, kwRect(470, 510, 100, 1500));
    templ->SetBaseLine(500);
    templ->slant = kwSlope(1000, 10);
    templ->capHeight = 30;
    KW_WORD* w = Word(templ, kwRect(470, 505, static_cast<int16_t>(100 + row.offset), static_cast<int16_t>(300 + row.offset)), "word");
    kwBBOList* words = ListOf({w});
    kwBBOList* made = ListOf({});
    ASSERT_EQ(MakeLineFromWords(*templ, *words, *made), kStatusOk);
    auto* line = static_cast<kwTextLine*>(made->ItemAt(0));
    EXPECT_EQ(line->baseLine, row.baseline) << row.offset;
    EXPECT_EQ(line->capHeight, 30);
    EXPECT_EQ(w->GetParent(), line);
    EXPECT_EQ(line->GetParent(), nullptr);  // not attached
    // The template keeps the word in its list; the new line is the word's parent.
    EXPECT_TRUE(Holds(templ->GetChildren(), *w));
    DetachMember(*templ->ChildList(), *w);
    FreeLists();
    delete line;
  }
}

}  // namespace
