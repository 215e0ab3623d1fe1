// Path records, their kind records and the shared segment storage: layouts, sharing, release, the emptiness and client queries, and the path pools.
#include "interp/paths/pathrecords.h"

#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/paths/regions.h"
#include "interp/paths/segments.h"

namespace {

constexpr uint32_t kFatalPathRecordKind = kFatalNoId;  // an impossible path kind

// The pools are null until InitPaths has run, and TakePooledRecord raises limitcheck if asked
// before that.
struct PathPools {
  RecordPool* storage;
  RecordPool* rectangle;
  RecordPool* intersection;
  RecordPool* stroked;
  RecordPool* flattened;
  RecordPool* holder;
};
PathPools g_pools{};
// Holds one freed storage for reuse before the pool is asked; FreeStorage empties the record
// before it is put here.
PathStorage* g_spareStorage = nullptr;  // the one-entry cache
int32_t g_clipSerial = 1;

PathStorage* TakeStorage() { return TakeSpareOr(g_pools.storage, g_spareStorage); }
void GiveStorage(PathStorage* s) { GiveToSpareOr(g_pools.storage, g_spareStorage, s); }

void FreeStorage(PathStorage* s) {
  FreeSegmentList(ListOf(&s->cursor));
  // Cleared so that a storage kept for reuse holds no pointer to the freed list.
  s->cursor = SegmentCursor{};
  if (ClientRecord* c = s->client) {
    // Unhooked before its release procedure runs, so the storage no longer points at a client that
    // is going away.
    s->client = nullptr;
    s->flags |= kStorageClientMark;
    c->release(c);
  }
  GiveStorage(s);
}

// One reference less to a kind record over one source path; at the last one
// the source is released and the record freed.
template <class T>
void DropSourcedRecord(Ref record, RecordPool* pool) {
  auto* r = RefTo<T>(record);
  if (--r->refCount != 0) return;
  // The source may be a derived path itself, so this can work down a chain of records, freeing
  // each one whose last reference goes.
  ReleasePathContents(&r->source);
  GivePooledRecord(pool, r);
}

// One reference less to a kind record; at the last one it is freed.
void DropKindRecord(uint32_t kind, Ref record) {
  switch (kind) {
    case kPathSegments: {
      auto* s = RefTo<PathStorage>(record);
      if (--s->refCount == 0) FreeStorage(s);
      return;
    }
    case kPathClipIntersection: {
      auto* r = RefTo<ClipIntersection>(record);
      if (--r->refCount != 0) return;
      ReleasePathContents(&r->intersected);
      ReleasePathContents(&r->olderClip);
      GivePooledRecord(g_pools.intersection, r);
      return;
    }
    case kPathKindRectangle: {
      auto* r = RefTo<PathRectangle>(record);
      if (--r->refCount == 0) GivePooledRecord(g_pools.rectangle, r);
      return;
    }
    case kPathStroked: DropSourcedRecord<StrokedPath>(record, g_pools.stroked); return;
    case kPathKindReference: DropSourcedRecord<FlattenedPath>(record, g_pools.flattened); return;
    default:
      FatalSystemError(kFatalPathRecordKind);
  }
}

template <class T>
T* NewKindRecord(RecordPool* pool) {
  // A pooled record may hold an earlier user's contents, so all of it is overwritten; the single
  // reference it starts with belongs to the caller.
  auto* r = static_cast<T*>(TakePooledRecord(pool));
  *r = T{};
  r->refCount = 1;
  return r;
}

}  // namespace

// --- lifecycle --------------------------------------------------------------------------------

void ResetPathRecord(PathRecord* path) {
  // Zeroes the fields without releasing anything, so a path that holds references must go through
  // ClearPathRecord. Flags above the low twelve bits survive.
  path->box[0] = path->box[1] = path->box[2] = path->box[3] = 0.0f;
  path->flags &= ~0xFFFu;
  path->region = 0;
  path->record = 0;
}

void ReleasePathContents(PathRecord* path) {
  DropPathRegionCache(path);
  if (Ref r = path->record) {
    // Cleared before the drop, so the path does not point at a record that may be freed. The kind
    // bits in the flags stay, as they select how the record is dropped.
    path->record = 0;
    DropKindRecord(PathKind(path), r);
  }
}

void ClearPathRecord(PathRecord* path) {
  ReleasePathContents(path);
  ResetPathRecord(path);
}

// The region holder and the kind record are counted separately; a path without a record can still
// share a region.
void AddPathRecordRefs(PathRecord* path) {
  if (auto* h = RefTo<RegionHolder>(path->region)) ++h->refCount;
  if (!path->record) return;
  if (PathKind(path) > kPathKindReference) FatalSystemError(kFatalPathRecordKind);
  ++*RefTo<uint32_t>(path->record);  // every kind record starts with its count
}

// Whatever dst held is overwritten and not released, so it must be fresh or already cleared.
void CopyPathRecord(PathRecord* dst, const PathRecord* src) {
  *dst = *src;
  AddPathRecordRefs(dst);
}

// Pairs with FreePathRecord, which releases the contents and also frees the record itself.
PathRecord* ClonePathRecord(const PathRecord* src) {
  auto* p = static_cast<PathRecord*>(DefaultAllocZeroed(sizeof(PathRecord)));
  if (!p) RaiseLimitCheck();
  CopyPathRecord(p, src);
  return p;
}

void FreePathRecord(PathRecord* path) {
  ReleasePathContents(path);
  DefaultFree(path);
}

void DropPathRegionCache(PathRecord* path) {
  auto* h = RefTo<RegionHolder>(path->region);
  path->region = 0;
  // Copies of a path share the holder, so the region list is freed with the last of them.
  if (!h || --h->refCount != 0) return;
  FreeRegionList(RefTo<RegionList>(h->region));
  GivePooledRecord(g_pools.holder, h);
}

PathStorage* NewPathStorage(PathRecord* path) {
  PathStorage* s = TakeStorage();
  *s = PathStorage{};
  s->refCount = 1;
  s->flags = kStorageClientMark;
  // Clearing the kind bits makes this a segment path. An old record in the path is overwritten
  // without release, so callers drop it first.
  path->flags &= ~kPathKindMask;
  path->record = PtrToRef(s);
  return s;
}

PathRectangle* NewPathRectangle() { return NewKindRecord<PathRectangle>(g_pools.rectangle); }
StrokedPath* NewStrokedPath() { return NewKindRecord<StrokedPath>(g_pools.stroked); }
FlattenedPath* NewFlattenedPath() { return NewKindRecord<FlattenedPath>(g_pools.flattened); }
ClipIntersection* NewClipIntersection() { return NewKindRecord<ClipIntersection>(g_pools.intersection); }

// The holder takes over the region, which is freed when the holder's last reference goes.
RegionHolder* NewRegionHolder(Ref region) {
  auto* h = static_cast<RegionHolder*>(TakePooledRecord(g_pools.holder));
  h->refCount = 1;
  h->region = region;
  return h;
}

// --- queries --------------------------------------------------------------------------------------

int32_t IsPathEmpty(const PathRecord* path) {
  for (;;) {
    switch (PathKind(path)) {
      case kPathSegments:
        return HasSegments(path) ? 0 : 1;
      case kPathClipIntersection:
      case kPathKindRectangle:
        return 0;
      case kPathStroked:
        if (!path->record) return 1;
        path = &RefTo<StrokedPath>(path->record)->source;
        break;
      case kPathKindReference:
        if (!path->record) return 1;
        path = ReferencedPath(path);
        break;
      default:
        return 1;
    }
  }
}

int32_t IsCurrentPathStorage(const PathRecord* path) {
  const PathRecord* current = &g_gstate->path;
  // The record must be non-null, so two paths without storage do not count as sharing one.
  return path->record && PathKind(path) == kPathSegments && PathKind(current) == kPathSegments &&
                 path->record == current->record
             ? 1
             : 0;
}

ClientRecord* GetPathClientData(const PathRecord* path) {
  PathStorage* s = StorageOf(path);
  return s && (s->flags & kStorageClientMark) ? s->client : nullptr;
}

void DetachPathClientData(PathRecord* path) {
  // Hides the client from every path sharing this storage but does not release it; that happens in
  // FreeStorage.
  if (PathStorage* s = StorageOf(path)) s->flags &= ~kStorageClientMark;
}

// --- the path file ------------------------------------------------------------------------------

void InitPaths(InitReason reason) {
  // The other init reasons leave the pools and the spare storage as they are.
  if (reason != InitReason::ResetStatics) return;
  PageArbiterOps* a = PageArbiter();
  Allocator* d = DefaultAllocator();
  g_pools.storage = CreateRecordPool(a, d, sizeof(PathStorage), 10, 0, 0, 10);
  g_pools.rectangle = CreateRecordPool(a, d, sizeof(PathRectangle), 5, 0, 0, 5);
  g_pools.intersection = CreateRecordPool(a, d, sizeof(ClipIntersection), 5, 0, 0, 5);
  g_pools.stroked = CreateRecordPool(a, d, sizeof(StrokedPath), 5, 0, 0, 1);
  g_pools.flattened = CreateRecordPool(a, d, sizeof(FlattenedPath), 5, 0, 0, 1);
  g_pools.holder = CreateRecordPool(a, d, sizeof(RegionHolder), 10, 0, 0, 5);
  g_spareStorage = nullptr;
  g_clipSerial = 1;
}

void* TakePooledRecord(RecordPool* pool) {
  if (!pool) RaiseLimitCheck();
  return pool->ops->Alloc(pool);
}

void GivePooledRecord(RecordPool* pool, void* record) { pool->ops->Free(pool, record); }

int32_t NextClipSerial() {
  int32_t serial = g_clipSerial;
  // Wraps from 2147483647 to 1, which avoids signed overflow and means that 0 and negative numbers
  // are never handed out.
  g_clipSerial = serial == INT32_MAX ? 1 : serial + 1;
  return serial;
}
