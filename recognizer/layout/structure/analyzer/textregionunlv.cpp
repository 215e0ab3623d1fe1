/*
 * Replaces a page's text regions with upright boxes, then divides any area that two of them share.
 * The pairwise pass runs only after the whole rebuild has succeeded, and works on the areas of the
 * new regions. The region earlier in the page's child list has first claim on shared ground, and
 * ink contours traced there decide which parts pass to the later one. The first failing status
 * ends the run.
 */
#include "recognizer/layout/structure/analyzer/textregionunlv.h"

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/lines/contour.h"
#include "recognizer/layout/lines/outlinetracer.h"
#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// Left edges go down and right edges go up, so rounding widens a box: 13 to 17 becomes 8 to 24,
// while an edge at 16 stays put.
int32_t DownTo8(int32_t v) { return v - v % 8; }
int32_t UpTo8(int32_t v) { return v % 8 != 0 ? v + 8 - v % 8 : v; }

}  // namespace

Status RebuildUprightTextRegions(kwPageBBO& page) {
  kwBBOList* old = NewWorkList();
  kwBBOList* others = NewWorkList();
  if (!old || !others) {
    FreeWorkList(old);
    FreeWorkList(others);
    return kStatusNoMemory;
  }
  Status st = kStatusOk;
  // The children are sorted into two lists before anything is detached, so running out of memory
  // here leaves the page as it was.
  EachMember(page.GetChildren(), [&](kwBBO* c) {
    if (!(c->GetType() == BBO_TEXT_REGION ? old : others)->Add(*c)) st = kStatusNoMemory;
  });
  if (st == kStatusOk) {
    page.DetachAllChildren();
    // The page's pictures, rules and blocks are not the rebuild's: they go back on the page.
    TheBlackboard().AddChildren(*others, &page);
    const kwRect& p = page.Position();
    int16_t n = 0;
    for (const kwBBOList::Node* x = old->FirstNode(); x != kwBBOList::EndNode() && st == kStatusOk;
         x = x->forward[0]) {
      // The four corners shifted by the page's skew, each edge the mean of its two corners.
      const kwRect& b = x->object->Position();
      kwPoint tl(b.top, b.left), tr(b.top, b.right), bl(b.bottom, b.left), br(b.bottom, b.right);
      for (kwPoint* c : {&tl, &tr, &bl, &br}) page.Transform().ApplySkew(c);
      int32_t top = (int32_t{tl.y} + tr.y) / 2, bottom = (int32_t{bl.y} + br.y) / 2;
      // Rounding follows averaging: left corners at 510 and 512 average 511 and go down to 504,
      // right corners at 1510 and 1512 average 1511 and go up to 1512.
      int32_t left = DownTo8((int32_t{tl.x} + bl.x) / 2), right = UpTo8((int32_t{tr.x} + br.x) / 2);
      // Clamping comes last, so at the page border an edge need not be a multiple of 8: 2549 goes
      // up to 2552, then back to 2550 on a page that wide.
      if (top < p.top) top = p.top;
      if (bottom > p.bottom) bottom = p.bottom;
      if (left < p.left) left = p.left;
      if (right > p.right) right = p.right;
      const kwRect box(static_cast<int16_t>(top), static_cast<int16_t>(bottom), static_cast<int16_t>(left),
                       static_cast<int16_t>(right));
      PoolGlobals().lastPool = GetDefaultPool();
      auto* r = new (GetDefaultPool()) kwRegion(BBO_TEXT_REGION, box);
      if (!r || TakeConstructionStatus() != kStatusOk) {
        delete r;
        st = kStatusNoMemory;
        break;
      }
      r->slant = kwSlope(static_cast<int16_t>(box.right - box.left), 0);
      r->readingOrder = n++;
      r->SetRegionImage(page.GetResolution(kWorkImage));
      TheBlackboard().AddChild(r, &page);
    }
    // The loop read its boxes from the old regions, so they are deleted only now, whether or not
    // every one was rebuilt.
    EachMember(*old, [&](kwBBO* r) { delete r; });
  }
  FreeWorkList(old);
  FreeWorkList(others);
  return st;
}

// Works out the shares in separate sets before either region's area is changed. Without an image
// no contour is traced, and the whole overlap stays with s.
Status SplitRegionOverlap(kwRegion& s, kwRegion& o) {
  if (!s.GetArea() || !o.GetArea()) return kStatusOk;
  kwRectSet overlap(*s.GetArea(), 4);
  if (TakeConstructionStatus() != kStatusOk) return kStatusNoMemory;
  if (Status st = overlap.IntersectSet(*o.GetArea()); st != kStatusOk) return st;
  auto* contours = new kwContourList();
  if (!contours) return kStatusNoMemory;
  Status st = kStatusOk;
  const BitmapHandle image = s.GetBitmap();
  if (image > 0 && (st = BLock(image, true)) == kStatusOk) {
    kwOutlineTracer tracer;
    for (int32_t i = 0; i < overlap.GetCount() && st == kStatusOk; ++i) {
      kwContourList traced;
      st = tracer.TraceRect(traced, *overlap.GetAt(i), image);
      contours->TakeAll(traced);
    }
    BUnlock(image);
  }
  kwRectSet keep(4), give(4);
  const kwRect& box = overlap.GetBox();
  const bool tall = box.right - box.left < box.bottom - box.top;
  for (kwContourList::Node* n = st == kStatusOk ? contours->First() : nullptr; n && st == kStatusOk; n = n->next) {
    const kwRect& b = n->contour->box;
    // Ink that meets what s already keeps stays with s, so the outcome depends on the order of the
    // contours.
    if (keep.IntersectsRect(b)) {
      st = keep.UniteRect(b);
      continue;
    }
    // A strip one pixel wide just left of the ink in a tall overlap, or just above it in a wide
    // one, tells whose side the ink comes from. If rows 200 to 300 are shared in a wide overlap,
    // ink starting at 250 probes rows 249 to 250, which lie in o, and goes to o.
    const kwRect probe = tall ? kwRect(b.top, b.bottom, static_cast<int16_t>(b.left - 1), b.left)
                              : kwRect(static_cast<int16_t>(b.top - 1), b.top, b.left, b.right);
    if (o.GetArea()->IntersectsRect(probe))
      st = give.UniteRect(kwRect(b.top, b.bottom, static_cast<int16_t>(DownTo8(b.left)), static_cast<int16_t>(UpTo8(b.right))));
    else
      st = keep.UniteRect(b);
  }
  delete contours;
  if (st != kStatusOk) return st;
  // Widening to multiples of 8 can carry the given boxes outside the overlap or over kept ink, so
  // both are trimmed off first.
  if ((st = give.IntersectSet(overlap)) != kStatusOk || (st = give.SubtractSet(keep)) != kStatusOk) return st;
  // Tested before the keep set, so an overlap without ink, where both sets are empty, stays with
  // s.
  if (give.GetCount() == 0) return o.GetArea()->SubtractSet(overlap);
  if (keep.GetCount() == 0) return s.GetArea()->SubtractSet(overlap);
  // The order matters: s first gives up the given parts, then o loses all that s still holds. The
  // other way round, o would lose the given parts too. Blank ground between the shares stays with
  // s.
  if ((st = s.GetArea()->SubtractSet(give)) != kStatusOk) return st;
  if ((st = o.GetArea()->SubtractSet(*s.GetArea())) != kStatusOk) return st;
  if ((st = s.GetArea()->Normalize()) != kStatusOk) return st;
  return o.GetArea()->Normalize();
}

// Each text region is compared only with those after it, so a pair is met once and the earlier
// region is s. The areas are read afresh for each pair, so later tests see earlier cuts.
Status ResolveTextRegionOverlaps(kwPageBBO& page) {
  Status st = kStatusOk;
  for (const kwBBOList::Node* x = page.GetChildren().FirstNode(); x != kwBBOList::EndNode() && st == kStatusOk;
       x = x->forward[0]) {
    auto* s = dynamic_cast<kwRegion*>(x->object);
    if (!s || s->GetType() != BBO_TEXT_REGION || !s->GetArea()) continue;
    for (const kwBBOList::Node* y = x->forward[0]; y != kwBBOList::EndNode() && st == kStatusOk; y = y->forward[0]) {
      auto* o = dynamic_cast<kwRegion*>(y->object);
      if (o && o->GetType() == BBO_TEXT_REGION && o->GetArea() && s->GetArea()->IntersectsSet(*o->GetArea()))
        st = SplitRegionOverlap(*s, *o);
    }
  }
  return st;
}

Status kwTextRegionUNLVKS::RunOnBBO(kwBBO* object) {
  auto* page = object && object->GetType() == BBO_PAGE ? dynamic_cast<kwPageBBO*>(object) : nullptr;
  if (!page) return kStatusWrongObject;
  Status st = RebuildUprightTextRegions(*page);
  return st == kStatusOk ? ResolveTextRegionOverlaps(*page) : st;
}

// A null list counts as success. The first object that fails, such as one that is not a page, ends
// the walk, and those after it are not processed.
Status kwTextRegionUNLVKS::RunOnList(kwBBOList* list) {
  if (!list) return kStatusOk;
  for (const kwBBOList::Node* x = list->FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
    if (Status st = RunOnBBO(x->object); st != kStatusOk) return st;
  return kStatusOk;
}
