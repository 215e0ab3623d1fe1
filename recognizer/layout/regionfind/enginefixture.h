// Test fixture of the region engine: a working raster whose cells the test
// paints, the engine set up on it as a run sets it up, and blocks made from
// rectangles.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "recognizer/framework/pools.h"
#include "recognizer/image/rasterfixture.h"
#include "recognizer/layout/regionfind/blockprofile.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/testks/recenv.h"

class EngineTest : public RecTest {
 protected:
  // A raster of rows x columns cells, text statistics as a 300 dpi page of
  // about 12 point text in 8-pixel cells.
  void StartEngine(int32_t rows, int32_t columns) {
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
    ASSERT_EQ(raster_.SetupBilevel(rows * 8, columns * 8, 300, 300, false), kStatusOk);
    cells_.assign(static_cast<size_t>(rows) * columns, 0);
    int16_t* s = raster_.statistics.lines;
    const int16_t stats[9] = {3, 6, 5, 25, 3, 10, 20, 80, 0};
    for (int i = 0; i < 9; ++i) s[i] = stats[i];
    Refill();
    ResetEngineState();
    ASSERT_EQ(AllocateEngine(), 3);
    ASSERT_EQ(SetupEnginePage(&raster_), 3);
  }
  void TearDown() override {
    FreeList(PendingList());
    FreeList(DoneList());
    FreeEngine();
    raster_.FreeRuns();
    RecTest::TearDown();
  }
  static void FreeList(kwLayoutBlock** list) {
    while (*list) {
      kwLayoutBlock* next = (*list)->next;
      FreeGroup((*list)->nextSibling);
      PoolDelete(*list);
      *list = next;
    }
  }
  static void FreeGroup(kwLayoutBlock* b) {
    while (b) {
      kwLayoutBlock* next = b->nextSibling;
      PoolDelete(b);
      b = next;
    }
  }

 public:
  // Cells top..bottom, left..right (inclusive) set to value.
  void Paint(int32_t top, int32_t bottom, int32_t left, int32_t right, int32_t value = 1) {
    for (int32_t y = top; y <= bottom; ++y)
      for (int32_t x = left; x <= right; ++x) cells_[static_cast<size_t>(y) * raster_.cellColumns + x] = value;
  }
  void Refill() { FillRasterTables(raster_, raster_.black, cells_); }
  // The tables filled again and the engine's page set up anew, so that no
  // profile of the old ink stays cached.
  void Repaint() {
    Refill();
    ASSERT_EQ(SetupEnginePage(&raster_), 3);
  }
  // A block whose inclusive area holds the rectangles (top, bottom, left, right).
  static kwLayoutBlock* Block(std::initializer_list<kwRect> rects) {
    auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
    for (const kwRect& r : rects) b->area->AddCopy(r);
    return b;
  }
  kwBlockProfile& Profile() { return *RegionEngine().profile; }

 protected:
  kwPageRaster raster_;
  RasterCells cells_;
};
