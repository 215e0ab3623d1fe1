// Cut segments applied to contours: a segment with one free end cuts a
// slit into a contour, one between two points of a contour cuts it in two,
// one between two contours bridges them into one. The other segments of the
// shared list are kept pointing at the right contours and points.
#pragma once
#include <cstdint>

#include "recognizer/framework/itemgroup.h"
#include "recognizer/framework/segmentlist.h"
#include "recognizer/layout/lines/contour.h"

class kwContourSegment : public kwSegment {
 public:
  kwContourSegment() = default;
  // Destroys the free points (the ends without contour).
  ~kwContourSegment() override;

  // A segment from the BBO pool. An end without contour is a free point the
  // segment takes over (the caller makes it, the segment frees it); MakeFree
  // makes that point itself. Null out of memory.
  static kwContourSegment* Make(kwContourList* owner, kwContour* c1, kwRingPoint* p1, kwContour* c2,
                                kwRingPoint* p2);
  static kwContourSegment* MakeFree(kwContourList* owner, kwContour* c1, kwRingPoint* p1, int16_t y, int16_t x);

  // -100, 9011, 9019, or the status of the contour operation.
  Status Apply(kwSegmentList* shared) override;
  // After a split: each end on the old contour refers to the new one when its point now belongs to it.
  void ReplaceContour(kwContour* old, kwContour* replacement);

  static void* operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().bboPool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
};

// Adds the segment to the record through the group's shared list: the
// group's list keeps it when it holds no equal one, else it is destroyed
// (the equal one serves). -100, or the record's failure (the segment is
// gone then unless the group's list took it).
Status AddSegmentToRecord(kwItemGroup& group, kwItemRec& record, kwContourSegment* segment);
