/*
 * Checks the word separator on lines built by hand, whose character boxes and gaps are known to
 * the pixel. Some tests set pitch, italicness, dotCount or criterion on the separator and call a
 * single step, while others call RunOnBBO and look at the criterion and words it leaves on the
 * line. Boxes are in pixels but criteria and corrections are in half pixels, so a gap of 10
 * compares as 20. A step called directly works with the fields as the test left them, so they have
 * to be set before the call.
 */
#include "recognizer/recog/words/wordseparator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/recog/words/wordfixture.h"
#include "recognizer/testks/fakeks.h"

namespace {

class WordSeparatorTest : public WordTest {
 protected:
  // The texts of the line's words, each its characters' first readings.
  static std::vector<std::string> Words(kwBBO* line) {
    // Both loops follow forward[0], the link from one node to the next, until the shared end node.
    // A character whose first entry is no character result, or an empty one, shows as '?', so that
    // it still takes up a place in the text.
    std::vector<std::string> out;
    const kwBBOList& words = line->GetChildren();
    for (const kwBBOList::Node* x = words.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) {
      std::string text;
      const kwBBOList& chars = x->object->GetChildren();
      for (const kwBBOList::Node* y = chars.FirstNode(); y != kwBBOList::EndNode(); y = y->forward[0]) {
        auto* r = dynamic_cast<kwCharResult*>(y->object->GetKSEntry(0));
        text += r && r->GetCount() > 0 ? static_cast<char>(ClassIndexToChar(r->GetShapes()[0])) : '?';
      }
      out.push_back(text);
    }
    return out;
  }
  // The word needs at least one child, and its first child must be a character: neither is checked
  // here.
  KW_CHAR* FirstChar(KW_WORD* w) { return static_cast<KW_CHAR*>(w->GetChildren().FirstNode()->object); }
  // One object serves all the rows of a test, so its fields carry over from row to row unless they
  // are set again.
  kwWordSeparatorKS ks_;
};

// Each row gives one character and the state before the call, then the expected corrections,
// return value and dotCount. dotCount is both a counter and a state: from 0 up it counts periods,
// at -1 a period is left out and the call returns false, and at -2 the period is neither counted
// nor left out. The two rows for E at 95 pin the italic limit: 70 gives no correction, 71 gives 6
// and 5.
TEST_F(WordSeparatorTest, CorrectionsByClassGeometryAndLine) {
  struct Row {
    const char* name;
    std::vector<Reading> readings;
    bool mono;
    int16_t pitch, italic, dots;
    int16_t L, R;
    bool measured;
    int16_t dotsAfter;
  };
  // Characters 40 high and 20 wide.
  const std::vector<Row> rows = {
      {"no results", {}, false, 48, 50, 0, 0, 0, true, 0},
      {"mono-spaced period", {{".", 95}}, true, 48, 50, 0, -7, -8, true, 0},
      {"upright capital at 70", {{"E", 95}}, false, 32, 70, 0, 0, 0, true, 0},
      {"upright capital at 71", {{"E", 95}}, false, 32, 71, 0, 6, 5, true, 0},
      {"several codes: j first, r last", {{"jr", 95}}, false, 32, 50, 0, 10, 5, true, 0},
      {"apostrophe on an upright line", {{"'", 95}}, false, 32, 50, 0, -3, -3, true, 0},
      {"period counted", {{".", 95}}, false, 32, 50, 2, 0, 0, true, 3},
      {"period left out of the second measurement", {{".", 95}}, false, 32, 50, -1, 6, 6, false, -1},
      {"period after the measurements", {{".", 95}}, false, 32, 50, -2, 0, 0, true, -2},
      {"unsure reading of a full-height glyph", {{"E", 70}}, false, 32, 90, 0, 0, 0, true, 0},
  };
  // kwRect takes top, bottom, left, right: this line is 40 high and 2000 wide.
  kwTextLine* line = Line(kwRect(100, 140, 0, 2000));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<CharReadings> chars = {row.readings};
    KW_WORD* w = Word(line, 10, chars);
    ks_.monoSpaced = row.mono ? 1 : 0;
    ks_.pitch = row.pitch;
    ks_.italicness = row.italic;
    ks_.markHeight = 8;
    ks_.dotCount = row.dots;
    EXPECT_EQ(ks_.SpacingCorrection(*FirstChar(w)), row.measured);
    EXPECT_EQ(ks_.leftCorrection, row.L);
    EXPECT_EQ(ks_.rightCorrection, row.R);
    // A negative dotCount is a state and must come out of the call unchanged.
    EXPECT_EQ(ks_.dotCount, row.dots < 0 ? row.dots : row.dotsAfter);
    // The word goes before the next row puts its own at the same place.
    TheBlackboard().DeleteChild(w, line);
  }
}

// The character reads as x at 60, yet its box is 6 by 6 at the foot of the line, below the
// markHeight of 8. It has to be treated as a period in both states of dotCount.
TEST_F(WordSeparatorTest, UnreadLowMarkCountsAsPeriod) {
  kwTextLine* line = Line(kwRect(100, 140, 0, 2000));
  KW_WORD* w = Word(line, 10, {{{"x", 60}}});
  KW_CHAR* c = FirstChar(w);
  // The character is out of the word's list while its box changes, so AddChild files it by the new
  // box.
  TheBlackboard().RemoveChild(c, w);
  c->Position() = kwRect(134, 140, 10, 16);
  TheBlackboard().AddChild(c, w);
  ks_.markHeight = 8;
  ks_.pitch = 32;
  ks_.italicness = 50;
  ks_.dotCount = 0;
  EXPECT_TRUE(ks_.SpacingCorrection(*c));
  EXPECT_EQ(ks_.dotCount, 1);
  ks_.dotCount = -1;
  EXPECT_FALSE(ks_.SpacingCorrection(*c));
  // The same corrections as the period read at 95 gets in the table above when dotCount is -1.
  EXPECT_EQ(ks_.leftCorrection, 6);
  EXPECT_EQ(ks_.rightCorrection, 6);
}

// Without a single gap there is still a new criterion, and it must replace the 99 the line came
// with.
TEST_F(WordSeparatorTest, LineOfWordsWithoutCharactersMeasuresNothing) {
  kwTextLine* line = Line(kwRect(100, 140, 0, 2000), 20, 30, 99);
  Word(line, 10, {});
  Word(line, 300, {});
  ASSERT_EQ(ks_.RunOnBBO(line), kStatusOk);
  EXPECT_EQ(ks_.intraCount, 0);
  EXPECT_EQ(ks_.interCount, 0);
  EXPECT_EQ(line->GetChildren().Count(), 2);
  EXPECT_EQ(line->wordSpacingCriteria, ks_.newCriterion);
  EXPECT_NE(line->wordSpacingCriteria, 99);
}

TEST_F(WordSeparatorTest, StronglyOverlappingCharactersBecomeOneAndAreReadAgain) {
  // The fake recognizer answers with confidence 88, which tells a new reading from the 95 the
  // characters start with.
  ASSERT_TRUE(RegisterFakeKS(kSuperCharRecognizerKSId, "result:88"));
  kwTextLine* line = Line(kwRect(100, 140, 0, 2000), 20, 30, 40);
  line->italicness = 50;
  // 20 wide: 15 pixels of overlap is more than two thirds, 10 is not.
  KW_WORD* merged = Word(line, 10, {{{"a", 95}}, {{"o", 95}}, {{"c", 95}}}, 20, {-15, 2});
  KW_WORD* kept = Word(line, 400, {{{"a", 95}}, {{"o", 95}}}, 20, {-10});
  ASSERT_EQ(ks_.RunOnBBO(line), kStatusOk);
  ASSERT_EQ(line->GetChildren().Count(), 2);
  ASSERT_EQ(merged->GetChildren().Count(), 2);
  KW_CHAR* one = FirstChar(merged);
  EXPECT_EQ(one->Position().left, 10);
  // The first box spans 10 to 30 and the second starts 15 earlier, at 15, so it ends at 35. The
  // merged box covers both.
  EXPECT_EQ(one->Position().right, 35);
  ASSERT_NE(one->GetKSEntry(0), nullptr);
  EXPECT_EQ(one->GetKSEntry(0)->GetConfidence(), 88);
  // The readings of the two old characters are gone: the table holds just the new one.
  EXPECT_EQ(one->GetKSTable()->GetCount(), 1);
  EXPECT_EQ(kept->GetChildren().Count(), 2);
  // A glyph reaching far below its baseline, or one read as f, stays apart.
  for (const char* second : {"f", "g"}) {
    SCOPED_TRACE(second);
    kwTextLine* other = Line(kwRect(200, 240, 0, 2000), 20, 30, 40);
    KW_WORD* w = Word(other, 10, {{{"a", 95}}, {{second, 95}}}, 20, {-15});
    if (second[0] == 'g') {
      auto* g = static_cast<KW_CHAR*>(w->GetChildren().ItemAt(1));
      TheBlackboard().RemoveChild(g, w);
      // Ten pixels below the line's bottom of 240. The f needs no such change, since its reading
      // alone keeps it apart.
      g->Position().bottom = 250;
      TheBlackboard().AddChild(g, w);
    }
    ASSERT_EQ(ks_.RunOnBBO(other), kStatusOk);
    EXPECT_EQ(w->GetChildren().Count(), 2);
  }
}

// Splitting needs a gap above the criterion and merging one below it. If equality counted for
// either, a word could be split and joined again by turns.
TEST_F(WordSeparatorTest, GapEqualToTheCriterionNeitherSplitsNorMerges) {
  struct Row {
    int16_t gapPixels;
    size_t wordsAfterSplit, wordsAfterMerge;
  };
  // Criterion 20 half pixels: a gap of 10 pixels is exactly it.
  for (const Row& row : std::vector<Row>{{9, 1, 1}, {10, 1, 2}, {11, 2, 2}}) {
    SCOPED_TRACE(row.gapPixels);
    kwTextLine* line = Line(kwRect(100, 140, 0, 2000));
    Word(line, 10, {{{"a", 95}}, {{"o", 95}}}, 20, {row.gapPixels});
    ks_.criterion = 20;
    ks_.pitch = 32;
    ks_.italicness = 50;
    ks_.dotCount = -2;
    ASSERT_EQ(ks_.SplitWords(*line), kStatusOk);
    EXPECT_EQ(Words(line).size(), row.wordsAfterSplit);
    kwTextLine* pair = Line(kwRect(200, 240, 0, 2000));
    Word(pair, 10, {{{"a", 95}}});
    // The first word ends at 10 + 20 = 30, so the second starts the row's gap after that.
    Word(pair, static_cast<int16_t>(30 + row.gapPixels), {{{"o", 95}}});
    ASSERT_EQ(ks_.MergeWords(*pair), kStatusOk);
    EXPECT_EQ(Words(pair).size(), row.wordsAfterMerge);
  }
}

TEST_F(WordSeparatorTest, SplitAndMergedWordsKeepTheirCharactersInOrder) {
  kwTextLine* line = Line(kwRect(100, 140, 0, 2000));
  Word(line, 10, {{{"a", 95}}, {{"b", 95}}, {{"c", 95}}, {{"d", 95}}}, 20, {2, 30, 2});
  Word(line, 200, {{{"e", 95}}});
  ks_.criterion = 20;
  ks_.pitch = 32;
  ks_.italicness = 50;
  ks_.dotCount = -2;
  ASSERT_EQ(ks_.SplitWords(*line), kStatusOk);
  EXPECT_EQ(Words(line), (std::vector<std::string>{"ab", "cd", "e"}));
  kwBBO* second = line->GetChildren().ItemAt(1);
  // a and b span 10 to 52, then the gap of 30 puts c at 82 and d at 104 to 124. The new word's box
  // must fit its own two characters.
  EXPECT_EQ(second->Position().left, 82);
  EXPECT_EQ(second->Position().right, 124);
  // The gap from 124 to 200 is 76 pixels, or 152 half pixels, so 200 joins all three words.
  ks_.criterion = 200;
  ASSERT_EQ(ks_.MergeWords(*line), kStatusOk);
  EXPECT_EQ(Words(line), (std::vector<std::string>{"abcde"}));
  EXPECT_EQ(line->GetChildren().FirstNode()->object->Position().right, 220);
}

// Six marks are measured as letters, with five gaps between them. The seventh brings the second
// measurement, and the marks end up as seven words. The same object runs both lines, so the
// expected 0 also shows that counts do not carry over.
TEST_F(WordSeparatorTest, SevenMarksStartTheSecondMeasurement) {
  for (int32_t marks : {6, 7}) {
    SCOPED_TRACE(marks);
    kwTextLine* line = Line(kwRect(100, 140, 0, 2000));
    line->pitch = 32;
    std::vector<CharReadings> chars(static_cast<size_t>(marks), CharReadings{{".", 95}});
    Word(line, 10, chars, 6, std::vector<int16_t>(chars.size(), 6));
    ASSERT_EQ(ks_.RunOnBBO(line), kStatusOk);
    // The second measurement leaves the marks out: no gap inside a word is left.
    EXPECT_EQ(ks_.intraCount, marks == 7 ? 0 : marks - 1);
    EXPECT_EQ(Words(line).size(), marks == 7 ? 7u : 1u);
  }
}

// Four periods are the shortest run cut off, at the start, the end or inside a word. Three stay
// with their neighbours.
TEST_F(WordSeparatorTest, RunsOfFourPeriodsBecomeWordsOfTheirOwn) {
  struct Row {
    std::vector<std::string> before, after;
  };
  const std::vector<Row> rows = {
      {{"....ab"}, {"....", "ab"}},
      {{"ab...."}, {"ab", "...."}},
      {{"ab...cd"}, {"ab...cd"}},
      {{"a....b"}, {"a", "....", "b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before[0]);
    kwTextLine* line = Line(kwRect(100, 140, 0, 2000));
    std::vector<CharReadings> chars;
    for (char c : row.before[0]) chars.push_back({{std::string(1, c), 95}});
    Word(line, 10, chars);
    ks_.pitch = 32;
    ks_.italicness = 50;
    ks_.monoSpaced = 0;
    ASSERT_EQ(ks_.SplitLeaderDots(*line), kStatusOk);
    EXPECT_EQ(Words(line), row.after);
  }
}

TEST_F(WordSeparatorTest, MonoSpacedPitchAboveTheCriterionMovesItHalfway) {
  kwTextLine* line = Line(kwRect(100, 140, 0, 2000));
  Word(line, 10, {{{"a", 95}}, {{"b", 95}}, {{"c", 95}}}, 20, {2, 2});
  Word(line, 100, {{{"a", 95}}, {{"b", 95}}}, 20, {2});
  ks_.pitch = 200;
  ks_.markHeight = 8;
  ks_.italicness = 50;
  ks_.dotCount = 0;
  // Both calls of ComputeCriterion work from this one measurement, so monoSpaced alone makes the
  // difference between them.
  ASSERT_EQ(ks_.MeasureGaps(*line), kStatusOk);
  ks_.monoSpaced = 0;
  ASSERT_EQ(ks_.ComputeCriterion(*line), kStatusOk);
  const int32_t proportional = ks_.newCriterion;
  // With a criterion at or above the pitch the halfway step would not be put to the test.
  ASSERT_LT(proportional, 200);
  ks_.monoSpaced = 1;
  ASSERT_EQ(ks_.ComputeCriterion(*line), kStatusOk);
  EXPECT_EQ(ks_.newCriterion, proportional + (200 - proportional) / 2);
}

TEST_F(WordSeparatorTest, CriterionFallsBetweenLetterAndWordGaps) {
  kwTextLine* line = Line(kwRect(100, 140, 0, 3000));
  line->pitch = 40;
  // Letters 2 pixels apart, words 14 pixels apart; one word cut by
  // finding in two, two words found as one.
  int16_t x = 10;
  for (int32_t w = 0; w < 8; ++w) {
    std::vector<CharReadings> chars(5, CharReadings{{"o", 95}});
    std::vector<int16_t> gaps(5, 2);
    if (w == 3) gaps[1] = 14;
    Word(line, x, chars, 20, gaps);
    // A word takes 5 * 20 + 4 * 2 = 108 pixels and the gap after it 14. The word with the wide
    // inner gap is 12 longer, as one gap of 2 became 14.
    x = static_cast<int16_t>(x + 5 * 20 + 4 * 2 + (w == 3 ? 12 : 0) + 14);
  }
  ASSERT_EQ(ks_.RunOnBBO(line), kStatusOk);
  // In half pixels the letter gaps are 4 and the word gaps 28.
  EXPECT_GT(line->wordSpacingCriteria, 4);
  EXPECT_LT(line->wordSpacingCriteria, 28);
  // Eight words were put in, and the one with the inner gap of 14 splits in two.
  EXPECT_EQ(Words(line).size(), 9u);
}

TEST_F(WordSeparatorTest, GapsBeyondTheHistogramStayInIt) {
  // Gaps of 300 pixels count in the histogram's last cell; the criterion's
  // walks reach past the smoothed cells and read them as empty.
  kwTextLine* line = Line(kwRect(100, 140, 0, 3000));
  line->pitch = 400;
  Word(line, 10, {{{"a", 95}}, {{"o", 95}}}, 20, {300});
  Word(line, 700, {{{"a", 95}}});
  Word(line, 1100, {{{"o", 95}}});
  ASSERT_EQ(ks_.RunOnBBO(line), kStatusOk);
  EXPECT_EQ(ks_.maxIntraGap, 511);
  EXPECT_EQ(ks_.maxInterGap, 511);
  // One gap inside a word and two between words, 600, 700 and 760 half pixels wide, share the last
  // cell.
  EXPECT_EQ(ks_.gapHistogram[511], 3);
  EXPECT_GT(line->wordSpacingCriteria, 0);
  EXPECT_EQ(line->GetChildren().Count(), 3);
}

}  // namespace
