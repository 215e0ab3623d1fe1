#include "recognizer/recog/wordcutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/recog/charrecrr.h"
#include "recognizer/recog/rrfixture.h"

namespace {

class WordCutterTest : public RRTest {
 protected:
  // A word of characters read as the text's letters: upper case confident (90),
  // lower case unsure (40); '.' a character without results.
  KW_WORD* Spelled(const std::string& text) {
    KW_WORD* word = Word(30, 60, 20);
    for (size_t i = 0; i < text.size(); ++i) {
      KW_CHAR* c = Drawn(word, 35, static_cast<int16_t>(10 + 12 * i), Block(20, 10));
      const char t = text[i];
      if (t == '.') continue;
      const bool sure = t >= 'A' && t <= 'Z';
      const char read = sure ? static_cast<char>(t - 'A' + 'a') : t;
      EXPECT_EQ(c->AddSingleCandidateResult(kCharRecRRKSId, Shape(read == 'i' && sure ? 'l' : read), sure ? 90 : 40),
                kStatusOk);
    }
    return word;
  }
};

TEST_F(WordCutterTest, WordsWithNothingToCutAreRefused) {
  struct Case {
    std::string text;
    Status expected;
  };
  const Case cases[] = {
      {"XYZ", kStatusBadArgument},
      // 21 characters: 11 unsure are too many, 10 are cut.
      {"abcdefghijkMNOPQRSTUV", kStatusBadArgument},
      {"abcdefghijKLMNOPQRSTU", kStatusOk},
      {"abcdefghijklmnopqrst", kStatusOk},
      // Long words: at most half unsure, at most 48 characters.
      {std::string(48, 'a'), kStatusBadArgument},
      {std::string(24, 'a') + std::string(24, 'X'), kStatusOk},
      {std::string(24, 'a') + std::string(25, 'X'), kStatusBadArgument},
  };
  for (const Case& c : cases) {
    kwWordCutterKS cutter;
    EXPECT_EQ(cutter.MarkCharacters(*Spelled(c.text)), c.expected) << c.text;
  }
}

TEST_F(WordCutterTest, ConfidentCharactersBecomeAnchorsUnlessNarrowOrSplitProne) {
  kwWordCutterKS cutter;
  // X (confident x) next to unsure letters: kept whole and an anchor; I (a confident l):
  // cuttable and no anchor; the confident pair DE at the word's end anchor each other.
  ASSERT_EQ(cutter.MarkCharacters(*Spelled("aXbIcDE")), kStatusOk);
  const uint8_t expected[] = {kCutCuttable,
                              kCutConfident | kCutAnchor,
                              kCutCuttable,
                              kCutConfident | kCutCuttable,
                              kCutCuttable,
                              kCutConfident | kCutAnchor,
                              kCutConfident | kCutAnchor};
  ASSERT_EQ(cutter.CharCount(), 7);
  for (int16_t i = 0; i < 7; ++i) EXPECT_EQ(cutter.CharFlags(i), expected[i]) << i;
  // Two confident c's (never anchors by their shape) between confident neighbours still anchor.
  ASSERT_EQ(cutter.MarkCharacters(*Spelled("CCa")), kStatusOk);
  EXPECT_EQ(cutter.CharFlags(0), kCutConfident | kCutAnchor);
  EXPECT_EQ(cutter.CharFlags(1), kCutConfident);
}

TEST_F(WordCutterTest, TheAnchorTable) {
  for (char c : std::string("cCil1InrSstUuvV/()[]-_'`:,.")) EXPECT_FALSE(IsAnchorChar(static_cast<uint8_t>(c))) << c;
  for (char c : std::string("abdmowxyzABEHMW0238?!")) EXPECT_TRUE(IsAnchorChar(static_cast<uint8_t>(c))) << c;
  EXPECT_FALSE(IsAnchorChar(0xe9));
  EXPECT_FALSE(IsAnchorChar(0));
}

TEST_F(WordCutterTest, ASecondAttemptMarksTheFirstOnesReadingsAndTheTimeoutParameterCounts) {
  kwWordCutterKS cutter;
  ASSERT_EQ(cutter.Lattice().Hold(2), kStatusOk);
  cutter.StartAttempt(0);
  EXPECT_FALSE(cutter.LaterAttempt());
  cutter.Lattice().At(1, 1).Take('r', 80);
  cutter.StartAttempt(1);
  EXPECT_TRUE(cutter.LaterAttempt());
  EXPECT_EQ(cutter.Lattice().At(1, 1).count, 1);
  EXPECT_EQ(cutter.Lattice().At(1, 1).codes[0], 'r' | kCodeEarlier);
  cutter.StartAttempt(0);
  EXPECT_EQ(cutter.Lattice().At(1, 1).count, 0);

  EXPECT_EQ(cutter.Timeout().limit, 10000);
  EXPECT_EQ(cutter.SetParameter(kWordCutTimeoutParameter, 3), kStatusOk);
  EXPECT_EQ(cutter.Timeout().limit, 3000);
  KW_WORD* word = Word(30, 60, 20);
  EXPECT_EQ(cutter.RunOnBBO(word), kStatusWrongObject);
}

}  // namespace
