// The colour analyzer of page preparation: the colour raster cut into
// square tiles, each summed up by a two-colour model; the tiles' colour
// directions grouped into hue groups; tiles grown into colour classes that
// are merged, split and refined until nothing changes; tiles on colour edges
// split cell by cell; and the result handed out as the background colour and
// three cluster lists (text colours, mono colours, pictures) that outlive
// the analyzer, with sample areas asked for afterwards.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/status.h"
#include "recognizer/image/colorgeometry.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/pageprep/colour/coloranalysis.h"
#include "recognizer/layout/pageprep/colour/colortypes.h"
#include "recognizer/layout/structure/boundarytile.h"

// Pi to the places the analysis's angles take it.
constexpr double kAnalysisPi = 3.1415926;
constexpr int32_t kAngleHistogramSide = 90;
constexpr int32_t kAngleGridSide = 36;
// The grid and the cube are the analysis record's own.
constexpr int32_t kAngleGridCells = kAngleCellCount;
constexpr int32_t kCubeCellCount = kColorCubeCells;
static_assert(kAngleGridSide * kAngleGridSide == kAngleGridCells);
// The colour distance (0-70 scale) that separates two colours, and its half.
constexpr int16_t kColourLimit = 25;
constexpr int16_t kHalfColourLimit = kColourLimit / 2;
// The most refinement passes; a page that still changes after them is taken as it stands.
constexpr int32_t kRefinementPassLimit = 200;

// Tile kinds.
constexpr int32_t kTilePlain = 0;
constexpr int32_t kTileTwoColour = 1;
constexpr int32_t kTileClassMember = 2;
constexpr int32_t kTileMixed = 3;

// Neighbour marks beside class ids.
constexpr int16_t kMarkPlainBase = -100;  // -100 - k: a plain tile of class k
constexpr int16_t kMarkUnclassifiedPlain = -99;
constexpr int16_t kMarkUnclassifiedMixed = -98;

// Spread and angle histograms with the four limits taken from them
// (spread limit, typical spread, angle limit, typical angle).
struct ColourHistograms {
  ColorHistogramRecord record;
  void Reset() {
    record = ColorHistogramRecord();
    record.limit[0] = 100;
    record.limit[1] = -1;
  }
};

// The colour cube of one tile.
struct ColorCube {
  int32_t counts[kCubeCellCount];
  int32_t pixels;
  int32_t fullest;
  int32_t threshold;
  ColorTriple axis;
  ColorTriple colour1;
  ColorTriple colour2;
  int16_t spread;
  int16_t balance;
  bool twoColour;
  ColorTriple low, high;          // the level box
  ColorTriple sigLow, sigHigh;    // the box of the significant cells

  void Reset();
  void FindSignificant();
  // coverage: the tile coverage limit in cells.
  void Analyse(int32_t coverage);

 private:
  ColorVector MeanColor() const;
  int32_t WidestChannel(const ColorVector& mean) const;
  ColorVector PrincipalAxis(const ColorVector& mean, int32_t widest) const;
  void SplitColors(const ColorVector& v, const ColorVector& mean);
  void MeasureSpread(const ColorVector& v, int32_t coverage);
};

struct ColorTile {
  int16_t classId = -1;
  int16_t hueGroup = -1;
  int16_t angleCell = -1;
  int32_t kind = kTileMixed;
  ColorTriple colour1;
  ColorTriple colour2;
  double angle1 = 0.0;
  double angle2 = 0.0;
  ColorTriple direction;
  int16_t spread = 0;
  int16_t separation = 0;
  int16_t balance = 0;
  bool exact = false;
  bool boundary = false;

  // The spread as a rounded percentage of the separation; 100 below separation 1.
  int32_t Separation() const;
};

struct HueGroup {
  int16_t angleCell = -1;
  double score = 0.0;
  double angle1 = 0.0;
  double angle2 = 0.0;
  int16_t tileCount = 0;
  int16_t colourLimit = kColourLimit;
  ColourHistograms histograms;
  ColorTriple axisTriple;
  ColorVector axis;
  ColorVector offset;
  double weightTotal = 0.0;
  double offsetSpread = 0.0;
  ColorTriple neighbourPlain{{-1, -1, -1}};
  double cosines[3] = {0.0, 0.0, 0.0};
  int16_t lowestUsed = 32;
  int16_t highestUsed = 0;
  int16_t positions[32] = {};
  int16_t pairs[32][16] = {};
  int16_t coverage[32] = {};
  int16_t rangeLower = 0;
  int16_t rangeUpper = 0;

  bool HasNeighbourPlain() const { return neighbourPlain.c[0] >= 0; }
};

struct ColorClass {
  int16_t id = -1;
  int16_t hueGroup = -1;
  ColorTriple colour1;
  ColorTriple colour2;
  ColorTriple direction;
  int16_t tileCount = 0;
  int16_t weightRatio = 0;
  // In tile units, bottom and right exclusive.
  struct { int16_t top, bottom, left, right; } tileRect{0, -1, 0, -1};
  ColorCluster* cluster = nullptr;
  ColourHistograms histograms;
};

// What the analysis shares across its passes and leaves for the steps after
// it: the angle histogram and grid, the background, the exact-page test and
// the tile coverage limit. One record; reset with the recognizer's state.
struct ColorAnalyzerState {
  int16_t* angleHistogram = nullptr;  // 90 x 90, owned by the analyzer
  AngleCell* angleGrid = nullptr;     // 36 x 36, owned by the analyzer
  ColorTriple background{{70, 70, 70}};
  bool exactPage = false;
  double pageAxis[3] = {0.0, 0.0, 0.0};
  int32_t coverageLimit = 0;
};
ColorAnalyzerState& ColorAnalyzerGlobals();

class kwColorAnalyzer {
 public:
  explicit kwColorAnalyzer(kwPageRaster* colourRaster);
  ~kwColorAnalyzer();
  kwColorAnalyzer(const kwColorAnalyzer&) = delete;
  kwColorAnalyzer& operator=(const kwColorAnalyzer&) = delete;

  // All passes: -100, 9011, 9019, 9026 (user stop) or a step's failure.
  Status Run();
  // The background colour (0-70 scale).
  const ColorTriple& GetBackgroundColor() const { return ColorAnalyzerGlobals().background; }
  // Sample areas (raster cells; out belongs to the caller, null when nothing was taken).
  Status SampleColourArea(const ColorTriple& colour, int32_t limit, kwRectSet** out);
  Status SampleClassArea(int16_t classId, int32_t limit, kwRectSet** out);

  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  // Read by tests and the page-preparation steps.
  Status status = kStatusOk;
  kwPageRaster* raster = nullptr;
  int16_t tileSide = 0;
  int16_t tileRows = 0;
  int16_t tileColumns = 0;
  ColorTile* tiles = nullptr;
  double pairCosine = 0.0;
  double neighbourSimilarity = 0.0;
  double selfSimilarity = 0.0;
  double bestScore = 0.0;
  int16_t searchRadius = 4;
  int32_t* pageCubeCounts = nullptr;
  int16_t* plainColourCounts = nullptr;
  int16_t backgroundCube = 0;
  ColorCube* cube = nullptr;
  int16_t boundaryCount = 0;
  BoundaryTile* boundaryTiles = nullptr;
  int16_t neighbourClasses[8] = {};
  ColorTriple* cellColours = nullptr;
  int16_t* candidateMarks = nullptr;
  double* committedDistances = nullptr;
  double* candidateDistances = nullptr;
  uint8_t* candidateNear = nullptr;
  uint8_t* referenceFlags = nullptr;
  int16_t bestCell = -1;
  int16_t groupCount = 0;
  HueGroup* groups = nullptr;
  int16_t classesFound = 0;
  int16_t liveClasses = 0;
  ColorClass* classes = nullptr;
  bool refinement = false;
  // The most refinement passes of this analyzer (tests lower it).
  int32_t passLimit = kRefinementPassLimit;
  // Refinement passes the last run made.
  int32_t passes = 0;
  kwRect run{-1, -1, -1, -1};
  int32_t tileCount() const { return int32_t{tileRows} * tileColumns; }

  // Tiles (colortiles.cpp).
  void TileRect(int32_t index, kwRect* out) const;
  void TileRowColumn(int32_t index, int32_t* row, int32_t* column) const;
  int32_t NeighbourTile(int32_t index, int32_t direction) const;
  bool FindClassNeighbour(int32_t index, int16_t k, bool allEight, int32_t* out) const;
  bool IsBackgroundCell(const ColorTriple& colour) const;
  Status AnalyseTiles();
  void FindBackground();
  void TestPageAxis();
  void FillTile(ColorTile* tile);

  // Hue groups (huegroups.cpp).
  void ScoreAngleGrid();
  Status FindHueGroups();
  Status SingleHueGroup();
  bool AssignTilesByAngle();
  void HueGroupStatistics();
  void HueGroupRanges();
  void HueGroupHistograms();
  bool AssignTilesByMatch();
  bool PruneHueGroups();
  bool SameHueGroup(int32_t a, int32_t b, int16_t* group) const;
  int32_t Position(const HueGroup& g, const ColorTriple& colour) const;
  void AddTileToGroup(HueGroup* g, const ColorTile& tile) const;
  void TilePositions(const HueGroup& g, const ColorTile& tile, int32_t* p1, int32_t* p2, int32_t* diff) const;
  bool PairsCompatible(const HueGroup& g, const ColorTriple& a1, const ColorTriple& a2, const ColorTriple& b1,
                       const ColorTriple& b2) const;
  double MatchScore(const HueGroup& g, const ColorTile& tile) const;

  // Colour classes (colourclasses.cpp).
  ColorClass* FindClass(int16_t id) const;
  struct Summary {
    int32_t twoColour = 0, plain = 0, unclassifiedPlain = 0, unclassifiedMixed = 0, distinct = 0;
    bool anyUnclassifiedPlain = false, uniform = true;
  };
  Summary NeighbourSummary(int32_t tile, bool allEight);
  void ClassAddTile(ColorClass* c, int32_t tile);
  void ClassRemoveTile(int32_t tile);
  void AddTileToClassById(int16_t id, int32_t tile);
  void SortClasses();
  bool ClassesCrossMatch(int16_t a, int16_t b) const;
  bool IsIsolatedTile(int32_t tile, bool allEight) const;
  bool IsClassBorderTile(int32_t tile, bool allEight) const;
  bool SingleForeignClass(int32_t tile, bool allEight, int16_t* out) const;
  bool SeedClasses();
  int32_t FindSeedTile(int16_t g, int16_t k);
  void GrowClass(int16_t g, int32_t seed, int16_t k);
  void InitClasses();
  void ClassStatistics(ColorClass* c);
  bool SetClassColour(ColorClass* c, int32_t which, const ColorTriple& colour, int32_t limit);
  bool SnapClassColour(ColorClass* c, int32_t which);
  bool CheckClassColours(int32_t which);
  bool AdoptForColouredClasses();
  bool AdoptPlainTiles(ColorClass* c);
  bool MergeClasses();
  void MergeClassInto(ColorClass* p, ColorClass* r, bool swap);
  bool ClassesAdjacent(const ColorClass& p, const ColorClass& r) const;
  bool ClassesCompatible(const ColorClass& p, const ColorClass& r) const;
  bool AdoptPlainNeighbours();
  bool ReassignDoubtfulTiles();
  bool DropFrameClasses();
  bool HugsMixedArea(const ColorClass& c) const;
  bool AbsorbTiles();
  bool FixColourOrder();
  void SwapClassColours(ColorClass* c);
  void SwapTileColours(ColorTile* t);

  // Colour edges (colourboundary.cpp).
  bool JoinEnclosingClasses();
  bool JoinEnclosingClass(int32_t tile);
  bool MarkBoundaryTiles();
  bool PairBoundary(int32_t a, int32_t b, bool* aCarries, bool* bCarries);
  int32_t BoundaryConfiguration(int32_t tile);
  bool FillBoundaryTiles();

  // Clusters and sample areas (colourclusters.cpp).
  Status AddTileRun(ColorCluster** cluster, const kwRect* r, ColorCluster** list);
  // Every tile take(tile) accepts, in index order, through the run into the cluster (made when none), then the flush.
  template <class Take>
  Status AddTilesAsRuns(ColorCluster** cluster, ColorCluster** list, Take take);
  Status NewClusterWithRect(const kwRect& r, ColorCluster** out, ColorCluster** list);
  void MarkClassTiles();
  Status BuildPlainAreas();
  Status BuildClassClusters();
  Status BuildMixedArea();
  Status PruneClusterList(ColorCluster** list);
  ColorCluster* FindPlainCluster(const ColorTriple& colour) const;
  Status AddPlainArea(const ColorTriple& colour, const kwRectSet* set, int16_t classId);
  Status SubtractPlainArea(const ColorTriple& colour, const kwRectSet* set);
  int32_t TileBudget(int32_t limit) const;

  // Boundary tiles cell by cell (boundarysplit.cpp).
  Status MakeBoundaryTiles();
  Status SplitBoundaryTiles();
  void ClassifyBoundaryCells(int32_t record);
  void FloodCellsFromSide(int32_t record, int32_t side, int16_t key, bool reset);
  bool CellClassFit(int32_t cell, const ColorClass* c, double* distance, uint8_t* nearFlag) const;
  void CommitCellClaims(int32_t record);
  void ResolveCellClaims(int32_t record);
  bool FindFullCellLine(int32_t width, int32_t firstRow, int32_t endRow, int32_t firstColumn, int32_t endColumn,
                        bool rows, bool firstMatch, int32_t* out) const;
  Status MoveBoundaryCells(int32_t record);
  Status CellKeyArea(int32_t record, int16_t mark, kwRectSet** out);

 private:
  void FreeTables();
  bool RefineOnce();
  int16_t sideMarks_[8] = {};
};
