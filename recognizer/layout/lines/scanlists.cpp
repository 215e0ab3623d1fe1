/*
 * Converts contour rings and their nested holes into an ascending list of crossing rows for each
 * column. Build walks the rings twice: the first walk counts crossings so that each column can be
 * allocated at its size, the second computes the rows and inserts them in order. Both walks must
 * accept the same contours and edges, since the counts bound the inserts. Equal neighbours are
 * removed last, which relies on the sorted order.
 */
#include "recognizer/layout/lines/scanlists.h"

#include <cstdlib>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/lines/contour.h"

void kwPolygonScanLists::Clear() {
  origin_ = 0;
  lineCount_ = 0;
  counts_ = nullptr;
  filled_ = nullptr;
  lines_ = nullptr;
}

void kwPolygonScanLists::Free() {
  if (lines_) {
    for (int32_t c = 0; c < lineCount_; ++c) PoolFree(lines_[c]);
  }
  PoolFree(lines_);
  PoolFree(counts_);
  PoolFree(filled_);
  Clear();
}

int16_t kwPolygonScanLists::CrossingCount(int32_t column) const {
  if (!counts_ || column < 0 || column >= lineCount_) return 0;
  return counts_[column];
}

// A contour that fails this test adds no crossings itself, but both walks still descend into its
// inner contours.
bool kwPolygonScanLists::InExtent(const kwContour& contour) const {
  return contour.box.left >= origin_ && contour.box.right <= origin_ + lineCount_;
}

Status kwPolygonScanLists::Build(kwContourList& contours) {
  Free();
  if (contours.IsEmpty()) return kStatusOk;
  int32_t lo = 32767, hi = -32768;
  for (const kwContourList::Node* n = contours.First(); n; n = n->next) {
    if (n->contour->box.left < lo) lo = n->contour->box.left;
    if (n->contour->box.right > hi) hi = n->contour->box.right;
  }
  if (hi - lo <= 0) return RecordError(kStatusLimit);
  Pool* pool = PoolGlobals().bboPool;
  const size_t columns = static_cast<size_t>(hi - lo);
  counts_ = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * columns, 0, pool));
  filled_ = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * columns, 0, pool));
  lines_ = static_cast<int16_t**>(PoolAlloc(sizeof(int16_t*) * columns, 0, pool));
  if (!counts_ || !filled_ || !lines_) {
    PoolFree(counts_);
    PoolFree(filled_);
    PoolFree(lines_);
    Clear();
    return RecordError(kStatusNoMemory);
  }
  origin_ = static_cast<int16_t>(lo);
  lineCount_ = static_cast<int16_t>(columns);
  // Every pointer must be null before the column allocations start, because Free walks all
  // lineCount_ entries even after a Build that failed midway.
  for (int32_t c = 0; c < lineCount_; ++c) {
    counts_[c] = 0;
    filled_[c] = 0;
    lines_[c] = nullptr;
  }
  for (const kwContourList::Node* n = contours.First(); n; n = n->next) CountEdgeCrossings(*n->contour);
  for (int32_t c = 0; c < lineCount_; ++c) {
    if (counts_[c] <= 0) continue;
    lines_[c] = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(counts_[c]), 0, pool));
    if (!lines_[c]) return RecordError(kStatusNoMemory);
    for (int16_t k = 0; k < counts_[c]; ++k) lines_[c][k] = 0;
  }
  for (const kwContourList::Node* n = contours.First(); n; n = n->next) AddEdgeCrossings(*n->contour);
  DropTouchingPairs();
  return kStatusOk;
}

void kwPolygonScanLists::CountEdgeCrossings(const kwContour& contour) {
  if (InExtent(contour) && contour.ring) {
    const kwRingPoint* p = contour.ring;
    do {
      const kwRingPoint* q = p->next;
      if (!q) break;
      // A closed ring crosses each column as often leftward as rightward.
      for (int32_t x = p->x; x < q->x; ++x) {
        // Counting only rightward edges, two at a time, covers the leftward return too: an edge
        // from x 0 to 4 adds 2 to columns 0 to 3. The cap keeps the sum within int16.
        const int32_t c = x - origin_;
        if (c >= 0 && c < lineCount_ && counts_[c] <= 32765) counts_[c] = static_cast<int16_t>(counts_[c] + 2);
      }
      p = q;
    } while (p != contour.ring);
  }
  for (const kwContourList::Node* n = contour.inner.First(); n; n = n->next) CountEdgeCrossings(*n->contour);
}

void kwPolygonScanLists::Insert(int32_t column, int16_t y) {
  const int32_t c = column - origin_;
  if (c < 0 || c >= lineCount_ || filled_[c] >= counts_[c]) return;
  int16_t* line = lines_[c];
  // The entries fill from the right end, kept ascending.
  int32_t start = counts_[c] - filled_[c] - 1;
  // With four slots holding _, 0, 3 in the last three, inserting 2 stops at the 0, shifts it one
  // slot left and gives 0, 2, 3.
  int32_t at = counts_[c] - 1;
  while (at > start && y < line[at]) --at;
  for (int32_t i = start; i < at; ++i) line[i] = line[i + 1];
  line[at] = y;
  ++filled_[c];
}

void kwPolygonScanLists::AddEdgeCrossings(const kwContour& contour) {
  if (InExtent(contour) && contour.ring) {
    const kwRingPoint* p = contour.ring;
    do {
      const kwRingPoint* q = p->next;
      if (!q) break;
      const int32_t x0 = p->x, y0 = p->y, x1 = q->x, y1 = q->y;
      if (x0 != x1) {
        const int32_t step = x1 < x0 ? -1 : 1;
        // Leftward the columns x0 - 1 down to x1, rightward x0 up to x1 - 1.
        int32_t x = x1 < x0 ? x0 - 1 : x0;
        const int32_t last = x1 < x0 ? x1 : x1 - 1;
        const int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
        const int32_t dir = y1 < y0 ? -1 : 1;
        // Half of dy samples the edge at the column's middle and half of dx rounds to the nearest
        // row. From (0, 0) to (4, 4), d starts at 4, so the columns get rows 1, 2, 3, 4.
        int32_t y = y0, d = (dy + dx) / 2;
        for (;; x += step) {
          if (y0 != y1) {
            while (d >= dx) {
              y += dir;
              d -= dx;
            }
          }
          Insert(x, static_cast<int16_t>(y));
          d += dy;
          if (x == last) break;
        }
      }
      p = q;
    } while (p != contour.ring);
  }
  for (const kwContourList::Node* n = contour.inner.First(); n; n = n->next) AddEdgeCrossings(*n->contour);
}

void kwPolygonScanLists::DropTouchingPairs() {
  for (int32_t c = 0; c < lineCount_; ++c) {
    int16_t* line = lines_[c];
    int32_t count = counts_[c];
    int32_t k = 0;
    while (k + 1 < count) {
      // After a removal k stays put, so that the entries now adjacent are compared as well: 0, 2,
      // 2, 4 becomes 0, 4. Removing two at a time keeps the count's parity, and so the alternation
      // of entering and leaving ink.
      if (line[k] == line[k + 1]) {
        for (int32_t i = k; i + 2 < count; ++i) line[i] = line[i + 2];
        count -= 2;
      } else {
        ++k;
      }
    }
    counts_[c] = static_cast<int16_t>(count);
  }
}
