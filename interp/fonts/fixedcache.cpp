// The fixed-record cache: hashed records of one size, owned by the cache's own record pool, reclaimed by a clock sweep.
#include "interp/fonts/fixedcache.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/fonts/fatalids.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"

namespace {

// Must stay in ascending order: the set-up takes the first prime that is not below the quotient it
// needs, and the last one when none is large enough.
constexpr uint16_t kPrimes[] = {3, 5, 11, 17, 37, 67, 131, 257, 521, 1031, 2053, 4099, 8209, 16411, 32771};

// An empty chain points back at its own bucket, which is the end mark that the chain walks compare
// with.
void EmptyBucket(FixedCacheBucket* b) {
  b->head = b;
  b->count = 0;
  b->recent = 0;
}

FixedCacheBucket* NextBucket(FixedRecordCache* c, FixedCacheBucket* b) {
  return b == c->lastBucket ? c->firstBucket : b + 1;
}

// Takes every record behind the recent part that the release procedure lets go.
uint32_t PurgeBucket(FixedRecordCache* c, FixedCacheBucket* b, intptr_t user) {
  // With count 4, recent 2 and a release procedure that refuses nothing, the third and fourth
  // records go and count becomes 2.
  void* prev = b;
  uint32_t pos = 0;
  uint32_t taken = 0;
  void* r = b->head;
  while (r != b) {
    // Read before the release, because a discarded record is freed or has its link reused for the
    // pending list.
    void* next = RecordLink(r);
    ++pos;
    if (pos > b->recent && c->release(r, user) == 0) {
      RecordLink(prev) = next;
      ++taken;
      FixedCacheDiscard(c, r);
    } else {
      prev = r;
    }
    r = next;
  }
  // The survivors lose their protection, so the next sweep may offer them unless a hit or an
  // insertion renews it.
  b->recent = 0;
  b->count = static_cast<uint8_t>(b->count - taken);
  c->recordCount = static_cast<uint16_t>(c->recordCount - taken);
  return taken;
}

void RequireCache(const FixedRecordCache* c) {
  if (!FixedCacheExists(c)) FatalSystemError(kFatalNoFixedCache);
}

}  // namespace

// Expects a record already out of its chain, since the link word is reused for the pending list.
// The counts are left to the caller.
void FixedCacheDiscard(FixedRecordCache* c, void* record) {
  if (c->flush) {
    RecordLink(record) = c->pending;
    c->pending = record;
  } else {
    c->pool->ops->Free(c->pool, record);
  }
}

void FixedCacheFlushPending(FixedRecordCache* c, intptr_t user) {
  // The flush runs while the pending records are still allocated; only then do they return to the
  // pool.
  if (c->flush) c->flush(user);
  while (c->pending) {
    void* next = RecordLink(c->pending);
    c->pool->ops->Free(c->pool, c->pending);
    c->pending = next;
  }
}

int32_t InitFixedRecordCache(FixedRecordCache* c, uint32_t recordSize, uint32_t capacity, uint32_t reclaimCount,
                             uint32_t chainLength, RecordMoveProc relocate, void* relocateData, const char*) {
  if (capacity < chainLength || reclaimCount > capacity || chainLength > kFixedCacheMaxChain)
    return kFixedCacheBadArgument;
  // Init also serves to set up an existing cache again: it is emptied first, and one that still
  // holds records answers busy.
  if (ResetFixedRecordCache(c) == kFixedCacheBusy) return kFixedCacheBusy;
  if (capacity > 0xFFFF) capacity = 0xFFFF;
  // A reset keeps the pool, so a later set-up uses it again instead of creating another.
  if (!c->pool) {
    HandlerFrame f;
    RunProtected(f, [&] {
      int32_t rs = static_cast<int32_t>(recordSize);
      if (relocate)
        c->pool = CreateVariableRecordPool(PageArbiter(), DefaultAllocator(), relocate, relocateData, rs, 0, 0, 0);
      else
        c->pool = CreateRecordPool(PageArbiter(), DefaultAllocator(), rs, capacity > 0 ? int32_t(capacity) : 1, 0, 0,
                                   0);
    });
    if (!c->pool) return kFixedCacheNoPool;
  }
  PoolStats stats{};
  c->pool->ops->Stats(c->pool, &stats);
  uint32_t perBlock = stats.recordsPerBlock > 0 ? uint32_t(stats.recordsPerBlock) : 1;
  // Rounds up to whole pool blocks: 100 records at 32 per block become 128. Above 65535 the
  // largest whole number of blocks that fits 16 bits is used, here 65504.
  uint32_t rounded = (capacity + perBlock - 1) / perBlock * perBlock;
  capacity = rounded > 0xFFFF ? 0xFFFF / perBlock * perBlock : rounded;
  uint32_t chain = chainLength > 0 ? chainLength : 1;
  // Buckets needed for chains of the wanted length: 100 records by 7 give 15, and the first prime
  // not below that is 17.
  uint32_t quotient = (capacity + chain - 1) / chain;
  uint16_t buckets = kPrimes[sizeof(kPrimes) / sizeof(kPrimes[0]) - 1];
  for (uint16_t p : kPrimes) {
    if (p >= quotient) {
      buckets = p;
      break;
    }
  }
  Allocator* a = DefaultAllocator();
  auto* array = static_cast<FixedCacheBucket*>(a ? a->ops->Alloc(a, buckets * sizeof(FixedCacheBucket)) : nullptr);
  if (!array) return kFixedCacheNoBuckets;
  for (uint32_t i = 0; i < buckets; ++i) EmptyBucket(array + i);
  c->firstBucket = c->sweepHand = array;
  // FixedCacheExists compares first, last and count, so the three must be set together.
  c->lastBucket = array + buckets - 1;
  c->bucketCount = buckets;
  c->capacity = static_cast<uint16_t>(capacity);
  c->reclaimCount = static_cast<uint16_t>(reclaimCount);
  c->chainLength = static_cast<uint16_t>(chainLength);
  c->skipCount = 0;
  return kFixedCacheOk;
}

FixedCacheBucket* FixedCacheBucketOf(FixedRecordCache* c, uint32_t hash) { return c->firstBucket + hash % c->bucketCount; }

// A record found beyond the recent part joins it by moving to the front, so recent grows by one:
// with recent 1, a hit on the third record gives 2. A hit within the recent part only changes the
// order.
void FixedCacheHit(FixedCacheBucket* b, void* prev, void* record, uint32_t k) {
  if (k == 1) {
    if (b->recent == 0) b->recent = 1;
    return;
  }
  RecordLink(prev) = RecordLink(record);
  RecordLink(record) = b->head;
  b->head = record;
  if (b->recent < k) ++b->recent;
}

// Needs an existing cache, since the bucket is a remainder by bucketCount. The bucket is reported
// on a miss too, so the caller can insert there without hashing again.
void* FixedCacheLookup(FixedRecordCache* c, const void* key, FixedCacheBucket** bucket) {
  FixedCacheBucket* b = FixedCacheBucketOf(c, c->hash(key));
  if (bucket) *bucket = b;
  void* prev = b;
  uint32_t k = 0;
  for (void* r = b->head; r != b; prev = r, r = RecordLink(r)) {
    ++k;
    if (c->compare(r, key)) {
      FixedCacheHit(b, prev, r, k);
      ++c->hits;
      return r;
    }
  }
  ++c->misses;
  return nullptr;
}

void RequireBucketRoom(const FixedCacheBucket* b) {
  if (b->count >= kFixedCacheBucketLimit) RaiseLimitCheck();
}

// The room check precedes the linking, so a raised error leaves the chain as it was and the record
// with the caller. A new record counts as recent.
void FixedCacheInsert(FixedCacheBucket* b, void* record) {
  RequireBucketRoom(b);
  RecordLink(record) = b->head;
  b->head = record;
  ++b->count;
  ++b->recent;
}

// Goes round the buckets at most once, from where the last sweep stopped. Buckets are purged
// whole, so more than n records may be taken.
uint32_t FixedCacheClockSweep(FixedRecordCache* c, uint32_t n, intptr_t user) {
  if (!FixedCacheExists(c) || n == 0) return 0;
  uint32_t taken = 0;
  FixedCacheBucket* start = c->sweepHand;
  FixedCacheBucket* b = start;
  do {
    // A bucket whose records are all recent is trimmed to the chain length: 4 of 4 recent with
    // chain length 2 exposes two. Within that length it only loses its protection and can be
    // purged on the next visit.
    if (b->recent == b->count && b->recent > c->chainLength) b->recent = static_cast<uint8_t>(c->chainLength);
    if (b->recent < b->count)
      taken += PurgeBucket(c, b, user);
    else
      b->recent = 0;
    b = NextBucket(c, b);
  } while (taken < n && b != start);
  c->sweepHand = b;
  if (taken) FixedCacheFlushPending(c, user);
  return taken;
}

uint32_t FixedCacheForcedSweep(FixedRecordCache* c, uint32_t n, intptr_t user) {
  if (!FixedCacheExists(c)) return 0;
  uint32_t target = n < c->recordCount ? n : c->recordCount;
  uint32_t taken = 0;
  while (taken < target) {
    uint32_t pass = 0;
    for (FixedCacheBucket* b = c->firstBucket; b <= c->lastBucket && taken + pass < target; ++b) {
      if (b->count == 0) continue;
      // Exposes only the last record of the chain, the one least recently hit or inserted, so each
      // pass takes at most one per bucket.
      b->recent = static_cast<uint8_t>(b->count - 1);
      pass += PurgeBucket(c, b, user);
    }
    taken += pass;
    // A pass in which every offered record was refused would repeat without end.
    if (pass == 0) break;
  }
  if (taken) FixedCacheFlushPending(c, user);
  return taken;
}

// The capacity is a soft limit: reaching it triggers a sweep, but a record is still handed out if
// the pool has one. After a sweep that took nothing, the next reclaimCount calls at capacity skip
// sweeping.
void* FixedCacheAllocRecord(FixedRecordCache* c, intptr_t user, bool force) {
  if (c->recordCount >= c->capacity) {
    if (c->skipCount) {
      --c->skipCount;
    } else if (FixedCacheClockSweep(c, c->reclaimCount, user) == 0) {
      c->skipCount = c->reclaimCount;
    }
  }
  void* r = c->pool->ops->TryAlloc(c->pool);
  if (!r) {
    uint32_t taken = FixedCacheClockSweep(c, c->reclaimCount, user);
    if (!taken) taken = FixedCacheForcedSweep(c, c->reclaimCount, user);
    // With force the pool is asked once more even if the sweeps took nothing.
    if (taken || force) r = c->pool->ops->TryAlloc(c->pool);
  }
  if (!r) return nullptr;
  if (c->recordCount == 0xFFFF) {
    c->pool->ops->Free(c->pool, r);
    return nullptr;
  }
  // Counted from here on, before it is linked; a caller that gives up must use
  // FixedCacheFreeRecord to lower the count again.
  ++c->recordCount;
  if (c->recordCount > c->peak) c->peak = c->recordCount;
  return r;
}

// For a record that is in no chain. The answer of the release procedure is ignored: the record
// goes in any case.
void FixedCacheFreeRecord(FixedRecordCache* c, void* record, intptr_t user) {
  c->release(record, user);
  c->pool->ops->Free(c->pool, record);
  --c->recordCount;
}

void FixedCacheUnlink(FixedRecordCache* c, FixedCacheBucket* b, void* prev, bool isRecent) {
  void* r = RecordLink(prev);
  RecordLink(prev) = RecordLink(r);
  --b->count;
  if (isRecent && b->recent) --b->recent;
  --c->recordCount;
}

void EnumerateFixedCache(FixedRecordCache* c, FixedCacheVisitor visitor, intptr_t user) {
  if (!FixedCacheExists(c)) return;
  for (FixedCacheBucket* b = c->firstBucket; b <= c->lastBucket; ++b) {
    // Fixed before the visits, because a visitor that unlinks lowers the count. After an answer of
    // 2 the predecessor stays, as its link already leads to the next record.
    uint32_t steps = b->count;
    void* prev = b;
    uint32_t pos = 0;
    for (uint32_t i = 0; i < steps && RecordLink(prev) != b; ++i) {
      ++pos;
      int32_t r = visitor(b, pos <= b->recent, prev, user);
      if (r == 2) continue;
      if (r != 0) return;
      prev = RecordLink(prev);
    }
  }
}

// The sweep passes 0 to the release procedure. On busy the cache stays usable, but the records
// that could go are gone.
int32_t ResetFixedRecordCache(FixedRecordCache* c) {
  if (FixedCacheExists(c)) {
    FixedCacheForcedSweep(c, c->recordCount, 0);
    if (c->recordCount > 0) return kFixedCacheBusy;
    Allocator* a = DefaultAllocator();
    a->ops->Free(a, c->firstBucket);
  }
  c->pending = nullptr;
  c->firstBucket = c->lastBucket = c->sweepHand = nullptr;
  c->bucketCount = c->capacity = c->recordCount = c->peak = 0;
  c->reclaimCount = c->skipCount = c->chainLength = 0;
  return kFixedCacheOk;
}

// Evicts nothing and keeps the bucket array; a lower capacity takes effect at the next allocation,
// as skipCount is cleared.
int32_t SetFixedCacheLimits(FixedRecordCache* c, uint32_t capacity, uint32_t chainLength) {
  RequireCache(c);
  if (capacity < chainLength || chainLength > kFixedCacheMaxChain || capacity > 0xFFFF) return kFixedCacheBadArgument;
  if (capacity == c->capacity && chainLength == c->chainLength) return kFixedCacheOk;
  c->capacity = static_cast<uint16_t>(capacity);
  c->chainLength = static_cast<uint16_t>(chainLength);
  c->skipCount = 0;
  return kFixedCacheOk;
}

int32_t SetFixedCacheReclaimCount(FixedRecordCache* c, uint32_t reclaimCount) {
  RequireCache(c);
  c->reclaimCount = static_cast<uint16_t>(reclaimCount > 0xFFFF ? 0xFFFF : reclaimCount);
  c->skipCount = 0;
  return kFixedCacheOk;
}

// The record must be linked. Following the circular chain from its successor leads round to the
// predecessor, the one link still holding the old address; for a lone record that is the bucket
// itself.
void MoveFixedCacheRecord(void* oldAddress, void* newAddress, uint32_t length) {
  std::memmove(newAddress, oldAddress, length);
  void* p = RecordLink(newAddress);
  while (RecordLink(p) != oldAddress) p = RecordLink(p);
  RecordLink(p) = newAddress;
}

uint32_t FixedCacheRecordLimit(const FixedRecordCache* c) {
  if (c->pool && c->pool->maxBlocks != kUnlimitedBlocks) {
    PoolStats s{};
    c->pool->ops->Stats(c->pool, &s);
    return uint32_t(s.capacity);
  }
  return c->capacity;
}

uint32_t FixedCacheBaseBytes(const FixedRecordCache* c) {
  return FixedCacheExists(c) ? kFixedCacheHeaderBytes + kFixedCacheBucketBytes * c->bucketCount : 0;
}

void FixedCacheStatus(const FixedRecordCache* c, uint32_t* records, uint32_t* limit) {
  bool e = FixedCacheExists(c);
  *records = e ? c->recordCount : 0;
  *limit = e ? (c->capacity > c->peak ? c->capacity : c->peak) : 0;
}
