// Relocatable heaps: variable-size blocks that their owner lets the heap
// move, so that the heap can compact itself and the page arbiter can move or
// reclaim its segments. Payloads are 4-byte aligned.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/memory/arbiter.h"

// Block header tags (low two bits).
enum : uint32_t {
  kRelFree = 0,
  kRelInUse = 1,
  kRelEndMarker = 2,
};

constexpr int32_t kRelMinBlock = 12;
constexpr int32_t kRelSegmentHeader = 12;
constexpr int32_t kRelUnlimited = INT32_MAX;

// Flags.
constexpr uint8_t kRelMayCompact = 0x1;  // compaction may help
constexpr uint8_t kRelAskShrink = 0x2;   // ask the owner to shrink when over the limit

struct RelocatableHeap;

// Called as owner(op, payload, new payload or null, bytes, owner data): op 1
// may this block move; op 2 its payload moves (the owner copies the payload's
// bytes, overlapping moves included, and fixes its references); for both,
// bytes is the payload's size. Ops 3 and 4 give
// back about this many bytes (answer what was given); op 5 the limit was
// lowered; ops 6 and 7 begin and end a phase.
using HeapOwnerProc = int32_t (*)(int32_t op, void* payload, void* newPayload, int32_t bytes, void* ownerData);

struct RelHeapStats {
  int32_t limit;
  int32_t bytesInUse;
  int32_t segmentBytes;
};

struct RelocatableHeapOps {
  void (*Destroy)(RelocatableHeap* h);
  void (*Stats)(RelocatableHeap* h, RelHeapStats* out);
  void (*SetLimit)(RelocatableHeap* h, int32_t limit);
  void* (*Alloc)(RelocatableHeap* h, uint32_t size);
  int32_t (*Free)(RelocatableHeap* h, void* payload);
  int32_t (*SizeOf)(RelocatableHeap* h, void* payload);
};

// A free block's header and links; the heap's free-list sentinel has the
// same shape (prev = last free block, next = first).
struct RelFreeNode {
  uint32_t header;
  Ref prev;
  Ref next;
};

struct RelSegmentHeader {
  uint32_t size;
  Ref next;
  Ref prev;
};
static_assert(sizeof(RelSegmentHeader) == kRelSegmentHeader, "segment header is three words");

struct RelocatableHeap {
  const RelocatableHeapOps* ops;
  HeapOwnerProc owner;
  void* ownerData;
  int32_t limit;
  int32_t bytesInUse;
  int32_t segmentBytes;
  int32_t growth;
  RelocatableHeap* next;
  int32_t largestFree;
  int32_t freedSinceCompaction;
  RelFreeNode freeList;
  RelSegmentHeader segments;
  ClientHandle* client;
  uint8_t storageClass;
  uint8_t flags;
};

// Limit: negative asks the owner to shrink and its absolute value is the
// limit; 0 is unlimited; positive is rounded up to whole pages. Growth is
// rounded up to whole pages, 0 meaning one. Raises limitcheck when the heap
// record cannot be had.
RelocatableHeap* CreateHeap(PageArbiterOps* arbiter, HeapOwnerProc owner, void* ownerData, int32_t limit,
                            int32_t growth, uint8_t storageClass);

// Destroys every relocatable heap of a storage class (class 254 is fatal).
void ReleaseClassRelocatableHeaps(uint8_t storageClass);

// Forgets every heap (memory start-up).
void ResetRelocatableHeaps();
