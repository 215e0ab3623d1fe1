// The bitmap cache: base entries in cache lists keyed by handle, each with
// its derived entries, and at most one parked entry.
#include "recognizer/image/bitmapcache.h"

#include <cstring>

#include "recognizer/framework/keyedlist.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/pageimageservices.h"

namespace {

struct CacheEntry {
  // Derived entries keyed by handle, in handle order.
  CacheEntry() { derivedList.Init(kCacheByKey, -1); }
  int16_t refCount = 1;
  bool copyOnWrite = false;
  bool derived = false;
  int16_t page = 0;
  bool unloaded = false;
  bool released = false;
  bool modified = false;
  char fileName[kCacheFileNameBytes] = {};
  bool hasFileName = false;
  // The file was written since the image was read from it: never found again.
  bool stale = false;
  PageReadFacts facts;
  kwCacheList derivedList;
  kwBitmap* bitmap = nullptr;
  CacheEntry* base = nullptr;
  BitmapHandle handle = 0;
};

CacheEntry* EntryOf(const kwCacheNode* node) { return node ? static_cast<CacheEntry*>(node->GetData()) : nullptr; }

CacheEntry* Find(kwCacheList& list, BitmapHandle h) { return EntryOf(list.Lookup(h)); }

// A node for the entry under its handle; false when there is no memory for it.
bool Insert(kwCacheList& list, CacheEntry* e) { return list.Add(e->handle, nullptr, e); }

// Deletes the entry's node; false when the entry is not in the list.
bool Unlink(kwCacheList& list, CacheEntry* e) {
  kwCacheNode* node = list.Lookup(e->handle);
  if (!node || EntryOf(node) != e) return false;
  list.Remove(node, true);
  return true;
}

// Moves the node of the first entry from one list to the other; the entry, or none.
CacheEntry* MoveFirst(kwCacheList& from, kwCacheList& to) {
  kwCacheNode* node = from.GetHead();
  if (!node) return nullptr;
  from.Unlink(node);
  if (!to.InsertSorted(node)) {
    // Not reached: a parked handle is never handed out again while it is parked.
    CacheEntry* e = EntryOf(node);
    delete node;
    return e;
  }
  return EntryOf(node);
}

struct CacheState {
  CacheState() {
    baseList.Init(kCacheByKey, -1);
    parkedList.Init(kCacheByKey, -1);
  }
  int16_t startCount = 0;
  BitmapHandle lastHandle = 0;
  CacheEntry* lastEntry = nullptr;
  // Base entries keyed by handle; the parked entry (at most one).
  kwCacheList baseList;
  kwCacheList parkedList;
  bool resetRegistered = false;
};

CacheState& Cache() {
  static CacheState state;
  return state;
}

BitmapHandle BaseOf(BitmapHandle h) { return static_cast<BitmapHandle>(h & 0x7F00); }

void Forget(BitmapHandle h) {
  if (Cache().lastHandle == h) {
    Cache().lastHandle = 0;
    Cache().lastEntry = nullptr;
  }
}

CacheEntry* NewEntry(BitmapHandle h) {
  void* p = PoolAlloc(sizeof(CacheEntry), 0, PoolGlobals().bmpPool);
  if (!p) return nullptr;
  CacheEntry* e = new (p) CacheEntry;
  e->handle = h;
  return e;
}

// Frees an entry that is in no list, with its image and its derived entries.
void FreeEntry(CacheEntry* e) {
  while (kwCacheNode* node = e->derivedList.GetHead()) {
    CacheEntry* d = EntryOf(node);
    e->derivedList.Remove(node, true);
    FreeEntry(d);
  }
  if (e->bitmap) PoolDelete(e->bitmap);
  Forget(e->handle);
  e->~CacheEntry();
  PoolFree(e);
}

CacheEntry* GetEntry(BitmapHandle h) {
  CacheState& c = Cache();
  if (c.startCount == 0 || h <= 0) return nullptr;
  if (h == c.lastHandle && c.lastEntry) return c.lastEntry;
  CacheEntry* e = Find(c.baseList, BaseOf(h));
  if (e && e->handle != h) e = Find(e->derivedList, h);
  if (e) {
    c.lastHandle = h;
    c.lastEntry = e;
  }
  return e;
}

void DestroyParked() {
  CacheState& c = Cache();
  if (CacheEntry* p = EntryOf(c.parkedList.GetHead())) {
    Unlink(c.parkedList, p);
    FreeEntry(p);
  }
}

// Unlinks the entry from its list and frees it.
void DestroyEntry(CacheEntry* e) {
  CacheState& c = Cache();
  if (e->handle == BaseOf(e->handle)) {
    Unlink(c.baseList, e);
  } else if (CacheEntry* base = Find(c.baseList, BaseOf(e->handle))) {
    Unlink(base->derivedList, e);
  }
  FreeEntry(e);
}

void ReleaseBase(CacheEntry* e) {
  CacheState& c = Cache();
  Forget(e->handle);
  if (e->handle != BaseOf(e->handle) || e->derived || !e->hasFileName || e->stale || e->unloaded || e->modified ||
      !e->bitmap) {
    CacheEntry* base = e->handle != BaseOf(e->handle) ? Find(c.baseList, BaseOf(e->handle)) : nullptr;
    DestroyEntry(e);
    // A base kept only for the copies under it goes with the last of them.
    if (base && base->unloaded && base->derivedList.GetCount() == 0) DestroyEntry(base);
    return;
  }
  DestroyParked();
  e->refCount = 0;
  e->bitmap->ResetWindow();
  e->released = true;
  // The node moves: parking needs no memory.
  kwCacheNode* node = c.baseList.Lookup(e->handle);
  c.baseList.Unlink(node);
  if (!c.parkedList.InsertSorted(node)) {
    delete node;
    FreeEntry(e);
  }
}

// Releases one reference of the entry.
void ReleaseRef(CacheEntry* e) {
  CacheState& c = Cache();
  if (e->derived) {
    CacheEntry* base = e->base;
    Unlink(base->derivedList, e);
    FreeEntry(e);
    if (base->refCount > 0) --base->refCount;
    if (base->refCount == 0) ReleaseRef(base);
    return;
  }
  if (e->refCount > 0) --e->refCount;
  if (e->refCount > 0) {
    e->released = true;
  } else if (e->derivedList.GetCount() > 0) {
    if (e->bitmap) PoolDelete(e->bitmap);
    e->bitmap = nullptr;
    e->unloaded = true;
    e->released = true;
  } else {
    ReleaseBase(e);
  }
  (void)c;
}

// The base list (0) or the derived entries of a base, looked up afresh: a release may destroy the base.
kwCacheList* ListOf(BitmapHandle base) {
  if (base == 0) return &Cache().baseList;
  CacheEntry* e = Find(Cache().baseList, base);
  return e ? &e->derivedList : nullptr;
}

// Releases every entry of the list from the given handle on, derived entries before their base.
void FreeAllFrom(BitmapHandle listBase, BitmapHandle from) {
  BitmapHandle handles[256];
  int32_t n = 0;
  kwCacheList* list = ListOf(listBase);
  for (kwCacheNode* node = list ? list->GetHead() : nullptr; node && n < 256; node = node->GetNext())
    if (EntryOf(node)->handle >= from) handles[n++] = EntryOf(node)->handle;
  for (int32_t i = 0; i < n; ++i) {
    list = ListOf(listBase);
    CacheEntry* e = list ? Find(*list, handles[i]) : nullptr;
    if (!e) continue;  // gone with the release of an earlier entry
    if (listBase == 0 && e->derivedList.GetCount() > 0) FreeAllFrom(e->handle, 0);
    list = ListOf(listBase);
    e = list ? Find(*list, handles[i]) : nullptr;
    if (e && !e->released) ReleaseRef(e);
  }
}

// Gives a copy-on-write entry an image of its own; the shared one is source.
Status MakePrivate(CacheEntry* r, CacheEntry* base) {
  kwBitmap* copy = new (PoolGlobals().bmpPool) kwBitmap(*base->bitmap);
  if (!copy) return RecordError(kStatusNoMemory);
  Status st = TakeConstructionStatus();
  if (st != kStatusOk) {
    PoolDelete(copy);
    return st;
  }
  // Locks taken through the shared image hold for the copy too, so that the write that follows finds its rows.
  for (int16_t i = 0; i < base->bitmap->LockCount(); ++i) {
    st = copy->Lock(base->bitmap->IsWholeLocked());
    if (st != kStatusOk) {
      PoolDelete(copy);
      return st;
    }
  }
  r->derived = false;
  r->copyOnWrite = false;
  r->base = nullptr;
  r->bitmap = copy;
  if (base->refCount > 0) --base->refCount;
  return kStatusOk;
}

void ResetCache() {
  CacheState& c = Cache();
  while (kwCacheNode* node = c.baseList.GetHead()) {
    CacheEntry* e = EntryOf(node);
    c.baseList.Remove(node, true);
    FreeEntry(e);
  }
  DestroyParked();
  bool registered = c.resetRegistered;
  c = CacheState();
  c.resetRegistered = registered;
}

}  // namespace

Status BStartup() {
  CacheState& c = Cache();
  if (!c.resetRegistered) {
    RegisterStateReset(ResetCache);
    c.resetRegistered = true;
  }
  RegisterBitmapPageServices();
  ++c.startCount;
  return kStatusOk;
}

void BShutdown() {
  CacheState& c = Cache();
  if (c.startCount == 0) return;
  // The last shutdown frees what is still held, so that no image or temporary file is left behind.
  if (--c.startCount == 0) ResetCache();
}

int16_t BStartCount() { return Cache().startCount; }

static BitmapHandle NewHandle(int32_t n) {
  CacheState& c = Cache();
  for (int32_t h = n * 256; h <= kLastBaseHandle; h += 256)
    if (!Find(c.baseList, static_cast<BitmapHandle>(h)) && !Find(c.parkedList, static_cast<BitmapHandle>(h)))
      return static_cast<BitmapHandle>(h);
  return 0;
}

Status BCreate(uint16_t width, uint16_t height, uint8_t depth, BitmapHandle* out) {
  CacheState& c = Cache();
  *out = 0;
  if (c.startCount == 0) return RecordError(kStatusWrongObject);
  DestroyParked();
  BitmapHandle h = NewHandle(1);
  if (h == 0) return RecordError(kStatusLimit);
  kwBitmap* b = new (PoolGlobals().bmpPool) kwBitmap(width, height, depth, nullptr);
  if (!b) return RecordError(kStatusNoMemory);
  Status st = TakeConstructionStatus();
  if (st != kStatusOk) {
    PoolDelete(b);
    return st;
  }
  CacheEntry* e = NewEntry(h);
  if (!e) {
    PoolDelete(b);
    return RecordError(kStatusNoMemory);
  }
  e->bitmap = b;
  if (!Insert(c.baseList, e)) {
    FreeEntry(e);
    return RecordError(kStatusNoMemory);
  }
  *out = h;
  return kStatusOk;
}

Status BMakeDerivedHandle(BitmapHandle handle, bool copyOnWrite, BitmapHandle* out) {
  *out = 0;
  CacheEntry* base = GetEntry(BaseOf(handle));
  if (!base || base->handle != BaseOf(handle)) return RecordError(kStatusWrongObject);
  int32_t k = 1;
  while (k <= 255 && Find(base->derivedList, static_cast<BitmapHandle>(base->handle + k))) ++k;
  if (k > 255) return RecordError(kStatusLimit);
  CacheEntry* d = NewEntry(static_cast<BitmapHandle>(base->handle + k));
  if (!d) return RecordError(kStatusNoMemory);
  d->derived = true;
  d->copyOnWrite = copyOnWrite;
  d->base = base;
  if (!Insert(base->derivedList, d)) {
    FreeEntry(d);
    return RecordError(kStatusNoMemory);
  }
  ++base->refCount;
  *out = d->handle;
  return kStatusOk;
}

Status BMarkModified(BitmapHandle handle) {
  CacheEntry* e = GetEntry(handle);
  if (!e) return RecordError(kStatusWrongObject);
  // A write through a copy-on-write handle gives that handle its own image, so that the shared one keeps its pixels.
  if (e->derived && e->copyOnWrite) {
    CacheEntry* base = e->base;
    if (!base->bitmap) return RecordError(kStatusWrongObject);
    Status st = MakePrivate(e, base);
    if (st != kStatusOk) return st;
    if (base->refCount == 0) ReleaseRef(base);
    return kStatusOk;
  }
  if (!e->bitmap) return kStatusOk;
  for (kwCacheNode* node = e->derivedList.GetHead(); node; node = node->GetNext()) {
    CacheEntry* r = EntryOf(node);
    if (!r->derived || !r->copyOnWrite) continue;
    Status st = MakePrivate(r, e);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

Status BBeginWrite(BitmapHandle handle, kwBitmap** bitmap) {
  *bitmap = nullptr;
  CacheEntry* e = GetEntry(handle);
  if (!e || e->released) return RecordError(kStatusWrongObject);
  e->modified = true;
  Status st = BMarkModified(handle);
  if (st != kStatusOk) return st;
  *bitmap = BGetBitmap(handle);
  return *bitmap ? kStatusOk : RecordError(kStatusWrongObject);
}

Status BFree(BitmapHandle handle) {
  CacheEntry* e = GetEntry(handle);
  if (!e || (e->released && !e->derived)) return RecordError(kStatusWrongObject);
  if (e->derived && e->derivedList.GetCount() > 0) return RecordError(kStatusWrongObject);
  ReleaseRef(e);
  Forget(handle);
  return kStatusOk;
}

Status FreeBitmapHandle(BitmapHandle handle) { return BFree(handle); }

Status BFreeAll(BitmapHandle handle) {
  CacheState& c = Cache();
  if (c.startCount == 0) return RecordError(kStatusWrongObject);
  if (handle == 0) {
    FreeAllFrom(0, 0);
    DestroyParked();
    return kStatusOk;
  }
  CacheEntry* base = Find(c.baseList, BaseOf(handle));
  if (!base) return RecordError(kStatusWrongObject);
  FreeAllFrom(base->handle == handle ? 0 : base->handle, handle);
  return kStatusOk;
}

Status BFindCached(const char* fileName, int16_t page, BitmapHandle* out) {
  CacheState& c = Cache();
  *out = 0;
  if (c.startCount == 0 || !fileName) return RecordError(kStatusWrongObject);
  CacheEntry* parked = MoveFirst(c.parkedList, c.baseList);
  for (kwCacheNode* node = c.baseList.GetHead(); node; node = node->GetNext()) {
    CacheEntry* e = EntryOf(node);
    if (!e->hasFileName || e->stale || e->unloaded || !e->bitmap) continue;
    if (std::strcmp(e->fileName, fileName) == 0 && e->page == page) return BMakeDerivedHandle(e->handle, true, out);
  }
  if (parked) DestroyEntry(parked);
  return RecordError(kStatusWrongObject);
}

Status BSetFileName(BitmapHandle handle, const char* fileName, int16_t page) {
  CacheEntry* e = GetEntry(handle);
  if (!e || e->released || !fileName || std::strlen(fileName) >= kCacheFileNameBytes)
    return RecordError(kStatusWrongObject);
  std::strcpy(e->fileName, fileName);
  e->hasFileName = true;
  e->stale = false;
  e->page = page;
  e->modified = false;
  return kStatusOk;
}

void BForgetCachedFile(const char* fileName) {
  CacheState& c = Cache();
  if (c.startCount == 0 || !fileName) return;
  if (CacheEntry* p = EntryOf(c.parkedList.GetHead()))
    if (p->hasFileName && std::strcmp(p->fileName, fileName) == 0) DestroyParked();
  for (kwCacheNode* node = c.baseList.GetHead(); node; node = node->GetNext()) {
    CacheEntry* e = EntryOf(node);
    if (e->hasFileName && std::strcmp(e->fileName, fileName) == 0) e->stale = true;
  }
}

Status BSetReadFacts(BitmapHandle handle, const PageReadFacts& facts) {
  CacheEntry* e = GetEntry(handle);
  if (!e || e->released) return RecordError(kStatusWrongObject);
  (e->base ? e->base : e)->facts = facts;
  return kStatusOk;
}

PageReadFacts BGetReadFacts(BitmapHandle handle) {
  CacheEntry* e = GetEntry(handle);
  if (!e) return {};
  return (e->base ? e->base : e)->facts;
}

const char* BGetFileName(BitmapHandle handle) {
  CacheEntry* e = GetEntry(handle);
  return e && e->hasFileName ? e->fileName : "";
}

kwBitmap* BGetBitmap(BitmapHandle handle) {
  CacheEntry* e = GetEntry(handle);
  if (!e || e->released) return nullptr;
  if (e->derived) return e->base ? e->base->bitmap : nullptr;
  return e->bitmap;
}

BitmapHandle BParkedHandle() {
  CacheEntry* e = EntryOf(Cache().parkedList.GetHead());
  return e ? e->handle : 0;
}
