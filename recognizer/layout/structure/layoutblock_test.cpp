#include "recognizer/layout/structure/layoutblock.h"

#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

class LayoutBlockTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  }
  static kwLayoutBlock* NewBlock() { return new (PoolGlobals().ksPool) kwLayoutBlock(); }
};

TEST_F(LayoutBlockTest, NewBlockStartsEmptyWithThePageSlant) {
  LayoutRoutines().pageSlope = kwSlope{50, 1};
  kwLayoutBlock* b = NewBlock();
  ASSERT_EQ(b->status, 3);
  ASSERT_NE(b->area, nullptr);
  EXPECT_TRUE(b->area->IsInclusive());
  EXPECT_EQ(b->area->Count(), 0);
  EXPECT_EQ(b->slant.run, 50);
  EXPECT_EQ(b->slant.rise, 1);
  EXPECT_EQ(b->readingOrder, -1);
  EXPECT_EQ(b->percent[1], 100);
  EXPECT_EQ(b->confidence, 100);
  EXPECT_EQ(b->pendingTests, 15);
  EXPECT_EQ(b->lineClass, 1);
  EXPECT_EQ(b->bandPitch, -3);
  EXPECT_EQ(b->firstH, -1);
  EXPECT_EQ(b->frameGroup, -1);
  EXPECT_EQ(b->parentNumber, -1);
  EXPECT_EQ(b->originCode, 15);
  EXPECT_EQ(b->colour, 0xffffffu);
  PoolDelete(b);
}

TEST_F(LayoutBlockTest, NoAreaMeansConstructionFailed) {
  bool failedArea = false;
  for (int32_t n = 1; n < 20; ++n) {
    PoolFailNthAllocation(PoolGlobals().ksPool, n);
    kwLayoutBlock* b = NewBlock();
    PoolFailNthAllocation(PoolGlobals().ksPool, 0);
    if (!b) continue;
    EXPECT_EQ(b->status == 6, b->area == nullptr) << "failing allocation " << n;
    failedArea = failedArea || b->status == 6;
    PoolDelete(b);
  }
  EXPECT_TRUE(failedArea);
}

TEST_F(LayoutBlockTest, AdjustPercentKeepsTheSumAt100) {
  struct Row {
    const char* name;
    int32_t index, delta;
    int32_t type, confidence, isText;
    int16_t atIndex, atOne;
  } rows[] = {
      {"text vote of 90", 3, 90, 3, 90, 1, 90, 10},
      {"unset type to 100", 0, 100, 0, 100, 0, 100, 0},
      {"lowering the only type", 1, -50, 1, 12, 0, 12, 12},
      {"index 12 changes nothing", 12, 50, 0, 100, 0, 0, 100},
  };
  for (const Row& row : rows) {
    kwLayoutBlock* b = NewBlock();
    EXPECT_EQ(kwLayoutBlock::AdjustPercent(b, row.index, row.delta), row.type) << row.name;
    EXPECT_EQ(b->type, row.type) << row.name;
    EXPECT_EQ(b->confidence, row.confidence) << row.name;
    EXPECT_EQ(b->isText, row.isText) << row.name;
    int32_t sum = 0;
    for (int16_t p : b->percent) sum += p;
    EXPECT_EQ(sum, 100) << row.name;
    if (row.index < 12) {
      EXPECT_EQ(b->percent[row.index], row.atIndex) << row.name;
    }
    EXPECT_EQ(b->percent[1], row.atOne) << row.name;
    PoolDelete(b);
  }
}

TEST_F(LayoutBlockTest, ScaleMakesTheAreaExclusivePixels) {
  struct Row {
    const char* name;
    bool withPoints;
    int16_t pitch, scaledPitch;
  } rows[] = {
      {"baseline points scale the cross width", true, 5, 40},
      {"an unset cross width becomes 0", true, -3, 0},
      {"without points the cross width stays", false, 5, 5},
  };
  for (const Row& row : rows) {
    kwLayoutBlock* b = NewBlock();
    ASSERT_EQ(kwLayoutBlock::AddRect(b, kwRect(2, 4, 1, 9)), kStatusOk);
    b->textHeight = 3;
    b->bandPitch = row.pitch;
    if (row.withPoints) {
      b->baselinePoints = NewPointArray(2);
      b->baselinePoints[0] = kwPoint(4, 1);
      b->baselinePoints[1] = kwPoint(4, 9);
      b->baselineCount = 1;
    }
    ASSERT_EQ(kwLayoutBlock::Scale(b, 8), kStatusOk);
    EXPECT_FALSE(b->area->IsInclusive());
    const kwRect& r = *b->area->GetAt(0);
    EXPECT_EQ(r.top, 16);
    EXPECT_EQ(r.bottom, 40);
    EXPECT_EQ(r.left, 8);
    EXPECT_EQ(r.right, 80);
    EXPECT_EQ(b->textHeight, 24);
    EXPECT_EQ(b->bandPitch, row.scaledPitch) << row.name;
    if (row.withPoints) {
      EXPECT_EQ(b->baselinePoints[1].x, 72);
      EXPECT_EQ(b->baselinePoints[1].y, 32);
    }
    PoolDelete(b);
  }
}

TEST_F(LayoutBlockTest, LayoutDirectionAndSlantSign) {
  static const int16_t steps[] = {50, 150};
  LayoutRoutines().explicitSteps = steps;
  LayoutRoutines().explicitStepCount = 2;
  struct Row {
    int16_t run, rise;
    int32_t vertical, which;
    int32_t direction;
    int16_t sign;
  } rows[] = {
      {50, 1, 0, 1, 0, 1}, {50, -1, 0, 1, 0, -1}, {-50, -1, 1, 1, 1, 1},
      {1, 0, 0, 0, 1, 0},  {0, 3, 1, 0, 0, 0},
  };
  for (const Row& row : rows) {
    kwLayoutBlock* b = NewBlock();
    b->slant = kwSlope{row.run, row.rise};
    b->vertical = row.vertical;
    SetLayoutDirection(b, row.which);
    EXPECT_EQ(LayoutRoutines().lineDirection, row.direction) << row.run << "," << row.rise;
    EXPECT_EQ(LayoutRoutines().slantSign, row.sign) << row.run << "," << row.rise;
    EXPECT_EQ(LayoutRoutines().steps, steps);
    EXPECT_EQ(LayoutRoutines().stepCount, 2);
    PoolDelete(b);
  }
}

TEST_F(LayoutBlockTest, AnalyseLinesWithoutAnAnalysisFindsNoLines) {
  kwLayoutBlock* b = NewBlock();
  EXPECT_EQ(kwLayoutBlock::AnalyseLines(b, 0, false), 5);
  EXPECT_EQ(b->lines, nullptr);
  EXPECT_EQ(b->lineCount, 0);
  LayoutRoutines().analysers.zoneLines = [](kwLayoutBlock* block, int32_t) -> int32_t {
    block->lines = new (PoolGlobals().ksPool) ProfilePeak[2];
    if (!block->lines) return 6;
    block->lines[0].peakValue = 4;
    block->lines[1].peakValue = 9;
    block->lineCount = 2;
    return 3;
  };
  EXPECT_EQ(kwLayoutBlock::AnalyseLines(b, 0, true), 3);
  EXPECT_EQ(b->maxLinePeak, 9);
  // The second array is still missing.
  EXPECT_EQ(kwLayoutBlock::AnalyseLines(b, 0, false), 5);
  kwLayoutBlock::FreeLineEntries(b);
  EXPECT_EQ(b->lines, nullptr);
  EXPECT_EQ(b->maxLinePeak, 0);
  PoolDelete(b);
}

}  // namespace
