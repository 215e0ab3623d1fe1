#include "recognizer/layout/structure/layoutblock.h"

#include "recognizer/framework/pools.h"
#include "recognizer/image/rasterfixture.h"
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

TEST_F(LayoutBlockTest, CutPieceTakesTheSavedParameters) {
  PoolGlobals().lastPool = PoolGlobals().utilPool;
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupBilevel(20 * 8, 20 * 8, 300, 300, false), kStatusOk);
  RasterCells cells(20 * 20, 0);
  cells[3 * 20 + 4] = 2;
  cells[3 * 20 + 5] = 1;
  FillRasterTables(raster, raster.black, cells);
  LayoutRoutines().raster = &raster;

  kwLayoutBlock* block = NewBlock();
  block->number = 12;
  block->parentAttribute = 4;
  block->vertical = 1;
  block->slant = kwSlope{40, -1};
  block->textHeight = 6;
  block->heightH = 9;
  block->countB = 2;
  block->originCode = 19;
  block->widenGaps = 1;
  block->frameGroup = 5;
  kwLayoutBlock::AdjustPercent(block, 3, 90);
  kwLayoutBlock::SaveParams(block);

  kwLayoutBlock* piece = NewBlock();
  ASSERT_EQ(kwLayoutBlock::AddRect(piece, kwRect(2, 4, 3, 6)), kStatusOk);
  EXPECT_EQ(kwLayoutBlock::FinishCutPiece(piece), 3);
  EXPECT_EQ(piece->vertical, 1);
  EXPECT_EQ(piece->slant.run, 40);
  EXPECT_EQ(piece->slant.rise, -1);
  EXPECT_EQ(piece->originCode, 19);
  EXPECT_EQ(piece->widenGaps, 1);
  EXPECT_EQ(piece->frameGroup, 5);
  EXPECT_EQ(piece->parentNumber, 12);
  EXPECT_EQ(piece->parentAttribute, 4);
  EXPECT_EQ(piece->parentClass, 3);
  EXPECT_EQ(piece->parentTextHeight, 6);
  EXPECT_EQ(piece->parentHeightH, 9);
  EXPECT_EQ(piece->parentCountB, 2);
  // Measured from its own area: 3 x 4 cells, 3 of them black.
  EXPECT_EQ(CountAreaInk(piece), 3);
  EXPECT_EQ(piece->areaPixels, 12);
  EXPECT_EQ(piece->blackPixels, 3);
  EXPECT_EQ(piece->blackPercent, 25);
  PoolDelete(piece);
  PoolDelete(block);
  LayoutRoutines().raster = nullptr;
  raster.FreeRuns();
}

TEST_F(LayoutBlockTest, OrientedRectanglesAndBoxOffsets) {
  kwRect r;
  OrientRect(kwRect(1, 2, 3, 4), &r);
  EXPECT_TRUE(r.SameEdges(kwRect(1, 2, 3, 4)));
  LayoutRoutines().textDirection = 1;
  OrientRect(kwRect(1, 2, 3, 4), &r);
  EXPECT_TRUE(r.SameEdges(kwRect(3, 4, 1, 2)));

  kwLayoutBlock* b = NewBlock();
  ASSERT_EQ(kwLayoutBlock::AddRect(b, kwRect(10, 20, 30, 40)), kStatusOk);
  struct Row {
    int32_t vertical, orientation, flag;
    int16_t offset;
  } rows[] = {{0, 0, 0, 20}, {0, 1, 0, 40}, {0, 0, 1, 40}, {0, 1, 1, 20}, {1, 0, 0, 40}, {1, 1, 0, 20}};
  for (const Row& row : rows) {
    b->vertical = row.vertical;
    EXPECT_EQ(ToBoxOffset(b, row.orientation, row.flag, 50), row.offset)
        << row.vertical << " " << row.orientation << " " << row.flag;
  }
  PoolDelete(b);
}

}  // namespace
