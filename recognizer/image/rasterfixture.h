// Test fixture of the page raster: band tables filled from one value per
// cell, as page preparation fills them, and a brute-force total to judge
// the tables' lookups by.
#pragma once
#include <cstdint>
#include <vector>

#include "recognizer/image/pageraster.h"

// Cell values row after row, cellColumns to a row.
using RasterCells = std::vector<int32_t>;

// The summed-area tables of the values, restarting at every band (sums kept in 16 bits).
inline void FillRasterTables(kwPageRaster& raster, uint16_t** tables, const RasterCells& cells) {
  const int32_t columns = raster.cellColumns;
  for (int32_t row = 0; row < raster.cellRows; ++row) {
    uint16_t* here = raster.BandRow(tables, row);
    const uint16_t* above = row % raster.bandRows > 0 ? here - columns : nullptr;
    uint32_t rowSum = 0;
    for (int32_t x = 0; x < columns; ++x) {
      rowSum += static_cast<uint32_t>(cells[static_cast<size_t>(row) * columns + x]);
      here[x] = static_cast<uint16_t>(rowSum + (above ? above[x] : 0u));
    }
  }
}

// The total of the cells left..right, top..bottom, each cell read on its own.
inline int32_t BruteCount(const kwPageRaster& raster, const RasterCells& cells, int32_t left, int32_t top,
                          int32_t right, int32_t bottom) {
  int32_t sum = 0;
  for (int32_t y = top; y <= bottom; ++y)
    for (int32_t x = left; x <= right; ++x) sum += cells[static_cast<size_t>(y) * raster.cellColumns + x];
  return sum;
}
