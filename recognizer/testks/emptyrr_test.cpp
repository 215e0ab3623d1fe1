// The empty CHAR_REC_RR of the tests below recognition: its empty first
// result.
#include "recognizer/testks/emptyrr.h"

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/testks/recenv.h"

namespace {

// The maker has to be in its slot before a test asks CreateKS for the knowledge source, so the
// set-up registers it.
class EmptyCharRecRRTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    RegisterEmptyCharRecRR();
  }
};

TEST_F(EmptyCharRecRRTest, EmptyResultsAndNoWords) {
  auto* line = new (PoolGlobals().bbPool) kwBBO(BBO_TEXT_LINE, kwRect(0, 20, 0, 100));
  auto* word = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(0, 20, 0, 50));
  auto* character = new (PoolGlobals().bbPool) KW_CHAR(kwRect(0, 20, 0, 10));
  ASSERT_TRUE(TheBlackboard().AddChild(word, line));
  ASSERT_TRUE(TheBlackboard().AddChild(character, word));
  kwKS* rr = CreateKS(kCharRecRRId);
  ASSERT_NE(rr, nullptr);
  // A word is no KW_CHAR, so the run reports ok and must leave the word without an entry.
  EXPECT_EQ(rr->RunOnBBO(word), kStatusOk);
  EXPECT_EQ(word->FirstKSEntry(), nullptr);
  EXPECT_EQ(rr->RunOnBBO(character), kStatusOk);
  auto* first = dynamic_cast<kwCharResult*>(character->FirstKSEntry());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetKSId(), kCharRecRRId);
  // Compared by candidates, since the character holds a copy and not the shared result itself.
  EXPECT_TRUE(first->HasSameCandidates(EmptyCharResult()));
  delete rr;
  // Only the line is deleted by hand; the word and the character were hung below it with AddChild.
  delete line;
}

}  // namespace
