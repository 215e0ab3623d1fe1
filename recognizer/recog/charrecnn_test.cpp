#include "recognizer/recog/charrecnn.h"

#include <gtest/gtest.h>

#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/recogks.h"
#include "recognizer/testks/inkedchar.h"
#include "recognizer/testks/netarchive.h"

namespace {

class CharRecNNTest : public NetArchiveTest {
 protected:
  void SetUp() override {
    NetArchiveTest::SetUp();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  }
  // A line of projected height p (a page root of its own) with one word of the given baseline.
  KW_WORD* Line(int16_t p, int16_t baseline, int16_t lineItalic = 50) {
    line_ = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 200, 0, 2000));
    line_->SetProjHeight(p);
    line_->italicness = lineItalic;
    EXPECT_TRUE(TheBlackboard().AddRoot(line_));
    auto* word = new KW_WORD(BBO_WORD, kwRect(0, 200, 0, 2000));
    word->SetBaseline(baseline);
    EXPECT_TRUE(TheBlackboard().AddChild(word, line_));
    return word;
  }
  KW_CHAR* Char(KW_WORD* word, const kwRect& box) { return FilledChar(word, box); }
  // The character's readings as the net gave them, read without the line-geometry re-score.
  static std::vector<kwCharResult*> Results(KW_CHAR& c) {
    std::vector<kwCharResult*> out;
    for (int32_t i = 0; c.kwBBO::GetKSEntry(i); ++i) out.push_back(static_cast<kwCharResult*>(c.kwBBO::GetKSEntry(i)));
    return out;
  }
  static bool HasCode(KW_CHAR& c, int32_t code) {
    for (kwCharResult* r : Results(c))
      if (r->GetCount() == 1 && r->GetShapes()[0] == code && r->GetKSId() == kCharRecNNId) return true;
    return false;
  }

  kwTextLine* line_ = nullptr;
};

TEST_F(CharRecNNTest, Parameters) {
  WriteArchive();
  kwCharRecNNKS ks;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(ks.Engine().GetEngineType(), 4);
  struct Case {
    int32_t id, value;
    Status status;
  };
  const Case cases[] = {{18, 0, kStatusWrongObject},  {18, 7, kStatusWrongObject}, {18, 3, kStatusOk},
                        {19, 101, kStatusWrongObject}, {19, 0, kStatusOk},          {20, -1, kStatusWrongObject},
                        {20, 100, kStatusOk},          {21, 80, kStatusOk},         {22, 5, kStatusOk},
                        {8, 3, kStatusOk},             {9, 70, kStatusOk}};
  for (const Case& c : cases) EXPECT_EQ(ks.SetParameter(c.id, c.value), c.status) << c.id << " " << c.value;
  EXPECT_EQ(ks.Engine().GetEngineType(), 3);
  EXPECT_EQ(ks.GetItalicThreshold(), 80);
  EXPECT_EQ(ks.GetUprightThreshold(), 5);
  EXPECT_EQ(ks.GetSpeed(), 3);
}

TEST_F(CharRecNNTest, ItalicnessChoosesTheNets) {
  WriteArchive();
  kwCharRecNNKS ks;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  struct Case {
    int16_t lineItalic;
    int32_t type;
  };
  // The word's own 50 adds nothing: its italicness is the line's.
  for (const Case& c : {Case{90, 4}, Case{91, 2}, Case{9, 3}, Case{10, 4}}) {
    KW_WORD* word = Line(60, 150, c.lineItalic);
    KW_CHAR* ch = Char(word, kwRect(110, 150, 100, 130));
    ASSERT_EQ(ks.RunOnBBO(ch), kStatusOk);
    EXPECT_EQ(ks.Engine().GetEngineType(), c.type) << c.lineItalic;
    // The ranking nets' classes 60-64 as this KS's results.
    ASSERT_FALSE(Results(*ch).empty());
    EXPECT_EQ(Results(*ch)[0]->GetKSId(), kCharRecNNId);
  }
  EXPECT_EQ(ks.RunOnBBO(line_), kStatusOk);
}

TEST_F(CharRecNNTest, PunctuationShapesByTheirProportions) {
  struct Case {
    int16_t punctuationClass;  // of the punctuation net
    kwRect box;
    int32_t kept;     // the code this KS adds, -1 none
    int32_t dropped;  // a code it must not add
    Status status;    // the nets' pass refuses what is 5 x 5 or smaller
  };
  // Baseline 100, projected height 20: the middle line 83. Low marks: class 0 is a full
  // stop, 1 a comma; high ones: class 1 the right quote.
  const Case cases[] = {
      {1, kwRect(96, 101, 50, 58), 13, 11, kStatusOk},           // a comma 8 wide and 5 high is a full stop
      {0, kwRect(96, 101, 50, 53), 11, 13, kStatusWrongObject},  // a full stop 3 wide and 5 high is a comma
      {1, kwRect(96, 101, 50, 54), 11, 13, kStatusWrongObject},  // a comma 4 x 5 stays one
      {1, kwRect(75, 80, 50, 56), 310, -1, kStatusOk},           // a quote near the middle line is kept
      {1, kwRect(83, 94, 50, 54), -1, 310, kStatusOk},           // one nearer the baseline is dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box.top);
    SetNet(17, RankingNet(6, 3, {c.punctuationClass, 5, 4}));
    WriteArchive();
    TheBlackboard().DeleteResources();
    kwCharRecNNKS ks;
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    KW_WORD* word = Line(20, 100);
    KW_CHAR* ch = Char(word, c.box);
    ASSERT_EQ(ks.RunOnBBO(ch), c.status);
    if (c.kept >= 0) EXPECT_TRUE(HasCode(*ch, c.kept));
    if (c.dropped >= 0) EXPECT_FALSE(HasCode(*ch, c.dropped));
    // The engine type in force before the pass is set again.
    EXPECT_EQ(ks.Engine().GetEngineType(), 4);
  }
}

TEST_F(CharRecNNTest, PunctuationSizeLimits) {
  WriteArchive();
  kwCharRecNNKS ks;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  struct Case {
    int16_t width, other1, other2;
    int32_t classifications;
  };
  // Height 12 in a line of projected height 20 (H = 13); the line's mean width 10 (W = 11).
  for (const Case& c : {Case{11, 9, 10, 2}, Case{12, 8, 10, 1}}) {
    KW_WORD* word = Line(20, 150);
    KW_CHAR* ch = Char(word, kwRect(138, 150, 100, static_cast<int16_t>(100 + c.width)));
    Char(word, kwRect(138, 150, 200, static_cast<int16_t>(200 + c.other1)));
    Char(word, kwRect(138, 150, 300, static_cast<int16_t>(300 + c.other2)));
    EXPECT_EQ(AverageCharWidth(line_), 10.0f);
    int32_t before = features_.prepared;
    ASSERT_EQ(ks.RunOnBBO(ch), kStatusOk);
    EXPECT_EQ(features_.prepared - before, c.classifications) << c.width;
  }
  EXPECT_EQ(AverageCharWidth(nullptr), 0.0f);
}

TEST_F(CharRecNNTest, AverageWidthSumsPast65535) {
  KW_WORD* word = Line(20, 150);
  for (int i = 0; i < 3; ++i) {
    auto* c = new KW_CHAR(BBO_CHAR, kwRect(0, 10, 0, 30000));
    ASSERT_TRUE(TheBlackboard().AddChild(c, word));
  }
  EXPECT_EQ(AverageCharWidth(line_), 30000.0f);
}

TEST_F(CharRecNNTest, LongBarsByTheLineHeight) {
  WriteArchive();
  kwNNEngine engine;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  struct Case {
    int16_t lineHeight;
    bool classified;
  };
  for (const Case& c : {Case{60, false}, Case{64, true}}) {
    KW_WORD* word = Line(c.lineHeight, 150);
    KW_CHAR* bar = Char(word, kwRect(100, 116, 100, 170));
    int32_t before = features_.prepared;
    ASSERT_EQ(engine.ClassifyChar(bar), kStatusOk);
    EXPECT_EQ(features_.prepared - before, c.classified ? 1 : 0) << c.lineHeight;
    EXPECT_EQ(engine.GetResultCount() > 0, c.classified);
  }
}

TEST_F(CharRecNNTest, UnknownCharactersGetTheEmptyResult) {
  WriteArchive();
  kwCharRecNNKS ks;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  features_.blankAfterPreparation = true;
  KW_WORD* word = Line(60, 150);
  KW_CHAR* ch = Char(word, kwRect(110, 150, 100, 130));
  ASSERT_EQ(ks.RunOnBBO(ch), kStatusOk);
  ASSERT_EQ(Results(*ch).size(), 1u);
  EXPECT_EQ(Results(*ch)[0]->GetKSId(), 0);
  EXPECT_EQ(Results(*ch)[0]->GetConfidence(), 0);
  EXPECT_EQ(Results(*ch)[0]->GetCount(), 0);
}

TEST_F(CharRecNNTest, SmallAsterisksLoseConfidence) {
  // The mixed nets answer class 7, the asterisk.
  for (int32_t i = 12; i <= 16; ++i) SetNet(i, RankingNet(86, 5, {7}));
  WriteArchive();
  kwCharRecNNKS ks;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  int16_t confidence[3] = {};
  const int16_t heights[3] = {10, 9, 8};
  for (int k = 0; k < 3; ++k) {
    KW_WORD* word = Line(60, 150);
    // 12 wide: no punctuation pass.
    KW_CHAR* ch = Char(word, kwRect(static_cast<int16_t>(150 - heights[k]), 150, 100, 112));
    ASSERT_EQ(ks.RunOnBBO(ch), kStatusOk);
    ASSERT_TRUE(HasCode(*ch, 9));
    for (kwCharResult* r : Results(*ch))
      if (r->GetShapes()[0] == 9) confidence[k] = r->GetConfidence();
  }
  EXPECT_GT(confidence[0], 49);
  EXPECT_EQ(confidence[1], confidence[0] / 2);
  EXPECT_EQ(confidence[2], confidence[0] / 8);
}

TEST_F(CharRecNNTest, RequestsTakeTheResultsAsCandidates) {
  WriteArchive();
  kwCharRecNNKS ks;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  kwCharImage image;
  uint8_t bits[20] = {};
  for (int r = 0; r < 20; ++r) bits[r] = 0xFF;
  ASSERT_EQ(image.SetFromRuns(bits, 20, 1), kStatusOk);
  kwCandidateList list;
  kwRect box(0, 20, 0, 8);
  list.SetImage(&image, &box, false);
  ASSERT_EQ(ks.RecognizeRequest(list), kStatusOk);
  EXPECT_EQ(list.matchState, 0);
  ASSERT_EQ(list.GetResultCount(), ks.Engine().GetResultCount());
  EXPECT_EQ(list.Entry(0).GetKSId(), kCharRecNNId);
  // Too large a box: no results.
  kwCandidateList large;
  kwRect wide(0, 20, 0, 601);
  large.SetImage(&image, &wide, false);
  ASSERT_EQ(ks.RecognizeRequest(large), kStatusOk);
  EXPECT_EQ(large.matchState, 1);
  EXPECT_EQ(large.GetResultCount(), 0);
}

}  // namespace
