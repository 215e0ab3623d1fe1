#include "recognizer/layout/lines/contourcut.h"

#include <algorithm>
#include <cmath>

#include "recognizer/framework/mergesort.h"
#include "recognizer/layout/lines/contoursegment.h"

namespace {

struct Crossing {
  double along;  // 0 at the cut's start, 1 at its end
  kwContour* contour;
  kwRingPoint* edgeStart;
  int16_t y, x;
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

// The ring edge from b to its successor lies on the cut's line.
bool RunsAlong(const kwRingPoint* b, const kwPoint& f, double dy, double dx) {
  const kwRingPoint* c = b->next;
  if (!c) return false;
  const double ey = c->y - b->y, ex = c->x - b->x;
  return dx * ey - dy * ex == 0 && (b->x - f.x) * dy - (b->y - f.y) * dx == 0;
}

bool Collect(kwContourList& list, const kwPoint& f, const kwPoint& t, Crossings& out) {
  const double dy = t.y - f.y, dx = t.x - f.x;
  for (kwContourList::Node* n = list.First(); n; n = n->next) {
    kwContour* c = n->contour;
    if (kwRingPoint* a = c->ring) {
      do {
        kwRingPoint* b = a->next;
        if (!b) break;
        const double ey = b->y - a->y, ex = b->x - a->x;
        const double denom = dx * ey - dy * ex;
        if (denom != 0) {
          const double qy = a->y - f.y, qx = a->x - f.x;
          const double s = (qx * ey - qy * ex) / denom;  // along the cut
          const double u = (qx * dy - qy * dx) / denom;  // along the edge, half-open
          // Edges are half-open, but where the next edge runs along the cut
          // (and so crosses nothing) the cut leaves the ring at this end.
          const bool endOnCut = u == 1 && RunsAlong(b, f, dy, dx);
          if (s >= 0 && s <= 1 && u >= 0 && (u < 1 || endOnCut)) {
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

// Whether the point lies on the ring or inside it (even-odd crossings of a ray to the right).
enum class Where { kOutside, kInside, kOnRing };
Where Locate(const kwRingPoint* ring, double y, double x) {
  bool inside = false;
  const kwRingPoint* a = ring;
  do {
    const kwRingPoint* b = a->next;
    if (!b) break;
    const double ay = a->y, ax = a->x, by = b->y, bx = b->x;
    // On the edge: collinear and within its box.
    const double cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    if (cross == 0 && std::min(ax, bx) <= x && x <= std::max(ax, bx) && std::min(ay, by) <= y && y <= std::max(ay, by))
      return Where::kOnRing;
    if ((ay > y) != (by > y)) {
      const double xc = ax + (y - ay) * (bx - ax) / (by - ay);
      if (xc > x) inside = !inside;
    }
    a = b;
  } while (a != ring);
  return inside ? Where::kInside : Where::kOutside;
}

// Ink at the point: inside more outer contours than holes, and on no ring.
bool InkAt(const kwContourList& list, double y, double x, int32_t* depth, bool* onRing) {
  for (const kwContourList::Node* n = list.First(); n; n = n->next) {
    const kwContour* c = n->contour;
    if (c->ring) {
      const Where w = Locate(c->ring, y, x);
      if (w == Where::kOnRing) *onRing = true;
      if (w == Where::kInside) *depth += c->kind == kContourHole ? -1 : 1;
    }
    InkAt(c->inner, y, x, depth, onRing);
  }
  return *depth > 0 && !*onRing;
}

bool InkAt(const kwContourList& list, double y, double x) {
  int32_t depth = 0;
  bool onRing = false;
  return InkAt(list, y, x, &depth, &onRing);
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
  if (Status s = group.Append(record); s != kStatusOk) {
    delete record;
    return s;
  }
  // The stretches through ink alternate with the white ones from the cut's start.
  // Each stretch between two crossings is judged by its midpoint: crossings
  // at ring corners and cuts that run along a ring do not alternate.
  const double dy = to.y - from.y, dx = to.x - from.x;
  for (int32_t i = 0; i <= crossings.Count(); ++i) {
    const double a = i == 0 ? 0.0 : crossings[i - 1].along;
    const double b = i == crossings.Count() ? 1.0 : crossings[i].along;
    const double mid = (a + b) / 2;
    const bool ink = b > a && InkAt(list, from.y + mid * dy, from.x + mid * dx);
    if (ink) {
      kwContourSegment* segment;
      if (i == 0) {
        const Crossing& k = crossings[0];
        segment = kwContourSegment::MakeFree(&list, k.contour, k.point, from.y, from.x);
      } else if (i == crossings.Count()) {
        const Crossing& k = crossings[i - 1];
        segment = kwContourSegment::MakeFree(&list, k.contour, k.point, to.y, to.x);
      } else {
        const Crossing& a = crossings[i - 1];
        const Crossing& b = crossings[i];
        segment = kwContourSegment::Make(&list, a.contour, a.point, b.contour, b.point);
      }
      if (!segment) return RecordError(kStatusNoMemory);
      if (Status s = AddSegmentToRecord(group, *record, segment); s != kStatusOk) return s;
    }
  }
  return kStatusOk;
}
