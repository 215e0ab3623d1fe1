// Named caches: costed entries under a limit, evicted least recently used first.
//
// Busy entries are never evicted; the owner supplies the operations.
#pragma once
#include <cstdint>

#include "interp/memory/lists.h"

// One entry; records come from a pool shared by every cache.
struct NamedCacheEntry {
  ListNode bucketLink;
  ListNode recencyLink;
  int32_t cost;
  uint32_t bucket;
  uintptr_t key;
  uintptr_t value;
};

// Every slot may be null.
struct NamedCacheOps {
  uint32_t (*hash)(uintptr_t key);                     // null: the key itself
  int32_t (*equal)(uintptr_t key, uintptr_t entryKey);  // null: identity
  // On a miss: nonzero when it produced *value with *cost; it may supply an
  // entry record (one handed out by CacheFetch) through *entry.
  int32_t (*produce)(uintptr_t key, void* arguments, uintptr_t* value, int32_t* cost, NamedCacheEntry** entry);
  // dropped 1: the entry left the cache; 0: its value is handed on for reuse.
  void (*release)(uintptr_t value, int32_t dropped);
  int32_t (*purgeFilter)(intptr_t argument, void* data, uintptr_t key, uintptr_t value);  // nonzero drops
  int32_t (*busy)(uintptr_t value);  // nonzero: in use, never evicted
};

struct NamedCache {
  NamedCache* next;
  const char* name;  // not copied
  const NamedCacheOps* ops;
  int32_t limit;
  int32_t total;
  uint32_t bucketCount;
  ListNode* buckets;
  ListNode recency;  // most recently used first
  uint64_t hits, misses;  // lookups that found an entry or none, for the benchmarks
};

// Null when the record, the buckets or the entry pool cannot be had.
NamedCache* CreateNamedCache(const char* name, const NamedCacheOps* ops, int32_t limit, int32_t bucketCount);
NamedCache* FindNamedCache(const char* name);

// Nonzero when the key has (or, through produce, now has) an entry; the
// value goes to *value and the entry becomes the most recently used.
int32_t CacheLookup(NamedCache* cache, uintptr_t key, uintptr_t* value, void* arguments);
// Nonzero when inserted (evicting as needed); a present key is fatal.
int32_t CacheInsert(NamedCache* cache, uintptr_t key, uintptr_t value, int32_t cost);
void CacheRemove(NamedCache* cache, uintptr_t key);
// Evicts to make room for *cost; an evicted entry at least that costly is
// handed back instead of dropped: its value is answered, its cost written to
// *cost and its record to *entry. Null otherwise.
uintptr_t CacheFetch(NamedCache* cache, int32_t* cost, NamedCacheEntry** entry);
void SetCacheLimit(NamedCache* cache, int32_t limit);
int32_t GetCacheUsage(NamedCache* cache, int32_t* limit, int32_t* total);
// Drops what the purge filter chooses, or else every entry that is not busy.
void CachePurge(NamedCache* cache, intptr_t argument, void* data);
void DestroyNamedCache(NamedCache* cache);

// Memory start-up: forgets every cache and the entry pool.
void ResetNamedCaches();
