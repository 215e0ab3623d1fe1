// The analysis's results as cluster lists (mono colours, text colours,
// pictures) with rectangle-set areas in raster cells, and the sample areas
// of a colour or a class that page preparation asks for afterwards.
#include "recognizer/framework/areaops.h"
#include "recognizer/layout/pageprep/coloranalyzer.h"
#include "recognizer/layout/structure/areaalgebra.h"

namespace {

int32_t ClusterDist(const ColorTriple& a, const ColorTriple& b) { return ColorDistance(a, b, false); }

// Tile rectangles are stored with exclusive bottom and right edges, as the
// scaling to page pixels reads them.
kwRectSet* NewCellArea() { return NewArea(false); }

// Only the status matters to the callers here, so the flag that MergeAll fills in is dropped.
Status Merge(kwRectSet* set) {
  bool changed = false;
  return set->MergeAll(&changed);
}

}  // namespace

// Until the set is handed to the cluster it belongs to this method, so both failure paths delete
// it. The out pointer is written only on success, and the kind and seeds are left for the caller
// to fill in.
Status kwColorAnalyzer::NewClusterWithRect(const kwRect& r, ColorCluster** out, ColorCluster** list) {
  kwRectSet* set = NewCellArea();
  if (!set) return RecordError(kStatusNoMemory);
  Status st = set->AddNew(r.top, r.bottom, r.left, r.right);
  if (st != kStatusOk) {
    PoolDelete(set);
    return st;
  }
  ColorCluster* c = new (PoolGlobals().ksPool) ColorCluster();
  if (!c) {
    PoolDelete(set);
    return RecordError(kStatusNoMemory);
  }
  c->area = set;
  PushColorCluster(list, c);
  *out = c;
  return kStatusOk;
}

// Feeds one tile into the pending rectangle kept in the member run, or flushes that rectangle when
// r is null. A tile that begins where run ends, with the same top and bottom, only widens it:
// columns 0 to 4 and 4 to 8 become 0 to 8 and cost one AddNew. A tile that does not fit sends run
// to the cluster's area and becomes the new run. The cluster is made at the first flush, so a pass
// that takes no tile leaves *cluster null.
Status kwColorAnalyzer::AddTileRun(ColorCluster** cluster, const kwRect* r, ColorCluster** list) {
  bool empty = run.top >= run.bottom || run.left >= run.right;
  if (!*cluster && !r && empty) return kStatusOk;
  if (r) {
    if (run.left < 0) {
      run = *r;
      return kStatusOk;
    }
    if (r->top == run.top && r->bottom == run.bottom && r->left == run.right) {
      run.right = r->right;
      return kStatusOk;
    }
  }
  Status st = kStatusOk;
  if (!empty) {
    if (*cluster)
      st = (*cluster)->area->AddNew(run.top, run.bottom, run.left, run.right);
    else
      st = NewClusterWithRect(run, cluster, list);
  }
  if (r)
    run = *r;
  else
    run = kwRect(-1, -1, -1, -1);
  return st;
}

// The last run is still pending when the loop ends, and the closing call with a null rectangle is
// what stores it. The reset at the start matters because a pass that failed can leave its
// rectangle in run, which would then land in this cluster. A cluster passed in non-null is added
// to, not replaced.
template <class Take>
Status kwColorAnalyzer::AddTilesAsRuns(ColorCluster** cluster, ColorCluster** list, Take take) {
  run = kwRect(-1, -1, -1, -1);
  for (int32_t t = 0; t < tileCount(); ++t) {
    if (!take(tiles[t])) continue;
    kwRect r;
    TileRect(t, &r);
    Status st = AddTileRun(cluster, &r, list);
    if (st != kStatusOk) return st;
  }
  return AddTileRun(cluster, nullptr, list);
}

// BuildClassClusters and BuildMixedArea both select by the kinds set here: members go to their
// class's text cluster, and a mixed tile turned into a member no longer counts as picture.
void kwColorAnalyzer::MarkClassTiles() {
  const ColorTriple& bg = ColorAnalyzerGlobals().background;
  for (int32_t i = 0; i < liveClasses; ++i) {
    ColorClass& c = classes[i];
    // The exact background value is stored because BuildPlainAreas skips background classes by
    // comparing with ColorsEqual.
    if (IsBackgroundCell(c.colour1)) c.colour1 = bg;
    for (int32_t t = 0; t < tileCount(); ++t) {
      ColorTile& tile = tiles[t];
      if (tile.classId != c.id || tile.boundary || (tile.kind == kTilePlain && tile.exact)) continue;
      tile.kind = kTileClassMember;
    }
  }
}

// Plain clusters are looked up by seedA alone. Code that adds one must set seedA, or the next
// lookup misses it and a second cluster of the same colour is made.
ColorCluster* kwColorAnalyzer::FindPlainCluster(const ColorTriple& colour) const {
  for (ColorCluster* c = TheColorAnalysis().plainClusters; c; c = c->next)
    if (ColorsEqual(c->seedA, colour)) return c;
  return nullptr;
}

Status kwColorAnalyzer::BuildPlainAreas() {
  const ColorTriple& bg = ColorAnalyzerGlobals().background;
  ColorCluster** list = &TheColorAnalysis().plainClusters;
  for (int32_t i = 0; i < liveClasses; ++i) {
    ColorClass& k = classes[i];
    if (ColorsEqual(k.colour1, bg)) continue;
    // Classes with equal colour1 share one cluster, so c may already be set and the runs then join
    // its area.
    ColorCluster* c = FindPlainCluster(k.colour1);
    Status st = AddTilesAsRuns(&c, list, [&](const ColorTile& tile) { return tile.classId == k.id; });
    if (st != kStatusOk) return st;
    if (c) {
      c->kind = kMonoColourCluster;
      c->seedA = k.colour1;
      c->seedB = k.colour1;
    }
  }
  for (int32_t t = 0; t < tileCount(); ++t) {
    const ColorTile& tile = tiles[t];
    // Tiles with a class were handled by the loop above. A loose tile must also differ from the
    // background by at least kColourLimit, so a faint tint makes no colour area.
    if (tile.classId >= 0 || tile.kind != kTilePlain || ColorsEqual(tile.colour1, bg) ||
        ClusterDist(tile.colour1, bg) < kColourLimit)
      continue;
    kwRect r;
    TileRect(t, &r);
    ColorCluster* c = FindPlainCluster(tile.colour1);
    Status st = kStatusOk;
    if (c) {
      // Loose tiles are added one by one without joining neighbours; PruneClusterList merges the
      // areas it keeps.
      st = c->area->AddNew(r.top, r.bottom, r.left, r.right);
    } else {
      st = NewClusterWithRect(r, &c, list);
      if (st == kStatusOk) {
        c->kind = kMonoColourCluster;
        c->seedA = tile.colour1;
        c->seedB = tile.colour1;
      }
    }
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

// Exact plain tiles off the boundary are left out here, although BuildPlainAreas counts them by
// class id alone. A class's text area can therefore be smaller than the plain area it contributes.
Status kwColorAnalyzer::BuildClassClusters() {
  ColorCluster** list = &TheColorAnalysis().twoColourClusters;
  for (int32_t i = 0; i < liveClasses; ++i) {
    ColorClass& k = classes[i];
    ColorCluster* c = nullptr;
    Status st = AddTilesAsRuns(&c, list, [&](const ColorTile& tile) {
      return tile.classId == k.id &&
             (tile.kind == kTileClassMember || tile.boundary || (tile.kind == kTilePlain && !tile.exact));
    });
    if (st != kStatusOk) return st;
    // Stored even when null, so a class without matching tiles does not keep an older pointer.
    k.cluster = c;
    if (!c) continue;
    c->kind = kTextColourCluster;
    c->classId = k.id;
    c->seedA = k.colour1;
    c->seedB = k.colour2;
    // The group number is used as an index, so it is checked first; without a valid group the
    // axis, centre and cosines stay as constructed.
    if (k.hueGroup >= 0 && k.hueGroup < groupCount) {
      const HueGroup& g = groups[k.hueGroup];
      c->axis = g.axis;
      c->centre = g.offset;
      c->centre.Scale(255.0 / 70.0);
      for (int32_t j = 0; j < 3; ++j) c->cosines[j] = g.cosines[j];
    }
  }
  return kStatusOk;
}

Status kwColorAnalyzer::BuildMixedArea() {
  ColorCluster* c = nullptr;
  Status st = AddTilesAsRuns(&c, &TheColorAnalysis().inkClusters,
                             [](const ColorTile& tile) { return tile.kind == kTileMixed; });
  if (st == kStatusOk && c) c->kind = kPictureCluster;
  return st;
}

// Removes clusters that have no usable rectangle and merges the areas of the rest. The next
// pointer is read before a cluster can be deleted, and class pointers to it are cleared first so
// that none is left dangling.
Status kwColorAnalyzer::PruneClusterList(ColorCluster** list) {
  ColorCluster* c = *list;
  while (c) {
    ColorCluster* next = c->next;
    bool drop = !c->area || c->area->GetCount() == 0;
    if (!drop) {
      // Counting down means a deletion cannot shift an entry that is still to be visited.
      for (int32_t i = c->area->GetCount() - 1; i >= 0; --i) {
        kwRect* r = c->area->GetAt(i);
        if (r && (r->top >= r->bottom || r->left >= r->right)) {
          Status st = c->area->DeleteAt(i, false);
          if (st != kStatusOk) return st;
        }
      }
      c->area->Recompute();
      drop = c->area->GetCount() == 0;
    }
    if (drop) {
      // Class clusters are referred to by their classes.
      for (int32_t i = 0; classes && i < classesFound; ++i)
        if (classes[i].cluster == c) classes[i].cluster = nullptr;
      UnlinkColorCluster(list, c);
      PoolDelete(c);
    } else {
      Status st = Merge(c->area);
      if (st != kStatusOk) return st;
    }
    c = next;
  }
  return kStatusOk;
}

// The caller's set stays as it was, since only a copy is handed on. An existing cluster of the
// colour takes the rectangles and keeps its own classId; the argument is used only for a new
// cluster.
Status kwColorAnalyzer::AddPlainArea(const ColorTriple& colour, const kwRectSet* set, int16_t classId) {
  if (!set || IsBackgroundCell(colour)) return kStatusOk;
  kwRectSet* copy = CopyArea(*set);
  if (!copy) return RecordError(kStatusNoMemory);
  ColorCluster* c = FindPlainCluster(colour);
  if (c) return AreaMoveRects(c->area, &copy, true);
  c = new (PoolGlobals().ksPool) ColorCluster();
  if (!c) {
    PoolDelete(copy);
    return RecordError(kStatusNoMemory);
  }
  c->area = copy;
  c->seedA = c->seedB = colour;
  c->kind = kMonoColourCluster;
  c->classId = classId;
  PushColorCluster(&TheColorAnalysis().plainClusters, c);
  return kStatusOk;
}

// A colour without a cluster is no error. A cluster whose area becomes empty stays on the list, as
// nothing is unlinked here.
Status kwColorAnalyzer::SubtractPlainArea(const ColorTriple& colour, const kwRectSet* set) {
  if (!set || IsBackgroundCell(colour)) return kStatusOk;
  ColorCluster* c = FindPlainCluster(colour);
  if (!c || !c->area) return kStatusOk;
  bool changed = false;
  Status st = AreaSubtract(c->area, *set, &changed);
  if (st == kStatusOk && changed) st = Merge(c->area);
  return st;
}

// Turns an area limit into a number of tiles, one unit of limit being 10000 squared units of tile
// side. A side of 250 gives 62500 / 10000 = 6, so a limit of 100 allows 16 tiles. The floor of 1
// prevents a division by zero for small tiles, and a limit below one tile's area gives 0.
int32_t kwColorAnalyzer::TileBudget(int32_t limit) const {
  int64_t t = int64_t{tileSide} * raster->cellWidth;
  int64_t area = t * t / 10000;
  if (area < 1) area = 1;
  return static_cast<int32_t>(limit / area);
}

// Takes the first matching exact tiles in index order until the budget is used up. Success with
// *out null means that no tile was taken.
Status kwColorAnalyzer::SampleColourArea(const ColorTriple& colour, int32_t limit, kwRectSet** out) {
  *out = nullptr;
  if (!tiles) return kStatusOk;
  const ColorTriple& bg = ColorAnalyzerGlobals().background;
  bool isBackground = ColorsEqual(colour, bg);
  int32_t budget = TileBudget(limit), taken = 0;
  // The tiles' hueGroup serves as a "taken" mark in both sampling methods, so whatever it held
  // before is lost.
  for (int32_t t = 0; t < tileCount(); ++t) tiles[t].hueGroup = -1;
  for (int32_t t = 0; t < tileCount() && taken < budget; ++t) {
    ColorTile& tile = tiles[t];
    if (tile.hueGroup == 1 || !tile.exact || !ColorsEqual(tile.colour1, colour)) continue;
    // A class may have the background as its colour1, so its tiles are not taken as samples of
    // bare background.
    if (isBackground && tile.classId >= 0) continue;
    if (!*out && !(*out = NewCellArea())) return RecordError(kStatusNoMemory);
    kwRect r;
    TileRect(t, &r);
    Status st = (*out)->AddNew(r.top, r.bottom, r.left, r.right);
    if (st != kStatusOk) {
      PoolDelete(*out);
      *out = nullptr;
      return st;
    }
    tile.hueGroup = 1;
    ++taken;
  }
  if (*out) {
    Status st = Merge(*out);
    if (st != kStatusOk) {
      PoolDelete(*out);
      *out = nullptr;
      return st;
    }
  }
  return kStatusOk;
}

Status kwColorAnalyzer::SampleClassArea(int16_t classId, int32_t limit, kwRectSet** out) {
  *out = nullptr;
  if (!tiles) return kStatusOk;
  int32_t budget = TileBudget(limit), inside = 0;
  for (int32_t t = 0; t < tileCount(); ++t) {
    tiles[t].hueGroup = -1;
    if (tiles[t].classId == classId && !tiles[t].boundary) ++inside;
  }
  const ColorClass* k = FindClass(classId);
  auto add = [&](int32_t t) {
    if (!*out && !(*out = NewCellArea())) return RecordError(kStatusNoMemory);
    kwRect r;
    TileRect(t, &r);
    tiles[t].hueGroup = 1;
    return (*out)->AddNew(r.top, r.bottom, r.left, r.right);
  };
  Status st = kStatusOk;
  // With no tile off the boundary, the class's whole cluster area is copied instead, and the limit
  // is not applied to it.
  if (inside == 0) {
    for (ColorCluster* c = TheColorAnalysis().twoColourClusters; c; c = c->next)
      if (c->classId == classId && c->area) {
        *out = CopyArea(*c->area);
        return *out ? kStatusOk : RecordError(kStatusNoMemory);
      }
    return kStatusOk;
  }
  if (inside <= budget) {
    for (int32_t t = 0; t < tileCount() && st == kStatusOk; ++t)
      if (tiles[t].classId == classId && !tiles[t].boundary) st = add(t);
  } else {
    // Each round scans all tiles for the best one not yet taken, so the work grows with budget
    // times tile count.
    for (int32_t taken = 0; taken < budget && st == kStatusOk; ++taken) {
      int32_t best = -1;
      double bestScore = 1e10;
      int32_t bestArea = -1, bestSpread = -1, bestBalance = -1, bestSeparation = 1000;
      for (int32_t t = 0; t < tileCount(); ++t) {
        const ColorTile& tile = tiles[t];
        if (tile.classId != classId || tile.hueGroup == 1 || tile.boundary) continue;
        if (tile.kind != kTileTwoColour && tile.kind != kTileClassMember) continue;
        if (k && k->hueGroup >= 0 && k->hueGroup < groupCount) {
          double score = MatchScore(groups[k->hueGroup], tile);
          // The lowest score wins, and on a tie the later tile does.
          if (score <= bestScore) {
            bestScore = score;
            best = t;
          }
        } else {
          kwRect r;
          TileRect(t, &r);
          int32_t area = (r.bottom - r.top) * (r.right - r.left);
          // Without a hue group a tile replaces the best only if it is no worse in all four
          // measures at once; a larger tile with less spread does not.
          if (area >= bestArea && tile.spread >= bestSpread && tile.balance >= bestBalance &&
              tile.Separation() <= bestSeparation) {
            best = t;
            bestArea = area;
            bestSpread = tile.spread;
            bestBalance = tile.balance;
            bestSeparation = tile.Separation();
          }
        }
      }
      // Candidates can run out before the budget does, because inside also counts kinds that the
      // scan passes over.
      if (best < 0) break;
      st = add(best);
    }
  }
  if (st == kStatusOk && *out) st = Merge(*out);
  if (st != kStatusOk) {
    PoolDelete(*out);
    *out = nullptr;
  }
  return st;
}
