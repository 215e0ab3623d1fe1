/*
 * Keeps a binary tree ordered by edges and heap-ordered by random priorities, so its expected
 * depth stays logarithmic whatever order members arrive in. Insertion descends to where the new
 * priority wins and splits the subtree there; erasing merges the two children into the freed
 * place. Changes below a node end in Update on the way back up, because walks prune by the ranges
 * held there. Nodes copy the edges when linked, so comparisons do not read the members again.
 */
#include "recognizer/framework/rectsetindex.h"

#include "recognizer/framework/pools.h"

bool kwRectIndex::Before(const Node& a, const Node& b) {
  if (a.top != b.top) return a.top < b.top;
  if (a.left != b.left) return a.left < b.left;
  if (a.bottom != b.bottom) return a.bottom < b.bottom;
  return a.right < b.right;
}

// The children's ranges are taken as they stand, so they must be right already: callers update
// from the bottom up.
void kwRectIndex::Update(Node* n) {
  n->minTop = n->top;
  n->maxBottom = n->bottom;
  n->minLeft = n->left;
  n->maxRight = n->right;
  for (const Node* c : n->child) {
    if (!c) continue;
    if (c->minTop < n->minTop) n->minTop = c->minTop;
    if (c->maxBottom > n->maxBottom) n->maxBottom = c->maxBottom;
    if (c->minLeft < n->minLeft) n->minLeft = c->minLeft;
    if (c->maxRight > n->maxRight) n->maxRight = c->maxRight;
  }
}

// T is passed by value, so its own child slot can receive the output of the recursion that reads
// it.
void kwRectIndex::Split(Node* t, const Node& n, Node** before, Node** after) {
  if (!t) {
    *before = *after = nullptr;
    return;
  }
  if (Before(*t, n)) {
    Split(t->child[1], n, &t->child[1], after);
    *before = t;
  } else {
    Split(t->child[0], n, before, &t->child[0]);
    *after = t;
  }
  Update(t);
}

// Every key in before must sort ahead of those in after. Priorities alone choose the root, and
// after wins a tie.
kwRectIndex::Node* kwRectIndex::Merge(Node* before, Node* after) {
  if (!before) return after;
  if (!after) return before;
  if (before->priority > after->priority) {
    before->child[1] = Merge(before->child[1], after);
    Update(before);
    return before;
  }
  after->child[0] = Merge(before, after->child[0]);
  Update(after);
  return after;
}

kwRectIndex::Node* kwRectIndex::InsertAt(Node* t, Node* n) {
  if (!t) return n;
  if (n->priority > t->priority) {
    Split(t, *n, &n->child[0], &n->child[1]);
    Update(n);
    return n;
  }
  Node*& side = t->child[Before(*t, *n) ? 1 : 0];
  side = InsertAt(side, n);
  Update(t);
  return t;
}

uint32_t kwRectIndex::NextPriority() {
  // These shifts map zero to zero; starting from a nonzero seed keeps the sequence from sticking
  // there.
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  return seed_;
}

bool kwRectIndex::Insert(kwRect* member) {
  if (!member) return false;
  Node key{};
  key.top = member->top;
  key.bottom = member->bottom;
  key.left = member->left;
  key.right = member->right;
  // Duplicates are settled before a node is taken, so both refusals leave the tree untouched.
  for (const Node* t = root_; t;) {
    bool before = Before(key, *t);
    if (!before && !Before(*t, key)) return false;  // the same edges
    t = t->child[before ? 0 : 1];
  }
  Node* n = static_cast<Node*>(PoolNew(sizeof(Node)));
  if (!n) return false;
  *n = key;
  n->member = member;
  n->child[0] = n->child[1] = nullptr;
  n->priority = NextPriority();
  Update(n);
  root_ = InsertAt(root_, n);
  ++count_;
  return true;
}

// Ranges above the link are stale until the erasing callers update them as they return.
void kwRectIndex::Unlink(Node** link) {
  Node* n = *link;
  *link = Merge(n->child[0], n->child[1]);
  PoolFree(n);
  --count_;
}

bool kwRectIndex::EraseByEdges(Node** link, const Node& key, const kwRect* member) {
  Node* t = *link;
  if (!t) return false;
  bool before = Before(key, *t);
  if (!before && !Before(*t, key)) {
    if (t->member != member) return false;
    Unlink(link);
    return true;
  }
  if (!EraseByEdges(&t->child[before ? 0 : 1], key, member)) return false;
  Update(t);
  return true;
}

// The node may hold older edges than the member, so order cannot guide this search and it may
// visit the whole tree.
bool kwRectIndex::EraseByMember(Node** link, const kwRect* member) {
  Node* t = *link;
  if (!t) return false;
  if (t->member == member) {
    Unlink(link);
    return true;
  }
  if (!EraseByMember(&t->child[0], member) && !EraseByMember(&t->child[1], member)) return false;
  Update(t);
  return true;
}

bool kwRectIndex::Erase(const kwRect* member) {
  if (!member || !root_) return false;
  Node key{};
  key.top = member->top;
  key.bottom = member->bottom;
  key.left = member->left;
  key.right = member->right;
  if (EraseByEdges(&root_, key, member)) return true;
  // Edges changed behind the set's back: found by the member itself.
  return EraseByMember(&root_, member);
}

void kwRectIndex::FreeTree(Node* n) {
  while (n) {
    FreeTree(n->child[0]);
    Node* next = n->child[1];
    PoolFree(n);
    n = next;
  }
}

void kwRectIndex::Clear() {
  FreeTree(root_);
  root_ = nullptr;
  count_ = 0;
}

void kwRectIndex::AddUsage(const Node* n, int32_t* size, int32_t* heapSize) {
  for (; n; n = n->child[1]) {
    AddUsage(n->child[0], size, heapSize);
    *size += static_cast<int32_t>(sizeof(Node));
    *heapSize += static_cast<int32_t>(PoolBlockSize(n));
  }
}

void kwRectIndex::MemoryUsage(int32_t* size, int32_t* heapSize) const { AddUsage(root_, size, heapSize); }
