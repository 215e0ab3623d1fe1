// Colour classes: seeded inside hue groups, grown over neighbouring tiles,
// then merged, given plain tiles, cleared of doubtful tiles and frames,
// snapped to reference colours and put in colour order.
#include <cmath>
#include <cstdlib>

#include "recognizer/framework/mergesort.h"
#include "recognizer/layout/pageprep/coloranalyzer.h"

namespace {

constexpr double kClassesPi = 3.1415926;

int32_t ClassDist(const ColorTriple& a, const ColorTriple& b) { return ColorDistance(a, b, false); }

// The direction runs from c2 towards c1, so it changes sign when the colours trade places and must
// be recomputed after either colour changes.
void DirectionOf(const ColorTriple& c1, const ColorTriple& c2, ColorTriple* out) {
  ColorVector v;
  v.FromTriple(c1);
  v.SubtractTriple(c2);
  v.Normalize();
  out->RoundFrom(v);
}

int16_t ClassesConverted(int16_t mark) { return mark <= kMarkPlainBase ? static_cast<int16_t>(kMarkPlainBase - mark) : mark; }

}  // namespace

// Searches by id because SortClasses reorders the array, so an id is not an index. Only live
// classes are found. The pointer refers to an array slot and may show a different class after the
// next SortClasses.
ColorClass* kwColorAnalyzer::FindClass(int16_t id) const {
  if (id < 0) return nullptr;
  for (int32_t i = 0; i < liveClasses; ++i)
    if (classes[i].id == id) return &classes[i];
  return nullptr;
}

// Fills the shared neighbourClasses array and returns counts over the same neighbours.
// IsIsolatedTile, IsClassBorderTile and SingleForeignClass read that array, so they need a
// preceding call for the same tile, with allEight set if they are to look at diagonals. Directions
// run clockwise from 0 for up; with allEight false the odd, diagonal entries stay -1.
kwColorAnalyzer::Summary kwColorAnalyzer::NeighbourSummary(int32_t tile, bool allEight) {
  const ColorTriple& bg = ColorAnalyzerGlobals().background;
  Summary s;
  for (int16_t& m : neighbourClasses) m = -1;
  const ColorTile& self = tiles[tile];
  const ColorTriple* reference = nullptr;
  ColorTriple ownReference;
  // The colour that neighbours are compared with is the tile's own class colour, or the background
  // if it has no class. A mixed tile has no such colour, so its first neighbour that is not mixed
  // supplies it.
  if (self.kind != kTileMixed) {
    const ColorClass* c = FindClass(self.classId);
    ownReference = c ? c->colour1 : bg;
    reference = &ownReference;
  }
  int16_t seen[8];
  int32_t seenCount = 0;
  for (int32_t d = 0; d < 8; d += allEight ? 1 : 2) {
    int32_t n = NeighbourTile(tile, d);
    if (n < 0) continue;
    const ColorTile& t = tiles[n];
    int16_t mark = -1;
    if (t.classId >= 0) {
      if (t.kind != kTilePlain) {
        mark = t.classId;
        ++s.twoColour;
      } else {
        // Plain members get their class id folded below kMarkPlainBase, so one number tells both
        // the class and that the neighbour is plain.
        mark = static_cast<int16_t>(kMarkPlainBase - t.classId);
        ++s.plain;
      }
      bool known = false;
      for (int32_t i = 0; i < seenCount; ++i) known |= seen[i] == t.classId;
      if (!known) seen[seenCount++] = t.classId;
    } else if (t.kind == kTilePlain) {
      mark = kMarkUnclassifiedPlain;
      ++s.plain;
      ++s.unclassifiedPlain;
    } else if (t.kind == kTileMixed) {
      mark = kMarkUnclassifiedMixed;
      ++s.unclassifiedMixed;
    }
    neighbourClasses[d] = mark;
    if (t.kind != kTileMixed) {
      const ColorClass* c = FindClass(t.classId);
      ColorTriple r = c ? c->colour1 : bg;
      if (!reference) {
        ownReference = r;
        reference = &ownReference;
      } else if (!ColorsEqual(r, *reference)) {
        s.uniform = false;
      }
    }
  }
  s.distinct = seenCount;
  if (s.unclassifiedPlain > 0) {
    s.anyUnclassifiedPlain = true;
    ++s.unclassifiedPlain;
  }
  return s;
}

// Makes the tile a member and widens the half-open rectangle: a first tile at row 2, column 5
// gives top 2, bottom 3, left 5, right 6. Nothing is taken from a former class, so callers first
// use ClassRemoveTile or recount that class afterwards.
void kwColorAnalyzer::ClassAddTile(ColorClass* c, int32_t tile) {
  tiles[tile].classId = c->id;
  ++c->tileCount;
  int32_t row = 0, column = 0;
  TileRowColumn(tile, &row, &column);
  if (row < c->tileRect.top) c->tileRect.top = static_cast<int16_t>(row);
  if (row + 1 > c->tileRect.bottom) c->tileRect.bottom = static_cast<int16_t>(row + 1);
  if (column < c->tileRect.left) c->tileRect.left = static_cast<int16_t>(column);
  if (column + 1 > c->tileRect.right) c->tileRect.right = static_cast<int16_t>(column + 1);
}

// Detaches a tile, leaving the class colours as they were. The rectangle cannot be shrunk from the
// removed tile alone, so it is rebuilt from the remaining members.
void kwColorAnalyzer::ClassRemoveTile(int32_t tile) {
  ColorClass* c = FindClass(tiles[tile].classId);
  tiles[tile].classId = -1;
  if (!c) return;
  --c->tileCount;
  if (c->tileCount < 1) return;
  c->tileRect = {static_cast<int16_t>(tileCount()), -1, static_cast<int16_t>(tileCount()), -1};
  // ClassAddTile raises the count for each member it revisits, so the count is set aside during
  // the rebuild and put back afterwards.
  int16_t count = c->tileCount;
  c->tileCount = 0;
  for (int32_t t = 0; t < tileCount(); ++t)
    if (tiles[t].classId == c->id) ClassAddTile(c, t);
  c->tileCount = count;
}

void kwColorAnalyzer::AddTileToClassById(int16_t id, int32_t tile) {
  ColorClass* c = FindClass(id);
  if (c) ClassAddTile(c, tile);
}

// Orders classes by falling tile count, then by id, which pushes empty ones behind the live range:
// counts 5, 0, 2 become 5, 2, 0 with liveClasses 2. Pointers into classes taken before the call no
// longer belong to the same class, while ids remain valid.
void kwColorAnalyzer::SortClasses() {
  if (!classes || classesFound == 0) return;
  StableMergeSort(classes, classesFound, [](const ColorClass& a, const ColorClass& b) {
    if (a.tileCount != b.tileCount) return a.tileCount > b.tileCount;
    return a.id < b.id;
  });
  liveClasses = classesFound;
  for (int32_t i = 1; i < classesFound; ++i)
    if (classes[i].tileCount <= 0) {
      liveClasses = static_cast<int16_t>(i);
      break;
    }
  // The loop above starts at index 1, so an array with nothing but empty classes needs this
  // separate check.
  if (classes[0].tileCount <= 0) liveClasses = 0;
}

// Tells whether two classes hold the same colours in opposite order, each first colour lying near
// the other's second. An id that is not live gives false.
bool kwColorAnalyzer::ClassesCrossMatch(int16_t a, int16_t b) const {
  const ColorClass* ca = FindClass(a);
  const ColorClass* cb = FindClass(b);
  return ca && cb && ClassDist(ca->colour1, cb->colour2) <= kColourLimit && ClassDist(ca->colour2, cb->colour1) <= kColourLimit;
}

// Isolation depends on the tile. An unclassified mixed tile must have no unclassified mixed
// neighbour; an unclassified plain tile must have no neighbour of another sort; a classified tile
// must be the only member of its class. Other unclassified tiles are not isolated.
bool kwColorAnalyzer::IsIsolatedTile(int32_t tile, bool allEight) const {
  const ColorTile& t = tiles[tile];
  if (t.kind == kTileMixed && t.classId < 0) {
    for (int32_t d = 0; d < 8; d += allEight ? 1 : 2)
      if (NeighbourTile(tile, d) >= 0 && neighbourClasses[d] == kMarkUnclassifiedMixed) return false;
    return true;
  }
  if (t.classId < 0) {
    if (t.kind != kTilePlain) return false;
    for (int32_t d = 0; d < 8; d += allEight ? 1 : 2)
      if (NeighbourTile(tile, d) >= 0 && neighbourClasses[d] != kMarkUnclassifiedMixed) return false;
    return true;
  }
  const ColorClass* c = FindClass(t.classId);
  return c && c->tileCount == 1;
}

// A tile is inside its class as soon as the class lies on two opposite sides, above and below or
// right and left. Plain members count too, because their marks are converted first.
bool kwColorAnalyzer::IsClassBorderTile(int32_t tile, bool) const {
  int16_t k = tiles[tile].classId;
  if (k < 0) return false;
  auto mark = [&](int32_t d) { return ClassesConverted(neighbourClasses[d]); };
  if (mark(0) == k && mark(4) == k) return false;
  if (mark(2) == k && mark(6) == k) return false;
  return true;
}

// Looks for one class other than the tile's own among the neighbours and returns its id in out.
// Further classes are tolerated if their colours lie close to the first one found. Rely on the
// return value, since out can already hold an id when the final background test fails.
bool kwColorAnalyzer::SingleForeignClass(int32_t tile, bool allEight, int16_t* out) const {
  const ColorTriple& bg = ColorAnalyzerGlobals().background;
  int32_t b = kHalfColourLimit;
  int16_t own = tiles[tile].classId;
  const ColorClass* first = nullptr;
  bool plainSeen = false;
  *out = -1;
  for (int32_t d = 0; d < 8; d += allEight ? 1 : 2) {
    if (NeighbourTile(tile, d) < 0) continue;
    int16_t m = neighbourClasses[d];
    if (m == kMarkUnclassifiedMixed) return false;
    if (m == kMarkUnclassifiedPlain) {
      plainSeen = true;
      continue;
    }
    if (m == -1) continue;
    bool plainMark = m <= kMarkPlainBase;
    int16_t k = ClassesConverted(m);
    if (k == own) continue;
    if (!first) {
      first = FindClass(k);
      if (!first) return false;
      if (first->hueGroup >= 0 && first->hueGroup < groupCount) {
        // The group's limit is capped at kColourLimit and can only raise b, which therefore does
        // not fall below kHalfColourLimit.
        int32_t limit = groups[first->hueGroup].colourLimit < kColourLimit ? groups[first->hueGroup].colourLimit
                                                                            : kColourLimit;
        if (limit > b) b = limit;
      }
      continue;
    }
    if (k == first->id) continue;
    const ColorClass* j = FindClass(k);
    if (!j || ClassDist(j->colour1, first->colour1) > b) return false;
    // For a plain neighbour only the first class colour has to agree; a two-colour neighbour must
    // agree in both.
    if (!plainMark && ClassDist(j->colour2, first->colour2) > b) return false;
  }
  if (!first) return false;
  *out = first->id;
  // Unclassified plain neighbours are taken as background, so they fit only a class whose first
  // colour is near the background.
  if (!plainSeen) return true;
  return ClassDist(first->colour1, bg) <= b;
}

// Seeding and growing.

bool kwColorAnalyzer::SeedClasses() {
  int16_t k = 0;
  for (int32_t g = 0; g <= groupCount; ++g) {
    int16_t group = g == groupCount ? int16_t{-1} : static_cast<int16_t>(g);
    for (;;) {
      int32_t seed = FindSeedTile(group, k);
      if (seed < 0) break;
      GrowClass(group, seed, k);
      ++k;
    }
  }
  classesFound = k;
  return k > 0;
}

// Picks the unclassified two-colour tile with the lowest cost and marks it with class k. On equal
// costs the earlier tile wins.
int32_t kwColorAnalyzer::FindSeedTile(int16_t g, int16_t k) {
  int32_t best = -1;
  double bestCost = 0.0;
  for (int32_t t = 0; t < tileCount(); ++t) {
    const ColorTile& tile = tiles[t];
    if (tile.kind != kTileTwoColour || tile.classId >= 0) continue;
    double cost = 0.0;
    if (g >= 0) {
      if (tile.hueGroup != g) continue;
      const HueGroup& group = groups[g];
      cost = MatchScore(group, tile);
      if (cost < -0.1) continue;
      int32_t limit = group.colourLimit > kHalfColourLimit ? group.colourLimit : kHalfColourLimit;
      // A first colour near the plain colour next to the group cuts the cost to a tenth, so such
      // tiles are preferred as seeds.
      if (group.HasNeighbourPlain() && ClassDist(tile.colour1, group.neighbourPlain) < limit) cost *= 0.1;
    } else {
      if (tile.hueGroup >= 0) continue;
      // Capping s at 100 keeps the divisor between 1 and 2 for separations from 0 up. With
      // distance 40 and balance 40, a separation of 0 costs 40 * 50 * 0.02 * 2 / 2 = 40, and one
      // of 100 or more costs 80.
      int32_t s = tile.Separation() > 100 ? 100 : tile.Separation();
      cost = ColorDistanceReal(tile.colour1, tile.colour2) * (tile.balance + 10) * 0.02 * 2 / (2 - s * 0.01);
    }
    int32_t row = 0, column = 0;
    TileRowColumn(t, &row, &column);
    // Tiles on the outer rim cost ten times as much, so a tile further in is normally chosen while
    // one is left.
    if (row == 0 || row == tileRows - 1 || column == 0 || column == tileColumns - 1) cost *= 10;
    if (best < 0 || cost < bestCost) {
      best = t;
      bestCost = cost;
    }
  }
  if (best < 0 || !(bestCost > -0.5)) return -1;
  tiles[best].classId = k;
  return best;
}

// Spreads class k from the seed over touching two-colour tiles of the same group. A candidate's
// first colour must stay near the seed's, while its colour pair may match either the seed or the
// touching member, which lets the pair drift gradually across the page.
void kwColorAnalyzer::GrowClass(int16_t g, int32_t seed, int16_t k) {
  const ColorTriple& bg = ColorAnalyzerGlobals().background;
  ColorTriple a = tiles[seed].colour1, b = tiles[seed].colour2;
  // The seed's colours are replaced in the local copies only; the tile keeps its measured ones. At
  // most one of the two becomes the background, so the pair does not collapse into a single colour
  // here.
  if (ClassDist(a, bg) < kColourLimit)
    a = bg;
  else if (ClassDist(b, bg) < kColourLimit)
    b = bg;
  if (g >= 0 && groups[g].HasNeighbourPlain()) {
    const ColorTriple& n = groups[g].neighbourPlain;
    if (ClassDist(a, n) < kColourLimit)
      a = n;
    else if (ClassDist(b, n) < kColourLimit)
      b = n;
  }
  bool added = true;
  // A tile can gain a class neighbour that comes later in the scan, so passes repeat. Each repeat
  // needs a newly added tile, which bounds the loop.
  while (added) {
    added = false;
    for (int32_t t = 0; t < tileCount(); ++t) {
      ColorTile& tile = tiles[t];
      if (tile.classId >= 0 || tile.kind != kTileTwoColour) continue;
      if (g >= 0 ? tile.hueGroup != g : tile.hueGroup >= 0) continue;
      int32_t n = -1;
      if (!FindClassNeighbour(t, k, false, &n)) continue;
      if (ClassDist(tile.colour1, a) > kColourLimit) continue;
      const ColorTile& nb = tiles[n];
      bool match = ColorSegmentsOverlap(a, b, tile.colour1, tile.colour2, true, pairCosine, kColourLimit) ||
                   ColorSegmentsOverlap(nb.colour1, nb.colour2, tile.colour1, tile.colour2, true, pairCosine,
                                        kColourLimit);
      if (!match) continue;
      if (g >= 0 && !PairsCompatible(groups[g], a, b, tile.colour1, tile.colour2) &&
          !PairsCompatible(groups[g], nb.colour1, nb.colour2, tile.colour1, tile.colour2))
        continue;
      tile.classId = k;
      added = true;
    }
  }
}

// Turns the ids that SeedClasses left on the tiles into class records. Id and index agree at this
// point, but only until the first SortClasses.
void kwColorAnalyzer::InitClasses() {
  for (int32_t i = 0; i < classesFound; ++i) {
    ColorClass& c = classes[i];
    c.id = static_cast<int16_t>(i);
    for (int32_t t = 0; t < tileCount(); ++t)
      if (tiles[t].classId == i) {
        if (tiles[t].hueGroup >= 0) c.hueGroup = tiles[t].hueGroup;
        break;
      }
  }
  // The live count covers every class while their statistics are first taken.
  liveClasses = classesFound;
  for (int32_t i = 0; i < classesFound; ++i) {
    ClassStatistics(&classes[i]);
    SnapClassColour(&classes[i], 1);
    SnapClassColour(&classes[i], 0);
  }
}

// Rebuilds count, rectangle, colours, direction, weight ratio and histograms from the tiles that
// carry the class id. Colours set by SnapClassColour or SetClassColour are overwritten, so callers
// that want them must apply them again. A class of plain tiles only ends with cleared colours and
// direction.
void kwColorAnalyzer::ClassStatistics(ColorClass* c) {
  c->tileCount = 0;
  c->tileRect = {static_cast<int16_t>(tileCount()), -1, static_cast<int16_t>(tileCount()), -1};
  c->colour1.Clear();
  c->colour2.Clear();
  c->direction.Clear();
  ColorVector s1, s2;
  double w1 = 0.0, w2 = 0.0;
  int32_t n2c = 0;
  for (int32_t t = 0; t < tileCount(); ++t) {
    ColorTile& tile = tiles[t];
    if (tile.classId != c->id) continue;
    ClassAddTile(c, t);
    if (tile.kind == kTilePlain) continue;
    if (c->hueGroup < 0 && tile.hueGroup >= 0) c->hueGroup = tile.hueGroup;
    // This is the first colour's share of 100: balance 0 gives 100, balance 25 gives 80 and
    // balance 100 gives 50. The second colour takes the remainder.
    double v = 100.0 / (tile.balance * 0.01 + 1);
    if (n2c == 0) {
      s1.FromTriple(tile.colour1);
      s2.FromTriple(tile.colour2);
      w1 = v;
      w2 = 100 - v;
    } else {
      ColorVector d = s1;
      d.Subtract(s2);
      ColorVector tv;
      tv.FromTriple(tile.colour1);
      tv.SubtractTriple(tile.colour2);
      // Tiles may list their colours in opposite order. The first two-colour tile sets the order,
      // and a tile whose difference does not point the same way is added with colours and shares
      // exchanged, so that the two sums do not blur together.
      if (ColorDot(d, tv) > 0) {
        s1.AddTriple(tile.colour1);
        s2.AddTriple(tile.colour2);
        w1 += v;
        w2 += 100 - v;
      } else {
        s1.AddTriple(tile.colour2);
        s2.AddTriple(tile.colour1);
        w1 += 100 - v;
        w2 += v;
      }
    }
    ++n2c;
  }
  // These provisional means come from two-colour tiles alone and decide below which of the two
  // sums a plain tile is added to.
  ColorTriple p1, p2;
  if (n2c >= 1) {
    ColorVector a = s1, b = s2;
    a.Divide(n2c);
    b.Divide(n2c);
    p1.RoundFrom(a);
    p2.RoundFrom(b);
  }
  int32_t c1 = 0, c2 = 0;
  for (int32_t t = 0; t < tileCount(); ++t) {
    const ColorTile& tile = tiles[t];
    if (tile.classId != c->id) continue;
    if (tile.kind != kTilePlain) {
      // Plain tiles beside the class also pull on its colours without becoming members. Such a
      // tile is added once for each member it touches.
      for (int32_t d = 0; d < 8; d += 2) {
        int32_t n = NeighbourTile(t, d);
        if (n < 0 || tiles[n].kind != kTilePlain || tiles[n].classId == c->id) continue;
        if (ClassDist(tiles[n].colour1, p1) <= kColourLimit) {
          s1.AddTriple(tiles[n].colour1);
          ++c1;
          w1 += 100;
        } else if (ClassDist(tiles[n].colour1, p2) <= kColourLimit) {
          s2.AddTriple(tiles[n].colour1);
          ++c2;
          w2 += 100;
        }
      }
    } else if (ClassDist(tile.colour1, p1) >= ClassDist(tile.colour1, p2)) {
      s2.AddTriple(tile.colour1);
      ++c2;
      w2 += 100;
    } else {
      s1.AddTriple(tile.colour1);
      ++c1;
      w1 += 100;
    }
  }
  double larger = w1 > w2 ? w1 : w2, smaller = w1 > w2 ? w2 : w1;
  // The ratio is the smaller weight as a rounded percentage of the larger: 300 against 100 gives
  // 33.
  c->weightRatio = (w1 <= 1 && w2 <= 1) || larger <= 0 ? int16_t{0}
                                                        : static_cast<int16_t>(100 * smaller / larger + 0.5);
  if (n2c >= 1) {
    // The heavier colour becomes colour1. The plain counts must change places with the sums,
    // because each sum is divided by its own number of samples: 4 two-colour tiles and 2 plain
    // ones make 6. The tiles' own colour order is left alone.
    if (w2 > w1) {
      ColorVector x = s1;
      s1 = s2;
      s2 = x;
      int32_t y = c1;
      c1 = c2;
      c2 = y;
    }
    s1.Divide(n2c + c1);
    s2.Divide(n2c + c2);
    c->colour1.RoundFrom(s1);
    c->colour2.RoundFrom(s2);
    DirectionOf(c->colour1, c->colour2, &c->direction);
  }
  c->histograms.Reset();
  for (int32_t t = 0; t < tileCount(); ++t) {
    const ColorTile& tile = tiles[t];
    // Tiles with a separation below 2 are left out, which also keeps the division below away from
    // zero.
    if (tile.classId != c->id || tile.kind == kTilePlain || tile.separation < 2) continue;
    HistogramAddRatio(c->histograms.record.h1, kLimitBins, 5.0, 100.0 * tile.spread / tile.separation);
    // The absolute value makes opposite directions count as equal, so the angle stays between 0
    // and 90 degrees; a value of 0.5 gives 60.
    HistogramAddRatio(c->histograms.record.h2, kLimitBins, 2.0,
                      std::acos(std::fabs(ColorHueAngle(c->direction, tile.direction))) / kClassesPi * 180.0);
  }
}

// Returns true only if the colour really changed, which lets CheckClassColours use the result as a
// sign of progress. The member tiles keep their own colours.
bool kwColorAnalyzer::SetClassColour(ColorClass* c, int32_t which, const ColorTriple& colour, int32_t limit) {
  ColorTriple& q = which == 1 ? c->colour1 : c->colour2;
  if (ColorsEqual(q, colour) || ClassDist(q, colour) > limit) return false;
  q = colour;
  DirectionOf(c->colour1, c->colour2, &c->direction);
  return true;
}

// Replaces a class colour by a nearby reference, tried in the order background, black, white and
// then the plain colour beside the hue group. Classes whose two colours are already close are left
// alone, as both could otherwise land on the same reference.
bool kwColorAnalyzer::SnapClassColour(ColorClass* c, int32_t which) {
  if (ClassDist(c->colour1, c->colour2) <= kColourLimit) return false;
  ColorTriple black, white;
  white.SetAll(70);
  const ColorTriple refs[3] = {ColorAnalyzerGlobals().background, black, white};
  for (const ColorTriple& r : refs) {
    const ColorTriple& q = which == 1 ? c->colour1 : c->colour2;
    // A colour that already equals a reference stops the search, so it is not moved on to a later
    // one.
    if (ColorsEqual(q, r)) return false;
    if (ClassDist(q, r) < kColourLimit && SetClassColour(c, which, r, kColourLimit)) return true;
  }
  if (c->hueGroup >= 0 && c->hueGroup < groupCount && groups[c->hueGroup].HasNeighbourPlain())
    return SetClassColour(c, which, groups[c->hueGroup].neighbourPlain, kColourLimit);
  return false;
}

// Pulls nearly equal class colours together on one side, first or second as which says. Each class
// is first snapped to a reference; if that changes nothing, it is compared with the classes after
// it.
bool kwColorAnalyzer::CheckClassColours(int32_t which) {
  bool any = false;
  // Each restart sets at least one colour to another class's; the bound only guards.
  for (int32_t round = 0; round < 1000; ++round) {
    bool restart = false;
    for (int32_t i = 0; i < liveClasses && !restart; ++i) {
      ColorClass& c = classes[i];
      if (SnapClassColour(&c, which)) {
        any = true;
        continue;
      }
      // This is a copy, as the colour is handed to SetClassColour for all live classes while their
      // records are being changed.
      ColorTriple q = which == 1 ? c.colour1 : c.colour2;
      const ColorTriple& o = which == 1 ? c.colour2 : c.colour1;
      int32_t g = ClassDist(q, o), l = 1 << 30, f = 0;
      bool seen = false;
      for (int32_t j = i + 1; j < liveClasses; ++j) {
        const ColorClass& r = classes[j];
        const ColorTriple& same = which == 1 ? r.colour1 : r.colour2;
        const ColorTriple& other = which == 1 ? r.colour2 : r.colour1;
        if (ColorsEqual(same, q)) continue;
        int32_t dOther = ClassDist(q, other), dSame = ClassDist(q, same);
        if (dOther < g) g = dOther;
        if (dSame < l) l = dSame;
        f = dSame;
        seen = true;
      }
      if (!seen || f == 0) continue;
      // The larger the gap to the nearest opposite colour (g), the more difference between like
      // colours (l) is accepted. With l = 10, a gap of 60 unites them and a gap of 40 does not.
      if (l <= 2 || (l <= 4 && g > 25) || (l <= 12 && g > 50)) {
        bool set = false;
        for (int32_t j = 0; j < liveClasses; ++j) set |= SetClassColour(&classes[j], which, q, kHalfColourLimit);
        if (set) {
          any = true;
          // Distances measured so far are out of date once colours have changed, so the comparison
          // begins again from the first class.
          restart = true;
        }
      }
    }
    if (!restart) break;
  }
  return any;
}

bool kwColorAnalyzer::AdoptForColouredClasses() {
  bool any = false;
  for (int32_t i = 0; i < liveClasses; ++i)
    if (!IsBackgroundCell(classes[i].colour1) && !IsBackgroundCell(classes[i].colour2))
      any |= AdoptPlainTiles(&classes[i]);
  return any;
}

// Floods a class over unclassified plain tiles that touch it and lie near its first colour.
// Statistics are retaken after each successful pass, so the next pass compares with a shifted
// colour. The class array is not sorted here.
bool kwColorAnalyzer::AdoptPlainTiles(ColorClass* c) {
  bool any = false, changed = true;
  while (changed) {
    changed = false;
    for (int32_t t = 0; t < tileCount(); ++t) {
      ColorTile& tile = tiles[t];
      if (tile.kind != kTilePlain || tile.classId >= 0 || ClassDist(tile.colour1, c->colour1) > kColourLimit) continue;
      int32_t n = -1;
      if (!FindClassNeighbour(t, c->id, false, &n)) continue;
      tile.classId = c->id;
      changed = any = true;
    }
    if (changed) ClassStatistics(c);
  }
  return any;
}

// The refinement loop.

bool kwColorAnalyzer::ClassesAdjacent(const ColorClass& p, const ColorClass& r) const {
  int32_t left = p.tileRect.left > r.tileRect.left ? p.tileRect.left : r.tileRect.left;
  int32_t right = p.tileRect.right < r.tileRect.right ? p.tileRect.right : r.tileRect.right;
  int32_t top = p.tileRect.top > r.tileRect.top ? p.tileRect.top : r.tileRect.top;
  int32_t bottom = p.tileRect.bottom < r.tileRect.bottom ? p.tileRect.bottom : r.tileRect.bottom;
  // A width of 0 is allowed because the rectangles are half-open: columns 0 to 2 have right 3 and
  // touch a class with left 3. The scan then starts one column earlier and compares columns 2 and
  // 3.
  if (right - left < 0 || bottom - top < 0) return false;
  auto pair = [&](int32_t a, int32_t b) {
    int16_t ka = tiles[a].classId, kb = tiles[b].classId;
    return (ka == p.id && kb == r.id) || (ka == r.id && kb == p.id);
  };
  int32_t l = left - 1 < 0 ? 0 : left - 1;
  for (int32_t row = top; row < bottom && row < tileRows; ++row)
    for (int32_t col = l; col + 1 < right + 1 && col + 1 < tileColumns; ++col)
      if (pair(row * tileColumns + col, row * tileColumns + col + 1)) return true;
  int32_t t0 = top - 1 < 0 ? 0 : top - 1;
  for (int32_t row = t0; row + 1 < bottom + 1 && row + 1 < tileRows; ++row)
    for (int32_t col = left; col < right && col < tileColumns; ++col)
      if (pair(row * tileColumns + col, (row + 1) * tileColumns + col)) return true;
  return false;
}

// Accepts two classes whose colours agree in either order, and otherwise falls back on overlapping
// colour segments. The order of arguments matters: the limit comes from p's group, while the group
// conflict counts only if r has more than one tile.
bool kwColorAnalyzer::ClassesCompatible(const ColorClass& p, const ColorClass& r) const {
  int32_t limitA = kHalfColourLimit;
  if (p.hueGroup >= 0 && p.hueGroup < groupCount && groups[p.hueGroup].colourLimit > limitA)
    limitA = groups[p.hueGroup].colourLimit;
  if ((ClassDist(p.colour1, r.colour1) < kColourLimit && ClassDist(p.colour2, r.colour2) < kColourLimit) ||
      (ClassDist(p.colour1, r.colour2) < kColourLimit && ClassDist(p.colour2, r.colour1) < kColourLimit))
    return true;
  if (!ColorAnalyzerGlobals().exactPage && p.hueGroup >= 0 && r.hueGroup >= 0 && r.hueGroup != p.hueGroup &&
      r.tileCount > 1)
    return false;
  return ColorSegmentsOverlap(p.colour1, p.colour2, r.colour1, r.colour2, false, pairCosine, limitA);
}

void kwColorAnalyzer::SwapTileColours(ColorTile* t) {
  ColorTriple x = t->colour1;
  t->colour1 = t->colour2;
  t->colour2 = x;
  t->direction = t->colour1;
  t->direction.Subtract(t->colour2);
  NormalizeColorTriple(&t->direction);
}

// Hands r's tiles to p, turning their colours round first if swap is set. The statistics discard
// earlier snapping, so both colours are snapped again. r stays in its slot with count 0 until the
// caller sorts.
void kwColorAnalyzer::MergeClassInto(ColorClass* p, ColorClass* r, bool swap) {
  for (int32_t t = 0; t < tileCount(); ++t) {
    if (tiles[t].classId != r->id) continue;
    if (swap) SwapTileColours(&tiles[t]);
    tiles[t].classId = p->id;
  }
  ClassStatistics(p);
  SnapClassColour(p, 1);
  SnapClassColour(p, 0);
  r->tileCount = 0;
}

// Starts with the largest class and tries the smaller ones from the end. The array is not sorted
// inside the inner loop, so p and r stay valid there. After a merge the same position is tried
// again, since the sort may have put another class in it.
bool kwColorAnalyzer::MergeClasses() {
  if (liveClasses < 2) return false;
  bool any = false;
  int32_t j = 0;
  // Every merge empties a class, so the restarts are bounded by the class count.
  while (j < liveClasses - 1) {
    ColorClass* p = &classes[j];
    bool merged = false;
    if (p->tileCount > 0) {
      ColorTriple dp = p->colour2;
      dp.Subtract(p->colour1);
      for (int32_t i = liveClasses - 1; i > j; --i) {
        ColorClass* r = &classes[i];
        if (r->tileCount <= 0) continue;
        if (!ClassesAdjacent(*p, *r) || !ClassesCompatible(*p, *r)) continue;
        if (p->hueGroup >= 0 && p->hueGroup == r->hueGroup && p->hueGroup < groupCount &&
            !PairsCompatible(groups[p->hueGroup], p->colour1, p->colour2, r->colour1, r->colour2))
          continue;
        ColorTriple dr = r->colour2;
        dr.Subtract(r->colour1);
        // Classes pointing the same way merge directly. With opposite directions the tiles of r
        // must be turned round, which is allowed only if r has less than half as many tiles: 3
        // against 7 merges, 4 against 8 does not.
        if (ColorTripleDot(dp, dr) >= 0) {
          MergeClassInto(p, r, false);
          merged = true;
        } else if (2 * r->tileCount < p->tileCount) {
          MergeClassInto(p, r, true);
          merged = true;
        }
      }
    }
    if (merged) {
      any = true;
      // The statistics must precede the sort, because p may point to another class afterwards.
      // They also undo snapping, which the two colour checks then apply again.
      ClassStatistics(p);
      SortClasses();
      CheckClassColours(1);
      CheckClassColours(0);
    } else {
      ++j;
    }
  }
  return any;
}

// Gives each unclassified plain tile that is not exact to the closest class on its four sides.
// Membership and rectangle change at once, so later tiles can join through this one, but the class
// colours are not retaken.
bool kwColorAnalyzer::AdoptPlainNeighbours() {
  bool any = false;
  for (int32_t t = 0; t < tileCount(); ++t) {
    ColorTile& tile = tiles[t];
    if (tile.kind != kTilePlain || tile.classId >= 0 || tile.exact) continue;
    NeighbourSummary(t, false);
    ColorClass* best = nullptr;
    int32_t bestD = 80, bestDir = -1;
    for (int32_t d = 0; d < 8; d += 2) {
      int16_t m = neighbourClasses[d];
      if (m == -1 || m == kMarkUnclassifiedPlain || m == kMarkUnclassifiedMixed) continue;
      ColorClass* k = FindClass(ClassesConverted(m));
      if (!k) continue;
      bool differ = !ColorsEqual(tile.colour1, tile.colour2);
      auto distTo = [&](const ColorTriple& target) {
        int32_t x = ClassDist(tile.colour1, target);
        if (differ) {
          int32_t y = ClassDist(tile.colour2, target);
          if (y < x) x = y;
        }
        return x;
      };
      int32_t dist = distTo(k->colour1);
      // The second class colour is tried only if the first one is too far away, so a usable match
      // with the first stands even where the second is closer.
      if (dist > kColourLimit) dist = distTo(k->colour2);
      if (dist > kColourLimit) continue;
      bool horizontal = d == 2 || d == 6;
      bool better = dist < bestD;
      if (!better && dist == bestD && best) {
        bool bestHorizontal = bestDir == 2 || bestDir == 6;
        // At equal distance a neighbour to the left or right beats one above or below. If both lie
        // on the same axis, the class with fewer tiles gets the tile.
        better = (horizontal && !bestHorizontal) || (horizontal == bestHorizontal && k->tileCount < best->tileCount);
      }
      if (better) {
        best = k;
        bestD = dist;
        bestDir = d;
      }
    }
    if (best) {
      ClassAddTile(best, t);
      any = true;
    }
  }
  if (any) SortClasses();
  return any;
}

// Turns weakly supported tiles back into mixed ones. Each change can deprive a neighbour of
// support, so passes repeat; they end because a mixed tile is not examined again.
bool kwColorAnalyzer::ReassignDoubtfulTiles() {
  const ColorTriple& bg = ColorAnalyzerGlobals().background;
  bool any = false, pass = true;
  while (pass) {
    pass = false;
    for (int32_t t = 0; t < tileCount(); ++t) {
      ColorTile& tile = tiles[t];
      bool examined = tile.kind == kTileTwoColour ||
                      (tile.kind == kTilePlain && tile.classId < 0 && !ColorsEqual(tile.colour1, bg));
      if (!examined) continue;
      Summary s = NeighbourSummary(t, false);
      int32_t c2 = s.twoColour, cp = s.plain, cm = s.unclassifiedMixed;
      // A tile with neither classified nor plain neighbours counts as isolated even if its class
      // has further tiles elsewhere.
      bool iso = (c2 > 0 || cp > 0) ? IsIsolatedTile(t, false) : true;
      bool turn = false;
      if (tile.kind == kTilePlain && c2 == 0 && cm > 0) turn = true;
      if (!turn && iso && cm > 0) {
        int16_t foreign = -1;
        if (c2 == 0 || !SingleForeignClass(t, false, &foreign)) {
          turn = true;
        } else {
          const ColorClass* f = FindClass(foreign);
          turn = !f || ClassDist(f->colour1, tile.colour1) > kColourLimit || ClassDist(f->colour2, tile.colour2) > kColourLimit;
        }
      }
      if (!turn) {
        int16_t own = tile.classId;
        int16_t right = neighbourClasses[2], left = neighbourClasses[6];
        // The tile must have no member of its class to the right or left; a member above or below
        // alone does not hold it.
        bool border = IsClassBorderTile(t, false) && ClassesConverted(right) != own && ClassesConverted(left) != own;
        if (iso || border) {
          const ColorClass* c = FindClass(own);
          int32_t count = c ? c->tileCount : 0;
          // Here left and right are raw marks, so a negative one can also be a plain class member.
          // A mixed tile on one side with no classified two-colour tile opposite is therefore
          // enough.
          turn = cm > 2 || (cm > 1 && c2 == 0) || (count > 0 && count <= 2 && cm > 1 && c2 < 2) ||
                 (right == kMarkUnclassifiedMixed && left < 0) || (right < 0 && left == kMarkUnclassifiedMixed);
        }
      }
      if (turn) {
        // The class is told first, so its count and rectangle follow. Setting refinement allows
        // DropFrameClasses to run.
        ClassRemoveTile(t);
        tile.kind = kTileMixed;
        refinement = true;
        pass = any = true;
      }
    }
  }
  if (any) SortClasses();
  return any;
}

// Tells whether a class is largely enclosed by mixed tiles and the page edge. Each row and column
// is entered from both ends up to the first member, and the tile just outside that member is
// examined.
bool kwColorAnalyzer::HugsMixedArea(const ColorClass& c) const {
  int32_t w = c.tileRect.right - c.tileRect.left, h = c.tileRect.bottom - c.tileRect.top;
  if (w <= 0 || h <= 0) return false;
  int32_t edge[4] = {}, mixed[4] = {};  // top, bottom, left, right
  auto look = [&](int32_t side, int32_t row, int32_t col, int32_t dRow, int32_t dCol) {
    for (; row >= c.tileRect.top && row < c.tileRect.bottom && col >= c.tileRect.left && col < c.tileRect.right;
         row += dRow, col += dCol) {
      if (tiles[row * tileColumns + col].classId != c.id) continue;
      // Stepping back against the scan gives the tile on the outer side of the member.
      int32_t r = row - dRow, k = col - dCol;
      if (r < 0 || r >= tileRows || k < 0 || k >= tileColumns)
        ++edge[side];
      else if (tiles[r * tileColumns + k].kind == kTileMixed)
        ++mixed[side];
      return;
    }
  };
  for (int32_t col = c.tileRect.left; col < c.tileRect.right; ++col) {
    look(0, c.tileRect.top, col, 1, 0);
    look(1, c.tileRect.bottom - 1, col, -1, 0);
  }
  for (int32_t row = c.tileRect.top; row < c.tileRect.bottom; ++row) {
    look(2, row, c.tileRect.left, 0, 1);
    look(3, row, c.tileRect.right - 1, 0, -1);
  }
  int32_t covered = 0;
  // A side is covered from half its length, rounded up: a width of 5 needs 3. Page edge and mixed
  // tiles count alike here, whereas the tests further down accept mixed tiles only.
  covered += edge[0] + mixed[0] >= (w + 1) / 2;
  covered += edge[1] + mixed[1] >= (w + 1) / 2;
  covered += edge[2] + mixed[2] >= (h + 1) / 2;
  covered += edge[3] + mixed[3] >= (h + 1) / 2;
  if (covered >= 3) return true;
  if (mixed[0] == w) {
    if (mixed[2] == h && (mixed[1] > 0 || mixed[3] > 0)) return true;
    if (mixed[3] == h && (mixed[1] > 0 || mixed[2] > 0)) return true;
  }
  if (mixed[1] == w) {
    if (mixed[2] == h && (mixed[0] > 0 || mixed[3] > 0)) return true;
    if (mixed[3] == h && (mixed[0] > 0 || mixed[2] > 0)) return true;
  }
  return false;
}

// Dissolves small classes that hug mixed areas and makes their tiles mixed. The two largest
// classes are exempt. Going from the smallest upwards, tiles released early already count as mixed
// when larger classes are examined.
bool kwColorAnalyzer::DropFrameClasses() {
  if (!refinement || liveClasses < 2) return false;
  bool any = false;
  int32_t largest = classes[0].tileCount;
  for (int32_t i = liveClasses - 1; i >= 2; --i) {
    ColorClass& c = classes[i];
    // The division drops the remainder: with a largest class of 50 tiles, one of 6 may go and one
    // of 7 stays. If the largest has fewer than 8, the bound is 0 and no live class qualifies.
    if (c.tileCount > largest / 8 || !HugsMixedArea(c)) continue;
    for (int32_t t = 0; t < tileCount(); ++t)
      if (tiles[t].classId == c.id) {
        tiles[t].classId = -1;
        tiles[t].kind = kTileMixed;
      }
    c.tileCount = 0;
    any = true;
  }
  // The flag stays set only if a class was dropped, so another call without new doubtful tiles
  // returns at once.
  refinement = any;
  if (any) SortClasses();
  return any;
}

// Works in two steps. Unless the page is exact, mixed tiles without unclassified mixed neighbours
// join a class beside them. Then weakly attached tiles with at least three classified two-colour
// neighbours move to the class surrounding them.
bool kwColorAnalyzer::AbsorbTiles() {
  bool any = false;
  if (!ColorAnalyzerGlobals().exactPage) {
    for (int32_t t = 0; t < tileCount(); ++t) {
      ColorTile& tile = tiles[t];
      if (tile.kind != kTileMixed) continue;
      Summary s = NeighbourSummary(t, false);
      if (s.unclassifiedMixed > 0) continue;
      int16_t foreign = -1;
      if (SingleForeignClass(t, false, &foreign)) {
        ClassRemoveTile(t);
        AddTileToClassById(foreign, t);
        tile.kind = kTileTwoColour;
        any = true;
        continue;
      }
      ColorClass* best = nullptr;
      int32_t bestH = 0, bestDir = -1;
      for (int32_t d = 0; d < 8; d += 2) {
        int16_t m = ClassesConverted(neighbourClasses[d]);
        if (m < 0) continue;
        ColorClass* k = FindClass(m);
        if (!k) return any;
        // The closeness is the smallest of the four distances between the tile's colours and the
        // class's, so one shared colour is enough.
        int32_t h = ClassDist(tile.colour1, k->colour1);
        int32_t x = ClassDist(tile.colour1, k->colour2);
        if (x < h) h = x;
        x = ClassDist(tile.colour2, k->colour1);
        if (x < h) h = x;
        x = ClassDist(tile.colour2, k->colour2);
        if (x < h) h = x;
        if (h > kColourLimit) continue;
        bool horizontal = d == 2 || d == 6;
        bool better = !best || h < bestH;
        if (!better && h == bestH)
          better = k->tileCount > best->tileCount || (horizontal && !(bestDir == 2 || bestDir == 6));
        if (better) {
          best = k;
          bestH = h;
          bestDir = d;
        }
      }
      if (best) {
        ClassRemoveTile(t);
        ClassAddTile(best, t);
        tile.kind = kTileTwoColour;
        any = true;
      }
    }
  }
  for (int32_t t = 0; t < tileCount(); ++t) {
    ColorTile& tile = tiles[t];
    if (!(tile.kind == kTileTwoColour || (tile.kind == kTilePlain && !tile.exact))) continue;
    Summary s = NeighbourSummary(t, false);
    if (s.twoColour < 3) continue;
    bool border = IsClassBorderTile(t, false) && ClassesConverted(neighbourClasses[2]) != tile.classId &&
                  ClassesConverted(neighbourClasses[6]) != tile.classId;
    if (!IsIsolatedTile(t, false) && !border) continue;
    const ColorClass* u = nullptr;
    bool one = true;
    for (int32_t d = 0; d < 8 && one; d += 2) {
      int16_t m = ClassesConverted(neighbourClasses[d]);
      if (m < 0) continue;
      const ColorClass* k = FindClass(m);
      if (!k) {
        one = false;
      } else if (!u) {
        u = k;
      } else if (k != u && !(ColorsEqual(k->colour1, u->colour1) && ColorsEqual(k->colour2, u->colour2))) {
        one = false;
      }
    }
    if (!one || !u || u->id == tile.classId) continue;
    // Removing before adding keeps both counts right. Neither call reorders the array, so u
    // remains valid until the sort at the end.
    ClassRemoveTile(t);
    ClassAddTile(const_cast<ColorClass*>(u), t);
    any = true;
  }
  if (any) SortClasses();
  return any;
}

// Class and member tiles are turned together, so their colours keep the same order relative to
// each other.
void kwColorAnalyzer::SwapClassColours(ColorClass* c) {
  ColorTriple x = c->colour1;
  c->colour1 = c->colour2;
  c->colour2 = x;
  DirectionOf(c->colour1, c->colour2, &c->direction);
  for (int32_t t = 0; t < tileCount(); ++t)
    if (tiles[t].classId == c->id) SwapTileColours(&tiles[t]);
}

// Makes the colour of the surroundings the first colour of narrow classes, where weight alone can
// pick the wrong one. Only classes at most two tiles high or wide are considered: a strip of 1 by
// 9 qualifies, a block of 3 by 3 does not.
bool kwColorAnalyzer::FixColourOrder() {
  const ColorTriple& bg = ColorAnalyzerGlobals().background;
  bool any = false;
  for (int32_t i = 0; i < liveClasses; ++i) {
    ColorClass& c = classes[i];
    int32_t h = c.tileRect.bottom - c.tileRect.top, w = c.tileRect.right - c.tileRect.left;
    if (!(h <= 2 || w <= 2) || c.id < 0 || c.hueGroup < 0 || c.hueGroup >= groupCount) continue;
    const HueGroup& g = groups[c.hueGroup];
    bool hasN = g.HasNeighbourPlain();
    const ColorTriple& n = g.neighbourPlain;
    // A first colour already near the background or the group's plain neighbour needs no change;
    // otherwise the second colour has to be near one of them.
    if (ColorsEqual(c.colour1, bg) || ClassDist(c.colour1, bg) <= kColourLimit) continue;
    if (hasN && (ColorsEqual(c.colour1, n) || ClassDist(c.colour1, n) <= kColourLimit)) continue;
    bool refBackground = false;
    if (ColorsEqual(c.colour2, bg) || ClassDist(c.colour2, bg) <= kColourLimit)
      refBackground = true;
    else if (!(hasN && (ColorsEqual(c.colour2, n) || ClassDist(c.colour2, n) <= kColourLimit)))
      continue;
    int32_t seen = 0;
    bool failed = false;
    for (int32_t t = 0; t < tileCount() && !failed; ++t) {
      if (tiles[t].classId != c.id) continue;
      for (int32_t d = 0; d < 8 && !failed; d += 2) {
        int32_t nb = NeighbourTile(t, d);
        if (nb < 0 || tiles[nb].kind != kTilePlain || tiles[nb].classId == c.id) continue;
        ++seen;
        const ColorTriple& col = tiles[nb].colour1;
        // If the second colour matched the background, each plain tile beside the class must equal
        // the background exactly. Otherwise it must differ from the background and lie near the
        // group's plain colour. A single mismatch cancels the swap.
        bool ok = refBackground ? ColorsEqual(col, bg)
                                : (!ColorsEqual(col, bg) && hasN && ClassDist(col, n) <= kColourLimit);
        if (!ok) failed = true;
      }
    }
    // Without a plain neighbour outside the class there is no evidence for the order, so the
    // colours stay.
    if (seen > 0 && !failed) {
      SwapClassColours(&c);
      any = true;
    }
  }
  return any;
}
