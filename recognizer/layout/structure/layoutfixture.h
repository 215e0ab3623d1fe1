// Test fixture of the layout routines: the pools, a working raster inked
// where given, and blocks over rectangles.
#pragma once
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/image/rasterfixture.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/testks/recenv.h"

class LayoutTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
    PoolGlobals().lastPool = PoolGlobals().utilPool;
  }
  void TearDown() override {
    LayoutRoutines().raster = nullptr;
    if (rasterMade_) raster_.FreeRuns();
    rasterMade_ = false;
    RecTest::TearDown();
  }
  // A working raster of side x side cells, black where given; the layout
  // routines read it.
  void Ink(const std::vector<kwRect>& inked, int side = 100) {
    if (rasterMade_) raster_.FreeRuns();
    ASSERT_EQ(raster_.SetupBilevel(side * 8, side * 8, 300, 300, false), kStatusOk);
    rasterMade_ = true;
    RasterCells cells(static_cast<size_t>(side) * side, 0);
    for (const kwRect& r : inked)
      for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) cells[size_t(y) * side + x] = 1;
    FillRasterTables(raster_, raster_.black, cells);
    LayoutRoutines().raster = &raster_;
  }
  // A block over the rectangle, of the type (100 %), its box measured.
  static kwLayoutBlock* BlockOver(const kwRect& box, int32_t type = 1) {
    auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
    EXPECT_EQ(kwLayoutBlock::AddRect(b, box), kStatusOk);
    if (type != 1) kwLayoutBlock::AdjustPercent(b, type, 100);
    MeasureBlockExtent(b, false);
    return b;
  }
  // Destroys every block of the list.
  static void DropList(kwLayoutBlock** list) {
    while (*list) {
      kwLayoutBlock* next = (*list)->next;
      PoolDelete(*list);
      *list = next;
    }
  }
  kwPageRaster raster_;
  bool rasterMade_ = false;
};
