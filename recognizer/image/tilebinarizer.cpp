// The passes of the tile analysis: tile geometry, the first pass with its
// statistics, tile levels and types, blocks, and the region search.
#include "recognizer/image/tilebinarizer.h"

#include <cstdlib>
#include <cstring>

#include "recognizer/framework/userstop.h"
#include "recognizer/image/histogramquantizer.h"

namespace {

// Marks of the statistics rows: the pixel is black, a run starts, a run ends.
constexpr uint8_t kMarkBlack = 4;
// Start, end and black are separate bits because EdgeWeight looks for one kind of edge at a time.
// A run of a single pixel carries only the black bit.
constexpr uint8_t kMarkStart = 1;
constexpr uint8_t kMarkEnd = 2;

// Counts stay within their 16 bits.
void Bump(int16_t* field, int32_t by) {
  // The sum is made in 32 bits so that the limit is tested before narrowing: 32767 + 2 stays 32767
  // and does not turn negative. Only the upper end is guarded, as the callers add 0, 1 or 2.
  int32_t v = *field + by;
  *field = static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v);
}

// Meant for a of zero or more and b above zero: 37 pixels in tiles of 16 give 52 / 16 = 3.
int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

// A tile side: (dpi / divisor + 7) rounded down to a multiple of 8, at least 8.
int32_t TileSide(int32_t dpi, int32_t divisor) {
  // At 300 dpi a divisor of 10 gives (30 + 7) / 8 * 8 = 32, and a divisor of 20 gives (15 + 7) / 8
  // * 8 = 16.
  int32_t side = (dpi / divisor + 7) / 8 * 8;
  return side < 8 ? 8 : side;
}

// The edge weight of a run's start or end at x: 0 when the row above has
// the same mark at x, 1 when it has it beside x, else 2.
int32_t EdgeWeight(const uint8_t* above, int32_t x, uint8_t bit) {
  if (above[x] & bit) return 0;
  // Reading above[x + 1] is within bounds at the last pixel because each row of marks has one
  // entry more than the width.
  if ((x > 0 && (above[x - 1] & bit)) || (above[x + 1] & bit)) return 1;
  return 2;
}

void PackRow(const uint8_t* black, int32_t width, uint8_t* packed, int32_t bytes) {
  // The bits are only ORed in, so the row is cleared first; this also leaves the padding after the
  // last pixel at zero. The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
  std::memset(packed, 0, static_cast<size_t>(bytes));
  for (int32_t x = 0; x < width; ++x)
    if (black[x]) packed[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

// The first pass's threshold trails the grey by an offset: 50 over light
// ground, 25 over dark, never below 90.
struct FirstPassOffsets {
  int32_t light = 50;
  int32_t dark = 25;
};

// Faint ink: the darkest twentieth of a percent of the page is still lighter
// than mid-grey, yet stands well off the paper (pencil, a faded copy, grey
// toner). Its thin strokes reach only part of the way from the paper to the
// ink's level, so an offset of 50 keeps only their cores and breaks the
// letters into dots; the offset then becomes an eighth of the ink's contrast.
Status MeasureInk(BitmapHandle source, int32_t top, int32_t width, int32_t height, const uint8_t* green,
                  FirstPassOffsets* out) {
  // Counts pixels by the green value of their palette entry, the same grey that FirstPass
  // thresholds.
  int64_t histogram[kTileLevels] = {};
  int64_t total = 0;
  // Every other row is enough for the page's grey levels.
  for (int32_t y = 0; y < height; y += 2) {
    const uint8_t* values = BGetRowPixels(source, top + y);
    if (!values) return RecordError(kStatusNoMemory);
    for (int32_t x = 0; x < width; ++x) ++histogram[green[values[x]]];
    total += width;
  }
  // The paper is the most frequent level; on a tie the darker one stays.
  int32_t paper = 0;
  for (int32_t i = 1; i < kTileLevels; ++i)
    if (histogram[i] > histogram[paper]) paper = i;
  // Finds the first level at which the running count exceeds one pixel in 2000. With 4,000,000
  // pixels counted, that is the level where the 2001st darkest pixel lies. If no level below the
  // paper gets there, ink equals paper and the contrast is 0.
  int64_t darkest = total / 2000, sum = 0;
  int32_t ink = 0;
  for (; ink < paper; ++ink) {
    sum += histogram[ink];
    if (sum > darkest) break;
  }
  int32_t contrast = paper - ink;
  // A blank page's noise stands less than 40 off its paper.
  if (ink <= 128 || contrast < 40) return kStatusOk;
  // Paper at 230 and ink at 150 have a contrast of 80, so both offsets become 10. The least
  // possible value here is 40 / 8 = 5.
  out->light = out->dark = contrast / 8;
  return kStatusOk;
}

}  // namespace

// A picture of two colours is refused at any depth, as is one of 1 bit.
bool TileAnalysisApplies(int32_t depth, int32_t colours) {
  return depth >= 2 && depth <= 8 && colours >= 3 && colours <= 256;
}

void kwTileBinarizer::SetDefaults() {
  levelWindow = 12;
  peakWindow = 12;
  flatPercent = 92;
  // -1 stands for an unknown background. Classify sets it when enough tiles are flat, otherwise
  // Analyse may do so from the type-2 tiles.
  backgroundLevel = -1;
  sparseDensity = 6;
  edgePercent = 98;
  densePercent = 55;
  stopInterval = 200;
  // Statistics come from the first 1/statisticsShare of each tile's rows, so with 2 it is the
  // upper half. Classify and IsTextLike divide their areas by the same number and must stay in
  // step with it.
  statisticsShare = 2;
  candidateShare = 18;
}

void kwTileBinarizer::FreeTiles() {
  PoolFree(tiles_);
  // Clearing the pointer matters: Analyse takes a null tiles_ as the sign that there is nothing to
  // work on.
  tiles_ = nullptr;
  PoolFree(blocks_);
  blocks_ = nullptr;
}

Status kwTileBinarizer::SetupTiles(int32_t width, int32_t height, int32_t xResolution, int32_t yResolution) {
  FreeTiles();
  width_ = width;
  height_ = height;
  xResolution_ = xResolution;
  yResolution_ = yResolution;
  tileWidth_ = TileSide(xResolution, 10);
  tileHeight_ = TileSide(yResolution, 20);
  // A partial tile at the right or bottom counts as a whole one: 2550 pixels in tiles of 32 give
  // 80 columns, the last only 22 pixels wide.
  tileColumns_ = width > 0 ? CeilDiv(width, tileWidth_) : 0;
  tileRows_ = height > 0 ? CeilDiv(height, tileHeight_) : 0;
  if (tileColumns_ < 1 || tileRows_ < 1) return RecordError(kStatusWrongObject);
  size_t count = static_cast<size_t>(tileColumns_) * static_cast<size_t>(tileRows_);
  tiles_ = static_cast<kwTileRecord*>(PoolAlloc(count * sizeof(kwTileRecord), 0, PoolGlobals().ksPool));
  if (!tiles_) return RecordError(kStatusNoMemory);
  // The pool hands out raw memory, and FirstPass adds to the counters with Bump, so they have to
  // start at zero.
  for (size_t i = 0; i < count; ++i) new (&tiles_[i]) kwTileRecord{0, 0, 0, 0, 0, 0};
  return kStatusOk;
}

// Slides a window of window + 1 levels over the histogram and returns the top end of the fullest
// one. On a tie the darker window stays.
int32_t kwTileBinarizer::FindWindowPeak(const int32_t* histogram, int32_t window) {
  int32_t last = kTileLevels - 1 - window;
  int64_t sum = 0;
  for (int32_t i = 0; i <= window; ++i) sum += histogram[i];
  int64_t best = sum;
  int32_t bestStart = 0;
  for (int32_t s = 1; s <= last; ++s) {
    // One level enters and one leaves, so the sum need not be made anew at each step.
    sum += histogram[s + window] - histogram[s - 1];
    if (sum > best) {
      best = sum;
      bestStart = s;
    }
  }
  int64_t top = 0;
  for (int32_t i = kTileLevels - window; i < kTileLevels; ++i) top += histogram[i];
  // The answer is the lightest level when the fullest window is the last one, or when it holds
  // less than 4/3 of the count in the top levels. With best = 120 and top = 100, 360 < 400, so the
  // light end wins.
  if (bestStart == last || best * 3 < top * 4) return kTileLevels - 1;
  return bestStart + window;
}

// Gives the tile its main level and, unless one window holds nearly all its pixels, a second one.
// The histogram is used up on the way: levels around the first peak are zeroed before the second
// search.
void kwTileBinarizer::FindTileLevels(kwTileRecord* tile, int32_t* histogram) const {
  int32_t w = peakWindow;
  int64_t total = 0, sum = 0;
  for (int32_t i = 0; i < kTileLevels; ++i) total += histogram[i];
  for (int32_t i = 0; i <= w; ++i) sum += histogram[i];
  int64_t best = sum;
  int32_t bestStart = 0;
  for (int32_t s = 1; s + w < kTileLevels; ++s) {
    sum += histogram[s + w] - histogram[s - 1];
    if (sum > best) {
      best = sum;
      bestStart = s;
    }
  }
  tile->level = static_cast<int16_t>(bestStart + w);
  // With 256 pixels counted and flatPercent at 92, the window needs 236 of them for the tile to be
  // flat. A secondLevel of -1 is the flat mark that the later passes test.
  if (best * 100 >= total * flatPercent) {
    tile->secondLevel = -1;
    return;
  }
  // For a window of 12, half is 6, so a level of 200 clears 194 to 206.
  int32_t half = (w + 1) / 2;
  for (int32_t i = tile->level - half; i <= tile->level + half; ++i)
    if (i >= 0 && i < kTileLevels) histogram[i] = 0;
  tile->secondLevel = static_cast<int16_t>(FindWindowPeak(histogram, w));
}

// Makes the black and white picture in target_ and, in the same walk over the rows, gathers what
// Classify needs: each tile's levels, transitions, edge weight and isolated pixels. SetupTiles
// must have run before.
Status kwTileBinarizer::FirstPass() {
  const BitmapPalette* palette = BGetPalette(source_);
  kwBitmapInfo info;
  Status st = BGetInfo(source_, &info);
  if (st != kStatusOk) return st;
  if (!palette) return RecordError(kStatusNoMemory);
  uint8_t green[kTileLevels] = {};
  for (int32_t i = 0; i < palette->count && i < kTileLevels; ++i) green[i] = palette->rgb[i][1];

  Pool* pool = PoolGlobals().ksPool;
  // Rows are padded to whole 16-bit words: 37 pixels need 5 bytes and get 6.
  int32_t packedBytes = (width_ + 15) / 8 / 2 * 2;
  // One histogram for each tile column is enough, since they are evaluated and cleared at the end
  // of every tile row.
  size_t histogramBytes = static_cast<size_t>(tileColumns_) * kTileLevels * sizeof(int32_t);
  auto* histograms = static_cast<int32_t*>(PoolAlloc(histogramBytes, 0, pool));
  // The extra entry lets the last pixel read threshold[x + 1]; the loop below never writes it, so
  // it stays at 160.
  auto* threshold = static_cast<int16_t*>(PoolAlloc(static_cast<size_t>(width_ + 1) * sizeof(int16_t), 0, pool));
  auto* black = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(width_), 0, pool));
  // Two rows of marks, the current one and the one above, which change places with each row.
  auto* marks = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(width_ + 1) * 2, 0, pool));
  auto* packed = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(packedBytes), 0, pool));
  auto release = [&]() {
    for (void* p : {static_cast<void*>(histograms), static_cast<void*>(threshold), static_cast<void*>(black),
                    static_cast<void*>(marks), static_cast<void*>(packed)})
      PoolFree(p);
  };
  if (!histograms || !threshold || !black || !marks || !packed) {
    release();
    return RecordError(kStatusNoMemory);
  }
  std::memset(histograms, 0, histogramBytes);
  FirstPassOffsets offsets;
  st = MeasureInk(source_, info.rect.top, width_, height_, green, &offsets);
  if (st != kStatusOk) {
    release();
    return st;
  }
  for (int32_t x = 0; x <= width_; ++x) threshold[x] = 160;
  int32_t statisticsRows = tileHeight_ / (statisticsShare > 0 ? statisticsShare : 1);

  for (int32_t y = 0; y < height_ && st == kStatusOk; ++y) {
    // Row 0 is not polled, and a stopInterval of 0 turns polling off. The break leads to the
    // release after the loop, so the buffers are freed on a stop too.
    if (stopInterval > 0 && y > 0 && y % stopInterval == 0 && CheckUserStop(true)) {
      st = RecordError(kStatusUserStop);
      break;
    }
    const uint8_t* values = BGetRowPixels(source_, info.rect.top + y);
    if (!values) {
      st = RecordError(kStatusNoMemory);
      break;
    }
    int32_t inTile = y % tileHeight_;
    int32_t tileRow = y / tileHeight_;
    // Marks start afresh in each tile row, so no edge is compared with one in the tile above. In a
    // tile's first row every counted start or end therefore weighs 2.
    if (inTile == 0) std::memset(marks, 0, static_cast<size_t>(width_ + 1) * 2);
    bool statistics = inTile < statisticsRows;
    uint8_t* current = marks + (inTile & 1) * (width_ + 1);
    const uint8_t* above = marks + ((inTile & 1) ^ 1) * (width_ + 1);
    // Marks are written from index 1 on, so entry 0 is cleared by hand.
    current[0] = 0;
    int32_t g = 160;
    for (int32_t x = 0; x < width_; ++x) {
      int32_t j = green[values[x]];
      // threshold[x + 1] still holds the value of the row above, so the running threshold is
      // averaged with its upper right neighbour.
      g = (g + threshold[x + 1]) / 2;
      int32_t k = j - (g > 110 ? offsets.light : offsets.dark) - g;
      // Moves g towards the grey less the offset by one step, or by two when they are more than
      // 128 apart. Paper of 230 with g at 160 gives k = 20 and g = 161; on steady paper g settles
      // near 180. Ink of 100 then gives k = -130 and g = 178, which is black.
      g += k < 1 ? k >> 7 : (k + 127) >> 7;
      if (g < 90) g = 90;
      black[x] = g >= j ? 1 : 0;
      threshold[x] = static_cast<int16_t>(g);
      // Rows outside the statistics share are still thresholded and written, but not counted.
      if (!statistics) continue;
      ++histograms[(x / tileWidth_) * kTileLevels + j];
      if (x < 1) continue;
      // The pixel left of x, against its neighbours and the row above.
      uint8_t mark = 0;
      bool left = x >= 2 && black[x - 2];
      // A pixel can be judged only when its right neighbour is known, so the work runs one pixel
      // behind: the mark of pixel x - 1 is kept at index x, and its tile is found from x - 1.
      kwTileRecord& tile = Tile((x - 1) / tileWidth_, tileRow);
      // Only the ends of runs count: a run of three black pixels gives two transitions, a single
      // pixel gives one with the full weight of 2. The inside of a run keeps mark 0, so the black
      // bit above stands for a run's end or a single pixel.
      if (black[x - 1]) {
        if (black[x] && !left) {
          mark = kMarkBlack | kMarkStart;
          Bump(&tile.transitions, 1);
          Bump(&tile.edgeWeight, EdgeWeight(above, x, kMarkStart));
        } else if (!black[x] && left) {
          mark = kMarkBlack | kMarkEnd;
          Bump(&tile.transitions, 1);
          Bump(&tile.edgeWeight, EdgeWeight(above, x, kMarkEnd));
        } else if (!black[x] && !left) {
          mark = kMarkBlack;
          Bump(&tile.transitions, 1);
          Bump(&tile.edgeWeight, 2);
          if (!(above[x] & kMarkBlack)) Bump(&tile.isolated, 1);
        }
      }
      current[x] = mark;
    }
    PackRow(black, width_, packed, packedBytes);
    // target_ is addressed from row 0, whereas the source rows start at the top of its rectangle.
    st = BPutMaskedRow(target_, y, packed);
    // The second condition closes the last tile row when the page ends inside it.
    if (inTile == tileHeight_ - 1 || y == height_ - 1) {
      for (int32_t c = 0; c < tileColumns_; ++c) {
        int32_t* h = histograms + c * kTileLevels;
        FindTileLevels(&Tile(c, tileRow), h);
        std::memset(h, 0, kTileLevels * sizeof(int32_t));
      }
    }
  }
  release();
  return st;
}

int32_t kwTileBinarizer::TileArea(int32_t column, int32_t row) const {
  int32_t w = column == tileColumns_ - 1 ? width_ - column * tileWidth_ : tileWidth_;
  int32_t h = row == tileRows_ - 1 ? height_ - row * tileHeight_ : tileHeight_;
  return w * h;
}

void kwTileBinarizer::Classify() {
  int32_t histogram[kTileLevels] = {};
  int32_t flat = 0, total = tileColumns_ * tileRows_;
  for (int32_t i = 0; i < total; ++i) {
    kwTileRecord& t = tiles_[i];
    if (t.secondLevel == -1) {
      t.type = 1;
      ++flat;
      if (t.level >= 0 && t.level < kTileLevels) ++histogram[t.level];
    }
  }
  // The background is settled only if more than a fifth of all tiles are flat. Otherwise
  // backgroundLevel keeps the value it had.
  if (flat * 5 > total) {
    backgroundLevel = FindWindowPeak(histogram, levelWindow);
    // 65793 is 65536 + 256 + 1, so the product repeats the level in three bytes: 200 becomes
    // 0xC8C8C8.
    backgroundColour = backgroundLevel * 65793;
  }
  int32_t low = backgroundLevel - levelWindow < 0 ? 0 : backgroundLevel - levelWindow;
  int32_t high = backgroundLevel + levelWindow > 255 ? 255 : backgroundLevel + levelWindow;
  int32_t share = statisticsShare > 0 ? statisticsShare : 1;
  for (int32_t row = 0; row < tileRows_; ++row)
    for (int32_t column = 0; column < tileColumns_; ++column) {
      kwTileRecord& t = Tile(column, row);
      bool flatTile = t.secondLevel == -1;
      if (backgroundLevel >= 0) {
        // A tile with two levels is compared by its second one. A match makes it type 5 whatever
        // its transitions are.
        int32_t v = flatTile ? t.level : t.secondLevel;
        if (v >= low && v <= high) {
          t.type = 5;
          continue;
        }
      }
      // Transitions were counted in a share of the rows only, so the area is cut by the same
      // share. A tile of 32 by 16 has 256 counted pixels, and 20 transitions give w = 7, just
      // above the default sparseDensity of 6.
      int32_t counted = TileArea(column, row) / share;
      int32_t w = t.transitions * 100 / (counted > 0 ? counted : 1);
      // Among busy tiles, type 3 needs a density below densePercent and a mean edge weight below
      // 0.98, that is, edges that tend to continue from row to row. With 20 transitions the weight
      // may be 19 at most; the rest become type 4.
      if (w > sparseDensity)
        t.type = w < densePercent && t.edgeWeight * 100 < t.transitions * edgePercent ? 3 : 4;
      else if (flatTile)
        t.type = 1;
      else
        t.type = t.transitions == 0 || (w < 2 && t.isolated == t.transitions) ? 2 : 0;
    }
}

Status kwTileBinarizer::SetupBlocks() {
  PoolFree(blocks_);
  blocks_ = nullptr;
  // A block spans about half an inch each way. At 300 dpi, with tiles of 32 by 16, it has 5 by 10
  // tiles; very low resolutions still get one tile.
  int32_t bw = CeilDiv(xResolution_ / 2, tileWidth_), bh = CeilDiv(yResolution_ / 2, tileHeight_);
  blockWidth_ = bw < 1 ? 1 : bw;
  blockHeight_ = bh < 1 ? 1 : bh;
  blockColumns_ = CeilDiv(tileColumns_, blockWidth_);
  blockRows_ = CeilDiv(tileRows_, blockHeight_);
  size_t count = static_cast<size_t>(blockColumns_) * static_cast<size_t>(blockRows_);
  blocks_ = static_cast<kwTileBlock*>(PoolAlloc(count * sizeof(kwTileBlock), 0, PoolGlobals().ksPool));
  if (!blocks_) {
    // Without blocks the tiles go as well, so a later Analyse fails at once until SetupTiles has
    // run again.
    FreeTiles();
    return RecordError(kStatusNoMemory);
  }
  for (size_t i = 0; i < count; ++i) new (&blocks_[i]) kwTileBlock();
  return kStatusOk;
}

// The rectangle counts in tiles and includes its last row and column. At the right and bottom of
// the page it is cut to the tiles that exist.
kwTileRect kwTileBinarizer::BlockRect(int32_t column, int32_t row) const {
  kwTileRect r;
  r.left = column * blockWidth_;
  r.top = row * blockHeight_;
  r.right = r.left + blockWidth_ - 1 < tileColumns_ - 1 ? r.left + blockWidth_ - 1 : tileColumns_ - 1;
  r.bottom = r.top + blockHeight_ - 1 < tileRows_ - 1 ? r.top + blockHeight_ - 1 : tileRows_ - 1;
  return r;
}

int32_t kwTileBinarizer::CountBlockTypes() {
  // Indexed by tile type, so the order must follow the types 0 to 5 that Classify gives.
  static const int16_t kCodes[kTileTypes] = {kBlockCodeType0, kBlockCodeFlat,  kBlockCodeSmooth,
                                             kBlockCodeText,  kBlockCodeDense, kBlockCodeBackground};
  int32_t counted = 0;
  for (int32_t row = 0; row < blockRows_; ++row)
    for (int32_t column = 0; column < blockColumns_; ++column) {
      kwTileBlock& b = Block(column, row);
      // Also clears the visit flags, so Sweep starts from unvisited blocks.
      b = kwTileBlock();
      kwTileRect r = BlockRect(column, row);
      for (int32_t y = r.top; y <= r.bottom; ++y)
        for (int32_t x = r.left; x <= r.right; ++x) {
          int32_t type = Tile(x, y).type;
          if (type >= 0 && type < kTileTypes) ++b.typeCount[type];
          ++b.tileCount;
        }
      for (int32_t type = 0; type < kTileTypes; ++type)
        if (b.tileCount > 0 && b.typeCount[type] == b.tileCount) b.code = kCodes[type];
      // More than a third of the tiles must be of type 2: in a block of 50 that means 17. The
      // number of such blocks is returned, and Analyse goes no further when it is 0.
      if (b.typeCount[2] * 3 > b.tileCount) {
        b.flags |= kBlockTwoLevel;
        ++counted;
      }
    }
  return counted;
}

int32_t kwTileBinarizer::TileMeasure(const kwTileRecord& tile) {
  // Two levels are reduced to their mean, so 200 and 100 count as 150.
  return tile.secondLevel == -1 ? tile.level : (tile.level + tile.secondLevel) / 2;
}

// Goes by secondLevel and not by type, because Classify may have turned a flat tile into type 5, 3
// or 4.
int32_t kwTileBinarizer::CountFlat(const kwTileRect& rect) const {
  int32_t n = 0;
  for (int32_t y = rect.top; y <= rect.bottom; ++y)
    for (int32_t x = rect.left; x <= rect.right; ++x) n += Tile(x, y).secondLevel == -1;
  return n;
}

int32_t kwTileBinarizer::CountType(const kwTileRect& rect, int32_t type) const {
  int32_t n = 0;
  for (int32_t y = rect.top; y <= rect.bottom; ++y)
    for (int32_t x = rect.left; x <= rect.right; ++x) n += Tile(x, y).type == type;
  return n;
}

int32_t kwTileBinarizer::FindTypeLevel(const kwTileRect& rect, int32_t type, bool alwaysAnswer) const {
  int32_t histogram[kTileLevels] = {};
  int32_t n = 0;
  for (int32_t y = rect.top; y <= rect.bottom; ++y)
    for (int32_t x = rect.left; x <= rect.right; ++x) {
      const kwTileRecord& t = Tile(x, y);
      if (t.type != type) continue;
      int32_t v = TileMeasure(t);
      if (v < 0 || v >= kTileLevels) continue;
      ++histogram[v];
      ++n;
    }
  int32_t area = (rect.bottom - rect.top + 1) * (rect.right - rect.left + 1);
  // Unless alwaysAnswer is set, the type must cover more than a fifth of the rectangle: 10 tiles
  // of 50 give -1, 11 give a level.
  if (n == 0 || (!alwaysAnswer && n * 5 <= area)) return -1;
  return FindWindowPeak(histogram, levelWindow);
}

// Looks for lines of text as peaks in the transitions of successive tile rows. Columns with hardly
// any marks are taken out of the measure first, and a rectangle that is mostly background is
// refused.
bool kwTileBinarizer::IsTextLike(const kwTileRect& rect) const {
  int32_t rows = rect.bottom - rect.top + 1, columns = rect.right - rect.left + 1;
  if (rows < 1 || columns < 1) return false;
  int32_t s = tileHeight_ * tileWidth_ / (statisticsShare > 0 ? statisticsShare : 1);
  // s is the number of counted pixels in a tile, 256 for 32 by 16. With 10 rows a column needs 25
  // transitions to be active, or 64 if the rectangle is wider than 25 columns.
  int32_t columnLimit = columns <= 25 ? rows * s / 100 : rows * s / 40;
  int32_t active = 0;
  for (int32_t x = rect.left; x <= rect.right; ++x) {
    int32_t sum = 0;
    for (int32_t y = rect.top; y <= rect.bottom; ++y) sum += Tile(x, y).transitions;
    if (sum >= columnLimit) ++active;
  }
  if (active == 0) return false;
  int32_t type5 = CountType(rect, 5), type2 = CountType(rect, 2);
  if (type5 > type2 && type5 * 2 > rows * columns) return false;

  // The counted pixels of one tile row over the active columns, the base for all the shares below.
  int32_t h = active * s;
  int32_t busy = 0, candidates = 0, peaks = 0;
  int32_t valley = 0, previous = 0;
  bool rising = false, previousCandidate = false;
  for (int32_t y = rect.top; y <= rect.bottom; ++y) {
    int32_t t = 0, d = 0;
    for (int32_t x = rect.left; x <= rect.right; ++x) {
      const kwTileRecord& tile = Tile(x, y);
      t += tile.transitions;
      d += tile.edgeWeight - tile.isolated;
    }
    if (t > h / 25) ++busy;
    bool candidate = false;
    if (t > 0) {
      int32_t edge = d * 100 / t;
      int32_t density = t * 100 / (h > 0 ? h : 1);
      // A row is a candidate if its edges continue well enough and its density is middling. The
      // upper limit loosens as the edges get better: edge = 40 allows a density below 60 / 6 + 65
      // = 75.
      candidate = edge <= 97 && density > 8 && density < (100 - edge) / 6 + 65;
    }
    candidates += candidate;
    // valley follows the last low before a rise. With h = 256 and rows of 10, 80 and 20, the rise
    // starts at 80 and ends at 20; 80 - 10 exceeds 25, so a peak counts if the row of 80 was a
    // candidate.
    if (y == rect.top) {
      valley = t;
    } else if (rising) {
      if (t < previous) {
        // The rise turned into a fall at the row before.
        if (previousCandidate && previous - valley > h / 10) ++peaks;
        rising = false;
        valley = t;
      }
    } else if (t > previous) {
      rising = true;
    } else {
      valley = t;
    }
    // A rise that reaches the last row has no fall to close it, so it is judged here.
    if (y == rect.bottom && rising && candidate && t - valley > h / 10) ++peaks;
    previous = t;
    previousCandidate = candidate;
  }
  // Candidates must also exceed candidateShare percent of the busy rows: with 20 busy rows and 18
  // percent, at least 4.
  return peaks >= 1 && busy * candidateShare < candidates * 100;
}

Status kwTileBinarizer::AddRegion(const kwTileRect& rect, int16_t type, int16_t level1, int16_t level2,
                                  kwTileRegion** list) {
  // The tile rectangle includes its last tile, hence the + 1 for the far edges. These are cut to
  // the page and to 16 bits: 80 tiles of 32 reach 2560 on a page 2550 wide and end at 2550.
  auto cut = [](int32_t v, int32_t most) { return static_cast<int16_t>(v > most ? most : v); };
  int32_t most = INT16_MAX;
  kwRect pixels(cut(rect.top * tileHeight_, most), cut((rect.bottom + 1) * tileHeight_, height_ < most ? height_ : most),
                cut(rect.left * tileWidth_, most), cut((rect.right + 1) * tileWidth_, width_ < most ? width_ : most));
  return QueueRegion(pixels, type, level1, level2, list);
}

Status kwTileBinarizer::SearchSolidBlock(int32_t column, int32_t row) {
  const kwTileBlock& b = Block(column, row);
  if (b.code == kBlockCodeText || b.code == kBlockCodeDense || b.code == kBlockCodeBackground ||
      b.code == kBlockCodeSmooth)
    return kStatusOk;
  kwTileRect r = BlockRect(column, row);
  int32_t wide = r.right - r.left + 1, high = r.bottom - r.top + 1;
  // Fewer flat tiles than the shorter side has could not fill a column or row of the block in that
  // direction.
  if (CountFlat(r) < (wide < high ? wide : high)) return kStatusOk;
  // With the default window of 12 the distance is 18: on a background of 200, a flat tile counts
  // as solid at 182 or below and at 218 or above.
  int32_t distance = 3 * levelWindow / 2;
  auto solid = [&](int32_t x, int32_t y) {
    const kwTileRecord& t = Tile(x, y);
    return t.secondLevel == -1 && std::abs(t.level - backgroundLevel) >= distance;
  };
  // The spans of the columns, and of the rows, that hold only solid tiles.
  int32_t firstColumn = -1, lastColumn = -1, firstRow = -1, lastRow = -1;
  int64_t levelSum = 0;
  int32_t levelCount = 0;
  for (int32_t x = r.left; x <= r.right; ++x) {
    bool all = true;
    for (int32_t y = r.top; y <= r.bottom && all; ++y) all = solid(x, y);
    if (!all) continue;
    if (firstColumn < 0) firstColumn = x;
    lastColumn = x;
  }
  for (int32_t y = r.top; y <= r.bottom; ++y) {
    bool all = true;
    for (int32_t x = r.left; x <= r.right && all; ++x) all = solid(x, y);
    if (!all) continue;
    if (firstRow < 0) firstRow = y;
    lastRow = y;
  }
  for (int32_t y = r.top; y <= r.bottom; ++y)
    for (int32_t x = r.left; x <= r.right; ++x)
      if (solid(x, y)) {
        levelSum += Tile(x, y).level;
        ++levelCount;
      }
  // The mean is taken over all solid tiles of the block, including those outside the spans.
  int16_t level = static_cast<int16_t>(levelCount > 0 ? levelSum / levelCount : -1);
  TileRegionLists& lists = TheTileRegionLists();
  Status st = kStatusOk;
  // If the column span already covers the block, a row span would lie wholly inside it and is not
  // queued. Otherwise both may be queued, and they may overlap.
  bool wholeBlock = firstColumn == r.left && lastColumn == r.right;
  if (firstColumn >= 0) {
    kwTileRect span{r.top, r.bottom, firstColumn, lastColumn};
    st = AddRegion(span, kTileRegionSolid, level, -1, &lists.solid);
  }
  if (st == kStatusOk && firstRow >= 0 && !wholeBlock) {
    kwTileRect span{firstRow, lastRow, r.left, r.right};
    st = AddRegion(span, kTileRegionSolid, level, -1, &lists.solid);
  }
  return st;
}

// Tiles of other types are ignored, but one tile of the wanted type further than twice levelWindow
// from the level rejects the strip. A strip without any tile of that type does not fit either.
bool kwTileBinarizer::StripFits(const kwTileRect& strip, int32_t type, int32_t level) const {
  int32_t n = 0;
  for (int32_t y = strip.top; y <= strip.bottom; ++y)
    for (int32_t x = strip.left; x <= strip.right; ++x) {
      const kwTileRecord& t = Tile(x, y);
      if (t.type != type) continue;
      if (std::abs(TileMeasure(t) - level) > 2 * levelWindow) return false;
      ++n;
    }
  return n > 0;
}

// Tries each side in turn by one tile and repeats until a whole round moves none. Strips get
// longer as the rectangle grows, and the page edges bound it, so the loop ends. The level stays
// that of the starting block.
kwTileRect kwTileBinarizer::Grow(kwTileRect rect, int32_t type, int32_t level) const {
  for (bool grew = true; grew;) {
    grew = false;
    if (rect.top > 0 && StripFits({rect.top - 1, rect.top - 1, rect.left, rect.right}, type, level)) {
      --rect.top;
      grew = true;
    }
    if (rect.bottom < tileRows_ - 1 && StripFits({rect.bottom + 1, rect.bottom + 1, rect.left, rect.right}, type, level)) {
      ++rect.bottom;
      grew = true;
    }
    if (rect.left > 0 && StripFits({rect.top, rect.bottom, rect.left - 1, rect.left - 1}, type, level)) {
      --rect.left;
      grew = true;
    }
    if (rect.right < tileColumns_ - 1 &&
        StripFits({rect.top, rect.bottom, rect.right + 1, rect.right + 1}, type, level)) {
      ++rect.right;
      grew = true;
    }
  }
  return rect;
}

Status kwTileBinarizer::AddSweepRegion(const kwTileRect& rect, int32_t kind, int32_t kindLevel) {
  TileRegionLists& lists = TheTileRegionLists();
  if (!IsTextLike(rect)) return AddRegion(rect, kTileRegionSolid, static_cast<int16_t>(kindLevel), -1, &lists.solid);
  // The ground's level: of the rectangle's type-2 tiles; a rectangle grown
  // over flat tiles without any takes the level of its flat tiles.
  int32_t level = FindTypeLevel(rect, 2, true);
  // This finds a level, since the rectangle contains the starting block, in which Sweep has
  // already found tiles of this kind.
  if (level < 0) level = FindTypeLevel(rect, kind, true);
  // The marks' levels: the two levels of the rectangle's text-like tiles.
  int32_t histogram[kTileLevels] = {};
  int32_t textTiles = 0;
  for (int32_t y = rect.top; y <= rect.bottom; ++y)
    for (int32_t x = rect.left; x <= rect.right; ++x) {
      const kwTileRecord& t = Tile(x, y);
      if (t.type != 3) continue;
      ++textTiles;
      if (t.level >= 0 && t.level < kTileLevels) ++histogram[t.level];
      if (t.secondLevel >= 0 && t.secondLevel < kTileLevels) ++histogram[t.secondLevel];
    }
  // Used as it is when there are no type-3 tiles or the quantizer returns no bound.
  int32_t split = 127;
  if (textTiles > 0) {
    kwHistogramQuantizer quantizer;
    Status st = quantizer.SetMaxLevels(2);
    quantizer.SetHistogram(histogram, kTileLevels);
    if (st == kStatusOk) st = quantizer.Quantize();
    if (st != kStatusOk) return st;
    const int16_t* bounds = nullptr;
    int16_t levels = 0;
    quantizer.GetBounds(&bounds, &levels);
    if (levels > 0) split = bounds[0];
  }
  // A ground darker than the split gets 255, a lighter one 0: with a split of 127, level 90 gives
  // 255 and level 200 gives 0.
  int16_t polarity = static_cast<int16_t>(level < split ? 255 : 0);
  Status st = AddRegion(rect, kTileRegionTwoLevel, static_cast<int16_t>(level), polarity, &lists.twoLevel);
  if (st == kStatusOk) st = AddRegion(rect, kTileRegionLevel, static_cast<int16_t>(level), -1, &lists.levels);
  return st;
}

Status kwTileBinarizer::Sweep(int32_t sweep) {
  // The first sweep starts from blocks rich in type-2 tiles, the second from flat ones. Each has
  // its own visited bit, so a block covered by an earlier rectangle of the same sweep starts no
  // new one.
  uint8_t visited = sweep == 1 ? kBlockVisitedFirst : kBlockVisitedSecond;
  uint8_t visitFlag = sweep == 1 ? kBlockTwoLevel : kBlockFlatVisit;
  int32_t kind = sweep == 1 ? 2 : 1;
  for (int32_t row = 0; row < blockRows_; ++row)
    for (int32_t column = 0; column < blockColumns_; ++column) {
      kwTileBlock& b = Block(column, row);
      if (b.flags & visited) continue;
      kwTileRect r = BlockRect(column, row);
      if (sweep == 1) {
        if (!(b.flags & kBlockTwoLevel) || b.code == kBlockCodeText || b.code == kBlockCodeDense ||
            b.code == kBlockCodeFlat || b.code == kBlockCodeBackground)
          continue;
      } else {
        // The first sweep sets kBlockTwoLevel on every block its rectangles touch, so this test
        // also keeps the second sweep from starting there. The first sweep has to run before it.
        if ((b.flags & kBlockTwoLevel) || b.code == kBlockCodeText || b.code == kBlockCodeDense ||
            b.code == kBlockCodeSmooth || b.code == kBlockCodeBackground)
          continue;
        // More than nine tenths must be flat: 46 tiles of a block of 50, since 45 gives 450 <=
        // 450.
        if (CountFlat(r) * 10 <= b.tileCount * 9) continue;
        b.flags |= kBlockFlatVisit;
      }
      int32_t kindLevel = FindTypeLevel(r, kind, true);
      if (kindLevel < 0) continue;
      kwTileRect grown = Grow(r, kind, kindLevel);
      // Rectangles of fewer than four tiles either way are dropped. Their blocks are not marked as
      // visited, so a later rectangle may still take them in.
      if (grown.right - grown.left <= 2 || grown.bottom - grown.top <= 2) continue;
      // Blocks that the rectangle covers only in part are marked too.
      for (int32_t by = grown.top / blockHeight_; by <= grown.bottom / blockHeight_; ++by)
        for (int32_t bx = grown.left / blockWidth_; bx <= grown.right / blockWidth_; ++bx)
          Block(bx, by).flags |= static_cast<uint8_t>(visited | visitFlag);
      Status st = AddSweepRegion(grown, kind, kindLevel);
      if (st != kStatusOk) return st;
    }
  return kStatusOk;
}

// Needs the tile types from Classify, and so FirstPass before that. The regions found go to the
// lists of TheTileRegionLists.
Status kwTileBinarizer::Analyse() {
  if (!tiles_) return RecordError(kStatusWrongObject);
  Status st = SetupBlocks();
  if (st != kStatusOk) return st;
  if (CountBlockTypes() == 0) return kStatusOk;
  // Without a background from the flat tiles, the type-2 tiles supply one if they cover more than
  // a fifth of the page. Then only solid blocks are searched, and the sweeps do not run.
  if (backgroundLevel < 0) {
    kwTileRect whole{0, tileRows_ - 1, 0, tileColumns_ - 1};
    int32_t level = FindTypeLevel(whole, 2, false);
    if (level < 0) return kStatusOk;
    backgroundLevel = level;
    backgroundColour = level * 65793;
    for (int32_t row = 0; row < blockRows_ && st == kStatusOk; ++row)
      for (int32_t column = 0; column < blockColumns_ && st == kStatusOk; ++column) st = SearchSolidBlock(column, row);
    return st;
  }
  st = Sweep(1);
  if (st == kStatusOk) st = Sweep(2);
  return st;
}
