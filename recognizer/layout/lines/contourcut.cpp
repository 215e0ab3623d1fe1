/*
 * Finds where a straight cut meets the rings at all levels of the hierarchy, sorts these crossings
 * along the cut, gives each a ring point, and then walks the stretches between them to record
 * those through ink. The contours are not split here, but their rings do gain points. The sort
 * must come before the walk, which pairs neighbouring crossings and tracks ink by simple
 * alternation.
 */
#include "recognizer/layout/lines/contourcut.h"

#include <cmath>

#include "recognizer/framework/mergesort.h"
#include "recognizer/layout/lines/contoursegment.h"

namespace {

struct Crossing {
  double along;  // 0 at the cut's start, 1 at its end
  kwContour* contour;
  kwRingPoint* edgeStart;
  int16_t y, x;
  // Null until the crossing is put on its ring, after the sort.
  kwRingPoint* point;
};

// Pool-backed growing table of the crossings.
class Crossings {
 public:
  ~Crossings() { PoolFree(items_); }
  bool Add(const Crossing& c) {
    if (count_ == capacity_) {
      const int32_t n = capacity_ ? capacity_ * 2 : 16;
      auto* grown = static_cast<Crossing*>(PoolAlloc(sizeof(Crossing) * static_cast<size_t>(n), 0, PoolGlobals().ksPool));
      // The old table is still whole here, and the destructor frees it.
      if (!grown) return false;
      for (int32_t i = 0; i < count_; ++i) grown[i] = items_[i];
      PoolFree(items_);
      items_ = grown;
      capacity_ = n;
    }
    items_[count_++] = c;
    return true;
  }
  Crossing* begin() { return items_; }
  Crossing* end() { return items_ + count_; }
  int32_t Count() const { return count_; }
  Crossing& operator[](int32_t i) { return items_[i]; }

 private:
  Crossing* items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

bool Collect(kwContourList& list, const kwPoint& f, const kwPoint& t, Crossings& out) {
  const double dy = t.y - f.y, dx = t.x - f.x;
  for (kwContourList::Node* n = list.First(); n; n = n->next) {
    kwContour* c = n->contour;
    if (kwRingPoint* a = c->ring) {
      do {
        kwRingPoint* b = a->next;
        if (!b) break;
        const double ey = b->y - a->y, ex = b->x - a->x;
        // Solves f + s * cut = a + u * edge; zero means parallel, and such an edge adds no
        // crossing. A cut from (y, x) = (-1, 5) to (4, 5) meets the edge (0, 0) to (0, 10) with
        // denom -50, s = 0.2 and u = 0.5, which is the point (0, 5).
        const double denom = dx * ey - dy * ex;
        if (denom != 0) {
          const double qy = a->y - f.y, qx = a->x - f.x;
          const double s = (qx * ey - qy * ex) / denom;  // along the cut
          const double u = (qx * dy - qy * dx) / denom;  // along the edge, half-open
          // Leaving out u = 1 keeps a corner from counting for both of its edges, as it is u = 0
          // on the next one.
          if (s >= 0 && s <= 1 && u >= 0 && u < 1) {
            Crossing k{s, c, a, static_cast<int16_t>(std::lround(a->y + u * ey)),
                       static_cast<int16_t>(std::lround(a->x + u * ex)), nullptr};
            if (!out.Add(k)) return false;
          }
        }
        a = b;
      } while (a != c->ring);
    }
    if (!Collect(c->inner, f, t, out)) return false;
  }
  return true;
}

// Outer contours minus holes around the point.
int32_t Depth(const kwContourList& list, const kwPoint& p) {
  int32_t depth = 0;
  for (const kwContourList::Node* n = list.First(); n; n = n->next) {
    const kwContour* c = n->contour;
    // Ink gives a positive sum: 1 inside an outer contour, 1 - 1 = 0 in its hole, and 1 again on
    // an island within that hole.
    if (c->Encloses(p)) depth += c->kind == kContourHole ? -1 : 1;
    depth += Depth(c->inner, p);
  }
  return depth;
}

}  // namespace

Status CutContoursAlong(kwItemGroup& group, kwContourList& list, const kwPoint& from, const kwPoint& to) {
  Crossings crossings;
  if (!Collect(list, from, to, crossings)) return RecordError(kStatusNoMemory);
  if (crossings.Count() == 0) return RecordError(kStatusWrongObject);
  StableMergeSort(crossings.begin(), crossings.Count(), [](const Crossing& a, const Crossing& b) { return a.along < b.along; });
  // The crossing points on the rings.
  for (Crossing& k : crossings) {
    kwRingPoint* a = k.edgeStart;
    // A crossing that rounds to an end of its edge reuses that point, so no second point lands on
    // the same spot. The next point exists, since Collect records only edges that have an end.
    if (a->y == k.y && a->x == k.x) {
      k.point = a;
    } else if (a->next->y == k.y && a->next->x == k.x) {
      k.point = a->next;
    } else {
      k.point = a->InsertAfter(k.y, k.x);
      if (!k.point) return RecordError(kStatusNoMemory);
    }
  }
  auto* record = new (PoolGlobals().bboPool) kwItemRec();
  if (!record) return RecordError(kStatusNoMemory);
  if (Status pending = TakeConstructionStatus(); pending != kStatusOk) {
    delete record;
    return pending;
  }
  // Once appended, the record stays in the group: the later error returns do not delete it, and it
  // keeps the segments added so far.
  if (Status s = group.Append(record); s != kStatusOk) {
    delete record;
    return s;
  }
  // The stretches through ink alternate with the white ones from the cut's start.
  bool ink = Depth(list, from) > 0;
  // Crossings split the cut into one stretch more than their number, hence the <=. Four crossings
  // through a frame and its hole give white, ink, white, ink, white, and so two segments.
  for (int32_t i = 0; i <= crossings.Count(); ++i) {
    if (ink) {
      kwContourSegment* segment;
      // The cut starts inside ink, so this segment has a ring point at one end only and the cut's
      // own start as its free end.
      if (i == 0) {
        const Crossing& k = crossings[0];
        segment = kwContourSegment::MakeFree(&list, k.contour, k.point, from.y, from.x);
      } else if (i == crossings.Count()) {
        const Crossing& k = crossings[i - 1];
        segment = kwContourSegment::MakeFree(&list, k.contour, k.point, to.y, to.x);
      } else {
        const Crossing& a = crossings[i - 1];
        const Crossing& b = crossings[i];
        // The two contours may differ, as when the stretch runs from an outer ring to its hole.
        segment = kwContourSegment::Make(&list, a.contour, a.point, b.contour, b.point);
      }
      if (!segment) return RecordError(kStatusNoMemory);
      if (Status s = AddSegmentToRecord(group, *record, segment); s != kStatusOk) return s;
    }
    ink = !ink;
  }
  return kStatusOk;
}
