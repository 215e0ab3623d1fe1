#include "recognizer/framework/runrows.h"

#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

class RunRowsTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
};

std::vector<int16_t> Edges(const kwRunRows& rr, int32_t row) {
  std::vector<int16_t> out;
  for (int32_t i = 0; i < rr.EdgeCount(row); ++i) out.push_back(rr.EdgeAt(row, i));
  return out;
}

TEST_F(RunRowsTest, OneRowFromBits) {
  struct Case {
    const char* name;
    std::vector<uint8_t> row;
    std::vector<int16_t> edges;
  } cases[] = {
      {"ink first pixel", {0x80}, {0, 1}},
      {"all white", {0x00, 0x00}, {}},
      {"all black", {0xFF, 0xFF}, {0, 16}},
      {"ink last pixel", {0x01}, {7, 8}},
      {"inner run", {0x3C}, {2, 6}},
      {"run across bytes", {0x81, 0x80}, {0, 1, 7, 9}},
      {"half and half", {0x0F, 0xF0}, {4, 12}},
      {"alternating from ink", {0xAA}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"alternating to ink", {0x55}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"three bytes", {0x00, 0x18, 0x01}, {11, 13, 23, 24}},
  };
  for (const Case& c : cases) {
    kwRunRows rr;
    ASSERT_EQ(rr.FromBitmap(c.row.data(), 1, static_cast<int32_t>(c.row.size())), 0) << c.name;
    EXPECT_EQ(rr.RowCount(), 1) << c.name;
    EXPECT_EQ(Edges(rr, 0), c.edges) << c.name;
  }
}

TEST_F(RunRowsTest, RowsShareOneBlockInOrder) {
  const uint8_t bits[] = {0xF0, 0x00,  // row 0
                          0x00, 0x00,  // row 1: no edges
                          0x0F, 0xFF,  // row 2: ends in ink
                          0x80, 0x01};
  kwRunRows rr;
  int32_t before = PoolBlockCount(PoolGlobals().utilPool);
  ASSERT_EQ(rr.FromBitmap(bits, 4, 2), 0);
  EXPECT_EQ(rr.RowCount(), 4);
  EXPECT_EQ(rr.StorageForm(), kwRunRows::kOneBlock);
  EXPECT_EQ(Edges(rr, 0), (std::vector<int16_t>{0, 4}));
  EXPECT_EQ(Edges(rr, 1), (std::vector<int16_t>{}));
  EXPECT_EQ(Edges(rr, 2), (std::vector<int16_t>{4, 16}));
  EXPECT_EQ(Edges(rr, 3), (std::vector<int16_t>{0, 1, 15, 16}));
  for (int32_t r = 0; r + 1 < 4; ++r) EXPECT_EQ(rr.Row(r + 1), rr.Row(r) + rr.EdgeCount(r)) << r;
  // Outside the rows and edges.
  EXPECT_EQ(rr.EdgeCount(4), 0);
  EXPECT_EQ(rr.EdgeCount(-1), 0);
  EXPECT_EQ(rr.Row(4), nullptr);
  EXPECT_EQ(rr.EdgeAt(0, 2), 0);
  rr.SetEdge(0, 2, 99);
  EXPECT_EQ(rr.EdgeAt(2, 0), 4);
  // A second bitmap replaces the first; freeing gives every block back.
  ASSERT_EQ(rr.FromBitmap(bits, 1, 2), 0);
  EXPECT_EQ(rr.RowCount(), 1);
  rr.Free();
  EXPECT_EQ(rr.RowCount(), 0);
  EXPECT_EQ(PoolBlockCount(PoolGlobals().utilPool), before);
}

TEST_F(RunRowsTest, RefusalsAndOutOfMemory) {
  const uint8_t bits[] = {0xF0, 0x0F, 0x3C, 0xC3};
  kwRunRows rr;
  EXPECT_EQ(rr.FromBitmap(bits, 0, 2), -2);
  EXPECT_EQ(rr.FromBitmap(bits, -1, 2), -2);
  EXPECT_EQ(rr.FromBitmap(bits, 1, 0), -2);
  EXPECT_EQ(rr.FromBitmap(bits, 1, 4096), -2);  // its closing edge would not fit
  EXPECT_EQ(rr.FromBitmap(nullptr, 1, 2), -2);
  EXPECT_EQ(rr.AllocRows(32768), -2);
  int32_t before = PoolBlockCount(PoolGlobals().utilPool);
  // Counts, row table, work row, edge block: each failing in turn.
  for (int32_t n = 1; n <= 4; ++n) {
    ASSERT_EQ(rr.FromBitmap(bits, 2, 2), 0);
    PoolFailNthAllocation(PoolGlobals().utilPool, n);
    EXPECT_EQ(rr.FromBitmap(bits, 2, 2), -1) << n;
    PoolFailNthAllocation(PoolGlobals().utilPool, 0);
    EXPECT_EQ(rr.RowCount(), 0) << n;
    EXPECT_EQ(PoolBlockCount(PoolGlobals().utilPool), before) << n;
  }
  ASSERT_EQ(rr.FromBitmap(bits, 2, 2), 0);
  EXPECT_EQ(Edges(rr, 1), (std::vector<int16_t>{2, 6, 8, 10, 14, 16}));
}

TEST_F(RunRowsTest, ResizeRow) {
  const uint8_t bits[] = {0xF0, 0x0F, 0x3C, 0xC3, 0x80};
  kwRunRows rr;
  ASSERT_EQ(rr.FromBitmap(bits, 5, 1), 0);
  // Shrinking keeps the block and the first edges.
  ASSERT_EQ(rr.ResizeRow(3, 2), 0);
  EXPECT_EQ(rr.StorageForm(), kwRunRows::kOneBlock);
  EXPECT_EQ(Edges(rr, 3), (std::vector<int16_t>{0, 2}));
  // A failure while the rows move out of the common block changes nothing.
  for (int32_t n = 1; n <= 3; ++n) {
    PoolFailNthAllocation(PoolGlobals().utilPool, n);
    EXPECT_EQ(rr.ResizeRow(1, 6), -1) << n;
    PoolFailNthAllocation(PoolGlobals().utilPool, 0);
    EXPECT_EQ(rr.StorageForm(), kwRunRows::kOneBlock) << n;
    EXPECT_EQ(Edges(rr, 0), (std::vector<int16_t>{0, 4})) << n;
    EXPECT_EQ(Edges(rr, 1), (std::vector<int16_t>{4, 8})) << n;
  }
  // Growing gives every row a block of its own; the others keep their edges.
  ASSERT_EQ(rr.ResizeRow(1, 6), 0);
  EXPECT_EQ(rr.StorageForm(), kwRunRows::kBlockPerRow);
  EXPECT_EQ(rr.EdgeCount(1), 6);
  for (int32_t i = 0; i < 6; ++i) rr.SetEdge(1, i, static_cast<int16_t>(i * 3));
  EXPECT_EQ(Edges(rr, 1), (std::vector<int16_t>{0, 3, 6, 9, 12, 15}));
  EXPECT_EQ(Edges(rr, 0), (std::vector<int16_t>{0, 4}));
  EXPECT_EQ(Edges(rr, 2), (std::vector<int16_t>{2, 6}));
  EXPECT_EQ(Edges(rr, 3), (std::vector<int16_t>{0, 2}));
  EXPECT_EQ(Edges(rr, 4), (std::vector<int16_t>{0, 1}));
  // Growing again in that form.
  ASSERT_EQ(rr.ResizeRow(4, 3), 0);
  EXPECT_EQ(rr.EdgeCount(4), 3);
  EXPECT_EQ(Edges(rr, 2), (std::vector<int16_t>{2, 6}));
  EXPECT_EQ(rr.ResizeRow(5, 1), -2);
  EXPECT_EQ(rr.ResizeRow(0, -1), -2);
}

// A row of the given edges, made through ResizeRow and SetEdge.
void SetRow(kwRunRows& rr, int32_t row, const std::vector<int16_t>& edges) {
  ASSERT_EQ(rr.ResizeRow(row, static_cast<int32_t>(edges.size())), 0);
  for (size_t i = 0; i < edges.size(); ++i) rr.SetEdge(row, static_cast<int32_t>(i), edges[i]);
}

TEST_F(RunRowsTest, InsertEdgeAndDropEmptyRuns) {
  struct Insert {
    int16_t value;
    std::vector<int16_t> after;
  } inserts[] = {{7, {5, 7, 9, 12}}, {20, {5, 9, 12, 20}}, {0, {0, 5, 9, 12}}, {9, {5, 9, 9, 12}}};
  for (const Insert& c : inserts) {
    kwRunRows rr;
    ASSERT_EQ(rr.AllocRows(1), 0);
    SetRow(rr, 0, {2, 5, 9, 12});
    rr.InsertEdge(0, c.value);
    EXPECT_EQ(Edges(rr, 0), c.after) << c.value;
  }
  struct Drop {
    std::vector<int16_t> before, after;
  } drops[] = {{{3, 3, 7, 9}, {7, 9}},        // an empty run
               {{0, 5, 5, 9}, {0, 9}},        // two runs that touch become one
               {{0, 4, 2, 9}, {0, 9}},        // an edge that goes back
               {{1, 2, 3, 4}, {1, 2, 3, 4}},  // nothing to drop
               {{}, {}}};
  kwRunRows rr;
  ASSERT_EQ(rr.AllocRows(5), 0);
  for (int32_t r = 0; r < 5; ++r) SetRow(rr, r, drops[r].before);
  rr.DropEmptyRuns();
  for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(Edges(rr, r), drops[r].after) << r;
}

}  // namespace

// Borrowed storage is read as the table's own but never freed or regrown
// here; what the table held before is freed when it borrows.
TEST_F(RunRowsTest, BorrowedStorageStaysTheOwners) {
  int16_t counts[3] = {2, 0, 4};
  int16_t row0[2] = {3, 7}, row2[4] = {1, 2, 5, 9};
  int16_t* rows[3] = {row0, nullptr, row2};
  const uint8_t bits[] = {0xF0, 0x0F};
  const int32_t before = PoolBlockCount(PoolGlobals().utilPool);
  kwRunRows rr;
  ASSERT_EQ(rr.FromBitmap(bits, 1, 2), 0);
  rr.Borrow(3, counts, rows);
  EXPECT_EQ(PoolBlockCount(PoolGlobals().utilPool), before);
  EXPECT_EQ(rr.StorageForm(), kwRunRows::kBorrowed);
  EXPECT_EQ(rr.RowCount(), 3);
  EXPECT_EQ(Edges(rr, 0), (std::vector<int16_t>{3, 7}));
  EXPECT_EQ(Edges(rr, 2), (std::vector<int16_t>{1, 2, 5, 9}));
  EXPECT_EQ(rr.ResizeRow(0, 5), -2);
  EXPECT_EQ(rr.AllocBlock(), -1);
  EXPECT_EQ(rr.ResizeRow(2, 2), 0);  // shrinking stays in place
  EXPECT_EQ(counts[2], 2);
  rr.Free();
  EXPECT_EQ(rr.RowCount(), 0);
  EXPECT_EQ(row2[3], 9);
  // Borrowed again, then made its own: nothing of the owner's is freed.
  rr.Borrow(3, counts, rows);
  ASSERT_EQ(rr.AllocRows(2), 0);
  EXPECT_EQ(rr.StorageForm(), kwRunRows::kOneBlock);
  rr.Free();
  EXPECT_EQ(PoolBlockCount(PoolGlobals().utilPool), before);
}
