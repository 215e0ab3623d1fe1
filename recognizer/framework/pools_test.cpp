/*
 * Checks what the pools promise on sizes, alignment, release, naming, fixed blocks, forced
 * failures, statistics and memory watching. The tests share the pool globals through the RecTest
 * fixture, and several expected numbers, such as docPool being #0, hold only when no pool exists
 * at the start. Allocations change lastPool and the block counts, so the order of calls within a
 * test matters.
 */
#include "recognizer/framework/pools.h"

#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/testks/recenv.h"

namespace {

using PoolTest = RecTest;

TEST_F(PoolTest, ZeroBytesOfNoPoolIsAOneByteDefaultPoolBlock) {
  void* block = PoolAlloc(0, 0, nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(PoolBlockSize(block), 1u);
  EXPECT_EQ(PoolOfBlock(block), GetDefaultPool());
  EXPECT_EQ(PoolGlobals().lastPool, GetDefaultPool());
  PoolFree(block);
  PoolFree(nullptr);
  EXPECT_EQ(PoolBlockCount(GetDefaultPool()), 0);
  CreatePools();
  // An allocation elsewhere moves lastPool away first, so the check shows that UseDefaultPool
  // brings it back.
  PoolAlloc(8, 0, PoolGlobals().utilPool);
  UseDefaultPool();
  EXPECT_EQ(PoolGlobals().lastPool, GetDefaultPool());
}

TEST_F(PoolTest, TheDefaultPoolIsMadeOnceWhoeverAsksFirst) {
  // The race means something only while no default pool exists.
  ASSERT_EQ(PoolGlobals().defaultPool, nullptr);
  const int32_t made = PoolGlobals().made;
  constexpr int kThreads = 8;
  // The latch holds the threads until all eight are ready, so their calls compete for the first
  // creation.
  std::latch start(kThreads);
  std::vector<Pool*> got(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      got[static_cast<size_t>(i)] = CreateDefaultPool();
    });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (Pool* p : got) EXPECT_EQ(p, got[0]);
  EXPECT_EQ(PoolGlobals().made, made + 1);
  EXPECT_EQ(GetDefaultPool(), got[0]);
  EXPECT_EQ(CreateDefaultPool(), got[0]);
}

TEST_F(PoolTest, BlocksAreAlignedAndDoNotOverlap) {
  CreatePools();
  Pool* pool = PoolGlobals().utilPool;
  // Values on either side of the 16-byte step and of the 4096-byte arena limit; 4097 and 70000
  // become mallocs of their own.
  const size_t sizes[] = {1, 7, 16, 17, 100, 4095, 4096, 4097, 70000, 3};
  void* blocks[10];
  for (size_t i = 0; i < 10; ++i) {
    blocks[i] = PoolAlloc(sizes[i], 0, pool);
    ASSERT_NE(blocks[i], nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % kPoolAlign, 0u) << sizes[i];
    EXPECT_EQ(PoolBlockSize(blocks[i]), sizes[i]);
    // Each block gets its own byte value and is checked only after all are filled, so a neighbour
    // writing across its edge would show in the first or last byte.
    std::memset(blocks[i], static_cast<int>(i + 1), sizes[i]);
  }
  for (size_t i = 0; i < 10; ++i) {
    const unsigned char* b = static_cast<unsigned char*>(blocks[i]);
    EXPECT_TRUE(b[0] == i + 1 && b[sizes[i] - 1] == i + 1) << sizes[i];
  }
  EXPECT_EQ(PoolBlockCount(pool), 10);
  for (void* b : blocks) PoolFree(b);
  EXPECT_EQ(PoolBlockCount(pool), 0);
  EXPECT_EQ(PoolByteCount(pool), 0);
}

TEST_F(PoolTest, FreeingAPoolReleasesEveryBlockWithoutDestructors) {
  struct Noted {
    ~Noted() { ++*destroyed; }
    int32_t* destroyed;
  };
  int32_t destroyed = 0;
  CreatePools();
  // A second handle to the same pool, to see that freeing clears both and that the name comes from
  // bbPool, listed first.
  PoolGlobals().bboPool = PoolGlobals().bbPool;
  for (int32_t i = 0; i < 1000; ++i) {
    Noted* n = new (PoolGlobals().bbPool) Noted{&destroyed};
    ASSERT_NE(n, nullptr);
  }
  // Above 4096 bytes, so this one is a single malloc beside the 1000 small blocks.
  ASSERT_NE(PoolAlloc(100000, 0, PoolGlobals().bbPool), nullptr);
  EXPECT_EQ(PoolBlockCount(PoolGlobals().bbPool), 1001);
  EXPECT_STREQ(FindPoolName(PoolGlobals().bboPool), "bbPool");
  Pool* old = PoolGlobals().bbPool;
  EXPECT_EQ(FreePool(&PoolGlobals().bbPool), kStatusOk);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(PoolGlobals().bbPool, nullptr);
  EXPECT_EQ(PoolGlobals().bboPool, nullptr);
  for (Pool* p = PoolWalkFirst(); p; p = PoolWalkNext(p)) EXPECT_NE(p, old);
  EXPECT_EQ(FreePool(&PoolGlobals().bbPool), kStatusNoMemory);
  ASSERT_EQ(CreatePool(&PoolGlobals().bbPool), kStatusOk);
  EXPECT_STREQ(FindPoolName(PoolGlobals().bbPool), "bbPool");
  EXPECT_EQ(PoolBlockCount(PoolGlobals().bbPool), 0);
}

TEST_F(PoolTest, TheWalkGoesInCreationOrderAndNamesComeFromTheTable) {
  CreatePools();
  const char* expected[] = {"docPool", "ui", "bmpPool", "utilPool", "bbPool"};
  int32_t i = 0;
  for (Pool* p = PoolWalkFirst(); p; p = PoolWalkNext(p), ++i) {
    ASSERT_LT(i, 5);
    EXPECT_STREQ(FindPoolName(p), expected[i]);
  }
  EXPECT_EQ(i, 5);
  // GetDefaultPool makes a sixth pool here; no handle in the name table holds it.
  EXPECT_STREQ(FindPoolName(GetDefaultPool()), "Unknown");
  EXPECT_STREQ(FindPoolName(nullptr), "Unknown");
  // The lastPool entry comes last in the table, so a pool's proper name wins over it.
  PoolGlobals().lastPool = PoolGlobals().utilPool;
  EXPECT_STREQ(FindPoolName(PoolGlobals().utilPool), "utilPool");
  Pool* extra = nullptr;
  ASSERT_EQ(CreatePool(&extra), kStatusOk);
  PoolGlobals().lastPool = extra;
  EXPECT_STREQ(FindPoolName(extra), "(lastPool)");
}

TEST_F(PoolTest, FixedPoolsGiveBlocksOfTheirSizeOnly) {
  ASSERT_EQ(CreateFixedPool(&PoolGlobals().pointPool, 16, 20000), kStatusOk);
  void* a = PoolAlloc(16, 0, PoolGlobals().pointPool);
  void* b = PoolAlloc(4, 0, PoolGlobals().pointPool);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  // 17 rounds up to 32, past the fixed 16, while the request for 4 above got a whole 16-byte
  // block.
  EXPECT_EQ(PoolAlloc(17, 0, PoolGlobals().pointPool), nullptr);
  EXPECT_STREQ(FindPoolName(PoolGlobals().pointPool), "pointPool");
  // With the two above this passes 20000 blocks, so the count given at creation is no ceiling.
  for (int32_t i = 0; i < 20000; ++i) ASSERT_NE(PoolAlloc(16, 0, PoolGlobals().pointPool), nullptr);
}

TEST_F(PoolTest, TheTestHookFailsTheNthAllocationAndCreation) {
  CreatePools();
  Pool* pool = PoolGlobals().utilPool;
  PoolFailNthAllocation(pool, 3);
  EXPECT_NE(PoolAlloc(8, 0, pool), nullptr);
  EXPECT_NE(PoolAlloc(8, 0, pool), nullptr);
  EXPECT_EQ(PoolAlloc(8, 0, pool), nullptr);
  EXPECT_NE(PoolAlloc(8, 0, pool), nullptr);
  // Four calls, three blocks: the failed one is not counted.
  EXPECT_EQ(PoolBlockCount(pool), 3);

  ResetRecognizerState();
  // The order is docPool, ui, bmpPool, utilPool, so the fourth creation is utilPool's; CreatePools
  // stops there and never tries bbPool.
  PoolFailNthCreation(4);
  CreatePools();
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  EXPECT_NE(PoolGlobals().docPool, nullptr);
  EXPECT_NE(PoolGlobals().bmpPool, nullptr);
  EXPECT_EQ(PoolGlobals().utilPool, nullptr);
  EXPECT_EQ(PoolGlobals().bbPool, nullptr);
  PoolFailNthCreation(1);
  EXPECT_EQ(CreateFixedPool(&PoolGlobals().pointPool, 16, 20000), kStatusNoMemory);
}

TEST_F(PoolTest, StatisticsGoToTheErrorLog) {
  CreatePools();
  PoolGlobals().bboPool = PoolGlobals().bbPool;
  PoolAlloc(10, 0, PoolGlobals().bbPool);
  PoolAlloc(20, 0, PoolGlobals().bbPool);
  // Held only by a local variable while lastPool is bbPool, so no name is found; its number
  // follows #0 to #4.
  Pool* unheld = nullptr;
  ASSERT_EQ(CreatePool(&unheld), kStatusOk);
  LogPoolStatistics();
  std::string log = State("kwlog.txt");
  EXPECT_NE(log.find("Pool 'docPool'(#0) statistics:\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Pool 'bbPool'(#4) statistics:\n 2 items, 30 bytes\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Pool 'Unknown'(#5) statistics:\n 0 items, 0 bytes\n"), std::string::npos) << log;
  EXPECT_NE(log.find(", 42) Pool 'ui'(#1)"), std::string::npos) << log;
}

TEST_F(PoolTest, FreeMemoryIsAvailablePlusSwapClampedToInt32) {
  struct Case {
    const char* name;
    const char* text;
    int32_t bytes;
  } cases[] = {
      {"both", "MemTotal: 100 kB\nMemAvailable:    1000 kB\nSwapTotal: 9 kB\nSwapFree:   24 kB\n", 1048576},
      {"no swap", "MemAvailable: 1 kB\n", 1024},
      {"clamped", "MemAvailable: 16000000 kB\nSwapFree: 8000000 kB\n", 2147483647},
      {"unreadable", "MemFree: 5 kB\n", -1},
  };
  // In the clamped case the sum of 24000000 kB is about 24.6 billion bytes, far above 2147483647.
  for (const Case& c : cases) EXPECT_EQ(FreeMemoryFromMeminfo(c.text), c.bytes) << c.name;

  // Sampling is still off, so this allocation leaves the low mark at its start value.
  PoolAlloc(10, 0, nullptr);
  EXPECT_EQ(GetLowestFreeMemory(), 2147483647);
  EnableFreeMemorySampling(true);
  EXPECT_EQ(GetLowestFreeMemory(), 2147483647);
  PoolAlloc(10, 0, nullptr);
  int32_t sampled = GetLowestFreeMemory();
  EXPECT_GT(sampled, 0);
  EXPECT_LE(sampled, 2147483647);
  EnableFreeMemorySampling(false);
  EXPECT_EQ(GetLowestFreeMemory(), 2147483647);
  PoolAlloc(10, 0, nullptr);
  EXPECT_EQ(GetLowestFreeMemory(), 2147483647);
}

TEST_F(PoolTest, StageMemoryIsCountedAgainstTheRunningTimer) {
  StartStageTimers();
  SwitchStageTimer(5, nullptr, true);
  SetStageMemoryTracking(true);
  void* a = PoolAlloc(100, 0, nullptr);
  void* b = PoolNew(28);
  PoolFree(a);
  SetStageMemoryTracking(false);
  // Freed with tracking off, so it is not subtracted: 100 + 28 = 128 bytes allocated, less the 100
  // freed, leaves 28 net from two allocations and one free.
  PoolFree(b);
  const StageTimer* e = nullptr;
  for (const StageTimer& t : StageTimerGlobals().entries)
    if (t.id == 5) e = &t;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->bytesAllocated, 128);
  EXPECT_EQ(e->netMemory, 28);
  EXPECT_EQ(e->allocations, 2);
  EXPECT_EQ(e->frees, 1);
}

TEST_F(PoolTest, StringAndMessageCyclesLeaveUtilPoolAsItWas) {
  CreatePools();
  Pool* util = PoolGlobals().utilPool;
  {
    // A first round lets whatever is made once and kept enter the baseline, so the loop measures
    // only what the cycles leave behind.
    kwString warm("warm");
    ReportMessage(9011, 1);
  }
  int32_t blocks = PoolBlockCount(util);
  int64_t bytes = PoolByteCount(util);
  for (int32_t i = 0; i < 1000; ++i) {
    kwString s("a text");
    s.AppendText(" that grows past its first capacity of 32 characters");
    kwString copy(s);
    ReportMessage(static_cast<Status>(9011 + i % 20), 1, "x", "y", "z");
  }
  EXPECT_EQ(PoolBlockCount(util), blocks);
  EXPECT_EQ(PoolByteCount(util), bytes);
}

}  // namespace
