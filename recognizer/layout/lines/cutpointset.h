// Cut points of the character cutter: the contour points near one column
// of a character (every ring point within a window of columns around it,
// and a new point where an edge jumps over the whole window), with two end
// points below and above the character. The cut path from the point below
// to the one above is then searched between the contours (the layout
// analysis's cut-path search, within the window's half-width of the column)
// and recorded in a new record of the caller's item group.
#pragma once
#include <cstdint>

#include "recognizer/framework/itemgroup.h"
#include "recognizer/framework/status.h"
#include "recognizer/layout/lines/contour.h"
#include "recognizer/layout/lines/ringpoint.h"
#include "recognizer/layout/structure/cutpath.h"

// The contour classes as the cut-path search takes them.
struct kwContourPathTraits {
  using Point = kwRingPoint;
  using Contour = kwContour;
  using List = kwContourList;
  using Node = kwContourList::Node;
  static const Node* First(const List& list) { return list.First(); }
  static const Node* Next(const Node* node) { return node->next; }
  static Contour* ContourOf(const Node* node) { return node->contour; }
  static const List& Inner(const Contour& contour) { return contour.inner; }
  static Point* InsertAfter(Point* p, int16_t y, int16_t x) { return p->InsertAfter(y, x); }
};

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

  // The cut path between the contours from the end point below to the one
  // above, keeping within the half-width of the column: its straight moves
  // stored as segments in the record for the group (a free point of its
  // own at an end on no contour). -100, 9011, or 9019 when no path exists.
  Status FindCutPath(kwItemGroup& group, kwItemRec& record, kwContourList& contours, int16_t w);
  // The rating of a recorded cut.
  int16_t RateCut(const kwItemRec& record);
  const kwCutPathFinder<kwContourPathTraits>& PathFinder() const { return pathFinder_; }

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

  kwCutPathFinder<kwContourPathTraits> pathFinder_;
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
