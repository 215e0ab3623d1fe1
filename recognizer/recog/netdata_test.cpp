/*
 * Checks how the data blocks of a net are laid out in memory segments and how the process shares
 * those segments out. A test records blocks between InitDataBlockTable and AllocDataSegments and
 * uses the target pointers once LockDataSegments has run; FreeDataSegments then gives the segments
 * back. AddDataBlock is not told which net it serves, so the recording of one net is finished
 * before the next one begins. The segments in use are counted for the whole process in
 * NetDataGlobals.
 */
#include "recognizer/recog/netdata.h"

#include <gtest/gtest.h>

#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

class NetDataTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    // Has to come before any table is set up: InitDataBlockTable answers kStatusNoMemory until it
    // has run.
    ASSERT_EQ(StartGlobalMemory(), kStatusOk);
  }
  // A net of the given single blocks, allocated and locked.
  Status Make(kwNetBlocks* net, std::initializer_list<uint16_t> sizes, void** targets) {
    Status s = InitDataBlockTable(net, kNetBlockLimit);
    if (s != kStatusOk) return s;
    int i = 0;
    // The first refused block ends the recording with its status. targets needs one slot per size,
    // as the index is not checked.
    for (uint16_t size : sizes)
      if ((s = AddDataBlock(size, 0, &targets[i++])) != kStatusOk) return s;
    if ((s = AllocDataSegments(net)) != kStatusOk) return s;
    return LockDataSegments(net);
  }
};

TEST_F(NetDataTest, BlocksAndRowsStayInTheirSegmentUpToItsLastByte) {
  struct Case {
    uint16_t first, rowSize;
    bool rowMoves;
    int16_t segments;
  };
  // The row table (one pointer) follows the first block; a row ending at byte 64999 stays.
  const int32_t table = static_cast<int32_t>(sizeof(void*));
  // With 8-byte pointers the first block takes 63992 bytes and the table ends at 64000, so a row
  // of 1000 fills bytes 64000-64999. A row of 1001 would need byte 65000 and opens a second
  // segment.
  const uint16_t first = static_cast<uint16_t>(64000 - table);
  for (const Case& c : {Case{first, 1000, false, 1}, Case{first, 1001, true, 2}}) {
    SCOPED_TRACE(c.rowSize);
    kwNetBlocks net;
    void* block = nullptr;
    void* rows = nullptr;
    ASSERT_EQ(InitDataBlockTable(&net, kNetBlockLimit), kStatusOk);
    ASSERT_EQ(AddDataBlock(c.first, 0, &block), kStatusOk);
    ASSERT_EQ(AddDataBlock(c.rowSize, 1, &rows), kStatusOk);
    ASSERT_EQ(AllocDataSegments(&net), kStatusOk);
    ASSERT_EQ(LockDataSegments(&net), kStatusOk);
    EXPECT_EQ(net.segmentCount, c.segments);
    auto* base = static_cast<char*>(block);
    auto* tableAt = static_cast<char*>(rows);
    auto* row = static_cast<char*>(static_cast<void**>(rows)[0]);
    EXPECT_EQ(tableAt, base + c.first);
    if (c.rowMoves) {
      // net.segments holds indexes into the process-wide segment table. A row that moved starts at
      // the very beginning of its new segment.
      EXPECT_EQ(row, NetDataGlobals().segments[net.segments[1]].pointer);
    } else {
      EXPECT_EQ(row, tableAt + table);
      // The row's last byte is the segment's last: it is zero-filled and ours.
      EXPECT_EQ(row[c.rowSize - 1], 0);
    }
    EXPECT_EQ(FreeDataSegments(&net), kStatusOk);
  }
  // Single blocks the same way; blocks filling whole segments need no further one.
  struct Single {
    std::initializer_list<uint16_t> sizes;
    int16_t segments;
  };
  for (const Single& c : {Single{{64000, 1000}, 1}, Single{{64000, 1001}, 2}, Single{{65000, 65000}, 2},
                          Single{{65000, 65000, 1}, 3}}) {
    kwNetBlocks net;
    void* targets[4] = {};
    ASSERT_EQ(Make(&net, c.sizes, targets), kStatusOk);
    EXPECT_EQ(net.segmentCount, c.segments);
    EXPECT_EQ(FreeDataSegments(&net), kStatusOk);
  }
}

TEST_F(NetDataTest, EveryBlockStartsAligned) {
  kwNetBlocks net;
  void* targets[3] = {};
  ASSERT_EQ(Make(&net, {3, 5, 8}, targets), kStatusOk);
  for (void* t : targets) EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % kBlockAlign, 0u);
  // Three bytes are rounded up to eight before the next block starts.
  EXPECT_EQ(static_cast<char*>(targets[1]) - static_cast<char*>(targets[0]), 8);
  EXPECT_EQ(FreeDataSegments(&net), kStatusOk);
}

TEST_F(NetDataTest, RefusalsOfTheRecording) {
  kwNetBlocks net;
  void* t = nullptr;
  ASSERT_EQ(InitDataBlockTable(&net, 2), kStatusOk);
  ASSERT_EQ(AddDataBlock(10, 0, &t), kStatusOk);
  // A block larger than a segment, and a row table too large for one.
  EXPECT_EQ(AddDataBlock(65001, 0, &t), kStatusLimit);
  // 8126 row pointers of 8 bytes take 65008 bytes, just over the 65000 of a segment.
  EXPECT_EQ(AddDataBlock(8, 8126, &t), kStatusLimit);
  // Still fits the capacity of two: the refused blocks above took no entry.
  ASSERT_EQ(AddDataBlock(10, 0, &t), kStatusOk);
  // Past the table's capacity.
  EXPECT_EQ(AddDataBlock(10, 0, &t), kStatusLimit);
  // A refused block fails the allocation too.
  EXPECT_EQ(AllocDataSegments(&net), kStatusLimit);
  EXPECT_EQ(FreeDataSegments(&net), kStatusOk);
}

TEST_F(NetDataTest, TheProcessHas128SegmentsAndFreedNetsGiveTheirsBack) {
  kwNetBlocks nets[3];
  std::vector<void*> targets(150);
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(InitDataBlockTable(&nets[n], kNetBlockLimit), kStatusOk);
    // 50 + 50 + 28 blocks of 65000 bytes, each filling one segment, make exactly 128.
    int blocks = n < 2 ? 50 : 28;
    for (int b = 0; b < blocks; ++b) ASSERT_EQ(AddDataBlock(65000, 0, &targets[50 * n + b]), kStatusOk);
    ASSERT_EQ(AllocDataSegments(&nets[n]), kStatusOk);
  }
  EXPECT_EQ(NetDataGlobals().usedCount, 128);
  // The 129th, even as a partly filled last segment.
  kwNetBlocks more;
  void* t = nullptr;
  ASSERT_EQ(InitDataBlockTable(&more, kNetBlockLimit), kStatusOk);
  ASSERT_EQ(AddDataBlock(10, 0, &t), kStatusOk);
  EXPECT_EQ(AllocDataSegments(&more), kStatusNoMemory);
  EXPECT_EQ(FreeDataSegments(&more), kStatusOk);
  EXPECT_EQ(FreeDataSegments(&nets[1]), kStatusOk);
  // The 50 segments of the middle net are back, which leaves 50 + 28.
  EXPECT_EQ(NetDataGlobals().usedCount, 78);
  // The net is recorded again from the start after its failed allocation and release.
  ASSERT_EQ(InitDataBlockTable(&more, kNetBlockLimit), kStatusOk);
  ASSERT_EQ(AddDataBlock(10, 0, &t), kStatusOk);
  EXPECT_EQ(AllocDataSegments(&more), kStatusOk);
  EXPECT_EQ(LockDataSegments(&more), kStatusOk);
  EXPECT_NE(t, nullptr);
  for (kwNetBlocks* n : {&nets[0], &nets[2], &more}) EXPECT_EQ(FreeDataSegments(n), kStatusOk);
  EXPECT_EQ(NetDataGlobals().usedCount, 0);
}

TEST_F(NetDataTest, NothingBeforeTheGlobalMemoryStarts) {
  // Takes back the start of the global memory that SetUp has already made.
  ResetRecognizerState();
  kwNetBlocks net;
  EXPECT_EQ(InitDataBlockTable(&net, 4), kStatusNoMemory);
  EXPECT_EQ(StartGlobalMemory(), kStatusOk);
  EXPECT_EQ(InitDataBlockTable(&net, 4), kStatusOk);
  EXPECT_EQ(FreeDataSegments(&net), kStatusOk);
}

}  // namespace
