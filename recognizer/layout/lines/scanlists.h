// Polygon scan lists: a character's traced contours scan-converted by
// columns. Every column of the contours' horizontal extent keeps the
// ascending y positions where contour edges cross it; holes are included,
// so the crossings of a column alternate between entering and leaving ink.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class kwContour;
class kwContourList;

class kwPolygonScanLists {
 public:
  kwPolygonScanLists() { Clear(); }
  ~kwPolygonScanLists() { Free(); }
  kwPolygonScanLists(const kwPolygonScanLists&) = delete;
  kwPolygonScanLists& operator=(const kwPolygonScanLists&) = delete;

  // Everything empty; the arrays are forgotten, not freed.
  void Clear();
  // Frees every column array, the lines and the counts; no columns.
  void Free();
  // The columns of the list's top-level contours, from the smallest left
  // edge to the largest right edge: -100 (also for an empty list), 9020
  // when the contours have no horizontal extent, 9011 out of memory (what
  // was made stays until Free).
  Status Build(kwContourList& contours);

  int16_t Origin() const { return origin_; }
  int16_t LineCount() const { return lineCount_; }
  // Crossings on the column (0 outside the columns).
  int16_t CrossingCount(int32_t column) const;
  // The k-th crossing y of the column, ascending (below the count).
  int16_t CrossingAt(int32_t column, int32_t k) const { return lines_[column][k]; }

 private:
  void CountEdgeCrossings(const kwContour& contour);
  void AddEdgeCrossings(const kwContour& contour);
  void Insert(int32_t column, int16_t y);
  void DropTouchingPairs();
  bool InExtent(const kwContour& contour) const;

  int16_t origin_ = 0;
  int16_t lineCount_ = 0;
  int16_t* counts_ = nullptr;
  // Entries filled so far per column while crossings are added.
  int16_t* filled_ = nullptr;
  int16_t** lines_ = nullptr;
};
