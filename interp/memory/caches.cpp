// Named caches with cost limits and least-recently-used eviction.
#include "interp/memory/caches.h"

#include <cstddef>

#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/memory/fatalids.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"

namespace {

// Keeps a linked list of caches, each mapping keys to costed values through circular bucket lists,
// with one recency list per cache to choose what to evict. A lookup that misses may ask the
// owner's produce operation for a value, which Insert files once Evict has tried to make room. The
// caches share one record pool, made along with the first of them. An entry sits in both lists or
// in neither, and total is the sum of the listed costs, so Detach must come before Drop.
NamedCache* g_caches = nullptr;
RecordPool* g_entryPool = nullptr;

constexpr int32_t kEntriesPerBlock = 10;
constexpr int32_t kInitialEntries = 10;

NamedCacheEntry* EntryOfRecency(ListNode* n) {
  return reinterpret_cast<NamedCacheEntry*>(reinterpret_cast<char*>(n) - offsetof(NamedCacheEntry, recencyLink));
}

NamedCacheEntry* EntryOfBucket(ListNode* n) {
  return reinterpret_cast<NamedCacheEntry*>(reinterpret_cast<char*>(n) - offsetof(NamedCacheEntry, bucketLink));
}

// A null hash cuts the key to 32 bits; keys that then share a bucket are told apart by KeysEqual.
// Key 10 with 7 buckets goes to bucket 3. The modulo relies on CreateNamedCache refusing a count
// below 1.
uint32_t BucketOf(const NamedCache* c, uintptr_t key) {
  uint32_t h = c->ops->hash ? c->ops->hash(key) : static_cast<uint32_t>(key);
  return h % c->bucketCount;
}

// A custom equal must agree with hash: keys it calls equal have to land in one bucket, since Find
// searches no other.
bool KeysEqual(const NamedCache* c, uintptr_t key, uintptr_t entryKey) {
  return c->ops->equal ? c->ops->equal(key, entryKey) != 0 : key == entryKey;
}

bool IsBusy(const NamedCache* c, const NamedCacheEntry* e) { return c->ops->busy && c->ops->busy(e->value) != 0; }

NamedCacheEntry* Find(NamedCache* c, uintptr_t key) {
  ListNode* head = &c->buckets[BucketOf(c, key)];
  for (ListNode* n = head->next; n != head; n = n->next) {
    NamedCacheEntry* e = EntryOfBucket(n);
    if (KeysEqual(c, key, e->key)) return e;
  }
  return nullptr;
}

// Out of both lists, its cost off the total.
void Detach(NamedCache* c, NamedCacheEntry* e) {
  ListUnlink(&e->bucketLink);
  ListUnlink(&e->recencyLink);
  c->total -= e->cost;
}

// Needs a detached entry, as its record goes back to the pool. The owner's release comes first
// because the value is read from that record.
void Drop(NamedCache* c, NamedCacheEntry* e) {
  if (c->ops->release) c->ops->release(e->value, 1);
  g_entryPool->ops->Free(g_entryPool, e);
}

// Summed in 64 bits so that total plus cost cannot wrap. With limit 3, a cost of 1 is over at
// total 3 (3 < 4) but fits at total 2.
bool OverLimit(const NamedCache* c, int32_t cost) {
  return static_cast<int64_t>(c->limit) < static_cast<int64_t>(c->total) + cost;
}

// From the least recently used end, drops entries that are not busy until
// cost fits; stops at the first one at least that costly, which is dropped,
// or handed back when handBack is set.
NamedCacheEntry* Evict(NamedCache* c, int32_t cost, bool handBack) {
  if (!OverLimit(c, cost)) return nullptr;
  ListNode* n = c->recency.previous;
  while (n != &c->recency) {
    // Read now, because Drop may give away the record that holds this link.
    ListNode* older = n->previous;
    NamedCacheEntry* e = EntryOfRecency(n);
    if (!IsBusy(c, e)) {
      Detach(c, e);
      // Detach leaves the record's fields alone, so the cost can still be compared. Stopping here
      // does not promise that the total now fits, since busy entries may hold it up.
      if (e->cost >= cost) {
        if (!handBack) {
          Drop(c, e);
          return nullptr;
        }
        if (c->ops->release) c->ops->release(e->value, 0);
        return e;
      }
      Drop(c, e);
      if (!OverLimit(c, cost)) return nullptr;
    }
    n = older;
  }
  return nullptr;
}

int32_t Insert(NamedCache* c, uintptr_t key, uintptr_t value, int32_t cost, NamedCacheEntry* e) {
  // The record is secured before anything is evicted, so a failed allocation costs the cache no
  // entries.
  if (!e) e = static_cast<NamedCacheEntry*>(g_entryPool->ops->TryAlloc(g_entryPool));
  if (!e) {
    // The value was never filed but is released as dropped, so a caller that gets 0 must not
    // release it again.
    if (c->ops->release) c->ops->release(value, 1);
    return 0;
  }
  // The insertion goes ahead even when busy entries kept room from being made, so the total may
  // pass the limit.
  Evict(c, cost, false);
  e->key = key;
  e->value = value;
  e->cost = cost;
  e->bucket = BucketOf(c, key);
  ListInsertAfter(&c->buckets[e->bucket], &e->bucketLink);
  ListInsertAfter(&c->recency, &e->recencyLink);
  c->total += cost;
  return 1;
}

}  // namespace

NamedCache* CreateNamedCache(const char* name, const NamedCacheOps* ops, int32_t limit, int32_t bucketCount) {
  if (FindNamedCache(name)) FatalSystemError(kFatalCacheNameTwice);
  if (bucketCount < 1) FatalSystemError(kFatalCacheBuckets);
  if (!g_entryPool) {
    HandlerFrame f;
    RunProtected(f, [] {
      g_entryPool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(NamedCacheEntry), kEntriesPerBlock,
                                     0, kInitialEntries, 0);
    });
    if (!g_entryPool) return nullptr;
  }
  // Zeroed memory gives total, hits and misses their starting 0; nothing below sets them.
  NamedCache* c = static_cast<NamedCache*>(DefaultAllocZeroed(sizeof(NamedCache)));
  if (!c) return nullptr;
  c->buckets = static_cast<ListNode*>(DefaultAllocZeroed(static_cast<uint32_t>(bucketCount) * sizeof(ListNode)));
  if (!c->buckets) {
    DefaultFree(c);
    return nullptr;
  }
  for (int32_t i = 0; i < bucketCount; ++i) ListInit(&c->buckets[i]);
  ListInit(&c->recency);
  c->name = name;
  c->ops = ops;
  c->limit = limit;
  c->bucketCount = static_cast<uint32_t>(bucketCount);
  // Linked in last, when no step can fail any more, so the list never holds a half-built cache.
  c->next = g_caches;
  g_caches = c;
  return c;
}

NamedCache* FindNamedCache(const char* name) {
  for (NamedCache* c = g_caches; c; c = c->next) {
    if (CompareStrings(c->name, name) == 0) return c;
  }
  return nullptr;
}

int32_t CacheLookup(NamedCache* cache, uintptr_t key, uintptr_t* value, void* arguments) {
  NamedCacheEntry* e = Find(cache, key);
  if (e) {
    ++cache->hits;
    *value = e->value;
    ListUnlink(&e->recencyLink);
    ListInsertAfter(&cache->recency, &e->recencyLink);
    return 1;
  }
  ++cache->misses;
  if (!cache->ops->produce) return 0;
  uintptr_t produced = 0;
  int32_t cost = 0;
  NamedCacheEntry* supplied = nullptr;
  if (!cache->ops->produce(key, arguments, &produced, &cost, &supplied)) {
    // A record supplied by a produce that then fails is in no list, so it would be lost if it did
    // not go back to the pool here.
    if (supplied) g_entryPool->ops->Free(g_entryPool, supplied);
    return 0;
  }
  if (!Insert(cache, key, produced, cost, supplied)) return 0;
  *value = produced;
  return 1;
}

int32_t CacheInsert(NamedCache* cache, uintptr_t key, uintptr_t value, int32_t cost) {
  if (Find(cache, key)) FatalSystemError(kFatalCacheKeyTwice);
  return Insert(cache, key, value, cost, nullptr);
}

void CacheRemove(NamedCache* cache, uintptr_t key) {
  NamedCacheEntry* e = Find(cache, key);
  if (!e) return;
  Detach(cache, e);
  Drop(cache, e);
}

uintptr_t CacheFetch(NamedCache* cache, int32_t* cost, NamedCacheEntry** entry) {
  NamedCacheEntry* e = Evict(cache, *cost, true);
  *entry = e;
  // A stored value may itself be 0, so *entry tells whether something was handed back. If nothing
  // was, *cost keeps the amount asked for.
  if (!e) return 0;
  *cost = e->cost;
  return e->value;
}

void SetCacheLimit(NamedCache* cache, int32_t limit) {
  cache->limit = limit;
  ListNode* n = cache->recency.previous;
  // Unlike in Evict, a costly entry does not end the walk. Busy entries are passed over, so the
  // total can stay above the new limit.
  while (cache->total > cache->limit && n != &cache->recency) {
    ListNode* older = n->previous;
    NamedCacheEntry* e = EntryOfRecency(n);
    if (!IsBusy(cache, e)) {
      Detach(cache, e);
      Drop(cache, e);
    }
    n = older;
  }
}

int32_t GetCacheUsage(NamedCache* cache, int32_t* limit, int32_t* total) {
  *limit = cache->limit;
  *total = cache->total;
  return 0;
}

void CachePurge(NamedCache* cache, intptr_t argument, void* data) {
  ListNode* n = cache->recency.next;
  while (n != &cache->recency) {
    ListNode* newer = n->next;
    NamedCacheEntry* e = EntryOfRecency(n);
    // A purge filter decides alone: busy is not asked, and even an entry in use can go.
    bool drop = cache->ops->purgeFilter ? cache->ops->purgeFilter(argument, data, e->key, e->value) != 0
                                        : !IsBusy(cache, e);
    if (drop) {
      Detach(cache, e);
      Drop(cache, e);
    }
    n = newer;
  }
}

void DestroyNamedCache(NamedCache* cache) {
  NamedCache** link = &g_caches;
  while (*link && *link != cache) link = &(*link)->next;
  // Checked before the cache is read, so a pointer that is not in the list is not followed.
  if (!*link) FatalSystemError(kFatalCacheNotListed);
  while (!ListIsEmpty(&cache->recency)) {
    NamedCacheEntry* e = EntryOfRecency(cache->recency.next);
    Detach(cache, e);
    Drop(cache, e);
  }
  *link = cache->next;
  DefaultFree(cache->buckets);
  DefaultFree(cache);
}

// Frees and releases nothing, because StartMemory calls it when the memory holding the caches is
// itself being dropped.
void ResetNamedCaches() {
  g_caches = nullptr;
  g_entryPool = nullptr;
}
