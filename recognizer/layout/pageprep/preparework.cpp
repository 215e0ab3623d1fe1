/*
 * Fills a page's raster from an image: Build sets the raster up and hands it to the page,
 * FillTables adds one cell row after another, and isolated faint cells of a black raster are taken
 * out last. For a cell row, NextTableRow picks the table rows, AddBlackCellRow or AddColourCellRow
 * gathers raw values in them, and QuantizeRow turns these into levels and then running sums. The
 * position in the bands is kept in members between calls, so cell rows have to be added once each,
 * from the top down.
 */
#include "recognizer/layout/pageprep/preparework.h"

#include <cstdio>
#include <cstring>

#include "recognizer/framework/userstop.h"
#include "recognizer/image/bitmapcache.h"

namespace {

// The number of set bits of every byte.
struct BitCounts {
  uint8_t of[256];
  BitCounts() {
    for (int32_t b = 0; b < 256; ++b) {
      int32_t n = 0;
      for (int32_t v = b; v; v >>= 1) n += v & 1;
      of[b] = static_cast<uint8_t>(n);
    }
  }
};

const uint8_t* BitTable() {
  static const BitCounts table;
  return table.of;
}

// The name a raster of a page without image carries.
constexpr const char* kNoImageName = "C:\\temp.tif";

}  // namespace

uint16_t** kwPrepareWork::Tables(int32_t which) const {
  if (!raster) return nullptr;
  if (black) return raster->black;
  return which == 0 ? raster->colour1 : which == 1 ? raster->colour2 : raster->colour3;
}

void kwPrepareWork::SetLevelLimits() {
  const int32_t f = raster->factor;
  const int32_t area = f * f;
  // For 8 x 8 cells the black limits are 0, 10, 21, 31, 42, 52, 63 and the colour limits 8, 16,
  // 24, 32, 40, 48, 56. A black cell is therefore level 0 only without a black pixel, while a
  // colour cell with a raw value of 8 is still level 0.
  for (int32_t c = 0; c < 7; ++c)
    levelLimits[c] = static_cast<int16_t>(black ? (area - 1) * c / 6 : ((c + 1) * area + 4) / 8);
  levelLimits[7] = static_cast<int16_t>(area);
}

int32_t kwPrepareWork::LevelOf(int32_t v) const {
  if (v <= levelLimits[0]) return 0;
  if (v > levelLimits[6]) return 7;
  for (int32_t c = 1; c <= 6; ++c)
    if (v <= levelLimits[c]) return c;
  return 7;
}

Status kwPrepareWork::Build(kwPageBBO* page, BitmapHandle source, bool blackRaster, bool coarse) {
  status = kStatusOk;
  image = source;
  black = blackRaster;
  if (!page) return status = RecordError(kStatusWrongObject);
  kwBitmapInfo info;
  Status s = BGetInfo(source, &info);
  if (s != kStatusOk) return status = s;
  page->Position().bottom = info.rect.bottom;
  page->Position().right = info.rect.right;
  rowLength = static_cast<int16_t>(info.rowBytes);
  imageTop_ = info.rect.top;

  // The raster and its tables go with the page.
  if (black)
    page->SetBlackRaster(nullptr);
  else
    page->SetColourRaster(nullptr);
  Pool* pool = PoolGlobals().bboPool;
  Pool* saved = PoolGlobals().lastPool;
  // lastPool names the page objects' pool just while the raster is constructed. It is put back
  // before the null check, so a failed allocation leaves it as it was.
  PoolGlobals().lastPool = pool;
  raster = new (pool) kwPageRaster();
  PoolGlobals().lastPool = saved;
  if (!raster) return status = RecordError(kStatusNoMemory);
  // The page takes the raster before the setup, so the early returns below have nothing to free.
  if (black)
    page->SetBlackRaster(raster);
  else
    page->SetColourRaster(raster);

  const kwImageHandle loaded = page->GetResolution(kScannedImage);
  const char* name = loaded > 0 ? BGetFileName(loaded) : kNoImageName;
  std::snprintf(raster->name, sizeof raster->name, "%s", name ? name : "");
  raster->sourceImage = source;

  const int32_t h = info.rect.bottom - info.rect.top, w = info.rect.right - info.rect.left;
  s = black ? raster->SetupBilevel(h, w, info.xResolution, info.yResolution, coarse)
            : raster->SetupColor(h, w, info.xResolution, info.yResolution, true);
  if (s != kStatusOk) return status = s;

  SetLevelLimits();
  // Serves as the row above at the top of a band, so that QuantizeRow needs no special case there.
  zeroRow = static_cast<uint16_t*>(
      PoolAlloc(sizeof(uint16_t) * static_cast<size_t>(raster->cellColumns), 0, PoolGlobals().ksPool));
  if (!zeroRow) return status = RecordError(kStatusNoMemory);
  std::memset(zeroRow, 0, sizeof(uint16_t) * static_cast<size_t>(raster->cellColumns));
  band = 0;
  newBand = true;
  // A cell covers whole bytes of a 1-bit row (factor 16 gives 2), which lets black pixels be
  // counted by byte lookup.
  bytesPerCell = static_cast<int16_t>(raster->factor / 8);
  bitTable = BitTable();

  s = FillTables();
  if (s == kStatusOk && black) {
    specks = static_cast<kwSpeckList*>(PoolAlloc(sizeof(kwSpeckList), 0, PoolGlobals().ksPool));
    if (!specks) {
      s = RecordError(kStatusNoMemory);
    } else {
      specks->count = 0;
      // The search needs finished tables, as it also looks at the row below a cell. It lists the
      // specks before any is subtracted from the sums it reads.
      FindSpecks();
      for (int32_t i = 0; i < specks->count; ++i) {
        const kwSpeck& k = specks->entries[i];
        RemoveSpeck(k.band, k.row, k.column, k.level);
      }
      PoolFree(specks);
      specks = nullptr;
    }
  }
  PoolFree(zeroRow);
  zeroRow = nullptr;
  return status = s;
}

Status kwPrepareWork::FillTables() {
  Status s = BLock(image, false);
  if (s != kStatusOk) return s;
  kwBitmapInfo info;
  s = BGetInfo(image, &info);
  if (s == kStatusOk) s = BSetWindow(image, &info.rect, false, true);
  // Errors and stops end the loop through s instead of returning, so BUnlock is reached whenever
  // BLock succeeded. The level counts are scaled only after a complete fill.
  for (int32_t r = 0; s == kStatusOk && r < raster->cellRows; ++r) {
    s = black ? AddBlackCellRow(r * raster->factor) : AddColourCellRow(r * raster->factor);
    if (s == kStatusOk && CheckUserStop(true)) s = RecordError(kStatusUserStop);
  }
  BUnlock(image);
  if (s != kStatusOk) return s;
  ScaleLevelCounts();
  return kStatusOk;
}

void kwPrepareWork::ScaleLevelCounts() {
  // Each count per unit of its level's width of raw values, so that wide and
  // narrow levels compare.
  int32_t* counts = raster->levelCounts;
  counts[0] *= 10;
  for (int32_t c = 1; c < 8; ++c) {
    const int64_t w = levelLimits[c] - levelLimits[c - 1];
    // This is 10 x count / width, rounded: 5 cells in a level 11 values wide give (100 + 11) / 22
    // = 5. A level of width 0 keeps its plain count, which avoids a division by zero.
    if (w > 0) counts[c] = static_cast<int32_t>((20 * int64_t{counts[c]} + w) / (2 * w));
  }
  int32_t most = 0;
  // The strict comparison lets the lower level win a tie.
  for (int32_t c = 1; c < 8; ++c)
    if (counts[c] > counts[most]) most = c;
  raster->mostFrequentLevel = static_cast<int16_t>(most);
}

Status kwPrepareWork::NextTableRow() {
  const int32_t n = TableCount();
  if (newBand) {
    if (band >= raster->bandCount) return RecordError(kStatusWrongObject);
    for (int32_t t = 0; t < n; ++t) {
      currentRows[t] = Tables(t)[band];
      // Sums start afresh in each band: its first row is added to zeros, not to the last row of
      // the band before.
      aboveRows[t] = zeroRow;
    }
    rowsDone = 0;
    rowsInBand = raster->rowsInBand[band];
    newBand = false;
  } else {
    for (int32_t t = 0; t < n; ++t) {
      aboveRows[t] = currentRows[t];
      currentRows[t] += raster->cellColumns;
    }
  }
  // When a band's last row is handed out, band already moves on, but the row pointers stay valid
  // for the caller until the next call.
  if (++rowsDone >= rowsInBand) {
    newBand = true;
    ++band;
  }
  return kStatusOk;
}

Status kwPrepareWork::AddBlackCellRow(int32_t firstRow) {
  Status s = NextTableRow();
  if (s != kStatusOk) return s;
  uint16_t* current = currentRows[0];
  const int32_t columns = raster->cellColumns;
  std::memset(current, 0, sizeof(uint16_t) * static_cast<size_t>(columns));
  for (int32_t i = 0; i < raster->factor; ++i) {
    const uint8_t* pixels = BGetWindowRow(image, imageTop_ + firstRow + i);
    if (!pixels) return RecordError(kStatusNoMemory);
    for (int32_t x = 0; x < columns; ++x) {
      int32_t sum = current[x];
      for (int32_t b = 0; b < bytesPerCell; ++b) {
        const int32_t at = x * bytesPerCell + b;
        // A cell that reaches past the bytes of the image row gets nothing for the part outside,
        // as if it were white.
        if (at >= rowLength) break;
        sum += bitTable[pixels[at]];
      }
      current[x] = static_cast<uint16_t>(sum);
    }
  }
  QuantizeRow(current, aboveRows[0]);
  return kStatusOk;
}

Status kwPrepareWork::AddColourCellRow(int32_t firstRow) {
  Status s = NextTableRow();
  if (s != kStatusOk) return s;
  const int32_t columns = raster->cellColumns;
  const int32_t f = raster->factor;
  for (int32_t t = 0; t < 3; ++t) std::memset(currentRows[t], 0, sizeof(uint16_t) * static_cast<size_t>(columns));
  for (int32_t i = 0; i < f; ++i) {
    const uint8_t* pixels = BGetRow(image, imageTop_ + firstRow + i);
    if (!pixels) return RecordError(kStatusNoMemory);
    for (int32_t x = 0; x < columns; ++x) {
      // With f = 8 and a channel value of 128, one pixel row sums to 1024 and adds (2048 + 255) /
      // 510 = 4; eight rows make 32, which is level 3. Full brightness makes 64, the cell's area.
      int32_t sums[3] = {0, 0, 0};
      const uint8_t* p = pixels + static_cast<size_t>(3) * static_cast<size_t>(x * f);
      for (int32_t k = 0; k < f; ++k, p += 3)
        for (int32_t c = 0; c < 3; ++c) sums[c] += p[c];
      // Each pixel row adds its share of the cell's brightness, rounded.
      for (int32_t c = 0; c < 3; ++c)
        currentRows[c][x] = static_cast<uint16_t>(currentRows[c][x] + (2 * sums[c] + 255) / 510);
    }
  }
  for (int32_t t = 0; t < 3; ++t) QuantizeRow(currentRows[t], aboveRows[t]);
  return kStatusOk;
}

void kwPrepareWork::QuantizeRow(uint16_t* current, const uint16_t* above) {
  uint32_t s = 0;
  for (int32_t x = 0; x < raster->cellColumns; ++x) {
    const int32_t level = LevelOf(current[x]);
    ++raster->levelCounts[level];
    s += static_cast<uint32_t>(level);
    // The raw value is replaced by the sum of levels from the band's top left corner to this cell.
    // Levels 2 and 3 below entries 5 and 9 give 5 + 2 = 7 and 9 + 5 = 14.
    current[x] = static_cast<uint16_t>(above[x] + s);
  }
}

void kwPrepareWork::FindSpecks() {
  const int32_t columns = raster->cellColumns, rows = raster->cellRows;
  auto ink = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return raster->CountInRect(x0, y0, x1, y1) > 0; };
  for (int32_t y = 0; y < rows && specks->count < kSpeckLimit; ++y) {
    if (!ink(0, y, columns - 1, y)) continue;
    const int32_t bandIndex = y / raster->bandRows;
    for (int32_t x = 0; x < columns && specks->count < kSpeckLimit; ++x) {
      const int32_t v = raster->CellValue(raster->black, x, y);
      if (v == 0) continue;
      if (v > 3) {
        ++x;  // its right neighbour touches ink
        continue;
      }
      if (x > 0 && ink(x - 1, y, x - 1, y)) continue;
      // Two inked cells side by side rule each other out, so the right one is skipped as well.
      if (x + 1 < columns && ink(x + 1, y, x + 1, y)) {
        ++x;
        continue;
      }
      // The span takes in the diagonal neighbours and is cut off at the page's edges.
      const int32_t left = x > 0 ? x - 1 : 0, right = x + 1 < columns ? x + 1 : columns - 1;
      if (y > 0 && ink(left, y - 1, right, y - 1)) continue;
      if (y + 1 < rows && ink(left, y + 1, right, y + 1)) continue;
      kwSpeck& k = specks->entries[specks->count++];
      k.band = static_cast<int16_t>(bandIndex);
      // The row is counted within its band, as RemoveSpeck expects: with 100 rows to a band, y =
      // 130 is row 30 of band 1.
      k.row = static_cast<int16_t>(y - bandIndex * raster->bandRows);
      k.column = static_cast<int16_t>(x);
      k.level = static_cast<int16_t>(v);
    }
  }
}

void kwPrepareWork::RemoveSpeck(int32_t bandIndex, int32_t row, int32_t column, int32_t level) {
  if (!raster || !raster->black || bandIndex < 0 || bandIndex >= raster->bandCount) return;
  const int32_t columns = raster->cellColumns;
  uint16_t* table = raster->black[bandIndex];
  // The entries from the speck's row down and from its column to the right are those whose sums
  // include it, so its level comes off each of them. Other bands have sums of their own and need
  // no change.
  for (int32_t r = row; r < raster->rowsInBand[bandIndex]; ++r)
    for (int32_t x = column; x < columns; ++x) {
      uint16_t& e = table[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(x)];
      e = static_cast<uint16_t>(e - level);
    }
}
