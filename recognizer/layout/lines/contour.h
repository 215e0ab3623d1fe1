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
