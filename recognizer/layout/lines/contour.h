// Contours and contour lists: a traced outline as a closed ring of corner
// points with its chain of extreme-point nodes, bounding box, signed area
// (outer contours positive, holes negative), kind and the contours inside
// it. A contour owns its ring, its nodes and its inner contours; contours,
// list nodes and nodes are blocks of the BBO pool, ring points of the point
// pool.
#pragma once
#include <cstdint>

#include "recognizer/framework/memobject.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"
#include "recognizer/layout/lines/contournode.h"
#include "recognizer/layout/lines/ringpoint.h"

class kwCharImage;
class kwContour;

// Contour kinds.
constexpr int16_t kContourUnbuilt = -1;
constexpr int16_t kContourOuter = 1;
constexpr int16_t kContourHole = 2;
constexpr int16_t kContourNeither = 3;

class kwContourList : public kwMemObject {
 public:
  struct Node {
    Node* next;
    Node* previous;
    kwContour* contour;
  };
  kwContourList() = default;
  // Destroys every contour, then frees the nodes.
  ~kwContourList() override;
  kwContourList(const kwContourList&) = delete;
  kwContourList& operator=(const kwContourList&) = delete;

  // A node at the tail: -100, 9011 out of memory.
  Status Append(kwContour* contour);
  // A new empty contour at the tail: -100, 9011 when either allocation fails.
  Status AppendNew();
  // Moves the other's nodes, in order, to the tail; the other is left empty.
  void TakeAll(kwContourList& other);
  // Unlinks and frees the node; its contour stays alive.
  void RemoveNode(Node* node);
  // The node holding the contour, or none.
  Node* Find(const kwContour* contour) const;
  // Unlinks and frees the node of the contour, if any; the contour stays alive.
  void Remove(const kwContour* contour) { RemoveNode(Find(contour)); }
  // Frees every node; the contours stay alive.
  void FreeNodes();
  // The image's contours traced into this list (mode 0): the trace's status.
  Status TraceCharImage(const kwCharImage& image);

  Node* First() const { return first_; }
  Node* Last() const { return last_; }
  int32_t Count() const;
  bool IsEmpty() const { return first_ == nullptr; }

  static void* operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().bboPool); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  Node* first_ = nullptr;
  Node* last_ = nullptr;
};

class kwContour {
 public:
  kwContour() = default;
  // Gives back the ring (a chain too), the node chain and the inner contours.
  ~kwContour();
  kwContour(const kwContour&) = delete;
  kwContour& operator=(const kwContour&) = delete;

  // Box, kind, start node, ring and area from a closed node chain; with a
  // positive mode the chain is smoothed first. -100, 9019 without a bottom node.
  Status BuildFromNodes(kwContourNode* start, int16_t mode);
  // A new node chain for the ring from the start point, then the build from
  // it in the mode; copies of ring points may be inserted where edges double
  // back or reverse both directions at once. -100, 9011, 9019 when no start
  // gives a consistent chain, or the build's failure.
  Status RebuildNodes(kwRingPoint* start, int16_t mode);
  // Cuts the contour along the segment from p to q (both on its ring) into
  // itself and n, placing both in the hierarchy under the owner list.
  // -100, 9011, or the status of a rebuild.
  Status SplitAt(kwContourList& owner, kwRingPoint* p, kwRingPoint* q, kwContour* n);
  // Bridges d into this contour along the segment p-q (p on this ring, q on
  // d's); d is left without ring and nodes for the caller to destroy. -100,
  // 9011, 9013 when the two are neither siblings nor parent and hole, or the
  // status of the rebuild.
  Status JoinWith(kwContourList& owner, kwRingPoint* p, kwContour* d, kwRingPoint* q);
  // The list that holds this contour: its parent's inner list, or the owner list.
  kwContourList& HoldingList(kwContourList& owner) { return parent ? parent->inner : owner; }
  // Whether the point lies inside the ring by the winding rule.
  bool Encloses(const kwPoint& point) const;

  // The area with the net areas of the inner contours, recursively.
  int32_t GetNetArea() const;
  // Twice the signed area of the ring, halved toward zero.
  static int32_t RingArea(const kwRingPoint* ring);

  static void* operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().bboPool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }

  int32_t area = 0;
  int16_t kind = kContourUnbuilt;
  kwRect box;
  kwContourList inner;
  kwRingPoint* ring = nullptr;
  kwContourNode* nodes = nullptr;
  kwContour* parent = nullptr;
};
