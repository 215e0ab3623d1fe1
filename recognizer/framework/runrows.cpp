/*
 * Keeps the edges of each image row and builds them from a packed bitmap. AllocRows makes the two
 * tables, the counts are then filled in, AllocBlock lays out one block to fit them, and the edges
 * are written last. The storage form decides what is freed: in one block only row 0's pointer may
 * be freed, with a block per row every pointer, and in borrowed storage none. Growing a single row
 * turns the first form into the second.
 */
#include "recognizer/framework/runrows.h"

#include <bit>
#include <cstring>

#include "recognizer/framework/pools.h"

namespace {

void* Alloc(size_t bytes) { return PoolAlloc(bytes, 0, PoolGlobals().utilPool); }

// The transition bits of a row: each pixel XOR the one to its left, white
// left of the first.
void Transitions(const uint8_t* row, int32_t bytes, uint8_t* out) {
  unsigned left = 0;
  for (int32_t i = 0; i < bytes; ++i) {
    unsigned b = row[i];
    // 0x3C gives 0x3C ^ 0x1E = 0x22, bits for pixels 2 and 6: where the ink starts and the first
    // white after it. `left` brings in the last pixel of the byte before.
    out[i] = static_cast<uint8_t>(b ^ ((b >> 1) | (left << 7)));
    left = b & 1;
  }
}

}  // namespace

void kwRunRows::Init() {
  form_ = kOneBlock;
  rowCount_ = 0;
  edgeCounts_ = nullptr;
  rows_ = nullptr;
}

void kwRunRows::FreeRows() {
  if (!rows_) return;
  // The tables are the owner's own arrays, so the owner sees these zeros and nulls too.
  if (form_ == kBorrowed) {
    for (int32_t r = 0; r < rowCount_; ++r) {
      rows_[r] = nullptr;
      edgeCounts_[r] = 0;
    }
    return;
  }
  if (form_ == kOneBlock) {
    // Row 0 starts the common block.
    PoolFree(rows_[0]);
  } else {
    for (int32_t r = 0; r < rowCount_; ++r) PoolFree(rows_[r]);
  }
  for (int32_t r = 0; r < rowCount_; ++r) {
    rows_[r] = nullptr;
    edgeCounts_[r] = 0;
  }
  // All row pointers are null now, so either owned form can start again as one block.
  form_ = kOneBlock;
}

void kwRunRows::Free() {
  if (form_ == kBorrowed) {
    Init();
    return;
  }
  // Has to come before the tables go, since it finds the edges through them.
  FreeRows();
  PoolFree(rows_);
  PoolFree(edgeCounts_);
  Init();
}

void kwRunRows::Borrow(int32_t rows, int16_t* counts, int16_t** rowPointers) {
  Free();
  // The old rows are already freed here, so refused arguments leave an empty table.
  if (rows <= 0 || rows > 32767 || !counts || !rowPointers) return;
  form_ = kBorrowed;
  rowCount_ = static_cast<int16_t>(rows);
  edgeCounts_ = counts;
  rows_ = rowPointers;
}

int16_t kwRunRows::EdgeCount(int32_t row) const {
  if (row < 0 || row >= rowCount_) return 0;
  return edgeCounts_[row];
}

// Also null for an existing row that has no storage yet, as after AllocRows.
const int16_t* kwRunRows::Row(int32_t row) const {
  if (row < 0 || row >= rowCount_) return nullptr;
  return rows_[row];
}

int16_t kwRunRows::EdgeAt(int32_t row, int32_t index) const {
  if (row < 0 || row >= rowCount_ || index < 0 || index >= edgeCounts_[row] || !rows_[row]) return 0;
  return rows_[row][index];
}

void kwRunRows::SetEdge(int32_t row, int32_t index, int16_t value) {
  if (row < 0 || row >= rowCount_ || index < 0 || index >= edgeCounts_[row] || !rows_[row]) return;
  rows_[row][index] = value;
}

int32_t kwRunRows::AllocRows(int32_t rows) {
  // Refused before anything is freed, so -2 keeps the old rows, while -1 further down has lost
  // them.
  if (rows <= 0 || rows > 32767) return -2;
  Free();
  auto* counts = static_cast<int16_t*>(Alloc(sizeof(int16_t) * static_cast<size_t>(rows)));
  auto* table = static_cast<int16_t**>(Alloc(sizeof(int16_t*) * static_cast<size_t>(rows)));
  if (!counts || !table) {
    PoolFree(counts);
    PoolFree(table);
    return -1;
  }
  std::memset(counts, 0, sizeof(int16_t) * static_cast<size_t>(rows));
  std::memset(table, 0, sizeof(int16_t*) * static_cast<size_t>(rows));
  edgeCounts_ = counts;
  rows_ = table;
  rowCount_ = static_cast<int16_t>(rows);
  form_ = kOneBlock;
  return 0;
}

int32_t kwRunRows::AllocBlock() {
  if (!rows_ || form_ == kBorrowed) return -1;
  // The counts survive freeing the old edges.
  size_t total = 0;
  for (int32_t r = 0; r < rowCount_; ++r) total += static_cast<size_t>(edgeCounts_[r]);
  // The new block is taken before the old edges are freed, so a failure leaves the rows as they
  // were. Old edges are not copied; the new ones start at zero.
  auto* block = static_cast<int16_t*>(Alloc(total * sizeof(int16_t)));
  if (!block) return -1;
  std::memset(block, 0, total * sizeof(int16_t));
  if (form_ == kOneBlock)
    PoolFree(rows_[0]);
  else
    for (int32_t r = 0; r < rowCount_; ++r) PoolFree(rows_[r]);
  // Counts 2, 0, 4 put the rows at 0, 2 and 2: a row without edges shares its address with the
  // next one.
  size_t at = 0;
  for (int32_t r = 0; r < rowCount_; ++r) {
    rows_[r] = block + at;
    at += static_cast<size_t>(edgeCounts_[r]);
  }
  form_ = kOneBlock;
  return 0;
}

int32_t kwRunRows::ResizeRow(int32_t row, int32_t n) {
  if (row < 0 || row >= rowCount_ || n < 0 || n > 32767) return -2;
  // Shrinking only lowers the count and leaves the storage alone, which is why it also works on
  // borrowed rows.
  if (edgeCounts_[row] >= n) {
    edgeCounts_[row] = static_cast<int16_t>(n);
    return 0;
  }
  if (form_ == kBorrowed) return -2;
  auto* fresh = static_cast<int16_t*>(Alloc(sizeof(int16_t) * static_cast<size_t>(n)));
  if (!fresh) return -1;
  std::memset(fresh, 0, sizeof(int16_t) * static_cast<size_t>(n));
  // A row inside the common block cannot be freed or replaced alone, so the block is split up.
  // With no block yet there is nothing to move.
  if (form_ == kOneBlock && rows_[0]) {
    // Every other row moves into a block of its own first.
    int16_t* common = rows_[0];
    int16_t** copies = static_cast<int16_t**>(Alloc(sizeof(int16_t*) * static_cast<size_t>(rowCount_)));
    bool ok = copies != nullptr;
    for (int32_t r = 0; ok && r < rowCount_; ++r) {
      copies[r] = nullptr;
      // The resized row takes `fresh` instead, and a row without edges keeps a null pointer.
      if (r == row || edgeCounts_[r] == 0) continue;
      copies[r] = static_cast<int16_t*>(Alloc(sizeof(int16_t) * static_cast<size_t>(edgeCounts_[r])));
      if (!copies[r]) {
        ok = false;
        for (int32_t k = 0; k < r; ++k) PoolFree(copies[k]);
      } else {
        std::memcpy(copies[r], rows_[r], sizeof(int16_t) * static_cast<size_t>(edgeCounts_[r]));
      }
    }
    if (!ok) {
      PoolFree(copies);
      PoolFree(fresh);
      return -1;
    }
    // The row table changes only after every copy has succeeded; until then a failure can free the
    // copies and leave the old block in use.
    for (int32_t r = 0; r < rowCount_; ++r) rows_[r] = copies[r];
    PoolFree(copies);
    PoolFree(common);
  } else if (form_ == kBlockPerRow) {
    PoolFree(rows_[row]);
  }
  form_ = kBlockPerRow;
  rows_[row] = fresh;
  edgeCounts_[row] = static_cast<int16_t>(n);
  return 0;
}

// The row must be ascending. Putting 9 into 3, 7, 12 drops the 3, moves the 7 down and stops at
// 12, giving 7, 9, 12.
void kwRunRows::InsertEdge(int32_t row, int16_t value) {
  if (row < 0 || row >= rowCount_ || !rows_[row]) return;
  int16_t* e = rows_[row];
  int32_t n = edgeCounts_[row];
  if (n <= 0) return;
  int32_t i = 1;
  while (i < n && e[i] < value) {
    e[i - 1] = e[i];
    ++i;
  }
  e[i - 1] = value;
}

void kwRunRows::DropEmptyRuns() {
  for (int32_t r = 0; r < rowCount_; ++r) {
    int16_t* e = rows_[r];
    if (!e) continue;
    int32_t kept = 0;
    for (int32_t i = 0; i < edgeCounts_[r]; ++i) {
      // Compares with the last edge kept, not the last one read. In 2, 5, 5, 9 the second 5 takes
      // the first with it and leaves 2, 9: two touching runs become one. Edges go in pairs, so
      // starts stay at even indexes.
      if (kept > 0 && e[i] <= e[kept - 1])
        --kept;
      else
        e[kept++] = e[i];
    }
    edgeCounts_[r] = static_cast<int16_t>(kept);
  }
}

int32_t kwRunRows::FromBitmap(const uint8_t* bits, int32_t rows, int32_t bytesPerRow) {
  // The closing edge of a row, at its width, is an int16.
  if (!bits || bytesPerRow <= 0 || int64_t{bytesPerRow} * 8 > 32767) return -2;
  int32_t s = AllocRows(rows);
  if (s != 0) return s;
  auto* work = static_cast<uint8_t*>(Alloc(static_cast<size_t>(bytesPerRow)));
  if (!work) {
    Free();
    return -1;
  }
  const size_t stride = static_cast<size_t>(bytesPerRow);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = bits + stride * static_cast<size_t>(r);
    Transitions(row, bytesPerRow, work);
    // Ink in the last pixel has no change after it within the row, so its closing edge is counted
    // here. The second pass must add the same edge, or the row would not match its share of the
    // block.
    int32_t n = (row[bytesPerRow - 1] & 1) ? 1 : 0;
    for (int32_t i = 0; i < bytesPerRow; ++i) n += std::popcount(static_cast<unsigned>(work[i]));
    edgeCounts_[r] = static_cast<int16_t>(n);
  }
  // Needs the counts of all rows, which is why the bitmap is read twice.
  if (AllocBlock() != 0) {
    PoolFree(work);
    Free();
    return -1;
  }
  const int16_t width = static_cast<int16_t>(bytesPerRow * 8);
  for (int32_t r = 0; r < rows; ++r) {
    if (edgeCounts_[r] == 0) continue;
    const uint8_t* row = bits + stride * static_cast<size_t>(r);
    // `work` holds a single row, so the bits are worked out again.
    Transitions(row, bytesPerRow, work);
    int16_t* e = rows_[r];
    int32_t k = 0;
    for (int32_t i = 0; i < bytesPerRow; ++i)
      for (unsigned b = work[i]; b;) {
        // In byte 1, bits 0x22 give top 5, then 1: edges 10 and 14. Taking the highest bit first
        // keeps the edges ascending.
        int top = 31 - std::countl_zero(b);  // the leftmost pixel left
        e[k++] = static_cast<int16_t>(i * 8 + 7 - top);
        b &= ~(1u << top);
      }
    if (row[bytesPerRow - 1] & 1) e[k++] = width;
  }
  PoolFree(work);
  DropEmptyRuns();
  return 0;
}
