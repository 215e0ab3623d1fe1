// SUPER_WORD_RECOGNIZER with scripted WORD_MAKER, word cutter and
// WORD_REC_RECORE around the real super character recognizer, whose word
// pass holds scripted recognizers: the call log of a run, what each step's
// status leads to, the split word, the word pass and its lists.
#include "recognizer/recog/superwordrec.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "recognizer/app/fonttable.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/scoredfixture.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/recog/cuttingops.h"
#include "recognizer/recog/recogks.h"
#include "recognizer/recog/supercharrec.h"
#include "recognizer/testks/inkedchar.h"
#include "recognizer/testks/netarchive.h"

namespace {
namespace QUOR_UNITY_ID {

int32_t Shape(char c) { return CharToClassIndex(static_cast<uint8_t>(c)); }

// What a scripted knowledge source does on one call: its status, and for
// WORD_MAKER the word result it adds (-1 none; kind 18 a split).
struct Step {
  Status status = kStatusOk;
  int32_t confidence = -1;
  int32_t kind = 0;
  bool changed = false;
};

struct Script {
  std::vector<std::string> log;
  std::map<std::string, std::deque<Step>> steps;
  // A recognizer's answer per call: a character and its confidence.
  std::map<int32_t, std::deque<std::pair<char, int16_t>>> answers;
  std::map<int32_t, int32_t> flags;
  Step Next(const std::string& what) {
    std::deque<Step>& q = steps[what];
    if (q.empty()) return Step{};
    Step s = q.front();
    q.pop_front();
    return s;
  }
};
Script& TheScript() {
  static Script script;
  return script;
}

std::string Name(const kwBBO* object) { return std::to_string(object->Position().left); }

class ScriptedMaker : public kwKS {
 public:
  explicit ScriptedMaker(int32_t id) : kwKS(id) { TheScript().log.push_back("made 20"); }
  Status SetParameter(int32_t parameterId, int32_t value) override {
    TheScript().log.push_back("mode " + std::to_string(parameterId) + "=" + std::to_string(value));
    return TheScript().Next("mode").status;
  }
  Status RunOnBBO(kwBBO* object) override {
    TheScript().log.push_back("maker " + Name(object));
    const Step s = TheScript().Next("maker");
    if (s.confidence >= 0) {
      auto* r = new (PoolGlobals().bbPool) kwWordResult(GetId(), s.confidence);
      r->SetKind(s.kind);
      EXPECT_EQ(object->AddKSEntry(r), kStatusOk);
    }
    return s.status;
  }
};

class ScriptedCutter : public kwKS, public kwWordCuttingOps {
 public:
  explicit ScriptedCutter(int32_t id) : kwKS(id) { TheScript().log.push_back("made 22"); }
  Status RunOnBBO(kwBBO*) override { return kStatusWrongObject; }
  Status PrepareWord(KW_WORD& word) override {
    TheScript().log.push_back("prepare " + Name(&word));
    return TheScript().Next("prepare").status;
  }
  Status CutWord(KW_WORD& word, kwRecognizerPass* pass, int16_t index, bool* changed) override {
    TheScript().log.push_back("cut " + Name(&word) + " " + std::to_string(index));
    EXPECT_EQ(pass->passFlags & kWordPassFlag, kWordPassFlag);
    const Step s = TheScript().Next("cut");
    *changed = s.changed;
    return s.status;
  }
  Status ReleaseWord() override {
    TheScript().log.push_back("release");
    return kStatusOk;
  }
};

class ScriptedRecore : public kwKS {
 public:
  explicit ScriptedRecore(int32_t id) : kwKS(id) { TheScript().log.push_back("made 24"); }
  Status RunOnBBO(kwBBO* object) override {
    TheScript().log.push_back("recore " + Name(object));
    return TheScript().Next("recore").status;
  }
};

class ScriptedRecognizer : public kwCharRecKS {
 public:
  explicit ScriptedRecognizer(int32_t id) : kwCharRecKS(id) {
    auto f = TheScript().flags.find(id);
    if (f != TheScript().flags.end()) SetRecognizerSetting(f->second);
  }
  Status Recognize(kwBBO*) override { return kStatusOk; }
  Status RecognizeRequest(kwCandidateList& request) override {
    TheScript().log.push_back("read " + std::to_string(request.GetBox().left) + " by " + std::to_string(GetId()));
    auto& q = TheScript().answers[GetId()];
    if (q.empty()) return kStatusOk;
    const auto [c, conf] = q.front();
    q.pop_front();
    const int32_t code = Shape(c);
    return request.AddCandidate(GetId(), conf, 1, &code, nullptr, 1);
  }
};

kwKS* MakeMaker(int32_t id, Pool* pool) { return new (pool) ScriptedMaker(id); }
kwKS* MakeCutter(int32_t id, Pool* pool) { return new (pool) ScriptedCutter(id); }
kwKS* MakeRecore(int32_t id, Pool* pool) { return new (pool) ScriptedRecore(id); }
kwKS* MakeRecognizer(int32_t id, Pool* pool) { return new (pool) ScriptedRecognizer(id); }

// The character recognizers of the super character recognizer's passes
// (without the nets, CHAR_REC_NN is left out: the word pass is 36, 37, 28).
constexpr int32_t kRecognizers[] = {28, 29, 31, 33, 34, 35, 36, 37, 39};

using Log = std::vector<std::string>;

class SuperWordRecTest : public NetArchiveTest {
 protected:
  void SetUp() override {
    NetArchiveTest::SetUp();
    TheScript() = Script();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    Register(true);
    line_ = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 200, 0, 2000));
    line_->SetProjHeight(60);
    ASSERT_TRUE(TheBlackboard().AddRoot(line_));
  }
  void TearDown() override {
    TheScript() = Script();
    NetArchiveTest::TearDown();
  }
  // The recognition knowledge sources as registered, the scripted ones in
  // their slots (the cutter too unless the real one is wanted).
  static void Register(bool scriptedCutter) {
    RegisterRecognitionKnowledgeSources();
    for (int32_t id : kRecognizers) RegisterKSMaker(id, MakeRecognizer);
    RegisterKSMaker(20, MakeMaker);
    if (scriptedCutter) RegisterKSMaker(22, MakeCutter);
    RegisterKSMaker(24, MakeRecore);
  }
  kwSuperWordRecognizerKS* Super() {
    auto* ks = dynamic_cast<kwSuperWordRecognizerKS*>(GetKS(kSuperWordRecognizerId));
    EXPECT_NE(ks, nullptr);
    TheScript().log.clear();
    return ks;
  }
  kwSuperCharRecognizerKS* SuperChar() {
    return dynamic_cast<kwSuperCharRecognizerKS*>(GetKS(kSuperCharRecognizerId));
  }
  // A word at left under parent whose characters read as given (confidence
  // 0: no reading), each 20 wide.
  KW_WORD* Word(kwBBO* parent, int16_t left, const std::vector<std::pair<char, int16_t>>& chars) {
    auto* word = new KW_WORD(BBO_WORD, kwRect(100, 150, left, static_cast<int16_t>(left + 20 * chars.size())));
    word->SetBaseline(150);
    EXPECT_TRUE(TheBlackboard().AddChild(word, parent));
    for (size_t i = 0; i < chars.size(); ++i) {
      const int16_t l = static_cast<int16_t>(left + 20 * i);
      KW_CHAR* c = FilledChar(word, kwRect(110, 150, l, static_cast<int16_t>(l + 16)));
      if (chars[i].second > 0) {
        EXPECT_EQ(c->AddSingleCandidateResult(28, Shape(chars[i].first), chars[i].second), kStatusOk);
        MarkScored(c);
      }
    }
    return word;
  }
  void Steps(const std::string& what, std::vector<Step> steps) {
    TheScript().steps[what] = std::deque<Step>(steps.begin(), steps.end());
  }
  Log& TheLog() { return TheScript().log; }
  kwTextLine* line_ = nullptr;
};

const std::string kMode = "mode 49=2";

TEST_F(SuperWordRecTest, ConstructionAsksForItsKnowledgeSourcesInOrder) {
  kwSuperWordRecognizerKS* ks = Super();
  ASSERT_NE(ks, nullptr);
  EXPECT_EQ(ks->Engines(), 1);
  // Only 50 is its own; 8 goes to the base, others are refused there.
  EXPECT_EQ(ks->SetParameter(kWordRecEnginesParameter, 0), kStatusOk);
  EXPECT_EQ(ks->Engines(), 0);
  EXPECT_EQ(ks->SetParameter(8, 3), kStatusOk);
  EXPECT_EQ(ks->GetSpeed(), 3);
  EXPECT_EQ(ks->SetParameter(49, 2), kStatusWrongObject);
  EXPECT_EQ(ks->RunOnList(nullptr), kStatusOk);
  EXPECT_EQ(ks->RunOnBBO(nullptr), kStatusWrongObject);
  EXPECT_EQ(ks->RunOnBBO(line_), kStatusWrongObject);
}

TEST_F(SuperWordRecTest, AMissingKnowledgeSourceFailsTheConstruction) {
  // Each missing one: the ones after it are not asked for, and the
  // recognizer cannot be made.
  const std::vector<std::pair<int32_t, Log>> cases = {
      {20, {}}, {22, {"made 20"}}, {24, {"made 20", "made 22"}}};
  for (const auto& [missing, asked] : cases) {
    ResetKSState();
    TheScript() = Script();
    Register(true);
    RegisterKSMaker(missing, nullptr);
    EXPECT_EQ(GetKS(kSuperWordRecognizerId), nullptr) << missing;
    EXPECT_EQ(TheLog(), asked) << missing;
    EXPECT_EQ(ConstructionStatus(), kStatusOk) << missing;
  }
}

TEST_F(SuperWordRecTest, ASureReadingSkipsCutting) {
  kwSuperWordRecognizerKS* ks = Super();
  ASSERT_NE(ks, nullptr);
  KW_WORD* word = Word(line_, 100, {{'t', 95}, {'o', 80}});
  kwRecognizerPass* before = SuperChar()->GetRecognizers();
  Steps("maker", {{kStatusOk, 99}});
  EXPECT_EQ(ks->RunOnBBO(word), kStatusOk);
  EXPECT_EQ(TheLog(), (Log{kMode, "maker 100", "release"}));
  EXPECT_EQ(SuperChar()->GetRecognizers(), before);
  // Its word-maker, cutter and engine steps run under their own timers.
  EXPECT_EQ(StageTimerGlobals().entries[20].runs, 1);
}

TEST_F(SuperWordRecTest, AWordNotToBeCutStillGetsTheEngineAndTheFinalReading) {
  // Preparation's 9012 ends the loop; the engine, the rebuild and the final
  // WORD_MAKER follow, and the run succeeds. Without the engine only the
  // final reading.
  for (int32_t engines : {1, 0}) {
    kwSuperWordRecognizerKS* ks = Super();
    ASSERT_NE(ks, nullptr);
    ks->SetParameter(kWordRecEnginesParameter, engines);
    KW_WORD* word = Word(line_, static_cast<int16_t>(100 + 100 * engines), {{'t', 95}, {'o', 80}});
    const std::string w = Name(word);
    Steps("maker", {{kStatusOk, 60}});
    Steps("prepare", {{kStatusBadArgument}});
    EXPECT_EQ(ks->RunOnBBO(word), kStatusOk);
    if (engines == 1)
      EXPECT_EQ(TheLog(), (Log{kMode, "maker " + w, "prepare " + w, "recore " + w, kMode, "maker " + w, "release"}));
    else
      EXPECT_EQ(TheLog(), (Log{kMode, "maker " + w, "prepare " + w, kMode, "maker " + w, "release"}));
  }
}

TEST_F(SuperWordRecTest, EachRecognizerOfTheWordPassCutsInTurn) {
  kwSuperWordRecognizerKS* ks = Super();
  ASSERT_NE(ks, nullptr);
  // The o has no reading: recognizer 36 reads it (the maker runs), 37 finds
  // everything covered and the cutter unchanged (no maker), the cut with 37
  // changes the word and RR's turn reads it again. RR itself is not run on
  // characters by the word pass.
  KW_WORD* word = Word(line_, 100, {{'t', 95}, {'o', 0}});
  TheScript().answers[36] = {{'o', 80}};
  Steps("maker", {{kStatusOk, 60}, {kStatusOk, 62}});
  Steps("cut", {{kStatusOk, -1, 0, false}, {kStatusOk, -1, 0, true}, {kStatusOk}});
  kwRecognizerPass* before = SuperChar()->GetRecognizers();
  EXPECT_EQ(ks->RunOnBBO(word), kStatusOk);
  EXPECT_EQ(TheLog(), (Log{kMode, "read 120 by 36", "maker 100", "prepare 100", "cut 100 0", "cut 100 1",
                           "maker 100", "cut 100 2", "recore 100", kMode, "maker 100", "release"}));
  EXPECT_EQ(SuperChar()->GetRecognizers(), before);
  EXPECT_EQ(StageTimerGlobals().entries[22].runs, 5);
  EXPECT_EQ(StageTimerGlobals().entries[24].runs, 1);
}

TEST_F(SuperWordRecTest, WhatCoversACharacter) {
  kwSuperWordRecognizerKS* ks = Super();
  ASSERT_NE(ks, nullptr);
  // A reading above 70 covers; one at 70 does not; an m over two
  // characters (one -2) covers the one after it too. The uncovered one is
  // read once; a reading that does not cover it leaves the word uncovered.
  KW_WORD* word = Word(line_, 100, {{'a', 71}, {'b', 70}, {'m', 0}, {'x', 0}});
  const kwBBOList& children = word->GetChildren();
  auto* m = dynamic_cast<KW_CHAR*>(children.ItemAt(2));
  ASSERT_NE(m, nullptr);
  const int32_t codes[] = {Shape('m'), kCandidateEnd};
  auto* r = new (PoolGlobals().bbPool) kwCharResult(22, 85);
  ASSERT_EQ(r->SetCandidates(codes, nullptr, 2), kStatusOk);
  r->SetFresh(false);
  ASSERT_EQ(m->AddKSEntry(r), kStatusOk);
  TheScript().answers[36] = {{'b', 60}};
  SuperChar()->SetRecognizers(SuperChar()->FindPass(kWordPassFlag));
  bool reread = false;
  EXPECT_FALSE(ks->CheckChars(*word, 0, &reread));
  EXPECT_TRUE(reread);
  EXPECT_EQ(TheLog(), (Log{"read 120 by 36"}));
  // Read again above 70 it is covered.
  TheScript().answers[37] = {{'b', 90}};
  EXPECT_TRUE(ks->CheckChars(*word, 1, &reread));
  EXPECT_TRUE(reread);
  // All covered: nothing is read.
  TheLog().clear();
  EXPECT_TRUE(ks->CheckChars(*word, 0, &reread));
  EXPECT_FALSE(reread);
  EXPECT_TRUE(TheLog().empty());
  // A word of 300 sure characters is covered, one of 301 is not, and nothing of it is read.
  for (size_t n : {300u, 301u}) {
    KW_WORD* many = Word(line_, 3000, std::vector<std::pair<char, int16_t>>(n, {'e', 95}));
    many->GetChildren().ItemAt(0)->FlushKSTable(1);
    TheScript().answers[36] = {{'e', 90}};
    TheLog().clear();
    EXPECT_EQ(ks->CheckChars(*many, 0, &reread), n == 300) << n;
    EXPECT_EQ(reread, n == 300) << n;
    EXPECT_EQ(TheLog().size(), n == 300 ? 1u : 0u) << n;
  }
}

TEST_F(SuperWordRecTest, FailuresInsideTheLoop) {
  struct Case {
    const char* what;
    std::vector<std::pair<char, int16_t>> chars;
    std::map<std::string, std::vector<Step>> steps;
    Status want;
    Log log;
  };
  const Status kFail = kStatusNoMemory;
  const std::vector<Case> cases = {
      // The maker fails: returned, no engine, no final reading.
      {"maker", {{'a', 80}}, {{"maker", {{kFail}}}}, kFail, {kMode, "maker 100", "release"}},
      // The cutter fails after the maker ran: returned.
      {"cut after maker", {{'a', 80}}, {{"maker", {{kStatusOk, 50}}}, {"cut", {{kFail}}}}, kFail,
       {kMode, "maker 100", "prepare 100", "cut 100 0", "release"}},
      // The cutter fails before any maker ran: the final steps replace its status.
      {"prepare before maker", {{'a', 0}}, {{"prepare", {{kFail}}}}, kStatusOk,
       {kMode, "read 100 by 36", "prepare 100", kMode, "maker 100", "release"}},
      // 9020 of the cutter never reaches the caller.
      {"too many edges", {{'a', 0}}, {{"prepare", {{kStatusLimit}}}}, kStatusOk,
       {kMode, "read 100 by 36", "prepare 100", kMode, "maker 100", "release"}},
      // The engine fails after the loop's maker: its status is returned.
      {"engine", {{'a', 80}}, {{"maker", {{kStatusOk, 50}}}, {"prepare", {{kStatusBadArgument}}}, {"recore", {{kFail}}}},
       kFail, {kMode, "maker 100", "prepare 100", "recore 100", "release"}},
      // The mode cannot be set: nothing runs.
      {"mode", {{'a', 80}}, {{"mode", {{kFail}}}}, kFail, {kMode}},
      // The final mode setting fails: returned.
      {"final mode", {{'a', 0}}, {{"mode", {{kStatusOk}, {kFail}}}, {"prepare", {{kStatusBadArgument}}}}, kFail,
       {kMode, "read 100 by 36", "prepare 100", "recore 100", kMode, "release"}},
  };
  kwSuperWordRecognizerKS* ks = Super();
  ASSERT_NE(ks, nullptr);
  int16_t left = 100;
  for (const Case& c : cases) {
    // A word of its own for each case, its log read with its left edge.
    left = static_cast<int16_t>(left + 100);
    TheScript().steps.clear();
    TheLog().clear();
    KW_WORD* word = Word(line_, left, c.chars);
    for (const auto& [what, steps] : c.steps) Steps(what, steps);
    Log want;
    for (std::string line : c.log) {
      if (size_t at = line.find("100"); at != std::string::npos) line.replace(at, 3, std::to_string(left));
      want.push_back(line);
    }
    kwRecognizerPass* before = SuperChar()->GetRecognizers();
    EXPECT_EQ(ks->RunOnBBO(word), c.want) << c.what;
    EXPECT_EQ(TheLog(), want) << c.what;
    EXPECT_EQ(SuperChar()->GetRecognizers(), before) << c.what;
  }
}

TEST_F(SuperWordRecTest, ASplitWordIsRecognizedPartByPart) {
  kwSuperWordRecognizerKS* ks = Super();
  ASSERT_NE(ks, nullptr);
  // WORD_MAKER splits the word into its two parts; each part not read for
  // sure is recognized on its own, in order.
  auto* whole = new KW_WORD(BBO_WORD, kwRect(100, 150, 100, 300));
  ASSERT_TRUE(TheBlackboard().AddChild(whole, line_));
  KW_WORD* first = Word(whole, 100, {{'t', 95}, {'o', 80}});
  KW_WORD* sure = Word(whole, 150, {{'a', 95}});
  KW_WORD* second = Word(whole, 200, {{'i', 95}, {'n', 80}});
  auto* r = new (PoolGlobals().bbPool) kwWordResult(20, 99);
  ASSERT_EQ(sure->AddKSEntry(r), kStatusOk);
  (void)first;
  (void)second;
  Steps("maker", {{kStatusOk, 80, kWordSplit}, {kStatusOk, 99}, {kStatusOk, 60}});
  Steps("prepare", {{kStatusBadArgument}});
  EXPECT_EQ(ks->RunOnBBO(whole), kStatusOk);
  EXPECT_EQ(TheLog(), (Log{kMode, "maker 100", "release", kMode, "maker 100", "release", kMode, "maker 200",
                           "prepare 200", "recore 200", kMode, "maker 200", "release"}));
  // A part that fails ends the walk with its status.
  TheLog().clear();
  whole->FlushKSTable(1);
  first->FlushKSTable(1);
  second->FlushKSTable(1);
  Steps("maker", {{kStatusOk, 80, kWordSplit}, {kStatusNoMemory}});
  EXPECT_EQ(ks->RunOnBBO(whole), kStatusNoMemory);
  EXPECT_EQ(TheLog(), (Log{kMode, "maker 100", "release", kMode, "maker 100", "release", "release"}));
}

TEST_F(SuperWordRecTest, ARecognizerForSomeFontsOnlyNeedsAFontOfThem) {
  // Recognizer 36 restricted to fonts with flag 0x02: a word without a font
  // index or in a font without the flag is read and cut from recognizer 37
  // on (prepared before that first cut); in a font with it, from 36.
  TheScript().flags[36] = kRecNeedsFont;
  kwFontRecord* plain = nullptr;
  kwFontRecord* complete = nullptr;
  ASSERT_EQ(DocumentFontTable().AddFont(&plain), kStatusOk);
  ASSERT_EQ(DocumentFontTable().AddFont(&complete), kStatusOk);
  complete->flags = 0x02;
  kwSuperWordRecognizerKS* ks = Super();
  ASSERT_NE(ks, nullptr);
  const std::vector<std::pair<int16_t, Log>> cases = {
      {-1, {kMode, "read 200 by 37", "prepare 200", "cut 200 1", "cut 200 2", "recore 200", kMode, "maker 200",
            "release"}},
      {plain->index, {kMode, "read 300 by 37", "prepare 300", "cut 300 1", "cut 300 2", "recore 300", kMode,
                      "maker 300", "release"}},
      {complete->index, {kMode, "read 400 by 36", "prepare 400", "cut 400 0", "read 400 by 37", "cut 400 1",
                         "cut 400 2", "recore 400", kMode, "maker 400", "release"}},
  };
  int16_t left = 100;
  for (const auto& [font, log] : cases) {
    left = static_cast<int16_t>(left + 100);
    TheLog().clear();
    KW_WORD* word = Word(line_, left, {{'a', 0}});
    word->scannedFontID = font;
    EXPECT_EQ(ks->RunOnBBO(word), kStatusOk) << font;
    EXPECT_EQ(TheLog(), log) << font;
  }
}

TEST_F(SuperWordRecTest, RecognizersForSomeFontsOnly) {
  // Every recognizer of the word pass restricted to fonts with flag 0x02: a
  // word without a font index gets the final steps only.
  for (int32_t id : {36, 37, 28}) TheScript().flags[id] = kRecNeedsFont;
  kwSuperWordRecognizerKS* ks = Super();
  ASSERT_NE(ks, nullptr);
  KW_WORD* word = Word(line_, 100, {{'a', 0}});
  EXPECT_EQ(ks->RunOnBBO(word), kStatusOk);
  EXPECT_EQ(TheLog(), (Log{kMode, "recore 100", kMode, "maker 100", "release"}));
}

TEST_F(SuperWordRecTest, WithoutAWordPassNothingIsCut) {
  // No pass of the super character recognizer has flag 64: the characters
  // are not read again and nothing is cut, the engine and the final reading
  // still run and the current pass stays.
  kwSuperCharRecognizerKS* superChar = SuperChar();
  ASSERT_NE(superChar, nullptr);
  superChar->FindPass(kWordPassFlag)->passFlags &= ~kWordPassFlag;
  kwSuperWordRecognizerKS* ks = Super();
  ASSERT_NE(ks, nullptr);
  KW_WORD* word = Word(line_, 100, {{'a', 0}});
  kwRecognizerPass* before = superChar->GetRecognizers();
  EXPECT_EQ(ks->RunOnBBO(word), kStatusOk);
  EXPECT_EQ(TheLog(), (Log{kMode, "recore 100", kMode, "maker 100", "release"}));
  EXPECT_EQ(superChar->GetRecognizers(), before);
}

TEST_F(SuperWordRecTest, AWordPassRebuiltForAnotherLanguageIsFoundAgain) {
  kwSuperWordRecognizerKS* ks = Super();
  ASSERT_NE(ks, nullptr);
  KW_WORD* word = Word(line_, 100, {{'a', 0}});
  EXPECT_EQ(ks->RunOnBBO(word), kStatusOk);
  EXPECT_EQ(TheLog(), (Log{kMode, "read 100 by 36", "prepare 100", "cut 100 0", "read 100 by 37", "cut 100 1",
                           "cut 100 2", "recore 100", kMode, "maker 100", "release"}));
  // The table is freed and made again, its word pass now with RR
  // international: the next run reads and cuts with the new pass.
  SuperChar()->SetLanguage(5);
  TheLog().clear();
  EXPECT_EQ(ks->RunOnBBO(word), kStatusOk);
  EXPECT_EQ(TheLog(), (Log{kMode, "read 100 by 36", "prepare 100", "cut 100 0", "read 100 by 37", "cut 100 1",
                           "cut 100 2", "read 100 by 29", "cut 100 3", "recore 100", kMode, "maker 100", "release"}));
}

TEST_F(SuperWordRecTest, TheRealCutterIsDrivenByEveryRecognizerOfThePass) {
  // Registered as the recognition knowledge sources register it: the word is
  // prepared and cut by the real cutter, so the loop goes on to the pass's
  // second recognizer before the engine and the final reading.
  Register(false);
  kwSuperWordRecognizerKS* ks = Super();
  ASSERT_NE(ks, nullptr);
  KW_WORD* word = Word(line_, 100, {{'a', 0}});
  EXPECT_EQ(ks->RunOnBBO(word), kStatusOk);
  EXPECT_EQ(TheLog(), (Log{kMode, "read 100 by 36", "read 100 by 37", "recore 100", kMode, "maker 100"}));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
