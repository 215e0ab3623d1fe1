// Boundary tiles: one record per tile that carries a colour edge, made once
// the cluster lists exist.
#include <new>

#include "recognizer/framework/userstop.h"
#include "recognizer/layout/pageprep/coloranalyzer.h"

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
    BoundaryTile* b = new (&boundaryTiles[boundaryCount++]) BoundaryTile();
    Status st = b->Init(static_cast<int16_t>(t), r.bottom - r.top, r.right - r.left);
    if (st != kStatusOk) return st;
    b->configuration = static_cast<int16_t>(BoundaryConfiguration(t));
  }
  return kStatusOk;
}

Status kwColorAnalyzer::SplitBoundaryTiles() {
  // Boundary tiles keep all their cells in their tile's cluster.
  for (int32_t i = 0; i < boundaryCount; ++i)
    if (CheckUserStop(true)) return kStatusUserStop;
  return kStatusOk;
}
