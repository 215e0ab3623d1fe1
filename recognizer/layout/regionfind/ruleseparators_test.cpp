#include "recognizer/layout/regionfind/ruleseparators.h"

#include <gtest/gtest.h>

#include "recognizer/framework/areaops.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginedriver.h"
#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/regionfind/layouthooks.h"
#include "recognizer/layout/regionfind/rulecut.h"
#include "recognizer/layout/regionfind/ruletables.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/regionfind/stripsplit.h"
#include "recognizer/layout/structure/layouttables.h"

namespace {

class RuleSeparatorsTest : public EngineTest {
 protected:
  void Start(int32_t rows, int32_t columns) {
    StartEngine(rows, columns);
    RegisterLayoutEngineHooks();
    ASSERT_EQ(AllocateRuleTables(), 3);
    PrepareTransformTables(0, RegionEngine().pageSlope);
  }
  void TearDown() override {
    FreeStripSplitters();
    FreeRuleTables();
    EngineTest::TearDown();
  }
  // The page block over the painted ink, in the pending list, with the
  // page's text height T = 5.
  kwLayoutBlock* PageBlock() {
    Repaint();
    RegionEngine().typicalTextHeight = 5;
    PublishTextHeight();
    kwLayoutBlock* b = nullptr;
    EXPECT_EQ(CreatePageBlock(&b), 3);
    EXPECT_EQ(InsertBlock(PendingList(), b, 15, 15, 0, false), 3);
    return b;
  }
};

// An entry keeps every field it has in the other table's form, and its area
// moves with it, so that exactly one table owns it.
TEST_F(RuleSeparatorsTest, EntriesKeepTheirFieldsBothWays) {
  Start(20, 20);
  RuleCandidate r;
  InitRuleCandidate(&r);
  r.orientation = 1;
  r.live = 0;
  r.outerLow = 3, r.outerHigh = 4, r.clearLow = 2, r.clearHigh = 6, r.start = 7, r.end = 30;
  r.reachStart = 5, r.reachEnd = 33, r.openAtStart = 1, r.openAtEnd = 0;
  r.cutLow[0] = 8, r.cutHigh[0] = 9, r.cutLow[1] = 10, r.cutHigh[1] = 11;
  r.strong = 0, r.cut = 1, r.used = 1, r.stepBefore = 1, r.stepAfter = 0;
  r.area = new (PoolGlobals().ksPool) kwRectSet();
  kwRectSet* area = r.area;
  SeparatorCandidate s;
  RuleToSeparator(&r, &s);
  EXPECT_EQ(r.area, nullptr);
  EXPECT_EQ(s.area, area);
  EXPECT_EQ(s.direction, 1u);
  EXPECT_EQ(s.isRule, 0);
  EXPECT_EQ(s.widthStart, 3);
  EXPECT_EQ(s.widthMax, 6);
  EXPECT_EQ(s.lengthEnd, 30);
  EXPECT_EQ(s.cellsAfterFrom, 10);
  EXPECT_EQ(s.boundsCell, 1);
  EXPECT_EQ(s.cellSource, 0);
  RuleCandidate back;
  SeparatorToRule(&s, &back);
  EXPECT_EQ(s.area, nullptr);
  const auto fields = [](const RuleCandidate& c) {
    return std::vector<int32_t>{c.orientation, c.live, c.outerLow, c.outerHigh, c.clearLow, c.clearHigh, c.start,
                                c.end, c.reachStart, c.reachEnd, c.openAtStart, c.openAtEnd, c.cutLow[0],
                                c.cutHigh[0], c.cutLow[1], c.cutHigh[1], c.strong, c.cut, c.deleted, c.used,
                                c.stepBefore, c.stepAfter};
  };
  EXPECT_EQ(fields(back), fields(r));
  EXPECT_EQ(back.area, area);
  FreeRuleCandidate(&back);
}

// A rule between two columns that a heading crosses at the top is not open
// at its start: the cells beside it are cut out, the rule marked to be cut,
// and it becomes a graphics block of its own, the columns falling apart.
TEST_F(RuleSeparatorsTest, RuleBetweenColumnsUnderAHeadingIsCut) {
  Start(220, 130);
  PaintWords(10, 1, 5, 124);
  PaintWords(24, 20, 5, 58);
  PaintWords(24, 20, 70, 124);
  Paint(22, 199, 64, 64);
  kwLayoutBlock* page = PageBlock();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(CutLargeBlocks(), 3);
  const kwLayoutBlock* rule = nullptr;
  for (const kwLayoutBlock* b = *DoneList(); b; b = b->next)
    if (b->type == 8) rule = b;
  ASSERT_NE(rule, nullptr) << "the rule is a graphics block";
  const kwRect box = rule->area->GetBoxRef();
  EXPECT_LE(box.left, 64);
  EXPECT_GE(box.right, 64);
  EXPECT_LE(box.right - box.left, 3);
  EXPECT_LE(box.top, 23);
  EXPECT_GE(box.bottom, 198);
  // No pending block holds the rule's cells any more.
  for (const kwLayoutBlock* b = *PendingList(); b; b = b->next) {
    const kwRect p = b->area->GetBoxRef();
    EXPECT_TRUE(AreasDisjoint(*b->area, *rule->area))
        << "pending block " << p.top << "-" << p.bottom << ", " << p.left << "-" << p.right;
  }
}

// A rule longer than three quarters of the page's larger extent keeps its
// whole length: its profile is not cut short by the scratch buffer.
TEST_F(RuleSeparatorsTest, LongRuleKeepsItsLength) {
  Start(220, 130);
  PaintWords(4, 24, 5, 58);
  PaintWords(4, 24, 70, 124);
  Paint(4, 215, 64, 64);
  kwLayoutBlock* page = PageBlock();
  ASSERT_EQ(BuildStripSplitters(page), 3);
  ASSERT_EQ(CollectRuleCandidates(page, kCrossRules), 3);
  ASSERT_EQ(RuleCount(kCrossRules), 1);
  const RuleCandidate& r = RuleTable(kCrossRules)[0];
  EXPECT_LE(r.start, 5);
  EXPECT_GE(r.end, 214);
}

// The same columns without the heading: the rule runs through the whole
// block, open at both ends, and nothing is cut here.
TEST_F(RuleSeparatorsTest, RuleOpenAtBothEndsIsLeft) {
  Start(220, 130);
  PaintWords(24, 20, 5, 58);
  PaintWords(24, 20, 70, 124);
  Paint(24, 199, 64, 64);
  PageBlock();
  ASSERT_EQ(CutLargeBlocks(), 3);
  for (const kwLayoutBlock* b = *DoneList(); b; b = b->next) EXPECT_NE(b->type, 8);
}

// A white gutter through a tall block becomes a cross rule that is no
// ruling line (not live), with the gutter's area.
TEST_F(RuleSeparatorsTest, GutterJoinsTheCrossRulesAsAGap) {
  Start(220, 140);
  PaintWords(24, 20, 5, 58);
  PaintWords(24, 20, 75, 134);
  kwLayoutBlock* page = PageBlock();
  ASSERT_EQ(BuildStripSplitters(page), 3);
  ASSERT_EQ(CollectRuleCandidates(page, kCrossRules), 3);
  const int16_t before = RuleCount(kCrossRules);
  NoteRuleCount(before);
  ASSERT_EQ(AddColumnCrossRules(page, 1), 3);
  EXPECT_EQ(RuleCount(kCrossRules), before) << "the flag adds nothing";
  ASSERT_EQ(AddColumnCrossRules(page, 0), 3);
  ASSERT_GT(RuleCount(kCrossRules), before);
  const RuleCandidate* t = RuleTable(kCrossRules);
  int32_t gaps = 0;
  for (int16_t i = 0; i < RuleCount(kCrossRules); ++i) {
    if (t[i].live || t[i].deleted) continue;
    ++gaps;
    EXPECT_GE(t[i].outerLow, 56);
    EXPECT_LE(t[i].outerHigh, 75);
    EXPECT_NE(t[i].area, nullptr);
  }
  EXPECT_EQ(gaps, 1);
  EXPECT_EQ(LayoutRoutines().separatorCount[0], 0) << "the entries are back in the engine's table";
}

}  // namespace
