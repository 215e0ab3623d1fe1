// Cut segments as the segment lists hold them, and the lists: a segment
// joins two ends, each a contour with one of its ring points or no contour
// and a free point of the segment's own, under the owner list of the
// picture's top-level contours. The contour code applies them; the lists
// only hold, compare by reference, apply in order and destroy them.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"

class kwContour;
class kwContourList;
class kwRingPoint;
class kwSegmentList;

class kwSegment {
 public:
  kwSegment() = default;
  // Destroys the free points the segment owns (in the contour code's class).
  virtual ~kwSegment() = default;
  kwSegment(const kwSegment&) = delete;
  kwSegment& operator=(const kwSegment&) = delete;
  // Applies the segment to its contours, keeping the other segments of the
  // shared list pointing at the right contours and points.
  virtual Status Apply(kwSegmentList* shared) {
    (void)shared;
    return kStatusOk;
  }
  // Owner list, both contours and both points the same objects.
  bool SameReferences(const kwSegment& o) const {
    return owner == o.owner && firstContour == o.firstContour && firstPoint == o.firstPoint &&
           secondContour == o.secondContour && secondPoint == o.secondPoint;
  }

  // 0 until applied; every later application only counts.
  int16_t useCount = 0;
  kwContourList* owner = nullptr;
  kwContour* firstContour = nullptr;
  kwRingPoint* firstPoint = nullptr;
  kwContour* secondContour = nullptr;
  kwRingPoint* secondPoint = nullptr;
};

class kwSegmentList {
 public:
  struct Node {
    Node* next;
    Node* previous;
    kwSegment* segment;
  };
  kwSegmentList() = default;
  ~kwSegmentList() { RemoveAll(); }
  kwSegmentList(const kwSegmentList&) = delete;
  kwSegmentList& operator=(const kwSegmentList&) = delete;
  // Links a node at the tail: -100, 9011 when no node can be had.
  Status Append(kwSegment* segment);
  // Unlinks and frees the node; the segment stays.
  void DeleteNode(Node* node);
  // Unlinks the segment's node and destroys node and segment.
  void RemoveSegment(kwSegment* segment);
  // The first segment with the same five references, or none.
  kwSegment* FindEqual(const kwSegment& segment) const;
  // Every node goes; the segments stay.
  void RemoveAll();
  // Every node and every segment goes.
  void DeleteAll();
  // Applies every segment in order with the shared list; the first status other than -100 ends it.
  Status ForEachApply(kwSegmentList* shared);
  Node* First() const { return first_; }
  Node* Last() const { return last_; }
  static Node* Next(const Node* node) { return node ? node->next : nullptr; }
  static kwSegment* SegmentOf(const Node* node) { return node ? node->segment : nullptr; }
  int32_t Count() const;

  static void* operator new(size_t size, Pool* pool) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, Pool*) noexcept;

 private:
  Node* first_ = nullptr;
  Node* last_ = nullptr;
};
