/*
 * Takes one word result through its setters and getters, then makes an allocation fail to see what
 * is left of its position types.
 */
#include "recognizer/standins/wordresult.h"

#include <gtest/gtest.h>

#include "recognizer/testks/recenv.h"

namespace {

class WordResultTest : public RecTest {};

TEST_F(WordResultTest, KeepsTextSpellerAnswerKindAndPositionTypes) {
  CreatePools();
  kwWordResult* r = new (PoolGlobals().bbPool) kwWordResult(20, 87);
  EXPECT_EQ(r->GetClassId(), kClassWordResult);
  EXPECT_EQ(r->GetConfidence(), 87);
  EXPECT_STREQ(r->GetString().GetText(), "");
  EXPECT_FALSE(r->GetWordSpells());
  ASSERT_EQ(r->SetString("word"), kStatusOk);
  r->SetWordSpells(true);
  r->SetKind(6);
  const int32_t types[] = {0, 1, 2, 3};
  ASSERT_EQ(r->SetPositionTypes(types, 4), kStatusOk);
  EXPECT_STREQ(r->GetString().GetText(), "word");
  EXPECT_TRUE(r->GetWordSpells());
  EXPECT_TRUE(r->HasPositionTypes());
  ASSERT_EQ(r->GetPositionTypeCount(), 4);
  EXPECT_EQ(r->GetPositionTypes()[3], kPositionSmallCapital);
  // Makes the next allocation from the pool fail. The array set above has been freed by then,
  // hence the null pointer.
  PoolFailNthAllocation(PoolGlobals().bbPool, 1);
  EXPECT_EQ(r->SetPositionTypes(types, 4), kStatusNoMemory);
  EXPECT_EQ(r->GetPositionTypes(), nullptr);
  // The answer follows the kind alone: 6 and 7 say yes, 2 says no.
  r->SetKind(2);
  EXPECT_FALSE(r->HasPositionTypes());
  delete r;
}

}  // namespace
