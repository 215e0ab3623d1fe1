// One boundary tile of the colour analysis: a tile that carries a colour
// edge, with a mark and a near flag per raster cell while its cells are
// given to the classes whose colours they show.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"

// Cell marks beside class ids.
constexpr int16_t kCellUnassigned = -1;
constexpr int16_t kCellPicture = -98;
constexpr int16_t kCellBackground = -99;
constexpr int16_t kCellDone = -999;

class BoundaryTile {
 public:
  BoundaryTile() = default;
  ~BoundaryTile();
  BoundaryTile(const BoundaryTile&) = delete;
  BoundaryTile& operator=(const BoundaryTile&) = delete;

  // Keeps the tile index and rows x columns cells: every mark -1, every near
  // flag 1. -100; 9019 for no cells or more than 16-bit counts hold; 9011
  // when a table cannot be had (nothing is left allocated).
  Status Init(int16_t tile, int32_t rows, int32_t columns);

  int16_t tileIndex = -1;
  // 0-15 by the sides the tile's own or neighbouring class lies on; -1 none.
  int16_t configuration = -1;
  int16_t cellCount = 0;
  // Per cell, row by row: -1 unassigned, a class id, -98 picture, -99 background, -999 moved.
  int16_t* marks = nullptr;
  // Per cell: 1 when its claim is a point claim, 0 for a line claim.
  uint8_t* nearFlags = nullptr;

 private:
  void Free();
};
