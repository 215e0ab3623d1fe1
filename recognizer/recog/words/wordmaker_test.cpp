/*
 * Runs the word maker on hand-built lines of characters and checks what it leaves on the word:
 * texts, confidences, spelling values, kinds and child words. A typical test fills the scripted
 * library, opens the speller, lays out characters with the fixture's Plain or Word, calls Make and
 * reads the entries back from index 0. Some tests call the text and rating helpers directly,
 * without a full run. One goes through a loaded strategy instead, because joining a hyphenated
 * word takes the words of two lines in order. The speller and the strategy are global, so set-up
 * and tear-down must leave them clear for the next test.
 */
#include "recognizer/recog/words/wordmaker.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "recognizer/framework/strategy.h"
#include "recognizer/recog/words/scriptedspeller.h"
#include "recognizer/recog/words/wordfixture.h"
#include "recognizer/recog/words/wordmerger.h"

namespace {

class WordMakerTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    RegisterWordKnowledgeSources();
    // Just the address is handed over, so a test can still fill lib_ afterwards; the tests here do
    // so before they open the speller.
    SetSpellLibrary(&lib_);
  }
  void TearDown() override {
    FreeStrategy();
    WordTest::TearDown();
    // The library is a member of this fixture and dies with it, so the global pointer must not
    // outlive the test. It is cleared last, and the base tear-down still runs with the library in
    // place.
    SetSpellLibrary(nullptr);
  }
  // The language has to be set before the speller is opened. A failed ASSERT_EQ leaves this helper
  // alone, not the calling test, which carries on with the failure recorded.
  void Speller(int32_t language = 1) {
    SetSpellerLanguage(language);
    ASSERT_EQ(TheBlackboard().OpenSpeller(), kStatusOk);
  }
  // The words of every line, line by line, as a strategy visits them.
  Status RunStrategy() {
    // Three nested procedures: the page hands on its regions, a region its lines, and a line runs
    // WORD_MAKER on its words one after the other. A word at a line's end is thus read before the
    // first word of the next line.
    home_.Write("data/w.kwx",
                "procedure page {\n  do region component TEXT_REGION\n}\n"
                "procedure region {\n  do line component TEXT_LINE\n}\n"
                "procedure line {\n  run WORD_MAKER component WORD\n}\n");
    // Drops a strategy loaded earlier, so that procedure 0 below is the first one of this script.
    FreeStrategy();
    Status st = LoadStrategy((data_ + "/").c_str(), "w");
    if (st != kStatusOk) return st;
    if ((st = CreateStrategyKS()) != kStatusOk) return st;
    // Procedure 0 is "page", so it has to be given the page object.
    return GetProcedure(0)->Run(page_);
  }
  Status Make(KW_WORD* w) { return maker_.RunOnBBO(w); }
  // Follows the lowest link level of the child list up to its end node, which visits the children
  // in list order. The type test is what makes the cast valid, since characters hang in the same
  // list.
  static std::vector<KW_WORD*> ChildWords(kwBBO* w) {
    std::vector<KW_WORD*> out;
    for (const kwBBOList::Node* x = w->GetChildren().FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
      if (x->object->GetType() == BBO_WORD) out.push_back(static_cast<KW_WORD*>(x->object));
    return out;
  }
  ScriptedLibrary lib_;
  kwWordMakerKS maker_;
};

// Neither "exam-" nor "ple" is in the dictionary; "example", the two joined without the hyphen,
// is. Both halves keep their own text but take over the verdict on the joined word: 99 and
// accepted, up from readings at 95.
TEST_F(WordMakerTest, HyphenatedLineEndJoinsTheNextLinesFirstWordThroughTheStrategy) {
  lib_.words = {"the", "example", "is"};
  Speller();
  kwTextLine* l1 = Line(kwRect(100, 130, 100, 2000));
  kwTextLine* l2 = Line(kwRect(200, 230, 100, 2000));
  KW_WORD* the = Plain(l1, 100, "the", 95);
  KW_WORD* exam = Plain(l1, 300, "exam-", 95);
  KW_WORD* ple = Plain(l2, 100, "ple", 95);
  KW_WORD* is = Plain(l2, 300, "is", 95);
  ASSERT_EQ(RunStrategy(), kStatusOk);
  EXPECT_EQ(Text(the), "the");
  ASSERT_EQ(Text(exam), "exam-");
  ASSERT_EQ(Text(ple), "ple");
  EXPECT_EQ(Entry(exam, 0)->GetConfidence(), 99);
  EXPECT_EQ(Entry(exam, 0)->GetWordSpellsValue(), kSpellsAccepted);
  EXPECT_EQ(Entry(ple, 0)->GetConfidence(), 99);
  EXPECT_EQ(Entry(ple, 0)->GetWordSpellsValue(), kSpellsAccepted);
  EXPECT_EQ(Text(is), "is");
  EXPECT_EQ(Entry(is, 0)->GetWordSpellsValue(), kSpellsAccepted);
}

TEST_F(WordMakerTest, LineFinalHyphenAtNinetyFiveIsStoredAtNinetyOne) {
  Speller();
  kwTextLine* l1 = Line(kwRect(100, 130, 100, 2000));
  // The line holds no other word yet, so this one is its last and the hyphen counts as a line end.
  KW_WORD* w = Plain(l1, 100, "exam-", 95);
  ASSERT_EQ(Make(w), kStatusOk);
  ASSERT_EQ(Text(w), "exam-");
  EXPECT_EQ(Entry(w, 0)->GetConfidence(), 91);
  // Not last of its line: read as any other word.
  KW_WORD* mid = Plain(l1, 100 + 200, "exam-", 95);
  // Has to be placed before mid is read: it stands further right on the same line, so mid is no
  // longer the last word.
  Plain(l1, 600, "x", 95);
  ASSERT_EQ(Make(mid), kStatusOk);
  EXPECT_NE(Entry(mid, 0)->GetConfidence(), 91);
}

// Covers the two ends of the length range. At 49 characters the reading is stored with its
// confidence of 95 untouched and without a spelling verdict; at 300 it is replaced by a
// placeholder cut at 255 characters.
TEST_F(WordMakerTest, LongWordsAreTakenAsReadAndEmptyWordsReadAsPlaceholders) {
  Speller();
  kwTextLine* l = Line(kwRect(100, 130, 0, 2500));
  KW_WORD* w = Plain(l, 10, std::string(49, 'a'), 95, 1);
  ASSERT_EQ(Make(w), kStatusOk);
  ASSERT_EQ(EntryCount(w), 1);
  EXPECT_EQ(Text(w), std::string(49, 'a'));
  EXPECT_EQ(Entry(w, 0)->GetConfidence(), 95);  // not rated
  EXPECT_EQ(Entry(w, 0)->GetWordSpellsValue(), kSpellsNot);
  // A reading of more than 255 characters: one "~" per character at confidence 1.
  KW_WORD* huge = Plain(l, 10, std::string(300, 'a'), 95, 0);
  ASSERT_EQ(Make(huge), kStatusOk);
  ASSERT_EQ(EntryCount(huge), 1);
  EXPECT_EQ(Text(huge), std::string(255, '~'));
  EXPECT_EQ(Entry(huge, 0)->GetConfidence(), 1);
  // The cast merely gets the blob through Make's parameter type. The word maker looks at the
  // object's own type and answers kStatusWrongObject.
  kwBBO blob(BBO_BLOB, kwRect(0, 1, 0, 1));
  EXPECT_EQ(Make(reinterpret_cast<KW_WORD*>(&blob)), kStatusWrongObject);
}

TEST_F(WordMakerTest, OneLetterWordsByJobLanguage) {
  for (int32_t language : {0, 2}) {
    // The speller is closed and reopened in each turn, because Speller sets the language before
    // the open.
    TheBlackboard().CloseSpeller();
    Speller(language);
    kwTextLine* l = Line(kwRect(100, 130, 100, 2000));
    KW_WORD* w = Plain(l, 100, "I", 80);
    ASSERT_EQ(Make(w), kStatusOk);
    ASSERT_EQ(Text(w), "I");
    // This test puts no word into lib_, so the verdict turns on the job language: "I" is accepted
    // in language 0 and not in language 2.
    EXPECT_EQ(Entry(w, 0)->GetWordSpellsValue(), language == 0 ? kSpellsAccepted : kSpellsNot) << language;
  }
}

// "tbe" is not a word, but with h in place of b it becomes "the", which is. The alternate goes in
// front and the reading itself stays as the second entry, one point below.
TEST_F(WordMakerTest, ConfusionTableGivesTheAlternateOnePointAboveTheLoweredBest) {
  lib_.words = {"the"};
  Speller();
  kwTextLine* l = Line(kwRect(100, 130, 100, 2000));
  KW_WORD* w = Plain(l, 100, "tbe", 80);
  ASSERT_EQ(Make(w), kStatusOk);
  ASSERT_EQ(EntryCount(w), 2);
  EXPECT_EQ(Text(w, 0), "the");
  EXPECT_EQ(Entry(w, 0)->GetWordSpellsValue(), kSpellsAlternate);
  EXPECT_EQ(Entry(w, 0)->GetKind(), kWordRegular);
  EXPECT_EQ(Text(w, 1), "tbe");
  EXPECT_EQ(Entry(w, 0)->GetConfidence(), Entry(w, 1)->GetConfidence() + 1);
}

TEST_F(WordMakerTest, SuggestionAlternatesAreAddedOnlyWhenFewCameBack) {
  // Seven came back: six are kept and none added.
  lib_.alternates[148] = {"abed", "abid", "abide", "abod", "abud", "abyd", "abzd"};
  Speller();
  kwTextLine* l = Line(kwRect(100, 130, 100, 2000));
  KW_WORD* w = Plain(l, 100, "abqd", 80);
  ASSERT_EQ(Make(w), kStatusOk);
  // The reading itself is all that is left. In SuggestionAlternateMustFitTheShapeItReplaces a
  // single alternate comes back, and there it is added.
  EXPECT_EQ(EntryCount(w), 1);
  EXPECT_EQ(Text(w), "abqd");
}

TEST_F(WordMakerTest, WildcardReadingsAskTheSpellerForAtMostThreeWords) {
  lib_.alternates[1] = {"cat", "cot", "cut", "cit"};
  Speller();
  kwTextLine* l = Line(kwRect(100, 130, 100, 2000));
  // The empty list leaves the middle character without a reading, and that makes it the wildcard.
  // The speller offers four words for it; the first three become results in the order offered, and
  // the fourth, "cit", is dropped.
  KW_WORD* w = Word(l, 100, {{{"c", 80}}, {}, {{"t", 80}}});
  ASSERT_EQ(Make(w), kStatusOk);
  ASSERT_EQ(EntryCount(w), 3);
  EXPECT_EQ(Text(w, 0), "cat");
  EXPECT_EQ(Text(w, 1), "cot");
  EXPECT_EQ(Text(w, 2), "cut");
  EXPECT_EQ(Entry(w, 0)->GetConfidence() - Entry(w, 1)->GetConfidence(), 4);
}

TEST_F(WordMakerTest, DigitLetterConfusionsAndPunctuationConfidence) {
  struct Row {
    const char* in;
    // The rows show both directions. Letters that look like digits turn into digits beside digits,
    // or when the word holds nothing else, as in "lOO". A digit among letters turns into a letter,
    // with the neighbours' case choosing which: "A1B" gives a capital I, "x1" a small l. "Oslo"
    // and "b" hold other letters and stay as they are.
    const char* out;
  } rows[] = {{"l9O5", "1905"}, {"lOO", "100"}, {"Oslo", "Oslo"}, {"(O)", "(0)"}, {"b", "b"}, {"A1B", "AIB"},
              {"x1", "xl"},     {"2l", "21"},   {"ab", "ab"}};
  for (const Row& r : rows) {
    // Copied because the function edits the text in place. The rows have at most four characters,
    // well within the buffer.
    char text[32];
    std::strcpy(text, r.in);
    FixDigitLetterConfusions(text);
    EXPECT_STREQ(text, r.out) << r.in;
  }
  // PunctuationWordConfidence may rewrite the text it rates, so each input is a writable array.
  // The "..," below comes back as "...".
  char dots[] = "....";
  EXPECT_EQ(PunctuationWordConfidence(70, dots), 98);
  char comma[] = "..,";
  PunctuationWordConfidence(70, comma);
  EXPECT_STREQ(comma, "...");
  char amp[] = "&";
  // An input of 120 comes back as 99, the top of the range.
  EXPECT_EQ(PunctuationWordConfidence(120, amp), 99);
  char quotes[] = "\"\"";
  EXPECT_EQ(PunctuationWordConfidence(97, quotes), 94);
  char four[] = "-..-";
  // In integers: 60 * 89 is 5340, and 5340 / 64 is 83.
  EXPECT_EQ(PunctuationWordConfidence(60, four), 60 * 89 / 64);
}

// The limit lies between the two gaps: 13 splits "no", 12 leaves it whole. After a split the word
// keeps a result of its own, the text with a space in it, while the parts hang below it as child
// words with their own results and characters.
TEST_F(WordMakerTest, WideGapSplitsAtTheLinesWordSpacing) {
  Speller();
  for (int16_t gap : {13, 12}) {
    kwTextLine* l = Line(kwRect(100, 130, 100, 2000), 20, 30, 20);
    KW_WORD* w = Plain(l, 100, "no", 80, gap);
    ASSERT_EQ(Make(w), kStatusOk);
    std::vector<KW_WORD*> parts = ChildWords(w);
    if (gap == 13) {
      ASSERT_EQ(parts.size(), 2u);
      EXPECT_EQ(Text(w), "n o");
      EXPECT_EQ(Entry(w, 0)->GetKind(), kWordSplit);
      EXPECT_EQ(Text(parts[0]), "n");
      EXPECT_EQ(Text(parts[1]), "o");
      EXPECT_EQ(parts[0]->CountChildrenOfType(BBO_CHAR), 1);
      EXPECT_EQ(maker_.GetMode(), 2);
      // WORD_MERGER hands the parts to the line, where the document finds them.
      kwWordMergerKS merger;
      // Afterwards the line has just the two parts as child words, so the split word itself no
      // longer stands on it.
      ASSERT_EQ(merger.RunOnBBO(l), kStatusOk);
      std::vector<KW_WORD*> onLine = ChildWords(l);
      ASSERT_EQ(onLine.size(), 2u);
      EXPECT_EQ(Text(onLine[0]), "n");
      EXPECT_EQ(Text(onLine[1]), "o");
    } else {
      EXPECT_TRUE(parts.empty());
      EXPECT_EQ(Text(w), "no");
    }
  }
}

// PairGapCorrection changes the allowance it is given in place, so the variable is set again
// before each call. For r and W the expected value is 3, as (0 - 24) / 12 is -2 in integers. The
// pair n and o adds nothing. The last call starts from 5, with a pitch set on the line, and ends
// at -10.
TEST_F(WordMakerTest, PairAllowanceOfRThenCapitalW) {
  kwTextLine* l = Line(kwRect(0, 24, 0, 2000));
  KW_WORD* w = Plain(l, 100, "rW", 80);
  w->SetBaseline(16);
  int32_t allowance = 0;
  maker_.PairGapCorrection(*w, &allowance, 'r', 'W');
  EXPECT_EQ(allowance, 2 + 3 + (0 - 24) / 12);
  allowance = 0;
  maker_.PairGapCorrection(*w, &allowance, 'n', 'o');
  EXPECT_EQ(allowance, 0);
  allowance = 5;
  l->SetPitch(40);
  maker_.PairGapCorrection(*w, &allowance, '.', ',');
  EXPECT_EQ(allowance, -10);
}

// The dictionary knows "well" and "known" but not the compound, so acceptance has to come from
// reading the halves separately.
TEST_F(WordMakerTest, HyphenatedCompoundIsReadInTwoPartsWithOneResult) {
  lib_.words = {"well", "known"};
  Speller();
  kwTextLine* l = Line(kwRect(100, 130, 100, 2000));
  KW_WORD* w = Plain(l, 100, "well-known", 60);
  // Keeps the compound from being the last word of the line, so that the rule for line ends plays
  // no part here.
  Plain(l, 900, "x", 90);
  ASSERT_EQ(Make(w), kStatusOk);
  ASSERT_EQ(EntryCount(w), 1);
  EXPECT_EQ(Text(w), "well-known");
  EXPECT_EQ(Entry(w, 0)->GetWordSpellsValue(), kSpellsAccepted);
  // The halves are a means of reading and must not stay behind: no child words remain and all ten
  // characters are back on the word.
  EXPECT_TRUE(ChildWords(w).empty());
  EXPECT_EQ(w->CountChildrenOfType(BBO_CHAR), 10);
}

// In mode 1 a word with no support ends with an empty table, whereas "abqd" above, read with no
// mode set, keeps its plain reading. A mode of 3 is refused.
TEST_F(WordMakerTest, ModeOneLeavesAnUnsupportedWordWithoutResults) {
  Speller();
  EXPECT_EQ(maker_.SetParameter(kWordMakerModeParameter, 3), kStatusWrongObject);
  ASSERT_EQ(maker_.SetParameter(kWordMakerModeParameter, 1), kStatusOk);
  kwTextLine* l = Line(kwRect(100, 130, 100, 2000));
  KW_WORD* w = Plain(l, 100, "zqx", 80);
  ASSERT_EQ(Make(w), kStatusOk);
  EXPECT_EQ(EntryCount(w), 0);
  // A number needs no speller.
  KW_WORD* n = Plain(l, 400, "1,234", 80);
  ASSERT_EQ(Make(n), kStatusOk);
  ASSERT_EQ(EntryCount(n), 1);
  EXPECT_EQ(Entry(n, 0)->GetKind(), kWordNumeric);
}

TEST_F(WordMakerTest, AnAcceptedAlternativeReadingComesFirst) {
  lib_.words = {"cat"};
  Speller();
  kwTextLine* l = Line(kwRect(100, 130, 100, 2000));
  // On the readings alone "cal" leads, 90 for l against 86 for t. Dictionary support has to
  // outweigh those four points and put "cat" first, in order as well as in confidence.
  KW_WORD* w = Word(l, 100, {{{"c", 90}}, {{"a", 90}}, {{"l", 90}, {"t", 86}}});
  ASSERT_EQ(Make(w), kStatusOk);
  ASSERT_GE(EntryCount(w), 2);
  EXPECT_EQ(Text(w, 0), "cat");
  EXPECT_EQ(Entry(w, 0)->GetWordSpellsValue(), kSpellsAccepted);
  EXPECT_EQ(Text(w, 1), "cal");
  EXPECT_LT(Entry(w, 1)->GetConfidence(), Entry(w, 0)->GetConfidence());
}

// "shall" set tightly: s, h and one piece of ink for "all" that the cutter
// reads as "aH" and RR weakly as a pilcrow. The short word the dictionary
// knows ("sh") must not win by leaving the third character out.
TEST_F(WordMakerTest, NoResultLeavesOutACharactersInk) {
  lib_.words = {"sh", "shall"};
  Speller();
  kwTextLine* l = Line(kwRect(100, 130, 100, 2000));
  KW_WORD* w = Word(l, 100, {{{"s", 98}, {"S", 32}}, {{"h", 98}}, {{"aH", 74}, {"aU", 74}, {"\xB6", 32}}});
  ASSERT_EQ(Make(w), kStatusOk);
  ASSERT_GE(EntryCount(w), 1);
  // The first two characters give one letter each, so three or more bytes mean that the third left
  // something in the result. The pilcrow is a single byte here and would count too.
  for (int32_t i = 0; i < EntryCount(w); ++i) EXPECT_GE(Text(w, i).size(), 3u) << Text(w, i);
  EXPECT_NE(Text(w, 0), "sh");
  EXPECT_FALSE(w->HasSureResult());
}

// The speller suggests "the cat" for the reading "thecat". At a gap of 12 the suggested space is
// taken and the parts are read as words of their own. At 4 the word stays whole, and the
// suggestion shows just in its spelling value.
TEST_F(WordMakerTest, SuggestionSpacesSplitOnlyAtWideEnoughGaps) {
  lib_.words = {"the", "cat"};
  lib_.alternates[2] = {"the cat"};
  Speller();
  for (int16_t gap : {12, 4}) {
    kwTextLine* l = Line(kwRect(100, 130, 100, 2000), 20, 30, 20);
    // The gap between "e" and "c".
    std::vector<CharReadings> chars;
    for (char c : std::string("thecat")) chars.push_back({Reading{std::string(1, c), 80}});
    KW_WORD* spaced = Word(l, 600, chars, 20, {2, 2, gap, 2, 2});
    ASSERT_EQ(Make(spaced), kStatusOk);
    std::vector<KW_WORD*> parts = ChildWords(spaced);
    // A gap of 12 leaves "no" whole in WideGapSplitsAtTheLinesWordSpacing, on a line built with
    // the same values. With a space suggested at that place it is enough.
    if (gap == 12) {
      EXPECT_EQ(Text(spaced), "the cat");
      EXPECT_EQ(Entry(spaced, 0)->GetKind(), kWordSplit);
      ASSERT_EQ(parts.size(), 2u);
      EXPECT_EQ(Text(parts[0]), "the");
      EXPECT_EQ(Entry(parts[0], 0)->GetWordSpellsValue(), kSpellsAccepted);
      EXPECT_EQ(Text(parts[1]), "cat");
    } else {
      EXPECT_TRUE(parts.empty());
      EXPECT_EQ(Text(spaced), "thecat");
      EXPECT_EQ(Entry(spaced, 0)->GetWordSpellsValue(), kSpellsSuggested);
    }
  }
}

TEST_F(WordMakerTest, RaisedAndSmallCapitalCharactersNormalized) {
  struct Row {
    const char* in;
    std::vector<int32_t> types;
    // The expected return value. Both rows that expect false also expect their text unchanged.
    bool regular;
    const char* out;
  } rows[] = {
      {"2o", {0, 1}, true, "2\xB0"},   // a raised o after a digit is the degree sign
      {"ab", {1, 1}, true, "ab"},      // all raised alike
      {"SO", {3, 3}, true, "so"},      // small capitals of a short word read lower case
      {"SOS", {3, 3, 3}, true, "sos"},   // all of them letters that look alike in both cases
      {"COST", {3, 3, 3, 3}, false, "COST"},
      {"x", {1}, false, "x"},
  };
  for (const Row& r : rows) {
    char text[16];
    std::strcpy(text, r.in);
    // Filled with zeros, so positions past the row's own types read as 0, the type of the "2" in
    // the first row.
    int32_t types[16] = {};
    for (size_t i = 0; i < r.types.size(); ++i) types[i] = r.types[i];
    // The type of the first character picks the function for the whole row, so "2o", which starts
    // with 0, goes to NormalizeRaisedChars.
    const bool small = r.types[0] == kPositionSmallCapital;
    EXPECT_EQ(small ? NormalizeSmallCaps(text, types) : NormalizeRaisedChars(text, types), r.regular) << r.in;
    EXPECT_STREQ(text, r.out) << r.in;
  }
}

// The speller's alternate "cato" for the reading "ceto" replaces the e by an
// a: plausible only when the e's box is an x-height shape.
TEST_F(WordMakerTest, SuggestionAlternateMustFitTheShapeItReplaces) {
  lib_.words = {"cato"};
  lib_.alternates[148] = {"cato"};
  Speller();
  // The line runs from 100 to 130. A top of 110 gives the e a low box, which an a could fill as
  // well; a top of 100 stretches it to the full height of the line, and the alternate is refused.
  for (int16_t top : {110, 100}) {
    kwTextLine* l = Line(kwRect(100, 130, 100, 2000), 20, 30);
    KW_WORD* w = Plain(l, 100, "ceto", 60);
    auto* e = static_cast<KW_CHAR*>(w->GetChildren().ItemAt(1));
    // Position returns a reference, so this reshapes the character itself. It must happen before
    // Make, which compares the boxes.
    e->Position().top = top;
    ASSERT_EQ(Make(w), kStatusOk);
    if (top == 110) {
      ASSERT_EQ(EntryCount(w), 2);
      EXPECT_EQ(Text(w, 0), "cato");
      EXPECT_EQ(Entry(w, 0)->GetWordSpellsValue(), kSpellsAlternate);
      EXPECT_EQ(Entry(w, 0)->GetConfidence(), Entry(w, 1)->GetConfidence() + 4);
      EXPECT_EQ(Text(w, 1), "ceto");
    } else {
      ASSERT_EQ(EntryCount(w), 1);
      EXPECT_EQ(Text(w), "ceto");
    }
    EXPECT_EQ(maker_.RateAlternate(*w, nullptr, "x"), -10) << "no candidate";
  }
}

}  // namespace
