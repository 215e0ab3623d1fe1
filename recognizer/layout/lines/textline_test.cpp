// The text line: its baseline from the children's bottoms, the slant from
// neighbouring children and its refinement, the sort key and the order it
// gives, the children's mean confidence and the printed forms.
#include "recognizer/layout/lines/textline.h"

#include <sstream>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/testks/recenv.h"

namespace {

// Rectangles in these tests are given as top, bottom, left, right, with y growing downwards.
class TextLineTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    // bbPool is read after CreatePools because Line and Add allocate from it.
    PoolGlobals().lastPool = PoolGlobals().bbPool;
  }
  static kwTextLine* Line(const kwRect& box) { return new (PoolGlobals().bbPool) kwTextLine(BBO_TEXT_LINE, box); }
  // Makes a kwBlob for BBO_BLOB and a plain kwBBO for the other types. A failed AddChild is
  // reported but the child is still returned.
  static kwBBO* Add(kwTextLine* line, int32_t type, const kwRect& box) {
    kwBBO* child = type == BBO_BLOB ? new (PoolGlobals().bbPool) kwBlob(BBO_BLOB, box)
                                    : new (PoolGlobals().bbPool) kwBBO(type, box);
    EXPECT_TRUE(TheBlackboard().AddChild(child, line));
    return child;
  }
};

// Three blobs give a half count of 1, below the 7 needed to accept a baseline above the middle at
// 50, so bottoms at 30 fall back to 100. Fourteen blobs give exactly 7 and keep 30. In the slanted
// case without children the walk starts at 97, moves to 107 and is clamped to 100.
TEST_F(TextLineTest, BaselineIsTheMedianBottomAlongTheSlant) {
  struct Case {
    const char* name;
    int32_t blobs;
    int16_t bottom;  // of every blob
    kwSlope slant;
    int16_t expected;
  } cases[] = {
      {"no children: the line's bottom", 0, 0, {1, 0}, 100},
      {"no children, slanted", 0, 0, {400, 3}, 100},
      {"bottoms in the lower half", 3, 80, {1, 0}, 80},
      {"few bottoms in the upper half: the line's bottom", 3, 30, {1, 0}, 100},
      {"many bottoms in the upper half", 14, 30, {1, 0}, 30},
  };
  for (const Case& c : cases) {
    kwTextLine* line = Line(kwRect(0, 100, 0, 2000));
    line->SetSlant(c.slant);
    for (int32_t i = 0; i < c.blobs; ++i)
      Add(line, BBO_BLOB, kwRect(static_cast<int16_t>(c.bottom - 20), c.bottom, static_cast<int16_t>(10 + 40 * i),
                                 static_cast<int16_t>(30 + 40 * i)));
    EXPECT_EQ(line->GetBaseLine(), c.expected) << c.name;
    // The virtual form must return the same stored value.
    EXPECT_EQ(line->BaseLine(), c.expected) << c.name;
    delete line;
  }
}

// The bottoms differ on purpose: characters end at 85, their words at 90 and the graphic line at
// 99. A result of 85 shows that neither the words' own boxes nor the graphic line were sampled.
TEST_F(TextLineTest, WordsGiveTheirFirstCharacterAndOtherChildrenNothing) {
  kwTextLine* line = Line(kwRect(0, 100, 0, 2000));
  for (int32_t i = 0; i < 8; ++i) {
    kwBBO* word = Add(line, BBO_WORD, kwRect(50, 90, static_cast<int16_t>(100 * i), static_cast<int16_t>(100 * i + 80)));
    ASSERT_TRUE(TheBlackboard().AddChild(
        new kwBBO(BBO_CHAR, kwRect(60, 85, static_cast<int16_t>(100 * i), static_cast<int16_t>(100 * i + 20))), word));
  }
  Add(line, BBO_GRAPHIC_LINE, kwRect(96, 99, 0, 800));
  EXPECT_EQ(line->GetBaseLine(), 85);
  delete line;
}

TEST_F(TextLineTest, SlantOfLevelAndDescendingNeighbours) {
  // One height: level, reliability of the pairs, baseline invalidated.
  kwTextLine* level = Line(kwRect(0, 100, 0, 400));
  // Centres are 40 apart, so dx is 80 and each of the four pairs counts the full run of 128.
  for (int32_t i = 0; i < 5; ++i)
    Add(level, BBO_BLOB, kwRect(60, 80, static_cast<int16_t>(40 * i), static_cast<int16_t>(40 * i + 20)));
  // A valid baseline is set first, so the -1 checked below can only come from the estimate. The
  // reliability of 16 is too low for the refinement, which would compute the baseline again.
  level->SetBaseLine(77);
  level->EstimateSlant();
  EXPECT_EQ(level->GetSlant().run, 400);
  EXPECT_EQ(level->GetSlant().rise, 0);
  EXPECT_EQ(level->slantReliability, 4 * 128 / 32);
  EXPECT_EQ(level->baseLine, -1);
  delete level;

  // Forty blobs going down one pixel every 40: about 3 pixels in 120, and
  // reliable enough for the refinement.
  kwTextLine* down = Line(kwRect(0, 200, 0, 1600));
  // Each pair has dy 1 and dx 80 and adds a rise of 3 to a run of 128. The 39 pairs give 117 over
  // 4992, a rise of 38 over the width; the tolerance of 2 leaves room for the refinement.
  for (int32_t i = 0; i < 40; ++i) {
    int16_t bottom = static_cast<int16_t>(100 + i);
    Add(down, BBO_BLOB, kwRect(static_cast<int16_t>(bottom - 20), bottom, static_cast<int16_t>(40 * i),
                               static_cast<int16_t>(40 * i + 20)));
  }
  down->EstimateSlant();
  EXPECT_EQ(down->GetSlant().run, 1600);
  EXPECT_NEAR(down->GetSlant().rise, 40, 2);
  EXPECT_EQ(down->slantReliability, 100);
  // The baseline runs through the bottoms: 100 at the left end.
  EXPECT_NEAR(down->GetBaseLine(), 100, 2);
  delete down;

  // A line of lines takes their slants and the step between their baselines.
  kwTextLine* outer = Line(kwRect(0, 200, 0, 2000));
  kwTextLine* a = Line(kwRect(0, 100, 0, 1000));
  kwTextLine* b = Line(kwRect(0, 100, 1000, 2000));
  // Slants other than 1 / 0 and positive baselines keep the inner lines from being estimated
  // again, so the sums below are fixed.
  a->SetSlant({1000, 10});
  b->SetSlant({1000, 10});
  a->SetBaseLine(80);
  b->SetBaseLine(90);
  ASSERT_TRUE(TheBlackboard().AddChild(a, outer));
  ASSERT_TRUE(TheBlackboard().AddChild(b, outer));
  // The run of 3000 gives reliability 93, so the refinement does run, but it looks at blobs alone.
  // With none here all its counts stay 0 and the rise is left unchanged.
  outer->EstimateSlant();
  // (2000 + 1000) run, (20 + 10) rise over the width 2000.
  EXPECT_EQ(outer->GetSlant().run, 2000);
  // 61500 / 3000 is cut to 20.
  EXPECT_EQ(outer->GetSlant().rise, (3000 / 2 + 2000 * 30) / 3000);
  delete outer;
}

// For the second case the baseline 90 at x = 200 is carried back by 200 * 5 / 100 = 10 pixels,
// giving 80; the opposite rise gives 100.
TEST_F(TextLineTest, SortValueCarriesTheBaselineToTheLeftEdgeOfThePage) {
  struct Case {
    kwRect box;
    kwSlope slant;
    int16_t baseline, expected;
  } cases[] = {
      {kwRect(0, 100, 200, 900), {1, 0}, 90, 90},
      {kwRect(0, 100, 200, 900), {100, 5}, 90, 80},
      {kwRect(0, 100, 200, 900), {100, -5}, 90, 100},
      {kwRect(0, 100, 100, 900), {10, 1}, 10, 1},  // 0 is stored as 1
      {kwRect(0, 100, 100, 900), {0, 1}, 50, 50},  // no run: the baseline
  };
  for (const Case& c : cases) {
    kwTextLine* line = Line(c.box);
    line->SetSlant(c.slant);
    line->SetBaseLine(c.baseline);
    EXPECT_EQ(line->GetSortValue(), c.expected) << c.slant.run << "/" << c.slant.rise;
    // Kept once worked out; neither setter clears it.
    line->SetBaseLine(20);
    line->SetSlant({1, 0});
    EXPECT_EQ(line->GetSortValue(), c.expected);
    delete line;
  }
}

// The two lines with equal boxes and sort values can be told apart by their serials alone, and the
// first was created earlier.
TEST_F(TextLineTest, LinesOrderBySortValueThenLeftThenSerial) {
  kwTextLine* first = Line(kwRect(0, 50, 100, 200));
  kwTextLine* second = Line(kwRect(0, 50, 100, 200));
  kwTextLine* left = Line(kwRect(0, 50, 50, 200));
  kwTextLine* higher = Line(kwRect(0, 40, 900, 1000));
  // Setting the field directly bypasses the baseline; GetSortValue returns a value other than 0 as
  // it is.
  for (kwTextLine* l : {first, second, left}) l->sortValue = 45;
  higher->sortValue = 30;
  EXPECT_TRUE(first->IsLessThan(*second));
  EXPECT_FALSE(second->IsLessThan(*first));
  EXPECT_TRUE(left->IsLessThan(*first));
  EXPECT_TRUE(higher->IsLessThan(*left));
  kwBBOList list(4);
  // Lines go in out of order, so the sequence read back comes from the list's use of the
  // comparison. The line with sort value 30 comes first although it lies farthest right.
  for (kwTextLine* l : {second, first, higher, left}) ASSERT_TRUE(list.Add(*l));
  std::vector<kwBBO*> order;
  for (const kwBBOList::Node* n = list.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    order.push_back(n->object);
  EXPECT_EQ(order, (std::vector<kwBBO*>{higher, left, first, second}));
}

TEST_F(TextLineTest, MeanConfidenceWeighsChildrenByWidth) {
  KSGlobals().thresholds[BBO_TEXT_LINE] = 60;
  kwTextLine* line = Line(kwRect(0, 100, 0, 1000));
  kwBBO* word = Add(line, BBO_WORD, kwRect(0, 40, 0, 100));
  ASSERT_EQ(word->AddKSEntry(new kwKSTableEntry(0, 80)), kStatusOk);
  kwBBO* zero = Add(line, BBO_WORD, kwRect(0, 40, 200, 300));
  ASSERT_EQ(zero->AddKSEntry(new kwKSTableEntry(0, 0)), kStatusOk);
  // Weights: 100 (word), 0 (a word without confidence), 50 x 40 / 4 (blob), 40 / 4 (graphic line).
  Add(line, BBO_BLOB, kwRect(0, 40, 400, 450));
  Add(line, BBO_GRAPHIC_LINE, kwRect(0, 2, 500, 540));
  // 8680 / 610 is cut to 14: the blob's weight of 500 without confidence pulls the mean far below
  // the word's 80.
  EXPECT_EQ(line->MeanChildConfidence(), (100 * 80 + 40 * 17) / (100 + 500 + 10));
  EXPECT_FALSE(line->IsSolved());
  // The threshold equals the mean, which checks that equality counts as solved.
  KSGlobals().thresholds[BBO_TEXT_LINE] = 14;
  EXPECT_TRUE(line->IsSolved());
  kwTextLine* empty = Line(kwRect(0, 100, 0, 1000));
  EXPECT_EQ(empty->MeanChildConfidence(), 0);
  delete line;
  delete empty;
}

// Labels are padded to 15 characters, so "proj. height:" is followed by two spaces. The word
// spacing label is longer than that and is printed whole, with its own trailing space.
TEST_F(TextLineTest, PrintedForms) {
  kwTextLine* line = Line(kwRect(0, 100, 0, 1000));
  line->SetProjHeight(40);
  line->SetProjLength(900);
  line->SetSlant({500, -3});
  line->SetForegroundColor(0x123456);
  std::ostringstream details;
  line->PrintDetails(details);
  const std::string d = details.str();
  EXPECT_NE(d.find("proj. height:  40\n"), std::string::npos) << d;
  EXPECT_NE(d.find("slant:         (500 / -3)\n"), std::string::npos) << d;
  EXPECT_NE(d.find("Word Spacing Criteria: -1\n"), std::string::npos) << d;
  EXPECT_NE(d.find("Italicness     50\nis Proportional Spacing\nPitch is -1\n"), std::string::npos) << d;
  EXPECT_NE(d.find("\nForeground Color =0x123456\nBackground Color =0xFFFFFF\n\n" + std::string(64, '-') + "\n"),
            std::string::npos)
      << d;
  std::ostringstream print;
  line->PrintOn(print);
  // rfind with position 0 tests for a prefix, so the text of the child list is left open.
  EXPECT_EQ(print.str().rfind("Line : { h=40; l=900}\nChildren ", 0), 0u) << print.str();
  EXPECT_STREQ(line->GetClassName(), "kwTextLine_CLASS");
  delete line;
}

}  // namespace
