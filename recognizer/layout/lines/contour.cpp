/*
 * Links contours into doubly linked lists and works out a contour's box, kind, ring and area from
 * a closed chain of extreme-point nodes. The build walks the chain once to gather the extremes and
 * pick a bottom node as the start, and takes the ring from that node. Destruction runs down the
 * hierarchy, as each contour's inner list deletes its own contours in turn.
 */
#include "recognizer/layout/lines/contour.h"

#include <algorithm>

#include "recognizer/layout/lines/chartracer.h"
#include "recognizer/layout/lines/contoursmooth.h"

kwContourList::~kwContourList() {
  for (Node* n = first_; n;) {
    Node* next = n->next;
    delete n->contour;
    PoolFree(n);
    n = next;
  }
  first_ = last_ = nullptr;
}

Status kwContourList::Append(kwContour* contour) {
  auto* n = static_cast<Node*>(PoolAlloc(sizeof(Node), 0, PoolGlobals().bboPool));
  // Nothing has been linked yet, so on failure the contour still belongs to the caller.
  if (!n) return RecordError(kStatusNoMemory);
  n->next = nullptr;
  n->previous = last_;
  n->contour = contour;
  if (last_)
    last_->next = n;
  else
    first_ = n;
  last_ = n;
  return kStatusOk;
}

Status kwContourList::AppendNew() {
  kwContour* c = new kwContour();
  if (!c) return RecordError(kStatusNoMemory);
  Status s = Append(c);
  if (s != kStatusOk) delete c;
  return s;
}

void kwContourList::TakeAll(kwContourList& other) {
  // Taking from itself would tie the tail back to the head and then clear both ends, losing the
  // nodes.
  if (&other == this || !other.first_) return;
  if (last_) {
    last_->next = other.first_;
    other.first_->previous = last_;
  } else {
    first_ = other.first_;
  }
  last_ = other.last_;
  other.first_ = other.last_ = nullptr;
}

void kwContourList::RemoveNode(Node* node) {
  if (!node) return;
  if (node->previous)
    node->previous->next = node->next;
  else
    first_ = node->next;
  if (node->next)
    node->next->previous = node->previous;
  else
    last_ = node->previous;
  node->contour = nullptr;
  PoolFree(node);
}

void kwContourList::FreeNodes() {
  for (Node* n = first_; n;) {
    Node* next = n->next;
    PoolFree(n);
    n = next;
  }
  first_ = last_ = nullptr;
}

Status kwContourList::TraceCharImage(const kwCharImage& image) {
  kwCharImageTracer tracer;
  return tracer.Begin(*this, image);
}

kwContourList::Node* kwContourList::Find(const kwContour* contour) const {
  for (Node* n = first_; n; n = n->next)
    if (n->contour == contour) return n;
  return nullptr;
}

int32_t kwContourList::Count() const {
  int32_t c = 0;
  for (Node* n = first_; n; n = n->next) ++c;
  return c;
}

kwContour::~kwContour() {
  DeleteRingChain(ring);
  ring = nullptr;
  if (nodes) nodes->DeleteChain();
  nodes = nullptr;
}

Status kwContour::BuildFromNodes(kwContourNode* start, int16_t mode) {
  if (!start) return RecordError(kStatusWrongObject);
  const kwRingPoint* sp = start->GetPoint();
  int16_t top = sp->y, left = sp->x, right = sp->x;
  int16_t bottom = 0;
  // Convex extremes count up and bays count down, so extra bumps cancel out. A U shape has two
  // tops, one bottom and one bay between the tops: 2 + 1 - 1 = 2, the same as a plain rectangle.
  // Run backwards, the outline gives -2.
  int32_t horizontal = 0, vertical = 0;
  kwContourNode* bottomNode = nullptr;
  kwContourNode* n = start;
  do {
    const kwRingPoint* p = n->GetPoint();
    switch (n->GetKind()) {
      case kNodeLeft: left = std::min(left, p->x); ++horizontal; break;
      case kNodeLeftBay: left = std::min(left, p->x); --horizontal; break;
      case kNodeRight: right = std::max(right, p->x); ++horizontal; break;
      case kNodeRightBay: right = std::max(right, p->x); --horizontal; break;
      case kNodeTop: top = std::min(top, p->y); ++vertical; break;
      case kNodeTopBay: top = std::min(top, p->y); --vertical; break;
      case kNodeBottom:
      case kNodeBottomBay:
        vertical += n->GetKind() == kNodeBottom ? 1 : -1;
        // The lowest, the rightmost of equally low ones (the first one found
        // sets the bottom, so that outlines above row 0 have theirs too).
        if (!bottomNode || p->y > bottom) {
          bottom = p->y;
          bottomNode = n;
        } else if (p->y == bottom && p->x > bottomNode->GetPoint()->x) {
          bottomNode = n;
        }
        break;
      default: break;
    }
    n = n->next;
  } while (n && n != start);
  // Leaves before any member is set, so the contour keeps its old state and the chain stays with
  // the caller.
  if (!bottomNode) return RecordError(kStatusWrongObject);
  nodes = bottomNode;
  box = kwRect(top, bottom, left, right);
  kind = horizontal == 2 && vertical == 2 ? kContourOuter : horizontal == -2 && vertical == -2 ? kContourHole
                                                                                             : kContourNeither;
  ring = nodes->GetPoint();
  if (mode > 0) {
    if (Status st = SmoothSteps(*this, mode); st != kStatusOk) return st;
    // Read again because smoothing may leave the start node on another point; the area must be
    // that of the final ring.
    ring = nodes->GetPoint();
  }
  area = RingArea(ring);
  return kStatusOk;
}

int32_t kwContour::RingArea(const kwRingPoint* ring) {
  if (!ring) return 0;
  int64_t sum = 0;
  const kwRingPoint* p = ring;
  do {
    const kwRingPoint* q = p->next;
    if (!q) break;
    // The edges add up to twice the signed area. For the ring (y, x) = (0, 0), (0, 1), (1, 1), (1,
    // 0) only the second edge counts: (1 + 1) * (0 - 1) = -2, so the area is -1. One product of
    // 16-bit coordinates can already exceed 32 bits.
    sum += (static_cast<int64_t>(p->x) + q->x) * (static_cast<int64_t>(p->y) - q->y);
    p = q;
  } while (p != ring);
  return static_cast<int32_t>(sum / 2);
}

int32_t kwContour::GetNetArea() const {
  int32_t a = area;
  // Holes have negative areas, so adding is enough: a 3 x 3 square with a one-pixel hole gives 9 +
  // (-1) = 8.
  for (const kwContourList::Node* n = inner.First(); n; n = n->next)
    if (n->contour) a += n->contour->GetNetArea();
  return a;
}
