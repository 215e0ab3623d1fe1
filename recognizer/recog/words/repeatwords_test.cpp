/*
 * Runs the repeat pass over a page with one line of made-up words and checks the confidences it
 * leaves. The fixture's Read builds a word with a chosen table of readings, and Conf reads back
 * one entry after the run. The cases cover the averaging by number of occurrences, the readings
 * that are left out, the limit of the text table and the new order after a raise. Expected values
 * are written as the integer arithmetic of the code under test, such as (85 + 100) / 2.
 */
#include "recognizer/recog/words/repeatwords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/recog/words/wordfixture.h"

namespace {

class RepeatWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    // Needs the base fixture to be set up first; each test then adds its words to this line.
    line_ = Line(kwRect(100, 140, 0, 30000));
  }
  // A word of the line with these readings (text, confidence), spelled or not.
  KW_WORD* Read(const std::vector<std::pair<std::string, int32_t>>& readings, uint8_t spells = 0,
                int32_t kind = kWordLower, kwBBO* parent = nullptr) {
    KW_WORD* w = Word(parent ? parent : line_, left_, {});
    // Each word starts 50 further right, so the words of a test keep the order in which they were
    // made.
    left_ = static_cast<int16_t>(left_ + 50);
    // Each reading gets its own source number, counting up from 20.
    int32_t ks = 20;
    for (const auto& [text, confidence] : readings) {
      auto* r = new (PoolGlobals().bbPool) kwWordResult(ks++, confidence);
      EXPECT_EQ(r->SetString(text.c_str()), kStatusOk);
      r->SetKind(kind);
      r->SetWordSpells(spells);
      EXPECT_EQ(w->AddKSEntry(r), kStatusOk);
    }
    return w;
  }
  static int32_t Conf(KW_WORD* w, int32_t i = 0) { return Entry(w, i)->GetConfidence(); }
  kwTextLine* line_ = nullptr;
  int16_t left_ = 10;
  kwRepeatWordsKS ks_;
};

TEST_F(RepeatWordsTest, RepeatedTextsAreRaisedByHowOftenTheyOccur) {
  struct Row {
    const char* name;
    std::string text;
    int32_t times;
    int32_t after;
  };
  // A trailing comma does not matter, since "abcdef," is counted as "abcdef". Seven occurrences
  // are held to six, and "12abc34" shrinks to three letters, below the five needed.
  const std::vector<Row> rows = {
      {"three times, a comma after", "abcdef,", 3, 95},
      {"once", "abcdef", 1, 85},
      {"seven boost like six", "abcdef", 7, (85 + 500) / 6},
      {"four letters are never counted", "abcd", 3, 85},
      {"46 letters are", std::string(46, 'x'), 2, (85 + 100) / 2},
      {"47 are not", std::string(47, 'x'), 2, 85},
      {"digits around three letters", "12abc34", 3, 85},
      {"letters around digits count with them", "(ab12cd)", 2, (85 + 100) / 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<KW_WORD*> words;
    for (int32_t i = 0; i < row.times; ++i) words.push_back(Read({{row.text, 85}}));
    ASSERT_EQ(ks_.RunOnBBO(page_), kStatusOk);
    for (KW_WORD* w : words) EXPECT_EQ(Conf(w), row.after);
    // The words go after each row, or "abcdef" from one row would be counted again in the next.
    for (KW_WORD* w : words) TheBlackboard().DeleteChild(w, line_);
  }
}

TEST_F(RepeatWordsTest, WhichReadingsCount) {
  // Two readings of one word count twice.
  KW_WORD* twice = Read({{"abcdef", 85}, {"abcdef", 84}});
  // A spelled reading at the top stops the word, whatever follows.
  KW_WORD* stopped = Read({{"ghijkl", 90}}, kSpellsAccepted);
  {
    auto* r = new (PoolGlobals().bbPool) kwWordResult(30, 85);
    ASSERT_EQ(r->SetString("ghijkl"), kStatusOk);
    ASSERT_EQ(stopped->AddKSEntry(r), kStatusOk);
  }
  // The only "ghijkl" that counts, because the spelled reading on top of the other word hides the
  // one below it.
  KW_WORD* single = Read({{"ghijkl", 85}});
  // Numbers are not counted; nor is a word in a region of unknown kind.
  KW_WORD* numeric = Read({{"mnopqr", 85}}, 0, kWordNumeric);
  // Its twin is of numeric kind and is not counted, so this text occurs once and stays at 85.
  KW_WORD* numeric2 = Read({{"mnopqr", 85}});
  auto* unknown = new (PoolGlobals().bbPool) kwRegion(BBO_UNKNOWN_REGION, kwRect(0, 3300, 0, 2550));
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_TRUE(TheBlackboard().AddChild(unknown, page_));
  // Lies under the unknown region, which the walk does not enter, so "stuvwx" on the line is left
  // without a partner.
  KW_WORD* hidden = Read({{"stuvwx", 85}}, 0, kWordLower, unknown);
  KW_WORD* shown = Read({{"stuvwx", 85}});
  ASSERT_EQ(ks_.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(Conf(twice, 0), (85 + 100) / 2);
  // Both entries are raised, each from its own confidence; with the division rounded down both
  // come to 92.
  EXPECT_EQ(Conf(twice, 1), (84 + 100) / 2);
  EXPECT_EQ(Conf(single), 85);
  EXPECT_EQ(Conf(numeric2), 85);
  EXPECT_EQ(Conf(numeric), 85);
  EXPECT_EQ(Conf(hidden), 85);
  EXPECT_EQ(Conf(shown), 85);
}

TEST_F(RepeatWordsTest, AfterFortyTextsNewOnesAreNotStored) {
  std::vector<KW_WORD*> first;
  // The two last letters come from i % 26 and i / 26, which gives forty different texts from
  // "wordaa" on and fills the table exactly.
  for (int32_t i = 0; i < 40; ++i) first.push_back(Read({{"word" + std::string(1, static_cast<char>('a' + i % 26)) +
                                                              std::string(1, static_cast<char>('a' + i / 26)), 85}}));
  KW_WORD* late1 = Read({{"latecomer", 85}});
  KW_WORD* late2 = Read({{"latecomer", 85}});
  // Already in the table, so it is still counted when the table is full and lifts the first word
  // as well.
  KW_WORD* again = Read({{"wordaa", 85}});
  ASSERT_EQ(ks_.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(Conf(late1), 85);
  EXPECT_EQ(Conf(late2), 85);
  EXPECT_EQ(Conf(again), 92);
  EXPECT_EQ(Conf(first[0]), 92);
  EXPECT_EQ(Conf(first[1]), 85);
}

TEST_F(RepeatWordsTest, ARaisedReadingTakesTheTopOfItsTable) {
  // The text occurs three times, so its 85 becomes 95 and passes the 90 above it; reading entry 0
  // must then show the new order.
  KW_WORD* w = Read({{"zzzzzz", 90}, {"abcdef", 85}});
  Read({{"abcdef", 85}});
  Read({{"abcdef", 85}});
  ASSERT_EQ(ks_.RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(Text(w, 0), "abcdef");
  EXPECT_EQ(Conf(w, 0), 95);
}

TEST_F(RepeatWordsTest, OnlyThePage) {
  // Both a line and a null pointer are refused with the same status.
  EXPECT_EQ(ks_.RunOnBBO(line_), kStatusWrongObject);
  EXPECT_EQ(ks_.RunOnBBO(nullptr), kStatusWrongObject);
}

}  // namespace
