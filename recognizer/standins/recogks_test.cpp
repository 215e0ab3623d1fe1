// The interim recognition knowledge sources: CHAR_REC_RR's empty first
// result, and the separator that changes nothing.
#include "recognizer/standins/recogks.h"

#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/testks/recenv.h"

namespace {

class RecognitionStandInTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    // The blackboard pool can be taken only after CreatePools has made it.
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    RegisterRecognitionStandInKS();
  }
};

// Builds a line with one word that holds one character, then runs the separator and the character
// source on it. The separator must leave both child counts at 1.
TEST_F(RecognitionStandInTest, EmptyResultsAndNoWords) {
  auto* line = new (PoolGlobals().bbPool) kwBBO(BBO_TEXT_LINE, kwRect(0, 20, 0, 100));
  auto* word = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(0, 20, 0, 50));
  auto* character = new (PoolGlobals().bbPool) KW_CHAR(kwRect(0, 20, 0, 10));
  ASSERT_TRUE(TheBlackboard().AddChild(word, line));
  ASSERT_TRUE(TheBlackboard().AddChild(character, word));
  for (int32_t id : {kWordSeparatorId}) {
    // The source made by the factory belongs to the test, which deletes it after use.
    kwKS* ks = CreateKS(id);
    ASSERT_NE(ks, nullptr) << id;
    EXPECT_EQ(ks->RunOnBBO(line), kStatusOk);
    EXPECT_EQ(line->GetChildren().Count(), 1);
    EXPECT_EQ(word->GetChildren().Count(), 1);
    delete ks;
  }
  kwKS* rr = CreateKS(kCharRecRRId);
  ASSERT_NE(rr, nullptr);
  // A word is not a KW_CHAR, so the run succeeds and leaves the word without an entry.
  EXPECT_EQ(rr->RunOnBBO(word), kStatusOk);
  EXPECT_EQ(word->FirstKSEntry(), nullptr);
  EXPECT_EQ(rr->RunOnBBO(character), kStatusOk);
  // The cast also proves the type of the entry; the id and the candidates then show that it is the
  // shared empty result under the source's own id.
  auto* first = dynamic_cast<kwCharResult*>(character->FirstKSEntry());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetKSId(), kCharRecRRId);
  EXPECT_TRUE(first->HasSameCandidates(EmptyCharResult()));
  delete rr;
  delete line;
}

// A word split into child words hands them to its line and goes.
TEST_F(RecognitionStandInTest, WordMergerDissolvesSplitWords) {
  auto* line = new (PoolGlobals().bbPool) kwBBO(BBO_TEXT_LINE, kwRect(0, 20, 0, 200));
  auto* split = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(0, 20, 0, 90));
  auto* other = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(0, 20, 120, 150));
  ASSERT_TRUE(TheBlackboard().AddChild(split, line));
  ASSERT_TRUE(TheBlackboard().AddChild(other, line));
  auto* result = new (PoolGlobals().bbPool) kwWordResult(20, 80);
  // Two letters with a space between them, to go with the two child words made below.
  ASSERT_EQ(result->SetString("n o"), kStatusOk);
  result->SetKind(18);
  ASSERT_EQ(split->AddKSEntry(result), kStatusOk);
  KW_WORD* parts[2];
  for (int16_t i = 0; i < 2; ++i) {
    // The parts span 0 to 40 and 50 to 90, so together they reach the split word's right edge at
    // 90 and end before the other word at 120.
    parts[i] = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(0, 20, static_cast<int16_t>(i * 50),
                                                                   static_cast<int16_t>(i * 50 + 40)));
    ASSERT_TRUE(TheBlackboard().AddChild(parts[i], split));
    auto* c = new (PoolGlobals().bbPool) KW_CHAR(parts[i]->Position());
    ASSERT_TRUE(TheBlackboard().AddChild(c, parts[i]));
  }
  // The merger is run on the line, not on the split word, because it is the line's list of
  // children that has to change.
  kwKS* merger = CreateKS(kWordMergerStandInId);
  ASSERT_NE(merger, nullptr);
  EXPECT_EQ(merger->RunOnBBO(line), kStatusOk);
  std::vector<kwBBO*> words;
  // The words are collected in list order, so the checks below cover their order as well as their
  // presence.
  for (const kwBBOList::Node* n = line->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    words.push_back(n->object);
  // Two parts and the other word make three; a fourth would mean that the split word was still
  // there.
  ASSERT_EQ(words.size(), 3u);
  // The parts take the place of the split word, ahead of the other word.
  EXPECT_EQ(words[0], parts[0]);
  EXPECT_EQ(words[1], parts[1]);
  EXPECT_EQ(words[2], other);
  EXPECT_EQ(parts[0]->GetParent(), line);
  // Moving a part to the line must not cost it its own character.
  EXPECT_EQ(parts[1]->CountChildrenOfType(BBO_CHAR), 1);
  delete merger;
  delete line;
}

}  // namespace
