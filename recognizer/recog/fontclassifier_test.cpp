/*
 * Checks the slant measure from the arithmetic outwards: first the counts and the region folding
 * with plain numbers, then whole lines with drawn strokes on a blackboard. The fixture provides
 * the pools, the blackboard and one region, and its helpers attach each new object to its parent,
 * so a test builds line, word and character in that order. Expected line values depend on the
 * region, which carries over between lines that share it.
 */
#include "recognizer/recog/fontclassifier.h"

#include <gtest/gtest.h>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/testks/inkedchar.h"
#include "recognizer/testks/recenv.h"

namespace {

class FontClassifierTest : public RecTest {
 protected:
  // The pools are created before bbPool is shared out to the other pointers, and the blackboard is
  // set up after that. MakeCharEdgeBitmap takes its bits from ksPool.
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    region_ = Region();
  }
  kwRegion* Region() {
    auto* region = new kwRegion(BBO_TEXT_REGION, kwRect(0, 1000, 0, 2000));
    EXPECT_TRUE(TheBlackboard().AddRoot(region));
    return region;
  }
  kwTextLine* Line(int16_t height, int16_t length, kwRegion* region = nullptr) {
    auto* line = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 100, 0, 2000));
    // The classifier's size rules read these projected values, not the rectangle, which is the
    // same for every line.
    line->SetProjHeight(height);
    line->SetProjLength(length);
    EXPECT_TRUE(TheBlackboard().AddChild(line, region ? region : region_));
    return line;
  }
  KW_WORD* Word(kwTextLine* line) {
    auto* word = new KW_WORD(BBO_WORD, kwRect(0, 100, 0, 2000));
    EXPECT_TRUE(TheBlackboard().AddChild(word, line));
    return word;
  }
  // A stroke 4 wide and 40 high, upright or leaning right one column every two rows.
  KW_CHAR* Stroke(KW_WORD* word, int16_t left, bool leaning) {
    std::vector<std::pair<int16_t, int16_t>> runs;
    for (int16_t r = 0; r < 40; ++r) {
      // Row 0 leans furthest, by 39 / 2 = 19, so its run ends at left + 23, inside the box of 24.
      int16_t x = static_cast<int16_t>(left + (leaning ? (39 - r) / 2 : 0));
      runs.push_back({x, static_cast<int16_t>(x + 4)});
    }
    return InkedChar(word, kwRect(10, 50, left, static_cast<int16_t>(left + 24)), runs);
  }

  kwRegion* region_ = nullptr;
};

TEST_F(FontClassifierTest, ItalicnessFromTheCounts) {
  struct Case {
    int16_t t, u, v, italicness;
  };
  // With T 100, U 30 and V 26, 4V is 104 and 10 * (104 - 30) = 740 reaches 700, so the result is
  // 50; U 40 gives only 640 and so 0. U 12 and V 13 gain 1, which gives 16 + 50 = 66.
  const Case cases[] = {{0, 0, 0, 80},     {100, 10, 8, 50},  {100, 20, 24, 100}, {100, 30, 26, 50},
                        {100, 40, 26, 0},  {100, 20, 20, 50}, {100, 20, 16, 27},  {100, 20, 14, 0},
                        {100, 12, 13, 66}, {36, 18, 4, 0},    {36, 2, 10, 100}};
  kwFontClassifierKS ks;
  for (const Case& c : cases) {
    ks.inkCount = c.t, ks.straightOverlap = c.u, ks.shearOverlap = c.v;
    ks.ComputeItalicness();
    EXPECT_EQ(ks.italicness, c.italicness) << c.t << " " << c.u << " " << c.v;
  }
}

TEST_F(FontClassifierTest, RegionFoldsItsLines) {
  struct Case {
    int16_t region, line, newRegion, newLine;
  };
  const Case cases[] = {{-999, 80, 80, 80}, {80, 80, 95, 95}, {80, 20, 65, 35}, {20, 20, 5, 5},
                        {0, 0, 0, 0},       {50, 60, 55, 60}, {100, 100, 100, 100}};
  for (const Case& c : cases) {
    int16_t region = c.region, line = c.line;
    kwFontClassifierKS::CombineRegionItalicness(&region, &line);
    EXPECT_EQ(region, c.newRegion) << c.region << " " << c.line;
    EXPECT_EQ(line, c.newLine) << c.region << " " << c.line;
  }
}

TEST_F(FontClassifierTest, LeaningAndUprightStrokes) {
  kwFontClassifierKS ks;
  struct Case {
    bool leaning;
    int16_t italicness, line;
  };
  // Leaning: the moved rows meet (T 36, U 2, V 10); upright: the straight ones (T 36, U 18, V 4).
  // The first line sets the region; the second (0) moves it to 100 / 2 + 25 = 75 and is pulled to 25.
  for (const Case& c : {Case{true, 100, 100}, Case{false, 0, 25}}) {
    // A length of 240 is exactly six heights, so neither short-line rule changes the result.
    kwTextLine* line = Line(40, 240);
    KW_WORD* word = Word(line);
    Stroke(word, 100, c.leaning);
    ASSERT_EQ(ks.RunOnBBO(line), kStatusOk);
    EXPECT_EQ(word->ownItalic, c.italicness);
    EXPECT_EQ(word->styleClass, 1);
    EXPECT_EQ(word->styleLevel, 50);
    EXPECT_EQ(line->italicness, c.line);
    EXPECT_EQ(line->styleLevel, 50);
  }
  EXPECT_EQ(region_->italicness, 75);
}

TEST_F(FontClassifierTest, LinesTooSmallOrShortAndWordsWithoutSuitableCharacters) {
  kwFontClassifierKS ks;
  // No children, or a projected height of 10: 0, the words untouched.
  kwTextLine* empty = Line(40, 400);
  ASSERT_EQ(ks.RunOnBBO(empty), kStatusOk);
  EXPECT_EQ(empty->italicness, 0);
  kwTextLine* low = Line(10, 400);
  KW_WORD* untouched = Word(low);
  Stroke(untouched, 100, true);
  ASSERT_EQ(ks.RunOnBBO(low), kStatusOk);
  EXPECT_EQ(low->italicness, 0);
  EXPECT_EQ(untouched->ownItalic, 50);
  // Characters of 10 rows are skipped: T = 0 gives 80; a line shorter than 5 heights is 50, than 6 halfway.
  struct Case {
    int16_t length, line;
  };
  // At a height of 40 the limits are 200 and 240, both exclusive: 199 falls under the first, 200
  // under the second, and 240 keeps the 80.
  for (const Case& c : {Case{199, 50}, Case{200, 65}, Case{240, 80}}) {
    // A new region for each case takes over the line's value as it is, so earlier cases cannot
    // pull this one.
    kwRegion* region = Region();
    kwTextLine* line = Line(40, c.length, region);
    KW_WORD* word = Word(line);
    FilledChar(word, kwRect(10, 20, 100, 110));
    ASSERT_EQ(ks.RunOnBBO(line), kStatusOk);
    EXPECT_EQ(word->ownItalic, 80);
    EXPECT_EQ(line->italicness, c.line) << c.length;
    EXPECT_EQ(region->italicness, c.line);
  }
  // A region is not a text line, so it is passed over without an error.
  EXPECT_EQ(ks.RunOnBBO(region_), kStatusOk);
}

}  // namespace
