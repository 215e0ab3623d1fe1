// Leader dots and bullets split off words, look-alike letters repaired
// through the speller, and bullet words given their symbol glyph.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/recog/words/mergerfixture.h"
#include "recognizer/recog/words/scriptedspeller.h"

namespace {

using MarkSplitTest = WordMergerTest;

// Covers how far a leader is taken apart, and checks that characters and edges follow the text.
TEST_F(MarkSplitTest, LeadersGiveOffTheirPeriods) {
  struct Row {
    const char* name;
    Spec word;
    std::vector<std::string> after;
  };
  // A period comes off while at least three lead a text of four or more: ".....ab" gives three and
  // stops at "..ab". The row with confidence 31 falls just short of the floor of 32 and stays
  // whole.
  const std::vector<Row> rows = {
      {"six periods", {"......", 10}, {".", ".", ".", ".", ".", "."}},
      {"five periods and letters", {".....ab", 10}, {".", ".", ".", "..ab"}},
      {"a leader's first colon", {"...:ab", 10}, {".", ".", "..ab"}},
      {"two periods and letters", {"..ab", 10}, {"..ab"}},
      {"too unsure", {"......", 10, 31}, {"......"}},
      {"a bullet before letters", {Q({149}) + "word", 10}, {Q({108}), "word"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kwTextLine* line = LineOf({row.word});
    KW_WORD* old = static_cast<KW_WORD*>(Nth(line, 0));
    ASSERT_EQ(Merger().RunOnBBO(line), kStatusOk);
    EXPECT_EQ(Texts(line), row.after);
    // Each part has the characters of its text; the old word is the last.
    int32_t chars = 0;
    for (int32_t i = 0; i < line->GetChildren().Count(); ++i) {
      kwBBO* w = Nth(line, i);
      // The fixture makes one character per text character, so the two counts must agree in each
      // part.
      EXPECT_EQ(w->GetChildren().Count(), static_cast<int32_t>(Text(w).size())) << i;
      chars += w->GetChildren().Count();
      if (i > 0) {
        EXPECT_GE(w->Position().left, Nth(line, i - 1)->Position().right) << i;
      }
    }
    EXPECT_EQ(chars, static_cast<int32_t>(row.word.text.size()));
    // Compares the object, not the text: the original word survives as the rightmost part while
    // the new words stand before it.
    EXPECT_EQ(Nth(line, line->GetChildren().Count() - 1), old);
  }
}

TEST_F(MarkSplitTest, RunsOfOneMarkAreSpelledAtNinetyNine) {
  struct Row {
    Spec word;
    bool spelled;
  };
  // For dashes 16 is the lowest confidence that gets in, so 15 keeps its value. The mixed run gets
  // in at 40 but is not one repeated mark.
  for (const Row& row : std::vector<Row>{{{"----", 10, 16}, true},
                                         {{"----", 10, 15}, false},
                                         {{"____", 10, 40}, true},
                                         {{"-_-_", 10, 40}, false}}) {
    SCOPED_TRACE(row.word.text + " " + std::to_string(row.word.confidence));
    kwTextLine* line = LineOf({row.word});
    ASSERT_EQ(Merger().RunOnBBO(line), kStatusOk);
    ASSERT_EQ(Texts(line), std::vector<std::string>{row.word.text});
    kwWordResult* r = Entry(Nth(line, 0), 0);
    EXPECT_EQ(r->GetWordSpellsValue(), row.spelled ? kSpellsAccepted : kSpellsNot);
    EXPECT_EQ(r->GetConfidence(), row.spelled ? 99 : row.word.confidence);
  }
  // The old word of a leader ends spelled at 99 too.
  kwTextLine* line = LineOf({{"...", 10}});
  ASSERT_EQ(Merger().RunOnBBO(line), kStatusOk);
  // Two passes split off two periods; the third finds a single one and accepts it at 99.
  EXPECT_EQ(Entry(Nth(line, 2), 0)->GetConfidence(), 99);
}

TEST_F(MarkSplitTest, ASmallCapitalOAfterADictionaryWordIsABullet) {
  // Only "Hello" is known at first, so "WorldO" has a matching O but no spelled word before it.
  ScriptedLibrary lib;
  lib.words = {"Hello"};
  SetSpellLibrary(&lib);
  SetSpellerLanguage(1);
  ASSERT_EQ(TheBlackboard().OpenSpeller(), kStatusOk);
  // The type 3 marks small capitals. The O at position 5 follows a regular letter, so six
  // characters go to the new word and two stay.
  kwTextLine* line = LineOf({{"HelloOAB", 10, 80, kWordSmallCaps, 0, {0, 0, 0, 0, 0, 3, 3, 3}},
                             {"WorldO", 200, 80, kWordSmallCaps, 0, {0, 0, 0, 0, 0, 3}}});
  ASSERT_EQ(Merger().RunOnBBO(line), kStatusOk);
  // An O after a word the speller does not know stays.
  EXPECT_EQ(Texts(line), (std::vector<std::string>{"Hello" + Q({0x95}), "AB", "WorldO"}));
  // The types must have been cut together with the text, leaving those of "AB".
  kwWordResult* rest = Entry(Nth(line, 1), 0);
  ASSERT_EQ(rest->GetPositionTypeCount(), 2);
  EXPECT_EQ(rest->GetPositionTypes()[0], kPositionSmallCapital);
  // A word that gives off all it had leaves the line.
  lib.words.insert("World");
  kwTextLine* whole = LineOf({{"WorldO", 10, 80, kWordSmallCaps, 0, {0, 0, 0, 0, 0, 3}}});
  ASSERT_EQ(Merger().RunOnBBO(whole), kStatusOk);
  EXPECT_EQ(Texts(whole), std::vector<std::string>{"World" + Q({0x95})});
  // The new word took all six characters, so the emptied original must be gone, not merely without
  // text.
  EXPECT_EQ(whole->GetChildren().Count(), 1);
  TheBlackboard().CloseSpeller();
  // The library is a local object, so the speller is closed and the pointer cleared before it goes
  // out of scope.
  SetSpellLibrary(nullptr);
}

TEST_F(MarkSplitTest, OneHundredTwentyNewWordsEndTheWalk) {
  std::vector<Spec> words;
  // Sixty characters at a pitch of 12 pixels take up about 720, so words 800 apart do not overlap.
  for (int16_t i = 0; i < 3; ++i) words.push_back({std::string(60, '.'), static_cast<int16_t>(10 + i * 800)});
  kwTextLine* line = LineOf(words);
  ASSERT_EQ(Merger().RunOnBBO(line), kStatusOk);
  EXPECT_EQ(line->GetChildren().Count(), 3 + 120);
  // 59 from each of the first two, the last two from the third.
  int32_t rest = 0;
  // The third word gives off just two of its 60 periods before the limit, which leaves one text of
  // 58.
  for (const std::string& t : Texts(line)) rest += t == std::string(58, '.');
  EXPECT_EQ(rest, 1);
}

TEST_F(MarkSplitTest, ALoneBulletGetsTheSymbolFontsCode) {
  // The second word has to be split first; its bullet is then a word of its own and is mapped like
  // the first.
  kwTextLine* line = LineOf({{Q({149}), 10}, {Q({144}) + "a", 100}, {"x", 200}});
  ASSERT_EQ(Merger().RunOnBBO(line), kStatusOk);
  ASSERT_EQ(Texts(line), (std::vector<std::string>{Q({108}), Q({113}), "a", "x"}));
  for (int32_t i = 0; i < 4; ++i) {
    auto* w = static_cast<KW_WORD*>(Nth(line, i));
    EXPECT_EQ(w->caseFlag, i < 2 ? kWordBullet : 12) << i;
  }
  // The lookup starts from -1, so an index of 0 or more shows that a font was found.
  EXPECT_GE(static_cast<KW_WORD*>(Nth(line, 0))->scannedFontID, 0);
}

// Calls the repair directly, without a merger, with a word list that decides which swaps are
// accepted.
TEST_F(MarkSplitTest, LetterConfusionRepairs) {
  ScriptedLibrary lib;
  lib.words = {"the", "time", "wild", "Rec", "Sec", "monument", "handle"};
  // Mode 0 asks in the speller's default mode.
  lib.alternates[148] = {"Computer"};
  SetSpellLibrary(&lib);
  SetSpellerLanguage(1);
  ASSERT_EQ(TheBlackboard().OpenSpeller(), kStatusOk);
  struct Row {
    std::string text, after;
    bool fixed;
  };
  // "handie" fails although "handle" is known, because no swap turns i into l; "hand1e" becomes
  // "handie" at best, which is not a word. "Soc." stays even though "Sec" is listed. "Computer" is
  // not among the words, so it can only come from the alternates.
  const std::vector<Row> rows = {
      {"thc", "the", true},
      {"tirne", "time", true},
      {"w1ld", "wild", true},
      {"rnonument", "monument", true},
      {"handie", "handie", false},
      {"hand1e", "handie", false},
      {"Roc.", "Rec.", true},
      {"Soc.", "Soc.", false},
      {"xyz", "xyz", false},
      {"Cxmputer", "Computer", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Larger than any row, as a repair may lengthen the text in place.
    char buf[32] = {};
    std::strcpy(buf, row.text.c_str());
    EXPECT_EQ(TryLetterConfusionFixes(buf), row.fixed);
    // A refused repair must leave the text exactly as it was.
    EXPECT_EQ(std::string(buf), row.fixed ? row.after : row.text);
  }
  TheBlackboard().CloseSpeller();
  SetSpellLibrary(nullptr);
}

}  // namespace
