// Run rows: a 1-bit image as ascending edge positions per row, ink from an
// even-indexed edge (inclusive) to the next one (exclusive).
#pragma once
#include <cstdint>

class kwRunRows {
 public:
  // Storage forms.
  static constexpr int16_t kOneBlock = 0;     // every row in one block, one after the other
  static constexpr int16_t kBlockPerRow = 1;  // each row in a block of its own
  static constexpr int16_t kBorrowed = 2;     // tables and edges kept by their owner, never freed here

  kwRunRows() { Init(); }
  ~kwRunRows() { Free(); }
  kwRunRows(const kwRunRows&) = delete;
  kwRunRows& operator=(const kwRunRows&) = delete;

  // No rows (nothing is freed).
  void Init();
  // Frees the edges and the tables: no rows.
  void Free();
  // Frees the edges only: every row keeps its place with no edges.
  void FreeRows();
  // Frees what the table holds, then reads its rows from storage the caller
  // keeps and fills (counts and row pointers of at least rows entries,
  // rows 0 to 32767); freeing forgets it. Rows of borrowed storage are not
  // resized and get no block of their own.
  void Borrow(int32_t rows, int16_t* counts, int16_t** rowPointers);

  int16_t RowCount() const { return rowCount_; }
  int16_t StorageForm() const { return form_; }
  // The row pointers and the edge counts (null without rows); the table keeps them.
  int16_t* const* RowTable() const { return rows_; }
  const int16_t* CountTable() const { return edgeCounts_; }
  // 0 for a row that does not exist.
  int16_t EdgeCount(int32_t row) const;
  // The row's edges; null for a row that does not exist.
  const int16_t* Row(int32_t row) const;
  // 0 outside the row's edges.
  int16_t EdgeAt(int32_t row, int32_t index) const;
  // Sets an edge within the row's count; nothing outside it.
  void SetEdge(int32_t row, int32_t index, int16_t value);

  // Rows without edges: 0, -2 for no rows (or more than 32767), -1 out of memory.
  int32_t AllocRows(int32_t rows);
  // One block for the edges the counts ask for: 0 or -1.
  int32_t AllocBlock();
  // The row gets room for n edges and count n; the contents are kept only
  // when it shrinks. 0, -1 out of memory (the row unchanged), -2 bad row or n.
  int32_t ResizeRow(int32_t row, int32_t n);
  // Keeps the count: the first edge goes and the value takes its place in order.
  void InsertEdge(int32_t row, int16_t value);
  // Removes every edge not greater than the one before it, with that one.
  void DropEmptyRuns();
  // Rows of packed bits, leftmost pixel in the highest bit, ink set; a row is
  // bytesPerRow x 8 pixels. 0, -2 for no rows or a row too wide, -1 out of memory.
  int32_t FromBitmap(const uint8_t* bits, int32_t rows, int32_t bytesPerRow);

 private:
  int16_t form_;
  int16_t rowCount_;
  int16_t* edgeCounts_;
  int16_t** rows_;
};
