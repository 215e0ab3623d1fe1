#include "recognizer/layout/lines/contournode.h"

#include <algorithm>

kwContourNode* kwContourNode::Make(int16_t kind, kwRingPoint* point) {
  switch (kind) {
    case kNodeLeft: return new kwLeftNode(point);
    case kNodeRight: return new kwRightNode(point);
    case kNodeLeftBay: return new kwLeftBayNode(point);
    case kNodeRightBay: return new kwRightBayNode(point);
    case kNodeTop: return new kwTopNode(point);
    case kNodeBottom: return new kwBottomNode(point);
    case kNodeTopBay: return new kwTopBayNode(point);
    case kNodeBottomBay: return new kwBottomBayNode(point);
    default: return new kwContourNode(point);
  }
}

void kwContourNode::InsertAfter(kwContourNode* node) {
  node->previous = this;
  node->next = next;
  if (next) next->previous = node;
  next = node;
}

void kwContourNode::InsertBefore(kwContourNode* node) {
  node->next = this;
  node->previous = previous;
  if (previous) previous->next = node;
  previous = node;
}

void kwContourNode::LinkNext(kwContourNode* node) {
  if (next) next->previous = nullptr;
  if (node->previous) node->previous->next = nullptr;
  next = node;
  node->previous = this;
}

void kwContourNode::Unlink() {
  if (next == this) {
    next = previous = nullptr;
    return;
  }
  if (previous) previous->next = next;
  if (next) next->previous = previous;
  next = previous = nullptr;
}

void kwContourNode::DeleteChain() {
  kwContourNode* start = this;
  while (start->previous && start->previous != this) start = start->previous;
  if (start->previous) start->previous->next = nullptr;
  while (start) {
    kwContourNode* n = start->next;
    delete start;
    start = n;
  }
}

namespace {
int16_t OppositeKind(int16_t kind) {
  static const int16_t kOpposite[8] = {kNodeLeftBay, kNodeRightBay, kNodeLeft, kNodeRight,
                                       kNodeTopBay, kNodeBottomBay, kNodeTop, kNodeBottom};
  return kind >= 0 && kind <= 7 ? kOpposite[kind] : -1;
}
}  // namespace

kwContourNode* kwContourNode::CreateForKind() {
  kwContourNode* first = nullptr;
  kwContourNode* last = nullptr;
  kwContourNode* n = this;
  do {
    kwContourNode* made = Make(OppositeKind(n->GetKind()), n->GetPoint());
    if (!made) {
      if (first) first->DeleteChain();
      return nullptr;
    }
    // Each new node goes before the one made just before it: the new chain runs backwards.
    if (first)
      first->InsertBefore(made);
    else
      last = made;
    first = made;
    n = n->next;
  } while (n && n != this);
  // Close the new chain: the node made for this one follows the one made last.
  if (n == this) last->LinkNext(first);
  DeleteChain();
  return last;
}

bool IsSmallStepOf(const kwContourNode& node, int16_t kind, int32_t a, int32_t s, int32_t* depth, int32_t* ownOut,
                   int32_t* nextOut) {
  const kwContourNode* succ = node.next;
  const kwContourNode* pred = node.previous;
  if (!succ || !pred || !succ->next) return false;
  const kwRingPoint* P = node.GetPoint();
  const kwRingPoint* Q = succ->GetPoint();
  const kwRingPoint* R = pred->GetPoint();
  const kwRingPoint* U = succ->next->GetPoint();
  if (!P || !Q || !R || !U || !P->next || !Q->next) return false;
  int32_t d = 0, own = 0, next = 0;
  if (kind <= 3) {
    // Along y: +1 where the ring runs down (kinds 0 and 3), -1 where it climbs.
    const int32_t along = kind == 0 || kind == 3 ? 1 : -1;
    const int32_t across = kind == 0 || kind == 2 ? 1 : -1;  // toward the successor's level
    const int32_t h = along * (P->next->y - P->y);
    const int32_t q = along * (Q->next->y - Q->y);
    if (!succ->IsXExtreme()) return false;
    d = across * (Q->x - P->x);
    if (d > s || d <= 0) return false;
    own = pred->IsYExtreme() ? 0 : (4 * q >= h ? a : 0);
    // The successor's allowance goes when its segment is more than four
    // times as long as the way from this point to its own, the way measured
    // in the ring's direction like every other length here.
    next = succ->next->IsYExtreme() ? 0 : a;
    if (q > 4 * along * (Q->y - P->y)) next = 0;
  } else {
    // Along x: +1 where the segment runs left (kinds 4 and 7), -1 where it runs right.
    const int32_t along = kind == 4 || kind == 7 ? 1 : -1;
    const int32_t across = kind == 4 || kind == 6 ? 1 : -1;
    const int32_t w = along * (P->x - P->next->x);
    const int32_t q = along * (Q->x - Q->next->x);
    if (!succ->IsYExtreme()) return false;
    d = across * (Q->y - P->y);
    if (d > s || d <= 0) return false;
    if (!pred->IsXExtreme()) own = 4 * q >= w ? a : 0;
    else own = along * (R->x - P->x) > 4 * w ? std::min(a, across * (R->y - P->y) - 1) : 0;
    if (!succ->next->IsXExtreme()) next = a;
    else next = 4 * q < along * (Q->x - U->x) ? std::min(a, across * (Q->y - U->y) - 1) : 0;
    if (next > 0 && q > 4 * along * (P->x - Q->x)) next = 0;
  }
  own = std::max(own, 0);
  next = std::max(next, 0);
  if (depth) *depth = d;
  if (ownOut) *ownOut = own;
  if (nextOut) *nextOut = next;
  return own + next >= d;
}
