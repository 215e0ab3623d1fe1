/*
 * Checks the rule tables against a small 20 by 20 engine page: the capacity limit, the order and
 * area release of both purges, the lengths derived from the text height, and the search for a
 * frame. The fixture allocates fresh tables before a test and frees them before the engine is torn
 * down, so entries do not carry over.
 */
#include "recognizer/layout/regionfind/ruletables.h"

#include <gtest/gtest.h>

#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/structure/areaalgebra.h"

namespace {

class RuleTablesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartEngine(20, 20);
    ASSERT_EQ(AllocateRuleTables(), 3);
  }
  void TearDown() override {
    FreeRuleTables();
    EngineTest::TearDown();
  }
  // Builds an entry without an area; low..high is the band across the rule and start..end its run,
  // both inclusive.
  static RuleCandidate Rule(int16_t low, int16_t high, int16_t start, int16_t end) {
    RuleCandidate r;
    InitRuleCandidate(&r);
    r.outerLow = low;
    r.outerHigh = high;
    r.start = start;
    r.end = end;
    return r;
  }
};

TEST_F(RuleTablesTest, TableTakesNinetyNineEntriesAtMost) {
  for (int32_t i = 0; i < 99; ++i) ASSERT_NE(AddRuleCandidate(Rule(1, 2, 0, 10), kCrossRules), nullptr) << i;
  EXPECT_EQ(AddRuleCandidate(Rule(1, 2, 0, 10), kCrossRules), nullptr);
  EXPECT_EQ(RuleCount(kCrossRules), 99);
  EXPECT_EQ(RuleCount(kLineRules), 0);
}

TEST_F(RuleTablesTest, PurgesCompactAndFreeAreas) {
  // Three rows share the outer sum 21, one of them deleted, so the order of the other two rests on
  // start + end, 5 before 20.
  struct Row {
    int16_t low, high, start, end;
    bool deleted;
  } rows[] = {{30, 31, 0, 9}, {10, 11, 5, 50, true}, {10, 11, 0, 20}, {10, 11, 0, 5}, {2, 3, 0, 90, true}};
  for (const Row& r : rows) {
    RuleCandidate* e = AddRuleCandidate(Rule(r.low, r.high, r.start, r.end), kCrossRules);
    ASSERT_NE(e, nullptr);
    e->area = NewArea(true);
    e->area->AddEdges(r.start, r.end, r.low, r.high);
    // Set directly instead of through MarkCandidateDeleted, so that the area is still there for
    // the purge to free.
    if (r.deleted) e->deleted = 1;
  }
  PurgeDeletedCandidates(kCrossRules);
  ASSERT_EQ(RuleCount(kCrossRules), 3);
  const RuleCandidate* t = RuleTable(kCrossRules);
  // By outer sum, then by start + end.
  EXPECT_EQ(t[0].end, 5);
  EXPECT_EQ(t[1].end, 20);
  EXPECT_EQ(t[2].outerLow, 30);
  // The two deleted rows were sorted to slots 3 and 4, behind the count, and their areas are gone.
  EXPECT_EQ(t[3].area, nullptr);
  EXPECT_EQ(t[4].area, nullptr);

  // By size the lengths 5, 20 and 9 are reordered to 20, 9, 5.
  PurgeDeletedCandidatesBySize(kCrossRules);
  EXPECT_EQ(t[0].end - t[0].start, 20);
  EXPECT_EQ(t[2].end - t[2].start, 5);

  for (int16_t i = 0; i < 3; ++i) MarkCandidateDeletedAt(i, kCrossRules);
  PurgeDeletedCandidates(kCrossRules);
  EXPECT_EQ(RuleCount(kCrossRules), 0);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(t[i].area, nullptr);
}

TEST_F(RuleTablesTest, TextHeightLengths) {
  struct Row {
    // Covers both floors and the change at T = 3, where four heights (12) replace the fixed 10; 7
    // shows the half rounded up to 4.
    int16_t T, half, quad;
  } rows[] = {{0, 2, 10}, {1, 2, 10}, {2, 2, 10}, {3, 2, 12}, {7, 4, 28}};
  for (const Row& r : rows) {
    RegionEngine().typicalTextHeight = r.T;
    EXPECT_EQ(HalfTextHeight(), r.half) << r.T;
    EXPECT_EQ(QuadTextHeight(), r.quad) << r.T;
  }
}

TEST_F(RuleTablesTest, FrameOfFourRules) {
  // Two cross rules (columns 10 and 50, rows 20..60), two line rules (rows 20 and 60).
  AddRuleCandidate(Rule(10, 11, 20, 60), kCrossRules);
  AddRuleCandidate(Rule(50, 51, 20, 60), kCrossRules);
  // This rule ends at 10, short of the line rule at 20 even with the slack of 2, so it has no top
  // and no frame.
  AddRuleCandidate(Rule(200, 201, 0, 10), kCrossRules);
  AddRuleCandidate(Rule(20, 21, 10, 51), kLineRules);
  AddRuleCandidate(Rule(60, 61, 10, 51), kLineRules);
  int16_t top = -1, bottom = -1, second = -1, count = -1;
  ASSERT_TRUE(FindRuleFrame(0, &top, &bottom, &second, &count));
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(FindRuleFrame(2, &top, &bottom, &second, &count));
  EXPECT_TRUE(CandidatesOverlapAlong(0, 1, kCrossRules));
  EXPECT_FALSE(CandidatesOverlapAlong(0, 2, kCrossRules));
}

}  // namespace
