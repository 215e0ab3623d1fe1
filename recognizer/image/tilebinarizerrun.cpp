// The frame of the tile analysis: construction, the passes over a source,
// the region records and their three process-wide lists (the palette
// binarizer runs it on a page). The passes themselves are in tilebinarizer.cpp.
#include "recognizer/framework/recstate.h"
#include "recognizer/image/tilebinarizer.h"

namespace {

TileRegionLists& Lists() {
  static TileRegionLists lists;
  return lists;
}

void DeleteList(kwTileRegion** head) {
  for (kwTileRegion* r = *head; r;) {
    kwTileRegion* next = r->next;
    PoolDelete(r);
    r = next;
  }
  *head = nullptr;
}

// The records go with the pools; only the heads are forgotten here.
void ForgetTileRegions() { Lists() = TileRegionLists(); }

}  // namespace

TileRegionLists& TheTileRegionLists() {
  static bool registered = (RegisterStateReset(ForgetTileRegions), true);
  (void)registered;
  return Lists();
}

void EmptyTileRegionLists() {
  TileRegionLists& lists = TheTileRegionLists();
  DeleteList(&lists.solid);
  DeleteList(&lists.twoLevel);
  DeleteList(&lists.levels);
}

kwTileBinarizer::kwTileBinarizer(BitmapHandle source, BitmapHandle target) : source_(source), target_(target) {
  EmptyTileRegionLists();
  backgroundLevel = -1;
}

kwTileBinarizer::~kwTileBinarizer() { FreeTiles(); }

Status kwTileBinarizer::RunPasses() {
  kwBitmapInfo info;
  Status st = BGetInfo(source_, &info);
  if (st == kStatusOk)
    st = SetupTiles(info.rect.right - info.rect.left, info.rect.bottom - info.rect.top, info.xResolution,
                    info.yResolution);
  if (st == kStatusOk) st = FirstPass();
  if (st == kStatusOk) Classify();
  return st;
}

Status kwTileBinarizer::QueueRegion(const kwRect& pixels, int16_t type, int16_t level1, int16_t level2,
                                    kwTileRegion** list) {
  Pool* pool = PoolGlobals().utilPool;
  kwTileRegion* region = new (pool) kwTileRegion();
  if (!region) return RecordError(kStatusNoMemory);
  region->area = new (pool) kwRectSet();
  if (!region->area || !region->area->HasHead() || region->area->AddCopy(pixels) != kStatusOk) {
    PoolDelete(region);
    return RecordError(kStatusNoMemory);
  }
  region->type = type;
  region->level1 = level1;
  region->level2 = level2;
  region->next = *list;
  *list = region;
  return kStatusOk;
}
