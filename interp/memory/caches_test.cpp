// Tests of named caches: eviction order, busy entries, produce and fetch.
#include "interp/memory/caches.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "interp/memory/fatalids.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {

// Exercises the caches through operations that leave a trace: Release records each released value
// with its dropped flag, and Busy answers from a set the test fills. The tests compare that
// record, in order, with the evictions they expect, and check the total left behind. Both globals
// are shared by the tests, so the fixture clears them before each one. Most caches use kOps, which
// has no produce operation; tests of produce, filters or hashing bring their own table.
std::vector<std::string> g_released;  // "value/dropped"
std::set<uintptr_t> g_busy;

void Release(uintptr_t value, int32_t dropped) {
  g_released.push_back(std::to_string(value) + "/" + std::to_string(dropped));
}
int32_t Busy(uintptr_t value) { return g_busy.count(value) ? 1 : 0; }

// Produces key * 10 with cost 1 for even keys.
int32_t ProduceEven(uintptr_t key, void* arguments, uintptr_t* value, int32_t* cost, NamedCacheEntry**) {
  if (key % 2) return 0;
  ++*static_cast<int32_t*>(arguments);
  *value = key * 10;
  *cost = 1;
  return 1;
}

const NamedCacheOps kOps = {nullptr, nullptr, nullptr, Release, nullptr, Busy};

// Several tests create caches of the same name, which would be fatal if ResetNamedCaches did not
// forget the earlier ones.
struct CacheTest : ::testing::Test {
  void SetUp() override {
    StartTestMemory();
    ResetNamedCaches();
    g_released.clear();
    g_busy.clear();
  }
};

int32_t Total(NamedCache* c) {
  int32_t limit, total;
  EXPECT_EQ(GetCacheUsage(c, &limit, &total), 0);
  return total;
}

// Goes through CacheLookup, so a hit also makes the entry the most recently used. The null
// arguments rule out ProduceEven, which writes through them.
bool Has(NamedCache* c, uintptr_t key) {
  uintptr_t v;
  return CacheLookup(c, key, &v, nullptr) != 0;
}

TEST_F(CacheTest, EvictsTheLeastRecentlyUsedEntry) {
  NamedCache* c = CreateNamedCache("fontfile", &kOps, 3, 7);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(FindNamedCache("fontfile"), c);
  for (uintptr_t k = 1; k <= 3; ++k) EXPECT_EQ(CacheInsert(c, k, k + 100, 1), 1);
  // A hit protects entry 1; entry 2 is now the oldest.
  uintptr_t v = 0;
  EXPECT_EQ(CacheLookup(c, 1, &v, nullptr), 1);
  EXPECT_EQ(v, 101u);
  // The cache is full at 3, and 3 < 3 + 1 starts an eviction; entry 2 costs as much as the new one
  // and ends it.
  EXPECT_EQ(CacheInsert(c, 4, 104, 1), 1);
  EXPECT_EQ(g_released, (std::vector<std::string>{"102/1"}));
  EXPECT_EQ(Total(c), 3);
  EXPECT_TRUE(Has(c, 1));
  EXPECT_FALSE(Has(c, 2));
  EXPECT_TRUE(Has(c, 3));
  EXPECT_TRUE(Has(c, 4));
}

TEST_F(CacheTest, BusyEntriesStayEvenOverTheLimit) {
  NamedCache* c = CreateNamedCache("FontInst", &kOps, 3, 7);
  ASSERT_NE(c, nullptr);
  for (uintptr_t k = 1; k <= 3; ++k) CacheInsert(c, k, k, 1);
  // Busy is asked about values, which equal the keys here.
  g_busy = {1, 2, 3};
  EXPECT_EQ(CacheInsert(c, 4, 4, 1), 1);
  EXPECT_TRUE(g_released.empty());
  EXPECT_EQ(Total(c), 4);
  // The oldest entry that is not busy goes; being as costly as the new one,
  // it ends the eviction.
  g_busy = {1, 3};
  // The total goes from 4 to 3 and back to 4, still above the limit of 3.
  EXPECT_EQ(CacheInsert(c, 5, 5, 1), 1);
  EXPECT_EQ(g_released, (std::vector<std::string>{"2/1"}));
  EXPECT_EQ(Total(c), 4);
}

TEST_F(CacheTest, ACostlyEntryEndsTheEviction) {
  NamedCache* c = CreateNamedCache("outline", &kOps, 10, 127);
  ASSERT_NE(c, nullptr);
  CacheInsert(c, 1, 1, 2);
  CacheInsert(c, 2, 2, 6);
  CacheInsert(c, 3, 3, 2);
  // Room for 5 is needed: entry 1 (2) does not suffice, entry 2 (6) does.
  EXPECT_EQ(CacheInsert(c, 4, 4, 5), 1);
  EXPECT_EQ(g_released, (std::vector<std::string>{"1/1", "2/1"}));
  // From 10, dropping entry 1 leaves 8, and 8 + 5 is still over 10; dropping entry 2 leaves 2, and
  // the new 5 makes 7.
  EXPECT_EQ(Total(c), 7);
}

TEST_F(CacheTest, RemoveLowersTheTotal) {
  NamedCache* c = CreateNamedCache("Resource", &kOps, 100, 31);
  ASSERT_NE(c, nullptr);
  CacheInsert(c, 7, 70, 30);
  CacheInsert(c, 8, 80, 20);
  CacheRemove(c, 7);
  // Removing an absent key does nothing, so no second release is recorded.
  CacheRemove(c, 99);
  EXPECT_EQ(Total(c), 20);
  EXPECT_EQ(g_released, (std::vector<std::string>{"70/1"}));
  EXPECT_FALSE(Has(c, 7));
}

TEST_F(CacheTest, MissesProduceValues) {
  const NamedCacheOps ops = {nullptr, nullptr, ProduceEven, Release, nullptr, nullptr};
  NamedCache* c = CreateNamedCache("FontDesc", &ops, 100, 17);
  ASSERT_NE(c, nullptr);
  int32_t produced = 0;
  uintptr_t v = 0;
  EXPECT_EQ(CacheLookup(c, 4, &v, &produced), 1);
  EXPECT_EQ(v, 40u);
  // This one is a hit, so the produce count stays at 1.
  EXPECT_EQ(CacheLookup(c, 4, &v, &produced), 1);
  EXPECT_EQ(produced, 1);
  EXPECT_EQ(CacheLookup(c, 5, &v, &produced), 0);
  EXPECT_EQ(Total(c), 1);
}

TEST_F(CacheTest, FetchHandsBackAnEntryForReuse) {
  NamedCache* c = CreateNamedCache("OpenFiles", &kOps, 5, 13);
  ASSERT_NE(c, nullptr);
  for (uintptr_t k = 1; k <= 5; ++k) CacheInsert(c, k, k + 10, 1);
  int32_t cost = 1;
  NamedCacheEntry* entry = nullptr;
  // With total 5 and limit 5, a need of 1 evicts the oldest entry, key 1, whose value is 11.
  EXPECT_EQ(CacheFetch(c, &cost, &entry), 11u);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(cost, 1);
  EXPECT_EQ(g_released, (std::vector<std::string>{"11/0"}));
  EXPECT_EQ(Total(c), 4);
  EXPECT_FALSE(Has(c, 1));

  // With room to spare nothing is evicted.
  cost = 1;
  // The total is now 4, and 4 + 1 just meets the limit of 5.
  EXPECT_EQ(CacheFetch(c, &cost, &entry), 0u);
  EXPECT_EQ(entry, nullptr);
}

TEST_F(CacheTest, ProduceMayReuseAFetchedEntry) {
  // Static so that the lambda can reach it without a capture; only a captureless lambda converts
  // to the function pointer in the table.
  static NamedCache* cache;
  // The cost is set before the fetch because CacheFetch reads it as the room needed.
  const NamedCacheOps ops = {
      nullptr, nullptr,
      [](uintptr_t key, void*, uintptr_t* value, int32_t* cost, NamedCacheEntry** entry) -> int32_t {
        *cost = 1;
        *value = CacheFetch(cache, cost, entry) + key;
        return 1;
      },
      Release, nullptr, nullptr};
  cache = CreateNamedCache("fontfile", &ops, 2, 7);
  ASSERT_NE(cache, nullptr);
  CacheInsert(cache, 1, 100, 1);
  CacheInsert(cache, 2, 200, 1);
  uintptr_t v = 0;
  // The miss on key 3 fetches value 100 and its record, leaving total 1; 100 + 3 is then filed in
  // that record, bringing the total back to 2.
  EXPECT_EQ(CacheLookup(cache, 3, &v, nullptr), 1);
  EXPECT_EQ(v, 103u);
  EXPECT_EQ(g_released, (std::vector<std::string>{"100/0"}));
  EXPECT_EQ(Total(cache), 2);
  EXPECT_TRUE(Has(cache, 2));
  EXPECT_TRUE(Has(cache, 3));
}

TEST_F(CacheTest, LimitTrimAndPurge) {
  NamedCache* c = CreateNamedCache("outline", &kOps, 10, 3);
  ASSERT_NE(c, nullptr);
  for (uintptr_t k = 1; k <= 5; ++k) CacheInsert(c, k, k, 2);
  g_busy = {1};
  // The total falls from 10 through 8 and 6 to 4, the first value within 5.
  SetCacheLimit(c, 5);
  // 1 is busy; the oldest others go until the total fits.
  EXPECT_EQ(g_released, (std::vector<std::string>{"2/1", "3/1", "4/1"}));
  EXPECT_EQ(Total(c), 4);
  g_released.clear();
  CachePurge(c, 0, nullptr);
  EXPECT_EQ(g_released, (std::vector<std::string>{"5/1"}));
  EXPECT_EQ(Total(c), 2);

  const NamedCacheOps filtered = {nullptr, nullptr, nullptr, Release,
                                  [](intptr_t argument, void*, uintptr_t key, uintptr_t) -> int32_t {
                                    return key == static_cast<uintptr_t>(argument);
                                  },
                                  Busy};
  // Both tables leave hash null, so the entries already filed stay in the right buckets. Entry 1
  // is still busy, but the filter overrides that.
  c->ops = &filtered;
  g_released.clear();
  CachePurge(c, 1, nullptr);
  EXPECT_EQ(g_released, (std::vector<std::string>{"1/1"}));
  EXPECT_EQ(Total(c), 0);
}

TEST_F(CacheTest, CollidingKeysStayApart) {
  // Each key hashes to bucket 3, so only the key comparison separates them.
  const NamedCacheOps ops = {[](uintptr_t) -> uint32_t { return 3; }, nullptr, nullptr, Release, nullptr, nullptr};
  NamedCache* c = CreateNamedCache("Resource", &ops, 100, 31);
  ASSERT_NE(c, nullptr);
  CacheInsert(c, 10, 1, 1);
  CacheInsert(c, 20, 2, 1);
  uintptr_t v = 0;
  EXPECT_EQ(CacheLookup(c, 10, &v, nullptr), 1);
  EXPECT_EQ(v, 1u);
  CacheRemove(c, 20);
  EXPECT_EQ(CacheLookup(c, 10, &v, nullptr), 1);
  EXPECT_FALSE(Has(c, 20));
}

TEST_F(CacheTest, MisuseIsFatal) {
  static NamedCache* c;
  c = CreateNamedCache("Resource", &kOps, 100, 31);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(FatalIdOf([] { CreateNamedCache("Resource", &kOps, 1, 1); }), kFatalCacheNameTwice);
  CacheInsert(c, 1, 1, 1);
  EXPECT_EQ(FatalIdOf([] { CacheInsert(c, 1, 2, 1); }), kFatalCacheKeyTwice);
  g_busy = {1};
  // Destroying a cache drops its busy entries too.
  DestroyNamedCache(c);
  EXPECT_EQ(g_released, (std::vector<std::string>{"1/1"}));
  EXPECT_EQ(FindNamedCache("Resource"), nullptr);
  // The stale pointer is only compared with the list, never followed, before the fatal error.
  EXPECT_EQ(FatalIdOf([] { DestroyNamedCache(c); }), kFatalCacheNotListed);
}

}  // namespace
