// The colour analyzer: its tables, its module state and the order of its passes.
#include "recognizer/layout/pageprep/coloranalyzer.h"

#include <cmath>
#include <cstdio>

#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/userstop.h"

namespace {

ColorAnalyzerState& StateData() {
  static ColorAnalyzerState state;
  return state;
}

void ResetAnalyzerState() { StateData() = ColorAnalyzerState(); }

// Gives raw pool memory: no constructors run, so callers must fill or construct the elements. A
// count of 0 still gets one element, which leaves null to mean failure alone.
template <class T>
T* AllocArray(int32_t count) {
  if (count <= 0) count = 1;
  return static_cast<T*>(PoolAlloc(sizeof(T) * static_cast<size_t>(count), 0, PoolGlobals().ksPool));
}

// Clears the pointer as well, so a table freed early isn't freed again by FreeTables.
template <class T>
void FreeArray(T*& p) {
  PoolFree(p);
  p = nullptr;
}

}  // namespace

// Registers the reset once, before the state is first handed out. A reset assigns new contents to
// the same object, so references taken earlier remain valid.
ColorAnalyzerState& ColorAnalyzerGlobals() {
  static bool registered = (RegisterStateReset(ResetAnalyzerState), true);
  (void)registered;
  return StateData();
}

// A failure is left in status, which Run returns before doing anything else.
kwColorAnalyzer::kwColorAnalyzer(kwPageRaster* colourRaster) : raster(colourRaster) {
  ColorAnalyzerState& s = ColorAnalyzerGlobals();
  s.exactPage = false;
  s.pageAxis[0] = s.pageAxis[1] = s.pageAxis[2] = 0.0;
  TheColorAnalysis().reference.Clear();
  TheColorAnalysis().hueTest = false;
  if (!raster || raster->cellColumns <= 0 || raster->cellRows <= 0 || raster->cellWidth <= 0) {
    status = RecordError(kStatusWrongObject);
    return;
  }
  // These two tables live in the module state, not in the object, so building a second analyzer
  // takes them away from the first. Only one can be at work at a time.
  FreeArray(s.angleHistogram);
  FreeArray(s.angleGrid);
  s.angleHistogram = AllocArray<int16_t>(kAngleHistogramSide * kAngleHistogramSide);
  s.angleGrid = AllocArray<AngleCell>(kAngleGridCells);
  pageCubeCounts = AllocArray<int32_t>(kCubeCellCount);
  plainColourCounts = AllocArray<int16_t>(kCubeCellCount);
  cube = AllocArray<ColorCube>(1);
  if (!s.angleHistogram || !s.angleGrid || !pageCubeCounts || !plainColourCounts || !cube) {
    status = RecordError(kStatusNoMemory);
    return;
  }
  for (int32_t i = 0; i < kAngleHistogramSide * kAngleHistogramSide; ++i) s.angleHistogram[i] = 0;
  for (int32_t i = 0; i < kAngleGridCells; ++i) s.angleGrid[i] = AngleCell(i / kAngleGridSide, i % kAngleGridSide);
  BuildColorCubeDistances();
  cube->Reset();

  int32_t cellSize = raster->cellWidth;
  int32_t longer = raster->cellColumns > raster->cellRows ? raster->cellColumns : raster->cellRows;
  // Cell size counts in hundredths of a millimetre: from 70 mm on the longer edge tiles are 8 mm,
  // below that 4 mm. Cells of 30 on an edge of 990 make 29700, so 8 mm, and the side rounds up to
  // 27 cells. The product is taken in 64 bits to avoid overflow.
  int32_t sizeMm = int64_t{longer} * cellSize >= 7000 ? 8 : 4;
  int32_t side = (sizeMm * 100 + cellSize - 1) / cellSize;
  if (side < 1) side = 1;
  // Bounds the per-cell arrays at 128 * 128 elements. Cells of size 6 with 8 mm tiles would need a
  // side of 134 and are refused.
  if (side > 128) {
    status = RecordError(kStatusWrongObject);
    return;
  }
  tileSide = static_cast<int16_t>(side);
  int32_t cells = side * side;
  cellColours = AllocArray<ColorTriple>(cells);
  candidateMarks = AllocArray<int16_t>(cells);
  committedDistances = AllocArray<double>(cells);
  candidateDistances = AllocArray<double>(cells);
  candidateNear = AllocArray<uint8_t>(cells);
  referenceFlags = AllocArray<uint8_t>(cells);
  if (!cellColours || !candidateMarks || !committedDistances || !candidateDistances || !candidateNear ||
      !referenceFlags) {
    status = RecordError(kStatusNoMemory);
    return;
  }
  // Rounds up so that a partial tile covers the remainder: 100 cells at side 27 give 4 columns.
  tileColumns = static_cast<int16_t>((raster->cellColumns + side - 1) / side);
  tileRows = static_cast<int16_t>((raster->cellRows + side - 1) / side);
  int32_t n = tileCount();
  tiles = AllocArray<ColorTile>(n);
  if (!tiles) {
    status = RecordError(kStatusNoMemory);
    return;
  }
  for (int32_t i = 0; i < n; ++i) new (&tiles[i]) ColorTile();
}

kwColorAnalyzer::~kwColorAnalyzer() { FreeTables(); }

void kwColorAnalyzer::FreeTables() {
  ColorAnalyzerState& s = ColorAnalyzerGlobals();
  // Only the boundary records get destructor calls, and only the first boundaryCount of them were
  // constructed. This must come before the count is cleared.
  for (int32_t i = 0; boundaryTiles && i < boundaryCount; ++i) boundaryTiles[i].~BoundaryTile();
  FreeArray(boundaryTiles);
  boundaryCount = 0;
  FreeArray(s.angleHistogram);
  FreeArray(groups);
  FreeArray(s.angleGrid);
  FreeArray(tiles);
  FreeArray(cube);
  FreeArray(classes);
  FreeArray(pageCubeCounts);
  FreeArray(plainColourCounts);
  FreeArray(cellColours);
  FreeArray(candidateMarks);
  FreeArray(committedDistances);
  FreeArray(candidateDistances);
  FreeArray(candidateNear);
  FreeArray(referenceFlags);
}

// Decides whether all the page's colours lie along one direction. Exact tiles and zero directions
// have no say; one mixed tile, one with spread or one differing direction returns with exactPage
// still false.
void kwColorAnalyzer::TestPageAxis() {
  ColorAnalyzerState& s = ColorAnalyzerGlobals();
  ColorTriple d;
  bool zero = true;
  for (int32_t i = 0; i < tileCount(); ++i) {
    const ColorTile& t = tiles[i];
    if (t.exact) continue;
    if (t.kind == kTileMixed || t.spread > 0) return;
    ColorTriple dir = t.direction;
    if (dir.c[0] == 0 && dir.c[1] == 0 && dir.c[2] == 0) continue;
    dir.Canonicalize();
    NormalizeColorTriple(&dir);
    if (zero) {
      d = dir;
      zero = false;
    } else if (!ColorsEqual(d, dir)) {
      return;
    }
  }
  // If no tile gave a direction, the axis stays zero and the page still counts as exact.
  if (!zero) {
    double length = std::sqrt(static_cast<double>(d.c[0]) * d.c[0] + static_cast<double>(d.c[1]) * d.c[1] + static_cast<double>(d.c[2]) * d.c[2]);
    if (length > 0.1)
      for (int32_t k = 0; k < 3; ++k) s.pageAxis[k] = d.c[k] / length;
    // Three equal components get 1/√3 as a constant, so a grey axis carries no rounding error.
    if (d.c[0] == d.c[1] && d.c[1] == d.c[2])
      s.pageAxis[0] = s.pageAxis[1] = s.pageAxis[2] = 0.5773502691896258;
  }
  s.exactPage = true;
  TheColorAnalysis().hueTest = true;
}

// The steps build on each other: tiles, hue groups, classes, refinement, then areas. Finding no
// groups or classes ends it early with success and no areas built.
Status kwColorAnalyzer::Run() {
  if (status != kStatusOk) return status;
  ColorAnalyzerState& s = ColorAnalyzerGlobals();
  pairCosine = std::cos(kAnalysisPi * 8 / 180);
  for (int32_t i = 0; i < kAngleHistogramSide * kAngleHistogramSide; ++i) s.angleHistogram[i] = 0;
  // 97 percent of a tile's cells in rounded integer arithmetic: side 27 has 729 cells and gives
  // 707.
  s.coverageLimit = (97 * tileSide * tileSide * 2 + 100) / 200;

  Status st = AnalyseTiles();
  if (st != kStatusOk) return st;
  FindBackground();
  TestPageAxis();
  selfSimilarity = AngleSimilarity(0.0, 0.0, 0.0, 0.0);
  neighbourSimilarity = AngleSimilarity(90.0, 0.0, 90.0, 5.0);
  searchRadius = static_cast<int16_t>(std::trunc(20.0 / 5.0));

  if (s.exactPage) {
    st = SingleHueGroup();
    if (st != kStatusOk) return st;
  } else {
    ScoreAngleGrid();
    if (!(bestScore > selfSimilarity)) return kStatusOk;
    st = FindHueGroups();
    if (st != kStatusOk) return st;
    if (groupCount == 0) return kStatusOk;
  }
  if (!AssignTilesByAngle()) return kStatusOk;
  HueGroupStatistics();
  HueGroupRanges();
  // Matching needs the histograms of the first assignment. It and the pruning change the groups,
  // so statistics, ranges and histograms are all computed again.
  if (!s.exactPage) {
    HueGroupHistograms();
    if (!AssignTilesByMatch()) return kStatusOk;
    PruneHueGroups();
    HueGroupStatistics();
    HueGroupRanges();
    HueGroupHistograms();
  }

  if (!SeedClasses()) return kStatusOk;
  classes = static_cast<ColorClass*>(
      PoolAlloc(sizeof(ColorClass) * static_cast<size_t>(classesFound), 0, PoolGlobals().ksPool));
  if (!classes) return RecordError(kStatusNoMemory);
  for (int32_t i = 0; i < classesFound; ++i) new (&classes[i]) ColorClass();
  liveClasses = classesFound;
  InitClasses();
  SortClasses();
  CheckClassColours(1);
  CheckClassColours(0);
  if (AdoptForColouredClasses()) {
    CheckClassColours(1);
    CheckClassColours(0);
  }

  refinement = true;
  bool changed = true;
  // Stops when a pass changes nothing or no class is left. The limit is needed because passes can
  // undo each other and go on forever; with a limit of 10, passes 0 to 9 run and the next round
  // logs and leaves.
  for (passes = 0; changed && liveClasses != 0; ++passes) {
    if (passes == passLimit) {
      // A page whose classes keep moving is taken as the last pass left it.
      char line[96];
      std::snprintf(line, sizeof line, "colour analysis: classes still changing after %d passes",
                    static_cast<int>(passLimit));
      WriteErrorLogLine(line, __LINE__, __FILE__);
      break;
    }
    changed = RefineOnce();
    if (CheckUserStop(true)) return kStatusUserStop;
  }

  MarkBoundaryTiles();
  FillBoundaryTiles();
  ColorAnalysisData& a = TheColorAnalysis();
  if ((st = BuildPlainAreas()) != kStatusOk) return st;
  MarkClassTiles();
  if ((st = PruneClusterList(&a.plainClusters)) != kStatusOk) return st;
  if ((st = BuildClassClusters()) != kStatusOk) return st;
  if ((st = PruneClusterList(&a.twoColourClusters)) != kStatusOk) return st;
  if ((st = BuildMixedArea()) != kStatusOk) return st;
  if ((st = PruneClusterList(&a.inkClusters)) != kStatusOk) return st;
  // The split moves cells between areas, so the clusters must exist by now, and all three lists
  // are pruned once more afterwards.
  if ((st = MakeBoundaryTiles()) != kStatusOk) return st;
  if ((st = SplitBoundaryTiles()) != kStatusOk) return st;
  if ((st = PruneClusterList(&a.plainClusters)) != kStatusOk) return st;
  if ((st = PruneClusterList(&a.twoColourClusters)) != kStatusOk) return st;
  return PruneClusterList(&a.inkClusters);
}

// The |= runs every step even after one has reported a change; a short-circuiting || would skip
// the rest. The two colour checks don't count as changes.
bool kwColorAnalyzer::RefineOnce() {
  bool changed = false;
  changed |= MergeClasses();
  changed |= AdoptPlainNeighbours();
  changed |= ReassignDoubtfulTiles();
  changed |= DropFrameClasses();
  changed |= AbsorbTiles();
  changed |= JoinEnclosingClasses();
  CheckClassColours(1);
  CheckClassColours(0);
  changed |= FixColourOrder();
  return changed;
}
