/*
 * Checks a word result through its public methods: keeping text and position types, rating,
 * printing, memory counting and cloning. Results live in the blackboard pool, which the fixture
 * creates before each test, and the test that makes one deletes it. Failed allocations are
 * provoked in that pool just before the call under test. The reliability table and the class
 * memory counters are shared state, so the tests that depend on them set them first.
 */
#include "recognizer/recog/core/wordresult.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "recognizer/testks/recenv.h"

namespace {

class WordResultTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
  // The caller owns the result and has to delete it. A text that cannot be kept fails the test
  // here but still returns the result.
  kwWordResult* Make(int32_t ks, int32_t conf, const char* text, int32_t kind = kWordLower, uint8_t spells = 0) {
    auto* r = new (PoolGlobals().bbPool) kwWordResult(ks, conf);
    EXPECT_EQ(r->SetString(text), kStatusOk);
    r->SetKind(kind);
    r->SetWordSpells(spells);
    return r;
  }
};

TEST_F(WordResultTest, KeepsTextSpellerAnswerKindAndPositionTypes) {
  kwWordResult* r = new (PoolGlobals().bbPool) kwWordResult(20, 87);
  EXPECT_EQ(r->GetClassId(), kClassWordResult);
  EXPECT_EQ(r->GetConfidence(), 87);
  EXPECT_STREQ(r->GetString().GetText(), "");
  EXPECT_FALSE(r->GetWordSpells());
  ASSERT_EQ(r->SetString("word"), kStatusOk);
  EXPECT_EQ(r->GetNumChar(), 4);
  r->SetWordSpells(kSpellsSuggested);
  EXPECT_TRUE(r->GetWordSpells());
  EXPECT_EQ(r->GetWordSpellsValue(), kSpellsSuggested);
  r->SetKind(6);
  const int32_t types[] = {0, 1, 2, 3};
  ASSERT_EQ(r->SetPositionTypes(types, 4), kStatusOk);
  EXPECT_TRUE(r->HasPositionTypes());
  EXPECT_EQ(r->GetPositionTypes()[3], kPositionSmallCapital);
  // The next allocation from the pool fails. The types set above are gone afterwards too, so a
  // failed call leaves none rather than the old ones.
  PoolFailNthAllocation(PoolGlobals().bbPool, 1);
  EXPECT_EQ(r->SetPositionTypes(types, 4), kStatusNoMemory);
  EXPECT_EQ(r->GetPositionTypes(), nullptr);
  delete r;
}

// The rating by the speller's verdict, the length and the two sides of 64.
TEST_F(WordResultTest, RatesByVerdictLengthAndConfidence) {
  // Rows in pairs show what matters: "abc" accepted goes from 42 at base 64 to 82 at base 65,
  // while "ab" not spelled gives 74 on both sides. Numeric words, bullets and a verdict outside
  // the four known ones (7) keep their base of 77.
  struct Row {
    const char* text;
    int32_t base;
    uint8_t spells;
    int32_t kind;
    int32_t want;
  } rows[] = {
      {"~", 99, 0, kWordRegular, 98},  {"@", 99, 0, kWordRegular, 98}, {"a", 99, 0, kWordLower, 97},
      {"a", 64, 0, kWordLower, 56},    {"ab", 64, 0, kWordLower, 74},  {"ab", 65, 0, kWordLower, 74},
      {"abc", 64, 1, kWordLower, 42},  {"abc", 65, 1, kWordLower, 82}, {"abcdefghi", 90, 1, kWordLower, 99},
      {"abcd", 80, 2, kWordLower, 78}, {"ab", 60, 3, kWordLower, 58},  {"abcde", 90, 0, kWordLower, 88},
      {"1234", 77, 1, kWordNumeric, 77}, {"1234", 77, 0, kWordNumeric, 77}, {"ab", 77, 7, kWordLower, 77},
      {"ab", 77, 0, kWordBullet, 77},
  };
  for (const Row& row : rows) {
    kwWordResult* r = Make(20, row.base, row.text, row.kind, row.spells);
    r->UpdateConfidence();
    EXPECT_EQ(r->GetConfidence(), row.want) << row.text << " " << row.base << " spells " << int(row.spells);
    EXPECT_EQ(r->GetBaseConfidence(), row.base);
    // The rating starts from the base, which the first call left alone, so a second call must not
    // add to the first.
    r->UpdateConfidence();
    EXPECT_EQ(r->GetConfidence(), row.want) << "twice";
    delete r;
  }
}

TEST_F(WordResultTest, PrintsPositionNamesOnlyForRaisedAndSmallCapitalWords) {
  kwWordResult* r = Make(20, 80, "ab", kWordRaised, 1);
  // 7 is no known position type and prints as "Regular".
  const int32_t types[] = {7, 1};
  ASSERT_EQ(r->SetPositionTypes(types, 2), kStatusOk);
  std::ostringstream out;
  r->Print(out);
  std::string s = out.str();
  EXPECT_NE(s.find("\"ab\""), std::string::npos) << s;
  EXPECT_NE(s.find("\"Regular\""), std::string::npos) << s;
  EXPECT_NE(s.find("\" superscript\""), std::string::npos) << s;
  // The types are still stored; the kind alone now suppresses their lines.
  r->SetKind(kWordRegular);
  std::ostringstream plain;
  r->Print(plain);
  EXPECT_EQ(plain.str().find("posType"), std::string::npos);
  r->SetKind(kWordRaised);
  // The length governs the lines too: at 0 none is printed, although two types are stored.
  r->SetNumChar(0);
  std::ostringstream none;
  r->Print(none);
  EXPECT_EQ(none.str().find("posType"), std::string::npos);
  delete r;
}

TEST_F(WordResultTest, MemoryUsageCountsTheTextWithItsTerminator) {
  kwWordResult::ResetMemStats();
  kwWordResult* r = Make(20, 80, "abc");
  EXPECT_EQ(r->GetNumChar(), 3);
  int32_t size = 0, heap = 0;
  r->GetMemoryUsage(&size, &heap);
  int32_t own = 0, ownHeap = 0;
  r->GetOwnSize(&own, &ownHeap);
  // Three characters and the terminator make 4; there are no position types to add.
  EXPECT_EQ(size - own, 4);
  std::ostringstream out;
  kwWordResult::ReportMemoryUse(out);
  EXPECT_NE(out.str().find("string"), std::string::npos);
  delete r;
}

TEST_F(WordResultTest, CopyWeighsTheBaseByReliabilityAndKeepsTheCurrentConfidence) {
  // At 50 percent the copy's base becomes 80 * 50 / 100 = 40, while the current 70 is carried over
  // unweighted.
  StrategyGlobals().reliability[20] = 50;
  kwWordResult* r = Make(20, 80, "word", kWordRaised, 1);
  r->SetCurrentConfidence(70);
  const int32_t types[] = {0, 1, 0, 0};
  ASSERT_EQ(r->SetPositionTypes(types, 4), kStatusOk);
  kwWordResult* copy = kwWordResult::CloneFrom(*r, PoolGlobals().bbPool);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(copy->GetKSId(), 20);
  EXPECT_EQ(copy->GetBaseConfidence(), 40);
  EXPECT_EQ(copy->GetConfidence(), 70);
  EXPECT_STREQ(copy->GetString().GetText(), "word");
  EXPECT_EQ(copy->GetWordSpellsValue(), 1);
  ASSERT_NE(copy->GetPositionTypes(), nullptr);
  EXPECT_EQ(copy->GetPositionTypes()[1], 1);
  delete copy;
  // Without memory for the position types the copy has none and says so.
  PoolFailNthAllocation(PoolGlobals().bbPool, 3);
  copy = kwWordResult::CloneFrom(*r, PoolGlobals().bbPool);
  // A copy that lost its types is still returned, so a null check does not reveal the loss; the
  // construction status does.
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  EXPECT_EQ(copy->GetPositionTypes(), nullptr);
  delete copy;
  delete r;
}

}  // namespace
