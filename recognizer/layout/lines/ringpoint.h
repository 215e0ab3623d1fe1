// Ring points: the corner points of a contour's outline, a point with two
// links, each a block of the fixed-size point pool. A ring is closed when
// following next from any point comes back to it; while an outline is being
// traced its chain is open at both ends.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rect.h"

class kwRingPoint : public kwPoint {
 public:
  kwRingPoint(int16_t y0, int16_t x0) : kwPoint(y0, x0) {}
  ~kwRingPoint() override = default;
  kwRingPoint(const kwRingPoint&) = delete;
  kwRingPoint& operator=(const kwRingPoint&) = delete;

  // A new point from the point pool; null when it is exhausted.
  static kwRingPoint* Make(int16_t y, int16_t x);

  // A new point at (y, x) linked after (before) this one; null when the pool is exhausted.
  kwRingPoint* InsertAfter(int16_t y, int16_t x);
  kwRingPoint* InsertBefore(int16_t y, int16_t x);
  // Cuts this point's link to its successor and the other's to its
  // predecessor, then links the two.
  void LinkNext(kwRingPoint* other);
  // Cuts the link to the successor on both sides.
  void CutNext();
  // Leaves the ring, joining the neighbours; the links are cleared.
  void Unlink();
  // Whether the straight segment from this point toward the given one
  // starts on the ink side of the ring here (the side of the contour's area).
  bool IsInwardDirection(const kwRingPoint* toward) const;
  // Swaps next and previous of every point of the closed ring holding this one.
  void ReverseRing();

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept { PoolFree(block); }

  kwRingPoint* next = nullptr;
  kwRingPoint* previous = nullptr;
};

// Unlinks the point and destroys it.
void DeleteRingPoint(kwRingPoint* point);
// Destroys every point of the chain or ring that holds the point.
void DeleteRingChain(kwRingPoint* point);
