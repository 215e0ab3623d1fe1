// Contour surgery: node chains rebuilt from rings, contours cut in two
// along a segment and two contours bridged into one, with the hierarchy of
// outer contours and holes kept in order.
#include <algorithm>
#include <cstdlib>

#include "recognizer/layout/lines/contour.h"

namespace {

bool AtSamePosition(const kwRingPoint* a, const kwRingPoint* b) { return a->y == b->y && a->x == b->x; }

// The node chain being made by a backward walk: each node goes before the one made before it.
class ChainMaker {
 public:
  ~ChainMaker() {
    if (head_ && !kept_) head_->DeleteChain();
  }
  // False out of memory.
  bool Add(int16_t kind, kwRingPoint* at) {
    kwContourNode* n = kwContourNode::Make(kind, at);
    if (!n) return false;
    if (head_)
      head_->InsertBefore(n);
    else
      tail_ = n;
    head_ = n;
    return true;
  }
  kwContourNode* Head() const { return head_; }
  // Closes the chain and hands it over.
  kwContourNode* Close() {
    if (!head_) return nullptr;
    tail_->LinkNext(head_);
    kept_ = true;
    return head_;
  }

 private:
  kwContourNode* head_ = nullptr;
  kwContourNode* tail_ = nullptr;
  bool kept_ = false;
};

// Direction state of the walk: where the ring goes after the point.
struct Direction {
  bool up;
  bool left;
};

struct Reversal {
  int16_t kind;
  Direction next;
};

// The table of the walk: for each state its first and its second reversal
// (node and new state); the test of each is whether the edge moves the way given.
struct StateRow {
  Reversal first, second;
};

const StateRow& RowOf(Direction d) {
  static const StateRow kRows[4] = {
      {{kNodeLeft, {false, true}}, {kNodeTopBay, {true, false}}},      // down, right: left; up
      {{kNodeTop, {true, true}}, {kNodeRightBay, {false, false}}},     // down, left: up; right
      {{kNodeBottom, {false, false}}, {kNodeLeftBay, {true, true}}},   // up, right: down; left
      {{kNodeRight, {true, false}}, {kNodeBottomBay, {false, true}}},  // up, left: right; down
  };
  return kRows[(d.up ? 2 : 0) + (d.left ? 1 : 0)];
}

bool FirstHolds(Direction d, int32_t dx, int32_t dy) {
  if (!d.up) return d.left ? dy < 0 : dx < 0;
  return d.left ? dx > 0 : dy > 0;
}

bool SecondHolds(Direction d, int32_t dx, int32_t dy) {
  if (!d.up) return d.left ? dx > 0 : dy < 0;
  return d.left ? dy > 0 : dx < 0;
}

// After the first test held: the edge does not move the state's way along
// the other axis, and moves against it or runs on (or doubles back) along
// the line through cur and c.
bool BothReverse(Direction d, int32_t dx, int32_t dy, const kwRingPoint* c, const kwRingPoint* h) {
  if (!h) return false;
  const bool firstIsHorizontal = d.up == d.left;  // (down, right) and (up, left) test x first
  if (firstIsHorizontal) {
    const int32_t along = d.up ? -dy : dy;  // the state's vertical way
    return along <= 0 && (along < 0 || (dy == 0 && h->y == c->y));
  }
  const int32_t along = d.left ? -dx : dx;
  return along <= 0 && (along < 0 || (dx == 0 && h->x == c->x));
}

const kwRingPoint* FirstElsewhere(const kwRingPoint* c) {
  for (const kwRingPoint* p = c->next; p && p != c; p = p->next)
    if (!AtSamePosition(p, c)) return p;
  return nullptr;
}

// A chain that encloses nothing for a ring along one row (or one column).
Status FlatChain(kwRingPoint* p, bool row, kwContourNode** out) {
  kwRingPoint* m = p;
  for (kwRingPoint* t = p->next; t && t != p; t = t->next)
    if (row ? t->x < m->x : t->y < m->y) m = t;
  ChainMaker chain;
  if (!chain.Add(row ? kNodeLeftBay : kNodeTopBay, m)) return RecordError(kStatusNoMemory);
  kwContourNode* own = chain.Head();
  int flag = row ? 1 : 3;
  for (kwRingPoint* t = m->previous; t && t != m; t = t->previous) {
    const int32_t d = row ? t->x - t->previous->x : t->y - t->previous->y;
    int16_t kind = -1;
    if (row && flag == 0 && d < 0) kind = kNodeLeft, flag = 1;
    else if (row && flag == 1 && d > 0) kind = kNodeRightBay, flag = 0;
    else if (!row && flag == 1 && d < 0) kind = kNodeTop, flag = 3;
    else if (!row && flag == 3 && d > 0) kind = kNodeBottomBay, flag = 1;
    if (kind >= 0 && !chain.Add(kind, t)) return RecordError(kStatusNoMemory);
  }
  kwContourNode* head = chain.Close();
  kwRingPoint* before = m->InsertBefore(m->y, m->x);
  kwRingPoint* after = before ? m->InsertAfter(m->y, m->x) : nullptr;
  kwContourNode* nb = after ? kwContourNode::Make(row ? kNodeBottomBay : kNodeLeftBay, before) : nullptr;
  kwContourNode* na = nb ? kwContourNode::Make(row ? kNodeTopBay : kNodeRightBay, after) : nullptr;
  if (!na) {
    delete nb;
    head->DeleteChain();
    return RecordError(kStatusNoMemory);
  }
  own->InsertBefore(nb);
  own->InsertAfter(na);
  *out = own;
  return kStatusOk;
}

}  // namespace

Status kwContour::RebuildNodes(kwRingPoint* s0, int16_t mode) {
  if (!s0) return RecordError(kStatusWrongObject);
  kwRingPoint* candidate = s0;
  bool firstRound = true;
  for (;;) {
    if (!firstRound && candidate == s0) return RecordError(kStatusWrongObject);
    firstRound = false;
    if (nodes) nodes->DeleteChain();
    nodes = nullptr;
    kind = kContourUnbuilt;
    // A start where the direction of travel is plain.
    kwRingPoint* p = candidate;
    kwRingPoint* q = nullptr;
    kwRingPoint* r = nullptr;
    for (;;) {
      kwRingPoint* s = p->next;
      if (!s) return RecordError(kStatusWrongObject);
      q = r = nullptr;
      for (kwRingPoint* t = s->next; t && t != s && (!q || !r); t = t->next) {
        if (!q && t->y != s->y) q = t;
        if (!r && t->x != s->x) r = t;
      }
      if (!q || !r) break;
      auto between = [](int32_t a, int32_t v, int32_t b) { return (a < v && v < b) || (b < v && v < a); };
      if (!between(q->y, s->y, r->y) && !between(q->x, s->x, r->x)) break;
      p = s;
      if (p == candidate) return RecordError(kStatusWrongObject);
    }
    kwContourNode* chainStart = nullptr;
    kwRingPoint* walkStart = p;
    if (!q || !r) {
      Status s = FlatChain(p, !q, &chainStart);
      if (s != kStatusOk) return s;
    } else {
      kwRingPoint* s = p->next;
      Direction state{q->y < s->y, r->x < s->x};
      ChainMaker chain;
      kwRingPoint* cur = p;
      do {
        kwRingPoint* c = cur->next;
        const int32_t dx = c->x - cur->x, dy = c->y - cur->y;
        const StateRow& row = RowOf(state);
        const bool one = FirstHolds(state, dx, dy);
        const kwRingPoint* h = one ? FirstElsewhere(c) : nullptr;
        if (one && BothReverse(state, dx, dy, c, h)) {
          // Both reversals at c: a copy of c takes one of them, ordered by the turn.
          if (!(c->next && AtSamePosition(c->next, c)) && !c->InsertBefore(c->y, c->x))
            return RecordError(kStatusNoMemory);
          int64_t m = static_cast<int64_t>(c->x - cur->x) * (h->y - c->y) -
                      static_cast<int64_t>(c->y - cur->y) * (h->x - c->x);
          if (m == 0) m = h->IsInwardDirection(cur) ? -1 : 1;
          const bool wasStart = cur == walkStart;
          cur = cur->next;
          if (wasStart) walkStart = cur;
          const Reversal& use = m > 0 ? row.second : row.first;
          if (!chain.Add(use.kind, cur->next)) return RecordError(kStatusNoMemory);
          state = use.next;
        } else if (one || SecondHolds(state, dx, dy)) {
          const Reversal& use = one ? row.first : row.second;
          if (!chain.Add(use.kind, c)) return RecordError(kStatusNoMemory);
          state = use.next;
        }
        cur = cur->previous;
      } while (cur && cur != walkStart);
      chainStart = chain.Close();
      if (!chainStart) return RecordError(kStatusWrongObject);
    }
    nodes = chainStart;
    Status s = BuildFromNodes(chainStart, mode);
    if (s != kStatusOk) return s;
    if (kind == kContourOuter || kind == kContourHole) return kStatusOk;
    candidate = walkStart->next;
  }
}

bool kwContour::Encloses(const kwPoint& point) const {
  if (!ring) return false;
  const int32_t y0 = point.y, x0 = point.x;
  int32_t winding = 0;
  const kwRingPoint* a = ring;
  do {
    const kwRingPoint* b = a->next;
    if (!b) break;
    int step = 0;
    if (a->y < y0 && y0 <= b->y) step = 1;
    else if (b->y < y0 && y0 <= a->y) step = -1;
    if (step != 0) {
      bool counts;
      if (x0 <= std::min(a->x, b->x)) counts = true;
      else if (x0 > std::max(a->x, b->x)) counts = false;
      else
        counts = a->x + static_cast<int64_t>(b->x - a->x) * (y0 - a->y) / (b->y - a->y) >= x0;
      if (counts) winding += step;
    }
    a = b;
  } while (a != ring);
  return winding != 0;
}

namespace {

// Boxes meet unless one lies wholly beyond an edge of the other; touching boxes meet.
bool BoxesMeet(const kwRect& a, const kwRect& b) {
  return !(a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top);
}

// Moves the contour from the list to the other one, with the parent given.
Status MoveTo(kwContourList& from, kwContourList& to, kwContour* c, kwContour* parent) {
  Status s = to.Append(c);
  if (s != kStatusOk) return s;
  from.Remove(c);
  c->parent = parent;
  return kStatusOk;
}

// Every inner contour of from goes to to's inner list.
void AdoptInner(kwContour& from, kwContour& to) {
  for (kwContourList::Node* n = from.inner.First(); n; n = n->next) n->contour->parent = &to;
  to.inner.TakeAll(from.inner);
}

// Every contour of the list goes to the target list with the parent.
void MoveAll(kwContourList& from, kwContourList& to, kwContour* parent) {
  for (kwContourList::Node* n = from.First(); n; n = n->next) n->contour->parent = parent;
  to.TakeAll(from);
}

}  // namespace

Status kwContour::SplitAt(kwContourList& owner, kwRingPoint* p, kwRingPoint* q, kwContour* n) {
  if (!p || !q || !n) return RecordError(kStatusWrongObject);
  if (p == q || p->next == q) return kStatusOk;
  const int16_t k = kind;
  kwContour* r = parent;
  kwRingPoint* p2 = p->InsertAfter(p->y, p->x);
  if (!p2) return RecordError(kStatusNoMemory);
  kwRingPoint* q2 = q->InsertBefore(q->y, q->x);
  if (!q2) {
    DeleteRingPoint(p2);
    return RecordError(kStatusNoMemory);
  }
  p->LinkNext(q);
  q2->LinkNext(p2);
  ring = p;
  n->ring = p2;
  Status s = RebuildNodes(p, 0);
  if (s == kStatusOk) s = n->RebuildNodes(p2, 0);
  if (s != kStatusOk) return s;
  for (kwContour* part : {this, n}) {
    if (part->area == 0 && part->kind != k) {
      part->ring->ReverseRing();
      kwContourNode* reversed = part->nodes->CreateForKind();
      if (!reversed) return RecordError(kStatusNoMemory);
      part->nodes = reversed;
      part->kind = k;
    }
  }
  kwContour* kept = this;
  kwContour* other = n;
  kwContourList& holder = HoldingList(owner);
  if (kind != k) {
    // The cut-off part keeps the kind: it takes this contour's place.
    s = holder.Append(n);
    if (s != kStatusOk) return s;
    holder.Remove(this);
    n->parent = r;
    parent = nullptr;
    AdoptInner(*this, *n);
    kept = n;
    other = this;
  }
  kwContour* keptParent = kept->parent;
  if (kept->kind == kContourHole && other->kind == kContourOuter) {
    s = owner.Append(other);
    other->parent = nullptr;
  } else if (kept->kind == kContourHole) {
    s = keptParent ? keptParent->inner.Append(other) : owner.Append(other);
    other->parent = keptParent;
  } else if (other->kind == kContourOuter) {
    s = keptParent ? keptParent->inner.Append(other) : owner.Append(other);
    other->parent = keptParent;
  } else {
    s = kept->inner.Append(other);
    other->parent = kept;
  }
  if (s != kStatusOk) return s;
  if (kind == n->kind) {
    // Inner contours go with the part that holds them.
    for (kwContourList::Node* e = inner.First(); e;) {
      kwContourList::Node* following = e->next;
      kwContour* c = e->contour;
      bool move;
      if (!BoxesMeet(c->box, box)) move = true;
      else if (!BoxesMeet(c->box, n->box)) move = false;
      else move = !(c->ring && Encloses(*c->ring));
      if (move && c != n && (s = MoveTo(inner, n->inner, c, n)) != kStatusOk) return s;
      e = following;
    }
  } else if (r) {
    for (kwContourList::Node* e = r->inner.First(); e;) {
      kwContourList::Node* following = e->next;
      kwContour* c = e->contour;
      if (c != kept && c != other) {
        const bool move = !BoxesMeet(c->box, r->box) ||
                          (BoxesMeet(c->box, other->box) && c->ring && other->Encloses(*c->ring));
        if (move && (s = MoveTo(r->inner, other->inner, c, other)) != kStatusOk) return s;
      }
      e = following;
    }
  }
  return kStatusOk;
}

Status kwContour::JoinWith(kwContourList& owner, kwRingPoint* p, kwContour* d, kwRingPoint* q) {
  if (!p || !d || !q || d == this) return RecordError(kStatusWrongObject);
  if (kind == d->kind && parent == d->parent) {
    HoldingList(owner).Remove(d);
  } else if (d->parent == this) {
    kwContourList& up = HoldingList(owner);
    MoveAll(d->inner, up, parent);
    inner.Remove(d);
  } else if (parent == d) {
    kwContourList& up = d->HoldingList(owner);
    MoveAll(inner, up, d->parent);
    d->inner.Remove(this);
    // This contour takes d's place.
    kwContourList::Node* place = up.Find(d);
    if (place) place->contour = this;
    parent = d->parent;
  } else {
    return kStatusTooLittleData;
  }
  kwRingPoint* p2 = p->InsertAfter(p->y, p->x);
  if (!p2) return RecordError(kStatusNoMemory);
  kwRingPoint* q2 = q->InsertBefore(q->y, q->x);
  if (!q2) {
    DeleteRingPoint(p2);
    return RecordError(kStatusNoMemory);
  }
  q2->LinkNext(p2);
  p->LinkNext(q);
  if (nodes) nodes->DeleteChain();
  nodes = nullptr;
  ring = p;
  Status s = RebuildNodes(p, 0);
  AdoptInner(*d, *this);
  d->ring = nullptr;
  if (d->nodes) d->nodes->DeleteChain();
  d->nodes = nullptr;
  return s;
}
