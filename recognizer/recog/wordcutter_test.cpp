#include "recognizer/recog/wordcutter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recognizer/app/mergedb.h"
#include "recognizer/recog/charrecrr.h"
#include "recognizer/recog/rrfixture.h"
#include "recognizer/testks/archivemaker.h"
#include "recognizer/recog/core/scoredfixture.h"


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
      MarkScored(c);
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

namespace {

// A segment reader that logs the spans it is asked for and answers from a script.
struct ScriptedReader : kwSegmentReader {
  std::vector<std::pair<int16_t, int16_t>> asked;
  std::vector<std::tuple<int16_t, int16_t, char, int16_t>> answers;
  Status ReadSegment(int16_t a, int16_t b, kwCutAlternatives* out) override {
    asked.emplace_back(a, b);
    for (const auto& [ra, rb, c, confidence] : answers)
      if (ra == a && rb == b) out->Take(static_cast<uint8_t>(c), confidence);
    return kStatusOk;
  }
};

using Spans = std::vector<std::pair<int16_t, int16_t>>;

class CutterLatticeTest : public WordCutterTest {
 protected:
  void SetUp() override {
    WordCutterTest::SetUp();
    owner_ = std::make_unique<kwWordCutterKS>();
  }
  void TearDown() override {
    // Its arrays go back to the pools before the pools go.
    owner_.reset();
    WordCutterTest::TearDown();
  }
  // Characters from cut to cut (cut k at column 10 k); those named sure are confident x's.
  void Setup(int16_t last, const Spans& spans, const std::vector<bool>& sure) {
    word_ = Word(30, 60, 20);
    seg_.clear();
    corridor_.assign(static_cast<size_t>(last + 1), 0);
    for (int16_t k = 0; k <= last; ++k) seg_.push_back(static_cast<int16_t>(10 * k));
    std::vector<int16_t> lefts, rights;
    for (size_t i = 0; i < spans.size(); ++i) {
      KW_CHAR* c = Drawn(word_, 35, static_cast<int16_t>(10 * spans[i].first + 1),
                         Block(20, 10 * (spans[i].second - spans[i].first) - 1));
      EXPECT_EQ(c->AddSingleCandidateResult(kCharRecRRKSId, Shape('x'), sure[i] ? 95 : 40), kStatusOk);
      MarkScored(c);
      lefts.push_back(static_cast<int16_t>(10 * spans[i].first + 1));
      rights.push_back(static_cast<int16_t>(10 * spans[i].second));
    }
    ASSERT_EQ(cutter().MarkCharacters(*word_), kStatusOk);
    ASSERT_EQ(cutter().Lattice().Hold(last), kStatusOk);
    cutter().StartAttempt(0);
    for (int16_t b = 1; b <= last; ++b) cutter().Lattice().Top(1, b) = cutter().Lattice().Bottom(1, b) = 2;
    ASSERT_EQ(cutter().Search().MapCharsToCuts(cutter().Chars(), cutter().CharCount(), lefts.data(), rights.data(),
                                              seg_.data(), seg_.data(), last),
              kStatusOk);
    geometry_ = kwCutGeometry{seg_.data(), seg_.data(), corridor_.data(), last, 30, 20};
  }
  kwWordCutterKS& cutter() { return *owner_; }
  std::unique_ptr<kwWordCutterKS> owner_;
  KW_WORD* word_ = nullptr;
  std::vector<int16_t> seg_, corridor_;
  kwCutGeometry geometry_;
};

TEST_F(CutterLatticeTest, ASpanThatIsAnExistingCharacterIsNotReadAgain) {
  Setup(3, {{0, 1}, {1, 3}}, {false, false});
  ScriptedReader reader;
  ASSERT_EQ(cutter().BuildLattice(geometry_, reader), kStatusOk);
  EXPECT_EQ(reader.asked, (Spans{{0, 2}, {0, 3}, {1, 2}, {2, 3}}));
  // The margins of a span are the smallest of its unit segments'.
  EXPECT_EQ(cutter().Lattice().Top(2, 2), 2);
}

TEST_F(CutterLatticeTest, AnchorsAreNeitherStartedFromNorReadAcross) {
  Setup(4, {{0, 1}, {1, 3}, {3, 4}}, {true, false, true});
  ScriptedReader reader;
  ASSERT_EQ(cutter().BuildLattice(geometry_, reader), kStatusOk);
  EXPECT_EQ(reader.asked, (Spans{{1, 2}, {2, 3}}));
}

TEST_F(CutterLatticeTest, ASureNewCharacterJumpsTheScanAndBlocksLongerSpans) {
  Setup(4, {{0, 4}}, {false});
  ScriptedReader reader;
  reader.answers = {{0, 2, 'm', 95}, {2, 3, 'a', 60}};
  ASSERT_EQ(cutter().BuildLattice(geometry_, reader), kStatusOk);
  EXPECT_EQ(reader.asked, (Spans{{0, 1}, {0, 2}, {2, 3}, {2, 4}, {3, 4}}));
  EXPECT_EQ(cutter().Lattice().At(3, 3).count, kSpanBlocked);
  EXPECT_EQ(cutter().Lattice().At(1, 1).count, kSpanNotNeeded);
  EXPECT_EQ(cutter().Lattice().At(1, 3).count, 1);
}

TEST_F(CutterLatticeTest, ASpanOverAWideCorridorIsNotRead) {
  Setup(3, {{0, 3}}, {false});
  corridor_[1] = 6;  // wider than (20 + 3) / 4
  ScriptedReader reader;
  ASSERT_EQ(cutter().BuildLattice(geometry_, reader), kStatusOk);
  EXPECT_EQ(reader.asked, (Spans{{0, 1}, {1, 2}, {1, 3}, {2, 3}}));
}

}  // namespace


namespace {

TEST_F(WordCutterTest, TheMergeDatabaseIsReadAtConstructionAndNeedNotBeThere) {
  // No reader registered: the six tables are there, zero.
  {
    kwWordCutterKS cutter;
    EXPECT_EQ(cutter.MergeDatabaseStatus(), kStatusOk);
    for (int32_t b = 0; b < kMergeTableCount; ++b) {
      ASSERT_NE(cutter.MergeTables()[b], nullptr);
      EXPECT_EQ(cutter.MergeTables()[b][kMergeTableBytes - 1], 0);
    }
  }
  SetMergeDatabaseReader(ReadMergeDatabaseInto);
  // An archive without the member: 9065, and the cutter works all the same.
  home_.Write("data/scrivserve.db", MakeArchive({{"reject.db", "xyz"}}));
  {
    kwWordCutterKS cutter;
    EXPECT_EQ(cutter.MergeDatabaseStatus(), kStatusNoMember);
    EXPECT_EQ(cutter.MarkCharacters(*Spelled("aXb")), kStatusOk);
  }
  // With the member the last table ends with the member's last byte.
  std::string member(kMergeDatabaseBytes, '\0');
  member.back() = '\x5a';
  member[kMergeDatabaseBytes - kMergeTableCount * kMergeTableBytes] = '\x11';
  home_.Write("data/scrivserve.db", MakeArchive({{"merge.db", member}}));
  {
    kwWordCutterKS cutter;
    EXPECT_EQ(cutter.MergeDatabaseStatus(), kStatusOk);
    EXPECT_EQ(cutter.MergeTables()[0][0], 0x11);
    EXPECT_EQ(cutter.MergeTables()[5][kMergeTableBytes - 1], 0x5a);
  }
  SetMergeDatabaseReader(nullptr);
}

}  // namespace
