// Interim contour segments (five coordinates) and the segment list of the
// contour module, as the item records use them.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"

class kwSegmentList;

class kwSegment {
 public:
  kwSegment(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e) : v{a, b, c, d, e} {}
  virtual ~kwSegment() = default;
  // The contour-segment operation with its argument: -100 in the stand-in.
  virtual Status Apply(kwSegmentList*) { return kStatusOk; }
  bool SameCoordinates(const kwSegment& o) const;
  int16_t v[5];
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
  kwSegment* FindEqual(const kwSegment& segment) const;
  // Every node goes; the segments stay.
  void RemoveAll();
  // Every node and every segment goes.
  void DeleteAll();
  Status ForEachApply(kwSegmentList* argument);
  const Node* First() const { return first_; }
  int32_t Count() const;

  static void* operator new(size_t size, Pool* pool) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, Pool*) noexcept;

 private:
  Node* first_ = nullptr;
  Node* last_ = nullptr;
};
