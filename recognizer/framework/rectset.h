// The area type of the recognizer: rectangles in a sorted skip list with
// their bounding box, their number and two areas; the elementary operations
// (rectset.cpp) and the set operations that treat it as an area
// (rectsetops.cpp). Beside the list the set keeps an index of the same
// members (rectsetindex.h) through which the set operations reach the
// members that meet a rectangle, in the list's order; a member's edges are
// changed through the set only, which unlinks it from both first.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/rectsetindex.h"
#include "recognizer/framework/skiplist.h"

class kwRectSet : public kwSkipList {
 public:
  // Rectangles come from the pool of the most recent allocation at construction.
  explicit kwRectSet(int32_t maxLevel = 4, bool mostDerived = true)
      : kwRectSet(PoolGlobals().lastPool, maxLevel, mostDerived) {}
  // A copy made by uniting the source's members in its order; a failed union
  // leaves what was copied so far.
  kwRectSet(const kwRectSet& source, int32_t maxLevel = 4, bool mostDerived = true);
  kwRectSet& operator=(const kwRectSet&) = delete;
  ~kwRectSet() override;
  virtual void SizeInfo(int32_t* size, int32_t* heapSize) const;

  int16_t GetCount();
  // The member at the index; null outside 0 to count - 1.
  kwRect* GetAt(int32_t index) const;
  const kwRect& GetBoxRef() const { return box_; }
  void CopyBox(kwRect* out) const { *out = box_; }
  // Replaces the stored box (validity as it was).
  void SetStoredBox(const kwRect& box) { box_ = box; }
  const kwRect& GetBox();
  int32_t BoxArea();
  // Summed in 64 bits: disjoint members can cover more than 32 bits hold.
  int64_t SummedArea() const { return summedArea_; }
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

  // Set operations. Union, subtraction, intersection and the overlap tests
  // read every rectangle with exclusive edges and count exclusive areas; a
  // rectangle without area (top not above bottom or left not left of right)
  // unites or subtracts nothing. 9011 when out of memory.
  Status UniteRect(const kwRect& rect);
  Status UniteSet(const kwRectSet& other);
  Status AssignRect(const kwRect& rect);
  Status AssignUnion(const kwRectSet& other);
  Status SubtractRect(const kwRect& rect);
  Status SubtractSet(const kwRectSet& other);
  Status IntersectRect(const kwRect& rect);
  Status IntersectSet(const kwRectSet& other);
  bool IntersectsRect(const kwRect& rect) const;
  bool IntersectsSet(const kwRectSet& other) const;
  // Merging and pair resolution honour the inclusive-edges flag.
  Status MergeAll(bool* changed);
  Status MergePair(int32_t i, int32_t j);
  // Bands y0..y1, y1..y2 (and y2..y3 with three bands) from band[]; columns
  // cols[2k]..cols[2k+1] for band k (band ends, exclusive).
  Status SplitPair(int32_t bands, kwRect* a, kwRect* b, const int32_t cols[6]);
  Status MergeVertical(bool* changed);
  Status Normalize();
  // Two overlapping members, a before b in order; 9019 for a pair in the other order.
  Status ResolveOverlap(kwRect* a, kwRect* b);
  // 9019 for a negative step.
  Status SnapToGrid(int16_t xStep, int16_t yStep);

  int16_t band[4] = {};
  // Links that join areas into a chain (an area and the parts split off it);
  // the set itself never follows them.
  kwRectSet* nextArea = nullptr;
  kwRectSet* prevArea = nullptr;

 private:
  // The pool is read before the list's own nodes are made.
  kwRectSet(Pool* rectPool, int32_t maxLevel, bool mostDerived);
  // Members come and go through Link and DetachRect, RemoveAll and the
  // destructor only, which keep the list and the index in step.
  using kwSkipList::Detach;
  using kwSkipList::Flush;
  using kwSkipList::Reset;
  // Links a member into the list and the index; false, both unchanged, when
  // an equal member is there or no node can be had.
  bool Link(kwRect* rect);
  template <class F>
  Status Reshape(kwRect* member, F change);
  void EmptyBox();
  // Empties the set as RemoveAll does but keeps the box area.
  void EmptyKeepingBoxArea();
  // Inserts a new member of the set's own: count + 1, its exclusive area added,
  // the box grown. False (the set unchanged) when the list cannot take it.
  bool Place(kwRect* rect);
  // Unlinks a member, changes it and links it again, areas untouched; 9011
  // (the member destroyed) when it cannot be linked again.
  template <class F>
  Status Relink(kwRect* member, F change);
  Status MergeAllPass(bool* changed);

  uint8_t inclusive_ = 0;
  Pool* rectPool_;
  uint8_t boxValid_ = 1;
  kwRect box_;
  int16_t count_ = 0;
  int32_t boxArea_ = 0;
  int64_t summedArea_ = 0;
  kwRectIndex index_;
};
