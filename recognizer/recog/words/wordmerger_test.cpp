/*
 * Runs the merger over lines laid out from short word specifications and compares the words left
 * afterwards. The rows differ in text, kind and position, so that a pattern is met both just
 * inside and just outside its limit. Further tests check what the surviving word inherits, how
 * position types grow, when the speller may join fragments, the length limit, and the statuses for
 * wrong objects and a failed construction.
 */
#include "recognizer/recog/words/wordmerger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/recog/words/mergerfixture.h"

namespace {

// The parenthesis ends at 20. A word at 31 has the doubled gap 22 and joins, while one at 32 has
// 24 and does not, which pins the limit between the two.
TEST_F(WordMergerTest, JoinsByPatternAndGap) {
  struct Row {
    const char* name;
    std::vector<Spec> words;
    std::vector<std::string> after;
    int32_t confidence;  // of the first word after, -1 not checked
  };
  // One character is 10 wide: a word of n characters ends at left + 12n - 2.
  const std::vector<Row> rows = {
      {"l then 5O", {{"l", 10, 80}, {"5O", 26, 90}}, {"150"}, (3 * 90 + 80) / 4},
      {"( close", {{"(", 10, 80}, {"ab", 31, 90}}, {"(ab"}, -1},
      {"( beyond seven criteria / 6", {{"(", 10, 80}, {"ab", 32, 90}}, {"(", "ab"}, -1},
      {"lone quote and a quoted word", {{"'", 10}, {"'ab", 24}}, {Q({0x22}) + "ab"}, -1},
      // Below 32 mark splitting leaves periods alone.
      {"a. and a period", {{"a.", 10, 30}, {".", 36, 30}}, {"a.."}, -1},
      {"two periods and a period", {{"..", 10, 30}, {".", 36, 30}}, {"..", "."}, -1},
      {"a period beyond the criterion", {{"a.", 10}, {".", 43}}, {"a.", "."}, -1},
      {"name and 's", {{"name", 10, 80}, {"'s", 60, 90}}, {"name's"}, (3 * 80 + 90) / 4},
      {"right quotes make a double one", {{"ab" + Q({0x92}), 10}, {Q({0x92}), 50}}, {"ab" + Q({0x94})}, -1},
      {"1, and 000", {{"1,", 10}, {"000", 36}}, {"1,000"}, -1},
      {"$ and 5", {{"$", 10}, {"5", 24}}, {"$5"}, -1},
      {"12 and .50", {{"12", 10}, {".50", 36}}, {"12.50"}, -1},
      {"a number of six characters", {{"123", 10, 80}, {".456", 48, 80}}, {"123.456"}, 99},
      {"numbers too far apart", {{"12", 10}, {".50", 48}}, {"12", ".50"}, -1},
  };
  for (const Row& row : rows) {
    // Names the row in a failure message, since all rows share the same assertions.
    SCOPED_TRACE(row.name);
    kwTextLine* line = LineOf(row.words);
    ASSERT_EQ(Merger().RunOnBBO(line), kStatusOk);
    EXPECT_EQ(Texts(line), row.after);
    if (row.confidence >= 0) {
      EXPECT_EQ(Entry(Nth(line, 0), 0)->GetConfidence(), row.confidence);
    }
  }
}

TEST_F(WordMergerTest, TheSurvivorTakesTheBoxAndCharactersAndIsReadAgain) {
  kwTextLine* line = LineOf({{"'", 10}, {"'ab", 24}});
  // A leading mark is absorbed by the word to its right, so the second word must be the one that
  // remains.
  KW_WORD* survivor = static_cast<KW_WORD*>(Nth(line, 1));
  // Clearing the trace makes sure that the WORD_MAKER entry found below comes from this run.
  FakeTrace().clear();
  ASSERT_EQ(Merger().RunOnBBO(line), kStatusOk);
  ASSERT_EQ(line->GetChildren().Count(), 1);
  EXPECT_EQ(Nth(line, 0), survivor);
  EXPECT_EQ(survivor->Position().left, 10);
  // The right edge is unchanged: 24 + 12 * 3 - 2 = 58. Only the left edge moves, to the lone
  // quote's 10, and one character joins the other three.
  EXPECT_EQ(survivor->Position().right, 58);
  EXPECT_EQ(survivor->GetChildren().Count(), 4);
  EXPECT_EQ(survivor->GetChildren().FirstNode()->object->Position().left, 10);
  EXPECT_NE(FakeTrace().find("WORD_MAKER WORD " + std::to_string(survivor->GetSerial())), std::string::npos);
}

TEST_F(WordMergerTest, PossessiveOfSmallCapitals) {
  kwTextLine* line = LineOf({{"NAME", 10, 80, kWordSmallCaps, 0, {3, 3, 3, 3}}, {"'s", 60, 90}});
  ASSERT_EQ(Merger().RunOnBBO(line), kStatusOk);
  ASSERT_EQ(Texts(line), std::vector<std::string>{"NAME'S"});
  kwWordResult* r = Entry(Nth(line, 0), 0);
  // Four old types and two new ones: 0 for the apostrophe and 3 for the s, which has become a
  // small capital.
  ASSERT_EQ(r->GetPositionTypeCount(), 6);
  EXPECT_EQ(std::vector<int32_t>(r->GetPositionTypes(), r->GetPositionTypes() + 6),
            (std::vector<int32_t>{3, 3, 3, 3, 0, 3}));
}

TEST_F(WordMergerTest, BrokenWordsTheSpellerKnows) {
  // "toget" is in the dictionary on purpose: "to" and "get" stay apart because both spell already,
  // not because the speller refuses the joined text.
  OpenDictionary({"together", "to", "get", "toget"});
  struct Row {
    const char* name;
    std::vector<Spec> words;
    std::vector<std::string> after;
  };
  const std::vector<Row> rows = {
      {"two fragments", {{"toge", 10, 97}, {"ther", 60, 90}}, {"together"}},
      {"two dictionary words", {{"to", 10, 90, kWordLower, 1}, {"get", 36, 90, kWordLower, 1}}, {"to", "get"}},
      {"a number never takes part", {{"toge", 10, 97, kWordNumeric}, {"ther", 60, 90}}, {"toge", "ther"}},
      {"beyond the gap limit", {{"toge", 10, 97}, {"ther", 70, 90}}, {"toge", "ther"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kwTextLine* line = LineOf(row.words);
    ASSERT_EQ(Merger().RunOnBBO(line), kStatusOk);
    EXPECT_EQ(Texts(line), row.after);
    if (row.after.size() == 1) {
      kwWordResult* r = Entry(Nth(line, 0), 0);
      // The first fragment starts with 97, so 94 shows the reduction for joined words.
      EXPECT_EQ(r->GetConfidence(), 94);
      EXPECT_EQ(r->GetWordSpellsValue(), kSpellsAccepted);
    }
  }
}

TEST_F(WordMergerTest, AJoinOfSixtyFiveCharactersIsRefused) {
  // A long word ending in a quote mark and a word that would take the joined text past 64 characters.
  const std::string longWord = std::string(40, 'a') + "'";
  // The first word ends at 500 and the second starts at 502, so the gap is small and only the
  // length, 41 + 30 = 71, stands in the way. The second line makes 23 characters and joins.
  kwTextLine* line = LineOf({{longWord, 10}, {std::string(30, 'b'), 10 + 12 * 41}});
  ASSERT_EQ(Merger().RunOnBBO(line), kStatusOk);
  EXPECT_EQ(Texts(line), (std::vector<std::string>{longWord, std::string(30, 'b')}));
  kwTextLine* fits = LineOf({{std::string(20, 'a') + "'", 10}, {"bc", 10 + 12 * 21}});
  ASSERT_EQ(Merger().RunOnBBO(fits), kStatusOk);
  EXPECT_EQ(Texts(fits), std::vector<std::string>{std::string(20, 'a') + "'bc"});
}

TEST_F(WordMergerTest, OnlyTextLines) {
  kwTextLine* line = LineOf({{"ab", 10}});
  EXPECT_EQ(Merger().RunOnBBO(Nth(line, 0)), kStatusWrongObject);
  kwBBOList list(4);
  // The word comes before the line, so the list run must stop at its first member and return that
  // status.
  list.Add(*Nth(line, 0));
  list.Add(*line);
  EXPECT_EQ(Merger().RunOnList(&list), kStatusWrongObject);
  // Both objects still belong to the line's tree, so they are taken out before the list goes out
  // of scope.
  list.Detach(*Nth(line, 0));
  list.Detach(*line);
}

TEST_F(WordMergerTest, ConstructionNeedsTheWordMaker) {
  FreeKSCache();
  // With a null maker registered no WORD_MAKER can be had, which is tried through the constructor
  // and through CreateKS.
  ASSERT_TRUE(RegisterKSMaker(kWordMakerKSId, nullptr));
  kwWordMergerKS missing;
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  EXPECT_EQ(CreateKS(kWordMergerKSId), nullptr);
  TakeConstructionStatus();
}

}  // namespace
