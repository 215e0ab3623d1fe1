/*
 * Builds small pages of rectangles as block lists and checks gap finding, grouping, validation,
 * cut checks and the cutting itself on them. All of it goes through the shared record of
 * LayoutRoutines(): Build fills the done list, the call under test reads it with the limits, and
 * the assertions read the gap and gutter tables left there. Steps called outside a full pass get
 * their counts, limits or tables by hand first. Rectangles are written top, bottom, left, right.
 */
#include "recognizer/layout/structure/gutters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/layoutfixture.h"
#include "recognizer/testks/recenv.h"

namespace {

// By default a block of type 3, which counts as text, outside frames, with a countG that pruning
// does not drop.
struct Spec {
  kwRect box;
  int32_t type = 3;
  int16_t frameGroup = -1;
  int16_t countG = 20;
};

class GutterTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    LayoutRoutines().limits.pageBox = kwRect(0, 999, 0, 799);
    LayoutRoutines().typicalTextHeight = 10;
  }
  void TearDown() override {
    DropList(&LayoutRoutines().doneList);
    DropList(&LayoutRoutines().pendingList);
    LayoutTest::TearDown();
  }
  // Replaces the done list, so pointers from an earlier Build must not be used again. Blocks are
  // appended through the tail pointer, which keeps the list and the returned vector in the order
  // of the specs.
  std::vector<kwLayoutBlock*> Build(const std::vector<Spec>& specs) {
    DropList(&LayoutRoutines().doneList);
    std::vector<kwLayoutBlock*> out;
    kwLayoutBlock** tail = &LayoutRoutines().doneList;
    for (const Spec& d : specs) {
      auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
      EXPECT_EQ(kwLayoutBlock::AddRect(b, d.box), kStatusOk);
      kwLayoutBlock::AdjustPercent(b, d.type, 100);
      MeasureBlockExtent(b, false);
      b->frameGroup = d.frameGroup;
      b->countG = d.countG;
      *tail = b;
      tail = &b->next;
      out.push_back(b);
    }
    return out;
  }
};

// The rows sit on either side of limits, measured as differences of edges. With a typical height
// of 10, common rows 90 to 100 give 10 and no gap, while 89 to 100 give 11 and one. A picture
// counts at 380 - 340 = 40, not at 38. A rule 100 wide passes at a height of 400 and fails at 399.
TEST_F(GutterTest, GapsBetweenNeighbours) {
  struct Row {
    const char* name;
    std::vector<Spec> blocks;
    int16_t gaps;
    kwRect first;  // the first gap's rectangle when there is one
  } rows[] = {
      {"one text block", {{{0, 500, 0, 300}}}, 0, {}},
      {"two columns", {{{0, 500, 0, 300}}, {{0, 500, 340, 700}}}, 1, {0, 500, 301, 339}},
      {"overlap of just the typical height", {{{0, 100, 0, 300}}, {{90, 500, 340, 700}}}, 0, {}},
      {"overlap one more", {{{0, 100, 0, 300}}, {{89, 500, 340, 700}}}, 1, {89, 100, 301, 339}},
      {"a gap a quarter of the page wide", {{{0, 500, 0, 300}}, {{0, 500, 501, 700}}}, 0, {}},
      {"a gap just narrower", {{{0, 500, 0, 300}}, {{0, 500, 500, 700}}}, 1, {0, 500, 301, 499}},
      {"touching blocks", {{{0, 500, 0, 300}}, {{0, 500, 301, 700}}}, 1, {0, 500, 301, 300}},
      {"overlapping blocks", {{{0, 500, 0, 300}}, {{0, 500, 300, 700}}}, 0, {}},
      {"a narrow picture is no neighbour", {{{0, 500, 0, 300}}, {{0, 500, 340, 378}, 6}}, 0, {}},
      {"a picture of 40 is one", {{{0, 500, 0, 300}}, {{0, 500, 340, 380}, 6}}, 1, {0, 500, 301, 339}},
      // Text in the gap blocks the gap between the columns; it has gaps of its
      // own to both of them.
      {"text in the gap blocks it", {{{0, 500, 0, 300}}, {{0, 500, 340, 700}}, {{200, 220, 310, 330}}}, 2, {200, 220, 301, 309}},
      {"a rule four times as tall as wide, outside frames", {{{0, 400, 310, 410}, 8}}, 1, {0, 400, 310, 410}},
      {"a rule too short", {{{0, 399, 310, 410}, 8}}, 0, {}},
      {"a rule of a frame", {{{0, 400, 310, 410}, 8, 2}}, 0, {}},
  };
  kwLayoutRoutineState& s = LayoutRoutines();
  for (const Row& r : rows) {
    Build(r.blocks);
    s.gapCount = 0;
    // A quarter of the 800 columns that SetUp gives the page. A gap must be narrower: columns 301
    // to 500 make 200 and fail, 301 to 499 make 199 and pass.
    s.maxGapWidth = 200;
    CollectGaps();
    ASSERT_EQ(s.gapCount, r.gaps) << r.name;
    // Without a gap the first slot may still hold an earlier row's rectangle, so it is not
    // compared.
    if (r.gaps == 0) continue;
    const kwRect& g = s.gaps[0].rect;
    EXPECT_EQ((std::vector<int>{g.top, g.bottom, g.left, g.right}),
              (std::vector<int>{r.first.top, r.first.bottom, r.first.left, r.first.right}))
        << r.name;
  }
}

// The rule between the columns belongs to frame group 3, so it gets no gap of its own and the
// count stays at 1. Unlike text in the same place it does not block the gap; its columns 318 to
// 322 are recorded as the obstacle.
TEST_F(GutterTest, ObstacleInAGap) {
  kwLayoutRoutineState& s = LayoutRoutines();
  Build({{{0, 500, 0, 300}}, {{0, 500, 340, 700}}, {{100, 400, 318, 322}, 8, 3}});
  s.gapCount = 0;
  s.maxGapWidth = 200;
  CollectGaps();
  ASSERT_EQ(s.gapCount, 1);
  EXPECT_TRUE(s.gaps[0].hasObstacle);
  EXPECT_EQ(s.gaps[0].obstacleLeft, 318);
  EXPECT_EQ(s.gaps[0].obstacleRight, 322);
}

TEST_F(GutterTest, PassesOverPages) {
  struct Row {
    const char* name;
    std::vector<Spec> blocks;
    int16_t gutters;
  } rows[] = {
      {"one text block", {{{0, 500, 0, 300}}}, 0},
      // Two paragraphs in each of two columns: the gaps line up into one gutter.
      {"two columns of two paragraphs",
       {{{0, 200, 0, 300}}, {{0, 200, 340, 700}}, {{230, 500, 0, 300}}, {{230, 500, 344, 700}}},
       1},
      // A rule with text on its left only.
      {"text only on the left", {{{0, 500, 0, 300}}, {{0, 500, 320, 322}, 8}}, 0},
      {"three columns", {{{0, 500, 0, 200}}, {{0, 500, 240, 450}}, {{0, 500, 490, 700}}}, 2},
  };
  kwLayoutRoutineState& s = LayoutRoutines();
  for (const Row& r : rows) {
    std::vector<kwLayoutBlock*> b = Build(r.blocks);
    EXPECT_EQ(ColumnGutterPass(), 3) << r.name;
    EXPECT_EQ(s.gutterCount, r.gutters) << r.name;
    for (int16_t k = 0; k < s.gutterCount; ++k) EXPECT_EQ(s.gutters[k].index < kGutterCapacity, true) << r.name;
    if (b.size() >= 2) {
      // Starts as true so that the check below shows the call clearing it, also when no gutter is
      // found.
      bool obstacle = true;
      EXPECT_EQ(GutterSeparates(b[0], b[1], &obstacle), r.gutters > 0) << r.name;
      EXPECT_FALSE(obstacle) << r.name;
    }
  }
  // The two paragraphs of the second page: one gutter spanning both gaps.
  Build(rows[1].blocks);
  ASSERT_EQ(ColumnGutterPass(), 3);
  ASSERT_EQ(s.gutterCount, 1);
  EXPECT_EQ(s.gutters[0].rect.top, 0);
  EXPECT_EQ(s.gutters[0].rect.bottom, 500);
  // The common range of both gaps.
  EXPECT_EQ(s.gutters[0].narrowLeft, 301);
  // The gaps cover columns 301 to 339 and 301 to 343; the smaller right edge bounds what they
  // share.
  EXPECT_EQ(s.gutters[0].narrowRight, 339);
}

// One gap and one gutter are entered by hand, tied by group 0, so validation runs without the
// collecting steps. The wide rows turn on 4 * (339 - 301) = 152: an extent of 151 is rejected, 152
// kept. The last three rows have an empty narrowed range, 301 to 300, which costs the gutter its
// place only with pruning on and a countG of 15, not 16.
TEST_F(GutterTest, ValidationRejects) {
  kwLayoutRoutineState& s = LayoutRoutines();
  struct Row {
    const char* name;
    kwRect gutter;
    int16_t extent;
    bool pruneShort;
    int16_t countG;
    bool kept;
  } rows[] = {
      {"clean gutter", {0, 500, 301, 339}, 501, false, 20, true},
      // Wider than twice the text height and shorter than four widths.
      {"wide and short", {0, 150, 301, 339}, 151, false, 20, false},
      {"wide and just long enough", {0, 151, 301, 339}, 152, false, 20, true},
      // A single gap with an empty narrowed range between short text blocks.
      {"short pruned", {0, 500, 301, 300}, 501, true, 15, false},
      {"short kept without pruning", {0, 500, 301, 300}, 501, false, 15, true},
      {"long text kept", {0, 500, 301, 300}, 501, true, 16, true},
  };
  for (const Row& r : rows) {
    std::vector<kwLayoutBlock*> b = Build({{{0, 500, 0, 300}, 3, -1, r.countG}, {{0, 500, 340, 700}, 3, -1, r.countG}});
    s.gapCount = 1;
    s.gaps[0] = Gap{};
    s.gaps[0].group = 0;
    s.gaps[0].leftBlock = b[0];
    s.gaps[0].rightBlock = b[1];
    s.gutterCount = 1;
    s.gutters[0] = Gutter{};
    s.gutters[0].rect = r.gutter;
    s.gutters[0].extent = r.extent;
    s.gutters[0].count = 1;
    s.gutters[0].narrowLeft = r.gutter.left;
    s.gutters[0].narrowRight = r.gutter.right;
    ValidateGutters(r.pruneShort);
    EXPECT_EQ(s.gutterCount, r.kept ? 1 : 0) << r.name;
    // A gap whose gutter is dropped gets kGutterCapacity as its group, which is no valid gutter
    // index. GutterSeparates must then deny the pair as well.
    EXPECT_EQ(s.gaps[0].group, r.kept ? 0 : kGutterCapacity) << r.name;
    EXPECT_EQ(GutterSeparates(b[0], b[1], nullptr), r.kept) << r.name;
  }
}

// The geometry stays fixed while the rows vary the rest. Before band 1 the white runs from 291 to
// 317, between body end 290 and body start 318, so it is 27 wide against twice the typical height,
// 20. For a plain band of type 3, countG 3 is refused and 4 accepted.
TEST_F(GutterTest, GutterCutChecks) {
  kwLayoutRoutineState& s = LayoutRoutines();
  // A block of three bands: text, a gap band, text; positions from the box's left 0.
  std::vector<kwLayoutBlock*> b = Build({{{0, 500, 0, 700}}});
  ProfilePeak bands[3];
  bands[0].start = 0, bands[0].fallEnd = 290, bands[0].bodyStart = 2, bands[0].bodyEnd = 290, bands[0].kind = 10;
  bands[1].start = 300, bands[1].fallEnd = 340, bands[1].bodyStart = 318, bands[1].bodyEnd = 322;
  bands[2].start = 350, bands[2].fallEnd = 700, bands[2].bodyStart = 352, bands[2].bodyEnd = 698, bands[2].kind = 10;
  b[0]->bands = bands;
  b[0]->bandCount = 3;
  s.gutterCount = 1;
  s.gutters[0] = Gutter{};
  s.gutters[0].rect = kwRect(0, 500, 291, 351);
  s.gutters[0].narrowLeft = 291;
  s.gutters[0].narrowRight = 351;
  s.gutters[0].obstacleLeft = 317;
  s.gutters[0].obstacleRight = 323;
  struct Row {
    const char* name;
    int32_t type, firstKind;
    uint8_t firstOpen;
    int32_t kind;
    uint8_t obstacle;
    int16_t countG, cutIndex;
    bool accepted;
  } rows[] = {
      {"rule band first, type 3 without lines", 3, 12, 0, 1, 0, 0, 1, true},
      {"clean band without an obstacle", 3, 10, 1, 1, 0, 20, 1, false},
      {"clean band away from the obstacle", 3, 10, 1, 1, 1, 20, 1, false},
      {"clean band of a one-line block beside an obstacle", 0, 10, 1, 1, 1, 1, 1, true},
      {"plain band, type 3 of three lines", 3, 10, 0, 1, 0, 3, 1, false},
      {"plain band, type 3 of four lines", 3, 10, 0, 1, 0, 4, 1, true},
      {"two cuts beside a single band", 3, 12, 0, 2, 0, 0, 1, false},
      {"type 4, rule band outside the obstacle", 4, 12, 0, 1, 1, 0, 1, false},
      {"type 4, rule band without an obstacle", 4, 12, 0, 1, 0, 0, 1, false},
      {"type 4, white of 27 against twice the height", 4, 10, 0, 1, 0, 0, 1, true},
      {"type 8 never", 8, 10, 0, 1, 0, 20, 1, false},
      {"cut index outside the bands", 3, 10, 0, 1, 0, 20, 3, false},
  };
  bands[1].kind = 10;
  for (const Row& r : rows) {
    kwLayoutBlock::AdjustPercent(b[0], r.type, 100);
    b[0]->countG = r.countG;
    bands[0].kind = r.firstKind;
    bands[0].openBefore = bands[0].openAfter = r.firstOpen;
    s.gutters[0].hasObstacle = r.obstacle;
    EXPECT_EQ(CheckGutterSplit(r.kind, b[0], r.cutIndex, 0), r.accepted) << r.name;
  }
  // The bands are a local array lent to the block. Its destructor would hand them to PoolFree, so
  // they are taken back before the list is dropped.
  b[0]->bands = nullptr;
  b[0]->bandCount = 0;
}

// The line analyses of the split test: the crossing block (number 99) has
// one line and two bands with a clean white between them; other blocks none.
int32_t OneLine(kwLayoutBlock* block, int32_t) {
  if (block->number != 99) return 5;
  // From the pool, because the block gives its entries back with PoolFree.
  block->lines = static_cast<ProfilePeak*>(PoolAlloc(sizeof(ProfilePeak), 0, PoolGlobals().ksPool));
  if (!block->lines) return 6;
  new (block->lines) ProfilePeak();
  // AnalyseLines reports lines only when the largest peak is not 0.
  block->lines[0].peakValue = 5;
  block->lineCount = 1;
  return 3;
}
// The bodies end at 40 and start again at 50, and the open flags face each other across that
// white. The second band starts at 48, which is where the cut is expected.
int32_t TwoBands(kwLayoutBlock* block, int32_t) {
  if (block->number != 99) return 5;
  block->bands = static_cast<ProfilePeak*>(PoolAlloc(2 * sizeof(ProfilePeak), 0, PoolGlobals().ksPool));
  if (!block->bands) return 6;
  ProfilePeak* b = new (block->bands) ProfilePeak[2]();
  b[0].start = 0, b[0].fallEnd = 42, b[0].bodyStart = 0, b[0].bodyEnd = 40, b[0].kind = 10, b[0].openAfter = 1;
  b[1].start = 48, b[1].fallEnd = 99, b[1].bodyStart = 50, b[1].bodyEnd = 99, b[1].kind = 10;
  b[1].openBefore = b[1].openAfter = 1;
  b[0].peakValue = b[1].peakValue = 5;
  block->bandCount = 2;
  return 3;
}

TEST_F(GutterTest, BlockAcrossAGutterIsCut) {
  // Two column heads with a gutter between them, and a block below that
  // reaches across both columns: the pass cuts it at the gutter.
  Ink({{0, 60, 0, 40}, {0, 60, 50, 99}});
  kwLayoutRoutineState& s = LayoutRoutines();
  s.limits.pageBox = kwRect(0, 99, 0, 99);
  s.typicalTextHeight = 5;
  s.analysers.zoneLines = OneLine;
  s.analysers.blockLines = TwoBands;
  std::vector<kwLayoutBlock*> b = Build({{{0, 20, 0, 40}}, {{0, 20, 50, 99}}, {{30, 60, 0, 99}}});
  // The number is how the two stub analyses know the crossing block; for others they answer 5,
  // nothing found.
  b[2]->number = 99;
  ASSERT_EQ(ColumnGutterPass(), 3);
  // The crossing block is gone from the done list; its halves wait in the
  // pending list, each on one side of the gutter.
  int16_t done = 0;
  for (kwLayoutBlock* x = s.doneList; x; x = x->next) ++done;
  EXPECT_EQ(done, 2);
  std::vector<std::pair<int, int>> halves;
  for (kwLayoutBlock* x = s.pendingList; x; x = x->next) {
    halves.push_back({x->area->GetBoxRef().left, x->area->GetBoxRef().right});
    EXPECT_EQ(x->pendingTests, 15);
    EXPECT_EQ(x->originCode, 19);
  }
  // InsertLayoutBlock can put blocks at the front, so the halves are compared sorted by left edge
  // and not in list order.
  std::sort(halves.begin(), halves.end());
  EXPECT_EQ(halves, (std::vector<std::pair<int, int>>{{0, 47}, {48, 99}}));
  s.analysers = kwLineAnalysers{};
}

}  // namespace
