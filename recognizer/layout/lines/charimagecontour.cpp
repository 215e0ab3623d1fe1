// The character image filled back from traced contours: every ring edge
// crosses the rows it spans once; the crossings of a row, sorted, are its
// ink edges. Holes are the contours' inner contours and add their own.
#include <algorithm>
#include <cstdlib>

#include "recognizer/layout/lines/contour.h"
#include "recognizer/layout/lines/ringpoint.h"
#include "recognizer/recog/core/charimage.h"

namespace {

bool InsideRows(const kwCharImage& image, const kwContour& c) {
  return c.box.top >= image.firstRow && c.box.bottom <= image.firstRow + image.runs.RowCount();
}

// Two edges per row for every ring edge that goes down through it.
void CountEdges(const kwCharImage& image, const kwContour& c, int32_t* counts) {
  if (c.ring && InsideRows(image, c)) {
    const kwRingPoint* p = c.ring;
    do {
      const kwRingPoint* q = p->next;
      if (!q) break;
      for (int32_t r = p->y; r < q->y; ++r) counts[r - image.firstRow] += 2;
      p = q;
    } while (p != c.ring);
  }
  for (const kwContourList::Node* n = c.inner.First(); n; n = n->next)
    if (n->contour) CountEdges(image, *n->contour, counts);
}

// One crossing per row spanned: the column where the edge crosses the row's
// middle, rounded half up. The same for both directions of the edge, so
// that two contours that share a sloped edge (the two sides of a cut) part
// the pixels of every row without losing or doubling one.
void DrawEdge(kwCharImage& image, int32_t i, int32_t j, int32_t b, int32_t c) {
  if (i == b) return;
  const int64_t top = std::min(i, b), bottom = std::max(i, b);
  // x(y) = j + (c - j) (y - i) / (b - i); at y = r + 1/2 over the denominator 2 (b - i).
  int64_t den = 2 * int64_t{b - i};
  for (int64_t r = top; r < bottom; ++r) {
    int64_t num = 2 * int64_t{j} * (b - i) + int64_t{c - j} * (2 * r + 1 - 2 * i);
    int64_t d = den;
    if (d < 0) num = -num, d = -d;
    // floor(num / d + 1/2)
    const int64_t twice = 2 * num + d, over = 2 * d;
    const int64_t col = twice >= 0 ? twice / over : -((-twice + over - 1) / over);
    image.runs.InsertEdge(static_cast<int32_t>(r - image.firstRow), static_cast<int16_t>(col));
  }
}

void DrawContour(kwCharImage& image, const kwContour& c) {
  if (c.ring && InsideRows(image, c)) {
    const kwRingPoint* p = c.ring;
    do {
      const kwRingPoint* q = p->next;
      if (!q) break;
      DrawEdge(image, p->y, p->x, q->y, q->x);
      p = q;
    } while (p != c.ring);
  }
  for (const kwContourList::Node* n = c.inner.First(); n; n = n->next)
    if (n->contour) DrawContour(image, *n->contour);
}

// Rows top to bottom (exclusive) from the contours from..to of a list, or one contour.
Status Fill(kwCharImage& image, const kwContour* const* contours, int32_t n, int32_t top, int32_t bottom) {
  image.runs.Free();
  image.firstRow = static_cast<int16_t>(top);
  Status s = RowStatus(image.runs.AllocRows(bottom - top));
  if (s != kStatusOk) return s;
  const int32_t rows = image.runs.RowCount();
  auto* counts = static_cast<int32_t*>(PoolNew(sizeof(int32_t) * static_cast<size_t>(rows)));
  if (!counts) {
    image.runs.Free();
    return RecordError(kStatusNoMemory);
  }
  std::fill(counts, counts + rows, 0);
  for (int32_t k = 0; k < n; ++k) CountEdges(image, *contours[k], counts);
  for (int32_t r = 0; r < rows && s == kStatusOk; ++r) {
    if (counts[r] == 0) continue;
    if (counts[r] > 32767) s = RecordError(kStatusLimit);
    else if (image.runs.ResizeRow(r, counts[r]) != 0) s = RecordError(kStatusNoMemory);
  }
  PoolFree(counts);
  if (s != kStatusOk) {
    image.runs.Free();
    return s;
  }
  for (int32_t k = 0; k < n; ++k) DrawContour(image, *contours[k]);
  image.runs.DropEmptyRuns();
  return kStatusOk;
}

}  // namespace

Status kwCharImage::SetFromContour(const kwContour& contour) {
  const kwContour* one = &contour;
  return Fill(*this, &one, 1, contour.box.top, contour.box.bottom);
}

Status kwCharImage::SetFromContourList(const kwContourList& list) {
  runs.Free();
  const int32_t n = list.Count();
  if (n == 0) return kStatusOk;
  auto* contours = static_cast<const kwContour**>(PoolNew(sizeof(kwContour*) * static_cast<size_t>(n)));
  if (!contours) return RecordError(kStatusNoMemory);
  int32_t k = 0;
  int32_t top = INT16_MAX, bottom = INT16_MIN;
  for (const kwContourList::Node* node = list.First(); node; node = node->next) {
    if (!node->contour) continue;
    contours[k++] = node->contour;
    top = std::min<int32_t>(top, node->contour->box.top);
    bottom = std::max<int32_t>(bottom, node->contour->box.bottom);
  }
  Status s = k == 0 ? kStatusOk : Fill(*this, contours, k, top, bottom);
  PoolFree(contours);
  return s;
}
