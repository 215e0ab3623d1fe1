/*
 * Checks that segments are refused until the facility is started, follows one segment from
 * allocation to release, and counts pool blocks to see that a deleted kwNetSet gives back its
 * tables. The first test relies on the facility being stopped when it begins.
 */
#include "recognizer/framework/datasegment.h"

#include <gtest/gtest.h>

#include "recognizer/framework/netset.h"
#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

class DataSegmentTest : public RecTest {};

TEST_F(DataSegmentTest, EveryOperationFailsBeforeTheStartWithoutTouchingTheRecord) {
  DataSegment seg;
  int marker;
  // A recognizable address that is never read through; a refused call that wrote the field would
  // change it.
  seg.pointer = &marker;
  EXPECT_EQ(AllocDataSegment(&seg, 100), kStatusNoMemory);
  EXPECT_EQ(LockDataSegment(&seg), nullptr);
  EXPECT_EQ(UnlockDataSegment(&seg), kStatusNoMemory);
  EXPECT_EQ(FreeDataSegment(&seg), kStatusNoMemory);
  EXPECT_EQ(seg.pointer, &marker);
  EXPECT_EQ(seg.handle, nullptr);
  EXPECT_EQ(seg.size, 0);
}

TEST_F(DataSegmentTest, AllocLockUnlockFree) {
  ASSERT_EQ(InitDataSegmentMemory(), kStatusOk);
  EXPECT_EQ(AllocDataSegment(nullptr, 10), kStatusWrongObject);
  EXPECT_EQ(UnlockDataSegment(nullptr), kStatusWrongObject);
  EXPECT_EQ(FreeDataSegment(nullptr), kStatusWrongObject);
  EXPECT_EQ(LockDataSegment(nullptr), nullptr);
  DataSegment seg;
  ASSERT_EQ(AllocDataSegment(&seg, 65000), kStatusOk);
  EXPECT_EQ(seg.size, 65000);
  EXPECT_EQ(seg.pointer, nullptr);
  auto* p = static_cast<unsigned char*>(LockDataSegment(&seg));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(seg.pointer, p);
  EXPECT_EQ(p[0], 0);
  // The last byte is checked too, so the zero fill covers the whole block.
  EXPECT_EQ(p[64999], 0);
  // Freed while locked: the pointer field stays stale.
  EXPECT_EQ(FreeDataSegment(&seg), kStatusOk);
  EXPECT_EQ(seg.handle, nullptr);
  EXPECT_EQ(seg.pointer, p);
  // The reset stops the facility again.
  ResetRecognizerState();
  EXPECT_EQ(AllocDataSegment(&seg, 10), kStatusNoMemory);
}

TEST_F(DataSegmentTest, NetSetFreesItsTables) {
  Pool* pool = GetDefaultPool();
  int32_t before = PoolBlockCount(pool);
  // With a count of 0 the two tables exist but hold nothing, and they must still be freed.
  for (int32_t count : {0, 3}) {
    kwNetSet* set = new (pool) kwNetSet;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetId(), 1);
    set->netCount = count;
    set->nets = static_cast<void**>(PoolAlloc(sizeof(void*) * 3, 0, pool));
    set->outputMaps = static_cast<void**>(PoolAlloc(sizeof(void*) * 3, 0, pool));
    for (int32_t i = 0; i < count; ++i) {
      set->nets[i] = PoolAlloc(40, 0, pool);
      set->outputMaps[i] = PoolAlloc(40, 0, pool);
    }
    // Deleted through the base class, so the derived destructor has to run. For a count of 3 that
    // covers nine allocations: the set, two tables and six entries.
    delete static_cast<kwBBResource*>(set);
    EXPECT_EQ(PoolBlockCount(pool), before);
  }
}

}  // namespace
