// The one-bit buffer: row padding, the runs drawn at their columns, reuse
// and growth of its own buffer, and buffers it wraps but never frees.
#include "recognizer/image/monobitmap.h"

#include <vector>

#include "recognizer/testks/recenv.h"

namespace {

class MonoBitmapTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
  }
  // An image from its first row, runs[r] = {start, end, ...} in page x.
  static void Fill(kwCharImage& image, int16_t firstRow, const std::vector<std::vector<int16_t>>& rows) {
    image.firstRow = firstRow;
    ASSERT_EQ(image.runs.AllocRows(static_cast<int32_t>(rows.size())), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(image.runs.ResizeRow(static_cast<int32_t>(r), static_cast<int32_t>(rows[r].size())), 0);
      for (size_t i = 0; i < rows[r].size(); ++i) image.runs.SetEdge(static_cast<int32_t>(r), static_cast<int32_t>(i), rows[r][i]);
    }
  }
  static bool Bit(const MonoBitmap& b, int32_t x, int32_t y) {
    return (b.buffer[static_cast<size_t>(y) * b.rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  int32_t Blocks() const { return PoolBlockCount(PoolGlobals().bbPool); }
};

TEST_F(MonoBitmapTest, RowsArePaddedToWords) {
  const struct {
    int16_t width;
    int16_t extra;
    int16_t rowBytes;
  } rows[] = {{1, 0, 4}, {32, 0, 4}, {33, 0, 8}, {30, 2, 4}, {30, 3, 8}, {64, 0, 8}, {65, 0, 12}, {0, 0, 0}};
  kwCharImage empty;
  for (const auto& r : rows) {
    MonoBitmap b;
    ASSERT_EQ(b.AllocateForRect(empty, kwRect(10, 15, 100, static_cast<int16_t>(100 + r.width)), r.extra), kStatusOk);
    EXPECT_EQ(b.width, r.width + r.extra);
    EXPECT_EQ(b.height, 5);
    EXPECT_EQ(b.rowBytes, r.rowBytes) << r.width << "+" << r.extra;
    EXPECT_EQ(b.capacity, 2 * 5 * r.rowBytes);
  }
}

// Every pixel against the runs: page column left - extra is column 0, runs
// outside the rectangle are cut, rows outside the image stay white.
TEST_F(MonoBitmapTest, RunsLandAtTheirColumns) {
  kwCharImage image;
  Fill(image, 20, {{100, 103}, {}, {95, 101, 130, 141}, {138, 200}});
  const kwRect rect(19, 24, 98, 140);
  const int16_t extra = 3;
  MonoBitmap b;
  ASSERT_EQ(b.AllocateForRect(image, rect, extra), kStatusOk);
  ASSERT_EQ(b.width, 45);
  ASSERT_EQ(b.height, 5);
  for (int32_t y = 0; y < b.height; ++y) {
    const int32_t row = rect.top + y - image.firstRow;
    for (int32_t x = 0; x < 8 * b.rowBytes; ++x) {
      const int32_t pageX = rect.left - extra + x;
      bool ink = false;
      for (int32_t i = 0; i + 1 < image.runs.EdgeCount(row); i += 2)
        ink = ink || (pageX >= image.runs.EdgeAt(row, i) && pageX < image.runs.EdgeAt(row, i + 1));
      EXPECT_EQ(Bit(b, x, y), ink && x < b.width) << x << "," << y;
    }
  }
  // Over the image's own run box: rows 20 to 23, columns 95 to 200.
  ASSERT_EQ(b.AllocateForObject(image, 0), kStatusOk);
  EXPECT_EQ(b.width, 105);
  EXPECT_EQ(b.height, 4);
  EXPECT_TRUE(Bit(b, 0, 2));
  EXPECT_TRUE(Bit(b, 104, 3));
  EXPECT_FALSE(Bit(b, 4, 0));
}

TEST_F(MonoBitmapTest, SmallerImagesReuseTheBufferLargerOnesDouble) {
  kwCharImage empty;
  MonoBitmap b;
  ASSERT_EQ(b.AllocateForRect(empty, kwRect(0, 10, 0, 64), 0), kStatusOk);
  uint8_t* first = b.buffer;
  EXPECT_EQ(b.capacity, 2 * 10 * 8);
  EXPECT_EQ(PoolBlockSize(first), 160u);
  EXPECT_EQ(PoolOfBlock(first), PoolGlobals().bboPool);
  const int32_t blocks = Blocks();
  // Smaller, then as large as the capacity: the same buffer, nothing allocated.
  ASSERT_EQ(b.AllocateForRect(empty, kwRect(0, 3, 0, 10), 0), kStatusOk);
  ASSERT_EQ(b.AllocateForRect(empty, kwRect(0, 20, 0, 64), 0), kStatusOk);
  EXPECT_EQ(b.buffer, first);
  EXPECT_EQ(b.capacity, 160);
  EXPECT_EQ(Blocks(), blocks);
  // Larger: twice its size, the old one freed.
  ASSERT_EQ(b.AllocateForRect(empty, kwRect(0, 21, 0, 64), 0), kStatusOk);
  EXPECT_EQ(b.capacity, 2 * 21 * 8);
  EXPECT_EQ(PoolBlockSize(b.buffer), 336u);
  EXPECT_EQ(Blocks(), blocks);
  // A reused buffer is cleared first.
  kwCharImage ink;
  Fill(ink, 0, {{0, 64}});
  ASSERT_EQ(b.AllocateForRect(ink, kwRect(0, 1, 0, 64), 0), kStatusOk);
  ASSERT_EQ(b.AllocateForRect(empty, kwRect(0, 1, 0, 64), 0), kStatusOk);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(b.buffer[i], 0);
}

TEST_F(MonoBitmapTest, AnAttachedBufferIsNeverFreed) {
  std::vector<uint8_t> theirs(64, 0xAB);
  const int32_t blocks = Blocks();
  {
    MonoBitmap b;
    ASSERT_EQ(b.AttachBuffer(theirs.data(), 100, 4, 16, false), kStatusOk);
    EXPECT_EQ(b.capacity, 0);
    EXPECT_EQ(b.owned, 0);
    EXPECT_EQ(b.rowBytes, 16);
    kwCharImage empty;
    // Even a smaller image gets a buffer of its own: the attached one has no capacity.
    ASSERT_EQ(b.AllocateForRect(empty, kwRect(0, 2, 0, 8), 0), kStatusOk);
    EXPECT_NE(b.buffer, theirs.data());
    EXPECT_EQ(b.owned, 1);
    ASSERT_EQ(b.AttachBuffer(theirs.data(), 100, 4, 16, false), kStatusOk);  // its own goes
    EXPECT_EQ(Blocks(), blocks);
  }
  EXPECT_EQ(theirs[63], 0xAB);
  // An owned attached buffer goes with the bitmap.
  {
    MonoBitmap b;
    auto* pooled = static_cast<uint8_t*>(PoolAlloc(32, 0, PoolGlobals().bbPool));
    ASSERT_EQ(b.AttachBuffer(pooled, 8, 8, 4, true), kStatusOk);
  }
  EXPECT_EQ(Blocks(), blocks);
}

TEST_F(MonoBitmapTest, RefusalsAndOutOfMemory) {
  kwCharImage empty;
  MonoBitmap b;
  EXPECT_EQ(b.AllocateForRect(empty, kwRect(10, 5, 0, 8), 0), kStatusLimit);
  EXPECT_EQ(b.AllocateForRect(empty, kwRect(0, 5, 8, 0), 0), kStatusLimit);
  EXPECT_EQ(b.AllocateForRect(empty, kwRect(0, 5, -32000, 32000), 0), kStatusLimit);
  PoolFailNthAllocation(PoolGlobals().bbPool, 1);
  EXPECT_EQ(b.AllocateForRect(empty, kwRect(0, 5, 0, 8), 0), kStatusNoMemory);
  PoolFailNthAllocation(PoolGlobals().bbPool, 0);
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.buffer, nullptr);
  EXPECT_EQ(b.AllocateForRect(empty, kwRect(0, 5, 0, 8), 0), kStatusOk);
}

}  // namespace
