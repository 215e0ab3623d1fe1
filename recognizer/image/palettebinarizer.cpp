/*
 * Gathers a bitmap's size, resolutions and palette, and for a page the tile analysis applies to
 * runs that analysis into the target bitmap. Analyse calls Prepare itself, so one call does the
 * whole work.
 */
#include "recognizer/image/palettebinarizer.h"

#include "recognizer/image/tilebinarizer.h"

namespace {

bool IsPaletteDepth(int32_t depth) { return depth >= 2 && depth <= 8; }

}  // namespace

kwPaletteBinarizer::kwPaletteBinarizer(BitmapHandle source, BitmapHandle target) : bitmap(source), param(target) {
  EmptyTileRegionLists();
}

Status kwPaletteBinarizer::Prepare() {
  if (Status st = BGetInfo(bitmap, &info); st != kStatusOk) return st;
  width = static_cast<int16_t>(info.rect.right - info.rect.left);
  height = static_cast<int16_t>(info.rect.bottom - info.rect.top);
  level = 1;
  xRes = static_cast<int16_t>(BGetXRes(bitmap));
  yRes = static_cast<int16_t>(BGetYRes(bitmap));
  palette = BGetPalette(bitmap);
  colors = palette ? palette->rgb : nullptr;
  // Only a palette page needs its palette: a one-bit or true-colour page has none to give.
  if (!palette && IsPaletteDepth(info.depth)) return RecordError(kStatusNoMemory);
  return kStatusOk;
}

Status kwPaletteBinarizer::Analyse() {
  if (Status st = Prepare(); st != kStatusOk) return st;
  // Prepare has already failed for a 2 to 8 bit page without a palette, so a null one here means
  // another depth, which is left alone with kStatusOk.
  if (!palette || !TileAnalysisApplies(info.depth, palette->count)) return kStatusOk;
  kwTileBinarizer tiles(bitmap, param);
  tiles.SetDefaults();
  Status st = tiles.RunPasses();
  if (st == kStatusOk) st = tiles.Analyse();
  // Copied even when a pass failed.
  backgroundLevel = tiles.backgroundLevel;
  return st;
}
