/*
 * Checks how readings of the outside engine RR reach a character's table: through KW_CharRecRR,
 * through the international reader and through the character recognition manager. The engine's
 * replies are scripted: a test puts answers into Script() before a run, and Script().contexts
 * grows when the engine is asked, so its size tells whether a reader asked at all. Characters are
 * drawn row by row, a knowledge source is run on them, and Count looks for a letter under the id
 * of the reader that stored it.
 */
#include "recognizer/recog/charrecrr.h"

#include <gtest/gtest.h>

#include "recognizer/recog/charrecmgr.h"
#include "recognizer/recog/recogks.h"
#include "recognizer/recog/rrfixture.h"
#include "recognizer/recog/rrinternational.h"

namespace {

// Recognizer classes of single readings: full stop, i, é.
constexpr int16_t kClassFullStop = 86;
constexpr int16_t kClassI = 63;
constexpr int16_t kClassEAcute = 292;

class CharRecRRTest : public RRTest {
 protected:
  void SetUp() override {
    RRTest::SetUp();
    RegisterRecognitionKnowledgeSources();
  }
  // An e with an acute accent 30 rows high standing on baseline 100 (x-height 20):
  // the accent joined to the body by a neck, or apart from it.
  static std::vector<std::string> AccentedE(bool joined) {
    // 7 accent rows, 3 neck rows and 20 body rows make 30, so drawn from row 70 the letter ends at
    // baseline 100. Empty strings stand for blank rows and keep both forms equally high.
    std::vector<std::string> rows(7, "....######....");
    for (int i = 0; i < 3; ++i) rows.push_back(joined ? "......##......" : "");
    for (int i = 0; i < 20; ++i) rows.push_back("##############");
    return rows;
  }
  // Counts results with exactly one candidate; a letter that is one of several candidates does not
  // count. The id keeps RR's own readings apart from the international reader's.
  static int32_t Count(KW_CHAR& c, int32_t ks, int32_t code) {
    int32_t n = 0;
    for (kwCharResult* r : Results(c))
      if (r->GetKSId() == ks && r->GetCount() == 1 && ClassCharCode(r->GetShapes()[0]) == code) ++n;
    return n;
  }
};

TEST_F(CharRecRRTest, ReadingsGoIntoTheCharactersTable) {
  KW_CharRecRR rr;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(rr.GetRecognizerSetting(), 129);
  KW_WORD* word = Word(40, 100);
  KW_CHAR* read = Drawn(word, 70, 10, Block(30, 20));
  KW_CHAR* unknown = Drawn(word, 70, 40, Block(30, 20));
  KW_CHAR* dash = Drawn(word, 80, 70, {std::string(20, '#')});
  // Answers go out in the order of the runs: the full stop for the first character, the empty one
  // for the second.
  Script().answers = {Answer({{kClassFullStop, 95}}), Answer({})};
  ASSERT_EQ(rr.RunOnBBO(read), kStatusOk);
  ASSERT_EQ(rr.RunOnBBO(unknown), kStatusOk);
  ASSERT_EQ(rr.RunOnBBO(dash), kStatusOk);
  ASSERT_EQ(Results(*read).size(), 1u);
  EXPECT_EQ(Results(*read)[0]->GetKSId(), kCharRecRRKSId);
  EXPECT_EQ(Count(*read, kCharRecRRKSId, '.'), 1);
  // Nothing known: the empty result under RR's id; an image RR refuses: nothing.
  ASSERT_EQ(Results(*unknown).size(), 1u);
  EXPECT_EQ(Results(*unknown)[0]->GetKSId(), kCharRecRRKSId);
  EXPECT_TRUE(Results(*unknown)[0]->HasSameCandidates(EmptyCharResult()));
  EXPECT_TRUE(Results(*dash).empty());
}

TEST_F(CharRecRRTest, InternationalIdleWithoutItsLanguages) {
  for (int32_t language : {0, 1, 9}) {
    KSGlobals().language = language;
    KW_RRInternationalRecKS ks;
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    EXPECT_FALSE(ks.IsActive()) << language;
    KW_CHAR* c = Drawn(Word(40, 100, 20), 70, 10, AccentedE(true));
    // An answer lies ready, so an empty table comes from the source staying idle, not from RR
    // knowing nothing.
    Script().answers = {Answer({{kClassEAcute, 90}})};
    ASSERT_EQ(ks.RunOnBBO(c), kStatusOk);
    EXPECT_TRUE(Results(*c).empty()) << language;
    EXPECT_TRUE(Script().contexts.empty());
  }
  KSGlobals().language = 3;
  EXPECT_TRUE(KW_RRInternationalRecKS().IsActive());
}

TEST_F(CharRecRRTest, InternationalReadsTheLetterWithoutItsAccent) {
  KSGlobals().language = 3;
  KW_RRInternationalRecKS ks;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  Script().answers = {Answer({{kClassEAcute, 90}})};
  KW_WORD* word = Word(40, 100, 20);
  KW_CHAR* joined = Drawn(word, 70, 10, AccentedE(true));
  KW_CHAR* apart = Drawn(word, 70, 40, AccentedE(false));
  ASSERT_EQ(ks.RunOnBBO(joined), kStatusOk);
  EXPECT_EQ(Count(*joined, kCharRecRRInternationalId, 0xe9), 1);
  // An accent apart from the body has no neck to cut: RR is not asked.
  ASSERT_EQ(Script().contexts.size(), 1u);
  ASSERT_EQ(ks.RunOnBBO(apart), kStatusOk);
  EXPECT_TRUE(Results(*apart).empty());
  EXPECT_EQ(Script().contexts.size(), 1u);
}

TEST_F(CharRecRRTest, AnLReadWithConfidenceGetsNoI) {
  KSGlobals().language = 4;
  KW_RRInternationalRecKS ks;
  Script().answers = {Answer({{kClassI, 90}})};
  KW_WORD* word = Word(40, 100, 20);
  KW_CHAR* l = Drawn(word, 70, 10, AccentedE(true));
  KW_CHAR* other = Drawn(word, 70, 40, AccentedE(true));
  // The earlier readings must be in the table before the runs, as the reader takes them into
  // account. Both characters have the same picture, id 27 and confidence 80; only l against x
  // differs, so the withheld i is due to the l.
  ASSERT_EQ(l->AddSingleCandidateResult(27, Shape('l'), 80), kStatusOk);
  ASSERT_EQ(other->AddSingleCandidateResult(27, Shape('x'), 80), kStatusOk);
  ASSERT_EQ(ks.RunOnBBO(l), kStatusOk);
  ASSERT_EQ(ks.RunOnBBO(other), kStatusOk);
  EXPECT_EQ(Count(*l, kCharRecRRInternationalId, 'i'), 0);
  EXPECT_EQ(Count(*other, kCharRecRRInternationalId, 'i'), 1);
}

TEST_F(CharRecRRTest, ManagerAsksTheInternationalReaderOnlyWhenRRFoundNothing) {
  KSGlobals().language = 3;
  KW_WORD* word = Word(40, 100, 20);
  {
    kwCharRecMgrKS mgr;
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    KW_CHAR* c = Drawn(word, 70, 10, AccentedE(true));
    Script().answers = {Answer({{kClassFullStop, 90}})};
    ASSERT_EQ(mgr.RunOnBBO(c), kStatusOk);
    EXPECT_EQ(Script().contexts.size(), 1u);
    EXPECT_EQ(Count(*c, kCharRecRRKSId, '.'), 1);
  }
  {
    kwCharRecMgrKS mgr;
    KW_CHAR* c = Drawn(word, 70, 40, AccentedE(true));
    // A fresh script also drops the recorded contexts, so the count below starts at zero.
    Script() = ScriptedRR();
    // The first, empty answer goes to RR's own reader, the second to the international one that
    // follows it.
    Script().answers = {Answer({}), Answer({{kClassEAcute, 90}})};
    ASSERT_EQ(mgr.RunOnBBO(c), kStatusOk);
    EXPECT_EQ(Script().contexts.size(), 2u);
    EXPECT_EQ(Count(*c, kCharRecRRInternationalId, 0xe9), 1);
  }
  // Outside a word the request's italicness is -1: the most upright class.
  kwCharRecMgrKS mgr;
  auto* loose = Drawn(line_, 70, 80, Block(30, 20));
  Script() = ScriptedRR();
  Script().answers = {Answer({{kClassFullStop, 90}})};
  ASSERT_EQ(mgr.RunOnBBO(loose), kStatusOk);
  ASSERT_FALSE(Script().contexts.empty());
  EXPECT_EQ(Script().contexts[0][0], -2);
  // A word handed over directly is refused, but in a list the same word does not stop the run,
  // which still ends with kStatusOk.
  EXPECT_EQ(mgr.RunOnBBO(word), kStatusWrongObject);
  kwBBOList list(4);
  ASSERT_TRUE(list.Add(*word));
  ASSERT_TRUE(list.Add(*loose));
  EXPECT_EQ(mgr.RunOnList(&list), kStatusOk);
}

}  // namespace
