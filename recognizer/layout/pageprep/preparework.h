// The work record of page preparation that fills a page's working raster
// from its image: the black raster of a 1-bit page (a cell's level is how
// much of it is black) or the colour raster of a 24-bit page (three levels,
// how bright the cell is in each channel), cleared of isolated specks, with
// the raster's level counts.
#pragma once
#include <cstdint>

#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/image/pageraster.h"

// The speck list holds room for this many entries and uses one fewer.
constexpr int32_t kSpeckRoom = 1000;
constexpr int32_t kSpeckLimit = 999;

// One speck: a cell of level 1 to 3 without ink around it.
struct kwSpeck {
  int16_t band = 0;
  int16_t row = 0;
  int16_t column = 0;
  int16_t level = 0;
};

struct kwSpeckList {
  int32_t count = 0;
  kwSpeck entries[kSpeckRoom];
};

class kwPrepareWork {
 public:
  kwPrepareWork() = default;
  ~kwPrepareWork() = default;
  kwPrepareWork(const kwPrepareWork&) = delete;
  kwPrepareWork& operator=(const kwPrepareWork&) = delete;

  // Makes and fills the page's black raster (black set) or colour raster
  // from the image, replacing the page's raster of that kind; the result is
  // in status and returned. The page keeps the new raster whatever the
  // result (partly filled after a failure).
  Status Build(kwPageBBO* page, BitmapHandle image, bool black, bool coarse);

  // The steps of Build.
  Status FillTables();
  Status AddBlackCellRow(int32_t firstRow);
  Status AddColourCellRow(int32_t firstRow);
  Status NextTableRow();
  void QuantizeRow(uint16_t* current, const uint16_t* above);
  void FindSpecks();
  void RemoveSpeck(int32_t band, int32_t row, int32_t column, int32_t level);
  // A raw cell value turned into its level 0-7 by the level limits.
  int32_t LevelOf(int32_t value) const;

  static void* operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().ksPool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }

  Status status = kStatusOk;
  kwPageRaster* raster = nullptr;
  BitmapHandle image = -1;
  bool black = true;
  int16_t bytesPerCell = 1;
  int16_t rowLength = 0;
  bool newBand = true;
  int16_t band = 0;
  // T0 to T7; T7 is the cell's area.
  int16_t levelLimits[8] = {};
  const uint8_t* bitTable = nullptr;
  uint16_t* zeroRow = nullptr;
  // The black table's rows (index 0) or the three colour tables' rows.
  uint16_t* currentRows[3] = {};
  uint16_t* aboveRows[3] = {};
  int16_t rowsDone = 0;
  int16_t rowsInBand = 0;
  // Made and freed by Build.
  kwSpeckList* specks = nullptr;

 private:
  void SetLevelLimits();
  void ScaleLevelCounts();
  // The tables being filled: the black one or the three colour ones.
  uint16_t** Tables(int32_t which) const;
  int32_t TableCount() const { return black ? 1 : 3; }
  // Pixel rows of the image start here.
  int32_t imageTop_ = 0;
};
