// The image of a character or of any other blackboard object as the
// recognizers see it: a stack of rows from its first page row on, each row
// ascending page columns where ink starts (even entries) and ends (odd
// entries, exclusive). Filled from contours, from a packed 1-bit bitmap,
// from another image or as another image's transposed (column-wise) form.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/runrows.h"
#include "recognizer/framework/status.h"

class kwContour;
class kwContourList;

// Profile kinds of kwCharImage::GetProfile.
constexpr int16_t kProfileLeft = 0;
constexpr int16_t kProfileRight = 1;
constexpr int16_t kProfileTop = 2;
constexpr int16_t kProfileBottom = 3;

class kwCharImage {
 public:
  kwCharImage() = default;
  virtual ~kwCharImage() = default;
  kwCharImage(const kwCharImage&) = delete;
  kwCharImage& operator=(const kwCharImage&) = delete;
  int16_t GetFirstRow() const { return firstRow; }
  // The edge arrays, their counts and the row count; the image keeps them. -100.
  Status GetRows(const int16_t* const** rows, const int16_t** counts, int16_t* rowCount) const;
  // Done with what GetRows gave: nothing to do.
  void ReleaseRows(const int16_t* const*, const int16_t*) const {}

  // The page rows that hold runs (bottom exclusive), the smallest first edge
  // and the largest last edge; all at the first row for an image without runs.
  kwRect GetRunBox() const;
  // The box of the ink, bottom and right exclusive; an empty box at the first
  // row without ink.
  void GetInkBox(kwRect* box) const { *box = GetRunBox(); }
  // The source's runs over its run box, or over the box given (runs cut to
  // its columns): -100; 9011 out of memory; 9020 an empty or too large box;
  // 9005 the image itself as its source.
  Status CopyRunsFrom(const kwCharImage& source, const kwRect* box = nullptr);
  // A copy of the source's rows, first row and edges: -100, 9020 no rows,
  // 9011, 9005 the image itself.
  Status CopyFrom(const kwCharImage& source);
  // Rows of packed bits (most significant first, set is ink), first row 0; a
  // row ending in ink closes at 8 x bytesPerRow. -100, 9020 no rows or a row
  // wider than 32767, 9011.
  Status SetFromRuns(const uint8_t* bits, int32_t rows, int32_t bytesPerRow);
  // Row k becomes page column left + k of the source over the box's columns
  // (the source's ink box without one), its edges the page rows where ink
  // starts and ends there. -100, 9020 no columns, 9011, 9005 itself.
  Status SetTransposed(const kwCharImage& source, const kwRect* box = nullptr);
  // One profile into out, columns counted from the box's left: left and right
  // one value per row (first edge, last edge; -1 without ink), top and bottom
  // one per column of the box (topmost, bottommost row with ink; -1 none).
  // Another kind writes nothing.
  void GetProfile(int16_t* out, int16_t kind, const kwRect& box) const;
  // The rows of a traced contour and its holes, top to bottom (exclusive):
  // -100, 9020 a contour of no height, 9011.
  Status SetFromContour(const kwContour& contour);
  // The rows of every contour of the list; an empty list leaves no rows, -100.
  Status SetFromContourList(const kwContourList& list);

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

  int16_t firstRow = 0;
  kwRunRows runs;
};

// The row allocator's answer as a status: 0 -100, -2 9020, -1 9011, else 9005.
Status RowStatus(int32_t answer);
