/*
 * Builds words from chosen character readings, runs the fast word maker on each and compares the
 * results with what its paths should give. A table of small cases covers the fitting rules and
 * their limits; the other tests take confidences, the longest word and the cap on results one by
 * one. A word the maker declines still returns kStatusOk, so the tests tell by its empty table
 * that it was left alone.
 */
#include "recognizer/recog/words/wordmakerfast.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "recognizer/recog/words/wordfixture.h"

namespace {

class WordMakerFastTest : public WordTest {
 protected:
  // "text/kind" of every result of the word.
  static std::set<std::string> Results(kwBBO* word) {
    // A set ignores order and drops repeats, so a comparison through it says nothing about either.
    std::set<std::string> out;
    for (int32_t i = 0; i < EntryCount(word); ++i)
      out.insert(Text(word, i) + "/" + std::to_string(Entry(word, i)->GetKind()));
    return out;
  }
  kwTextLine* line_ = nullptr;
  void SetUp() override {
    WordTest::SetUp();
    line_ = Line(kwRect(100, 140, 0, 3000));
  }
  kwWordMakerFastKS ks_;
};

TEST_F(WordMakerFastTest, PathsGiveTheWordsThatFitThem) {
  struct Row {
    const char* name;
    std::vector<CharReadings> chars;
    std::set<std::string> results;
  };
  // An empty set means the word was left alone. The comma row shows that a weaker reading is
  // enough for that, as long as it lies above 25. "digits alone" gives nothing, while "O or 0"
  // gives "00" as well, because a number is written just beside a letter word.
  const std::vector<Row> rows = {
      {"lower case", {{{"a", 90}}, {{"b", 90}}}, {"ab/0"}},
      {"a character at 50", {{{"a", 90}}, {{"b", 50}}}, {}},
      {"a character at 51", {{{"a", 90}}, {{"b", 51}}}, {"ab/0"}},
      {"a reading at 25 is not looked at", {{{"a", 90}, {"A", 25}}, {{"b", 90}}}, {"ab/0"}},
      {"a reading at 26 is", {{{"a", 90}, {"A", 26}}, {{"b", 90}}}, {"ab/0", "Ab/1"}},
      {"capital then lower", {{{"A", 90}}, {{"b", 90}}}, {"Ab/1"}},
      {"a one-letter capital", {{{"A", 90}}}, {"A/2"}},
      {"a comma reading", {{{"a", 90}, {",", 60}}, {{"b", 90}}}, {}},
      {"two digit readings", {{{"1", 90}, {"7", 80}}, {{"2", 90}}}, {}},
      {"digits alone", {{{"1", 90}}, {{"2", 90}}}, {}},
      {"O or 0", {{{"O", 90}, {"0", 80}}, {{"O", 90}, {"0", 80}}}, {"OO/2", "00/3"}},
      {"a raised reading", {{{"a", 90, {1}}}, {{"b", 90}}}, {}},
      {"ambiguous letters", {{{"c", 90}, {"e", 80}}, {{"a", 90}}, {{"t", 90}, {"l", 70}}},
       {"cat/0", "eat/0", "cal/0"}},
  };
  int16_t left = 10;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KW_WORD* w = Word(line_, left, row.chars);
    // All rows share one line, so each word starts 200 further right than the one before.
    left = static_cast<int16_t>(left + 200);
    ASSERT_EQ(ks_.RunOnBBO(w), kStatusOk);
    EXPECT_EQ(Results(w), row.results);
  }
}

TEST_F(WordMakerFastTest, ConfidencesAndSpelling) {
  // Must be open before the run, because the maker looks each word up as it writes it.
  OpenDictionary({"cat"});
  KW_WORD* w = Word(line_, 10, {{{"c", 90}, {"e", 70}}, {{"a", 80}}, {{"t", 70}}});
  ASSERT_EQ(ks_.RunOnBBO(w), kStatusOk);
  ASSERT_EQ(EntryCount(w), 2);
  for (int32_t i = 0; i < 2; ++i) {
    kwWordResult* r = Entry(w, i);
    const bool cat = Text(w, i) == "cat";
    EXPECT_EQ(r->GetWordSpellsValue(), cat ? kSpellsAccepted : kSpellsNot) << Text(w, i);
    EXPECT_EQ(r->GetNumChar(), 3);
    EXPECT_EQ(r->GetKSId(), kWordMakerFastKSId);
    // The mean of the readings, then rated as every word result is.
    const int32_t mean = cat ? (90 + 80 + 70) / 3 : (70 + 80 + 70) / 3;
    EXPECT_EQ(r->GetConfidence(), RatedWordConfidence(mean, cat ? "cat" : "eat", 3, r->GetWordSpellsValue()));
  }
}

// The two lengths lie on either side of the limit: 31 characters give one result, and the 32nd
// makes the maker give up.
TEST_F(WordMakerFastTest, ThirtyTwoCharactersAreLeftAlone) {
  for (size_t n : {31u, 32u}) {
    SCOPED_TRACE(n);
    std::vector<CharReadings> chars(n, CharReadings{{"a", 90}});
    KW_WORD* w = Word(line_, 10, chars, 8, std::vector<int16_t>(n, 1));
    ASSERT_EQ(ks_.RunOnBBO(w), kStatusOk);
    EXPECT_EQ(EntryCount(w), n == 31 ? 1 : 0);
    // Both words start at the same place, so the first is taken off the line before the second is
    // built.
    TheBlackboard().DeleteChild(w, line_);
  }
}

TEST_F(WordMakerFastTest, AlternativesStopAtFortyEightResults) {
  // Ten characters of six fitting readings each: 1 + 10 * 5 words.
  std::vector<CharReadings> chars;
  for (int32_t i = 0; i < 10; ++i) {
    CharReadings r;
    // Confidences run from 90 down to 85, so all six readings count. The word has 60 in total,
    // below the 64 the maker can hold, so the cap on results is what stops it.
    for (int32_t k = 0; k < 6; ++k) r.push_back({std::string(1, static_cast<char>('a' + k)), 90 - k});
    chars.push_back(r);
  }
  KW_WORD* w = Word(line_, 10, chars);
  ASSERT_EQ(ks_.RunOnBBO(w), kStatusOk);
  EXPECT_EQ(EntryCount(w), 48);
  std::set<std::string> texts;
  for (int32_t i = 0; i < EntryCount(w); ++i) texts.insert(Text(w, i));
  // 48 different texts in 48 entries: no variant is written twice, and the path's own word is
  // among them.
  EXPECT_EQ(texts.size(), 48u);
  EXPECT_TRUE(texts.count("aaaaaaaaaa"));
  // Each alternative differs from the path's word in exactly one character.
  for (const std::string& t : texts) {
    int32_t differing = 0;
    for (char c : t) differing += c != 'a';
    EXPECT_LE(differing, 1) << t;
  }
}

TEST_F(WordMakerFastTest, OtherObjectsAreLeftAlone) {
  // A line is not a word, so the run succeeds and writes nothing on it.
  EXPECT_EQ(ks_.RunOnBBO(line_), kStatusOk);
  EXPECT_EQ(EntryCount(line_), 0);
}

}  // namespace
