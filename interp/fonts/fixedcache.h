// The fixed-record cache: hashed records of one size, owned by the cache's own record pool, reclaimed by a clock sweep.
#pragma once
#include <cstdint>

#include "interp/memory/pools.h"

// A bucket: the sentinel of its circular chain (the head is its first word,
// so an empty bucket's head points at the bucket), the number of records in
// the chain and how many at its front are protected from the next sweep.
struct FixedCacheBucket {
  void* head;
  uint8_t count;
  uint8_t recent;
};

using FixedCacheHashProc = uint32_t (*)(const void* key);
using FixedCacheCompareProc = int32_t (*)(const void* record, const void* key);
// Nonzero: the record must stay; zero: it gave up everything it holds.
using FixedCacheReleaseProc = int32_t (*)(void* record, intptr_t user);
using FixedCacheFlushProc = void (*)(intptr_t user);

// Every record begins with its chain link; the rest is the owner's.
struct FixedRecordCache {
  FixedCacheHashProc hash;
  FixedCacheCompareProc compare;
  FixedCacheReleaseProc release;
  FixedCacheFlushProc flush;  // may be null
  RecordPool* pool;
  void* pending;  // records taken by a sweep, waiting for the flush
  FixedCacheBucket* firstBucket;
  FixedCacheBucket* lastBucket;
  FixedCacheBucket* sweepHand;
  uint16_t bucketCount;
  uint16_t capacity;
  uint16_t recordCount;
  uint16_t peak;
  uint16_t reclaimCount;
  uint16_t skipCount;
  uint16_t chainLength;
  uint64_t hits, misses;  // lookups that found a record or none, for the benchmarks
};

// Set-up answers.
constexpr int32_t kFixedCacheOk = 0;
constexpr int32_t kFixedCacheBusy = 1;
constexpr int32_t kFixedCacheBadArgument = 4;
constexpr int32_t kFixedCacheNoBuckets = 5;
constexpr int32_t kFixedCacheNoPool = 6;
constexpr uint32_t kFixedCacheMaxChain = 42;
// A bucket holds at most this many records; one more raises limitcheck.
constexpr uint32_t kFixedCacheBucketLimit = 254;
// The bytes a memory report counts for the descriptor and for each bucket.
constexpr uint32_t kFixedCacheHeaderBytes = 56;
constexpr uint32_t kFixedCacheBucketBytes = 8;

inline void*& RecordLink(void* record) { return *static_cast<void**>(record); }

inline bool FixedCacheExists(const FixedRecordCache* c) {
  return c->firstBucket && c->firstBucket + c->bucketCount - 1 == c->lastBucket;
}

// relocate: a movable pool of records that calls it when it moves one (null:
// a pool of fixed-size records with the capacity as its block size).
int32_t InitFixedRecordCache(FixedRecordCache* c, uint32_t recordSize, uint32_t capacity, uint32_t reclaimCount,
                             uint32_t chainLength, RecordMoveProc relocate, void* relocateData, const char* name);
void* FixedCacheLookup(FixedRecordCache* c, const void* key, FixedCacheBucket** bucket);
FixedCacheBucket* FixedCacheBucketOf(FixedRecordCache* c, uint32_t hash);
// The hit step of a lookup: record is the k-th (1-based) of its bucket's chain
// and prev its predecessor; moves it to the front and updates the recent count.
void FixedCacheHit(FixedCacheBucket* b, void* prev, void* record, uint32_t k);
// limitcheck when one more record would fill the bucket.
void RequireBucketRoom(const FixedCacheBucket* b);
// Links a new record at the front of its bucket (limitcheck when full).
void FixedCacheInsert(FixedCacheBucket* b, void* record);
void* FixedCacheAllocRecord(FixedRecordCache* c, intptr_t user, bool force);
void FixedCacheFreeRecord(FixedRecordCache* c, void* record, intptr_t user);
// visitor answers 0 to go on, 2 when it has unlinked the current record
// (predecessor->link), anything else to stop.
using FixedCacheVisitor = int32_t (*)(FixedCacheBucket* b, bool isRecent, void* predecessor, intptr_t user);
void EnumerateFixedCache(FixedRecordCache* c, FixedCacheVisitor visitor, intptr_t user);
int32_t ResetFixedRecordCache(FixedRecordCache* c);
int32_t SetFixedCacheLimits(FixedRecordCache* c, uint32_t capacity, uint32_t chainLength);
int32_t SetFixedCacheReclaimCount(FixedRecordCache* c, uint32_t reclaimCount);
void MoveFixedCacheRecord(void* oldAddress, void* newAddress, uint32_t length);

// The sweeps (answer the records taken); the flush and the return of the
// pending records to the pool follow when anything was taken.
uint32_t FixedCacheClockSweep(FixedRecordCache* c, uint32_t n, intptr_t user);
uint32_t FixedCacheForcedSweep(FixedRecordCache* c, uint32_t n, intptr_t user);
// Runs the flush (when there is one) and gives the pending records back.
void FixedCacheFlushPending(FixedRecordCache* c, intptr_t user);
// Unlinks the record after prev from bucket b, lowering the counts.
void FixedCacheUnlink(FixedRecordCache* c, FixedCacheBucket* b, void* prev, bool isRecent);
// Gives a record that was unlinked to the pending list (with a flush) or the pool.
void FixedCacheDiscard(FixedRecordCache* c, void* record);

// The record limit that memory reports use: the pool's when it has one, else the capacity.
uint32_t FixedCacheRecordLimit(const FixedRecordCache* c);
// 56 + 8 per bucket, 0 when the cache does not exist.
uint32_t FixedCacheBaseBytes(const FixedRecordCache* c);
// Records and the larger of capacity and peak (zeros when it does not exist).
void FixedCacheStatus(const FixedRecordCache* c, uint32_t* records, uint32_t* limit);
