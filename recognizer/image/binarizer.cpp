// The binarizer: the whole page by threshold, or cluster by cluster over
// the raster's cells.
#include "recognizer/image/binarizer.h"

#include <cstring>

#include "recognizer/framework/userstop.h"
#include "recognizer/image/colorgeometry.h"
#include "recognizer/image/pagebinarize.h"

namespace {

// A cluster's paper this close to the page background (largest component
// difference) is the page's own paper.
constexpr int32_t kPaperReach = 28;

// The two-coloured cluster on the page's paper: its first colour nearest the
// background, within kPaperReach; the wider pair among equals. None when no
// cluster's paper is the page's.
const ColorCluster* PaperCluster(const ColorAnalysisData& analysis) {
  const ColorCluster* best = nullptr;
  int32_t bestDifference = kPaperReach + 1;
  int32_t bestGap = -1;
  for (const ColorCluster* c = analysis.twoColourClusters; c; c = c->next) {
    if (!c->area) continue;
    int32_t difference = ColorMaxDifference(c->first, analysis.background);
    int32_t gap = ColorMaxDifference(c->first, c->second);
    // Among equal differences the wider gap wins: gaps of 60 and 90 choose 90 in either order. On
    // a full tie the earlier cluster in the list stays.
    if (difference < bestDifference || (difference == bestDifference && gap > bestGap)) {
      best = c;
      bestDifference = difference;
      bestGap = gap;
    }
  }
  return best;
}

// The cells of one member of an area, clipped to the raster: rows top to
// bottom - 1, columns left to right - 1. False when nothing is left.
bool ClippedCells(const kwRect& cells, bool inclusive, const kwPageRaster& raster, int32_t* top, int32_t* bottom,
                  int32_t* left, int32_t* right) {
  // An inclusive rectangle holds its right and bottom cells, so 1 is added to get the exclusive
  // end before clipping: columns 3 to 5 in a raster of 5 columns become left 3, right 5, that is
  // cells 3 and 4.
  int32_t more = inclusive ? 1 : 0;
  *left = cells.left < 0 ? 0 : cells.left;
  *right = cells.right + more > raster.cellColumns ? raster.cellColumns : cells.right + more;
  *top = cells.top < 0 ? 0 : cells.top;
  *bottom = cells.bottom + more > raster.cellRows ? raster.cellRows : cells.bottom + more;
  return *left < *right && *top < *bottom;
}

}  // namespace

kwBinarizer::kwBinarizer(BitmapHandle p, kwPageRaster* r) : raster(r), page(p) {}

Status kwBinarizer::MakeBilevel(BitmapHandle* out, int32_t option) { return BinarizePageImage(page, out, false, option); }

// AllocateBuffers calls this first and again when an allocation fails, so the pointers are cleared
// here to keep a later call from freeing them twice. The palette is left alone.
void kwBinarizer::ReleaseBuffers() {
  PoolFree(outRows);
  PoolFree(srcRows);
  PoolFree(srcRowAddresses);
  PoolFree(paletteClass);
  outRows = srcRows = paletteClass = nullptr;
  srcRowAddresses = nullptr;
}

Status kwBinarizer::AllocateBuffers() {
  ReleaseBuffers();
  if (!raster) return RecordError(kStatusWrongObject);
  kwBitmapInfo info;
  Status st = BGetInfo(page, &info);
  if (st != kStatusOk) return st;
  depth = info.depth;
  // The palette is fetched once and kept. A page of another depth without palette entries ends
  // with a count of 0 and is then read as three bytes a pixel, like a 24-bit page.
  if (depth != 24 && !palette) palette = BGetPalette(page);
  paletteCount = depth != 24 && palette ? palette->count : 0;
  bool byPalette = paletteCount > 0;
  cellSize = raster->factor;
  xResolution = raster->xResolution;
  yResolution = raster->yResolution;
  outputHeight = cellSize * raster->cellRows;
  outputWidth = cellSize * raster->cellColumns;
  // One output byte holds 8 pixels, so cellBytes is the bytes a cell takes in a row: 2 for cells
  // of 16 pixels. Cells under 8 pixels give 0, and BinarizeCellRow then does nothing.
  cellBytes = cellSize / 8;
  outRowBytes = cellBytes * outputWidth / 8;
  int32_t width = info.rect.right - info.rect.left;
  rowLength = byPalette ? width : 3 * width;
  Pool* pool = PoolGlobals().ksPool;
  outRows = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(cellSize) * outRowBytes, 0, pool));
  srcRows = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(cellSize) * rowLength, 0, pool));
  srcRowAddresses = static_cast<uint8_t**>(PoolAlloc(sizeof(uint8_t*) * static_cast<size_t>(cellSize), 0, pool));
  if (byPalette) paletteClass = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(paletteCount), 0, pool));
  if (!outRows || !srcRows || !srcRowAddresses || (byPalette && !paletteClass)) {
    ReleaseBuffers();
    return RecordError(kStatusNoMemory);
  }
  for (int32_t i = 0; i < cellSize; ++i) srcRowAddresses[i] = srcRows + static_cast<size_t>(i) * rowLength;
  return kStatusOk;
}

Status kwBinarizer::CreateOutput() {
  output = -1;
  if (outputWidth < 1 || outputHeight < 1) return RecordError(kStatusWrongObject);
  Status st = BCreate(static_cast<uint16_t>(outputWidth), static_cast<uint16_t>(outputHeight), 1, &output);
  if (st != kStatusOk) return st;
  st = BSetXRes(output, static_cast<uint16_t>(xResolution));
  if (st == kStatusOk) st = BSetYRes(output, static_cast<uint16_t>(yResolution));
  if (st == kStatusOk) st = BLock(output, false);
  if (st != kStatusOk) return st;
  kwBitmapInfo info;
  st = BGetInfo(output, &info);
  if (st == kStatusOk) st = BSetWindow(output, &info.rect, false, true);
  // The first buffer row, cleared, goes to every line, so the page starts as all paper; cells that
  // no later step reaches stay that way.
  std::memset(outRows, 0, static_cast<size_t>(outRowBytes));
  for (int32_t y = 0; y < outputHeight && st == kStatusOk; ++y) st = BPutMaskedRow(output, y, outRows);
  BUnlock(output);
  return st;
}

bool kwBinarizer::ClassifyColour(const ColorTriple& colour) const {
  if (!planeTest && coloursKnown) {
    // Comparing squares avoids a root. With a threshold of 20 the limit is 400: a squared gap of
    // exactly 400 is ink when measured from first, but paper when measured from second.
    int64_t limit = int64_t{threshold} * threshold;
    if (nearFirstTest) return ColorSquaredGap(colour, first) >= limit;
    return ColorSquaredGap(colour, second) < limit;
  }
  ColorTriple fromMiddle = colour;
  fromMiddle.Subtract(middle);
  // The sign tells the side of the plane through middle at right angles to the line towards
  // second: above 0 is second's side, ink; a colour on the plane itself is paper.
  return ColorTripleDot(fromMiddle, secondLessMiddle) > 0;
}

// Classifies the 8 pixels of one output byte; column counts bytes, not cells, so column 10 covers
// pixels 80 to 87.
void kwBinarizer::ClassifyCellPixels(const uint8_t* sourceRow, int32_t column, uint8_t* outByte, bool allInk) {
  for (int32_t i = 0; i < 8; ++i) {
    int32_t x = column * 8 + i;
    ColorTriple colour;
    bool ink;
    if (paletteCount > 0) {
      uint8_t v = sourceRow[x];
      const uint8_t* rgb = palette->rgb[v];
      colour.Set(rgb[0], rgb[1], rgb[2]);
      // A pixel value at or above the palette count has no entry in paletteClass and becomes paper
      // unless the area is all ink.
      ink = allInk || (v < paletteCount && paletteClass[v]);
    } else {
      const uint8_t* rgb = sourceRow + 3 * x;
      colour.Set(rgb[0], rgb[1], rgb[2]);
      // An all-ink area is ink whatever colours the last cluster had.
      if (allInk)
        ink = true;
      else if (ColorsEqual(colour, first))
        ink = false;
      else if (ColorsEqual(colour, second))
        ink = true;
      else
        ink = ClassifyColour(colour);
    }
    int64_t* sum = ink ? inkSum : paperSum;
    for (int32_t k = 0; k < 3; ++k) sum[k] += colour.c[k];
    // Ink only sets bits and paper leaves them, so where areas overlap, ink put there by an
    // earlier one stays.
    if (ink) {
      *outByte |= bitMasks[i];
      ++inkCount;
    } else {
      ++paperCount;
    }
  }
}

// Handles cells b to n - 1 of cell row r. The output must be locked by the caller; the page is
// locked here, just long enough to copy its rows.
Status kwBinarizer::BinarizeCellRow(int32_t r, int32_t b, int32_t n, bool allInk) {
  if (cellBytes < 1) return kStatusOk;
  int32_t top = r * cellSize;
  size_t outBytes = static_cast<size_t>(outputWidth) / 8;
  // Whole rows are written back below, so the present ones are loaded first; otherwise the cells
  // outside b to n - 1 and the ink of earlier clusters would be lost.
  for (int32_t i = 0; i < cellSize; ++i) {
    const uint8_t* row = BGetWindowRow(output, top + i);
    if (!row) return RecordError(kStatusNoMemory);
    std::memcpy(outRows + static_cast<size_t>(i) * outRowBytes, row, outBytes);
  }
  Status st = BLock(page, false);
  if (st != kStatusOk) return st;
  kwBitmapInfo info;
  st = BGetInfo(page, &info);
  if (st == kStatusOk) st = BSetWindow(page, &info.rect, false, true);
  for (int32_t i = 0; i < cellSize && st == kStatusOk; ++i) {
    int32_t y = info.rect.top + top + i;
    const uint8_t* row = paletteCount > 0 ? BGetRowPixels(page, y) : BGetRow(page, y);
    if (!row)
      st = RecordError(kStatusNoMemory);
    else
      std::memcpy(srcRowAddresses[i], row, static_cast<size_t>(rowLength));
  }
  BUnlock(page);
  if (st != kStatusOk) return st;
  for (int32_t c = b; c < n; ++c)
    for (int32_t i = 0; i < cellSize; ++i)
      for (int32_t j = 0; j < cellBytes; ++j) {
        // Cell 5 with 2 bytes a cell has groups 10 and 11, that is pixels 80 to 95.
        int32_t group = c * cellBytes + j;
        ClassifyCellPixels(srcRowAddresses[i], group, outRows + static_cast<size_t>(i) * outRowBytes + group, allInk);
      }
  for (int32_t i = 0; i < cellSize && st == kStatusOk; ++i)
    st = BPutMaskedRow(output, top + i, outRows + static_cast<size_t>(i) * outRowBytes);
  if (st != kStatusOk) return st;
  if (CheckUserStop(true)) return RecordError(kStatusUserStop);
  return kStatusOk;
}

void kwBinarizer::TakeCluster(const ColorCluster& cluster) {
  for (int64_t& s : inkSum) s = 0;
  for (int64_t& s : paperSum) s = 0;
  inkCount = paperCount = 0;
  first = cluster.first;
  second = cluster.second;
  coloursKnown = true;
  double w = cluster.mixWeight;
  // With a mixWindow of 0.1, weights 0.05 and 0.95 take the distance test and 0.5 the plane test.
  // The plane test leaves threshold and nearFirstTest from the cluster before, as ClassifyColour
  // doesn't look at them then.
  if (w < mixWindow || w > 1.0 - mixWindow) {
    planeTest = 0;
    threshold = static_cast<int32_t>(ColorDistanceReal(first, cluster.middle));
    nearFirstTest = w < 0.5 ? 1 : 0;
  } else {
    planeTest = 1;
  }
  middle = cluster.middle;
  firstLessSecond = first;
  firstLessSecond.Subtract(second);
  secondLessMiddle = second;
  secondLessMiddle.Subtract(middle);
  // Palette pages classify each palette colour once; the cluster's own
  // two colours are paper and ink as they are on colour pages.
  for (int32_t i = 0; i < paletteCount; ++i) {
    // ClassifyColour reads the members set above, so this loop has to come last.
    ColorTriple c;
    c.Set(palette->rgb[i][0], palette->rgb[i][1], palette->rgb[i][2]);
    paletteClass[i] = ColorsEqual(c, first) ? 0 : ColorsEqual(c, second) ? 1 : ClassifyColour(c) ? 1 : 0;
  }
}

Status kwBinarizer::WalkArea(const kwRectSet* area, bool allInk) {
  if (!area) return kStatusOk;
  for (const kwSkipList::Node* n = area->FirstNode(); n != area->EndNode(); n = n->forward[0]) {
    int32_t top, bottom, left, right;
    if (!ClippedCells(static_cast<const kwRect&>(*n->object), area->IsInclusive(), *raster, &top, &bottom, &left,
                      &right))
      continue;
    for (int32_t r = top; r < bottom; ++r) {
      Status st = BinarizeCellRow(r, left, right, allInk);
      if (st != kStatusOk) return st;
    }
  }
  return kStatusOk;
}

Status kwBinarizer::BinarizeUncovered(const ColorCluster& paper) {
  const ColorAnalysisData& analysis = TheColorAnalysis();
  int32_t columns = raster->cellColumns;
  size_t cells = static_cast<size_t>(raster->cellRows) * static_cast<size_t>(columns);
  uint8_t* covered = static_cast<uint8_t*>(PoolAlloc(cells, 0, PoolGlobals().ksPool));
  if (!covered) return RecordError(kStatusNoMemory);
  std::memset(covered, 0, cells);
  // Plain clusters are marked too although nothing binarizes them: their cells keep the paper from
  // CreateOutput instead of being split by the page's paper colours.
  for (const ColorCluster* list : {analysis.plainClusters, analysis.twoColourClusters, analysis.inkClusters})
    for (const ColorCluster* c = list; c; c = c->next) {
      if (!c->area) continue;
      for (const kwSkipList::Node* n = c->area->FirstNode(); n != c->area->EndNode(); n = n->forward[0]) {
        int32_t top, bottom, left, right;
        if (!ClippedCells(static_cast<const kwRect&>(*n->object), c->area->IsInclusive(), *raster, &top, &bottom,
                          &left, &right))
          continue;
        for (int32_t r = top; r < bottom; ++r)
          std::memset(covered + static_cast<size_t>(r) * columns + left, 1, static_cast<size_t>(right - left));
      }
    }
  TakeCluster(paper);
  Status st = kStatusOk;
  for (int32_t r = 0; r < raster->cellRows && st == kStatusOk; ++r) {
    const uint8_t* row = covered + static_cast<size_t>(r) * columns;
    for (int32_t b = 0; b < columns && st == kStatusOk;) {
      if (row[b]) {
        ++b;
        continue;
      }
      // Neighbouring uncovered cells go in one call, as each call reads and writes whole rows:
      // flags 0 0 1 0 give the runs 0 to 1 and 3 to 3.
      int32_t n = b;
      while (n < columns && !row[n]) ++n;
      st = BinarizeCellRow(r, b, n, false);
      b = n;
    }
  }
  PoolFree(covered);
  return st;
}

Status kwBinarizer::BinarizeByClusters(BitmapHandle* out) {
  *out = -1;
  Status st = AllocateBuffers();
  if (st != kStatusOk) return st;
  // The handle goes to the caller before the status is checked, so a bitmap made before a later
  // failure isn't lost.
  st = CreateOutput();
  *out = output;
  if (st != kStatusOk) {
    ReleaseBuffers();
    return st;
  }
  if (CheckUserStop(true)) {
    ReleaseBuffers();
    return RecordError(kStatusUserStop);
  }
  // The lock on the output stays through all the walks, because BinarizeCellRow reads and writes
  // its rows without locking it.
  st = BLock(output, false);
  if (st != kStatusOk) {
    ReleaseBuffers();
    return st;
  }
  const ColorAnalysisData& analysis = TheColorAnalysis();
  for (const ColorCluster* c = analysis.twoColourClusters; c && st == kStatusOk; c = c->next) {
    TakeCluster(*c);
    st = WalkArea(c->area, false);
  }
  // No TakeCluster is needed, since with allInk every pixel is ink whatever its colour.
  for (const ColorCluster* c = analysis.inkClusters; c && st == kStatusOk; c = c->next) st = WalkArea(c->area, true);
  // The rest of the page comes last and only when a paper cluster is found; without one the
  // uncovered cells stay paper.
  const ColorCluster* paper = PaperCluster(analysis);
  if (paper && st == kStatusOk) st = BinarizeUncovered(*paper);
  BUnlock(output);
  ReleaseBuffers();
  return st;
}
