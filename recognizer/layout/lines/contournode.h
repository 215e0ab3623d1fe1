// Contour nodes: the chain of a contour's extreme points (leftmost,
// rightmost, topmost, bottommost, convex or concave), one class per kind,
// each node a block of the BBO pool on a ring point it does not own.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/ringpoint.h"

// Kinds: 0 left, 1 right, 2 left bay, 3 right bay, 4 top, 5 bottom, 6 top bay, 7 bottom bay.
enum : int16_t {
  kNodeLeft = 0,
  kNodeRight = 1,
  kNodeLeftBay = 2,
  kNodeRightBay = 3,
  kNodeTop = 4,
  kNodeBottom = 5,
  kNodeTopBay = 6,
  kNodeBottomBay = 7,
};

// The base of the nodes: the point alone; it answers kind -1.
class kwNodeBase {
 public:
  explicit kwNodeBase(kwRingPoint* point) : point_(point) {}
  virtual ~kwNodeBase() = default;
  kwNodeBase(const kwNodeBase&) = delete;
  kwNodeBase& operator=(const kwNodeBase&) = delete;
  virtual int16_t GetKind() const { return -1; }
  virtual kwRingPoint* GetPoint() const { return point_; }
  virtual bool IsXExtreme() const { return GetKind() >= 0 && GetKind() <= 3; }
  virtual bool IsYExtreme() const { return GetKind() >= 4 && GetKind() <= 7; }
  virtual bool IsConvex() const {
    int16_t k = GetKind();
    return k == 0 || k == 1 || k == 4 || k == 5;
  }
  virtual bool IsConcave() const {
    int16_t k = GetKind();
    return k == 2 || k == 3 || k == 6 || k == 7;
  }
  virtual void SetPoint(kwRingPoint* point) { point_ = point; }

 protected:
  kwRingPoint* point_;
};

class kwContourNode : public kwNodeBase {
 public:
  explicit kwContourNode(kwRingPoint* point) : kwNodeBase(point) {}
  ~kwContourNode() override = default;

  // A node of the kind on the point (a base node for a kind outside 0-7); null out of memory.
  static kwContourNode* Make(int16_t kind, kwRingPoint* point);

  // The smoothing test of the kind: whether this node and its successor
  // bound a step no deeper than largest that the allowances (allowance each
  // for this node's own segment and for the successor's) can remove; the
  // step's depth in depth. False in the base.
  virtual bool IsSmallStep(int32_t allowance, int32_t largest, int32_t* depth) const {
    (void)allowance, (void)largest, (void)depth;
    return false;
  }

  // Links the node between this one and its successor (predecessor).
  void InsertAfter(kwContourNode* node);
  void InsertBefore(kwContourNode* node);
  // Cuts this node's link to its successor and the other's to its
  // predecessor, then links the two.
  void LinkNext(kwContourNode* node);
  // Leaves the chain, joining the neighbours; the links are cleared.
  void Unlink();
  // Destroys every node of the chain holding this one, closed or open.
  void DeleteChain();
  // The chain of the reversed contour: a node of the opposite kind on each
  // point, linked in the reverse order; the old chain is destroyed. The new
  // node made for this one, or null out of memory (the old chain then stays).
  kwContourNode* CreateForKind();

  static void* operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().bboPool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }

  kwContourNode* next = nullptr;
  kwContourNode* previous = nullptr;
};

// The small-step test of an x-extreme (kinds 0 to 3) or y-extreme (4 to 7)
// node, in the frame of its kind.
bool IsSmallStepOf(const kwContourNode& node, int16_t kind, int32_t allowance, int32_t largest, int32_t* depth,
                   int32_t* ownAllowance = nullptr, int32_t* nextAllowance = nullptr);

template <int16_t Kind>
class kwKindNode final : public kwContourNode {
 public:
  explicit kwKindNode(kwRingPoint* point) : kwContourNode(point) {}
  int16_t GetKind() const override { return Kind; }
  bool IsSmallStep(int32_t allowance, int32_t largest, int32_t* depth) const override {
    return IsSmallStepOf(*this, Kind, allowance, largest, depth);
  }
};

using kwLeftNode = kwKindNode<kNodeLeft>;
using kwRightNode = kwKindNode<kNodeRight>;
using kwLeftBayNode = kwKindNode<kNodeLeftBay>;
using kwRightBayNode = kwKindNode<kNodeRightBay>;
using kwTopNode = kwKindNode<kNodeTop>;
using kwBottomNode = kwKindNode<kNodeBottom>;
using kwTopBayNode = kwKindNode<kNodeTopBay>;
using kwBottomBayNode = kwKindNode<kNodeBottomBay>;
