// Path records, their kind records and the shared segment storage: layouts, sharing, release, the emptiness and client queries, and the path pools.
#pragma once
#include <cstdint>
#include <cstring>

#include "interp/base/arith.h"
#include "interp/base/memref.h"
#include "interp/initreason.h"
#include "interp/paths/strokeparams.h"

struct RecordPool;

// A path value: box, kind and flags, region cache and kind record. Copies
// share the region holder and the kind record by count.
struct PathRecord {
  float box[4];  // xmin, ymin, xmax, ymax; see GetPathBBox
  uint32_t flags;
  Ref region;  // RegionHolder, or 0
  Ref record;  // the kind record, or 0 (kind 0: the empty path)
};
static_assert(sizeof(PathRecord) == 28);

// Kinds (flag bits 0-7).
constexpr uint32_t kPathKindMask = 0xFF;
constexpr uint32_t kPathSegments = 0;          // PathStorage
constexpr uint32_t kPathClipIntersection = 1;  // ClipIntersection
constexpr uint32_t kPathKindRectangle = 2;     // PathRectangle
constexpr uint32_t kPathStroked = 3;           // StrokedPath
constexpr uint32_t kPathKindReference = 4;     // FlattenedPath: another path seen flattened
// Flag bits above the kind.
constexpr uint32_t kPathBit8 = 0x100;
constexpr uint32_t kPathEvenOddRegion = 0x200;  // the rule of the cached region
constexpr uint32_t kPathIsRectangle = 0x400;
constexpr uint32_t kPathRectangleKnown = 0x800;  // bit 10 holds the answer
inline uint32_t PathKind(const PathRecord* p) { return p->flags & kPathKindMask; }

// A path's shared region cache.
struct RegionHolder {
  uint32_t refCount;
  Ref region;  // RegionList, or 0
};

// The region cached for a path, or null.
struct RegionList;
inline RegionList* CachedPathRegion(const PathRecord* p) {
  const auto* h = RefTo<RegionHolder>(p->region);
  return h ? RefTo<RegionList>(h->region) : nullptr;
}

// Kind 1: the older clip intersected with a path.
struct ClipIntersection {
  uint32_t refCount;
  int32_t evenOdd;  // the rule of the intersected path
  PathRecord olderClip;
  PathRecord intersected;
};

// Kind 2: a quadrilateral of four device points in drawing order.
struct PathRectangle {
  uint32_t refCount;
  FloatPoint corners[4];
};

// Kind 3: the outline of a stroke, built when segments are needed.
struct StrokedPath {
  uint32_t refCount;
  StrokeParams params;
  float flatness;
  uint32_t strokeWords[2];  // the graphics state's stroke words at strokepath
  PathRecord source;
};

// Kind 4: another path seen flattened.
struct FlattenedPath {
  uint32_t refCount;
  float flatness;
  PathRecord source;
};

// A client's record attached to path storage (the PDF output's charpath
// recording): the path code calls only these two.
struct ClientRecord {
  void (*retain)(ClientRecord* record);
  void (*release)(ClientRecord* record);
};

// The append state of a segment list.
struct SegmentCursor {
  Ref list;          // SegmentList, 0 until the first segment
  int32_t bounded;   // 1 while setbbox is in force
  Ref lastCodes;     // CodeBlock receiving the next code
  Ref lastPoints;    // PointBlock receiving the next point
  FloatPoint start;  // subpath start, real lists
  FixedPoint startFixed;  // subpath start, fixed lists
};

// Kind 0's record.
struct PathStorage {
  uint32_t refCount;
  uint32_t flags;  // kStorageClientMark
  ClientRecord* client;
  SegmentCursor cursor;
};
constexpr uint32_t kStorageClientMark = 0x1;  // the client still describes these segments
// Pool records follow each other: a size of whole 8-byte units keeps the
// client pointer aligned.
static_assert(sizeof(PathStorage) % 8 == 0);

// Segment codes.
constexpr uint8_t kSegMoveTo = 0;
constexpr uint8_t kSegLineTo = 1;
constexpr uint8_t kSegCurveTo = 2;
constexpr uint8_t kSegClosePath = 3;
constexpr uint8_t kSegImplicitMoveTo = 4;  // the start of the subpath just closed
inline int32_t PointsOfCode(uint8_t code) { return code == kSegCurveTo ? 3 : code == kSegClosePath ? 0 : 1; }

constexpr int32_t kBlockEntries = 40;

struct SegmentList {
  uint32_t reserved;
  float box[4];   // of every point appended, control points included, or the setbbox bounds
  int32_t fixed;  // 1: every point is a 16.16 pair; 0: reals
  int32_t codes;
  int32_t points;
  Ref firstCodes;   // CodeBlock
  Ref firstPoints;  // PointBlock
};
struct CodeBlock {
  Ref next;
  int32_t capacity;
  int32_t used;
  uint8_t codes[kBlockEntries];
  uint32_t reserved;
};
struct PointBlock {
  Ref next;
  int32_t capacity;
  int32_t used;
  uint32_t points[kBlockEntries][2];  // x then y: 16.16 or float bits
};
static_assert(sizeof(SegmentList) == 40 && sizeof(CodeBlock) == 56 && sizeof(PointBlock) == 332);

// Coordinates are kept fixed only strictly inside this (infinity and
// not-a-number are never fixed).
constexpr float kFixedCoordLimit = 16000.0f;
inline bool FitsFixed(float v) { return v > -kFixedCoordLimit && v < kFixedCoordLimit; }

// A stored pair as reals or as 16.16.
inline FloatPoint StoredPointAsReal(const uint32_t* w, bool fixed) {
  FloatPoint p;
  if (fixed) {
    FixedPairToPoint(static_cast<Fixed>(w[0]), static_cast<Fixed>(w[1]), &p);
  } else {
    std::memcpy(&p.x, &w[0], 4);
    std::memcpy(&p.y, &w[1], 4);
  }
  return p;
}
inline FixedPoint StoredPointAsFixed(const uint32_t* w, bool fixed) {
  if (fixed) return FixedPoint{static_cast<Fixed>(w[0]), static_cast<Fixed>(w[1])};
  FloatPoint p = StoredPointAsReal(w, false);
  FixedPoint f;
  PointToFixed(&p, &f);
  return f;
}
inline void StoreRealPoint(uint32_t* w, float x, float y) {
  std::memcpy(&w[0], &x, 4);
  std::memcpy(&w[1], &y, 4);
}

// The records behind a path, by kind; null when the kind differs or there is none.
inline PathStorage* StorageOf(const PathRecord* p) {
  return PathKind(p) == kPathSegments ? RefTo<PathStorage>(p->record) : nullptr;
}
inline SegmentList* ListOf(const SegmentCursor* c) { return RefTo<SegmentList>(c->list); }
// The segment list of a kind-0 path, or null.
inline SegmentList* PathList(const PathRecord* p) {
  PathStorage* s = StorageOf(p);
  return s ? ListOf(&s->cursor) : nullptr;
}
inline bool HasSegments(const PathRecord* p) {
  SegmentList* l = PathList(p);
  return l && l->codes > 0;
}

// --- lifecycle --------------------------------------------------------------------------------

// Box 0, flag bits 0-11 cleared, no region or record; releases nothing.
void ResetPathRecord(PathRecord* path);
// Drops the region cache and the reference to the kind record (freeing it
// and what it holds at the last reference). The kind byte stays.
void ReleasePathContents(PathRecord* path);
void ClearPathRecord(PathRecord* path);
// One more reference to the region holder and to the kind record.
void AddPathRecordRefs(PathRecord* path);
void CopyPathRecord(PathRecord* dst, const PathRecord* src);
// A new record from the general allocator sharing src's records.
PathRecord* ClonePathRecord(const PathRecord* src);
void FreePathRecord(PathRecord* path);
void DropPathRegionCache(PathRecord* path);
// Fresh storage (count 1, client mark set, no client, empty cursor); the
// path becomes kind 0 with it. Answers the storage.
PathStorage* NewPathStorage(PathRecord* path);

// Fresh kind records (count 1, fields zero, paths reset); limitcheck when
// the pool is exhausted.
PathRectangle* NewPathRectangle();
StrokedPath* NewStrokedPath();
FlattenedPath* NewFlattenedPath();
ClipIntersection* NewClipIntersection();
RegionHolder* NewRegionHolder(Ref region);

// --- queries --------------------------------------------------------------------------------------

// Kinds 3 and 4 follow their source; kind 0 is empty without storage, list
// or codes; kinds 1 and 2 never are.
int32_t IsPathEmpty(const PathRecord* path);
inline int32_t IsClipPathEmpty(const PathRecord* path) { return IsPathEmpty(path); }
// Whether the path's record is the current path's storage.
int32_t IsCurrentPathStorage(const PathRecord* path);
// The client record while the storage's mark is set (may be null); null for
// other kinds and without storage.
ClientRecord* GetPathClientData(const PathRecord* path);
void DetachPathClientData(PathRecord* path);
// The source path of a flattened reference.
inline PathRecord* ReferencedPath(const PathRecord* p) { return &RefTo<FlattenedPath>(p->record)->source; }

// --- the path file ------------------------------------------------------------------------------

// Resetting the statics: the path pools, the clip serial counter at 1, the
// storage cache emptied. Other reasons: nothing.
void InitPaths(InitReason reason);
// The clip serial counter: the next serial (1 after start-up, never negative).
int32_t NextClipSerial();

// A record of one of the path pools; limitcheck when the pool is missing.
void* TakePooledRecord(RecordPool* pool);
void GivePooledRecord(RecordPool* pool, void* record);
// A pool with a one-entry cache in front: the spare is taken first, and a
// record given back becomes the spare when there is none.
template <class T>
T* TakeSpareOr(RecordPool* pool, T*& spare) {
  T* record = spare;
  if (!record) return static_cast<T*>(TakePooledRecord(pool));
  spare = nullptr;
  return record;
}
template <class T>
void GiveToSpareOr(RecordPool* pool, T*& spare, T* record) {
  if (!spare) {
    spare = record;
  } else {
    GivePooledRecord(pool, record);
  }
}
