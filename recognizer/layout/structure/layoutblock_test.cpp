/*
 * Exercises a layout block from construction to release, with the shared routine state that its
 * static methods read and write. The fixture sets up the knowledge-source pool; the tests build
 * blocks there, give them areas, line entries or parameters, call one routine and compare fields
 * with figures worked out by hand. LayoutRoutines() is global, so page slope, step table, raster
 * and analysers are put there before the call that needs them. Saving parameters has to come
 * before restoring them, and a piece needs its rectangles before it is measured.
 */
#include "recognizer/layout/structure/layoutblock.h"

#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/image/rasterfixture.h"
#include "recognizer/testks/recenv.h"

namespace {

// Blocks are placed in the knowledge-source pool because their constructor takes its area from
// there too. They are therefore released with PoolDelete, not with plain delete.
class LayoutBlockTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    // A fatal failure here keeps the test body from running, so no test goes on without the pool
    // that NewBlock dereferences.
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  }
  static kwLayoutBlock* NewBlock() { return new (PoolGlobals().ksPool) kwLayoutBlock(); }
};

TEST_F(LayoutBlockTest, NewBlockStartsEmptyWithThePageSlant) {
  // The slope must be in place before the block is made: the constructor copies it into the slant,
  // and a later change of the page slope would not show in this block.
  LayoutRoutines().pageSlope = kwSlope{50, 1};
  kwLayoutBlock* b = NewBlock();
  ASSERT_EQ(b->status, 3);
  ASSERT_NE(b->area, nullptr);
  EXPECT_TRUE(b->area->IsInclusive());
  EXPECT_EQ(b->area->Count(), 0);
  EXPECT_EQ(b->slant.run, 50);
  EXPECT_EQ(b->slant.rise, 1);
  EXPECT_EQ(b->readingOrder, -1);
  // The percentages of a new block give entry 1 the full 100 although its type field is still 0;
  // the two agree only once AdjustPercent has run.
  EXPECT_EQ(b->percent[1], 100);
  EXPECT_EQ(b->confidence, 100);
  EXPECT_EQ(b->pendingTests, 15);
  EXPECT_EQ(b->lineClass, 1);
  EXPECT_EQ(b->bandPitch, -3);
  EXPECT_EQ(b->firstH, -1);
  EXPECT_EQ(b->frameGroup, -1);
  EXPECT_EQ(b->parentNumber, 0);
  EXPECT_EQ(b->parentCountB, 0);
  EXPECT_EQ(b->subAreas, nullptr);
  EXPECT_EQ(b->originCode, 15);
  EXPECT_EQ(b->colour, 0xffffffu);
  PoolDelete(b);
}

// Runs construction with the first, second and so on up to the nineteenth allocation failing, so
// that the block, its area, or neither is refused. Status 6 must go together with a null area in
// both directions.
TEST_F(LayoutBlockTest, NoAreaMeansConstructionFailed) {
  bool failedArea = false;
  for (int32_t n = 1; n < 20; ++n) {
    PoolFailNthAllocation(PoolGlobals().ksPool, n);
    kwLayoutBlock* b = NewBlock();
    // Turned off again before the checks, so that the forced failure touches nothing but the
    // construction.
    PoolFailNthAllocation(PoolGlobals().ksPool, 0);
    // Here the block's own memory was refused, so there is no object whose status could be read.
    if (!b) continue;
    EXPECT_EQ(b->status == 6, b->area == nullptr) << "failing allocation " << n;
    failedArea = failedArea || b->status == 6;
    PoolDelete(b);
  }
  // Without this the loop could pass without ever having hit the area's allocation.
  EXPECT_TRUE(failedArea);
}

// Each row starts from a new block, with 100 at entry 1 and 0 elsewhere. A vote of 90 for entry 3
// squeezes the old 100 to 10. Lowering entry 1 by 50 leaves no other share to scale up, so the
// rest is spread: entry 1 ends at 12 and the other eleven entries hold the remaining 88.
// Confidence follows the winning type's share.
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
    // Index 12 lies past the end of the twelve percentages, so that row must not be used to read
    // the array.
    if (row.index < 12) {
      EXPECT_EQ(b->percent[row.index], row.atIndex) << row.name;
    }
    EXPECT_EQ(b->percent[1], row.atOne) << row.name;
    PoolDelete(b);
  }
}

// Factor 8 on the inclusive rows 2 to 4 and columns 1 to 9 gives top 2 * 8 = 16, bottom (4 + 1) *
// 8 = 40, left 8 and right (9 + 1) * 8 = 80. The unset pitch -3 is a marker, not a measure, so it
// becomes 0 and not -24.
TEST_F(LayoutBlockTest, ScaleMakesTheAreaExclusivePixels) {
  struct Row {
    const char* name;
    bool withPoints;
    int16_t pitch, scaledPitch;
  } rows[] = {
      {"baseline points scale the cross width", true, 5, 40},
      {"an unset cross width becomes 0", true, -3, 0},
      {"without points the cross width scales too", false, 5, 40},
      {"without points an unset cross width becomes 0", false, -3, 0},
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
      // One baseline takes two points, its ends, so the count is half the length of the array.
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
      // Points are positions, not inclusive edges: they are multiplied without the extra 1, so
      // column 9 becomes 72 and row 4 becomes 32. The point constructor takes the row first.
      EXPECT_EQ(b->baselinePoints[1].x, 72);
      EXPECT_EQ(b->baselinePoints[1].y, 32);
    }
    PoolDelete(b);
  }
}

TEST_F(LayoutBlockTest, LayoutDirectionAndSlantSign) {
  // The state keeps this pointer, not a copy of the steps; static storage keeps it valid after the
  // test body has ended.
  static const int16_t steps[] = {50, 150};
  LayoutRoutines().explicitSteps = steps;
  LayoutRoutines().explicitStepCount = 2;
  // With which at 1 the direction is the block's own, with 0 the opposite one, so a horizontal
  // block gives 1. The sign compares run and rise: -50 and -1 agree and give +1, while a zero in
  // either place gives 0.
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
    // The cutting state says the same.
    EXPECT_EQ(LayoutRoutines().CutAlongColumns, row.direction);
    EXPECT_EQ(LayoutRoutines().CutSlopeSign, row.sign);
    EXPECT_EQ(LayoutRoutines().CutStepTable, steps);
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

// The piece takes over the parameters saved from its source block, but its ink and density come
// from its own area. Source number 12 turns up as parentNumber and source type 3 as parentClass,
// while parentAttribute is handed on from the source's field of the same name.
TEST_F(LayoutBlockTest, CutPieceTakesTheSavedParameters) {
  PoolGlobals().lastPool = PoolGlobals().utilPool;
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupBilevel(20 * 8, 20 * 8, 300, 300, false), kStatusOk);
  RasterCells cells(20 * 20, 0);
  // Both cells lie in row 3, columns 4 and 5, within the piece's rows 2 to 4 and columns 3 to 6.
  // Their values 2 + 1 make the ink of 3, and 3 of 12 cells is 25 percent.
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
  // Saved after AdjustPercent, so that type 3 and its percentages are part of what the piece
  // receives.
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
  // The raster is local to this test, so the global state must let go of it before it goes out of
  // scope.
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


// The largest peak is left out of the mean: 9, 4, 6 gives (4 + 6) / 2 = 5, and a lone entry leaves
// nothing to average, hence 0.
TEST_F(LayoutBlockTest, PeakStatsOfLinesAndBands) {
  struct Row {
    const char* name;
    std::vector<int16_t> peaks;
    int16_t mean;
  } rows[] = {
      {"none", {}, 0}, {"one line", {7}, 0}, {"two lines: the smaller", {7, 3}, 3}, {"three", {9, 4, 6}, 5},
  };
  for (const Row& row : rows) {
    kwLayoutBlock* b = NewBlock();
    const int16_t n = int16_t(row.peaks.size());
    if (n > 0) {
      b->lines = new (PoolGlobals().ksPool) ProfilePeak[n];
      b->bands = new (PoolGlobals().ksPool) ProfilePeak[n];
      for (int16_t i = 0; i < n; ++i) {
        b->lines[i].peakValue = row.peaks[i];
        b->lines[i].start = int16_t(10 * i);
        b->lines[i].fallEnd = int16_t(10 * i + 8);
        // Copied before the edge marks are set below, so the bands have the same positions and
        // peaks as the lines but no marks.
        b->bands[i] = b->lines[i];
      }
      b->lines[0].atPageEdge = 1;
      b->lines[n - 1].atPageEdge = 1;
    }
    b->lineCount = b->bandCount = n;
    // Starting values that differ from the expected results: -1 shows that the mean is written
    // even without entries, and true shows that the flags are then left alone.
    int16_t mean = -1;
    bool first = true, last = true;
    GetLinePeakStats(b, 5, &mean, &first, &last);
    EXPECT_EQ(mean, row.mean) << row.name;
    if (n == 0) {
      EXPECT_TRUE(first);  // left as the caller set them
      EXPECT_TRUE(last);
    } else {
      EXPECT_TRUE(first) << row.name;
      // The last entry ends at 10 * (n - 1) + 8, which is 8 for a single line and so already
      // beyond the limit of 5.
      EXPECT_EQ(last, 10 * (n - 1) + 8 > 5) << row.name;
    }
    // The bands carry no edge marks: both flags false.
    GetBandPeakStats(b, 5, &mean, &first, &last);
    EXPECT_EQ(mean, row.mean) << row.name;
    if (n > 0) {
      EXPECT_FALSE(first);
      EXPECT_FALSE(last);
    }
    PoolDelete(b);
  }
}

// The two save slots are told apart by countH: 3 goes into the split slot, then 99 into the first
// one. Restoring from the split slot must still give 3 after the later save, and restoring from
// the first gives 99. The second block of the chain has no rectangles, yet receives the parameters
// as well.
TEST_F(LayoutBlockTest, SavedParametersGoToTheWholeChain) {
  kwLayoutBlock* block = NewBlock();
  block->number = 7;
  block->countG = 5;
  block->countH = 3;
  block->frameGroup = 2;
  kwLayoutBlock::AdjustPercent(block, 6, 80);
  kwLayoutBlock::SaveSplitParams(block);
  block->countH = 99;
  kwLayoutBlock::SaveParams(block);
  kwLayoutBlock* a = NewBlock();
  kwLayoutBlock* b = NewBlock();
  a->nextSibling = b;
  b->prevSibling = a;
  ASSERT_EQ(kwLayoutBlock::AddRect(a, kwRect(2, 5, 3, 9)), kStatusOk);
  kwLayoutBlock::RestoreSplitParams(a);
  for (kwLayoutBlock* p : {a, b}) {
    EXPECT_EQ(p->number, 7);
    EXPECT_EQ(p->type, 6);
    EXPECT_EQ(p->confidence, 80);
    EXPECT_EQ(p->countH, 3);
    EXPECT_EQ(p->countG, 0);  // not among the saved parameters
    EXPECT_EQ(p->frameGroup, 2);
  }
  // The block with rectangles is measured again.
  EXPECT_EQ(a->areaPixels, 4 * 7);
  EXPECT_TRUE(a->box.SameEdges(kwRect(2, 5, 3, 9)));
  EXPECT_EQ(a->thickness, 4);
  EXPECT_EQ(a->length, 7);
  kwLayoutBlock::RestoreParams(a);
  EXPECT_EQ(b->countH, 99);
  PoolDelete(a);
  PoolDelete(b);
  PoolDelete(block);
}

// The count is taken before the block is made, so the block, its area, the three nodes with their
// rectangles and areas, the line entries and the points must all be back in the pool for the
// numbers to match.
TEST_F(LayoutBlockTest, SubAreasAndLinesGoWithTheBlock) {
  Pool* pool = PoolGlobals().ksPool;
  const int32_t blocks = PoolBlockCount(pool);
  kwLayoutBlock* b = NewBlock();
  for (int i = 0; i < 3; ++i) {
    auto* node = static_cast<kwSubArea*>(PoolAlloc(sizeof(kwSubArea), 0, pool));
    ASSERT_NE(node, nullptr);
    // PoolAlloc hands out raw memory; the node is constructed in place so that its links start as
    // null.
    new (node) kwSubArea();
    node->rect = new (pool) kwRect(0, 1, 0, 1);
    node->area = NewArea(true);
    node->next = b->subAreas;
    if (b->subAreas) b->subAreas->prev = node;
    b->subAreas = node;
  }
  b->lines = new (pool) ProfilePeak[2];
  b->lineCount = 2;
  b->baselinePoints = NewPointArray(4);
  b->baselineCount = 2;
  PoolDelete(b);
  EXPECT_EQ(PoolBlockCount(pool), blocks);
}

// When both arrays exist, their presence is not enough: a greatest peak of 0 in either one gives
// 5. The peaks are set by hand on the block because arrays already there are not analysed again.
TEST_F(LayoutBlockTest, AnalyseLinesWithBothArraysGoesByTheirPeaks) {
  struct Row {
    int16_t linePeak, bandPeak;
    int32_t result;
  } rows[] = {{4, 6, 3}, {4, 0, 5}, {0, 6, 5}};
  for (const Row& row : rows) {
    kwLayoutBlock* b = NewBlock();
    b->lines = new (PoolGlobals().ksPool) ProfilePeak[1];
    b->bands = new (PoolGlobals().ksPool) ProfilePeak[1];
    b->lineCount = b->bandCount = 1;
    b->maxLinePeak = row.linePeak;
    b->maxBandPeak = row.bandPeak;
    EXPECT_EQ(kwLayoutBlock::AnalyseLines(b, 0, false), row.result);
    PoolDelete(b);
  }
}

}  // namespace
