/*
 * Copies, transposes and measures images kept as rows of ink edges. A row's index in runs plus
 * firstRow is its page row, so the methods that rebuild runs set firstRow with it. Copying and
 * transposing first make the rows with AllocRows, then give a row its room with ResizeRow, then
 * store the edges with SetEdge. They refuse the image itself as source, because their own rows are
 * remade before the source's are read. GetRunBox supplies the box where the caller gives none.
 */
#include "recognizer/recog/core/charimage.h"

#include <algorithm>

#include "recognizer/framework/wrap16.h"

kwRect kwCharImage::GetRunBox() const {
  int32_t top = -1, bottom = -1, left = INT16_MAX, right = INT16_MIN;
  for (int32_t r = 0; r < runs.RowCount(); ++r) {
    // Edges count in pairs here; clearing the lowest bit leaves out a last start that has no end,
    // so 5 edges are read as 4.
    const int32_t n = runs.EdgeCount(r) & ~1;
    if (n == 0) continue;
    if (top < 0) top = r;
    bottom = r + 1;
    // Edges ascend within a row, so its first and last edge are enough to widen the box.
    left = std::min<int32_t>(left, runs.EdgeAt(r, 0));
    right = std::max<int32_t>(right, runs.EdgeAt(r, n - 1));
  }
  if (top < 0) return kwRect(firstRow, firstRow, 0, 0);
  return kwRect(Wrap16(firstRow + top), Wrap16(firstRow + bottom), static_cast<int16_t>(left),
                static_cast<int16_t>(right));
}

Status kwCharImage::CopyRunsFrom(const kwCharImage& source, const kwRect* given) {
  if (&source == this) return RecordError(kStatusNotFound);
  const kwRect box = given ? *given : source.GetRunBox();
  const int32_t rows = box.bottom - box.top;
  // An image without runs has a box of no height and ends here, before the target is touched. The
  // upper limit matters since edges of 16 bits can lie further apart: top -20000 and bottom 20000
  // make 40000 rows.
  if (rows <= 0 || rows > 32767 || box.right <= box.left) return RecordError(kStatusLimit);
  if (runs.AllocRows(rows) != 0) return RecordError(kStatusNoMemory);
  firstRow = box.top;
  for (int32_t r = 0; r < rows; ++r) {
    // The box may reach beyond the source: top 9 over a first row of 10 asks for row -1. This
    // relies on EdgeCount giving 0 for such a row, which then stays empty.
    const int32_t from = box.top + r - source.firstRow;
    const int32_t n = source.runs.EdgeCount(from) & ~1;
    // The runs cut to the box's columns.
    int32_t kept = 0;
    // Counted before storing, so that the row is sized once and exactly: {5, 9, 12, 20} cut to
    // columns 7 to 15 keeps 4 edges, {7, 9, 12, 15}.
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
      // The same test as in the count above, so k ends at kept and stays within the row.
      if (x0 >= x1) continue;
      runs.SetEdge(r, k++, static_cast<int16_t>(x0));
      runs.SetEdge(r, k++, static_cast<int16_t>(x1));
    }
  }
  return kStatusOk;
}

Status RowStatus(int32_t answer) {
  if (answer == 0) return kStatusOk;
  if (answer == -2) return RecordError(kStatusLimit);
  if (answer == -1) return RecordError(kStatusNoMemory);
  return RecordError(kStatusNotFound);
}

Status kwCharImage::GetRows(const int16_t* const** rows, const int16_t** counts, int16_t* rowCount) const {
  // Row pointers and counts laid out by the run rows; an image without rows gives nulls.
  static_assert(sizeof(int16_t*) == sizeof(const int16_t*));
  *rowCount = runs.RowCount();
  *rows = runs.RowTable();
  *counts = runs.CountTable();
  return kStatusOk;
}

Status kwCharImage::CopyFrom(const kwCharImage& source) {
  if (&source == this) return RecordError(kStatusNotFound);
  const int32_t n = source.runs.RowCount();
  Status s = RowStatus(runs.AllocRows(n));
  if (s != kStatusOk) return s;
  firstRow = source.firstRow;
  for (int32_t r = 0; r < n; ++r) {
    // The count is taken as it is, an unpaired last edge included, unlike in CopyRunsFrom.
    const int32_t count = source.runs.EdgeCount(r);
    if (count == 0) continue;
    s = RowStatus(runs.ResizeRow(r, count));
    if (s != kStatusOk) return s;
    for (int32_t i = 0; i < count; ++i) runs.SetEdge(r, i, source.runs.EdgeAt(r, i));
  }
  return kStatusOk;
}

Status kwCharImage::SetFromRuns(const uint8_t* bits, int32_t rows, int32_t bytesPerRow) {
  // Emptied before the arguments are checked, so a refused bitmap leaves no rows of an earlier
  // image behind.
  runs.Free();
  firstRow = 0;
  if (!bits || rows <= 0) return RecordError(kStatusLimit);
  return RowStatus(runs.FromBitmap(bits, rows, bytesPerRow));
}

Status kwCharImage::SetTransposed(const kwCharImage& source, const kwRect* given) {
  if (&source == this) return RecordError(kStatusNotFound);
  const kwRect box = given ? *given : source.GetRunBox();
  const int32_t left = box.left;
  const int32_t columns = int32_t{box.right} - left;
  Status s = RowStatus(runs.AllocRows(columns));
  if (s != kStatusOk) return s;
  firstRow = box.left;
  // Per column: the edges counted, then the next edge to store, and whether it is inside ink.
  auto* work = static_cast<int32_t*>(PoolNew(sizeof(int32_t) * 2 * static_cast<size_t>(columns)));
  if (!work) {
    runs.Free();
    return RecordError(kStatusNoMemory);
  }
  int32_t* counts = work;
  int32_t* inside = work + columns;
  const int32_t rows = source.runs.RowCount();
  const int32_t end = source.firstRow + rows;
  // The first pass counts the edges of the columns, the second stores them. The work array is
  // zeroed before both, so counts serves first as a total and then as the next free index.
  for (int pass = 0; pass < 2; ++pass) {
    std::fill(work, work + 2 * columns, 0);
    auto change = [&](int32_t k, int32_t page) {
      if (pass == 1) runs.SetEdge(k, counts[k], static_cast<int16_t>(page));
      ++counts[k];
    };
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t n = source.runs.EdgeCount(r) & ~1;
      int32_t at = 0;
      bool ink = false;
      for (int32_t k = 0; k < columns; ++k) {
        // Moves past the edges up to this column, turning ink on or off at each. Edges left of the
        // box are used up at k = 0, so a run that begins before the box is still seen as ink.
        while (at < n && source.runs.EdgeAt(r, at) <= left + k) {
          ink = !ink;
          ++at;
        }
        // An edge arises where a column differs from the row above. Rows without runs go through
        // here too, as they close the columns that were in ink.
        if ((inside[k] != 0) != ink) {
          change(k, source.firstRow + r);
          inside[k] = ink ? 1 : 0;
        }
      }
    }
    for (int32_t k = 0; k < columns; ++k)
      if (inside[k]) change(k, end);
    if (pass == 1) break;
    for (int32_t k = 0; k < columns; ++k) {
      if (counts[k] == 0) continue;
      if (counts[k] > 32767 || runs.ResizeRow(k, counts[k]) != 0) {
        PoolFree(work);
        runs.Free();
        return RecordError(counts[k] > 32767 ? kStatusLimit : kStatusNoMemory);
      }
    }
  }
  PoolFree(work);
  return kStatusOk;
}

// Left and right write an entry for every row of the image, whatever rows the box spans, and don't
// cut to its columns. Top and bottom write one per box column, and their values are row indexes
// within the image, not page rows.
void kwCharImage::GetProfile(int16_t* out, int16_t kind, const kwRect& box) const {
  const int32_t rows = runs.RowCount();
  const int32_t left = box.left;
  if (kind == kProfileLeft || kind == kProfileRight) {
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t n = runs.EdgeCount(r) & ~1;
      out[r] = n == 0 ? int16_t{-1}
                      : static_cast<int16_t>((kind == kProfileLeft ? runs.EdgeAt(r, 0) : runs.EdgeAt(r, n - 1)) - left);
    }
    return;
  }
  if (kind != kProfileTop && kind != kProfileBottom) return;
  const int32_t width = int32_t{box.right} - left;
  if (width <= 0) return;
  std::fill(out, out + width, int16_t{-1});
  // Top: rows painted from the last up, so the topmost wins; bottom: from the first down.
  for (int32_t i = 0; i < rows; ++i) {
    // Later rows overwrite earlier ones. With ink in rows 1 and 3 of a column, top paints 3 and
    // then 1, bottom 1 and then 3.
    const int32_t r = kind == kProfileTop ? rows - 1 - i : i;
    const int32_t n = runs.EdgeCount(r) & ~1;
    for (int32_t e = 0; e < n; e += 2) {
      // Cut to the box, since out has room for its width alone; a run wholly outside gives x0 >=
      // x1 and paints nothing.
      const int32_t x0 = std::max<int32_t>(runs.EdgeAt(r, e), box.left);
      const int32_t x1 = std::min<int32_t>(runs.EdgeAt(r, e + 1), box.right);
      for (int32_t x = x0; x < x1; ++x) out[x - left] = static_cast<int16_t>(r);
    }
  }
}
