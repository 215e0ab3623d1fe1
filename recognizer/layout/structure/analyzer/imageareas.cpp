/*
 * Turns the ground of page objects into picture shapes by arithmetic on sets of rectangles.
 * UniteAreas gathers the ground of a list into one set, SplitConnectedParts turns a set into a
 * chain linked by nextArea and prevArea, MergeNearParts joins neighbours in such a chain, and
 * FillDenseSet fills one part up to its box. The sets are changed in place, and a failed step
 * returns its status with the work done so far left in them.
 */
#include "recognizer/layout/structure/analyzer/imageareas.h"

#include "recognizer/layout/structure/analyzer/psengine.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/objects/region.h"

namespace {

// The shorter side of the box, raised to 16 so that specks still reach a little: a 4 by 4 speck
// counts as 16, a 40 by 100 part as 40.
int32_t PartSize(kwRectSet& s) {
  const kwRect& b = s.GetBox();
  const int32_t w = b.right - b.left, h = b.bottom - b.top;
  const int32_t size = w < h ? w : h;
  return size < 16 ? 16 : size;
}

// Whether the object's ground takes something off the area.
Status Bites(const kwBBO& o, kwRectSet& area, bool* bit) {
  // The cut is made in the caller's set, so UniteAreas passes a scratch copy; a changed sum of
  // areas is the sign of an overlap.
  const int64_t before = area.SummedArea();
  auto* r = dynamic_cast<const kwRegion*>(&o);
  Status st = r && r->GetArea() ? area.SubtractSet(*r->GetArea()) : area.SubtractRect(o.Position());
  *bit = area.SummedArea() != before;
  return st;
}

}  // namespace

Status UniteAreas(const kwBBOList& list, const kwBBOList* second, kwRectSet& out) {
  Status st = kStatusOk;
  EachMember(list, [&](kwBBO* s) {
    if (st != kStatusOk) return;
    auto* r = dynamic_cast<kwRegion*>(s);
    if (r && s->GetType() == BBO_TEXT_REGION && r->GetArea()) {
      kwRectSet rest(*r->GetArea(), 4);
      if (TakeConstructionStatus() != kStatusOk) {
        st = kStatusNoMemory;
        return;
      }
      bool overlapped = false;
      for (const kwBBOList::Node* x = second ? second->FirstNode() : kwBBOList::EndNode();
           x != kwBBOList::EndNode() && !overlapped && st == kStatusOk; x = x->forward[0])
        st = Bites(*x->object, rest, &overlapped);
      if (st != kStatusOk) return;
      if (overlapped) {
        EachMember(s->GetChildren(), [&](kwBBO* l) {
          if (st == kStatusOk && out.UniteRect(l->Position()) != kStatusOk) st = kStatusNoMemory;
        });
      } else if (out.UniteSet(*r->GetArea()) != kStatusOk) {
        st = kStatusNoMemory;
      }
    } else if (r && r->GetArea()) {
      kwRectSet rest(*r->GetArea(), 4);
      if (TakeConstructionStatus() != kStatusOk || rest.SubtractSet(out) != kStatusOk ||
          out.UniteSet(rest) != kStatusOk)
        st = kStatusNoMemory;
    } else if (out.UniteRect(s->Position()) != kStatusOk) {
      st = kStatusNoMemory;
    }
  });
  return st;
}

Status SplitConnectedParts(kwRectSet& area) {
  int16_t* scratch = nullptr;
  int32_t capacity = 0;
  const Status st = AreaSplitConnected(&area, &scratch, &capacity);
  FreeAreaScratch(&scratch, &capacity);
  return st;
}

Status MergeNearParts(kwRectSet& chain, const kwRectSet& obstacles) {
  // After a join the search starts over, since the grown box may now reach parts that were too far
  // off; a join removes one part, so the loop ends.
  for (bool merged = true; merged;) {
    merged = false;
    for (kwRectSet* s = &chain; s && !merged; s = s->nextArea) {
      for (kwRectSet* t = s->nextArea; t && !merged; t = t->nextArea) {
        const int32_t half = (PartSize(*s) < PartSize(*t) ? PartSize(*s) : PartSize(*t)) >> 1;
        // A gap equal to the half still joins: two parts of size 40 join at 20 pixels, not at 21.
        if (half < RectGap(s->GetBox(), t->GetBox())) continue;
        kwRect joint = s->GetBox();
        joint.Include(t->GetBox());
        kwRectSet one(4);
        one.SetInclusive(s->IsInclusive());
        if (one.AddCopy(joint) != kStatusOk) return kStatusNoMemory;
        if (one.IntersectsSet(obstacles)) continue;
        if (s->RemoveAll() != kStatusOk || s->AddCopy(joint) != kStatusOk) return kStatusNoMemory;
        // t stands after s, so it has a predecessor and the caller's head survives; its forward
        // link is cleared so that the deletion takes t alone.
        t->prevArea->nextArea = t->nextArea;
        if (t->nextArea) t->nextArea->prevArea = t->prevArea;
        t->nextArea = nullptr;
        AreaDeleteChain(&t);
        // Out at once: the loop's step would read the deleted part's link.
        merged = true;
        break;
      }
    }
  }
  return kStatusOk;
}

Status FillDenseSet(kwRectSet& part, const kwRectSet& exclusion, kwRectSet& chain) {
  if (part.GetCount() == 0 || part.SummedArea() < (part.BoxArea() >> 1)) return kStatusOk;
  kwRectSet box(4);
  box.SetInclusive(part.IsInclusive());
  if (Status st = box.AddCopy(part.GetBox()); st != kStatusOk) return st;
  for (kwRectSet* other = &chain; other; other = other->nextArea)
    if (other != &part && box.IntersectsSet(*other)) return kStatusOk;
  if (Status st = box.SubtractSet(exclusion); st != kStatusOk) return st;
  // The exclusion can cut the box into several pieces, and swapping is worth it just when fewer
  // rectangles remain.
  if (box.GetCount() >= part.GetCount()) return kStatusOk;
  if (Status st = part.RemoveAll(); st != kStatusOk) return st;
  return part.UniteSet(box);
}
