// COMPOSE_IMAGE: text regions from the working image, image and graphic
// regions from the loaded image, on a white page of the loaded image's size.
#include "recognizer/layout/regionfind/composeimage.h"

#include <algorithm>
#include <cstring>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/page.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// Looks for a grey entry with this value in all three channels, among the first count entries
// only. A palette with no entries has neither pure black nor pure white, which sends the page to
// 24 bits.
bool HasPureEntry(const BitmapPalette& palette, uint8_t value) {
  for (int32_t i = 0; i < palette.count; ++i)
    if (palette.rgb[i][0] == value && palette.rgb[i][1] == value && palette.rgb[i][2] == value) return true;
  return false;
}

// The region's area inside both bitmaps, with exclusive edges; none when nothing is left.
Status ClippedArea(const kwRegion& region, const kwRect& a, const kwRect& b, kwRectSet** out) {
  *out = nullptr;
  kwRectSet* area = region.GetArea();
  if (!area || area->GetCount() == 0) return kStatusOk;
  // An inclusive area names its last row and column, while the bitmaps' edges are exclusive, so
  // one is added to bottom and right: an inclusive bottom of 59 becomes 60.
  int32_t more = area->IsInclusive() ? 1 : 0;
  kwRectSet* clipped = NewArea(false);
  if (!clipped) return RecordError(kStatusNoMemory);
  for (int32_t i = 0; i < area->GetCount(); ++i) {
    const kwRect* r = area->GetAt(i);
    if (!r) continue;
    int32_t top = std::max<int32_t>({r->top, a.top, b.top});
    int32_t left = std::max<int32_t>({r->left, a.left, b.left});
    int32_t bottom = std::min<int32_t>({r->bottom + more, a.bottom, b.bottom});
    int32_t right = std::min<int32_t>({r->right + more, a.right, b.right});
    if (bottom <= top || right <= left) continue;
    Status st = clipped->AddNew(static_cast<int16_t>(top), static_cast<int16_t>(bottom), static_cast<int16_t>(left),
                                static_cast<int16_t>(right));
    if (st != kStatusOk) {
      PoolDelete(clipped);
      return st;
    }
  }
  // A region that lies wholly outside the bitmaps is no error: the status is kStatusOk and the
  // area stays null, which CopyRegion takes as nothing to copy.
  if (clipped->GetCount() == 0) {
    PoolDelete(clipped);
    return kStatusOk;
  }
  *out = clipped;
  return kStatusOk;
}

// The source's pixels into the target inside the region's area.
Status CopyRegion(const kwRegion& region, BitmapHandle target, BitmapHandle source) {
  kwBitmapInfo t, s;
  Status st = BGetInfo(target, &t);
  if (st == kStatusOk) st = BGetInfo(source, &s);
  if (st != kStatusOk) return st;
  kwRectSet* area = nullptr;
  st = ClippedArea(region, t.rect, s.rect, &area);
  if (st != kStatusOk || !area) return st;
  // Both bitmaps are masked with the same clipped rectangles, so that the row copy pairs equal
  // positions and leaves the target's other pixels as they were.
  st = BSetMaskRects(source, *area, true, true);
  if (st == kStatusOk) st = BSetMaskRects(target, *area, true, true);
  if (st == kStatusOk) st = BCopyRows(target, source);
  // ClippedArea hands its new area over to this function, so it is deleted here whether or not the
  // masks and the copy succeeded.
  PoolDelete(area);
  return st;
}

// The bitmap's window and mask back to its whole bounds, as the regions' masks found it.
void WholeWindow(BitmapHandle handle) {
  kwBitmapInfo info;
  if (BGetInfo(handle, &info) == kStatusOk) BSetWindow(handle, &info.rect, false, true);
}

}  // namespace

kwComposeImageKS::kwComposeImageKS() : kwKS(kComposeImageId) { ConstructionStatus() = kStatusOk; }

Status kwComposeImageKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (kwBBOListIterator it(*list); it.HasMore();) {
    Status st = RunOnBBO(&it.NextBBO());
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

// The new bitmap is filled completely before the page is told of it. A failure on the way
// therefore frees the composed bitmap and leaves the page with its former working image.
Status kwComposeImageKS::RunOnBBO(kwBBO* bbo) {
  if (!bbo || bbo->GetType() != BBO_PAGE) return RecordError(kStatusWrongObject);
  auto* page = static_cast<kwPageBBO*>(bbo);
  BitmapHandle working = page->GetResolution(kWorkImage);
  BitmapHandle loaded = page->GetResolution(kScannedImage);
  kwBitmapInfo info;
  Status st = BGetInfo(loaded, &info);
  if (st != kStatusOk) return st;
  // A derived handle of the loaded image is the loaded image too.
  if (info.depth == 1 || working == loaded || BGetBitmap(working) == BGetBitmap(loaded)) return kStatusOk;

  const BitmapPalette* palette = BGetPalette(loaded);
  uint8_t depth = info.depth;
  // White paper and black text need exact entries in the palette. With greys from 20 to 220
  // neither 0 nor 255 exists, so the page is composed at 24 bits and the palette is not carried
  // over.
  if (palette && (!HasPureEntry(*palette, 255) || !HasPureEntry(*palette, 0))) depth = 24;
  BitmapHandle composed = -1;
  st = BCreate(static_cast<uint16_t>(info.rect.right - info.rect.left),
               static_cast<uint16_t>(info.rect.bottom - info.rect.top), depth, &composed);
  if (st != kStatusOk) return st;
  if (palette && depth != 24) st = BSetPalette(composed, *palette);
  if (st == kStatusOk) st = BSetXRes(composed, BGetXRes(loaded));
  if (st == kStatusOk) st = BSetYRes(composed, BGetYRes(loaded));
  if (st == kStatusOk) st = BLock(composed, false);
  // The lock is the last step of the chain, so the bitmap is not locked when this branch frees it.
  if (st != kStatusOk) {
    BFree(composed);
    return st;
  }

  // The page starts as white paper: the areas that no region covers are background.
  kwBitmapInfo made;
  st = BGetInfo(composed, &made);
  if (st == kStatusOk) st = BSetWindow(composed, &made.rect, false, true);
  if (st == kStatusOk) {
    size_t bytes = made.rowBytes > 0 ? static_cast<size_t>(made.rowBytes) : 1;
    auto* row = static_cast<uint8_t*>(PoolAlloc(bytes, 0, PoolGlobals().ksPool));
    if (!row) st = RecordError(kStatusNoMemory);
    // One row serves the whole page: at 24 bits white is 255 in each channel byte, otherwise the
    // bytes hold the palette's white index.
    if (row) std::memset(row, depth == 24 ? 255 : BGetWhiteIndex(composed), bytes);
    for (int32_t y = made.rect.top; y < made.rect.bottom && st == kStatusOk; ++y) st = BPutMaskedRow(composed, y, row);
    PoolFree(row);
  }
  // These record which of the two sources were really locked, so that the clean-up unlocks just
  // those; if the loaded image's lock fails, only the working image is unlocked.
  bool workingLocked = false, loadedLocked = false;
  if (st == kStatusOk) st = BLock(working, false);
  workingLocked = st == kStatusOk;
  if (st == kStatusOk) st = BLock(loaded, false);
  loadedLocked = workingLocked && st == kStatusOk;

  // Text first; pictures and graphics after, so that they win where they overlap text.
  for (int32_t pass = 0; pass < 2 && st == kStatusOk; ++pass) {
    for (kwBBOListIterator it(page->GetChildren()); it.HasMore() && st == kStatusOk;) {
      kwBBO& child = it.NextBBO();
      int32_t type = child.GetType();
      bool text = type == BBO_TEXT_REGION;
      bool picture = type == BBO_IMAGE_REGION || type == BBO_GRAPHIC_REGION;
      // Regions of other types fail the test in both passes, so their areas stay white unless a
      // text, image or graphic region covers them too.
      if (pass == 0 ? !text : !picture) continue;
      st = CopyRegion(static_cast<const kwRegion&>(child), composed, pass == 0 ? working : loaded);
    }
  }
  // Runs after failures as well, because a copy that stopped halfway can leave its region's mask
  // on the bitmaps, and the loaded image stays in use by the page.
  for (BitmapHandle h : {composed, working, loaded}) WholeWindow(h);
  BUnlock(composed);
  if (workingLocked) BUnlock(working);
  if (loadedLocked) BUnlock(loaded);
  if (st != kStatusOk) {
    BFree(composed);
    return st;
  }
  page->SetResolution(composed, kWorkImage);
  UpdateJobStatus(composed);
  // The former working image is freed last, when the page already refers to the composed one.
  BFree(working);
  return kStatusOk;
}
