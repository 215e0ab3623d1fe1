#include "recognizer/layout/lines/contournode.h"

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
