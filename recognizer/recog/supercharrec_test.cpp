// SUPER_CHAR_RECOGNIZER, SUPER_CHAR_REC_PASS2 and the SUPER_CHAR_REC
// cascade with scripted recognizers in the slots of the matchers, the
// outside engines and the noise recognizer, and the real CHAR_REC_NN over
// test-written nets: which recognizers run, the RR corrections with the
// net, the passes and what reaches the character.
#include "recognizer/recog/supercharrec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "recognizer/framework/charclass.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/charrecnn.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/confidence.h"
#include "recognizer/recog/recogks.h"
#include "recognizer/recog/supercharcascade.h"
#include "recognizer/testks/inkedchar.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/netarchive.h"

namespace {
namespace QUOR_UNITY_ID {

int32_t Shape(char c) { return CharToClassIndex(static_cast<uint8_t>(c)); }

// One scripted call of a recognizer: its answers (a confidence of -1 an
// answer without candidates) and the matcher state it leaves (-1 none).
struct Call {
  std::vector<std::pair<char, int16_t>> answers;
  int32_t matchState = -1;
};

struct Script {
  std::map<int32_t, std::deque<Call>> calls;
  std::map<int32_t, int32_t> flags;
  std::vector<std::string> trace;
};
Script& TheScript() {
  static Script script;
  return script;
}

class ScriptedRecognizer : public kwCharRecKS {
 public:
  explicit ScriptedRecognizer(int32_t id) : kwCharRecKS(id) {
    auto f = TheScript().flags.find(id);
    if (f != TheScript().flags.end()) SetRecognizerSetting(f->second);
  }
  Status Recognize(kwBBO*) override { return kStatusOk; }
  Status RecognizeRequest(kwCandidateList& request) override {
    TheScript().trace.push_back(std::to_string(GetId()));
    std::deque<Call>& q = TheScript().calls[GetId()];
    if (q.empty()) return kStatusOk;
    const Call call = q.front();
    q.pop_front();
    for (auto [c, conf] : call.answers) {
      const int32_t code = Shape(c);
      EXPECT_EQ(request.AddCandidate(GetId(), conf, conf == -1 ? 0 : 1, &code, nullptr, 1), kStatusOk);
    }
    if (call.matchState >= 0) request.matchState = call.matchState;
    return kStatusOk;
  }
  Status Learn(kwCandidateList&) override {
    TheScript().trace.push_back("learn " + std::to_string(GetId()));
    return kStatusOk;
  }
};

kwKS* MakeScripted(int32_t id, Pool* pool) { return new (pool) ScriptedRecognizer(id); }

// The recognizers the tests script (CHAR_REC_NN is the real one).
constexpr int32_t kScripted[] = {28, 29, 31, 33, 34, 35, 36, 37, 39};

class SuperCharRecTest : public NetArchiveTest {
 protected:
  void SetUp() override {
    NetArchiveTest::SetUp();
    TheScript() = Script();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    RegisterRecognitionKnowledgeSources();
    for (int32_t id : kScripted) RegisterKSMaker(id, MakeScripted);
  }
  void TearDown() override {
    TheScript() = Script();
    NetArchiveTest::TearDown();
  }
  // The nets written, then the super recognizer made through the cache.
  kwSuperCharRecognizerKS* Super() {
    WriteArchive();
    auto* ks = dynamic_cast<kwSuperCharRecognizerKS*>(GetKS(kSuperCharRecognizerId));
    EXPECT_NE(ks, nullptr);
    return ks;
  }
  // A filled character on a line of projected height 60, baseline 150.
  KW_CHAR* Char() {
    auto* line = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 200, 0, 2000));
    line->SetProjHeight(60);
    EXPECT_TRUE(TheBlackboard().AddRoot(line));
    auto* word = new KW_WORD(BBO_WORD, kwRect(0, 200, 0, 2000));
    word->SetBaseline(150);
    EXPECT_TRUE(TheBlackboard().AddChild(word, line));
    return FilledChar(word, kwRect(110, 150, 100, 130));
  }
  // The character's readings as they were added: KS, code of the first candidate, confidence.
  struct Reading {
    int32_t ks;
    int32_t code;
    int16_t conf;
    bool operator==(const Reading& o) const { return ks == o.ks && code == o.code && conf == o.conf; }
  };
  static std::vector<Reading> Readings(KW_CHAR& c) {
    std::vector<Reading> out;
    for (int32_t i = 0; kwKSTableEntry* e = c.kwBBO::GetKSEntry(i); ++i) {
      auto* r = static_cast<kwCharResult*>(e);
      out.push_back({r->GetKSId(), r->GetCount() ? r->GetShapes()[0] : -1, r->GetConfidence()});
    }
    return out;
  }
  // What the net alone answers for the character: codes and weighted confidences.
  static std::vector<std::pair<int32_t, int32_t>> NetAnswers(KW_CHAR& c) {
    kwCandidateList list;
    EXPECT_EQ(list.SetFromChar(c), kStatusOk);
    auto* nn = dynamic_cast<kwCharRecNNKS*>(GetKS(kCharRecNNId));
    EXPECT_NE(nn, nullptr);
    if (!nn) return {};
    EXPECT_EQ(nn->RecognizeRequest(list), kStatusOk);
    std::vector<std::pair<int32_t, int32_t>> out;
    for (kwCharResult* r = list.FirstResult(); r; r = list.NextResult())
      out.push_back({r->GetShapes()[0], r->WeightedConfidence()});
    list.Release();
    return out;
  }
  std::vector<std::string>& Trace() { return TheScript().trace; }
};

TEST_F(SuperCharRecTest, PassesAndTheirRecognizers) {
  kwSuperCharRecognizerKS* super = Super();
  ASSERT_NE(super, nullptr);
  ASSERT_NE(super->NetKS(), nullptr);
  ASSERT_NE(super->LearnKS(), nullptr);
  EXPECT_EQ(super->FindPass(0x040), super->Pass(3));
  EXPECT_EQ(super->FindPass(0x002), super->Pass(1));
  EXPECT_EQ(super->FindPass(0x008), nullptr);
  EXPECT_EQ(super->GetRecognizers(), super->Pass(0));
  const std::vector<std::vector<int32_t>> ids = {{33, 28}, {35, 31, 27}, {34, 35, 28, 27}, {36, 37, 28, 27}};
  for (int32_t p = 0; p < 4; ++p) {
    std::vector<int32_t> got;
    for (int16_t i = 0; i < super->Pass(p)->count; ++i) got.push_back(super->Pass(p)->recognizers[i]->GetId());
    EXPECT_EQ(got, ids[static_cast<size_t>(p)]) << p;
  }
  // SUPER_CHAR_REC_PASS2 on any object makes the second pass current.
  kwKS* pass2 = GetKS(kSuperCharRecPass2Id);
  ASSERT_NE(pass2, nullptr);
  EXPECT_EQ(pass2->RunOnBBO(nullptr), kStatusOk);
  EXPECT_EQ(super->GetRecognizers(), super->Pass(1));
  // A new kind rebuilds the table; the current pass keeps its place, now with RR international.
  super->SetLanguage(5);
  EXPECT_EQ(super->GetRecognizers(), super->Pass(1));
  EXPECT_EQ(super->Pass(1)->count, 4);
  EXPECT_EQ(super->Pass(1)->recognizers[1]->GetId(), 29);
}

TEST_F(SuperCharRecTest, RecognizersTheCacheCannotGiveAreLeftOut) {
  // No matchers, no learning matcher: the passes run what there is.
  for (int32_t id : {33, 34, 35, 36, 37, 39}) RegisterKSMaker(id, nullptr);
  kwSuperCharRecognizerKS* super = Super();
  ASSERT_NE(super, nullptr);
  EXPECT_EQ(super->LearnKS(), nullptr);
  EXPECT_EQ(super->Pass(0)->count, 1);
  EXPECT_EQ(super->Pass(1)->count, 2);
  // RR asks for the learning matcher after it: without one nothing more runs.
  static_cast<kwCharRecKS*>(GetKS(28))->SetRecognizerSetting(kRecThenLearn);
  TheScript().calls[28] = {Call{{{'a', 80}}, -1}};
  KW_CHAR* c = Char();
  bool added = false;
  ASSERT_EQ(super->RecognizeChar(c, -1, &added), kStatusOk);
  EXPECT_TRUE(added);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"28"}));
  EXPECT_EQ(Readings(*c), (std::vector<Reading>{{28, Shape('a'), 80}}));
}

TEST_F(SuperCharRecTest, WithoutTheNetRRsReadingsStand) {
  // No nets in the archive: CHAR_REC_NN cannot be made and is left out.
  auto* super = dynamic_cast<kwSuperCharRecognizerKS*>(GetKS(kSuperCharRecognizerId));
  ASSERT_NE(super, nullptr);
  EXPECT_EQ(super->NetKS(), nullptr);
  EXPECT_EQ(super->Pass(1)->count, 2);
  // RR's g still rises to 99; there is no net to correct it with.
  TheScript().calls[28] = {Call{{{'g', 95}, {'q', 60}}, -1}};
  KW_CHAR* c = Char();
  bool added = false;
  ASSERT_EQ(super->RecognizeChar(c, -1, &added), kStatusOk);
  EXPECT_EQ(Readings(*c), (std::vector<Reading>{{28, Shape('g'), 99}, {28, Shape('q'), 60}}));
}

TEST_F(SuperCharRecTest, WhatRunsOnACharacter) {
  kwSuperCharRecognizerKS* super = Super();
  ASSERT_NE(super, nullptr);
  bool added = true;
  // A settled character gets nothing.
  KW_CHAR* done = Char();
  done->SetCharFlags(kCharDone);
  ASSERT_EQ(super->RecognizeChar(done, -1, &added), kStatusOk);
  EXPECT_FALSE(added);
  EXPECT_TRUE(Trace().empty());
  EXPECT_TRUE(Readings(*done).empty());
  // RR's index runs nothing.
  KW_CHAR* c = Char();
  ASSERT_EQ(super->RecognizeChar(c, 1, &added), kStatusOk);
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(super->RecognizeChar(c, 2, &added), kStatusWrongObject);
  auto* word = new KW_WORD(BBO_WORD, kwRect(0, 10, 0, 10));
  EXPECT_EQ(super->RecognizeChar(word, -1, &added), kStatusWrongObject);
  delete word;
  // A matcher verdict of 1 in pass 1 ends the pass before RR.
  TheScript().calls[33] = {Call{{{'e', 92}}, 1}};
  ASSERT_EQ(super->RecognizeChar(c, -1, &added), kStatusOk);
  // The pass asks for the learning matcher after it.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"33", "learn 39"}));
  EXPECT_TRUE(added);
  EXPECT_EQ(Readings(*c), (std::vector<Reading>{{33, Shape('e'), 92}}));
  // Without a verdict RR runs after the matcher; answers at 0 are not copied.
  Trace().clear();
  KW_CHAR* d = Char();
  TheScript().calls[28] = {Call{{{'o', 70}, {'c', -1}}, -1}};
  ASSERT_EQ(super->RecognizeChar(d, -1, &added), kStatusOk);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"33", "28", "learn 39"}));
  EXPECT_EQ(Readings(*d), (std::vector<Reading>{{28, Shape('o'), 70}}));
}

// A strategy reads a region with the first pass, chooses the second with
// SUPER_CHAR_REC_PASS2 on that region and reads it again: the characters of
// the next region, and those of the next page, start with the first pass.
TEST_F(SuperCharRecTest, TheSecondPassHoldsForTheObjectItWasChosenOn) {
  kwSuperCharRecognizerKS* super = Super();
  ASSERT_NE(super, nullptr);
  kwKS* pass2 = GetKS(kSuperCharRecPass2Id);
  ASSERT_NE(pass2, nullptr);
  StrategyRunGlobals().pageCounter = 1;
  KW_CHAR* a = Char();
  KW_CHAR* b = Char();
  kwBBO* regionA = a->GetParent()->GetParent();
  const std::vector<std::string> first = {"33", "28", "learn 39"}, second = {"35", "31"}, third = {"34", "35", "28"};
  struct Step {
    const char* what;
    kwBBO* pass2On;  // SUPER_CHAR_REC_PASS2 run first on this object (nullptr: not run)
    bool nullScope;  // SUPER_CHAR_REC_PASS2 run first on no object
    int32_t page;
    KW_CHAR* c;
    const std::vector<std::string>* ran;
  };
  const Step steps[] = {
      {"its own region", regionA, false, 1, a, &second},
      {"the same region again", nullptr, false, 1, a, &second},
      {"another region", nullptr, false, 1, b, &first},
      {"back in the first region", nullptr, false, 1, a, &first},
      {"chosen again, the next page", regionA, false, 2, a, &first},
      {"chosen on no object", nullptr, true, 2, b, &second},
      {"no object, any region", nullptr, false, 2, a, &second},
  };
  for (const Step& step : steps) {
    if (step.pass2On || step.nullScope) EXPECT_EQ(pass2->RunOnBBO(step.pass2On), kStatusOk) << step.what;
    StrategyRunGlobals().pageCounter = step.page;
    Trace().clear();
    EXPECT_EQ(super->RunOnBBO(step.c), kStatusOk) << step.what;
    EXPECT_EQ(Trace(), *step.ran) << step.what;
  }
  // A pass chosen by its driver stays whatever the character.
  ASSERT_EQ(pass2->RunOnBBO(regionA), kStatusOk);
  ASSERT_EQ(super->SetRecognizers(super->FindPass(0x004)), kStatusOk);
  Trace().clear();
  EXPECT_EQ(super->RunOnBBO(b), kStatusOk);
  EXPECT_EQ(Trace(), third);
  EXPECT_EQ(super->GetRecognizers(), super->Pass(2));
  // A new kind rebuilds the table; the second pass keeps its scope in it.
  ASSERT_EQ(pass2->RunOnBBO(regionA), kStatusOk);
  super->SetLanguage(5);
  Trace().clear();
  EXPECT_EQ(super->RunOnBBO(a), kStatusOk);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"35", "29", "31"}));
  Trace().clear();
  EXPECT_EQ(super->RunOnBBO(b), kStatusOk);
  EXPECT_EQ(Trace(), first);
}

TEST_F(SuperCharRecTest, RRReadingGIsReplacedByTheNet) {
  kwSuperCharRecognizerKS* super = Super();
  ASSERT_NE(super, nullptr);
  KW_CHAR* c = Char();
  const auto net = NetAnswers(*c);
  ASSERT_FALSE(net.empty());
  TheScript().calls[28] = {Call{{{'g', 95}, {'q', 60}}, -1}};
  bool added = false;
  ASSERT_EQ(super->RecognizeChar(c, -1, &added), kStatusOk);
  // RR's g rose to 99 (95 + 9, capped); then every reading went and the
  // net's came in, each joined with 99.
  std::vector<Reading> expected;
  for (auto [code, weighted] : net)
    expected.push_back({kCharRecNNId, code, CombineConfidences(static_cast<int16_t>(weighted), 99)});
  std::vector<Reading> got = Readings(*c);
  ASSERT_EQ(got.size(), expected.size());
  for (const Reading& r : expected) EXPECT_NE(std::find(got.begin(), got.end(), r), got.end()) << r.code;
}

TEST_F(SuperCharRecTest, RRReadingSAgainstTheNetsFive) {
  // The mixed nets read recognizer class 16, the digit 5, alone.
  for (int32_t i = 12; i <= 16; ++i) SetNet(i, RankingNet(86, 1, {16}));
  kwSuperCharRecognizerKS* super = Super();
  ASSERT_NE(super, nullptr);
  KW_CHAR* c = Char();
  const auto net = NetAnswers(*c);
  ASSERT_EQ(net.size(), 1u);
  ASSERT_EQ(net[0].first, Shape('5'));
  TheScript().calls[28] = {Call{{{'s', 95}, {'S', 80}, {'5', 40}}, -1}};
  bool added = false;
  ASSERT_EQ(super->RecognizeChar(c, -1, &added), kStatusOk);
  // s and S dropped to 0 (and so are not copied); the net's 5 merged into RR's 5.
  const std::vector<Reading> got = Readings(*c);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, Shape('5'));
  EXPECT_EQ(got[0].conf, CombineConfidences(40, static_cast<int16_t>(net[0].second)));
}

TEST_F(SuperCharRecTest, ThirdPassRescoresTheListOnce) {
  kwSuperCharRecognizerKS* super = Super();
  ASSERT_NE(super, nullptr);
  ASSERT_EQ(super->SetRecognizers(super->FindPass(0x004)), kStatusOk);
  // An x resting on the baseline: every check passes, so only the cost tables move it.
  TheScript().calls[34] = {Call{{{'x', 99}}, -1}};
  KW_CHAR* c = Char();
  bool added = false;
  ASSERT_EQ(super->RecognizeChar(c, -1, &added), kStatusOk);
  kwCharResult* x = nullptr;
  for (int32_t i = 0; kwKSTableEntry* e = c->kwBBO::GetKSEntry(i); ++i)
    if (e->GetKSId() == 34) x = static_cast<kwCharResult*>(e);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->GetConfidence(), 98);
  EXPECT_EQ(x->GetBaseConfidence(), 98);
  EXPECT_FALSE(x->IsFresh());
  // Copied after its re-score, it is not scored again on the character.
  c->FirstKSEntry();
  EXPECT_EQ(x->GetConfidence(), 98);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"34", "35", "28"}));
}

TEST_F(SuperCharRecTest, CascadeAsksTheFirstRecognizerFirst) {
  WriteArchive();
  RegisterSuperCharRecognizerKS();
  kwKS* cascade = GetKS(kSuperCharRecId);
  ASSERT_NE(cascade, nullptr);
  // Category 1, orders 1 to 3 after the cascade's own order 0 (as the
  // strategy's fixed generic entries place it); the first one's bit 0x100
  // asks for every recognizer.
  const int32_t order[] = {28, 29, 31};
  auto place = [&](bool fallThrough) {
    GetKS(kSuperCharRecId)->SetGenericWord(1);
    for (int32_t i = 0; i < 3; ++i)
      GetKS(order[i])->SetGenericWord(1 | ((i + 1) << 16) | (i == 0 && fallThrough ? 0x100 : 0));
  };
  // Nothing of category 1 yet.
  KW_CHAR* c = Char();
  EXPECT_EQ(cascade->RunOnBBO(c), kStatusWrongObject);
  place(false);
  // A first answer, even without candidates at 0, ends the cascade.
  TheScript().calls[28] = {Call{{{'x', -1}}, -1}};
  ASSERT_EQ(cascade->RunOnBBO(c), kStatusOk);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"28"}));
  EXPECT_EQ(Readings(*c), (std::vector<Reading>{{28, -1, 0}}));
  // Nothing from the first: the others answer in order.
  Trace().clear();
  KW_CHAR* d = Char();
  TheScript().calls[31] = {Call{{{'k', 66}}, -1}};
  ASSERT_EQ(cascade->RunOnBBO(d), kStatusOk);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"28", "29", "31"}));
  EXPECT_EQ(Readings(*d), (std::vector<Reading>{{31, Shape('k'), 66}}));
  // Other objects are passed over.
  auto* word = new KW_WORD(BBO_WORD, kwRect(0, 10, 0, 10));
  EXPECT_EQ(cascade->RunOnBBO(word), kStatusOk);
  delete word;

  // Fall-through mode: all three answer, then the first one learns. The
  // cascade is collected once, so a new one is made.
  ResetKSTables();
  RegisterRecognitionKnowledgeSources();
  for (int32_t id : kScripted) RegisterKSMaker(id, MakeScripted);
  place(true);
  cascade = GetKS(kSuperCharRecId);
  Trace().clear();
  KW_CHAR* e = Char();
  TheScript().calls[29] = {Call{{{'h', 50}}, -1}};
  ASSERT_EQ(cascade->RunOnBBO(e), kStatusOk);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"28", "29", "31", "learn 28"}));
  EXPECT_EQ(Readings(*e), (std::vector<Reading>{{29, Shape('h'), 50}}));
}

TEST_F(SuperCharRecTest, TheCascadeHoldsNineteen) {
  // 21 knowledge sources of category 1 at orders 1 to 21 after the cascade's 0.
  const int32_t ids[] = {13, 14, 15, 19, 20, 22, 23, 24, 26, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
  int32_t order = 1;
  for (int32_t id : ids) {
    if (id < 28 || id == 30 || id == 32 || id == 38) ASSERT_TRUE(RegisterFakeKS(id, "trace"));
    kwKS* ks = GetKS(id);
    ASSERT_NE(ks, nullptr) << id;
    ks->SetGenericWord(1 | (order++ << 16));
  }
  kwKS* cascade = GetKS(kSuperCharRecId);
  ASSERT_NE(cascade, nullptr);
  cascade->SetGenericWord(1);
  KW_CHAR* c = Char();
  ASSERT_EQ(cascade->RunOnBBO(c), kStatusOk);
  EXPECT_EQ(static_cast<kwSuperCharRecKS*>(cascade)->RecognizerCount(), 19);
  // The two left over are named in the log.
  const std::string log = State("kwlog.txt");
  EXPECT_NE(log.find("recognizer 38 dropped"), std::string::npos) << log;
  EXPECT_NE(log.find("recognizer 39 dropped"), std::string::npos) << log;
}

}  // namespace QUOR_UNITY_ID
}  // namespace
