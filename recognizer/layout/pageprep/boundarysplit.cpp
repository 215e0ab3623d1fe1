// Boundary tiles split cell by cell: each raster cell of a tile on a colour
// edge is claimed by floods from the tile's sides, given to the class whose
// colours it shows, and moved between the areas of the class clusters, the
// picture cluster and the mono-colour areas.
#include <new>

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/layout/pageprep/coloranalyzer.h"
#include "recognizer/layout/structure/areaalgebra.h"

namespace {

// A mark at or below kMarkPlainBase carries a class number counted downwards: kMarkPlainBase
// itself becomes 0 and kMarkPlainBase - 3 becomes 3. Other marks pass unchanged, so sides can then
// be compared by class number.
int16_t Converted(int16_t mark) { return mark <= kMarkPlainBase ? static_cast<int16_t>(kMarkPlainBase - mark) : mark; }

// Bounds are inclusive. An empty box starts as top = h, bottom = -1, left = w, right = -1, so the
// first Widen sets all four bounds and Holds is false until then.
struct Box {
  int32_t top, bottom, left, right;
  void Widen(int32_t row, int32_t column) {
    if (row < top) top = row;
    if (row > bottom) bottom = row;
    if (column < left) left = column;
    if (column > right) right = column;
  }
  bool Holds(int32_t row, int32_t column) const {
    return row >= top && row <= bottom && column >= left && column <= right;
  }
};

Status MergeIfChanged(kwRectSet* area, bool changed) {
  if (!changed) return kStatusOk;
  bool merged = false;
  return area->MergeAll(&merged);
}

}  // namespace

// Counts first, because the records sit in one block of fixed size, and then builds them in tile
// order. A page without boundary tiles allocates nothing and succeeds.
Status kwColorAnalyzer::MakeBoundaryTiles() {
  int32_t count = 0;
  for (int32_t t = 0; t < tileCount(); ++t) count += tiles[t].boundary ? 1 : 0;
  boundaryCount = 0;
  if (count == 0) return kStatusOk;
  boundaryTiles =
      static_cast<BoundaryTile*>(PoolAlloc(sizeof(BoundaryTile) * static_cast<size_t>(count), 0, PoolGlobals().ksPool));
  if (!boundaryTiles) return RecordError(kStatusNoMemory);
  for (int32_t t = 0; t < tileCount(); ++t) {
    if (!tiles[t].boundary) continue;
    kwRect r;
    TileRect(t, &r);
    if (r.bottom <= r.top || r.right <= r.left) return RecordError(kStatusWrongObject);
    // The count goes up with the construction, before Init can fail, so FreeTables runs
    // destructors on exactly the records that were built.
    BoundaryTile* b = new (&boundaryTiles[boundaryCount++]) BoundaryTile();
    Status st = b->Init(static_cast<int16_t>(t), r.bottom - r.top, r.right - r.left);
    if (st != kStatusOk) return st;
    b->configuration = static_cast<int16_t>(BoundaryConfiguration(t));
  }
  return kStatusOk;
}

// Each tile is classified and moved before the next one starts, since the colour, distance and
// claim arrays are shared by all tiles and hold one tile at a time. A user stop therefore falls
// between tiles, not in the middle of a move.
Status kwColorAnalyzer::SplitBoundaryTiles() {
  for (int32_t i = 0; i < boundaryCount; ++i) {
    ClassifyBoundaryCells(i);
    Status st = MoveBoundaryCells(i);
    if (st != kStatusOk) return st;
    if (CheckUserStop(true)) return kStatusUserStop;
  }
  return kStatusOk;
}

// Works in two rounds: the first floods are committed to the tile's marks, the second stay
// candidates, and ResolveCellClaims weighs one against the other. The marks it leaves are what
// MoveBoundaryCells reads.
void kwColorAnalyzer::ClassifyBoundaryCells(int32_t record) {
  BoundaryTile& b = boundaryTiles[record];
  int32_t t = b.tileIndex;
  int16_t k = tiles[t].classId;
  kwRect r;
  TileRect(t, &r);
  int32_t cells = 0;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x, ++cells) {
      GetRasterPixelColor(raster, x, y, &cellColours[cells]);
      cellColours[cells].Scale(10);
      committedDistances[cells] = 1000.0;
      // No claims yet: a tile whose floods do not run (no configuration, or
      // a side without a mark) must not read the claims of the tile before.
      candidateMarks[cells] = -1;
      candidateDistances[cells] = 1000.0;
      candidateNear[cells] = 0;
    }

  NeighbourSummary(t, false);
  // Even numbers are the sides as FloodCellsFromSide walks them: 0 top, 2 right, 4 bottom, 6 left.
  // A side without a neighbour tile takes the tile's own class, if it has one.
  for (int32_t s = 0; s < 8; s += 2) {
    int16_t m = neighbourClasses[s];
    if (NeighbourTile(t, s) < 0 && k >= 0) m = k;
    sideMarks_[s] = Converted(m);
  }
  // Classes that cross-match are brought to one number, the tile's own first and then the earlier
  // side's. Otherwise two sides showing the same colours would flood as rivals under different
  // keys.
  for (int32_t s = 0; s < 8; s += 2) {
    int16_t m = sideMarks_[s];
    if (m < 0) continue;
    if (k >= 0 && m != k && ClassesCrossMatch(m, k)) sideMarks_[s] = m = k;
    for (int32_t later = s + 2; later < 8; later += 2) {
      int16_t v = sideMarks_[later];
      if (v >= 0 && v != m && ClassesCrossMatch(v, m)) sideMarks_[later] = m;
    }
  }

  // The floods of each configuration: sides of the committed phase (keyed by the tile's
  // class) and of the candidate phase (keyed by the sides' marks); -1 ends a list.
  struct Floods {
    int8_t first[2];
    int8_t second[2];
  };
  static constexpr Floods kFloods[16] = {
      {{0, -1}, {4, -1}}, {{4, -1}, {0, -1}}, {{6, -1}, {2, -1}}, {{2, -1}, {6, -1}},
      {{0, 6}, {2, 4}},   {{0, 2}, {4, 6}},   {{2, 4}, {6, 0}},   {{4, 6}, {0, 2}},
      {{4, -1}, {-1, -1}}, {{0, -1}, {-1, -1}}, {{2, -1}, {-1, -1}}, {{6, -1}, {-1, -1}},
      {{2, 4}, {-1, -1}},  {{4, 6}, {-1, -1}},  {{6, 0}, {-1, -1}},  {{0, 2}, {-1, -1}},
  };
  int32_t c = b.configuration;
  if (c >= 0 && c < 16) {
    const Floods& f = kFloods[c];
    // Configurations 0 to 7 flood first with the tile's own class. For 8 to 15 the -1 makes each
    // flood use its side's mark instead, and there is no second round, so the committed claims
    // also remain as the candidates. Configuration 4, for example, floods its own class from top
    // and left, then the neighbours' marks from right and bottom.
    int16_t firstKey = c < 8 ? k : int16_t{-1};
    // Only the first flood of a round resets the candidates, so the second side adds its claims to
    // those of the first.
    for (int32_t i = 0; i < 2 && f.first[i] >= 0; ++i) FloodCellsFromSide(record, f.first[i], firstKey, i == 0);
    // Must stand between the rounds: the second floods are measured against the committed
    // distances, and their reset wipes the candidate arrays.
    CommitCellClaims(record);
    for (int32_t i = 0; i < 2 && f.second[i] >= 0; ++i) FloodCellsFromSide(record, f.second[i], -1, i == 0);
  }
  ResolveCellClaims(record);
}

// Walks inwards from the side along each row or column separately. A cell that refuses the key
// ends its own line only, so cells behind it can't be claimed from this side, while the
// neighbouring lines go on.
void kwColorAnalyzer::FloodCellsFromSide(int32_t record, int32_t side, int16_t key, bool reset) {
  BoundaryTile& b = boundaryTiles[record];
  if (key == -1) key = sideMarks_[side];
  if (key == -1) return;
  kwRect r;
  TileRect(b.tileIndex, &r);
  int32_t w = r.right - r.left, h = r.bottom - r.top;
  const ColorClass* keyClass = key >= 0 ? FindClass(key) : nullptr;
  if (reset) {
    const ColorTriple& ref = keyClass ? keyClass->colour1 : ColorAnalyzerGlobals().background;
    for (int32_t i = 0; i < w * h; ++i) {
      candidateMarks[i] = -1;
      candidateDistances[i] = 1000.0;
      candidateNear[i] = 0;
      // Flags the cells showing the key's first colour, or the page background when the key has no
      // class. FindFullCellLine reads these flags later, so they belong to the last flood that
      // reset.
      referenceFlags[i] = ColorsEqual(cellColours[i], ref) ? 1 : 0;
    }
  }
  bool vertical = side == 0 || side == 4;
  int32_t lines = vertical ? w : h, length = vertical ? h : w;
  for (int32_t line = 0; line < lines; ++line)
    for (int32_t step = 0; step < length; ++step) {
      int32_t row = 0, column = 0;
      switch (side) {
        case 0: row = step, column = line; break;
        case 4: row = h - 1 - step, column = line; break;
        case 6: row = line, column = step; break;
        default: row = line, column = w - 1 - step; break;
      }
      int32_t cell = row * w + column;
      // A cell already committed to this key lets the flood through and keeps its committed
      // distance, so it isn't measured again.
      if (b.marks[cell] == key) {
        candidateMarks[cell] = key;
        candidateDistances[cell] = committedDistances[cell];
        candidateNear[cell] = b.nearFlags[cell];
        continue;
      }
      // This mark has no colours to compare with, so it takes cells until it meets a committed
      // one. It writes no distance; after a reset that leaves 1000.0, the weakest claim.
      if (key == kMarkUnclassifiedMixed) {
        if (b.marks[cell] != -1) break;
        candidateMarks[cell] = kMarkUnclassifiedMixed;
        continue;
      }
      double distance = 0.0;
      uint8_t nearFlag = 0;
      if (!CellClassFit(cell, keyClass, &distance, &nearFlag)) break;
      // A line claim has to be at least as close as the committed one, while a point claim goes on
      // regardless. Against a committed 12.0, a line claim of 15.0 stops the flood and a point
      // claim of 15.0 doesn't.
      if (nearFlag == 0 && distance > committedDistances[cell]) break;
      candidateMarks[cell] = key;
      candidateDistances[cell] = distance;
      candidateNear[cell] = nearFlag;
    }
}

// Without a class the cell is compared with the page background and must equal it. With a class
// there are two kinds of claim: a point claim (near flag 1) close to colour1, and a line claim
// (near flag 0) along the line from colour1 to colour2. On false the distance isn't set.
bool kwColorAnalyzer::CellClassFit(int32_t cell, const ColorClass* c, double* distance, uint8_t* nearFlag) const {
  const ColorTriple& q = cellColours[cell];
  if (!c) {
    if (!ColorsEqual(q, ColorAnalyzerGlobals().background)) return false;
    *distance = 0.0;
    *nearFlag = 1;
    return true;
  }
  int32_t d1 = ColorsEqual(q, c->colour1) ? 0 : ColorDistance(q, c->colour1, false);
  if (d1 <= kColourLimit) {
    *distance = d1;
    *nearFlag = 1;
    return true;
  }
  // A line claim: the cell lies between paper and ink, or beyond the ink.
  // A cell far off that line (a picture's colour beside text) shows neither
  // of the class's colours and stays where it is.
  *nearFlag = 0;
  double offset = ColorLineOffset(q, c->colour1, c->colour2);
  if (offset > kColourLimit) return false;
  // Off an exact page the distance to the ink is weighted by how far the cell lies off the line:
  // ink distance 40, offset 10 and d1 50 give 8, and a cell right on the line gets 0. The divisor
  // d1 is above kColourLimit here, as the smaller values have returned.
  if (ColorAnalyzerGlobals().exactPage)
    *distance = ColorDistanceReal(q, c->colour2);
  else
    *distance = ColorDistance(q, c->colour2, false) * offset / d1;
  return true;
}

void kwColorAnalyzer::CommitCellClaims(int32_t record) {
  BoundaryTile& b = boundaryTiles[record];
  for (int32_t i = 0; i < b.cellCount; ++i) {
    // An unclaimed cell keeps the mark, distance and near flag it had.
    if (candidateMarks[i] == -1) continue;
    b.marks[i] = candidateMarks[i];
    committedDistances[i] = candidateDistances[i];
    b.nearFlags[i] = candidateNear[i];
  }
}

// Looks for a row or column whose cells all carry the reference flag, between first and end (end
// excluded). With firstMatch it gives the lowest such line, otherwise the highest; when none is
// found, out is left untouched.
bool kwColorAnalyzer::FindFullCellLine(int32_t width, int32_t firstRow, int32_t endRow, int32_t firstColumn,
                                       int32_t endColumn, bool rows, bool firstMatch, int32_t* out) const {
  bool found = false;
  int32_t first = rows ? firstRow : firstColumn, end = rows ? endRow : endColumn;
  for (int32_t line = first < 0 ? 0 : first; line < end; ++line) {
    bool full = true;
    if (rows) {
      for (int32_t x = firstColumn; x < endColumn && full; ++x) full = referenceFlags[line * width + x] != 0;
    } else {
      for (int32_t y = firstRow; y < endRow && full; ++y) full = referenceFlags[y * width + line] != 0;
    }
    if (!full) continue;
    *out = line;
    found = true;
    if (firstMatch) break;
  }
  return found;
}

// Reduces the cell claims to one rectangle of the tile's own cells, fitted to the configuration,
// and hands everything outside it to the other side. Single stray cells therefore don't survive as
// islands.
void kwColorAnalyzer::ResolveCellClaims(int32_t record) {
  BoundaryTile& b = boundaryTiles[record];
  const ColorTile& tile = tiles[b.tileIndex];
  kwRect r;
  TileRect(b.tileIndex, &r);
  int32_t w = r.right - r.left, h = r.bottom - r.top, n = w * h;
  int16_t k = tile.classId >= 0 ? tile.classId : tile.kind == kTileMixed ? kMarkUnclassifiedMixed : int16_t{-1};
  Box own{h, -1, w, -1}, foreign{h, -1, w, -1};
  int16_t f = -1;
  // Without a class of its own, the tile counts the cells nobody committed as its own, and f
  // becomes the class met last among the claims.
  if (k < 0) {
    for (int32_t i = 0; i < n; ++i) {
      if (candidateMarks[i] >= 0) f = candidateMarks[i];
      if (b.marks[i] >= 0)
        f = b.marks[i];
      else
        own.Widen(i / w, i % w);
    }
  } else {
    // With a class, the first claiming class stands for the other side. If there is none, the
    // whole tile stays with its own class.
    for (int32_t i = 0; i < n && f < 0; ++i)
      if (candidateMarks[i] >= 0) f = candidateMarks[i];
    if (f < 0) {
      for (int32_t i = 0; i < n; ++i) b.marks[i] = k;
      return;
    }
    // A cell stays the tile's own when its class holds it and no other side
    // claims it more closely: a point claim of the other side beats a line
    // claim of the own class, and between claims of one kind the nearer wins.
    // A decision left open takes the previous cell's; the first cell's open
    // decisions are false.
    bool lastOwn = false, lastForeign = false;
    for (int32_t i = 0; i < n; ++i) {
      bool isOwn = false, isForeign = false, open = false;
      bool claimed = candidateMarks[i] >= 0;
      if (b.marks[i] != k) {
        isOwn = false;
        isForeign = claimed;
      } else if (!claimed) {
        isOwn = true;
      } else if (candidateNear[i] == 0 && (b.nearFlags[i] == 1 || committedDistances[i] <= candidateDistances[i])) {
        isOwn = true;
      } else if ((candidateNear[i] == 1 && b.nearFlags[i] == 0) ||
                 (b.nearFlags[i] == candidateNear[i] && committedDistances[i] > candidateDistances[i])) {
        isForeign = true;
      } else {
        // Left here are two point claims with the own class at least as near, say 3 against 5. The
        // previous cell in row order then decides, and the first cell of a row follows the last
        // cell of the row above.
        open = true;
      }
      if (open) {
        isOwn = lastOwn;
        isForeign = lastForeign;
      }
      lastOwn = isOwn;
      lastForeign = isForeign;
      // Catches a claim by a negative mark, which names no class and so didn't count as claimed.
      // It comes after lastForeign is stored, so it doesn't influence the next cell.
      if (!isOwn && !isForeign && b.marks[i] == -1 && candidateMarks[i] != -1) isForeign = true;
      if (isOwn) own.Widen(i / w, i % w);
      if (isForeign) foreign.Widen(i / w, i % w);
    }
  }
  if (f < 0) {
    for (int32_t i = 0; i < n; ++i) b.marks[i] = k == -1 ? kMarkUnclassifiedMixed : k;
    return;
  }
  int32_t line = 0;
  // The own box is stretched to the tile's edges on the side where the configuration places it, so
  // only its inner edges come from the cells.
  switch (b.configuration) {
    // With a gap between the two boxes, the cut goes to the first fully flagged row in it. With
    // own.bottom 3 and foreign.top 7, rows 3 to 6 are tried, and a full row 4 makes own.bottom 4.
    case 0:
      own.top = 0, own.left = 0, own.right = w - 1;
      if (own.bottom < foreign.top && FindFullCellLine(w, own.bottom < 0 ? 0 : own.bottom, foreign.top, 0, w, true,
                                                       true, &line))
        own.bottom = line;
      break;
    // The mirror of the case above: the own part lies at the bottom, so the last full row is
    // taken, again the one nearest to it.
    case 1:
      own.left = 0, own.right = w - 1, own.bottom = h - 1;
      if (foreign.bottom < own.top &&
          FindFullCellLine(w, foreign.bottom < 0 ? 0 : foreign.bottom, own.top, 0, w, true, false, &line))
        own.top = line;
      break;
    case 2:
      own.top = 0, own.bottom = h - 1, own.left = 0;
      if (own.right < foreign.left &&
          FindFullCellLine(w, 0, h, own.right < 0 ? 0 : own.right, foreign.left, false, true, &line))
        own.right = line;
      break;
    case 3:
      own.top = 0, own.bottom = h - 1, own.right = w - 1;
      if (foreign.right < own.left &&
          FindFullCellLine(w, 0, h, foreign.right < 0 ? 0 : foreign.right, own.left, false, true, &line))
        own.left = line;
      break;
    // Corner configurations fix two edges. 4 and 12 both keep the top left corner: the first
    // floods it with its own class, the second floods right and bottom with the neighbours' marks.
    case 4: case 12: own.top = 0, own.left = 0; break;
    case 5: case 13: own.top = 0, own.right = w - 1; break;
    case 6: case 14: own.bottom = h - 1, own.right = w - 1; break;
    case 7: case 15: own.left = 0, own.bottom = h - 1; break;
    case 8: own.top = 0, own.left = 0, own.right = w - 1; break;
    case 9: own.left = 0, own.right = w - 1, own.bottom = h - 1; break;
    case 10: own.top = 0, own.bottom = h - 1, own.left = 0; break;
    case 11: own.top = 0, own.bottom = h - 1, own.right = w - 1; break;
    default: break;
  }
  // The cells outside the box keep their separate claims only if every one of them has a claim. A
  // single unclaimed cell among 40 makes all 40 take f.
  bool allClaimed = true;
  for (int32_t i = 0; i < n && allClaimed; ++i)
    if (!own.Holds(i / w, i % w) && candidateMarks[i] == -1) allClaimed = false;
  for (int32_t i = 0; i < n; ++i)
    b.marks[i] = own.Holds(i / w, i % w) ? k : allClaimed ? candidateMarks[i] : f;
}

// Collects the cells of one mark as an area in raster coordinates and ticks them off as kCellDone,
// so they are handled once. On success the caller owns the area; on failure out is null and the
// cells reached stay ticked off.
Status kwColorAnalyzer::CellKeyArea(int32_t record, int16_t mark, kwRectSet** out) {
  *out = nullptr;
  BoundaryTile& b = boundaryTiles[record];
  kwRect r;
  TileRect(b.tileIndex, &r);
  int32_t w = r.right - r.left;
  kwRectSet* set = NewArea(false);
  if (!set) return RecordError(kStatusNoMemory);
  for (int32_t i = 0; i < b.cellCount; ++i) {
    if (b.marks[i] != mark) continue;
    b.marks[i] = kCellDone;
    int32_t row = r.top + i / w, column = r.left + i % w;
    Status st = set->AddNew(static_cast<int16_t>(row), static_cast<int16_t>(row + 1), static_cast<int16_t>(column),
                            static_cast<int16_t>(column + 1));
    if (st != kStatusOk) {
      PoolDelete(set);
      return st;
    }
  }
  bool changed = false;
  Status st = set->MergeAll(&changed);
  if (st != kStatusOk) {
    PoolDelete(set);
    return st;
  }
  *out = set;
  return kStatusOk;
}

// The tile's cells start in the area of one source cluster, the picture's for a mixed tile and
// otherwise its class's. Each mark's cells are taken out there and added to the cluster of that
// mark.
Status kwColorAnalyzer::MoveBoundaryCells(int32_t record) {
  BoundaryTile& b = boundaryTiles[record];
  const ColorTile& tile = tiles[b.tileIndex];
  ColorCluster* picture = TheColorAnalysis().inkClusters;
  ColorCluster* s = nullptr;
  if (tile.kind == kTileMixed) {
    s = picture;
  } else if (const ColorClass* c = FindClass(tile.classId)) {
    s = c->cluster;
  }
  if (!s) return kStatusOk;

  // Background cells have no cluster to go to, so they are handled ahead of the loop and only
  // subtracted.
  bool background = false;
  for (int32_t i = 0; i < b.cellCount && !background; ++i) background = b.marks[i] == kCellBackground;
  if (background) {
    kwRectSet* key = nullptr;
    Status st = CellKeyArea(record, kCellBackground, &key);
    if (st != kStatusOk) return st;
    bool changed = false;
    if (s->area) {
      st = AreaSubtract(s->area, *key, &changed);
      if (st == kStatusOk) st = MergeIfChanged(s->area, changed);
    }
    if (st == kStatusOk && s != picture) st = SubtractPlainArea(s->seedA, key);
    PoolDelete(key);
    if (st != kStatusOk) return st;
  }

  // Each round takes the first mark still open, and CellKeyArea ticks off all its cells, so the
  // loop runs at most once per distinct mark.
  for (;;) {
    int16_t mark = kCellDone;
    for (int32_t i = 0; i < b.cellCount; ++i)
      if (b.marks[i] != kCellDone && b.marks[i] != -1) {
        mark = b.marks[i];
        break;
      }
    if (mark == kCellDone) return kStatusOk;
    kwRectSet* key = nullptr;
    Status st = CellKeyArea(record, mark, &key);
    if (st != kStatusOk) return st;
    ColorCluster* t = nullptr;
    if (mark == kCellPicture) {
      t = picture;
    } else if (const ColorClass* c = FindClass(mark)) {
      t = c->cluster;
    }
    if (!s->area || !t) {
      PoolDelete(key);
      return kStatusOk;
    }
    // Cells marked with the source cluster itself are already in place and only needed ticking
    // off.
    if (t != s) {
      bool changed = false;
      st = AreaSubtract(s->area, *key, &changed);
      if (st == kStatusOk) st = MergeIfChanged(s->area, changed);
      if (st == kStatusOk) {
        if (!t->area && !(t->area = NewArea(false))) st = RecordError(kStatusNoMemory);
      }
      if (st == kStatusOk) st = AreaUnite(t->area, *key, &changed);
      if (st == kStatusOk) st = MergeIfChanged(t->area, changed);
      ColorCluster* ps = s == picture || IsBackgroundCell(s->seedA) ? nullptr : FindPlainCluster(s->seedA);
      ColorCluster* pt = IsBackgroundCell(t->seedA) ? nullptr : FindPlainCluster(t->seedA);
      // The mono-colour areas follow the cells only when the paper changes. Two clusters sharing
      // one plain cluster leave it alone, and a source without one, such as the picture, only adds
      // to the target's.
      if (st == kStatusOk && ps && pt && ps != pt) {
        st = SubtractPlainArea(s->seedA, key);
        if (st == kStatusOk) st = AddPlainArea(t->seedA, key, mark);
      } else if (st == kStatusOk && pt && !ps) {
        st = AddPlainArea(t->seedA, key, mark);
      }
    }
    PoolDelete(key);
    if (st != kStatusOk) return st;
  }
}
