// Cut points of the character cutter: the contour points near one column
// of a character (every ring point within a window of columns around it,
// and a new point where an edge jumps over the whole window), with two end
// points below and above the character. The cheapest path through them is
// then searched and recorded in a new record of the caller's item group.
#pragma once
#include <cstdint>

#include "recognizer/framework/itemgroup.h"
#include "recognizer/framework/status.h"
#include "recognizer/layout/lines/ringpoint.h"

class kwContour;
class kwContourList;

class kwCutPointSet {
 public:
  static constexpr int16_t kMaxEntries = 60;
  struct Entry {
    kwContourList* list;
    kwContour* contour;  // none for the two end points
    kwRingPoint* point;
  };

  kwCutPointSet() { ReturnSelf(); }
  ~kwCutPointSet() { IgnoreObject(); }
  kwCutPointSet(const kwCutPointSet&) = delete;
  kwCutPointSet& operator=(const kwCutPointSet&) = delete;

  // Collects the points for column x with the half-width w, runs the path
  // search and records its result in a new record appended to the group:
  // -100, 9011 when the record or a point cannot be had, 9020 when more
  // than 60 entries would be needed, or the status of the append or search.
  Status Collect(kwItemGroup& group, kwContourList& contours, int16_t x, int16_t w);
  // The contour's points in the window and those of its inner contours.
  Status CollectContour(kwContourList& list, kwContour& contour, int16_t x);

  // The path search over the collected entries: the segments of the
  // cheapest path from the end point below to the one above, stored in the
  // record for the group. -100 or a failure status.
  Status FindCutPath(kwItemGroup& group, kwItemRec& record);
  // The rating of a recorded cut.
  int16_t RateCut(const kwItemRec& record);

  int16_t Count() const { return count_; }
  const Entry& EntryAt(int16_t i) const { return entries_[i]; }
  int16_t Top() const { return top_; }
  int16_t Bottom() const { return bottom_; }
  int16_t WindowLeft() const { return windowLeft_; }
  int16_t WindowRight() const { return windowRight_; }
  const kwRingPoint& Below() const { return below_; }
  const kwRingPoint& Above() const { return above_; }

 private:
  // The empty construction and destruction of the path-search part.
  void ReturnSelf() {}
  void IgnoreObject() {}

  Entry entries_[kMaxEntries] = {};
  int16_t count_ = 0;
  int16_t top_ = 32767;
  int16_t bottom_ = 0;
  int16_t windowLeft_ = 0;
  int16_t windowRight_ = 0;
  // The end points below and above the character, of no contour.
  kwRingPoint below_{0, 0};
  kwRingPoint above_{0, 0};
};
