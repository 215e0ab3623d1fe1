/*
 * Keeps segment pointers in a doubly linked list whose nodes come from bboPool; appending stores
 * the pointer and copies nothing. Freeing a node and destroying its segment are separate acts: the
 * list's destructor frees nodes only, so a segment is destroyed here only through RemoveSegment or
 * DeleteAll. An empty list has both ends null.
 */
#include "recognizer/framework/segmentlist.h"

void* kwSegmentList::operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
void kwSegmentList::operator delete(void* block) noexcept { PoolFree(block); }
void kwSegmentList::operator delete(void* block, Pool*) noexcept { PoolFree(block); }

Status kwSegmentList::Append(kwSegment* segment) {
  Node* n = static_cast<Node*>(PoolAlloc(sizeof(Node), 0, PoolGlobals().bboPool));
  if (!n) return kStatusNoMemory;
  n->next = nullptr;
  n->previous = last_;
  n->segment = segment;
  if (last_)
    last_->next = n;
  else
    first_ = n;
  last_ = n;
  return kStatusOk;
}

void kwSegmentList::DeleteNode(Node* node) {
  if (!node) return;
  if (node->previous)
    node->previous->next = node->next;
  else
    first_ = node->next;
  if (node->next)
    node->next->previous = node->previous;
  else
    last_ = node->previous;
  PoolFree(node);
}

void kwSegmentList::RemoveSegment(kwSegment* segment) {
  // Only the first node holding the segment goes, and returning at once keeps the loop from
  // reading next out of the freed node.
  for (Node* n = first_; n; n = n->next)
    if (n->segment == segment) {
      DeleteNode(n);
      PoolDelete(segment);
      return;
    }
}

kwSegment* kwSegmentList::FindEqual(const kwSegment& segment) const {
  for (Node* n = first_; n; n = n->next)
    if (n->segment && n->segment->SameReferences(segment)) return n->segment;
  return nullptr;
}

void kwSegmentList::RemoveAll() {
  for (Node* n = first_; n;) {
    Node* next = n->next;
    PoolFree(n);
    n = next;
  }
  first_ = last_ = nullptr;
}

void kwSegmentList::DeleteAll() {
  for (Node* n = first_; n; n = n->next) PoolDelete(n->segment);
  RemoveAll();
}

Status kwSegmentList::ForEachApply(kwSegmentList* shared) {
  // The next link is read after Apply returns, so nodes it appends to this list are reached too,
  // and the current node must survive the call.
  for (Node* n = first_; n; n = n->next) {
    Status s = n->segment->Apply(shared);
    if (s != kStatusOk) return s;
  }
  return kStatusOk;
}

int32_t kwSegmentList::Count() const {
  int32_t c = 0;
  for (Node* n = first_; n; n = n->next) ++c;
  return c;
}
