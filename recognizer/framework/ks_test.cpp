/*
 * Checks the factory, the parameter store and the generic walk through TestKS, a stand-alone
 * source that the registered makers create. Because the factory makes the objects, TestKS writes
 * what it receives to the shared record behind Log, which the tests then read. SetUp clears that
 * record and creates the pools before each test, and each test registers the makers it needs.
 */
#include "recognizer/framework/ks.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/testks/recenv.h"

namespace {

// A KS that records the parameters it is given and refuses parameter 30.
struct Seen {
  std::vector<std::pair<int32_t, int32_t>> params;
  int prepared = 0;
};
Seen& Log() {
  static Seen seen;
  return seen;
}

class TestKS : public kwKS {
 public:
  explicit TestKS(int32_t id) : kwKS(id) {}
  Status Prepare() override {
    ++Log().prepared;
    return kStatusOk;
  }
  Status SetParameter(int32_t p, int32_t v) override {
    if (p == 30) return kStatusWrongObject;
    // Ids 8 to 10 go to the base class and are not recorded, so the log holds only the other
    // parameters a KS accepted.
    if (p < 8 || p > 10) {
      Log().params.emplace_back(p, v);
      return kStatusOk;
    }
    return kwKS::SetParameter(p, v);
  }
};

kwKS* MakeTest(int32_t id, Pool* pool) { return new (pool) TestKS(id); }
// Returns a real object together with a failure status, so CreateKS has to reject it by the status
// and not by a null pointer.
kwKS* MakeFailing(int32_t id, Pool* pool) {
  ConstructionStatus() = kStatusNoMemory;
  return new (pool) TestKS(id);
}

class KSTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    Log() = Seen();
    // The makers allocate from a pool, so the pools must exist before a test calls the factory.
    CreatePools();
  }
};

TEST_F(KSTest, NamesSharedByOneIdAndTheFirstRowNamesIt) {
  EXPECT_EQ(FindIdByName(kKSNames, "CHAR_RECOGNIZER_1"), 27);
  EXPECT_EQ(FindIdByName(kKSNames, "CHAR_REC_NN"), 27);
  EXPECT_STREQ(FindNameById(kKSNames, 27), "CHAR_REC_NN");
  EXPECT_EQ(FindIdByName(kParamNames, "WORD_MAKER_MODE"), 49);
  EXPECT_EQ(FindNameById(kParamNames, 2), nullptr);
  TestKS ks(33);
  EXPECT_STREQ(ks.GetName(), "CHAR_MATCHER_PASS1");
  EXPECT_EQ(ks.GetReliability(), 100);
  EXPECT_EQ(ks.SetParameter(11, 1), kStatusOk);  // the test class takes it
  // A plain kwKS refuses 11, which shows that the acceptance above comes from the override.
  kwKS base(3);
  EXPECT_EQ(base.SetParameter(11, 1), kStatusWrongObject);
  EXPECT_EQ(base.SetParameter(9, 70), kStatusOk);
  EXPECT_EQ(base.GetReliability(), 70);
}

TEST_F(KSTest, IdsWithoutClassOrMakerMakeNothing) {
  // Besides the ids without a class, the list holds 0 and the two values just outside the table,
  // 64 and -1.
  for (int32_t id : {0, 5, 10, 11, 16, 17, 18, 21, 25, 42, 44, 55, 56, 61, 64, -1}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(RegisterKSMaker(id, MakeTest));
    EXPECT_EQ(CreateKS(id), nullptr);
    EXPECT_EQ(EnsureStrategyKS(id), kStatusNoMemory);
  }
  EXPECT_EQ(CreateKS(27), nullptr);  // a class but no maker yet
  EXPECT_EQ(EnsureStrategyKS(27), kStatusNoMemory);
  ASSERT_TRUE(RegisterKSMaker(27, MakeFailing));
  EXPECT_EQ(CreateKS(27), nullptr);  // the constructor's status
  // The failure was consumed by CreateKS; if it were still pending, the next creation would fail
  // as well.
  EXPECT_EQ(ConstructionStatus(), kStatusOk);
  ASSERT_TRUE(RegisterKSMaker(27, MakeTest));
  kwKS* ks = CreateKS(27);
  ASSERT_NE(ks, nullptr);
  EXPECT_EQ(PoolOfBlock(ks), PoolGlobals().bbPool);
  delete ks;
}

TEST_F(KSTest, IdsOfOneClassMakeSeparateObjects) {
  for (int32_t id = 33; id <= 41; ++id) ASSERT_TRUE(RegisterKSMaker(id, MakeTest));
  std::set<kwKS*> made;
  for (int32_t id = 33; id <= 41; ++id) {
    kwKS* ks = GetKS(id);
    ASSERT_NE(ks, nullptr);
    EXPECT_EQ(ks->GetId(), id);
    // A second request must return the same pointer and must not prepare again, which the count of
    // 9 below confirms.
    EXPECT_EQ(GetKS(id), ks);  // cached
    made.insert(ks);
  }
  EXPECT_EQ(made.size(), 9u);
  EXPECT_EQ(Log().prepared, 9);
}

TEST_F(KSTest, StoreKeepsTheLastAssignmentAndSpeedGoesToTheTable) {
  ASSERT_TRUE(RegisterKSMaker(20, MakeTest));
  ASSERT_TRUE(RegisterKSMaker(50, MakeTest));
  EXPECT_EQ(StoreStrategyParameter(50, 30, 80), kStatusOk);
  EXPECT_EQ(StoreStrategyParameter(20, 30, 70), kStatusOk);  // REJECT_THRESHOLD again, another KS
  EXPECT_EQ(StoreStrategyParameter(20, 8, 5), kStatusOk);
  EXPECT_EQ(StoreStrategyParameter(20, 9, 60), kStatusOk);
  EXPECT_EQ(StoreStrategyParameter(20, 49, 2), kStatusOk);
  // 64 and 61 are the first values past the KS and parameter ranges.
  EXPECT_EQ(StoreStrategyParameter(64, 1, 1), kStatusWrongObject);
  EXPECT_EQ(StoreStrategyParameter(1, 61, 1), kStatusWrongObject);
  KSState& g = KSGlobals();
  EXPECT_EQ(g.owner[30], 20);
  EXPECT_EQ(g.value[30], 70);
  EXPECT_EQ(g.speed[20], 5);
  EXPECT_EQ(StrategyGlobals().reliability[20], 60);
  // KS 20 gets 49 but stops at 30, which it refuses; the speed stays the object's.
  kwKS* ks = GetKS(20);
  ASSERT_NE(ks, nullptr);
  // The stored speed of 5 stays in the table; creating the object does not copy it over.
  EXPECT_EQ(ks->GetSpeed(), 0);
  EXPECT_EQ(Log().params, (std::vector<std::pair<int32_t, int32_t>>{}));  // 30 comes before 49
  EXPECT_EQ(Log().prepared, 1);
  ASSERT_NE(GetKS(50), nullptr);
  EXPECT_EQ(Log().params.size(), 0u);  // 30 belongs to KS 20 now
  // The reset also deletes the cached objects, so ks must not be used after this line.
  ResetKSTables();
  EXPECT_EQ(g.owner[30], 0);
  EXPECT_EQ(g.speed[20], 0);
  EXPECT_EQ(StrategyGlobals().reliability[20], 100);
  EXPECT_EQ(g.value[1], 90);
  EXPECT_EQ(g.value[44], 2);
  EXPECT_EQ(g.cache[20], nullptr);
}

TEST_F(KSTest, ParametersApplyInIdOrder) {
  ASSERT_TRUE(RegisterKSMaker(20, MakeTest));
  // Stored as 49 then 23 on purpose: the expected log shows that delivery follows the ids, not the
  // order of storing.
  StoreStrategyParameter(20, 49, 2);
  StoreStrategyParameter(20, 23, 1);
  ASSERT_NE(GetKS(20), nullptr);
  EXPECT_EQ(Log().params, (std::vector<std::pair<int32_t, int32_t>>{{23, 1}, {49, 2}}));
}

TEST_F(KSTest, GlobalParametersSetTheSwitches) {
  StoreStrategyParameter(0, 4, 0);
  StoreStrategyParameter(0, 6, 1);
  // 4 has bit 0 clear and one of the bits in mask 6 set, hence stage memory on and sampling off
  // below.
  StoreStrategyParameter(0, 40, 4);
  StoreStrategyParameter(0, 41, 1);
  StoreStrategyParameter(7, 5, 1);  // owned by a KS: not global
  EXPECT_EQ(ApplyGlobalParameters(), kStatusOk);
  KSState& g = KSGlobals();
  EXPECT_FALSE(g.showFocus);
  EXPECT_EQ(g.monospace, 1);
  EXPECT_TRUE(g.logTiming);
  EXPECT_FALSE(g.logLeaks);
  EXPECT_TRUE(PoolGlobals().stageMemory);
  EXPECT_FALSE(PoolGlobals().sampling);
  // Turns the tracking off again so that it does not stay on after this test.
  SetStageMemoryTracking(false);
}

TEST_F(KSTest, GenericWalkYieldsMatcherThenRrThenNn) {
  // KS 20 has no generic entry, so its word is 0 and the walk must pass over it although it is
  // cached.
  for (int32_t id : {27, 28, 32, 45, 20}) ASSERT_TRUE(RegisterKSMaker(id, MakeTest));
  // Has to precede EnsureStrategyKS, which copies the entries into the objects.
  SetFixedGenericEntries();
  for (int32_t id : {27, 28, 32, 45, 20}) ASSERT_EQ(EnsureStrategyKS(id), kStatusOk);
  kwKS* first = FindGenericKS(1, 0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetId(), 32);
  EXPECT_EQ(NextGenericKS()->GetId(), 28);
  EXPECT_EQ(NextGenericKS()->GetId(), 27);
  EXPECT_EQ(NextGenericKS(), nullptr);
  EXPECT_EQ(FindGenericKS(1 | (1 << 8), 2, 0)->GetId(), 32);
  // Finds 28 by its id, although its own sub key is 0 and not the 1 asked for.
  EXPECT_EQ(FindGenericKS(1 | (1 << 8), 0, 28)->GetId(), 28);
  EXPECT_EQ(FindGenericKS(2, 0, 0), nullptr);
}

TEST_F(KSTest, TimersTakeKSAndStageNames) {
  NameTimers();
  EXPECT_STREQ(StageTimerGlobals().names[27], "CHAR_REC_NN");
  EXPECT_STREQ(StageTimerGlobals().names[1], "PREPARE_PAGE");
  EXPECT_STREQ(StageTimerGlobals().names[72], "Misc System");
  EXPECT_STREQ(StageTimerGlobals().names[64], "KWAPPEND");
}

}  // namespace
