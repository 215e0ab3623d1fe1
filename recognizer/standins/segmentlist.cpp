/*
 * Keeps pointers to segments in a doubly linked list, with nodes from bboPool. The list does not
 * own the segments: RemoveAll, which the destructor also runs, frees only nodes, and DeleteAll
 * must be called to end the segments too.
 */
#include "recognizer/standins/segmentlist.h"

#include "recognizer/framework/pools.h"

bool kwSegment::SameCoordinates(const kwSegment& o) const {
  for (int i = 0; i < 5; ++i)
    if (v[i] != o.v[i]) return false;
  return true;
}

void* kwSegmentList::operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
void kwSegmentList::operator delete(void* block) noexcept { PoolFree(block); }
void kwSegmentList::operator delete(void* block, Pool*) noexcept { PoolFree(block); }

Status kwSegmentList::Append(kwSegment* segment) {
  Node* n = static_cast<Node*>(PoolAlloc(sizeof(Node), 0, PoolGlobals().bboPool));
  if (!n) return kStatusNoMemory;
  n->next = nullptr;
  n->previous = last_;
  n->segment = segment;
  // In an empty list last_ is null, and the new node becomes the head as well as the tail.
  if (last_)
    last_->next = n;
  else
    first_ = n;
  last_ = n;
  return kStatusOk;
}

kwSegment* kwSegmentList::FindEqual(const kwSegment& segment) const {
  // The search runs from the head, so of several equal segments the earliest is found; nodes
  // without a segment are passed over.
  for (Node* n = first_; n; n = n->next)
    if (n->segment && n->segment->SameCoordinates(segment)) return n->segment;
  return nullptr;
}

void kwSegmentList::RemoveAll() {
  for (Node* n = first_; n;) {
    // The link is read before the node that holds it is freed.
    Node* next = n->next;
    PoolFree(n);
    n = next;
  }
  first_ = last_ = nullptr;
}

void kwSegmentList::DeleteAll() {
  // The segments go first, while the nodes still lead to them.
  for (Node* n = first_; n; n = n->next) PoolDelete(n->segment);
  RemoveAll();
}

Status kwSegmentList::ForEachApply(kwSegmentList* argument) {
  for (Node* n = first_; n; n = n->next) {
    Status s = n->segment->Apply(argument);
    // Segments before the failing one have already been applied.
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

int32_t kwSegmentList::Count() const {
  int32_t c = 0;
  for (Node* n = first_; n; n = n->next) ++c;
  return c;
}
