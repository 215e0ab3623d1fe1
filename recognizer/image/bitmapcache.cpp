// The bitmap cache: base entries in handle order, each with its derived
// entries, and at most one parked entry.
#include "recognizer/image/bitmapcache.h"

#include <cstring>

#include "recognizer/framework/recstate.h"

namespace {

struct CacheEntry;

// Entries linked in handle order.
struct EntryList {
  CacheEntry* head = nullptr;
  CacheEntry* Find(BitmapHandle h) const;
  void Insert(CacheEntry* e);
  bool Unlink(CacheEntry* e);
  bool Empty() const { return head == nullptr; }
};

struct CacheEntry {
  int16_t refCount = 1;
  bool copyOnWrite = false;
  bool derived = false;
  int16_t page = 0;
  bool unloaded = false;
  bool released = false;
  bool modified = false;
  char fileName[kCacheFileNameBytes] = {};
  bool hasFileName = false;
  EntryList derivedList;
  kwBitmap* bitmap = nullptr;
  CacheEntry* base = nullptr;
  BitmapHandle handle = 0;
  CacheEntry* next = nullptr;
};

CacheEntry* EntryList::Find(BitmapHandle h) const {
  for (CacheEntry* e = head; e; e = e->next)
    if (e->handle == h) return e;
  return nullptr;
}

void EntryList::Insert(CacheEntry* e) {
  CacheEntry** at = &head;
  while (*at && (*at)->handle < e->handle) at = &(*at)->next;
  e->next = *at;
  *at = e;
}

bool EntryList::Unlink(CacheEntry* e) {
  for (CacheEntry** at = &head; *at; at = &(*at)->next)
    if (*at == e) {
      *at = e->next;
      e->next = nullptr;
      return true;
    }
  return false;
}

struct CacheState {
  int16_t startCount = 0;
  BitmapHandle lastHandle = 0;
  CacheEntry* lastEntry = nullptr;
  EntryList baseList;
  EntryList parkedList;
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
  while (CacheEntry* d = e->derivedList.head) {
    e->derivedList.head = d->next;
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
  CacheEntry* e = c.baseList.Find(BaseOf(h));
  if (e && e->handle != h) e = e->derivedList.Find(h);
  if (e) {
    c.lastHandle = h;
    c.lastEntry = e;
  }
  return e;
}

void DestroyParked() {
  CacheState& c = Cache();
  if (CacheEntry* p = c.parkedList.head) {
    c.parkedList.Unlink(p);
    FreeEntry(p);
  }
}

// Unlinks the entry from its list and frees it.
void DestroyEntry(CacheEntry* e) {
  CacheState& c = Cache();
  if (e->handle == BaseOf(e->handle)) {
    c.baseList.Unlink(e);
  } else if (CacheEntry* base = c.baseList.Find(BaseOf(e->handle))) {
    base->derivedList.Unlink(e);
  }
  FreeEntry(e);
}

void ReleaseBase(CacheEntry* e) {
  CacheState& c = Cache();
  Forget(e->handle);
  if (e->handle != BaseOf(e->handle) || e->derived || !e->hasFileName || e->unloaded || e->modified || !e->bitmap) {
    CacheEntry* base = e->handle != BaseOf(e->handle) ? c.baseList.Find(BaseOf(e->handle)) : nullptr;
    DestroyEntry(e);
    // A base kept only for the copies under it goes with the last of them.
    if (base && base->unloaded && base->derivedList.Empty()) DestroyEntry(base);
    return;
  }
  DestroyParked();
  e->refCount = 0;
  e->bitmap->ResetWindow();
  e->released = true;
  c.baseList.Unlink(e);
  c.parkedList.Insert(e);
}

// Releases one reference of the entry.
void ReleaseRef(CacheEntry* e) {
  CacheState& c = Cache();
  if (e->derived) {
    CacheEntry* base = e->base;
    base->derivedList.Unlink(e);
    FreeEntry(e);
    if (base->refCount > 0) --base->refCount;
    if (base->refCount == 0) ReleaseRef(base);
    return;
  }
  if (e->refCount > 0) --e->refCount;
  if (e->refCount > 0) {
    e->released = true;
  } else if (!e->derivedList.Empty()) {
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
EntryList* ListOf(BitmapHandle base) {
  if (base == 0) return &Cache().baseList;
  CacheEntry* e = Cache().baseList.Find(base);
  return e ? &e->derivedList : nullptr;
}

// Releases every entry of the list from the given handle on, derived entries before their base.
void FreeAllFrom(BitmapHandle listBase, BitmapHandle from) {
  BitmapHandle handles[256];
  int32_t n = 0;
  EntryList* list = ListOf(listBase);
  for (CacheEntry* e = list ? list->head : nullptr; e && n < 256; e = e->next)
    if (e->handle >= from) handles[n++] = e->handle;
  for (int32_t i = 0; i < n; ++i) {
    list = ListOf(listBase);
    CacheEntry* e = list ? list->Find(handles[i]) : nullptr;
    if (!e) continue;  // gone with the release of an earlier entry
    if (listBase == 0 && !e->derivedList.Empty()) FreeAllFrom(e->handle, 0);
    list = ListOf(listBase);
    e = list ? list->Find(handles[i]) : nullptr;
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
  while (CacheEntry* e = c.baseList.head) {
    c.baseList.head = e->next;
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
    if (!c.baseList.Find(static_cast<BitmapHandle>(h)) && !c.parkedList.Find(static_cast<BitmapHandle>(h)))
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
  c.baseList.Insert(e);
  *out = h;
  return kStatusOk;
}

Status BMakeDerivedHandle(BitmapHandle handle, bool copyOnWrite, BitmapHandle* out) {
  *out = 0;
  CacheEntry* base = GetEntry(BaseOf(handle));
  if (!base || base->handle != BaseOf(handle)) return RecordError(kStatusWrongObject);
  int32_t k = 1;
  while (k <= 255 && base->derivedList.Find(static_cast<BitmapHandle>(base->handle + k))) ++k;
  if (k > 255) return RecordError(kStatusLimit);
  CacheEntry* d = NewEntry(static_cast<BitmapHandle>(base->handle + k));
  if (!d) return RecordError(kStatusNoMemory);
  d->derived = true;
  d->copyOnWrite = copyOnWrite;
  d->base = base;
  base->derivedList.Insert(d);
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
  for (CacheEntry* r = e->derivedList.head; r; r = r->next) {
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
  if (e->derived && !e->derivedList.Empty()) return RecordError(kStatusWrongObject);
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
  CacheEntry* base = c.baseList.Find(BaseOf(handle));
  if (!base) return RecordError(kStatusWrongObject);
  FreeAllFrom(base->handle == handle ? 0 : base->handle, handle);
  return kStatusOk;
}

Status BFindCached(const char* fileName, int16_t page, BitmapHandle* out) {
  CacheState& c = Cache();
  *out = 0;
  if (c.startCount == 0 || !fileName) return RecordError(kStatusWrongObject);
  CacheEntry* parked = c.parkedList.head;
  if (parked) {
    c.parkedList.Unlink(parked);
    c.baseList.Insert(parked);
  }
  for (CacheEntry* e = c.baseList.head; e; e = e->next) {
    if (!e->hasFileName || e->unloaded || !e->bitmap) continue;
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
  e->page = page;
  e->modified = false;
  return kStatusOk;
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

BitmapHandle BParkedHandle() { return Cache().parkedList.head ? Cache().parkedList.head->handle : 0; }
