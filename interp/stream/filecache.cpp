// The open-file cache: a named cache of parked read-only streams.
#include "interp/stream/filecache.h"

#include <cstddef>

#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/caches.h"
#include "interp/memory/heaps.h"
#include "interp/stream/stream.h"

// The key part of an entry; a lookup passes a probe of the same shape.
struct CachedFileKey {
  int32_t probe;  // nonzero for a lookup: matches parked entries of equal key
  FileOpenProc opener;
  // In a probe these two point to the caller's strings, in an entry into its own texts.
  const char* name;
  const char* access;
};

// One cached file and its stream. The key must stay first, because the cache gets an entry's
// address as its key and HashKey and KeyEqual read a CachedFileKey there. While the stream is in
// use its procs point to intercepting inside this object, so the object must not be freed before
// the class is put back.
struct CachedFile {
  CachedFileKey key;
  StreamRecord* stream;
  char* texts;  // name and access, one allocation
  const StreamProcs* savedProcs;
  StreamProcs intercepting;  // the stream's class with the parking Close
  bool reopening;            // busy while its file is opened anew
};

// Null while there is no cache; OpenCachedFile then calls the opener directly.
static NamedCache* g_cache = nullptr;
static const char kCacheName[] = "OpenFiles";

static void* CacheAlloc(uint32_t bytes) {
  Allocator* a = DefaultAllocator();
  return a ? a->ops->Alloc(a, bytes) : nullptr;
}

// A parked stream carries the closed class, so a user who still holds it finds it closed while its
// file stays open underneath.
static bool IsParked(const StreamRecord* s) { return s && s->procs == &kClosedStreamProcs; }

// Steps back from the member to the entry around it; valid only for a pointer to an entry's
// intercepting table.
static CachedFile* EntryOfProcs(const StreamProcs* procs) {
  return reinterpret_cast<CachedFile*>(reinterpret_cast<uintptr_t>(procs) - offsetof(CachedFile, intercepting));
}

static int32_t ParkingClose(StreamRecord* s) {
  if (!(s->flags & (kStreamReadable | kStreamWritable)) || IsParked(s)) return -1;
  CachedFile* e = EntryOfProcs(s->procs);
  int32_t r = 0;
  if (s->flags & kStreamWritable) r = e->savedProcs->Flush(s);
  // Nothing is released: the change of class alone parks the stream, and a probe can find it from
  // now on.
  s->procs = &kClosedStreamProcs;
  return r;
}

static void Intercept(CachedFile* e, StreamRecord* s) {
  e->stream = s;
  e->savedProcs = s->procs;
  // A copy of the class with only Close replaced, so the other calls go straight to the stream's
  // own procedures.
  e->intercepting = *s->procs;
  e->intercepting.Close = ParkingClose;
  s->procs = &e->intercepting;
}

// --- cache operations --------------------------------------------------------------------

static uint32_t HashKey(uintptr_t key) {
  // Hashes the name only, so entries that differ in access or opener share a value and KeyEqual
  // tells them apart. "ab" gives 97 * 31 + 98 = 3105.
  uint32_t h = 0;
  for (const char* p = reinterpret_cast<const CachedFileKey*>(key)->name; *p; ++p) {
    h = h * 31 + static_cast<uint8_t>(*p);
  }
  return h;
}

static int32_t KeyEqual(uintptr_t key, uintptr_t entryKey) {
  const CachedFileKey* k = reinterpret_cast<const CachedFileKey*>(key);
  // Without probe the key is an entry's own address and matches that entry alone, so one file may
  // have several entries.
  if (!k->probe) return key == entryKey;
  const CachedFile* e = reinterpret_cast<const CachedFile*>(entryKey);
  // A stream in use does not match, so a second open of the same file gets a stream of its own.
  return IsParked(e->stream) && e->key.opener == k->opener && CompareStrings(e->key.name, k->name) == 0 &&
         CompareStrings(e->key.access, k->access) == 0;
}

// Insertion of a prepared entry, with a record handed back by CacheFetch.
struct InsertArguments {
  NamedCacheEntry* record;
  bool fail;  // only gives the record back
};

static int32_t ProduceEntry(uintptr_t key, void* arguments, uintptr_t* value, int32_t* cost,
                            NamedCacheEntry** entry) {
  if (!arguments) return 0;  // lookups never produce
  *value = key;
  *cost = 1;
  InsertArguments* a = static_cast<InsertArguments*>(arguments);
  *entry = a->record;
  return a->fail ? 0 : 1;
}

static void ReleaseEntry(uintptr_t value, int32_t dropped) {
  CachedFile* e = reinterpret_cast<CachedFile*>(value);
  StreamRecord* s = e->stream;
  if (s) {
    // Nobody uses a parked stream, so its own class comes back and its file is really closed.
    if (IsParked(s)) {
      s->procs = e->savedProcs;
      s->procs->Close(s);
    } else if (s->procs == &e->intercepting) {
      s->procs = e->savedProcs;  // its user's close is then a real one
    }
  }
  e->stream = nullptr;
  DefaultFree(e->texts);
  e->texts = nullptr;
  // When the entry is not dropped its memory stays, and Enter can fill it again after CacheFetch.
  if (dropped) DefaultFree(e);
}

// Busy entries are those whose stream is with a user or whose file is just being opened anew.
static int32_t EntryBusy(uintptr_t value) {
  const CachedFile* e = reinterpret_cast<const CachedFile*>(value);
  return e->reopening || (e->stream && !IsParked(e->stream)) ? 1 : 0;
}

static const NamedCacheOps kCacheOps = {HashKey, KeyEqual, ProduceEntry, ReleaseEntry, nullptr, EntryBusy};

static void MemoryPressure(int32_t op, void*) {
  if (op != kMemOpReclaim && op != kMemOpReclaimHard) return;
  if (!g_cache) return;
  PageArbiterOps* a = PageArbiter();
  if (!a->IsReclaimCandidate(a, g_cache, 1)) return;
  CachePurge(g_cache, 0, nullptr);
}

void ResetOpenFileCache() {
  // Cleared first, so that opens and reclaim requests pass the cache by while it is replaced or
  // when none can be made.
  g_cache = nullptr;
  if (!DefaultAllocator()) return;
  if (NamedCache* old = FindNamedCache(kCacheName)) DestroyNamedCache(old);
  g_cache = CreateNamedCache(kCacheName, &kCacheOps, kOpenFileCacheLimit, kOpenFileCacheBuckets);
  if (!g_cache) return;
  PageArbiterOps* a = PageArbiter();
  a->AddReclaimObserver(a, kDefaultStorageClass, MemoryPressure, nullptr);
}

// --- opening ---------------------------------------------------------------------------------

static bool Cacheable(const StreamRecord* s) {
  // A writable stream is left out, as parking would hold back its real close, and the file must
  // allow opening again.
  return (s->flags & kStreamReadable) && !(s->flags & (kStreamWritable | kStreamUpdate)) &&
         (s->flags & kStreamReopenable);
}

// Enters a new stream; it stays uncached when no record can be had.
static void Enter(const char* name, const char* access, FileOpenProc opener, StreamRecord* s) {
  int32_t cost = 1;
  NamedCacheEntry* record = nullptr;
  // May hand back an old entry's memory and its record for reuse; otherwise a new entry is
  // allocated.
  CachedFile* e = reinterpret_cast<CachedFile*>(CacheFetch(g_cache, &cost, &record));
  if (!e) e = static_cast<CachedFile*>(CacheAlloc(sizeof(CachedFile)));
  int32_t nameLength = StringLength(name);
  // The 2 is for the two end bytes: "a.ps" and "r" take 4 + 1 + 2 = 7 bytes, with access at offset
  // 5.
  char* texts =
      e ? static_cast<char*>(CacheAlloc(static_cast<uint32_t>(nameLength + StringLength(access) + 2))) : nullptr;
  if (!texts) {
    DefaultFree(e);
    if (record) {
      // Give the record back through a production that fails.
      InsertArguments none{record, true};
      uintptr_t v;
      // A key on the stack with probe 0 equals no entry's address, so the lookup misses and calls
      // ProduceEntry, which returns the record and fails.
      CachedFileKey nothing{0, nullptr, "", ""};
      CacheLookup(g_cache, reinterpret_cast<uintptr_t>(&nothing), &v, &none);
    }
    return;
  }
  ZeroBytes(e, sizeof *e);
  CopyString(texts, name);
  CopyString(texts + nameLength + 1, access);
  e->texts = texts;
  e->key = CachedFileKey{0, opener, texts, texts + nameLength + 1};
  e->stream = s;
  e->savedProcs = s->procs;
  InsertArguments arguments{record, false};
  uintptr_t value = 0;
  if (!CacheLookup(g_cache, reinterpret_cast<uintptr_t>(e), &value, &arguments)) return;  // released, uncached
  // Only after the insertion has succeeded; until then the stream keeps its own class and does not
  // depend on the entry.
  Intercept(e, s);
}

StreamRecord* OpenCachedFile(const char* name, const char* access, FileOpenProc opener) {
  if (!g_cache) return opener(name, access);
  CachedFileKey probe{1, opener, name, access};
  uintptr_t value = 0;
  if (!CacheLookup(g_cache, reinterpret_cast<uintptr_t>(&probe), &value, nullptr)) {
    StreamRecord* s = opener(name, access);
    if (s && Cacheable(s)) Enter(name, access, opener, s);
    return s;
  }
  CachedFile* e = reinterpret_cast<CachedFile*>(value);
  StreamRecord* s = e->stream;
  ClearStreamFlags(s);
  // From here on the entry counts as in use, so it is busy while the stream is rewound.
  s->procs = &e->intercepting;
  if (s->procs->Seek(s, 0, 0) == 0) return s;
  // It cannot be rewound: open the file anew in its place.
  s->procs = e->savedProcs;
  // Detached before the close, so that the entry no longer refers to a stream that is gone.
  e->stream = nullptr;
  s->procs->Close(s);
  StreamRecord* fresh = nullptr;
  // Opening may ask for memory and so set off a reclaim. The mark keeps the entry, whose name and
  // access the opener is reading, from being released meanwhile.
  e->reopening = true;
  RunGuarded([&] { fresh = opener(e->key.name, e->key.access); },
             [&] {
               // Runs when the opener fails with an error: the mark must go first, as a marked
               // entry counts as busy, and then the entry without a stream is removed.
               e->reopening = false;
               CacheRemove(g_cache, reinterpret_cast<uintptr_t>(e));
             });
  e->reopening = false;
  if (!fresh) {
    CacheRemove(g_cache, reinterpret_cast<uintptr_t>(e));
    return nullptr;
  }
  Intercept(e, fresh);
  return fresh;
}
