/*
 * Applies a cut segment to the contour rings it touches and then brings the rest of a shared
 * segment list into line with the result. Which ends carry a contour picks the operation: one
 * gives a slit, the same contour twice a split, two different contours a join. After the rings are
 * relinked, a pass over the list moves ends that now belong on a coincident point or another
 * contour. An end without a contour is a point the segment owns, and one with a contour belongs to
 * that ring; the destructor and the relinking both depend on this.
 */
#include "recognizer/layout/lines/contoursegment.h"

namespace {

bool SamePosition(const kwRingPoint* a, const kwRingPoint* b) { return a->y == b->y && a->x == b->x; }

// Compares addresses, not coordinates, because a slit or cut leaves several ring points at one
// position. An open chain ends the walk at null.
bool OnRing(const kwContour* c, const kwRingPoint* point) {
  const kwRingPoint* p = c->ring;
  if (!p) return false;
  do {
    if (p == point) return true;
    p = p->next;
  } while (p && p != c->ring);
  return false;
}

// The point on the contour's ring at the position, or none.
kwRingPoint* AtPosition(const kwContour* c, const kwRingPoint* like) {
  kwRingPoint* p = c->ring;
  if (!p) return nullptr;
  do {
    if (SamePosition(p, like)) return p;
    p = p->next;
  } while (p && p != c->ring);
  return nullptr;
}

// The next ring point after the point at its position.
kwRingPoint* Duplicate(kwRingPoint* point) {
  // Walking forward from the point itself yields the nearest later twin; null means the position
  // occurs once.
  for (kwRingPoint* p = point->next; p && p != point; p = p->next)
    if (SamePosition(p, point)) return p;
  return nullptr;
}

// All four bounds count as inside, so a point lying on the box's edge still needs the ring walk in
// ReplaceContour.
bool InsideBox(const kwRect& box, const kwRingPoint* p) {
  return p->y >= box.top && p->y <= box.bottom && p->x >= box.left && p->x <= box.right;
}

bool InnerOf(const kwContour* c, const kwContour* e) {
  for (const kwContourList::Node* n = c->inner.First(); n; n = n->next)
    if (n->contour == e) return true;
  return false;
}

}  // namespace

kwContourSegment::~kwContourSegment() {
  if (!firstContour) delete firstPoint;
  if (!secondContour) delete secondPoint;
  firstPoint = secondPoint = nullptr;
}

kwContourSegment* kwContourSegment::Make(kwContourList* owner, kwContour* c1, kwRingPoint* p1, kwContour* c2,
                                         kwRingPoint* p2) {
  auto* s = new kwContourSegment();
  // The class's operator new is noexcept, so exhaustion yields null here instead of an exception.
  if (!s) return nullptr;
  s->owner = owner;
  s->firstContour = c1;
  s->firstPoint = p1;
  s->secondContour = c2;
  s->secondPoint = p2;
  return s;
}

kwContourSegment* kwContourSegment::MakeFree(kwContourList* owner, kwContour* c1, kwRingPoint* p1, int16_t y,
                                             int16_t x) {
  kwRingPoint* free = kwRingPoint::Make(y, x);
  if (!free) return nullptr;
  kwContourSegment* s = Make(owner, c1, p1, nullptr, free);
  // Make takes over the point only when it succeeds, so on failure it is still ours to free.
  if (!s) delete free;
  return s;
}

void kwContourSegment::ReplaceContour(kwContour* old, kwContour* replacement) {
  auto replace = [&](kwContour*& contour, kwRingPoint* point) {
    if (contour != old || !point) return;
    // A point outside the old box cannot be on the old ring, which settles the cheap case;
    // otherwise the new ring must hold this very point.
    if (!InsideBox(old->box, point))
      contour = replacement;
    else if (InsideBox(replacement->box, point) && OnRing(replacement, point))
      contour = replacement;
  };
  replace(firstContour, firstPoint);
  replace(secondContour, secondPoint);
}

Status kwContourSegment::Apply(kwSegmentList* shared) {
  // The rings are cut only once; a repeated call just raises the count.
  if (useCount > 0) {
    ++useCount;
    return kStatusOk;
  }
  if (!owner || !firstPoint || !secondPoint || (!firstContour && !secondContour)) return RecordError(kStatusWrongObject);
  // The end that was a free point before a slit, and the new contour of a split.
  kwRingPoint* formerFree = nullptr;
  kwContour* made = nullptr;
  Status s = kStatusOk;
  if (firstContour && !secondContour) {
    kwRingPoint* after = firstPoint->next;
    if (!after) return RecordError(kStatusWrongObject);
    // The slit needs a twin of the contour point to return to: A, B becomes A, F, A', B with F the
    // free point. If the next point already lies at A's position, it serves as A'.
    if (!SamePosition(after, firstPoint)) {
      after = firstPoint->InsertAfter(firstPoint->y, firstPoint->x);
      if (!after) return RecordError(kStatusNoMemory);
    }
    firstPoint->next = secondPoint;
    secondPoint->previous = firstPoint;
    secondPoint->next = after;
    after->previous = secondPoint;
    // Setting the contour hands the free point to the ring, so the destructor no longer deletes
    // it.
    secondContour = firstContour;
    formerFree = secondPoint;
    s = firstContour->RebuildNodes(firstPoint, 0);
  } else if (!firstContour && secondContour) {
    // Mirror case: the twin goes before the contour point, giving A', F, A.
    kwRingPoint* before = secondPoint->previous;
    if (!before) return RecordError(kStatusWrongObject);
    if (!SamePosition(before, secondPoint)) {
      before = secondPoint->InsertBefore(secondPoint->y, secondPoint->x);
      if (!before) return RecordError(kStatusNoMemory);
    }
    before->next = firstPoint;
    firstPoint->previous = before;
    firstPoint->next = secondPoint;
    secondPoint->previous = firstPoint;
    firstContour = secondContour;
    formerFree = firstPoint;
    s = secondContour->RebuildNodes(firstPoint, 0);
  } else if (firstContour == secondContour) {
    if (secondPoint == firstPoint || secondPoint == firstPoint->next) return kStatusOk;
    made = new kwContour();
    if (!made) return RecordError(kStatusNoMemory);
    // A constructor cannot return a status, so a failure inside it is collected here.
    Status pending = TakeConstructionStatus();
    if (pending != kStatusOk) {
      delete made;
      return pending;
    }
    s = firstContour->SplitAt(*owner, firstPoint, secondPoint, made);
    if (s != kStatusOk) {
      // A new part not placed in the hierarchy is given back with its ring.
      if (!made->parent && !owner->Find(made)) delete made;
      return s;
    }
    for (kwSegmentList::Node* n = shared ? shared->First() : nullptr; n; n = n->next)
      if (auto* t = dynamic_cast<kwContourSegment*>(n->segment); t && t != this) t->ReplaceContour(firstContour, made);
  } else {
    kwContour* gone = secondContour;
    s = firstContour->JoinWith(*owner, firstPoint, gone, secondPoint);
    if (s != kStatusOk) return s;
    // Every listed segment is repointed before the absorbed contour is deleted, so none keeps a
    // dangling pointer.
    for (kwSegmentList::Node* n = shared ? shared->First() : nullptr; n; n = n->next) {
      kwSegment* t = n->segment;
      if (!t || t == this) continue;
      if (t->firstContour == gone) t->firstContour = firstContour;
      if (t->secondContour == gone) t->secondContour = firstContour;
    }
    delete gone;
    secondContour = firstContour;
  }
  if (s != kStatusOk) return s;
  // The other segments of the shared list follow the change.
  for (kwSegmentList::Node* n = shared ? shared->First() : nullptr; n; n = n->next) {
    kwSegment* t = n->segment;
    if (!t || t == this) continue;
    for (int end = 0; end < 2; ++end) {
      kwRingPoint*& point = end == 0 ? t->firstPoint : t->secondPoint;
      kwContour*& contour = end == 0 ? t->firstContour : t->secondContour;
      kwRingPoint* other = end == 0 ? t->secondPoint : t->firstPoint;
      if (!point || !other || !contour || (point != firstPoint && point != secondPoint)) continue;
      // An end whose direction to its other end still passes here stays put; otherwise it moves to
      // the twin, sought on the new contour after a split and on the same ring after a slit or
      // join.
      if (point->IsInwardDirection(other)) continue;
      if (made) {
        if (kwRingPoint* there = AtPosition(made, point); there && there != point) {
          point = there;
          contour = made;
        }
      } else if (kwRingPoint* dup = Duplicate(point)) {
        point = dup;
      }
    }
    if (formerFree) {
      for (int end = 0; end < 2; ++end) {
        kwRingPoint*& point = end == 0 ? t->firstPoint : t->secondPoint;
        kwContour*& contour = end == 0 ? t->firstContour : t->secondContour;
        kwContour* otherContour = end == 0 ? t->secondContour : t->firstContour;
        if (contour || !point || !SamePosition(point, formerFree)) continue;
        kwContour* c1 = firstContour;
        // A free end at the same position joins the ring only if its segment's other end is on
        // this contour, its parent or a direct inner one.
        if (otherContour == c1 || otherContour == c1->parent || InnerOf(c1, otherContour)) {
          // The segment owned this point while the end had no contour, so it is freed before the
          // ring's point takes its place.
          delete point;
          point = formerFree;
          contour = c1;
        }
      }
    }
    // Ends on two different contours must be parent and child or share a parent; two contours with
    // null parents pass as siblings.
    if (t->firstContour && t->secondContour && t->firstContour != t->secondContour &&
        t->firstContour->parent != t->secondContour && t->secondContour->parent != t->firstContour &&
        t->firstContour->parent != t->secondContour->parent)
      return RecordError(kStatusWrongObject);
  }
  ++useCount;
  return kStatusOk;
}

Status AddSegmentToRecord(kwItemGroup& group, kwItemRec& record, kwContourSegment* segment) {
  kwSegmentList* shared = group.GetSet().GetList();
  // Looked up before the add, since afterwards a match could be the segment itself.
  kwSegment* held = shared ? shared->FindEqual(*segment) : nullptr;
  Status s = record.AddSegmentShared(segment);
  // Once the group's list holds the segment it is the group's; an equal one held before replaces it.
  const bool taken = !held && shared && shared->FindEqual(*segment) == segment;
  if (!taken) delete segment;
  return s;
}
