// Hue groups: the tiles' colour directions voted into the 36 x 36 angle
// grid, the grid's peaks as groups, tiles assigned to them by angle and then
// by match score, and each group's axis, offset, colour range and
// neighbouring plain colour.
#include <cmath>
#include <cstdlib>

#include "recognizer/framework/mergesort.h"
#include "recognizer/layout/pageprep/coloranalyzer.h"

namespace {

// The widest angle in degrees between a tile's direction and a group's axis, both for joining by
// angle and for entering the histograms.
constexpr double kGroupAngle = 20.0;

// The absolute value makes a direction and its opposite count as one, so the result lies between 0
// and 90: a cosine of -0.5 gives 60, not 120.
double Degrees(double cosine) { return std::acos(std::fabs(cosine)) / kAnalysisPi * 180.0; }

// Works on a copy, so the tile keeps its stored direction.
ColorVector CanonicalDirection(const ColorTile& t) {
  ColorTriple d = t.direction;
  d.Canonicalize();
  ColorVector v;
  v.FromTriple(d);
  return v;
}

// A balance below 1 counts as 1, so such a tile still has a say in proportion to its colour
// distance: balance 0 and distance 50 weigh 0.5.
double TileWeight(const ColorTile& t) {
  double balance = t.balance < 1 ? 1.0 : t.balance;
  return balance * ColorDistanceReal(t.colour1, t.colour2) * 0.01;
}

void ResetGroupHistogram(HueGroup* g) { g->histograms.Reset(); }

// The index below n with the smallest cost (the first of equal ones); a negative cost is no candidate; -1 for none.
template <class Cost>
int32_t Cheapest(int32_t n, Cost cost) {
  int32_t best = -1;
  double least = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    double c = cost(i);
    if (c < 0.0) continue;
    // The test on best takes the first candidate whatever its cost, so the starting value of least
    // is never compared.
    if (best < 0 || c < least) {
      best = i;
      least = c;
    }
  }
  return best;
}

// The tile joins group best (none for -1); whether it joined.
bool JoinGroup(ColorTile* tile, HueGroup* groups, int32_t best) {
  // An earlier membership is not undone here: callers first set the tile's group to -1 and zero
  // the tile counts.
  if (best < 0) return false;
  tile->hueGroup = static_cast<int16_t>(best);
  ++groups[best].tileCount;
  return true;
}

// The used bounds start crossed, 32 above 0, so the first tile lowers lowestUsed and the row loop
// in HueGroupRanges does not run for a group without tiles.
void ClearPositions(HueGroup* g) {
  g->lowestUsed = 32;
  g->highestUsed = 0;
  for (int16_t& p : g->positions) p = 0;
  for (auto& row : g->pairs)
    for (int16_t& p : row) p = 0;
  for (int16_t& p : g->coverage) p = 0;
}

}  // namespace

// Each tile that is not plain and has an angle cell adds its similarity to the cells within
// searchRadius of its own. The scores stay in the shared grid, and FindHueGroups reads them and
// bestScore from there, so this has to run first.
void kwColorAnalyzer::ScoreAngleGrid() {
  AngleCell* grid = ColorAnalyzerGlobals().angleGrid;
  bestCell = -1;
  bestScore = 0.0;
  for (int32_t i = 0; i < kAngleGridCells; ++i) grid[i].ClearScore();
  for (int32_t t = 0; t < tileCount(); ++t) {
    const ColorTile& tile = tiles[t];
    if (tile.kind == kTilePlain || tile.angleCell < 0) continue;
    int16_t cell = 0;
    ShiftAngleBin(tile.angleCell, searchRadius, &cell);
    for (; cell >= 0; NextCellAround(tile.angleCell, searchRadius, &cell)) {
      AngleCell& c = grid[cell];
      // The second term grows with the cell index, so cells with equal similarity sums still
      // differ when selfSimilarity is not zero, and a peak must beat its neighbours outright. Cell
      // 1000 adds a tenth of selfSimilarity with each vote.
      c.score += AngleSimilarity(c.angle1, c.angle2, tile.angle1, tile.angle2) + cell * selfSimilarity * 0.0001;
      if (c.score > bestScore) {
        bestScore = c.score;
        bestCell = cell;
      }
    }
  }
}

// Goes over the grid twice with the same peak test, once to size the array and once to fill it.
// With no peak it returns success with groupCount 0, so callers must look at the count and not
// only at the status.
Status kwColorAnalyzer::FindHueGroups() {
  AngleCell* grid = ColorAnalyzerGlobals().angleGrid;
  // The bar is 2.5 percent of the best score but at least selfSimilarity: a best score of 400 asks
  // for 10.
  double threshold = 5 * bestScore * 0.005;
  if (threshold < selfSimilarity) threshold = selfSimilarity;
  auto isPeak = [&](int32_t i) {
    if (grid[i].score < threshold) return false;
    int16_t n = 0;
    ShiftAngleBin(i, 1, &n);
    // A neighbour with an equal score is enough to reject the cell.
    for (; n >= 0; NextCellAround(i, 1, &n))
      if (n != i && grid[n].score >= grid[i].score) return false;
    return true;
  };
  int32_t peaks = 0;
  for (int32_t i = 0; i < kAngleGridCells; ++i)
    if (isPeak(i)) ++peaks;
  groupCount = 0;
  if (peaks == 0) return kStatusOk;
  groups = static_cast<HueGroup*>(PoolAlloc(sizeof(HueGroup) * static_cast<size_t>(peaks), 0, PoolGlobals().ksPool));
  if (!groups) return RecordError(kStatusNoMemory);
  for (int32_t i = 0; i < kAngleGridCells; ++i) {
    if (!isPeak(i)) continue;
    // The pool hands out raw memory, so each group is constructed in place before its fields are
    // set.
    HueGroup* g = new (&groups[groupCount++]) HueGroup();
    ResetGroupHistogram(g);
    g->angleCell = static_cast<int16_t>(i);
    g->score = grid[i].score;
    g->angle1 = grid[i].angle1;
    g->angle2 = grid[i].angle2;
    AnglesToColorVector(g->angle1, g->angle2, &g->axisTriple);
  }
  // Strongest group first, with the cell index settling ties. The sort moves groups to other
  // indexes, so tiles can be assigned only after it.
  if (groupCount >= 2)
    StableMergeSort(groups, groupCount, [](const HueGroup& a, const HueGroup& b) {
      if (a.score != b.score) return a.score > b.score;
      return a.angleCell < b.angleCell;
    });
  return kStatusOk;
}

// Makes one group from the page axis without any voting. On an exact page AssignTilesByAngle
// writes straight into group 0, so this group must be there by then.
Status kwColorAnalyzer::SingleHueGroup() {
  groups = static_cast<HueGroup*>(PoolAlloc(sizeof(HueGroup), 0, PoolGlobals().ksPool));
  if (!groups) return RecordError(kStatusNoMemory);
  HueGroup* g = new (groups) HueGroup();
  ResetGroupHistogram(g);
  groupCount = 1;
  ColorVector axis;
  const double* a = ColorAnalyzerGlobals().pageAxis;
  axis.Set(a[0], a[1], a[2]);
  axis.Canonicalize();
  g->axisTriple.RoundFrom(axis);
  double b1 = 0.0, b2 = 0.0;
  ColorToAngleBins(g->axisTriple, &b1, &b2);
  g->angle1 = b1;
  g->angle2 = b2;
  // The cell takes the whole part of each bin value, so 12.7 falls in bin 12.
  GridIndex36(static_cast<int32_t>(b1), static_cast<int32_t>(b2), &g->angleCell);
  return kStatusOk;
}

// Starts the assignment afresh: counts go to zero and a tile without an angle cell ends in no
// group. Returns whether at least one tile joined.
bool kwColorAnalyzer::AssignTilesByAngle() {
  bool exact = ColorAnalyzerGlobals().exactPage;
  for (int32_t i = 0; i < groupCount; ++i) groups[i].tileCount = 0;
  bool any = false;
  for (int32_t t = 0; t < tileCount(); ++t) {
    ColorTile& tile = tiles[t];
    tile.hueGroup = -1;
    if (tile.angleCell < 0) continue;
    // No angle test here: the single group takes each tile that has a cell. The directions summed
    // into its axis last only until HueGroupStatistics clears the axes and sums them again with
    // weights.
    if (exact) {
      tile.hueGroup = 0;
      ++groups[0].tileCount;
      groups[0].axis.Add(CanonicalDirection(tile));
      any = true;
      continue;
    }
    int32_t best = Cheapest(groupCount, [&](int32_t i) {
      double angle = Degrees(ColorHueAngle(groups[i].axisTriple, tile.direction));
      // The -1 tells Cheapest to pass this group over. An angle of exactly 20 still joins.
      return angle <= kGroupAngle ? angle : -1.0;
    });
    // The operator |= does not short-circuit, so JoinGroup runs for later tiles too once any is
    // true.
    any |= JoinGroup(&tile, groups, best);
  }
  return any;
}

// Needs the tiles assigned, then works in passes that depend on each other: the weighted axis, the
// mean offset of the colours from that axis, and the mean distance from that offset. An exact page
// skips the last two and keeps offset and spread at zero.
void kwColorAnalyzer::HueGroupStatistics() {
  bool exact = ColorAnalyzerGlobals().exactPage;
  for (int32_t i = 0; i < groupCount; ++i) {
    HueGroup& g = groups[i];
    g.colourLimit = kColourLimit;
    g.weightTotal = g.offsetSpread = 0.0;
    g.axis.Clear();
    g.offset.Clear();
    ClearPositions(&g);
    g.histograms.Reset();
    g.neighbourPlain.SetAll(-1);
    g.cosines[0] = g.cosines[1] = g.cosines[2] = 0.0;
  }
  for (int32_t t = 0; t < tileCount(); ++t) {
    const ColorTile& tile = tiles[t];
    if (tile.hueGroup < 0 || tile.hueGroup >= groupCount) continue;
    ColorVector d = CanonicalDirection(tile);
    d.Scale(TileWeight(tile));
    groups[tile.hueGroup].axis.Add(d);
  }
  for (int32_t i = 0; i < groupCount; ++i) {
    HueGroup& g = groups[i];
    // A group without tiles has an empty sum, which has no direction to normalise.
    if (g.tileCount <= 0) continue;
    g.axis.Normalize();
    // The angles come from a canonical copy; the axis itself keeps the sign its sum gave it.
    ColorVector c = g.axis;
    c.Canonicalize();
    c.ToAngles(&g.angle1, &g.angle2);
    if (exact) g.histograms.record.limit[2] = 1000;
  }
  if (!exact) {
    // Each grouped tile's two colours with the group's axis component removed, and its weight.
    auto eachTile = [&](auto visit) {
      for (int32_t t = 0; t < tileCount(); ++t) {
        const ColorTile& tile = tiles[t];
        if (tile.hueGroup < 0 || tile.hueGroup >= groupCount) continue;
        HueGroup& g = groups[tile.hueGroup];
        ColorVector r1, r2;
        RejectFromAxis(g.axis, tile.colour1, &r1);
        RejectFromAxis(g.axis, tile.colour2, &r2);
        visit(g, r1, r2, TileWeight(tile));
      }
    };
    eachTile([](HueGroup& g, ColorVector r1, const ColorVector& r2, double w) {
      r1.Add(r2);
      r1.Scale(w);
      g.offset.Add(r1);
      g.weightTotal += w;
    });
    // Each tile put in two colours, hence twice the weight. A tile of weight 2 with remainders
    // (10,0,0) and (14,0,0) adds (48,0,0), and dividing by 4 gives the mean (12,0,0). A total of
    // 0.1 or less is left undivided.
    for (int32_t i = 0; i < groupCount; ++i)
      if (groups[i].weightTotal > 0.1) groups[i].offset.Divide(2 * groups[i].weightTotal);
    // A second pass, because the distances need the finished offset.
    eachTile([](HueGroup& g, const ColorVector& r1, const ColorVector& r2, double w) {
      g.offsetSpread += w * (ColorVectorDistance(r1, g.offset) + ColorVectorDistance(r2, g.offset));
    });
    // With the same tile both distances are 2, so the sum is 2 * 4 = 8 and the spread 8 / 4 = 2.
    for (int32_t i = 0; i < groupCount; ++i)
      if (groups[i].weightTotal > 0.1) groups[i].offsetSpread /= 2 * groups[i].weightTotal;
  }
  ColorVector axes[3];
  axes[0].Set(8, 0, 0);
  axes[1].Set(0, 8, 0);
  axes[2].Set(0, 0, 8);
  for (int32_t i = 0; i < groupCount; ++i)
    for (int32_t k = 0; k < 3; ++k) groups[i].cosines[k] = ColorVectorHueAngle(groups[i].axis, axes[k]);
}

// Turns a projection on the group's axis into one of 32 positions, ten units apart and rounded: 0
// gives 330 / 20 = 16, 47 gives 424 / 20 = 21. Projections beyond either end are held at 0 or 31.
int32_t kwColorAnalyzer::Position(const HueGroup& g, const ColorTriple& colour) const {
  int16_t projection = 0;
  ColorAngleAndDistance(g.axis, colour, &projection);
  int32_t p = ((projection + 160) * 2 + 10) / 20;
  return p < 0 ? 0 : p > 31 ? 31 : p;
}

void kwColorAnalyzer::AddTileToGroup(HueGroup* g, const ColorTile& tile) const {
  const ColorTriple& bg = ColorAnalyzerGlobals().background;
  // A colour within kColourLimit of the background is replaced by it, so slightly varying
  // backgrounds share one position. TilePositions must do the same for its positions to fit the
  // range found here.
  const ColorTriple& a = ColorDistance(tile.colour1, bg, false) > kColourLimit ? tile.colour1 : bg;
  const ColorTriple& b = ColorDistance(tile.colour2, bg, false) > kColourLimit ? tile.colour2 : bg;
  int32_t p1 = Position(*g, a), p2 = Position(*g, b);
  int32_t lo = p1 < p2 ? p1 : p2, hi = p1 < p2 ? p2 : p1;
  ++g->positions[p1];
  ++g->positions[p2];
  // Each row of pairs has 16 gaps, so wider ones share the last. Positions 20 and 12 count in
  // pairs[12][8]; 5 and 25 count in pairs[5][15], while coverage still runs from 5 to 25.
  int32_t gap = hi - lo > 15 ? 15 : hi - lo;
  ++g->pairs[lo][gap];
  if (lo < g->lowestUsed) g->lowestUsed = static_cast<int16_t>(lo);
  if (hi > g->highestUsed) g->highestUsed = static_cast<int16_t>(hi);
  for (int32_t p = lo; p <= hi; ++p) ++g->coverage[p];
}

// Takes each group's most frequent position pair as its range, then picks a plain colour beside
// it. The axis, offset and spread must be ready from HueGroupStatistics, which also sets
// neighbourPlain to the -1 that remains when no colour qualifies.
void kwColorAnalyzer::HueGroupRanges() {
  const ColorAnalyzerState& s = ColorAnalyzerGlobals();
  for (int32_t i = 0; i < groupCount; ++i) ClearPositions(&groups[i]);
  for (int32_t t = 0; t < tileCount(); ++t) {
    const ColorTile& tile = tiles[t];
    if (tile.kind == kTilePlain || tile.hueGroup < 0 || tile.hueGroup >= groupCount) continue;
    AddTileToGroup(&groups[tile.hueGroup], tile);
  }
  for (int32_t i = 0; i < groupCount; ++i) {
    HueGroup& g = groups[i];
    int32_t best = 0;
    g.rangeLower = g.rangeUpper = 0;
    // Only a greater count replaces the best, so among equals the lowest row and then the smallest
    // gap wins. A group without tiles keeps the range 0 to 0.
    for (int32_t row = g.lowestUsed; row <= g.highestUsed && row < 32; ++row)
      for (int32_t gap = 0; gap < 16; ++gap)
        if (g.pairs[row][gap] > best) {
          best = g.pairs[row][gap];
          g.rangeLower = static_cast<int16_t>(row);
          g.rangeUpper = static_cast<int16_t>(row + gap);
        }
    // The limit grows with the width of the range: 12 to 20 gives 5 * 9 = 45, an empty group 5.
    g.colourLimit = static_cast<int16_t>(5 * (std::abs(g.rangeUpper - g.rangeLower) + 1));
  }

  // The plain colour most often beside each group's tiles.
  bool any = false;
  for (int32_t i = 0; i < kCubeCellCount; ++i) plainColourCounts[i] = 0;
  for (int32_t t = 0; t < tileCount(); ++t) {
    const ColorTile& tile = tiles[t];
    if (tile.kind != kTilePlain || ColorsEqual(tile.colour1, s.background)) continue;
    ColorTriple l = tile.colour1;
    l.Divide(10);
    // Keeps each channel in the eight steps of the colour cube, so a quotient of 9 counts as 7.
    for (int16_t& c : l.c) c = c < 0 ? int16_t{0} : c > 7 ? int16_t{7} : c;
    ++plainColourCounts[l.CubeIndex()];
    any = true;
  }
  if (!any) return;
  for (int32_t i = 0; i < groupCount; ++i) {
    HueGroup& g = groups[i];
    double best = 1e10;
    for (int32_t cell = 0; cell < kCubeCellCount; ++cell) {
      if (plainColourCounts[cell] == 0) continue;
      ColorTriple colour;
      SplitColorCubeIndex(cell, &colour);
      // Undoes the division by ten, so the cell with steps (3,0,7) stands for the colour
      // (30,0,70).
      colour.Scale(10);
      double distance = 0.0;
      if (!s.exactPage) {
        ColorVector r;
        RejectFromAxis(g.axis, colour, &r);
        distance = ColorVectorDistance(r, g.offset);
        // Away from the axis, the colour may lie no farther from the offset than the group's own
        // mean spread, with one percent of slack.
        if (distance > 1.01 * g.offsetSpread) continue;
      }
      int16_t projection = 0;
      ColorAngleAndDistance(g.axis, colour, &projection);
      int32_t q = ((projection + 160) * 2 + 10) / 20;
      if (q > 30) q = 31;
      if (q < 1) q = 0;
      int32_t lo = g.rangeLower < g.rangeUpper ? g.rangeLower : g.rangeUpper;
      int32_t hi = g.rangeLower < g.rangeUpper ? g.rangeUpper : g.rangeLower;
      // Allows two positions outside the range: for 12 to 20, q may run from 10 to 22.
      if (!((lo - q) * 10 < 25 && (q - hi) * 10 < 25)) continue;
      int32_t k = 0;
      for (int32_t t = 0; t < tileCount(); ++t) {
        const ColorTile& tile = tiles[t];
        if (tile.kind != kTilePlain || !ColorsEqual(tile.colour1, colour)) continue;
        // Looks in four of the eight directions. A plain tile with group members on several sides
        // counts once for each side.
        for (int32_t d = 0; d < 8; d += 2) {
          int32_t n = NeighbourTile(t, d);
          if (n >= 0 && tiles[n].hueGroup == i) ++k;
        }
      }
      if (k == 0) continue;
      // More contacts lower the cost and distance raises it: spread 2, distance 1 and 6 contacts
      // give 0.5, which beats distance 0 with 3 contacts at 0.67. Below a spread of 0.5 only the
      // contacts count.
      double value = (g.offsetSpread >= 0.5 ? g.offsetSpread + distance : 1.0) / k;
      if (value < best) {
        best = value;
        g.neighbourPlain = colour;
      }
    }
  }
}

void kwColorAnalyzer::HueGroupHistograms() {
  for (int32_t i = 0; i < groupCount; ++i) groups[i].histograms.Reset();
  for (int32_t t = 0; t < tileCount(); ++t) {
    const ColorTile& tile = tiles[t];
    if (tile.hueGroup < 0 || tile.hueGroup >= groupCount) continue;
    HueGroup& g = groups[tile.hueGroup];
    ColorVector d;
    d.FromTriple(tile.direction);
    double angle = Degrees(ColorVectorHueAngle(d, g.axis));
    // Assignment by match score does not apply this angle limit, so a member can still be left out
    // of the histograms, though tileCount includes it.
    if (angle > kGroupAngle) continue;
    HistogramAddRatio(g.histograms.record.h2, kLimitBins, 2.0, angle);
    // A tile of separation 0 has no spread percentage.
    if (tile.separation > 0)
      HistogramAddRatio(g.histograms.record.h1, kLimitBins, 5.0, static_cast<double>(tile.spread) / tile.separation * 100.0);
  }
  for (int32_t i = 0; i < groupCount; ++i) ColorHistogramLimits(&groups[i].histograms.record, groups[i].tileCount);
}

// Describes the group as a cluster and the tile as a cell for ScoreColorMatch. Lower is better,
// and a negative score keeps the tile out of the group, as Cheapest passes it over.
double kwColorAnalyzer::MatchScore(const HueGroup& g, const ColorTile& tile) const {
  ColorCluster model;
  model.axis = g.axis;
  model.centre = g.offset;
  // The match score reads the range as projections on the axis.
  model.rangeLow = static_cast<int16_t>(g.rangeLower * 10 - 160);
  // Reverses the scaling in Position: 16 becomes projection 0 and 21 becomes 50.
  model.rangeHigh = static_cast<int16_t>(g.rangeUpper * 10 - 160);
  ColorCell cell;
  cell.c1 = tile.colour1;
  cell.c2 = tile.colour2;
  cell.c3 = tile.direction;
  cell.weight = tile.balance;
  return ScoreColorMatch(model, cell);
}

// Replaces the earlier assignment, and only two-colour tiles can join. The scores read each
// group's axis, offset and range, so those must be computed before.
bool kwColorAnalyzer::AssignTilesByMatch() {
  bool exact = ColorAnalyzerGlobals().exactPage;
  for (int32_t i = 0; i < groupCount; ++i) groups[i].tileCount = 0;
  bool any = false;
  for (int32_t t = 0; t < tileCount(); ++t) {
    ColorTile& tile = tiles[t];
    tile.hueGroup = -1;
    if (tile.kind != kTileTwoColour) continue;
    int32_t best = exact ? (groupCount > 0 ? 0 : -1)
                         : Cheapest(groupCount, [&](int32_t i) { return MatchScore(groups[i], tile); });
    any |= JoinGroup(&tile, groups, best);
  }
  return any;
}

bool kwColorAnalyzer::PruneHueGroups() {
  // Group indexes move: the tiles are assigned again after the sort.
  StableMergeSort(groups, groupCount, [](const HueGroup& a, const HueGroup& b) {
    if (a.tileCount != b.tileCount) return a.tileCount > b.tileCount;
    if (a.score != b.score) return a.score > b.score;
    return a.angleCell < b.angleCell;
  });
  // The counts now descend, so from the first empty group on there are only empty ones, and
  // cutting the count there drops them together.
  for (int32_t i = 0; i < groupCount; ++i)
    if (groups[i].tileCount == 0) {
      groupCount = static_cast<int16_t>(i);
      break;
    }
  return AssignTilesByMatch();
}

// A tile with a class answers with its class's group, even if its own hueGroup differs. Two tiles
// without a group do not count as the same, and *group is then -1.
bool kwColorAnalyzer::SameHueGroup(int32_t a, int32_t b, int16_t* group) const {
  auto groupOf = [&](int32_t t) -> int16_t {
    const ColorTile& tile = tiles[t];
    if (tile.classId >= 0) {
      const ColorClass* c = FindClass(tile.classId);
      return c ? c->hueGroup : int16_t{-1};
    }
    return tile.hueGroup;
  };
  int16_t ga = groupOf(a), gb = groupOf(b);
  *group = -1;
  if (ga < 0 || gb < 0 || ga != gb) return false;
  *group = ga;
  return true;
}

void kwColorAnalyzer::TilePositions(const HueGroup& g, const ColorTile& tile, int32_t* p1, int32_t* p2,
                                    int32_t* diff) const {
  const ColorTriple& bg = ColorAnalyzerGlobals().background;
  const ColorTriple& a = ColorDistance(tile.colour1, bg, false) <= kColourLimit ? bg : tile.colour1;
  const ColorTriple& b = ColorDistance(tile.colour2, bg, false) <= kColourLimit ? bg : tile.colour2;
  *p1 = Position(g, a);
  *p2 = Position(g, b);
  *diff = *p2 - *p1;
}

// The order of colours within a pair does not matter. Pairs are compatible when both ends lie
// close together or when both pairs fall in the same clear place relative to the group's range.
bool kwColorAnalyzer::PairsCompatible(const HueGroup& g, const ColorTriple& a1, const ColorTriple& a2,
                                      const ColorTriple& b1, const ColorTriple& b2) const {
  int32_t pa1 = Position(g, a1), pa2 = Position(g, a2), pb1 = Position(g, b1), pb2 = Position(g, b2);
  int32_t lowA = pa1 < pa2 ? pa1 : pa2, highA = pa1 < pa2 ? pa2 : pa1;
  int32_t lowB = pb1 < pb2 ? pb1 : pb2, highB = pb1 < pb2 ? pb2 : pb1;
  // Half the width of the range, rounded up: 12 to 20 gives 18 / 4 = 4, and a width of 3 gives 2.
  int32_t r = ((g.rangeUpper - g.rangeLower) * 2 + 2) / 4;
  if (std::abs(lowA - lowB) <= r && std::abs(highA - highB) <= r) return true;
  // For the range 12 to 20 with r = 4, 9 to 23 is inside, 8 to 24 touching, 5 to 14 below, 17 to
  // 27 above and 5 to 27 none of these. The order of tests matters: 9 to 14 would also pass as
  // below, but counts as inside.
  auto place = [&](int32_t low, int32_t high) {
    if (g.rangeLower - r < low && high < g.rangeUpper + r) return 0;    // inside
    if (g.rangeLower - r <= low && high <= g.rangeUpper + r) return 1;  // touching
    if (high <= g.rangeLower + r) return 2;                             // below
    if (low >= g.rangeUpper - r) return 3;                              // above
    return 4;
  };
  int32_t a = place(lowA, highA), b = place(lowB, highB);
  // Sharing place 1 or 4 proves nothing, since such pairs may differ by more than r.
  return a == b && a != 1 && a != 4;
}
