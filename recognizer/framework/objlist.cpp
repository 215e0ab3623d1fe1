/*
 * Keeps line items, each owning a chain of nodes, in doubly linked lists, and grows, splits and
 * merges them as nodes arrive. AttachNode is the main path: it looks for the best neighbours of a
 * new node, splits items where the node fits inside, then joins the pieces or starts a new item.
 * Items also refer to each other through link, predecessor and successor lists, and Split and
 * MergeItems keep both sides of those relations in step. The same list class serves for owning and
 * for merely referring, so the choice between DeleteNode and UnlinkNode decides whether an item
 * lives on. Nodes and lists come from the ks pool, and running out of memory is reported as a
 * status or a null pointer.
 */
#include "recognizer/framework/objlist.h"

#include <algorithm>
#include <climits>
#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/wrap16.h"

namespace {

Pool* KsPool() { return PoolGlobals().ksPool; }

// Walks back to the first node, so callers may pass any node of a run. Null gives null.
kwChainNode* RunHead(kwChainNode* n) {
  while (n && n->prev) n = n->prev;
  return n;
}
kwChainNode* RunTail(kwChainNode* n) {
  while (n && n->next) n = n->next;
  return n;
}

// Makes an item and checks its construction; null when either failed.
kwLineItem* Checked(kwLineItem* item) {
  // A constructor cannot return a status, so kwLineItem leaves it in ConstructionStatus(). An item
  // that lacks one of its lists is deleted here, which its destructor allows for.
  Status s = TakeConstructionStatus();
  if (item && s != kStatusOk) {
    delete item;
    return nullptr;
  }
  return item;
}

// Replaces every entry for from by to in the list.
void Rename(kwObjList* list, kwLineItem* from, kwLineItem* to) {
  // Entries are changed where they stand, so the order and length of the list stay the same.
  for (kwObjNode* n = list->GetHead(); n; n = n->GetNext())
    if (n->GetItem() == from) n->SetItem(to);
}

}  // namespace

// ---- chain ------------------------------------------------------------------

void* kwChainNode::operator new(size_t size) noexcept { return PoolAlloc(size, 0, KsPool()); }
void kwChainNode::operator delete(void* block) noexcept { PoolFree(block); }

// The sum of the two distances, not the straight line: from (10,5) to (13,45) it is 3 + 40 = 43.
int16_t kwChainNode::Length() const {
  const int32_t dy = end.y - start.y, dx = end.x - start.x;
  return static_cast<int16_t>((dy < 0 ? -dy : dy) + (dx < 0 ? -dx : dx));
}

// A node of the same class for the chain; null when out of memory.
static kwChainNode* NewLike(const kwChainNode&) { return new kwChainNode(); }

// The chain must be the one holding this node, because the splice moves that chain's head when the
// node was first.
Status kwChainNode::InsertNewBefore(kwChain& chain) {
  kwChainNode* fresh = NewLike(*this);
  if (!fresh) return RecordError(kStatusNoMemory);
  chain.SpliceBefore(this, fresh);
  return kStatusOk;
}

Status kwChainNode::InsertNewAfter(kwChain& chain) {
  kwChainNode* fresh = NewLike(*this);
  if (!fresh) return RecordError(kStatusNoMemory);
  chain.SpliceAfter(this, fresh);
  return kStatusOk;
}

void kwChain::DeleteAll() {
  for (kwChainNode* n = head; n;) {
    // The successor is read before the node is freed.
    kwChainNode* next = n->next;
    delete n;
    n = next;
  }
  Clear();
}

bool kwChain::Contains(const kwChainNode* node) const {
  for (kwChainNode* n = head; n; n = n->next)
    if (n == node) return true;
  return false;
}

// The nodes move over and the other chain ends up empty, so each node keeps one owner. The two
// must be different chains.
void kwChain::AppendList(kwChain& other) {
  if (!other.head) return;
  if (!head) {
    head = other.head;
  } else {
    tail->next = other.head;
    other.head->prev = tail;
  }
  tail = other.tail;
  other.Clear();
}

// Takes the whole run that the node belongs to, whichever node of it is passed. The run must not
// be part of this chain already.
void kwChain::PrependChain(kwChainNode* anyNode) {
  kwChainNode* first = RunHead(anyNode);
  kwChainNode* last = RunTail(anyNode);
  if (!first) return;
  if (!head) {
    head = first;
    tail = last;
    return;
  }
  last->next = head;
  head->prev = last;
  head = first;
}

void kwChain::AppendChain(kwChainNode* anyNode) {
  kwChain run{RunHead(anyNode), RunTail(anyNode)};
  AppendList(run);
}

// With A-B in the chain, splicing X-Y after A gives A-X-Y-B. The ends of the run and the old
// successor are fetched before any pointer changes. The tail moves only when p was last.
void kwChain::SpliceAfter(kwChainNode* p, kwChainNode* anyNode) {
  kwChainNode* first = RunHead(anyNode);
  kwChainNode* last = RunTail(anyNode);
  if (!first || !p) return;
  kwChainNode* after = p->next;
  p->next = first;
  first->prev = p;
  last->next = after;
  if (after) after->prev = last; else tail = last;
}

void kwChain::SpliceBefore(kwChainNode* p, kwChainNode* anyNode) {
  kwChainNode* first = RunHead(anyNode);
  kwChainNode* last = RunTail(anyNode);
  if (!first || !p) return;
  kwChainNode* before = p->prev;
  last->next = p;
  p->prev = last;
  first->prev = before;
  if (before) before->next = first; else head = first;
}

void kwChain::Unlink(kwChainNode* node) {
  if (!node) return;
  // Head and tail change only if they really are this node, so a loose node without neighbours
  // leaves the chain alone. The node is not freed and belongs to the caller afterwards.
  if (node->prev) node->prev->next = node->next; else if (head == node) head = node->next;
  if (node->next) node->next->prev = node->prev; else if (tail == node) tail = node->prev;
  node->next = node->prev = nullptr;
}

// The chain keeps what stood before n. The run starting at n is released, not deleted, so the
// caller must hold on to it. Cutting at the head empties the chain.
void kwChain::CutBefore(kwChainNode* n) {
  if (!n) return;
  kwChainNode* p = n->prev;
  if (p) p->next = nullptr;
  n->prev = nullptr;
  tail = p;
  if (!p) head = nullptr;
}

// The mirror case: the chain keeps what stood after n, and n with everything before it becomes a
// loose run for the caller.
void kwChain::CutAfter(kwChainNode* n) {
  if (!n) return;
  kwChainNode* q = n->next;
  if (q) q->prev = nullptr;
  n->next = nullptr;
  head = q;
  if (!q) tail = nullptr;
}

// ---- nodes and items ------------------------------------------------------

void* kwObjNode::operator new(size_t size) noexcept { return PoolAlloc(size, 0, KsPool()); }
void kwObjNode::operator delete(void* block) noexcept { PoolFree(block); }

void* kwLineItem::operator new(size_t size) noexcept { return PoolAlloc(size, 0, KsPool()); }
// The bool's value is not used; it only selects this overload, which takes the default pool
// instead of the ks pool.
void* kwLineItem::operator new(size_t size, bool) noexcept { return PoolNew(size); }
void kwLineItem::operator delete(void* block) noexcept { PoolFree(block); }

kwLineItem::kwLineItem() {
  links_ = new kwObjList;
  preds_ = new kwObjList;
  succs_ = new kwObjList;
  if (!links_ || !preds_ || !succs_) ConstructionStatus() = kStatusNoMemory;
}

kwLineItem::~kwLineItem() {
  for (kwObjList* l : {links_, preds_, succs_}) {
    if (!l) continue;
    // A list deletes the items it still holds when it is destroyed. Emptying it first keeps the
    // neighbours alive, as these three lists only refer to them. The neighbours' own entries for
    // this item are not touched, so they must be removed beforehand.
    l->RemoveAll();
    delete l;
  }
  chain_.DeleteAll();
}

// The first node sets the box and the others widen it: (10,0)-(12,40) followed by (12,50)-(9,90)
// gives left 9, right 12, top 0, bottom 90. An empty chain leaves the old box.
void kwLineItem::RecomputeBox() {
  kwChainNode* n = chain_.head;
  if (!n) return;
  const kwPoint& s = n->GetStartPoint();
  const kwPoint& e = n->GetEndPoint();
  top_ = std::min(s.y, e.y);
  bottom_ = std::max(s.y, e.y);
  left_ = std::min(s.x, e.x);
  right_ = std::max(s.x, e.x);
  for (n = n->next; n; n = n->next) Widen(*n);
}

void kwLineItem::Widen(const kwChainNode& node) {
  for (const kwPoint* p : {&node.GetStartPoint(), &node.GetEndPoint()}) {
    left_ = std::min(left_, p->x);
    right_ = std::max(right_, p->x);
    top_ = std::min(top_, p->y);
    bottom_ = std::max(bottom_, p->y);
  }
}

kwLineItem* kwLineItem::NewLike() const { return Checked(new (true) kwLineItem); }
kwLineItem* kwLineItemV::NewLike() const { return Checked(new kwLineItemV); }
kwLineItem* kwLineItemH::NewLike() const { return Checked(new kwLineItemH); }

bool kwLineItemV::IsNear(const kwLineItem& o) const {
  // The horizontal ranges may be up to 64 apart. For an item from 100 to 110, another ending at 36
  // is near and one ending at 35 is not; one beginning at 174 is near and at 175 is not.
  return o.GetRight() + 64 >= left_ && right_ >= o.GetLeft() - 64;
}
bool kwLineItemH::IsNear(const kwLineItem& o) const {
  return o.GetBottom() + 64 >= top_ && bottom_ >= o.GetTop() - 64;
}

bool kwLineItemV::IsInLine(const kwLineItem& o) const {
  if (o.GetTop() >= bottom_) return false;
  // Compares sums of start and end, so this is twice the distance between the middles. With 0 and
  // 100 here and 20 and 100 in the other, it is 100 - 120 = -20; equal offset changes give side 0,
  // so the result is true.
  int16_t along = Wrap16(GetStart() + GetEnd() - o.GetStart() - o.GetEnd());
  int16_t side = Wrap16(o.GetStartOffset() + GetEndOffset() - GetStartOffset() - o.GetEndOffset());
  return along < side / 4;
}
bool kwLineItemH::IsInLine(const kwLineItem& o) const {
  if (left_ >= o.GetRight()) return false;
  // The operands are the other way round from the V version while side is the same, so the same
  // positions give 20 and the result false.
  int16_t along = Wrap16(o.GetStart() + o.GetEnd() - GetStart() - GetEnd());
  int16_t side = Wrap16(o.GetStartOffset() + GetEndOffset() - GetStartOffset() - o.GetEndOffset());
  return along < side / 4;
}

// ---- lists ------------------------------------------------------------------

void* kwObjList::operator new(size_t size) noexcept { return PoolAlloc(size, 0, KsPool()); }
void kwObjList::operator delete(void* block) noexcept { PoolFree(block); }

// Deletes the items too. A list that only refers to items must be emptied with RemoveAll first.
kwObjList::~kwObjList() {
  while (head_) DeleteNode(head_);
}

kwLineItem* kwObjList::MakeItem(const kwChainNode&) const { return Checked(new kwLineItem); }

kwLineItem* kwLineItemList::MakeItem(const kwChainNode& node) const {
  // Equal offsets count as falling.
  if (node.GetStartOffset() < node.GetEndOffset()) return Checked(new kwLineItemVRising);
  return Checked(new kwLineItemVFalling);
}

kwLineItem* kwLineItemList2::MakeItem(const kwChainNode& node) const {
  if (node.GetStartOffset() < node.GetEndOffset()) return Checked(new kwLineItemHRising);
  return Checked(new kwLineItemHFalling);
}

void kwObjList::LinkAfter(kwObjNode* node, kwObjNode* after) {
  node->SetPrev(after);
  // A null position means the front of the list, which is how AddHead works and how AddTail fills
  // an empty list.
  kwObjNode* next = after ? after->GetNext() : head_;
  node->SetNext(next);
  if (next) next->SetPrev(node); else tail_ = node;
  if (after) after->SetNext(node); else head_ = node;
}

// Frees the list node only; the item stays alive.
void kwObjList::UnlinkNode(kwObjNode* node) {
  if (!node) return;
  if (node->GetPrev()) node->GetPrev()->SetNext(node->GetNext()); else head_ = node->GetNext();
  if (node->GetNext()) node->GetNext()->SetPrev(node->GetPrev()); else tail_ = node->GetPrev();
  delete node;
}

// Any node of a run will do, and the whole run goes into the item, but the kind of item is chosen
// from the node passed. It must not be null.
Status kwObjList::AddChain(kwChainNode* chainNode) {
  kwObjNode* node = new kwObjNode;
  if (!node) return kStatusNoMemory;
  LinkAfter(node, tail_);
  kwLineItem* item = MakeItem(*chainNode);
  if (!item) return kStatusNoMemory;
  node->SetItem(item);
  item->GetChain().PrependChain(chainNode);
  item->RecomputeBox();
  return kStatusOk;
}

Status kwObjList::InsertNewAfter(kwObjNode* after) {
  if (!after || !after->GetItem()) return kStatusWrongObject;
  kwObjNode* node = new kwObjNode;
  if (!node) return kStatusNoMemory;
  kwLineItem* item = after->GetItem()->NewLike();
  if (!item) {
    delete node;
    return kStatusNoMemory;
  }
  // The list is touched only once both node and item exist, so running out of memory leaves it
  // unchanged.
  node->SetItem(item);
  LinkAfter(node, after);
  return kStatusOk;
}

Status kwObjList::AddHead(kwLineItem* item) {
  kwObjNode* node = new kwObjNode;
  if (!node) return kStatusNoMemory;
  // Duplicates are not checked for, here or in AddTail, so callers that want an item once must ask
  // HasItem first.
  node->SetItem(item);
  LinkAfter(node, nullptr);
  return kStatusOk;
}

Status kwObjList::AddTail(kwLineItem* item) {
  kwObjNode* node = new kwObjNode;
  if (!node) return kStatusNoMemory;
  node->SetItem(item);
  LinkAfter(node, tail_);
  return kStatusOk;
}

void kwObjList::DeleteNode(kwObjNode* node) {
  if (!node) return;
  // The item must be read before UnlinkNode frees the node that points to it.
  kwLineItem* item = node->GetItem();
  UnlinkNode(node);
  delete item;
}

void kwObjList::RemoveAll() {
  while (head_) UnlinkNode(head_);
}

void kwObjList::RemoveItem(kwLineItem* item) {
  // Removes the first entry only; MergeItems repeats the call where an item may be listed twice.
  if (kwObjNode* n = FindNode(item)) UnlinkNode(n);
}

kwObjNode* kwObjList::FindNode(const kwLineItem* item) const {
  for (kwObjNode* n = head_; n; n = n->GetNext())
    if (n->GetItem() == item) return n;
  return nullptr;
}

bool kwObjList::HasItem(const kwLineItem* item) const { return FindNode(item) != nullptr; }

int32_t kwObjList::Count() const {
  int32_t c = 0;
  for (kwObjNode* n = head_; n; n = n->GetNext()) ++c;
  return c;
}

// The node at stays with the old item in both directions. From A-B-C-D, splitting off the tail
// part at B leaves A-B and moves C-D to the new item; splitting off the head part at C leaves C-D
// and moves A-B.
Status kwObjList::Split(kwObjNode* node, kwChainNode* at, bool tailPart, bool inPlace, kwObjNode** made) {
  if (!node || !node->GetItem()) return kStatusWrongObject;
  kwLineItem* i = node->GetItem();
  kwChain& chain = i->GetChain();
  if (!at || !chain.Contains(at)) return kStatusTooLittleData;
  // The part split off would be empty, so this is refused before anything has changed.
  if (tailPart ? at == chain.tail : at == chain.head) return kStatusTooLittleData;
  kwLineItem* j = i->NewLike();
  if (!j) return kStatusNoMemory;
  kwObjNode* jn = new kwObjNode;
  if (!jn) {
    delete j;
    return kStatusNoMemory;
  }
  jn->SetItem(j);
  // In place means directly behind the old item, also when the head part is split off.
  LinkAfter(jn, inPlace ? node : tail_);
  if (made) *made = jn;
  if (tailPart) {
    kwChainNode* rest = at->next;
    kwChainNode* oldTail = chain.tail;
    at->next = nullptr;
    rest->prev = nullptr;
    chain.tail = at;
    j->GetChain().head = rest;
    j->GetChain().tail = oldTail;
  } else {
    kwChainNode* before = at->prev;
    kwChainNode* oldHead = chain.head;
    before->next = nullptr;
    at->prev = nullptr;
    chain.head = at;
    j->GetChain().head = oldHead;
    j->GetChain().tail = before;
  }
  i->RecomputeBox();
  j->RecomputeBox();
  Status s = kStatusOk;
  // Both halves keep all plain links, and each linked item gets an entry for the new one, so links
  // stay mutual.
  for (kwObjNode* n = i->GetLinks()->GetHead(); n && s == kStatusOk; n = n->GetNext()) {
    s = j->GetLinks()->AddTail(n->GetItem());
    if (s == kStatusOk) s = n->GetItem()->GetLinks()->AddTail(j);
  }
  // The successors (or, splitting off the head, the predecessors) move to J.
  kwObjList* mine = tailPart ? i->GetSuccessors() : i->GetPredecessors();
  for (kwObjNode* n = mine->GetHead(); n && s == kStatusOk; n = n->GetNext()) {
    kwLineItem* other = n->GetItem();
    // The neighbours on the moved side must now point back to the new item instead of the old one.
    Rename(tailPart ? other->GetPredecessors() : other->GetSuccessors(), i, j);
    s = (tailPart ? j->GetSuccessors() : j->GetPredecessors())->AddTail(other);
  }
  if (s != kStatusOk) return s;
  mine->RemoveAll();
  s = mine->AddTail(j);
  if (s == kStatusOk) s = (tailPart ? j->GetPredecessors() : j->GetSuccessors())->AddTail(i);
  return s;
}

Status kwObjList::SplitAfterInPlace(kwObjNode* node, kwChainNode* at) { return Split(node, at, true, true, nullptr); }
Status kwObjList::SplitAfter(kwObjNode* node, kwChainNode* at) { return Split(node, at, true, false, nullptr); }
Status kwObjList::SplitBeforeInPlace(kwObjNode* node, kwChainNode* at) { return Split(node, at, false, true, nullptr); }
Status kwObjList::SplitBefore(kwObjNode* node, kwChainNode* at) { return Split(node, at, false, false, nullptr); }

// Joins b behind a and deletes b. Both must be different items of this list, or nothing happens.
void kwObjList::MergeItems(kwLineItem* a, kwLineItem* b) {
  kwObjNode* bn = FindNode(b);
  if (!a || !b || a == b || !FindNode(a) || !bn) return;
  a->SetLeft(std::min(a->GetLeft(), b->GetLeft()));
  a->SetTop(std::min(a->GetTop(), b->GetTop()));
  a->SetRight(std::max(a->GetRight(), b->GetRight()));
  a->SetBottom(std::max(a->GetBottom(), b->GetBottom()));
  // Empties b's chain, so that deleting b at the end does not free the nodes that a has just
  // taken.
  a->GetChain().AppendList(b->GetChain());
  // The joint between a and b becomes the inside of one item, so b's predecessors and a's
  // successors are dropped on both sides.
  for (kwObjNode* n = b->GetPredecessors()->GetHead(); n; n = n->GetNext())
    n->GetItem()->GetSuccessors()->RemoveItem(b);
  b->GetPredecessors()->RemoveAll();
  for (kwObjNode* n = a->GetSuccessors()->GetHead(); n; n = n->GetNext())
    n->GetItem()->GetPredecessors()->RemoveItem(a);
  a->GetSuccessors()->RemoveAll();
  for (kwObjNode* n = b->GetSuccessors()->GetHead(); n; n = n->GetNext()) {
    // What followed b now follows a, with the back entry renamed and no successor added twice.
    Rename(n->GetItem()->GetPredecessors(), b, a);
    if (!a->GetSuccessors()->HasItem(n->GetItem())) a->GetSuccessors()->AddTail(n->GetItem());
  }
  b->GetSuccessors()->RemoveAll();
  for (kwObjNode* n = b->GetLinks()->GetHead(); n; n = n->GetNext()) {
    kwLineItem* other = n->GetItem();
    while (other->GetLinks()->HasItem(b)) other->GetLinks()->RemoveItem(b);
    // Skipping a avoids a link to itself, and the HasItem test avoids a second link when both
    // items were linked to the same one.
    if (other != a && !other->GetLinks()->HasItem(a)) {
      other->GetLinks()->AddTail(a);
      a->GetLinks()->AddTail(other);
    }
  }
  b->GetLinks()->RemoveAll();
  DeleteNode(bn);
}

Status kwObjList::AttachNode(kwChainNode* c) {
  if (!c) return kStatusWrongObject;
  kwChainNode* tailCand = nullptr;
  kwChainNode* headCand = nullptr;
  int32_t tailGap = INT32_MAX;
  int32_t headGap = INT32_MAX;
  // Runs from the tail, and only a strictly smaller gap replaces a candidate, so on a tie the item
  // nearer the end of the list wins.
  for (kwObjNode* on = tail_; on; on = on->GetPrev()) {
    kwLineItem* item = on->GetItem();
    // Skips items whose extent is more than 2 away: with an item ending at 50, a node starting at
    // 52 is considered and one starting at 53 is not.
    if (!(item->GetEnd() + 2 >= c->GetStartPos() && c->GetEndPos() + 2 >= item->GetStart())) continue;
    for (kwChainNode* g = item->GetChain().head; g; g = g->next) {
      if (g->MayBeFollowedBy(*c)) {
        int32_t gap = g->GapTo(*c);
        // Inside a chain the new node must lie closer than the present successor: a gap of 3 beats
        // an existing 5, and the chain will be cut there.
        if ((!g->next || gap < g->GapTo(*g->next)) && gap < tailGap) {
          tailCand = g;
          tailGap = gap;
        }
      }
      if (g->MayBePrecededBy(*c)) {
        int32_t gap = g->GapTo(*c);
        if ((!g->prev || gap < g->GapTo(*g->prev)) && gap < headGap) {
          headCand = g;
          headGap = gap;
        }
        // Only the first node of an item that can follow c is looked at, and the rest of that item
        // is skipped for both candidates.
        break;
      }
    }
  }
  // Chain nodes do not know their item, and a split can move a candidate to another one, so the
  // holder is looked up only when needed.
  auto holder = [this](kwChainNode* n) -> kwObjNode* {
    for (kwObjNode* on = head_; on; on = on->GetNext())
      if (on->GetItem()->GetChain().Contains(n)) return on;
    return nullptr;
  };
  Status s = kStatusOk;
  if (tailCand) {
    kwObjNode* tn = holder(tailCand);
    // Cutting behind the candidate makes it the tail of its item, so c can simply be appended. If
    // the split fails, c has not been attached yet.
    if (tailCand->next) s = SplitAfterInPlace(tn, tailCand);
    if (s != kStatusOk) return s;
    kwLineItem* first = tn->GetItem();
    first->GetChain().AppendChain(c);
    for (kwChainNode* n = RunHead(c); n; n = n->next) first->Widen(*n);
    if (headCand) {
      kwObjNode* hn = holder(headCand);
      // c may bridge two items. If it fits between A and B of one chain, the split above has
      // already put B into a new item, and the merge gives A-c-B. If both candidates are still in
      // one item, joining would close the chain into a ring, so it is left out.
      if (hn && hn->GetItem() != first) {
        if (headCand->prev) {
          kwObjNode* made = nullptr;
          // Splitting behind the predecessor puts the candidate at the head of a new item, which
          // comes back through made.
          s = Split(hn, headCand->prev, true, true, &made);
          if (s != kStatusOk) return s;
          hn = made;
        }
        MergeItems(first, hn->GetItem());
      }
    }
    return kStatusOk;
  }
  if (headCand) {
    kwObjNode* hn = holder(headCand);
    // With only a follower found, c must become the head of an item, so whatever stands before the
    // candidate is cut off first.
    if (headCand->prev) {
      kwObjNode* made = nullptr;
      s = Split(hn, headCand->prev, true, true, &made);
      if (s != kStatusOk) return s;
      hn = made;
    }
    kwLineItem* item = hn->GetItem();
    item->GetChain().PrependChain(c);
    for (kwChainNode* n = RunHead(c); n; n = n->next) item->Widen(*n);
    return kStatusOk;
  }
  // No neighbour fits, so c starts an item of its own at the end of the list.
  return AddChain(c);
}
