/*
 * Tests baseline crossings at three levels: single sides, whole rings and complete blocks. Ring
 * tests build areas from inclusive rectangles and compare the records that FindBaselineEnds leaves
 * in BaselineCrossings. Block tests replace the profile and the line analysers with the functions
 * of Fixture, which read the wanted lines from a static vector that must be set before each call.
 * Pool counts then show that vertices and blocks are returned, also when an allocation fails.
 */
#include "recognizer/layout/lines/baselineends.h"

#include <string>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/testks/recenv.h"

namespace {

class BaselineEndsTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  }
  // The block comes from ksPool, and the caller releases it with PoolDelete.
  static kwLayoutBlock* BlockOf(const std::vector<kwRect>& rects) {
    auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
    for (const kwRect& r : rects) EXPECT_EQ(kwLayoutBlock::AddRect(b, r), kStatusOk);
    return b;
  }
};

// Rectangles are top, bottom, left, right. The left edge lies at column 5 in rows 0 to 4 and at
// column 0 in rows 5 to 9, while the right edge stays at 20.
const std::vector<kwRect> kStepOnTheLeft{{0, 4, 5, 20}, {5, 9, 0, 20}};
// Row 0 meets the left side at column 0 only at its upper end, and the next vertical side in the
// ring is the right one, so that touch is refused.
const std::vector<kwRect> kBumpAtTheTop{{0, 3, 0, 4}, {0, 9, 5, 20}};
// Two arms joined below row 9, so a level line through rows 0 to 9 crosses four vertical sides.
const std::vector<kwRect> kU{{0, 9, 0, 4}, {0, 9, 10, 14}, {10, 12, 0, 14}};
const std::vector<kwRect> kPlain{{0, 9, 0, 9}};

TEST_F(BaselineEndsTest, CrossingsOfLevelBaselines) {
  struct Row {
    const char* name;
    std::vector<kwRect> area;
    int16_t c;
    int32_t result;
    int16_t pairs;
    bool corner;
    kwPoint first, second;  // (y, x)
  } rows[] = {
      {"inside both sides", kStepOnTheLeft, 2, 3, 2, false, {2, 5}, {2, 20}},
      {"through the step's lower corner, neighbour the same way", kStepOnTheLeft, 5, 3, 2, false, {5, 0}, {5, 20}},
      {"through the step's upper corner", kStepOnTheLeft, 4, 3, 2, false, {4, 5}, {4, 20}},
      {"through a corner whose neighbour turns away", kBumpAtTheTop, 0, 4, 0, false, {}, {}},
      {"below the block", kStepOnTheLeft, 12, 4, 0, false, {}, {}},
      {"two pairs", kU, 5, 3, 4, false, {5, 10}, {5, 0}},  // in ring order from the first left side
      {"only the bottom corners", kPlain, 9, 4, 2, true, {9, 0}, {9, 9}},
  };
  for (const Row& row : rows) {
    kwRectSet* a = NewArea(true);
    for (const kwRect& r : row.area) ASSERT_EQ(a->AddCopy(r), kStatusOk);
    kwOutlineVertex* ring = nullptr;
    ASSERT_GT(BuildRectSetOutline(*a, &ring), 0) << row.name;
    int16_t pairs = -1;
    // Starts as the opposite of the expected value, so the check fails if FindBaselineEnds does
    // not write it.
    bool corner = !row.corner;
    EXPECT_EQ(FindBaselineEnds(ring, row.c, &pairs, &corner), row.result) << row.name;
    EXPECT_EQ(pairs, row.pairs) << row.name;
    EXPECT_EQ(corner, row.corner) << row.name;
    // Only the first two records are compared. For the U they are both left sides, at columns 10
    // and 0, because the first pass stores its crossings ahead of the right sides.
    if (row.pairs > 0) {
      const kwSideCrossing* x = BaselineCrossings();
      EXPECT_EQ(x[0].y, row.first.y) << row.name;
      EXPECT_EQ(x[0].x, row.first.x) << row.name;
      EXPECT_EQ(x[1].y, row.second.y) << row.name;
      EXPECT_EQ(x[1].x, row.second.x) << row.name;
    }
    FreeOutline(ring);
    PoolDelete(a);
  }
}

TEST_F(BaselineEndsTest, SlantedBaselinesFollowTheStepTable) {
  // Static because LayoutRoutines is given the pointer and not the values. The left side at column
  // 10 lies before both steps and is not shifted; the right side at column 200 lies past both and
  // is shifted by 2.
  static const int16_t steps[] = {50, 150};
  LayoutRoutines().steps = steps;
  LayoutRoutines().stepCount = 2;
  kwOutlineVertex* ring = nullptr;
  ASSERT_EQ(MakeRectOutline(kwRect(0, 40, 10, 200), &ring), 3);
  // The ring is entered at its top side, so the right side comes next and the left side is the one
  // before it.
  kwOutlineVertex* left = ring->previous;
  kwOutlineVertex* right = ring->next;
  struct Row {
    const char* name;
    kwOutlineVertex* side;
    int16_t sign, c;
    int32_t result;
    int16_t y, step, position;
  } rows[] = {
      {"left side before the first step", left, 1, 20, 3, 20, -1, 0},
      {"right side past both steps, descending", right, 1, 20, 3, 22, 1, 0},
      {"right side past both steps, rising", right, -1, 20, 3, 18, 1, 0},
      {"at the right side's end", right, 1, 38, 3, 40, 1, 2},
      {"at the right side's start", right, -1, 2, 3, 0, 1, 1},
      {"past the right side", right, 1, 39, 4, 41, 1, -1},
  };
  for (const Row& row : rows) {
    LayoutRoutines().slantSign = row.sign;
    int16_t x = 0, y = 0, step = 0, position = -1;
    EXPECT_EQ(EdgeLineCrossing(row.side, row.c, &x, &y, &step, &position), row.result) << row.name;
    EXPECT_EQ(x, row.side->coordinate) << row.name;
    // Also checked for the miss, as EdgeLineCrossing fills the row first: c = 39 shifted by 2
    // gives 41, one past the last row 40.
    EXPECT_EQ(y, row.y) << row.name;
    EXPECT_EQ(step, row.step) << row.name;
    // A miss inside EdgeLineCrossing leaves position unwritten, so it is compared only for a hit.
    if (row.result == 3) {
      EXPECT_EQ(position, row.position) << row.name;
    }
  }
  FreeOutline(ring);
}

// A profile of the block's rows starting at its top and marked lines with
// the given last rows.
struct Fixture {
  // The services are plain function pointers without a context argument, so the wanted lines reach
  // them through this static vector.
  static inline std::vector<int16_t> fallEnds;
  // With no lines wanted the maximum is 0, which makes ComputeBaselineEndPoints stop before it
  // analyses lines.
  static int32_t Profile(kwLayoutBlock* block, bool, int16_t* origin, int32_t* maximum) {
    *origin = block->area->GetBoxRef().top;
    *maximum = fallEnds.empty() ? 0 : 9;
    return 3;
  }
  // The array comes from ksPool and is handed to the block. A failed allocation answers 6, so the
  // memory test can strike here too.
  static int32_t Lines(kwLayoutBlock* block, int32_t) {
    if (fallEnds.empty()) return 5;
    block->lines = new (PoolGlobals().ksPool) ProfilePeak[fallEnds.size()];
    if (!block->lines) return 6;
    block->lineCount = int16_t(fallEnds.size());
    for (size_t i = 0; i < fallEnds.size(); ++i) {
      block->lines[i].fallEnd = fallEnds[i];
      block->lines[i].peakValue = 9;
      block->lines[i].mark = 1;
    }
    return 3;
  }
  static int32_t Bands(kwLayoutBlock*, int32_t) { return 5; }
};

TEST_F(BaselineEndsTest, EndPointsOfMarkedLines) {
  BaselineServices().profileBlock = Fixture::Profile;
  LayoutRoutines().analysers.zoneLines = Fixture::Lines;
  LayoutRoutines().analysers.blockLines = Fixture::Bands;
  struct Row {
    const char* name;
    std::vector<kwRect> area;
    std::vector<int16_t> fallEnds;
    std::vector<kwPoint> points;  // (y, x)
  } rows[] = {
      {"two lines of a stepped block", kStepOnTheLeft, {2, 7}, {{2, 5}, {2, 20}, {7, 0}, {7, 20}}},
      {"a line in two pairs gets none", kStepOnTheLeft, {2, 12}, {{2, 5}, {2, 20}}},
      {"every line in two pairs", kU, {3, 5}, {}},
      {"no profile", kStepOnTheLeft, {}, {}},
  };
  for (const Row& row : rows) {
    Fixture::fallEnds = row.fallEnds;
    kwLayoutBlock* b = BlockOf(row.area);
    EXPECT_EQ(ComputeBaselineEndPoints(b), 3) << row.name;
    ASSERT_EQ(b->baselineCount * 2, int(row.points.size())) << row.name;
    if (row.points.empty()) {
      EXPECT_EQ(b->baselinePoints, nullptr) << row.name;
    }
    for (size_t i = 0; i < row.points.size(); ++i) {
      EXPECT_EQ(b->baselinePoints[i].y, row.points[i].y) << row.name << " point " << i;
      EXPECT_EQ(b->baselinePoints[i].x, row.points[i].x) << row.name << " point " << i;
    }
    PoolDelete(b);
  }
  // Every vertex of the rings went back to the pool.
  int32_t free = 0;
  // A vertex block holds 100 vertices, so a free list of 100 per block means that none is still in
  // a ring.
  for (kwOutlineVertex* v = OutlineVertexPool().freeList; v; v = v->next) ++free;
  EXPECT_EQ(free, 100 * OutlineVertexPool().blockCount);
}

TEST_F(BaselineEndsTest, OutOfMemoryGivesSix) {
  BaselineServices().profileBlock = Fixture::Profile;
  LayoutRoutines().analysers.zoneLines = Fixture::Lines;
  LayoutRoutines().analysers.blockLines = Fixture::Bands;
  Fixture::fallEnds = {2, 7};
  bool done = false;
  int32_t failures = 0;
  for (int32_t n = 1; n < 50 && !done; ++n) {
    // Vertex blocks left from the round before would spare the call an allocation and upset the
    // block count.
    OutlineVertexPool().FreeAll();
    const int32_t blocks = PoolBlockCount(PoolGlobals().ksPool);
    kwLayoutBlock* b = BlockOf(kStepOnTheLeft);
    PoolFailNthAllocation(PoolGlobals().ksPool, n);
    int32_t r = ComputeBaselineEndPoints(b);
    // Switched off before the cleanup and the next round's setup, which have to run without a
    // failure.
    PoolFailNthAllocation(PoolGlobals().ksPool, 0);
    if (r == 3) {
      done = true;
      EXPECT_EQ(b->baselineCount, 2);
    } else {
      ++failures;
      EXPECT_EQ(r, 6) << "failing allocation " << n;
    }
    // Has to release the lines and points that the call put on the block as well, or the block
    // counts below would differ.
    PoolDelete(b);
    OutlineVertexPool().FreeAll();
    EXPECT_EQ(PoolBlockCount(PoolGlobals().ksPool), blocks) << "a block kept, failing allocation " << n;
  }
  EXPECT_TRUE(done);
  // More than two different allocations must have failed, so the test cannot pass by reaching the
  // first ones only.
  EXPECT_GT(failures, 2);
}

}  // namespace
