// The area type of the recognizer: rectangles in a sorted skip list with
// their bounding box, their number and two areas; the elementary operations.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/skiplist.h"

class kwRectSet : public kwSkipList {
 public:
  // Rectangles come from the pool of the most recent allocation at construction.
  explicit kwRectSet(int32_t maxLevel = 4, bool mostDerived = true)
      : kwRectSet(PoolGlobals().lastPool, maxLevel, mostDerived) {}
  ~kwRectSet() override;
  virtual void SizeInfo(int32_t* size, int32_t* heapSize) const;

  int16_t GetCount();
  // The member at the index; null outside 0 to count - 1.
  kwRect* GetAt(int32_t index) const;
  const kwRect& GetBoxRef() const { return box_; }
  void CopyBox(kwRect* out) const { *out = box_; }
  const kwRect& GetBox();
  int32_t BoxArea();
  int32_t SummedArea() const { return summedArea_; }
  int32_t StoredBoxArea() const { return boxArea_; }
  bool IsInclusive() const { return inclusive_ != 0; }
  void SetInclusive(bool on) { inclusive_ = on ? 1 : 0; }
  bool BoxValid() const { return boxValid_ != 0; }
  void SetBoxValid(bool on) { boxValid_ = on ? 1 : 0; }
  Pool* RectPool() const { return rectPool_; }
  int32_t Area(const kwRect& r) const;

  // The set takes the rectangle itself; an equal member leaves everything as it
  // was (the caller keeps it). -100; 9011 when no node can be had.
  Status Add(kwRect* rect);
  Status AddNew(int16_t top, int16_t bottom, int16_t left, int16_t right);
  Status AddEdges(int16_t top, int16_t bottom, int16_t left, int16_t right) { return AddNew(top, bottom, left, right); }
  Status AddCopy(const kwRect& rect) { return AddNew(rect.top, rect.bottom, rect.left, rect.right); }
  Status DeleteAt(int32_t index, bool recompute);
  // 9019 for none, an empty set or a rectangle that is not a member.
  Status Remove(kwRect* rect, bool recompute);
  Status RemoveAt(int32_t index, bool recompute);
  // Unlinks a member (destroying it when asked); count and areas are the caller's.
  bool DetachRect(kwRect* rect, bool destroy);
  Status RemoveAll();
  Status SetTop(kwRect* member, int16_t value);
  Status SetBottom(kwRect* member, int16_t value);
  Status SetLeft(kwRect* member, int16_t value);
  Status SetRight(kwRect* member, int16_t value);
  Status SetEdges(kwRect* member, int16_t top, int16_t bottom, int16_t left, int16_t right);
  void Recompute();
  void RecomputeBox();
  void ToExclusive();

  int16_t band[4] = {};

 private:
  // The pool is read before the list's own nodes are made.
  kwRectSet(Pool* rectPool, int32_t maxLevel, bool mostDerived);
  template <class F>
  Status Reshape(kwRect* member, F change);
  void EmptyBox();

  uint8_t inclusive_ = 0;
  Pool* rectPool_;
  uint8_t boxValid_ = 1;
  kwRect box_;
  int16_t count_ = 0;
  int32_t boxArea_ = 0;
  int32_t summedArea_ = 0;
};
