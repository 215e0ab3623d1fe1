// Tests of the image memory budget: blocks within the budget, first-fit spilling, coalescing and row access.
#include "pdfout/images/samplememory.h"

#include <gtest/gtest.h>

#include <vector>

#include "pdfout/testing/outputtest.h"

namespace {

class SampleMemory : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    ResetImageMemory();
  }
  void TearDown() override {
    ResetImageTempStream();
    FreeImageMemory(true);
    OutputTest::TearDown();
  }
  void Budget(const std::string& value) {
    SetWriterParam("ImageMemory", value);
    ResetImageMemory();
    OpenImageTempStream();
  }
};

TEST_F(SampleMemory, BudgetParameterTable) {
  const struct {
    const char* value;
    int64_t total;
  } cases[] = {{"5000", 5000}, {"-20", 0}, {"(big)", 0}, {"12.5", 0}, {"0", 0}};
  for (const auto& c : cases) {
    Budget(c.value);
    EXPECT_EQ(GetImageMemoryState().total, c.total) << c.value;
    ResetImageTempStream();
  }
}

TEST_F(SampleMemory, BlocksWithinTheBudgetStayInMemory) {
  Budget("1000");
  SampleBlock* a = AllocSampleBlock(100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, kSampleBlockMemory);
  EXPECT_EQ(GetImageMemoryState().remaining, int64_t(1000 - 100 - sizeof(SampleBlock)));
  // What does not fit is spilled; releasing gives the budget back.
  SampleBlock* b = AllocSampleBlock(1000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, kSampleBlockSpilled);
  ReleaseSampleBlock(a);
  EXPECT_EQ(GetImageMemoryState().remaining, 1000);
  EXPECT_EQ(GetImageMemoryState().memoryBlocks, 0);
  ReleaseSampleBlock(b);
}

TEST_F(SampleMemory, SpilledBlocksReuseFreedSpaceFirstFit) {
  Budget("0");
  SampleBlock* a = AllocSampleBlock(100);
  SampleBlock* b = AllocSampleBlock(50);
  SampleBlock* c = AllocSampleBlock(70);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->kind, kSampleBlockSpilled);
  EXPECT_EQ(b->offset, 100u);
  EXPECT_EQ(c->offset, 150u);
  EXPECT_EQ(GetImageMemoryState().spillEnd, 220u);
  // A freed block between two in use takes a request of equal or smaller size.
  ReleaseSampleBlock(b);
  SampleBlock* d = AllocSampleBlock(30);
  EXPECT_EQ(d->offset, 100u);
  SampleBlock* e = AllocSampleBlock(20);
  EXPECT_EQ(e->offset, 130u);
  // A larger one goes to the end of the file.
  ReleaseSampleBlock(d);
  SampleBlock* f = AllocSampleBlock(60);
  EXPECT_EQ(f->offset, 220u);
  // Free neighbours merge; free blocks at the end shrink the file.
  ReleaseSampleBlock(f);
  EXPECT_EQ(GetImageMemoryState().spillEnd, 220u);
  ReleaseSampleBlock(c);
  EXPECT_EQ(GetImageMemoryState().spillEnd, 150u);
  ReleaseSampleBlock(a);
  ReleaseSampleBlock(e);
  // Releasing the last block in use empties the list: the next starts at 0.
  EXPECT_EQ(GetImageMemoryState().spilledBlocks, 0);
  EXPECT_EQ(GetImageMemoryState().spillEnd, 0u);
  SampleBlock* g = AllocSampleBlock(10);
  EXPECT_EQ(g->offset, 0u);
  ReleaseSampleBlock(g);
}

TEST_F(SampleMemory, RowsRoundTripWhereverTheBlockLives) {
  for (const char* budget : {"0", "100000"}) {
    Budget(budget);
    SampleBlock* pad = AllocSampleBlock(7);
    SampleBlock* block = AllocSampleBlock(3 * 5);
    ASSERT_NE(block, nullptr);
    for (uint32_t r = 0; r < 3; ++r) {
      uint8_t row[5];
      for (int i = 0; i < 5; ++i) row[i] = uint8_t(r * 10 + i);
      PutSampleBlockRow(block, 5, r, row);
    }
    uint8_t buffer[5];
    for (uint32_t r : {2u, 0u, 1u}) {
      const uint8_t* row = GetSampleBlockRow(block, 5, r, buffer);
      for (int i = 0; i < 5; ++i) EXPECT_EQ(row[i], r * 10 + i) << budget << " row " << r;
    }
    // Rows past the block are an ioerror.
    uint8_t row[5] = {};
    EXPECT_EQ(RaisedErrorName([&] { PutSampleBlockRow(block, 5, 3, row); }), "ioerror");
    ReleaseSampleBlock(block);
    ReleaseSampleBlock(pad);
    ResetImageTempStream();
  }
  // An external block reads the caller's planes.
  const uint8_t p0[] = {1, 2, 3, 4}, p1[] = {5, 6, 7, 8};
  const uint8_t* planes[2] = {p0, p1};
  SampleBlock* x = AllocExternalSampleBlock(planes, 4);
  EXPECT_EQ(GetSampleBlockRow(x, 2, 1, nullptr, 1)[0], 7);
  ReleaseSampleBlock(x);
}

}  // namespace
