/*
 * Finds the box around an image's runs and copies runs from one image to another, cut to a box.
 * Each row holds pairs of left and right edges, and row r of the list lies at firstRow + r.
 * Without a given box the copy takes the source's run box, so it starts at the first row with ink.
 */
#include "recognizer/standins/charimage.h"

#include <algorithm>

#include "recognizer/framework/wrap16.h"

kwRect kwCharImage::GetRunBox() const {
  int32_t top = -1, bottom = -1, left = INT16_MAX, right = INT16_MIN;
  for (int32_t r = 0; r < runs.RowCount(); ++r) {
    // Clearing the lowest bit drops an unpaired last edge: five edges count as four.
    const int32_t n = runs.EdgeCount(r) & ~1;
    if (n == 0) continue;
    if (top < 0) top = r;
    bottom = r + 1;
    left = std::min<int32_t>(left, runs.EdgeAt(r, 0));
    right = std::max<int32_t>(right, runs.EdgeAt(r, n - 1));
  }
  if (top < 0) return kwRect(firstRow, firstRow, 0, 0);
  return kwRect(Wrap16(firstRow + top), Wrap16(firstRow + bottom), static_cast<int16_t>(left),
                static_cast<int16_t>(right));
}

Status kwCharImage::CopyRunsFrom(const kwCharImage& source, const kwRect* given) {
  // The target's rows are allocated anew before the source is read, so an image cannot be its own
  // source.
  if (&source == this) return RecordError(kStatusNotFound);
  const kwRect box = given ? *given : source.GetRunBox();
  const int32_t rows = box.bottom - box.top;
  if (rows <= 0 || rows > 32767 || box.right <= box.left) return RecordError(kStatusLimit);
  if (runs.AllocRows(rows) != 0) return RecordError(kStatusNoMemory);
  firstRow = box.top;
  for (int32_t r = 0; r < rows; ++r) {
    // May lie outside the source, as -1 does for a box starting one row above it; such rows must
    // report no edges.
    const int32_t from = box.top + r - source.firstRow;
    const int32_t n = source.runs.EdgeCount(from) & ~1;
    // The runs cut to the box's columns.
    int32_t kept = 0;
    for (int32_t i = 0; i < n; i += 2)
      if (std::max<int32_t>(source.runs.EdgeAt(from, i), box.left) < std::min<int32_t>(source.runs.EdgeAt(from, i + 1), box.right))
        kept += 2;
    if (kept == 0) continue;
    if (runs.ResizeRow(r, kept) != 0) {
      runs.Free();
      return RecordError(kStatusNoMemory);
    }
    int32_t k = 0;
    for (int32_t i = 0; i < n; i += 2) {
      const int32_t x0 = std::max<int32_t>(source.runs.EdgeAt(from, i), box.left);
      const int32_t x1 = std::min<int32_t>(source.runs.EdgeAt(from, i + 1), box.right);
      if (x0 >= x1) continue;
      runs.SetEdge(r, k++, static_cast<int16_t>(x0));
      runs.SetEdge(r, k++, static_cast<int16_t>(x1));
    }
  }
  return kStatusOk;
}
