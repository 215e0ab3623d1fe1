/*
 * Exercises the fixed-record cache with small keyed records whose held field decides whether a
 * release is refused. The fixture wires hash, compare, release and flush procedures that count
 * their calls in globals, and each test sets up the cache with its own limits. Forcing all keys
 * into one bucket makes the chain order and the recent count predictable, so the tests can compare
 * them exactly. They cover set-up, hits, sweeps, reset, enumeration, the bucket limit and moved
 * records.
 */
#include "interp/fonts/fixedcache.h"

#include <gtest/gtest.h>

#include <vector>

#include "interp/base/errors.h"
#include "tests/corecontext.h"

namespace {

// The link must come first, because the cache reads and writes the first word of a record as its
// chain link.
struct TestRecord {
  void* link;
  uint32_t key;
  int32_t held;
};

uint32_t g_bucketOf = 0;  // 0: hash by key; else every key hashes to this
int32_t g_releaseCalls = 0;
int32_t g_flushes = 0;

uint32_t HashKey(const void* key) { return g_bucketOf ? g_bucketOf : *static_cast<const uint32_t*>(key); }
int32_t SameKey(const void* r, const void* key) {
  return static_cast<const TestRecord*>(r)->key == *static_cast<const uint32_t*>(key);
}
// Answers held itself: 1 keeps the record, 0 lets it go. Counting the calls shows whether a sweep
// offered records at all.
int32_t ReleaseUnlessHeld(void* r, intptr_t) {
  ++g_releaseCalls;
  return static_cast<TestRecord*>(r)->held;
}
void CountFlush(intptr_t) { ++g_flushes; }

class FixedCacheTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_bucketOf = 0;
    g_releaseCalls = g_flushes = 0;
    cache = FixedRecordCache{};
    cache.hash = HashKey;
    cache.compare = SameKey;
    cache.release = ReleaseUnlessHeld;
  }
  // Follows the order an owner of a cache uses: a lookup that misses and yields the bucket, an
  // allocation, the filling, then the insertion. Answers null when no record can be had.
  TestRecord* Add(uint32_t key, int32_t held = 0) {
    FixedCacheBucket* b = nullptr;
    EXPECT_EQ(FixedCacheLookup(&cache, &key, &b), nullptr);
    auto* r = static_cast<TestRecord*>(FixedCacheAllocRecord(&cache, 0, false));
    if (!r) return nullptr;
    r->key = key;
    r->held = held;
    FixedCacheInsert(b, r);
    return r;
  }
  // Lists the keys from the front of the chain, so the latest hit or insertion comes first.
  std::vector<uint32_t> Chain(FixedCacheBucket* b) {
    std::vector<uint32_t> keys;
    for (void* r = b->head; r != b; r = RecordLink(r)) keys.push_back(static_cast<TestRecord*>(r)->key);
    return keys;
  }
  FixedRecordCache cache;
};

TEST_F(FixedCacheTest, SetUpChecksItsArgumentsAndSizesTheBuckets) {
  struct Case {
    const char* name;
    uint32_t capacity, reclaim, chain;
    int32_t code;
    uint16_t buckets;
  };
  // The bucket counts follow from the quotient rounded up: 100 by 42 gives 3, which is itself in
  // the prime table; 34 goes on to 37.
  const Case cases[] = {
      {"chain 43 refused", 100, 10, 43, kFixedCacheBadArgument, 0},
      {"chain 42 accepted", 100, 10, 42, kFixedCacheOk, 3},
      {"capacity below the chain", 5, 1, 7, kFixedCacheBadArgument, 0},
      {"reclaim above the capacity", 10, 11, 3, kFixedCacheBadArgument, 0},
      {"100 by 7: quotient 15", 100, 10, 7, kFixedCacheOk, 17},
      {"100 by 3: quotient 34", 100, 10, 3, kFixedCacheOk, 37},
  };
  for (const Case& c : cases) {
    // The set-up reuses a pool it finds, so clearing the pointer makes each case create its own.
    cache.pool = nullptr;
    ResetFixedRecordCache(&cache);
    EXPECT_EQ(InitFixedRecordCache(&cache, sizeof(TestRecord), c.capacity, c.reclaim, c.chain, nullptr, nullptr, "T"),
              c.code)
        << c.name;
    if (c.code != kFixedCacheOk) continue;
    EXPECT_TRUE(FixedCacheExists(&cache)) << c.name;
    EXPECT_EQ(cache.capacity, 100) << c.name;
    EXPECT_EQ(cache.bucketCount, c.buckets) << c.name;
    EXPECT_EQ(FixedCacheBaseBytes(&cache), 56u + 8u * c.buckets) << c.name;
  }
}

TEST_F(FixedCacheTest, HitsMoveToTheFrontAndGrowTheRecentCount) {
  ASSERT_EQ(InitFixedRecordCache(&cache, sizeof(TestRecord), 100, 10, 7, nullptr, nullptr, "T"), kFixedCacheOk);
  g_bucketOf = 5;
  for (uint32_t k : {1u, 2u, 3u}) Add(k);
  FixedCacheBucket* b = cache.firstBucket + 5;
  ASSERT_EQ(Chain(b), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(b->count, 3);
  // Three insertions left recent at 3; it is lowered so that key 1, third in the chain, lies
  // outside the recent part and its hit raises the count to 2.
  b->recent = 1;
  uint32_t key = 1;
  FixedCacheBucket* out = nullptr;
  ASSERT_NE(FixedCacheLookup(&cache, &key, &out), nullptr);
  EXPECT_EQ(out, b);
  EXPECT_EQ(Chain(b), (std::vector<uint32_t>{1, 3, 2}));
  EXPECT_EQ(b->recent, 2);
  // Key 1 is at the front already, so this hit moves nothing but renews the protection from 0 to
  // 1.
  b->recent = 0;
  ASSERT_NE(FixedCacheLookup(&cache, &key, &out), nullptr);
  EXPECT_EQ(b->recent, 1);
  // A hit on the second record with recent 2 leaves the count.
  key = 3;
  b->recent = 2;
  ASSERT_NE(FixedCacheLookup(&cache, &key, &out), nullptr);
  EXPECT_EQ(Chain(b), (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_EQ(b->recent, 2);
  key = 9;
  EXPECT_EQ(FixedCacheLookup(&cache, &key, &out), nullptr);
}

TEST_F(FixedCacheTest, SweepsProtectTheRecentRecords) {
  ASSERT_EQ(InitFixedRecordCache(&cache, sizeof(TestRecord), 100, 10, 2, nullptr, nullptr, "T"), kFixedCacheOk);
  cache.flush = CountFlush;
  g_bucketOf = 1;
  for (uint32_t k = 1; k <= 4; ++k) Add(k);
  FixedCacheBucket* b = cache.firstBucket + 1;
  // All four recent, above the chain length: two stay protected.
  ASSERT_EQ(b->recent, 4);
  // Asking for 100 sends the sweep round all the buckets. Recent falls from 4 to 2, and keys 2 and
  // 1 at the end of the chain are taken.
  EXPECT_EQ(FixedCacheClockSweep(&cache, 100, 0), 2u);
  EXPECT_EQ(Chain(b), (std::vector<uint32_t>{4, 3}));
  EXPECT_EQ(b->count, 2);
  EXPECT_EQ(cache.recordCount, 2);
  EXPECT_EQ(g_flushes, 1);
  EXPECT_EQ(cache.pending, nullptr);
  // Recent within the chain length: protection goes, the next visit purges.
  b->recent = 2;
  EXPECT_EQ(FixedCacheClockSweep(&cache, 100, 0), 0u);
  EXPECT_EQ(b->recent, 0);
  // A sweep that takes nothing does not run the flush, so the count stands still.
  EXPECT_EQ(g_flushes, 1);
  EXPECT_EQ(FixedCacheClockSweep(&cache, 100, 0), 2u);
  EXPECT_EQ(b->count, 0);
  EXPECT_EQ(b->head, b);
}

TEST_F(FixedCacheTest, AFullCacheWithNothingToTakeSkipsSweepsForTheReclaimCount) {
  ASSERT_EQ(InitFixedRecordCache(&cache, sizeof(TestRecord), 20, 5, 2, nullptr, nullptr, "T"), kFixedCacheOk);
  // The records are held, so none can be released. The 20 keys spread over 11 buckets with at most
  // two in each, which keeps every chain within the length of 2.
  for (uint32_t k = 0; k < 20; ++k) ASSERT_NE(Add(k, 1), nullptr);
  // The first sweep only takes the protection of the new records away.
  ASSERT_NE(Add(100, 1), nullptr);
  EXPECT_EQ(g_releaseCalls, 0);
  EXPECT_EQ(cache.skipCount, 5);
  // Five additions use up the skip count without a sweep, and the cache grows beyond its capacity
  // of 20.
  for (uint32_t k = 101; k <= 105; ++k) ASSERT_NE(Add(k, 1), nullptr);
  EXPECT_EQ(g_releaseCalls, 0);
  EXPECT_EQ(cache.skipCount, 0);
  // The next one sweeps again: the unprotected records are offered and stay.
  ASSERT_NE(Add(106, 1), nullptr);
  EXPECT_GT(g_releaseCalls, 0);
  EXPECT_EQ(cache.skipCount, 5);
  // The sum is 20 + 1 + 5 + 1 = 27.
  EXPECT_EQ(cache.recordCount, 27);
  EXPECT_EQ(cache.peak, 27);
}

TEST_F(FixedCacheTest, ResetOfAHeldCacheAnswersBusyAndLeavesItIntact) {
  ASSERT_EQ(InitFixedRecordCache(&cache, sizeof(TestRecord), 20, 5, 2, nullptr, nullptr, "T"), kFixedCacheOk);
  Add(1, 1);
  TestRecord* loose = Add(2, 0);
  ASSERT_NE(loose, nullptr);
  // The forced sweep takes the loose record, then stops at a pass in which the held one refuses.
  EXPECT_EQ(ResetFixedRecordCache(&cache), kFixedCacheBusy);
  EXPECT_TRUE(FixedCacheExists(&cache));
  EXPECT_EQ(cache.recordCount, 1);
  uint32_t key = 1;
  EXPECT_NE(FixedCacheLookup(&cache, &key, nullptr), nullptr);
  // A new set-up resets the cache first, so it gives the same answer while the record is held.
  EXPECT_EQ(InitFixedRecordCache(&cache, sizeof(TestRecord), 20, 5, 2, nullptr, nullptr, "T"), kFixedCacheBusy);
  static_cast<TestRecord*>(FixedCacheLookup(&cache, &key, nullptr))->held = 0;
  EXPECT_EQ(ResetFixedRecordCache(&cache), kFixedCacheOk);
  EXPECT_FALSE(FixedCacheExists(&cache));
  EXPECT_EQ(cache.recordCount, 0);
}

TEST_F(FixedCacheTest, EnumerationVisitsEveryRecordAndUnlinksWhatItSelects) {
  ASSERT_EQ(InitFixedRecordCache(&cache, sizeof(TestRecord), 40, 5, 4, nullptr, nullptr, "T"), kFixedCacheOk);
  for (uint32_t k = 0; k < 30; ++k) Add(k);
  // The visitor is a plain function pointer, so its lambda cannot capture the cache and reaches it
  // through a static.
  static FixedRecordCache* s_cache;
  s_cache = &cache;
  EnumerateFixedCache(
      &cache,
      [](FixedCacheBucket* b, bool isRecent, void* prev, intptr_t) -> int32_t {
        auto* r = static_cast<TestRecord*>(RecordLink(prev));
        if (r->key % 2) return 0;
        // Unlinking lowers recordCount; the record then goes straight to the pool, and 2 tells the
        // enumeration that its predecessor stays.
        FixedCacheUnlink(s_cache, b, prev, isRecent);
        s_cache->pool->ops->Free(s_cache->pool, r);
        return 2;
      },
      0);
  EXPECT_EQ(cache.recordCount, 15);
  for (uint32_t k = 0; k < 30; ++k) EXPECT_EQ(FixedCacheLookup(&cache, &k, nullptr) != nullptr, k % 2 == 1) << k;
}

TEST_F(FixedCacheTest, ABucketThatWouldReach255RecordsRaisesLimitcheck) {
  ASSERT_EQ(InitFixedRecordCache(&cache, sizeof(TestRecord), 400, 5, 4, nullptr, nullptr, "T"), kFixedCacheOk);
  g_bucketOf = 2;
  for (uint32_t k = 0; k < kFixedCacheBucketLimit; ++k) ASSERT_NE(Add(k, 1), nullptr);
  FixedCacheBucket* b = cache.firstBucket + 2;
  EXPECT_EQ(b->count, kFixedCacheBucketLimit);
  // The allocation succeeds, as 254 records are below the capacity of 400; it is the insertion
  // that meets the bucket limit.
  void* r = FixedCacheAllocRecord(&cache, 0, false);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Raised([&] { FixedCacheInsert(b, r); }), int32_t(PSError::limitcheck) + 1);
  EXPECT_EQ(b->count, kFixedCacheBucketLimit);
  // The chain has the same length as the count, so the refused record was not linked.
  EXPECT_EQ(Chain(b).size(), kFixedCacheBucketLimit);
}

TEST_F(FixedCacheTest, MovingARecordRepointsItsPredecessor) {
  ASSERT_EQ(InitFixedRecordCache(&cache, sizeof(TestRecord), 40, 5, 4, nullptr, nullptr, "T"), kFixedCacheOk);
  g_bucketOf = 3;
  Add(1);
  TestRecord* middle = Add(2);
  Add(3);
  TestRecord moved{};
  // The walk starts at key 1, passes the bucket and ends at key 3, whose link still holds the old
  // address.
  MoveFixedCacheRecord(middle, &moved, sizeof(TestRecord));
  FixedCacheBucket* b = cache.firstBucket + 3;
  EXPECT_EQ(Chain(b), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(RecordLink(b->head), &moved);
  // The only record of a chain: the bucket is its predecessor.
  g_bucketOf = 4;
  TestRecord* only = Add(9);
  TestRecord moved2{};
  MoveFixedCacheRecord(only, &moved2, sizeof(TestRecord));
  // With one record in the chain, the link to repoint is the head of the bucket.
  EXPECT_EQ(cache.firstBucket[4].head, &moved2);
  EXPECT_EQ(RecordLink(&moved2), cache.firstBucket + 4);
  // Move it back before the test frees the pool's records.
  MoveFixedCacheRecord(&moved2, only, sizeof(TestRecord));
  MoveFixedCacheRecord(&moved, middle, sizeof(TestRecord));
}

}  // namespace
