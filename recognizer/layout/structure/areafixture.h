// Test fixture of the area algebra: the pixels an area covers, each member
// read by its area's edge convention, to judge the operations by.
#pragma once
#include <set>
#include <utility>

#include "recognizer/framework/rectset.h"

// (row, column) of every pixel.
using Cells = std::set<std::pair<int, int>>;

inline Cells CellsOf(const kwRectSet* a) {
  Cells out;
  if (!a) return out;
  const int e = a->IsInclusive() ? 1 : 0;
  for (int32_t i = 0; i < a->Count(); ++i) {
    const kwRect& r = *a->GetAt(i);
    for (int y = r.top; y < r.bottom + e; ++y)
      for (int x = r.left; x < r.right + e; ++x) out.insert({y, x});
  }
  return out;
}
inline Cells CellsOf(const kwRectSet& a) { return CellsOf(&a); }
