/*
 * Divides a page into square cells and answers how much any rectangle of cells holds, from running
 * sums that start afresh at each band of rows. Setup fixes the geometry and allocates zeroed
 * tables, which have to be filled before the counts mean anything. Count joins several bands,
 * while CountInBand works inside the one chosen beforehand with SelectBand. CellValue turns the
 * sums back into single values, and the debug output is built on it. The tables share one band
 * layout, so they are allocated, read and freed with the same bandCount and rowsInBand.
 */
#include "recognizer/image/pageraster.h"

#include <algorithm>
#include <cstring>

#include "recognizer/framework/wrap16.h"
#include "recognizer/image/pageworkservices.h"

namespace {

// Moves the caller's pointer past the two bytes, low byte first whatever the machine's own order.
// Values beyond 16 bits keep only their low half.
void PutInt16(uint8_t*& p, int32_t v) {
  uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
  *p++ = static_cast<uint8_t>(u & 0xFF);
  *p++ = static_cast<uint8_t>(u >> 8);
}

void PutInt32(uint8_t*& p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
}

bool WriteAll(std::FILE* file, const void* bytes, size_t n) { return std::fwrite(bytes, 1, n, file) == n; }

// Bytes of the header and statistics before the cell lines.
constexpr size_t kHeaderBytes = 1 + 11 * 2 + kRasterNameBytes;
// With 101 table entries this is 18 + 202 + 808 = 1028 bytes, after a header of 1 + 22 + 255 =
// 278. WriteTo's buffer is exactly the sum, 1306, so a field added there must be added here too.
constexpr size_t kStatisticsBytes = 9 * 2 + kRasterTableEntries * 2 + 2 * kRasterTableEntries * 4;

}  // namespace

int16_t ChooseReductionFactor(int32_t r, bool fine) {
  if (r <= 500) return 8;
  if (r <= 600) return fine ? 16 : 8;
  if (r <= 800) return 16;
  if (r <= 1000) return fine ? 24 : 16;
  // The division comes before the multiplication by 8 so that the factor stays a multiple of 8: at
  // 1200 dpi, fine gives 8400 / 2032 = 4, thus 32, and otherwise 4800 / 2032 = 2, thus 16.
  return static_cast<int16_t>(fine ? (r * 7 / 2032) * 8 : (r * 4 / 2032) * 8);
}

kwPageRaster::kwPageRaster() : pool_(PoolGlobals().lastPool) { RegisterImagePageWork(); }

Status kwPageRaster::SetupBilevel(int32_t pageHeight, int32_t pageWidth, int32_t xRes, int32_t yRes, bool fine) {
  return Setup(pageHeight, pageWidth, xRes, yRes, fine, false);
}

Status kwPageRaster::SetupColor(int32_t pageHeight, int32_t pageWidth, int32_t xRes, int32_t yRes, bool fine) {
  return Setup(pageHeight, pageWidth, xRes, yRes, fine, true);
}

Status kwPageRaster::Setup(int32_t pageHeight, int32_t pageWidth, int32_t xRes, int32_t yRes, bool fine,
                           bool colour) {
  // Must run before bandCount is cleared, because FreeTables uses the old count to find the old
  // band tables.
  FreeRuns();
  cellColumns = cellRows = bandCount = bandRows = 0;
  bilevel = colour ? 0 : 1;
  // Without a resolution the cell sizes would divide by zero.
  if (xRes <= 0 || yRes <= 0 || xRes > INT16_MAX || yRes > INT16_MAX) return RecordError(kStatusWrongObject);
  xResolution = static_cast<int16_t>(xRes);
  yResolution = static_cast<int16_t>(yRes);
  // The vertical resolution alone picks the factor, and both directions use it. Cells are
  // therefore square in pixels, but cellWidth and cellHeight differ when the two resolutions do.
  const int32_t f = ChooseReductionFactor(yRes, fine);
  factor = static_cast<int16_t>(f);
  // An inch is 2540 hundredths of a millimetre: 8 pixels at 300 dpi give 20320 / 300 = 67, rounded
  // down.
  cellHeight = static_cast<int16_t>(f * 2540 / yRes);
  cellWidth = static_cast<int16_t>(f * 2540 / xRes);
  reducedXResolution = static_cast<int16_t>(xRes / f);
  reducedYResolution = static_cast<int16_t>(yRes / f);
  // Pixels that do not fill a whole cell at the right and bottom are left out: a width of 2550 at
  // factor 8 gives 318 columns and drops 6 pixels.
  const int32_t columns = pageWidth / f, rows = pageHeight / f;
  if (columns <= 0 || rows <= 0) return RecordError(kStatusWrongObject);
  // A wider raster would leave bands of no rows.
  if (columns > kMaxCellColumns) return RecordError(kStatusWrongObject);
  if (pageHeight > INT16_MAX || pageWidth > INT16_MAX) return RecordError(kStatusWrongObject);
  height = static_cast<int16_t>(pageHeight);
  width = static_cast<int16_t>(pageWidth);
  cellColumns = static_cast<int16_t>(columns);
  cellRows = static_cast<int16_t>(rows);
  // The largest even number of rows that keeps a band within kBandCells. For 318 columns it is 2 x
  // (9362 / 636) = 28 rows, or 8904 cells, whose sum at value 7 is at most 62328. With 412 cell
  // rows that makes 15 bands.
  bandRows = static_cast<int16_t>(2 * (kBandCells / (2 * cellColumns)));
  bandCount = static_cast<int16_t>((cellRows + bandRows - 1) / bandRows);
  rowsInBand = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(bandCount), 0, pool_));
  if (!rowsInBand) {
    status = kStatusNoMemory;
    return RecordError(kStatusNoMemory);
  }
  for (int32_t b = 0; b < bandCount; ++b) rowsInBand[b] = bandRows;
  // The last band takes what remains, 412 - 14 x 28 = 20 rows in the same example. Count relies on
  // the bands before it being full.
  rowsInBand[bandCount - 1] = static_cast<int16_t>(cellRows - (bandCount - 1) * bandRows);
  bool made;
  if (colour) {
    colour1 = MakeTables();
    colour2 = MakeTables();
    colour3 = MakeTables();
    made = colour1 && colour2 && colour3;
  } else {
    black = MakeTables();
    made = black != nullptr;
  }
  // Some colour tables may exist when another could not be had, so all are released together.
  if (!made) {
    FreeRuns();
    status = kStatusNoMemory;
    return RecordError(kStatusNoMemory);
  }
  std::memset(levelCounts, 0, sizeof levelCounts);
  return kStatusOk;
}

uint16_t** kwPageRaster::MakeTables() {
  auto** tables = static_cast<uint16_t**>(PoolAlloc(sizeof(uint16_t*) * static_cast<size_t>(bandCount), 0, pool_));
  if (!tables) return nullptr;
  // Cleared first so that FreeTables can walk the whole array when a later band fails, without
  // meeting an unset pointer.
  for (int32_t b = 0; b < bandCount; ++b) tables[b] = nullptr;
  for (int32_t b = 0; b < bandCount; ++b) {
    const size_t cells = static_cast<size_t>(rowsInBand[b]) * static_cast<size_t>(cellColumns);
    tables[b] = static_cast<uint16_t*>(PoolAlloc(sizeof(uint16_t) * cells, 0, pool_));
    if (!tables[b]) {
      FreeTables(tables);
      return nullptr;
    }
    std::memset(tables[b], 0, sizeof(uint16_t) * cells);
  }
  return tables;
}

// Takes the pointer by reference to null it, which makes a second call harmless. bandCount must
// still be the one the tables were made with.
void kwPageRaster::FreeTables(uint16_t**& tables) {
  if (!tables) return;
  for (int32_t b = 0; b < bandCount; ++b) PoolFree(tables[b]);
  PoolFree(tables);
  tables = nullptr;
}

void kwPageRaster::FreeRuns() {
  PoolFree(lineBuffer);
  lineBuffer = nullptr;
  FreeTables(black);
  FreeTables(colour1);
  FreeTables(colour2);
  FreeTables(colour3);
  PoolFree(rowsInBand);
  rowsInBand = nullptr;
  // This points into a table just freed, so the selection is dropped with it.
  currentBand = nullptr;
  currentBandRows = 0;
}

int32_t kwPageRaster::Count(uint16_t* const* tables, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
  if (!tables || !rowsInBand || bandRows <= 0) return 0;
  if (x0 < 0 || x1 < x0 || x1 >= cellColumns || y0 < 0 || y1 < y0 || y1 >= cellRows) return 0;
  // A term outside its band's rows or left of the first column is 0.
  auto S = [&](int32_t band, int32_t row, int32_t col) -> int32_t {
    if (col < 0 || row < 0 || row >= rowsInBand[band]) return 0;
    return tables[band][static_cast<size_t>(row) * static_cast<size_t>(cellColumns) + static_cast<size_t>(col)];
  };
  const int32_t b0 = y0 / bandRows, b1 = y1 / bandRows;
  const int32_t r0 = y0 % bandRows, r1 = y1 % bandRows;
  const int32_t last = bandRows - 1;
  // Starts with the rows of the last band down to y1. The loop then adds the full height of each
  // earlier band from b0 on, and the final step takes off the rows of b0 above y0. With 28 rows a
  // band, rows 20 to 60 are rows 0 to 4 of band 2, plus bands 0 and 1 whole, less rows 0 to 19 of
  // band 0.
  int32_t result = S(b1, r1, x1) - S(b1, r1, x0 - 1);
  for (int32_t b = b0; b < b1; ++b) result += S(b, last, x1) - S(b, last, x0 - 1);
  if (r0 > 0) result -= S(b0, r0 - 1, x1) - S(b0, r0 - 1, x0 - 1);
  return result;
}

int32_t kwPageRaster::CountInRect(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  return Count(black, left, top, right, bottom);
}

int32_t kwPageRaster::CountInRectColour1(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  return Count(colour1, left, top, right, bottom);
}

int32_t kwPageRaster::CountInRectColour2(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  return Count(colour2, left, top, right, bottom);
}

int32_t kwPageRaster::CountInRectColour3(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  return Count(colour3, left, top, right, bottom);
}

void kwPageRaster::SelectBand(uint16_t* const* tables, int32_t band) {
  if (!tables || !rowsInBand || band < 0 || band >= bandCount) {
    currentBand = nullptr;
    currentBandRows = 0;
    return;
  }
  // Only borrowed: the selection holds until the tables are freed or another band is chosen.
  currentBand = tables[band];
  currentBandRows = rowsInBand[band];
}

int32_t kwPageRaster::CountInBand(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
  if (!currentBand) return 0;
  if (x0 < 0 || x1 < x0 || x1 >= cellColumns || y0 < 0 || y1 < y0 || y1 >= currentBandRows) return 0;
  auto T = [&](int32_t row, int32_t col) -> int32_t {
    if (row < 0 || col < 0) return 0;
    return currentBand[static_cast<size_t>(row) * static_cast<size_t>(cellColumns) + static_cast<size_t>(col)];
  };
  // The strips left of and above the rectangle are subtracted; their shared corner goes out twice,
  // so it is added back once.
  return T(y1, x1) - T(y1, x0 - 1) - T(y0 - 1, x1) + T(y0 - 1, x0 - 1);
}

uint16_t* kwPageRaster::BandRow(uint16_t* const* tables, int32_t row) const {
  if (!tables || !rowsInBand || bandRows <= 0 || row < 0 || row >= cellRows) return nullptr;
  // Rows follow one another in memory only within a band, so a caller must ask again when crossing
  // into the next.
  return tables[row / bandRows] + static_cast<size_t>(row % bandRows) * static_cast<size_t>(cellColumns);
}

int32_t kwPageRaster::CellValue(uint16_t* const* tables, int32_t column, int32_t row) const {
  if (!tables || !rowsInBand || bandRows <= 0 || column < 0 || column >= cellColumns || row < 0 || row >= cellRows)
    return 0;
  const uint16_t* here = BandRow(tables, row);
  // A band's first row has nothing above it to subtract, since the sums restart there.
  const uint16_t* above = row % bandRows > 0 ? here - cellColumns : nullptr;
  // In 16 bits, as the sums are kept: the value stays right when a sum wrapped.
  uint32_t v = here[column];
  if (column > 0) v -= here[column - 1];
  if (above) {
    v -= above[column];
    if (column > 0) v += above[column - 1];
  }
  // If the true sums are 65533 and 65540, the second is stored as 4, and 4 - 65533 cut to 16 bits
  // is still 7.
  return static_cast<uint16_t>(v);
}

Status kwPageRaster::ScaleRectSet(kwRectSet& set) const {
  const bool inclusive = set.IsInclusive();
  set.SetInclusive(false);
  // An inclusive right edge of 4 at factor 8 becomes (4 + 1) x 8 = 40, the same as an exclusive
  // edge of 5.
  const int32_t k = inclusive ? 1 : 0;
  const int32_t f = factor;
  // The members first: moving one relinks it in the set's order.
  size_t count = 0;
  for (const kwSkipList::Node* n = set.FirstNode(); n != set.EndNode(); n = n->forward[0]) ++count;
  if (count == 0) {
    set.Recompute();
    return kStatusOk;
  }
  auto** members = static_cast<kwRect**>(PoolAlloc(sizeof(kwRect*) * count, 0, PoolGlobals().utilPool));
  if (!members) return RecordError(kStatusNoMemory);
  size_t i = 0;
  for (const kwSkipList::Node* n = set.FirstNode(); n != set.EndNode(); n = n->forward[0])
    members[i++] = static_cast<kwRect*>(n->object);
  Status result = kStatusOk;
  for (size_t j = count; j-- > 0;) {
    kwRect* r = members[j];
    Status s = set.SetEdges(r, Wrap16(r->top * f), Wrap16((r->bottom + k) * f), Wrap16(r->left * f),
                            Wrap16((r->right + k) * f));
    // A failure does not stop the loop: the remaining members are still scaled, and the first
    // error is the one returned.
    if (s != kStatusOk && result == kStatusOk) result = s;
  }
  PoolFree(members);
  set.Recompute();
  return result;
}

void kwPageRaster::GetFileStem(const char* path, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = '\0';
  if (!path) return;
  const char* start = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == ':' || *p == '/') start = p + 1;
  size_t n = 0;
  // Stops at the first dot, not the last, and leaves room for the terminator: "scans/page.01.tif"
  // gives "page". Longer names are cut to outSize - 1 characters.
  while (start[n] && start[n] != '.' && start[n] != ' ' && n + 1 < outSize) {
    out[n] = start[n];
    ++n;
  }
  out[n] = '\0';
}

Status kwPageRaster::WriteTo(std::FILE* file) const {
  if (!file) return RecordError(kStatusRasterWrite);
  uint8_t header[kHeaderBytes + kStatisticsBytes];
  uint8_t* p = header;
  *p++ = bilevel;
  for (int16_t v : {height, width, xResolution, yResolution, cellColumns, cellRows, factor, bandCount, cellHeight,
                    cellWidth, bandRows})
    PutInt16(p, v);
  // Copies the whole fixed field, whatever the name's length; the array's extra last byte stays
  // out of the file.
  std::memcpy(p, name, kRasterNameBytes);
  p += kRasterNameBytes;
  for (int16_t v : statistics.lines) PutInt16(p, v);
  for (int16_t v : statistics.heights) PutInt16(p, v);
  for (int32_t v : statistics.firstCounts) PutInt32(p, v);
  for (int32_t v : statistics.secondCounts) PutInt32(p, v);
  if (!WriteAll(file, header, sizeof header)) return RecordError(kStatusRasterWrite);
  return WriteCells(file);
}

Status kwPageRaster::WriteLine(std::FILE* file, uint16_t* const* tables, int32_t row, uint8_t* line) const {
  const int32_t words = (cellColumns + 3) / 4;
  for (int32_t k = 0; k < words; ++k) {
    uint32_t word = 0;
    for (int32_t j = 0; j < 4; ++j) {
      const int32_t column = 4 * k + j;
      if (column >= cellColumns) break;
      // Four bits a cell: larger values are written as 15.
      const uint32_t v = static_cast<uint32_t>(std::min(CellValue(tables, column, row), 15));
      // The first cell goes into the top four bits, and the low byte is written first: cells 1, 2,
      // 3, 4 make 0x1234, stored as 34 12. Places past the last column stay zero.
      word |= v << (12 - 4 * j);
    }
    line[2 * k] = static_cast<uint8_t>(word & 0xFF);
    line[2 * k + 1] = static_cast<uint8_t>(word >> 8);
  }
  if (!WriteAll(file, line, static_cast<size_t>(words) * 2)) return RecordError(kStatusRasterWrite);
  return kStatusOk;
}

Status kwPageRaster::WriteCells(std::FILE* file) const {
  if (!file) return RecordError(kStatusRasterWrite);
  const int32_t words = (cellColumns + 3) / 4;
  if (words <= 0) return kStatusOk;
  // One line buffer serves every row; WriteLine needs two bytes for each group of up to four
  // cells.
  auto* line = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(words) * 2, 0, PoolGlobals().utilPool));
  if (!line) return RecordError(kStatusNoMemory);
  Status s = kStatusOk;
  for (int32_t row = 0; row < cellRows && s == kStatusOk; ++row) {
    if (bilevel) {
      s = WriteLine(file, black, row, line);
    } else {
      // The three colour lines of a row stand together in the file, and after a failed write the
      // rest are skipped so that its status is kept.
      for (uint16_t* const* tables : {colour1, colour2, colour3})
        if (s == kStatusOk) s = WriteLine(file, tables, row, line);
    }
  }
  PoolFree(line);
  return s;
}
