// The members of a rectangle set in the set's order (top, left, bottom,
// right) in a randomized search tree whose every subtree records the rows and
// columns its members reach. A walk over the members that can meet a
// rectangle visits them in the set's order and passes over whole runs of
// others at once: a member far above is met only when it reaches down, and
// none is met after the first that starts below. The set's list stays what
// the members are; the set links and unlinks every member in both, and a
// member's edges change only while it is unlinked.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"

class kwRectIndex {
 public:
  kwRectIndex() = default;
  ~kwRectIndex() { Clear(); }
  kwRectIndex(const kwRectIndex&) = delete;
  kwRectIndex& operator=(const kwRectIndex&) = delete;

  // Holds the member under its present edges. False, nothing changed, when
  // no node can be had or a member with the same edges is held.
  bool Insert(kwRect* member);
  // Lets go of the member; false when it is not held.
  bool Erase(const kwRect* member);
  void Clear();
  int32_t Count() const { return count_; }
  // visit(kwRect& member) -> bool for each member, in the set's order, with
  // top < r.bottom, bottom > r.top, left < r.right and right > r.left: the
  // edges compared as they are, so that a member without area is met where a
  // walk over the whole list would meet it. Stops after a visit that returns
  // false.
  template <class F>
  void VisitMeeting(const kwRect& r, F&& visit) const {
    Walk(root_, r, visit);
  }
  // Adds the nodes' sizes.
  void MemoryUsage(int32_t* size, int32_t* heapSize) const;

 private:
  struct Node {
    kwRect* member;
    Node* child[2];
    uint32_t priority;
    int16_t top, bottom, left, right;              // the member's when linked
    int16_t minTop, maxBottom, minLeft, maxRight;  // over the subtree
  };
  static bool Before(const Node& a, const Node& b);
  static void Update(Node* n);
  // Keys before n's to *before, the others to *after.
  static void Split(Node* t, const Node& n, Node** before, Node** after);
  static Node* Merge(Node* before, Node* after);
  static Node* InsertAt(Node* t, Node* n);
  bool EraseByEdges(Node** link, const Node& key, const kwRect* member);
  bool EraseByMember(Node** link, const kwRect* member);
  void Unlink(Node** link);
  static void FreeTree(Node* n);
  static void AddUsage(const Node* n, int32_t* size, int32_t* heapSize);
  uint32_t NextPriority();

  // False once the walk is over: a visit asked to stop, or a member starts
  // at or below r's bottom.
  template <class F>
  static bool Walk(const Node* n, const kwRect& r, F& visit) {
    while (n) {
      if (n->minTop >= r.bottom || n->maxBottom <= r.top || n->minLeft >= r.right || n->maxRight <= r.left) return true;
      if (!Walk(n->child[0], r, visit)) return false;
      if (n->top >= r.bottom) return false;
      if (n->bottom > r.top && n->left < r.right && n->right > r.left && !visit(*n->member)) return false;
      n = n->child[1];
    }
    return true;
  }

  Node* root_ = nullptr;
  int32_t count_ = 0;
  uint32_t seed_ = 0x2545F491u;
};
