/*
 * Checks how kwWordBuilder turns the character readings of one word into ranked whole-word
 * candidates. A builder test puts a word on a text line, constructs the builder on that word, and
 * then reads text, kind, confidence and order back through GetCandidate. A constructor cannot
 * return a status, so it is collected right after construction and checked before the candidates
 * are trusted. Two tests also count pool blocks, to pin down who owns a result or a text and that
 * a failed copy leaves nothing behind. Builders and the results taken from them are deleted by the
 * tests themselves.
 */
#include "recognizer/recog/words/wordbuilder.h"

#include <gtest/gtest.h>

#include "recognizer/recog/words/wordfixture.h"

namespace {

class WordBuilderTest : public WordTest {
 protected:
  // The status is fetched straight after the constructor, before other code can construct
  // something and report a status of its own. The caller owns the builder and has to look at
  // status_ before using it.
  kwWordBuilder* Build(KW_WORD* w) {
    auto* b = new (PoolGlobals().bbPool) kwWordBuilder(*w);
    EXPECT_NE(b, nullptr);
    status_ = TakeConstructionStatus();
    return b;
  }
  static std::string CandidateText(kwWordBuilder* b, int32_t i) {
    kwWordCandidate* c = nullptr;
    if (b->GetCandidate(kWordRegular, i, &c) != kStatusOk) return "<none>";
    return c->result->GetString().GetText();
  }
  // Gives null when there is no regular candidate; tests assert on that before reading the result,
  // which still belongs to the builder.
  static kwWordResult* Best(kwWordBuilder* b) {
    kwWordCandidate* c = nullptr;
    return b->GetCandidate(kWordRegular, 0, &c) == kStatusOk ? c->result : nullptr;
  }
  Status status_ = kStatusOk;
};

TEST_F(WordBuilderTest, OneReadingEachGivesOneCandidateOfSerialZero) {
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  KW_WORD* w = Plain(line, 100, "word", 80);
  kwWordBuilder* b = Build(w);
  ASSERT_EQ(status_, kStatusOk);
  ASSERT_EQ(b->CandidateCount(), 1);
  kwWordCandidate* c = nullptr;
  ASSERT_EQ(b->GetCandidate(kWordRegular, 0, &c), kStatusOk);
  EXPECT_EQ(c->serial, 0);
  EXPECT_STREQ(c->result->GetString().GetText(), "word");
  EXPECT_EQ(c->result->GetKind(), kWordLower);
  EXPECT_EQ(c->result->GetConfidence(), 80);
  EXPECT_EQ(c->result->GetNumChar(), 4);
  // Four characters with one letter each map one to one, so text position 3 comes from character
  // 3. Readings of several letters, or ones that span characters, break this equality.
  EXPECT_EQ(c->charOfPosition[3], 3);
  EXPECT_EQ(b->GetCandidate(kWordRegular, 1, &c), kStatusNotApplicable);
  EXPECT_EQ(b->GetCandidate(kWordNumeric, 0, &c), kStatusNotApplicable);
  // Both refused requests above passed a pointer that held a valid candidate, so null here shows
  // that a refusal clears the output.
  EXPECT_EQ(c, nullptr);
  // Taken once it is the caller's; later takes are copies.
  ASSERT_EQ(b->GetCandidate(kWordLower, 0, &c), kStatusOk);
  // The first take hands over the very object the candidate points to. The pointer stays in the
  // candidate, which is why the second take can still copy from it.
  kwWordResult* taken = c->TakeResult();
  EXPECT_EQ(taken, c->result);
  kwWordResult* copy = c->TakeResult();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, taken);
  EXPECT_STREQ(copy->GetString().GetText(), "word");
  // The builder goes first on purpose: if it still owned the taken result, the next delete would
  // free the same object twice.
  delete b;
  delete taken;
  delete copy;
}

TEST_F(WordBuilderTest, AHandedOverCopyIsWholeOrNothing) {
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  KW_WORD* w = Plain(line, 100, "word", 80);
  kwWordBuilder* b = Build(w);
  ASSERT_EQ(status_, kStatusOk);
  kwWordCandidate* c = nullptr;
  ASSERT_EQ(b->GetCandidate(kWordRegular, 0, &c), kStatusOk);
  ASSERT_EQ(c->ownsResult, 1);
  // Kept because the test must delete this object itself once ownership has passed to it, and
  // because the copies below are compared with it.
  kwWordResult* held = c->result;
  EXPECT_EQ(TakeWordResult(*c), held);
  EXPECT_EQ(c->ownsResult, 0);
  // Every allocation of the copy failing in turn: the caller gets null or
  // a copy with the whole text, never a result that reads as another word.
  Pool* pool = PoolOfBlock(held);
  // Baseline taken after the handover, so any difference later can come only from the copies.
  const int32_t blocks = PoolBlockCount(pool);
  int32_t refused = 0;
  kwWordResult* copy = nullptr;
  // Each round makes a later allocation fail, and the loop ends with the first copy that succeeds.
  // The limit of 20 only keeps a copy that fails every time from looping forever; the assertion
  // after the loop then reports it.
  for (int32_t n = 1; n < 20 && !copy; ++n) {
    PoolFailNthAllocation(pool, n);
    copy = TakeWordResult(*c);
    // Failure injection is switched off before anything else runs, otherwise a pending failure
    // could hit an allocation outside the copy.
    PoolFailNthAllocation(pool, 0);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk) << "allocation " << n;
    if (!copy) {
      ++refused;
      // A copy abandoned halfway has to give back the blocks it had already obtained, so the count
      // must equal the baseline.
      EXPECT_EQ(PoolBlockCount(pool), blocks) << "allocation " << n;
    }
  }
  ASSERT_NE(copy, nullptr);
  // Two refusals mean that a copy needs at least two allocations, so the case where the first
  // succeeds and a later one fails has really been exercised.
  EXPECT_GE(refused, 2);
  EXPECT_NE(copy, held);
  EXPECT_STREQ(copy->GetString().GetText(), "word");
  EXPECT_EQ(copy->GetNumChar(), 4);
  EXPECT_EQ(copy->GetConfidence(), held->GetConfidence());
  EXPECT_EQ(copy->GetKind(), held->GetKind());
  EXPECT_EQ(c->ownsResult, 0);
  kwWordCandidate empty;
  EXPECT_EQ(TakeWordResult(empty), nullptr);
  delete b;
  delete held;
  delete copy;
}

TEST_F(WordBuilderTest, AlternativeCallbacksFreeOnlyOwnedTexts) {
  Pool* pool = PoolGlobals().bbPool;
  auto* borrowed = static_cast<char*>(PoolAlloc(4, 0, pool));
  ASSERT_NE(borrowed, nullptr);
  kwCharAlternatives chars;
  chars.alternatives[0].text = static_cast<char*>(PoolAlloc(4, 0, pool));
  chars.alternatives[0].length = 3;
  chars.alternatives[0].confidence = 70;
  chars.alternatives[1].text = borrowed;
  // The length field doubles as an ownership mark: kBorrowedText says that the text belongs to
  // someone else, so Free() may clear the pointer but not release the block.
  chars.alternatives[1].length = kBorrowedText;
  chars.alternatives[1].confidence = 60;
  chars.alternatives[2].length = 0;  // an empty alternative: no text
  chars.alternatives[2].confidence = 50;
  // A fourth, owned text placed beyond the total set below. It must survive Free(), which shows
  // that the total bounds the work.
  chars.alternatives[3].text = static_cast<char*>(PoolAlloc(4, 0, pool));
  chars.alternatives[3].length = 1;
  chars.alternatives[3].confidence = 40;
  ASSERT_NE(chars.alternatives[0].text, nullptr);
  chars.total = 3;  // the fourth is not one of the gathered ones
  chars.used = 2;
  // Three texts are allocated at this point: the borrowed one and those of alternatives 0 and 3.
  // Only the text of alternative 0 may be released by Free().
  const int32_t blocks = PoolBlockCount(pool);
  chars.Free();
  EXPECT_EQ(PoolBlockCount(pool), blocks - 1);
  EXPECT_EQ(chars.total, 0);
  EXPECT_EQ(chars.used, 0);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chars.alternatives[i].text, nullptr) << i;
    EXPECT_EQ(chars.alternatives[i].confidence, 0) << i;
  }
  EXPECT_NE(chars.alternatives[3].text, nullptr);
  EXPECT_EQ(chars.alternatives[3].confidence, 40);
  PoolFree(chars.alternatives[3].text);
  PoolFree(borrowed);
  // One block went through Free() and two through the explicit calls above, which accounts for all
  // three texts.
  EXPECT_EQ(PoolBlockCount(pool), blocks - 3);
}

TEST_F(WordBuilderTest, AmbiguousCharactersArePrunedToAtMost128Combinations) {
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  // Four characters with six readings each would give 6 * 6 * 6 * 6 = 1296 combinations, far over
  // the limit of 128, so the builder has to drop some while keeping the best.
  std::vector<CharReadings> chars;
  for (int i = 0; i < 4; ++i)
    chars.push_back({{"a", 90}, {"e", 85}, {"o", 80}, {"c", 70}, {"u", 60}, {"n", 50}});
  KW_WORD* w = Word(line, 100, chars);
  kwWordBuilder* b = Build(w);
  ASSERT_EQ(status_, kStatusOk);
  EXPECT_GT(b->CandidateCount(), 1);
  EXPECT_LE(b->CandidateCount(), 128);
  EXPECT_EQ(CandidateText(b, 0), "aaaa");
  // Candidates come best first.
  for (int32_t i = 1; i < b->CandidateCount(); ++i) {
    kwWordCandidate *p = nullptr, *c = nullptr;
    b->GetCandidate(kWordRegular, i - 1, &p);
    b->GetCandidate(kWordRegular, i, &c);
    EXPECT_GE(p->result->WeightedConfidence(), c->result->WeightedConfidence());
  }
  delete b;
}

TEST_F(WordBuilderTest, ASpanPastTheLastCharacterReadsAsPlaceholder) {
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  // "m" covering the next character, on the last character: refused.
  KW_WORD* w = Word(line, 100, {{{"a", 90}}, {{"m", 90, {}, 1}}});
  kwWordBuilder* b = Build(w);
  ASSERT_EQ(status_, kStatusOk);
  EXPECT_EQ(CandidateText(b, 0), "a~");
  delete b;
  // The same reading on the first character covers the second.
  KW_WORD* w2 = Word(line, 400, {{{"m", 90, {}, 1}}, {{"n", 80}}});
  b = Build(w2);
  ASSERT_EQ(status_, kStatusOk);
  // One letter stands for two characters here. The "n" under the span is skipped, although it has
  // a reading of its own.
  EXPECT_EQ(CandidateText(b, 0), "m");
  delete b;
}

// A word of tightly set letters as the page showed it: "s" and "h" sure,
// the last piece of ink read as the pair "aH" by the character cutter and,
// weakly, as a pilcrow, a class without a row of its own. Every reading of
// the third character holds ink, so no candidate may be shorter than three.
TEST_F(WordBuilderTest, ClassesWithoutRowsKeepTheirCharacterInTheText) {
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  KW_WORD* w = Word(line, 100, {{{"s", 98}, {"S", 32}}, {{"h", 98}}, {{"aH", 74}, {"aU", 74}, {"\xB6", 32}}});
  kwWordBuilder* b = Build(w);
  ASSERT_EQ(status_, kStatusOk);
  // "aH" and "aU" both have 74, so the reading listed first wins the tie. With a two-letter
  // reading the text is longer than the number of characters.
  EXPECT_EQ(CandidateText(b, 0), "shaH");
  bool pilcrow = false;
  for (int32_t i = 0; i < b->CandidateCount(); ++i) {
    const std::string t = CandidateText(b, i);
    EXPECT_GE(t.size(), 3u) << t;
    // The weak pilcrow has to survive as a character in its candidate; if it were dropped for lack
    // of a row, the text would shrink to "sh".
    if (t == "sh\xB6") pilcrow = true;
  }
  EXPECT_TRUE(pilcrow);
  delete b;
}

// A reading whose code stands for no character at all is no reading: the
// character keeps its other readings, or reads "~" without any.
TEST_F(WordBuilderTest, ACodeOfNoCharacterIsNoReading) {
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  // Each row is the code list of a single reading. The last two show that one code without a
  // character spoils the whole reading, even when a valid "c" stands before or after it.
  struct Row {
    std::vector<int32_t> codes;
    const char* expected;
  } rows[] = {
      {{kNoCandidate}, "ab~"},
      {{CharToClassIndex('c'), kNoCandidate}, "ab~"},
      {{kNoCandidate, CharToClassIndex('c')}, "ab~"},
  };
  int16_t left = 100;
  for (const Row& r : rows) {
    KW_WORD* w = Word(line, left, {{{"a", 90}}, {{"b", 90}}, {}});
    left = static_cast<int16_t>(left + 300);
    KW_CHAR* last = nullptr;
    // Walks to the end of the child list to find the third character, which was created without
    // readings so that the bad one is its only entry.
    for (const kwBBOList::Node* c = w->GetChildren().FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0])
      last = static_cast<KW_CHAR*>(c->object);
    auto* bad = new (PoolGlobals().bbPool) kwCharResult(28, 95);
    ASSERT_EQ(bad->SetCandidates(r.codes.data(), nullptr, static_cast<int16_t>(r.codes.size())), kStatusOk);
    ASSERT_EQ(last->AddKSEntry(bad), kStatusOk);
    kwWordBuilder* b = Build(w);
    ASSERT_EQ(status_, kStatusOk);
    EXPECT_EQ(CandidateText(b, 0), r.expected);
    delete b;
    // With a real reading beside it, that reading is taken.
    AddReading(*last, Reading{"c", 60});
    b = Build(w);
    ASSERT_EQ(status_, kStatusOk);
    EXPECT_EQ(CandidateText(b, 0), "abc");
    // A count of one shows that the bad entry is left out of the combinations too, rather than
    // adding an "ab~" next to "abc".
    EXPECT_EQ(b->CandidateCount(), 1);
    delete b;
  }
}

TEST_F(WordBuilderTest, KindsAndScoresOfWholeWords) {
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  // The stored text may differ from the input: the quote in 72"F becomes a degree sign and two
  // apostrophes become one double quote. Near misses sit beside the hits, such as "1,234" against
  // "1,234,567" and "24th" against "21st".
  struct Row {
    const char* text;
    int32_t kind;
    const char* stored;
  } rows[] = {
      {"$12.50", kWordNumeric, "$12.50"}, {"1,234", kWordNumeric, "1,234"},   {"1,234,567", kWordRegular, "1,234,567"},
      {"U.S.A.", kWordCapitals, "U.S.A."}, {"it's", kWordLower, "it's"},      {"Word", kWordInitialCap, "Word"},
      {"wOrD", kWordMixedCase, "wOrD"},   {"72\"F", kWordNumeric, "72\xB0" "F"}, {"1st", kWordNumeric, "1st"},
      {"24th", kWordNumeric, "24th"},   {"21st", kWordRegular, "21st"},
      {"''", kWordRegular, "\""},         {"(word).", kWordLower, "(word)."},  {"wo)rd", kWordRegular, "wo)rd"},
  };
  int16_t left = 100;
  for (const Row& r : rows) {
    KW_WORD* w = Plain(line, left, r.text, 80);
    left = static_cast<int16_t>(left + 300);
    kwWordBuilder* b = Build(w);
    ASSERT_EQ(status_, kStatusOk) << r.text;
    kwWordResult* best = Best(b);
    ASSERT_NE(best, nullptr) << r.text;
    EXPECT_EQ(best->GetKind(), r.kind) << r.text;
    EXPECT_STREQ(best->GetString().GetText(), r.stored) << r.text;
    delete b;
  }
}

TEST_F(WordBuilderTest, DegreeSignIsStoredWhileTheNextCandidateIsBuiltFromTheUnchangedText) {
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  KW_WORD* w = Word(line, 100, {{{"7", 90}}, {{"2", 90}}, {{"\"", 90}}, {{"F", 90}, {"E", 60}}});
  kwWordBuilder* b = Build(w);
  ASSERT_EQ(status_, kStatusOk);
  // Only the last character has two readings, so 1 * 1 * 1 * 2 = 2 candidates. If the degree sign
  // were written into the shared working text, it would show up in the second one as well.
  ASSERT_EQ(b->CandidateCount(), 2);
  EXPECT_EQ(CandidateText(b, 0), "72\xB0" "F");
  // 72"E is no temperature: the quote stays.
  EXPECT_EQ(CandidateText(b, 1), "72\"E");
  delete b;
}

TEST_F(WordBuilderTest, PunctuationOnlyKeepsKindFiveAtSevenEighths) {
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  KW_WORD* w = Plain(line, 100, "..", 56);
  kwWordBuilder* b = Build(w);
  ASSERT_EQ(status_, kStatusOk);
  kwWordResult* best = Best(b);
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->GetKind(), kWordRegular);
  // Integer arithmetic gives 56 * 7 / 8 = 49.
  EXPECT_EQ(best->GetConfidence(), 56 * 7 / 8);
  delete b;
}

TEST_F(WordBuilderTest, BestOfAllRegularCandidatesIsRaised) {
  // The values fit adding a quarter of the excess over 50, with a ceiling of 99: 90 + 10 is held
  // at 99, 70 + 5 is 75, and 50 gains nothing.
  EXPECT_EQ(RaisedRegularConfidence(90), 99);
  EXPECT_EQ(RaisedRegularConfidence(70), 75);
  EXPECT_EQ(RaisedRegularConfidence(50), 50);
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  // "a,b": the inner comma stays unexplained (kind 5): 99 becomes 86, then 86 + 36 / 4.
  KW_WORD* w = Plain(line, 100, "a,b", 99);
  kwWordBuilder* b = Build(w);
  ASSERT_EQ(status_, kStatusOk);
  kwWordResult* best = Best(b);
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->GetKind(), kWordRegular);
  EXPECT_EQ(best->GetConfidence(), 95);
  delete b;
}

TEST_F(WordBuilderTest, RaisedFirstCharacterScoresZeroAndConflictingTypesRefuse) {
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  KW_WORD* w = Word(line, 100, {{{"a", 90, {1}}}, {{"b", 90}}});
  kwWordBuilder* b = Build(w);
  ASSERT_EQ(status_, kStatusOk);
  kwWordResult* best = Best(b);
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->GetKind(), kWordRaised);
  // The kind and the position types still describe the reading although its score is zero, so the
  // candidate exists and can be examined.
  EXPECT_EQ(best->GetConfidence(), 0);
  ASSERT_NE(best->GetPositionTypes(), nullptr);
  EXPECT_EQ(best->GetPositionTypes()[0], 1);
  delete b;
  // A small capital after a raised character conflicts: it reads "~".
  KW_WORD* w2 = Word(line, 400, {{{"x", 90}}, {{"2", 90, {1}}}, {{"A", 90, {3}}}});
  b = Build(w2);
  ASSERT_EQ(status_, kStatusOk);
  // Only the conflicting third character turns into the placeholder; the raised "2" before it
  // keeps its reading.
  EXPECT_EQ(CandidateText(b, 0), "x2~");
  delete b;
}

TEST_F(WordBuilderTest, WordWithoutCharactersHasNoCandidateAndLongTextsFail) {
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  auto* empty = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(100, 130, 100, 120));
  ASSERT_TRUE(TheBlackboard().AddChild(empty, line));
  kwWordBuilder* b = Build(empty);
  // A word without characters is a valid input, not an error: construction succeeds and there is
  // simply nothing to fetch.
  EXPECT_EQ(status_, kStatusOk);
  kwWordCandidate* c = nullptr;
  EXPECT_EQ(b->GetCandidate(kWordRegular, 0, &c), kStatusNotApplicable);
  delete b;
  // 256 letters are more than a word text can take. The builder must report that and offer no
  // candidate, rather than a cut-off text.
  KW_WORD* longWord = Plain(line, 100, std::string(256, 'a'), 90, 0);
  b = Build(longWord);
  EXPECT_EQ(status_, kStatusTextTooLong);
  EXPECT_EQ(b->CandidateCount(), 0);
  delete b;
}

TEST_F(WordBuilderTest, EqualReadingsMergeAndWeakerOnesArePushedDown) {
  kwTextLine* line = Line(kwRect(100, 130, 100, 2000));
  // Two readings of "b" (the second from another KS) count once.
  KW_WORD* w = Word(line, 100, {{{"b", 90}, {"h", 70}}});
  kwCharResult* again = new (PoolGlobals().bbPool) kwCharResult(32, 60);
  int32_t code = CharToClassIndex('b');
  ASSERT_EQ(again->SetCandidates(&code, nullptr, 1), kStatusOk);
  auto* ch = static_cast<KW_CHAR*>(w->GetChildren().ItemAt(0));
  ASSERT_EQ(ch->AddKSEntry(again), kStatusOk);
  kwWordBuilder* b = Build(w);
  ASSERT_EQ(status_, kStatusOk);
  // Three readings went in, but both for "b" lead to the same text, so two candidates remain.
  ASSERT_EQ(b->CandidateCount(), 2);
  EXPECT_EQ(CandidateText(b, 0), "b");
  EXPECT_EQ(CandidateText(b, 1), "h");
  kwWordCandidate* c = nullptr;
  ASSERT_EQ(b->GetCandidate(kWordRegular, 1, &c), kStatusOk);
  // 70 + (70 - 90) / 2 = 60; one letter not confirmed is not rated by the builder.
  EXPECT_EQ(c->result->GetConfidence(), 60);
  EXPECT_EQ(c->serial, 1);
  delete b;
}

}  // namespace
