// The page raster: the working raster of a page, cut into square cells of
// factor x factor pixels, each cell holding a small value (one for a
// black-and-white page, three for a colour page). The values are kept as
// summed-area tables that restart at every band of cell rows, so that the
// total over any rectangle of cells is a few lookups per band, and every
// stored sum stays within 16 bits. Page preparation fills the tables; the
// debug save writes the raster's ".blw" or ".clr" body.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/status.h"

// A band holds at most this many cells, so that its sums of values 0 to 7 stay within 16 bits.
constexpr int32_t kBandCells = 9362;
// The widest raster, in cells: one more column would leave no room for two rows in a band.
constexpr int32_t kMaxCellColumns = kBandCells / 2;
// Bytes of the name field.
constexpr int32_t kRasterNameBytes = 255;
// Entries of each statistics table.
constexpr int32_t kRasterTableEntries = 101;
// A short write of the debug file.
constexpr Status kStatusRasterWrite = 9017;

// The cell side f in pixels for a resolution in dpi: 8 up to 500 dpi; 16
// (fine) or 8 up to 600; 16 up to 800; 24 (fine) or 16 up to 1000; above,
// (r x 7 / 2032) x 8 (fine) or (r x 4 / 2032) x 8.
int16_t ChooseReductionFactor(int32_t resolution, bool fine);

// The statistics that page preparation keeps with the raster and the debug file carries.
struct kwRasterStatistics {
  int16_t lines[9];
  int16_t heights[kRasterTableEntries];
  int32_t firstCounts[kRasterTableEntries];
  int32_t secondCounts[kRasterTableEntries];
};

class kwPageRaster {
 public:
  // All zero, factor 8, bilevel, status -100, empty name; tables come later
  // from the pool current now.
  kwPageRaster();
  ~kwPageRaster() { FreeRuns(); }
  kwPageRaster(const kwPageRaster&) = delete;
  kwPageRaster& operator=(const kwPageRaster&) = delete;

  // The geometry from the page's size and resolution and zero-filled band
  // tables: the black ones (bilevel) or the three colour ones. 9019 for a
  // page smaller than one cell either way, wider than 4681 cells, without a
  // resolution, or with a size or resolution the 16-bit fields cannot hold;
  // 9011 when a table cannot be had (also in status; nothing is left
  // allocated). Tables set up before are freed first.
  Status SetupBilevel(int32_t pageHeight, int32_t pageWidth, int32_t xRes, int32_t yRes, bool fine);
  Status SetupColor(int32_t pageHeight, int32_t pageWidth, int32_t xRes, int32_t yRes, bool fine);
  // Frees the scratch line and every band table.
  void FreeRuns();

  // The total of the cells left..right, top..bottom (inclusive, in cells);
  // 0 for a rectangle that is empty or reaches outside the raster, or
  // without tables.
  int32_t CountInRect(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  int32_t CountInRectColour1(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  int32_t CountInRectColour2(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  int32_t CountInRectColour3(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  // The band of the tables that CountInBand reads; an index outside the bands selects none.
  void SelectBand(uint16_t* const* tables, int32_t band);
  // The same inside the selected band, rows counted within it; 0 outside the band or without one.
  int32_t CountInBand(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  // Cells to pixels: every member's edges times the factor, an inclusive
  // set's right and bottom first moved past their cells; the set becomes
  // exclusive. The first failing status of the set (9011).
  Status ScaleRectSet(kwRectSet& set) const;

  // The cell's own value: its total alone.
  int32_t CellValue(uint16_t* const* tables, int32_t column, int32_t row) const;
  // The band table and row in it of a cell row; null outside the raster.
  uint16_t* BandRow(uint16_t* const* tables, int32_t row) const;

  // The name part of a path: after the last "\", ":" or "/", up to the first "." or blank.
  static void GetFileStem(const char* path, char* out, size_t outSize);
  // The debug file body at the file's position, little-endian: the header
  // fields, the name, the statistics, then the cell lines. 9017 on a short write.
  Status WriteTo(std::FILE* file) const;
  // The cell lines: per cell row one line (bilevel) or three (colour), each
  // cell in four bits from the high end of little-endian 16-bit words;
  // values above 15 are written as 15.
  Status WriteCells(std::FILE* file) const;

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  Status status = kStatusOk;
  const uint16_t* currentBand = nullptr;
  int16_t currentBandRows = 0;
  int16_t xResolution = 0;
  int16_t yResolution = 0;
  int16_t height = 0;
  int16_t width = 0;
  int16_t cellColumns = 0;
  int16_t cellRows = 0;
  int16_t factor = 8;
  int16_t bandCount = 0;
  // Hundredths of a millimetre.
  int16_t cellHeight = 0;
  int16_t cellWidth = 0;
  int16_t reducedXResolution = 0;
  int16_t reducedYResolution = 0;
  int16_t bandRows = 0;
  int16_t* rowsInBand = nullptr;
  // One table per band: rowsInBand x cellColumns sums, row after row.
  uint16_t** black = nullptr;
  uint16_t** colour1 = nullptr;
  uint16_t** colour2 = nullptr;
  uint16_t** colour3 = nullptr;
  // Page preparation's scratch line (freed with the tables).
  uint8_t* lineBuffer = nullptr;
  char name[kRasterNameBytes + 1] = {};
  // The image the raster was made from (-1: none).
  int16_t sourceImage = -1;
  // The nine line statistics and the skew search's current line-height table
  // (heights) with its two running tables.
  kwRasterStatistics statistics = {};
  // The line heights of the best skew search across the page (horizontal
  // lines) and down it (vertical lines).
  int16_t horizontalHeights[kRasterTableEntries] = {};
  int16_t verticalHeights[kRasterTableEntries] = {};
  // The eight level counts page preparation gathers (zeroed at set-up) and
  // the level whose weighted count is largest.
  int32_t levelCounts[8] = {};
  int16_t mostFrequentLevel = 0;
  uint8_t bilevel = 1;

 private:
  Status Setup(int32_t pageHeight, int32_t pageWidth, int32_t xRes, int32_t yRes, bool fine, bool colour);
  uint16_t** MakeTables();
  void FreeTables(uint16_t**& tables);
  int32_t Count(uint16_t* const* tables, int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  Status WriteLine(std::FILE* file, uint16_t* const* tables, int32_t row, uint8_t* line) const;

  Pool* pool_;
};
