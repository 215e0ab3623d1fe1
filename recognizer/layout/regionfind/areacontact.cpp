/*
 * Compares the rectangles of two areas pair by pair, stopping at the first pair that shares a
 * side; areas that overlap also count as touching.
 */
#include "recognizer/layout/regionfind/areacontact.h"

#include "recognizer/framework/areaops.h"

bool AreasShareSide(const kwRectSet& a, const kwRectSet& b) {
  for (int32_t i = 0; i < a.Count(); ++i)
    for (int32_t j = 0; j < b.Count(); ++j) {
      bool side = false, overlap = false;
      if (RectsAdjoin(*a.GetAt(i), *b.GetAt(j), a.IsInclusive(), b.IsInclusive(), &side, &overlap)) return true;
    }
  return false;
}

bool AreasTouch(const kwRectSet& a, const kwRectSet& b) { return !AreasDisjoint(a, b) || AreasShareSide(a, b); }
