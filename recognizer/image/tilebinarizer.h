// The tile analysis of a grey palette page: a first adaptive pass that
// writes the one-bit page and gathers statistics per tile (the levels of
// its grey histogram, transitions, edge weight, isolated changes), the
// typing of every tile, and the block analysis that finds the page's
// background level and its solid and two-level regions for page
// preparation's colour pass.
#pragma once
#include <cstdint>

#include "recognizer/framework/rectset.h"
#include "recognizer/image/bitmapcache.h"

constexpr int32_t kTileLevels = 256;
constexpr int32_t kTileTypes = 6;

// Tile types: 0 sparse with marks, 1 flat, 2 smooth (no text-like
// transitions), 3 text-like, 4 dense, 5 background.
struct kwTileRecord {
  int16_t level = 0;
  // -1 when the tile is flat.
  int16_t secondLevel = -1;
  int16_t transitions = 0;
  int16_t edgeWeight = 0;
  int16_t isolated = 0;
  int32_t type = 0;
};

// Block class codes (every tile of one type) and flags.
constexpr int16_t kBlockCodeType0 = 65;
constexpr int16_t kBlockCodeFlat = 9;
constexpr int16_t kBlockCodeText = 3;
constexpr int16_t kBlockCodeDense = 5;
constexpr int16_t kBlockCodeBackground = 33;
constexpr int16_t kBlockCodeSmooth = 17;
// More than a third of the tiles are type 2; or covered by a region of such blocks.
constexpr uint8_t kBlockTwoLevel = 0x10;
// Visited by the sweep over flat blocks.
constexpr uint8_t kBlockFlatVisit = 0x08;
// Covered by a region of the first and of the second sweep.
constexpr uint8_t kBlockVisitedFirst = 0x01;
constexpr uint8_t kBlockVisitedSecond = 0x02;

struct kwTileBlock {
  int16_t typeCount[kTileTypes] = {};
  int16_t tileCount = 0;
  int16_t code = 0;
  uint8_t flags = 0;
};

// A rectangle of tiles, every edge inclusive.
struct kwTileRect {
  int32_t top = 0;
  int32_t bottom = 0;
  int32_t left = 0;
  int32_t right = 0;
};

// Region types of the lists.
constexpr int16_t kTileRegionLevel = 0;
constexpr int16_t kTileRegionTwoLevel = 2;
constexpr int16_t kTileRegionSolid = 3;

// A region the analysis found: its pixel area, type and up to two levels
// (a two-level region: its ground's level, then 255 when that ground is
// darker than its marks, else 0).
struct kwTileRegion {
  kwTileRegion* next = nullptr;
  kwRectSet* area = nullptr;
  int16_t type = 0;
  int16_t level1 = -1;
  int16_t level2 = -1;

  kwTileRegion() = default;
  ~kwTileRegion() { PoolDelete(area); }
  kwTileRegion(const kwTileRegion&) = delete;
  kwTileRegion& operator=(const kwTileRegion&) = delete;
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }
};

// The three process-wide region lists (solid regions, two-level regions,
// and the first level of each two-level region), newest first. Their
// records live in utilPool, across pages, until the next tile analysis.
struct TileRegionLists {
  kwTileRegion* solid = nullptr;
  kwTileRegion* twoLevel = nullptr;
  kwTileRegion* levels = nullptr;
};
TileRegionLists& TheTileRegionLists();
void EmptyTileRegionLists();

// Whether the tile analysis runs on a source of the depth with that many
// palette colours: 2 to 8 bits and 3 to 256 colours.
bool TileAnalysisApplies(int32_t depth, int32_t colours);

class kwTileBinarizer {
 public:
  // Empties the region lists; background level -1.
  kwTileBinarizer(BitmapHandle source, BitmapHandle target);
  ~kwTileBinarizer();
  kwTileBinarizer(const kwTileBinarizer&) = delete;
  kwTileBinarizer& operator=(const kwTileBinarizer&) = delete;

  void SetDefaults();
  // SetupTiles on the source's size and resolution, FirstPass, Classify.
  Status RunPasses();

  // Tile geometry for a page of that size and resolution, every tile record zeroed.
  Status SetupTiles(int32_t width, int32_t height, int32_t xResolution, int32_t yResolution);
  // The adaptive pass over the source rows into the target, with the statistics.
  Status FirstPass();
  // The background level from the flat tiles, then every tile's type.
  void Classify();
  // Blocks, their class codes, and the regions.
  Status Analyse();

  // The upper end of the (window + 1)-bin window of the largest sum; 255
  // when that is the last window or holds less than 4/3 of the top window bins.
  static int32_t FindWindowPeak(const int32_t* histogram, int32_t window);
  // The tile's level, flatness and second level from its histogram (changed: the level's bins cleared).
  void FindTileLevels(kwTileRecord* tile, int32_t* histogram) const;
  // The peak level of the rectangle's tiles of the type (a flat tile's
  // level, else the mean of its two); -1 when there are none, or, unless
  // alwaysAnswer, when they are a fifth of the rectangle or fewer.
  int32_t FindTypeLevel(const kwTileRect& rect, int32_t type, bool alwaysAnswer) const;
  Status SetupBlocks();
  // Class codes and the two-level flag; the number of blocks flagged.
  int32_t CountBlockTypes();
  // Whether the rectangle's rows show the rises and falls of text lines.
  bool IsTextLike(const kwTileRect& rect) const;
  // A region record of the pixel rectangle at the list's head; 9011 when out of memory.
  Status QueueRegion(const kwRect& pixels, int16_t type, int16_t level1, int16_t level2, kwTileRegion** list);

  int32_t TileWidth() const { return tileWidth_; }
  int32_t TileHeight() const { return tileHeight_; }
  int32_t TileColumns() const { return tileColumns_; }
  int32_t TileRows() const { return tileRows_; }
  kwTileRecord& Tile(int32_t column, int32_t row) { return tiles_[row * tileColumns_ + column]; }
  const kwTileRecord& Tile(int32_t column, int32_t row) const { return tiles_[row * tileColumns_ + column]; }
  int32_t BlockWidth() const { return blockWidth_; }
  int32_t BlockHeight() const { return blockHeight_; }
  int32_t BlockColumns() const { return blockColumns_; }
  int32_t BlockRows() const { return blockRows_; }
  kwTileBlock& Block(int32_t column, int32_t row) { return blocks_[row * blockColumns_ + column]; }

  // Parameters (SetDefaults).
  int32_t levelWindow = 12;
  int32_t peakWindow = 12;
  int32_t flatPercent = 92;
  // The result: the page's background grey level, -1 when none was found.
  int32_t backgroundLevel = -1;
  int32_t sparseDensity = 6;
  int32_t edgePercent = 98;
  int32_t densePercent = 55;
  int32_t stopInterval = 200;
  int32_t statisticsShare = 2;
  int32_t candidateShare = 18;
  // The source's background colour, L x 65793 (the grey (L, L, L)), -1 until found.
  int32_t backgroundColour = -1;

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  void FreeTiles();
  // A flat tile's level, else the mean of its two levels.
  static int32_t TileMeasure(const kwTileRecord& tile);
  // The real width and height of a tile of the last column or row.
  int32_t TileArea(int32_t column, int32_t row) const;
  kwTileRect BlockRect(int32_t column, int32_t row) const;
  int32_t CountFlat(const kwTileRect& rect) const;
  int32_t CountType(const kwTileRect& rect, int32_t type) const;
  // The page rectangle of the tiles, cut to the page, queued as a region.
  Status AddRegion(const kwTileRect& rect, int16_t type, int16_t level1, int16_t level2, kwTileRegion** list);
  // The solid spans of a block when the page has no flat background.
  Status SearchSolidBlock(int32_t column, int32_t row);
  // One sweep over the blocks (1: two-level blocks, 2: flat blocks).
  Status Sweep(int32_t sweep);
  kwTileRect Grow(kwTileRect rect, int32_t type, int32_t level) const;
  bool StripFits(const kwTileRect& strip, int32_t type, int32_t level) const;
  Status AddSweepRegion(const kwTileRect& rect, int32_t kind, int32_t kindLevel);

  BitmapHandle source_;
  BitmapHandle target_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t xResolution_ = 0;
  int32_t yResolution_ = 0;
  int32_t tileWidth_ = 0;
  int32_t tileHeight_ = 0;
  int32_t tileColumns_ = 0;
  int32_t tileRows_ = 0;
  kwTileRecord* tiles_ = nullptr;
  int32_t blockWidth_ = 0;
  int32_t blockHeight_ = 0;
  int32_t blockColumns_ = 0;
  int32_t blockRows_ = 0;
  kwTileBlock* blocks_ = nullptr;
};
