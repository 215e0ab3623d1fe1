/*
 * Works out the area of the listed objects less what unlisted objects on the same pages cover. The
 * listed positions go into one set and the overlapping foreign ones into another; both are merged
 * before the second is subtracted from the first. Foreign objects are found by climbing from a
 * listed object to its page and walking down through children that overlap it. A failed step skips
 * the rest and gives null.
 */
#include "recognizer/framework/bborectset.h"

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"

namespace {

// Strict on all four sides.
bool Overlap(const kwRect& a, const kwRect& b) {
  // Edges that merely touch do not count: a right of 30 against a left of 30 fails the first or
  // second test.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

Status AddForeignOverlaps(const kwBBOList& list, const kwBBO& d, const kwBBO& g, kwRectSet* foreign) {
  switch (g.GetType()) {
    case BBO_UNKNOWN_REGION:
    case BBO_IMAGE_REGION:
    case BBO_GRAPHIC_REGION:
    case BBO_WORD:
    case BBO_BLOB:
    case BBO_GRAPHIC_LINE:
    case BBO_NOISE:
      // These types count as one rectangle and their children are not visited. A listed object
      // adds nothing, or the list would cut into itself.
      if (Overlap(g.Position(), d.Position()) && g.GetSerial() != d.GetSerial() && !list.HasMember(g))
        return foreign->AddCopy(g.Position());
      return kStatusOk;
    default:
      // Text regions, text lines, characters, graphic blocks and the types
      // outside the regions' range: their children count.
      break;
  }
  for (kwBBOListIterator it(g.GetChildren()); it.HasMore();) {
    kwBBO& c = it.NextBBO();
    if (!Overlap(c.Position(), d.Position()) || c.GetSerial() == d.GetSerial()) continue;
    Status s = AddForeignOverlaps(list, d, c, foreign);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

Status CollectForeignOverlaps(const kwBBOList& list, const kwBBO& d, kwRectSet* foreign) {
  const kwBBO* page = FindAncestorOfType(&d, BBO_PAGE);
  // An object with no page above it has no neighbours to subtract, which is not an error.
  if (!page) return kStatusOk;
  for (kwBBOListIterator it(page->GetChildren()); it.HasMore();) {
    kwBBO& g = it.NextBBO();
    if (!Overlap(g.Position(), d.Position()) || g.GetSerial() == d.GetSerial() || list.HasMember(g)) continue;
    Status s = AddForeignOverlaps(list, d, g, foreign);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

}  // namespace

kwRectSet* MakeBBORectSet(const kwBBOList& list) {
  Pool* pool = PoolGlobals().ksPool;
  kwRectSet* area = new (pool) kwRectSet(4);
  kwRectSet* foreign = new (pool) kwRectSet(4);
  bool ok = area && foreign;
  for (kwBBOListIterator it(list); ok && it.HasMore();) ok = area->AddCopy(it.NextBBO().Position()) == kStatusOk;
  for (kwBBOListIterator it(list); ok && it.HasMore();)
    ok = CollectForeignOverlaps(list, it.NextBBO(), foreign) == kStatusOk;
  ok = ok && AreaMerge(area, nullptr) == kStatusOk && AreaMerge(foreign, nullptr) == kStatusOk;
  kwRect box;
  // The box is taken before the subtraction, which can shrink the area, and is stored again at the
  // end.
  if (ok) area->CopyBox(&box);
  ok = ok && AreaSubtract(area, *foreign, nullptr) == kStatusOk;
  delete foreign;
  ok = ok && AreaMerge(area, nullptr) == kStatusOk;
  if (!ok) {
    delete area;
    RecordError(kStatusNoMemory);
    return nullptr;
  }
  area->SetStoredBox(box);
  return area;
}
