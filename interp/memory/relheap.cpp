// Relocatable heaps: segments, first-fit allocation and compaction.
#include "interp/memory/relheap.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/memory/fatalids.h"
#include "interp/memory/heaps.h"

namespace {

// Block sizes are multiples of four, which leaves the low two bits of a header word free for the
// tag.
constexpr uint32_t kTagMask = 3;
// Keeps a request, its header and the rounding to pages within int32_t, which the heap's counters
// use.
constexpr uint32_t kMaxRelocatableRequest = 0x7FFF0000u;
// Bounds the retry loops of RelAlloc and RelSetLimit, whose progress depends on what the owner
// answers.
constexpr int32_t kMaxAttempts = 16;

RelocatableHeap* g_heapList = nullptr;

uint32_t& RelocatableWord(Ref r) { return *RefTo<uint32_t>(r); }
uint32_t SizeAt(Ref b) { return RelocatableWord(b) & ~kTagMask; }
uint32_t TagAt(Ref b) { return RelocatableWord(b) & kTagMask; }
RelFreeNode* Node(Ref b) { return RefTo<RelFreeNode>(b); }
RelSegmentHeader* Seg(Ref s) { return RefTo<RelSegmentHeader>(s); }

// The sentinels are fields of the heap record and are linked by address, so the record must stay
// where it is while the heap lives.
Ref FreeSentinel(RelocatableHeap* h) { return PtrToRef(&h->freeList); }
Ref SegSentinel(RelocatableHeap* h) { return PtrToRef(&h->segments); }

// Adds b at the tail, so the list is in order of entry and not of address. The caller sets the
// header word.
void FreeAppend(RelocatableHeap* h, Ref b) {
  Ref s = FreeSentinel(h);
  Ref last = h->freeList.prev;
  Node(b)->prev = last;
  Node(b)->next = s;
  Node(last)->next = b;
  h->freeList.prev = b;
}

// Only unlinks; the header still reads free until the caller changes it. The sentinel spares the
// ends of the list a special case.
void FreeRemove(Ref b) {
  RelFreeNode* n = Node(b);
  Node(n->prev)->next = n->next;
  Node(n->next)->prev = n->prev;
}

// Joins the free blocks directly after b into it.
void Absorb(Ref b) {
  // Stops at a block in use or at the segment's end marker. With b of 20 bytes, a free block of 12
  // after it and then one in use, b ends with 32. It looks only forwards, so a free block before b
  // stays apart.
  for (;;) {
    Ref n = b + SizeAt(b);
    uint32_t tag = TagAt(n);
    if (tag == 3) FatalSystemError(kFatalRelHeapTag);
    if (tag != kRelFree) return;
    FreeRemove(n);
    RelocatableWord(b) = SizeAt(b) + SizeAt(n);
  }
}

// Checks that an address names a segment of this heap before its header is believed; an unknown
// address is fatal.
Ref SegmentOf(RelocatableHeap* h, Ref seg) {
  for (Ref s = h->segments.next; s != SegSentinel(h); s = Seg(s)->next) {
    if (s == seg) return s;
  }
  FatalSystemError(kFatalRelHeapSegment);
}

Ref FirstBlock(Ref seg) { return seg + kRelSegmentHeader; }
Ref EndMarker(Ref seg) { return seg + Seg(seg)->size - 4; }

// True when b is the segment's only block. The end marker holds the segment size less 2 and a lone
// block the size less 16, hence the 14: in a page of 8192 bytes, 8176 + 14 = 8190.
bool SpansSegment(Ref b) {
  Ref end = b + SizeAt(b);
  return TagAt(end) == kRelEndMarker && RelocatableWord(end) == SizeAt(b) + 14;
}

// The segment's free blocks must be off the free list before this call, because their links lie in
// the pages given back.
void ReleaseSegment(RelocatableHeap* h, Ref seg) {
  RelSegmentHeader* s = Seg(seg);
  Seg(s->prev)->next = s->next;
  Seg(s->next)->prev = s->prev;
  int32_t pages = static_cast<int32_t>(s->size / kPageSize);
  h->segmentBytes -= static_cast<int32_t>(s->size);
  h->client->ops->FreePages(RefToPtr(seg), pages, h->client);
}

// A heap without an owner gets 0 for every question, so its blocks may not move and it has nothing
// to give back.
int32_t Ask(RelocatableHeap* h, int32_t op, void* payload, void* newPayload, int32_t bytes) {
  return h->owner ? h->owner(op, payload, newPayload, bytes, h->ownerData) : 0;
}

bool AddSegment(RelocatableHeap* h, uint32_t segSize) {
  void* mem = h->client->ops->AllocPages(static_cast<int32_t>(segSize / kPageSize), h->client);
  if (!mem) return false;
  Ref seg = PtrToRef(mem);
  Ref sent = SegSentinel(h);
  RelSegmentHeader* s = Seg(seg);
  s->size = segSize;
  s->prev = h->segments.prev;
  s->next = sent;
  Seg(h->segments.prev)->next = seg;
  h->segments.prev = seg;
  // The segment header takes 12 bytes and the end marker 4, so one page gives a free block of
  // 8176. The marker word below, size less 2, carries tag 2 because the size is whole pages.
  RelocatableWord(FirstBlock(seg)) = segSize - 16;
  FreeAppend(h, FirstBlock(seg));
  RelocatableWord(EndMarker(seg)) = segSize - 2;
  h->segmentBytes += static_cast<int32_t>(segSize);
  return true;
}

void RecomputeLargest(RelocatableHeap* h) {
  h->largestFree = 0;
  for (Ref b = h->freeList.next; b != FreeSentinel(h); b = Node(b)->next) {
    if (static_cast<int32_t>(SizeAt(b)) > h->largestFree) h->largestFree = static_cast<int32_t>(SizeAt(b));
  }
}

// One header covers the whole hole; old headers inside it no longer count.
void EnterHole(RelocatableHeap* h, Ref hole, uint32_t size) {
  RelocatableWord(hole) = size;
  FreeAppend(h, hole);
  if (static_cast<int32_t>(size) > h->largestFree) h->largestFree = static_cast<int32_t>(size);
}

// Slides blocks in use down into holes, or into the best-fitting free block
// met earlier, wherever the owner agrees.
void CompactRelocatableHeap(RelocatableHeap* h, bool notify) {
  // RelFree sets this flag, and so does a refused move below. While it is clear, another pass is
  // skipped.
  if (!(h->flags & kRelMayCompact)) return;
  if (notify) Ask(h, kMemOpPhaseBegin, nullptr, nullptr, 0);
  h->flags &= static_cast<uint8_t>(~kRelMayCompact);
  Ref sent = FreeSentinel(h);
  // The free list is rebuilt from the tags met on the walk, so the old links in free blocks are
  // not read again.
  h->freeList.next = h->freeList.prev = sent;
  h->largestFree = 0;
  h->freedSinceCompaction = 0;
  for (Ref seg = h->segments.next; seg != SegSentinel(h);) {
    Ref nextSeg = Seg(seg)->next;
    Ref end = EndMarker(seg);
    Ref hole = 0, b = FirstBlock(seg);
    while (b < end) {
      uint32_t tag = TagAt(b), size = SizeAt(b);
      if (tag == kRelFree) {
        if (!hole) hole = b;
        b += size;
        continue;
      }
      if (tag != kRelInUse || size < static_cast<uint32_t>(kRelMinBlock)) FatalSystemError(kFatalRelHeapTag);
      // With no hole before it and no earlier free block large enough, the block stays. This test
      // also guarantees that the best-fit search below finds a block.
      if (!hole && h->largestFree < static_cast<int32_t>(size)) {
        b += size;
        continue;
      }
      // A refusing block closes the hole before it, since nothing may slide across it, and sets
      // the flag so that a later pass asks again.
      if (!Ask(h, kMemOpMayMove, RefTo<uint8_t>(b) + 4, nullptr, static_cast<int32_t>(size - 4))) {
        h->flags |= kRelMayCompact;
        if (hole) EnterHole(h, hole, b - hole);
        hole = 0;
        b += size;
        continue;
      }
      if (hole) {
        // The hole keeps its length and travels up past the block. With a 20-byte hole at 100 and
        // a 40-byte block at 120, the block goes to 100 and the hole to 140. Source and target
        // overlap here, which the owner's copy must allow for.
        RelocatableWord(hole) = size | kRelInUse;
        Ask(h, kMemOpMove, RefTo<uint8_t>(b) + 4, RefTo<uint8_t>(hole) + 4, static_cast<int32_t>(size - 4));
        hole += size;
        b += size;
        continue;
      }
      Ref best = 0;
      for (Ref f = h->freeList.next; f != sent; f = Node(f)->next) {
        if (SizeAt(f) >= size && (!best || SizeAt(f) < SizeAt(best))) best = f;
      }
      FreeRemove(best);
      uint32_t rest = SizeAt(best) - size;
      // A rest under 12 bytes cannot hold a free node, so the block keeps it: 40 bytes moved into
      // 48 become a block of 48, and bytesInUse grows by 8.
      if (rest >= static_cast<uint32_t>(kRelMinBlock)) {
        RelocatableWord(best) = size | kRelInUse;
        RelocatableWord(best + size) = rest;
        FreeAppend(h, best + size);
      } else {
        RelocatableWord(best) = (size + rest) | kRelInUse;
        h->bytesInUse += static_cast<int32_t>(rest);
      }
      Ask(h, kMemOpMove, RefTo<uint8_t>(b) + 4, RefTo<uint8_t>(best) + 4, static_cast<int32_t>(size - 4));
      // The block just used may have been the largest one, so the maximum is found again. The
      // place that was left starts a new hole.
      RecomputeLargest(h);
      hole = b;
      b += size;
    }
    if (hole) {
      // The hole covers every block of the segment. It has not been entered in the free list, so
      // the pages can go back at once.
      if (hole == FirstBlock(seg) && b == end) {
        ReleaseSegment(h, seg);
      } else {
        EnterHole(h, hole, b - hole);
      }
    }
    seg = nextSeg;
  }
  if (notify) Ask(h, kMemOpPhaseEnd, nullptr, nullptr, 0);
}

Ref FirstFit(RelocatableHeap* h, uint32_t bs) {
  Ref sent = FreeSentinel(h);
  for (Ref b = h->freeList.next; b != sent; b = Node(b)->next) {
    // Neighbours are joined here, during the search. Absorb may unlink the node after b, which
    // does no harm because b's next link is read only when the loop steps on.
    Absorb(b);
    uint32_t size = SizeAt(b);
    if (size < bs) continue;
    FreeRemove(b);
    // Splits only if the rest can be a free block. For 40 bytes, a block of 60 leaves 20 on the
    // list, while one of 48 is given whole.
    if (size - bs >= static_cast<uint32_t>(kRelMinBlock)) {
      RelocatableWord(b + bs) = size - bs;
      FreeAppend(h, b + bs);
      size = bs;
    }
    RelocatableWord(b) = size | kRelInUse;
    h->bytesInUse += static_cast<int32_t>(size);
    return b;
  }
  return 0;
}

// Takes 64 bits so that the addition cannot wrap; 8193 bytes become 16384.
uint32_t RoundPages(uint64_t bytes) {
  return static_cast<uint32_t>((bytes + kPageSize - 1) / kPageSize * kPageSize);
}

void* RelAlloc(RelocatableHeap* h, uint32_t size) {
  if (size > kMaxRelocatableRequest) return nullptr;
  // Adds the 4-byte header and rounds up to a multiple of four: 10 bytes need a block of 16. A
  // request for 0 bytes gets the smallest block.
  uint32_t bs = (size + 7) & ~3u;
  if (bs < static_cast<uint32_t>(kRelMinBlock)) bs = kRelMinBlock;
  for (int32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
    Ref b = FirstFit(h, bs);
    if (b) return RefTo<uint8_t>(b) + 4;
    // Compacts before growing only when it is likely to pay: with 40960 bytes of segments, under
    // 30720 in use and more than 10240 freed since the last pass.
    if (h->bytesInUse < h->segmentBytes / 4 * 3 && h->freedSinceCompaction > h->segmentBytes / 4) {
      CompactRelocatableHeap(h, true);
      if (h->largestFree >= static_cast<int32_t>(bs)) continue;
    }
    // The overhead is 16 bytes, but sizes are multiples of four, so 15 rounds the same way: 8176
    // fits one page and 8180 takes two.
    uint32_t segSize = RoundPages(static_cast<uint64_t>(bs) + 15);
    if (segSize < static_cast<uint32_t>(h->growth)) segSize = static_cast<uint32_t>(h->growth);
    if (static_cast<int64_t>(h->segmentBytes) + bs <= h->limit) {
      if (AddSegment(h, segSize)) continue;
    } else {
      // Over the limit, an owner that agreed to shrink is asked first, for a tenth of the segments
      // or the new segment's size, whichever is less. If it gives nothing, a segment is still
      // tried, so the limit does not refuse a request by itself.
      if (h->flags & kRelAskShrink) {
        int32_t want = h->segmentBytes / 10;
        if (static_cast<int64_t>(segSize) < want) want = static_cast<int32_t>(segSize);
        Ask(h, kMemOpPhaseBegin, nullptr, nullptr, 0);
        int32_t gave = Ask(h, kMemOpReclaimHard, nullptr, nullptr, want);
        Ask(h, kMemOpPhaseEnd, nullptr, nullptr, 0);
        if (gave > 0) continue;
      }
      if (AddSegment(h, segSize)) continue;
    }
    // Last resort when no segment can be had. Compaction sets largestFree anew, so the test after
    // it tells whether another search can succeed.
    if (!(h->flags & kRelMayCompact)) return nullptr;
    CompactRelocatableHeap(h, true);
    if (h->largestFree < static_cast<int32_t>(bs)) return nullptr;
  }
  return nullptr;
}

Ref InUseHeader(void* payload) {
  if (!payload || !InMemRange(payload)) FatalSystemError(kFatalRelHeapTag);
  Ref b = PtrToRef(payload) - 4;
  // A payload freed twice stops here as long as its old header still reads free.
  if (TagAt(b) != kRelInUse) FatalSystemError(kFatalRelHeapTag);
  return b;
}

int32_t RelFree(RelocatableHeap* h, void* payload) {
  Ref b = InUseHeader(payload);
  uint32_t size = SizeAt(b);
  RelocatableWord(b) = size;
  h->bytesInUse -= static_cast<int32_t>(size);
  h->freedSinceCompaction += static_cast<int32_t>(size);
  FreeAppend(h, b);
  h->flags |= kRelMayCompact;
  Absorb(b);
  // A segment that is wholly free goes back at once. If a free block lies before b, the two are
  // not joined here, and the segment waits for a later compaction.
  if (SpansSegment(b)) {
    FreeRemove(b);
    ReleaseSegment(h, b - kRelSegmentHeader);
  }
  // The block's own size, header included, taken before any neighbour was joined to it.
  return static_cast<int32_t>(size);
}

// Answers the whole block with header and rounding, not the size asked for: 16 after a request for
// 10.
int32_t RelSizeOf(RelocatableHeap*, void* payload) { return static_cast<int32_t>(SizeAt(InUseHeader(payload))); }

void RelStats(RelocatableHeap* h, RelHeapStats* out) { *out = RelHeapStats{h->limit, h->bytesInUse, h->segmentBytes}; }

void SetLimitFields(RelocatableHeap* h, int32_t limit) {
  h->flags &= static_cast<uint8_t>(~kRelAskShrink);
  if (limit < 0) {
    h->flags |= kRelAskShrink;
    // INT32_MIN has no positive counterpart, so it becomes the largest limit. A limit of -10000
    // sets the shrink flag and is stored as 16384.
    limit = limit == INT32_MIN ? INT32_MAX : -limit;
  }
  if (limit == 0) {
    h->limit = kRelUnlimited;
  } else {
    uint64_t rounded = RoundPages(static_cast<uint64_t>(limit));
    h->limit = rounded > static_cast<uint64_t>(INT32_MAX) ? kRelUnlimited : static_cast<int32_t>(rounded);
  }
}

void RelSetLimit(RelocatableHeap* h, int32_t limit) {
  SetLimitFields(h, limit);
  // Each pass compacts, then tells the owner how many bytes are over; the next pass collects what
  // it freed. The loop ends when the owner changed nothing, so the heap may remain above its
  // limit.
  for (int32_t attempt = 0; attempt < kMaxAttempts && h->segmentBytes > h->limit; ++attempt) {
    CompactRelocatableHeap(h, true);
    if (h->segmentBytes <= h->limit) break;
    int32_t segBefore = h->segmentBytes, useBefore = h->bytesInUse;
    Ask(h, kMemOpPhaseBegin, nullptr, nullptr, 0);
    Ask(h, kMemOpLimitLowered, nullptr, nullptr, h->segmentBytes - h->limit);
    Ask(h, kMemOpPhaseEnd, nullptr, nullptr, 0);
    if (h->segmentBytes == segBefore && h->bytesInUse == useBefore) break;
  }
}

void UnlinkHeap(RelocatableHeap* h) {
  // Walks the links themselves, so the head of the list needs no special case.
  for (RelocatableHeap** p = &g_heapList; *p; p = &(*p)->next) {
    if (*p == h) {
      *p = h->next;
      return;
    }
  }
}

void RelDestroy(RelocatableHeap* h) {
  for (Ref seg = h->segments.next; seg != SegSentinel(h);) {
    // Read first, because the segment header goes away with its pages. The owner is not told that
    // its payloads are gone.
    Ref next = Seg(seg)->next;
    h->client->ops->FreePages(RefToPtr(seg), static_cast<int32_t>(Seg(seg)->size / kPageSize), h->client);
    seg = next;
  }
  UnlinkHeap(h);
  // The client is needed to give back the pages, so it is unregistered only after the loop.
  UnregisterMemoryClient(h->client);
  std::memset(h, 0, sizeof *h);
  Allocator* d = DefaultAllocator();
  d->ops->Free(d, h);
}

// Filled by position, so the order must match the fields of RelocatableHeapOps.
const RelocatableHeapOps kRelOps = {RelDestroy, RelStats, RelSetLimit, RelAlloc, RelFree, RelSizeOf};

// Relinks a free block that moved from `from` to `to`.
void MoveFreeNode(Ref from, Ref to, uint32_t header) {
  // Both links are read before anything is written, since the two places may overlap. A neighbour
  // moved earlier has already corrected them here. The header is passed in because MoveSegment may
  // have replaced the one at from.
  Ref prev = Node(from)->prev, next = Node(from)->next;
  RelocatableWord(to) = header;
  Node(to)->prev = prev;
  Node(to)->next = next;
  Node(prev)->next = to;
  Node(next)->prev = to;
}

// The arbiter moved a segment's pages: every block is told where it went.
void MoveSegment(RelocatableHeap* h, Ref from, Ref to) {
  // A copy, because moving the blocks may overwrite the old segment header.
  RelSegmentHeader hdr = *Seg(SegmentOf(h, from));
  int64_t delta = static_cast<int64_t>(to) - from;
  Ref end = from + hdr.size - 4;
  // Moving down, or clear of the old place, blocks can go from first to last without overwriting
  // one not yet moved.
  if (to < from || to >= from + hdr.size) {
    for (Ref b = FirstBlock(from); b < end;) {
      uint32_t w = RelocatableWord(b), size = w & ~kTagMask;
      Ref nb = static_cast<Ref>(b + delta);
      if ((w & kTagMask) == kRelFree) {
        MoveFreeNode(b, nb, w);
      } else if ((w & kTagMask) == kRelInUse) {
        RelocatableWord(nb) = w;
        Ask(h, kMemOpMove, RefTo<uint8_t>(b) + 4, RefTo<uint8_t>(nb) + 4, static_cast<int32_t>(size - 4));
      } else {
        FatalSystemError(kFatalRelHeapTag);
      }
      b += size;
    }
  } else {
    // Upwards into itself: chain the blocks backwards through their header
    // words, then move them from the last to the first.
    Ref last = 0;
    for (Ref b = FirstBlock(from); b < end;) {
      uint32_t w = RelocatableWord(b), tag = w & kTagMask;
      if (tag != kRelFree && tag != kRelInUse) FatalSystemError(kFatalRelHeapTag);
      // Blocks are 4-byte aligned, so a block's address leaves room for the tag. The first block
      // gets 0, which ends the backward walk. The lost size is found again as the distance to the
      // next block: blocks at 0x100 and 0x120 with the end at 0x150 give 0x30, then 0x20.
      RelocatableWord(b) = last | tag;
      last = b;
      b += w & ~kTagMask;
    }
    Ref next = end;
    for (Ref b = last; b;) {
      uint32_t w = RelocatableWord(b), tag = w & kTagMask;
      Ref prev = w & ~kTagMask;
      uint32_t size = next - b;
      Ref nb = static_cast<Ref>(b + delta);
      if (tag == kRelFree) {
        MoveFreeNode(b, nb, size);
      } else {
        // The payload moves before the new header is written, because the header's new place may
        // lie inside the old payload.
        Ask(h, kMemOpMove, RefTo<uint8_t>(b) + 4, RefTo<uint8_t>(nb) + 4, static_cast<int32_t>(size - 4));
        RelocatableWord(nb) = size | kRelInUse;
      }
      next = b;
      b = prev;
    }
  }
  // The marker, the header and the neighbours' links come last, when no old block remains to be
  // overwritten at the new place.
  RelocatableWord(to + hdr.size - 4) = hdr.size - 2;
  *Seg(to) = hdr;
  Seg(hdr.prev)->next = to;
  Seg(hdr.next)->prev = to;
}

int32_t RelocatableHeapCallback(int32_t op, int32_t pages, void* address, void* newAddress, void* userData) {
  RelocatableHeap* h = static_cast<RelocatableHeap*>(userData);
  switch (op) {
    case kMemOpMayMove: {
      Ref seg = SegmentOf(h, PtrToRef(address));
      // Pages move as a whole, so one refusing block in use keeps the segment where it is. Free
      // blocks need no consent.
      for (Ref b = FirstBlock(seg); b < EndMarker(seg); b += SizeAt(b)) {
        if (TagAt(b) == kRelInUse &&
            !Ask(h, kMemOpMayMove, RefTo<uint8_t>(b) + 4, nullptr, static_cast<int32_t>(SizeAt(b) - 4))) {
          return 0;
        }
      }
      return 1;
    }
    case kMemOpMove:
      MoveSegment(h, PtrToRef(address), PtrToRef(newAddress));
      return 0;
    case kMemOpReclaim:
    case kMemOpReclaimHard: {
      PageArbiterOps* arb = PageArbiter();
      int32_t before = h->segmentBytes;
      // The owner is asked once for the whole amount, as soon as one segment is a reclaim
      // candidate.
      for (Ref seg = h->segments.next; seg != SegSentinel(h); seg = Seg(seg)->next) {
        if (arb->IsReclaimCandidate(arb, RefToPtr(seg), static_cast<int32_t>(Seg(seg)->size / kPageSize))) {
          int32_t bytes = pages > INT32_MAX / kPageSize ? pages : pages * kPageSize;
          Ask(h, op, nullptr, nullptr, bytes);
          break;
        }
      }
      // No phase calls are made here; the arbiter's own phase ops reach the owner through the
      // cases below. The answer counts whole pages, including segments released while the owner
      // was freeing blocks.
      CompactRelocatableHeap(h, false);
      return (before - h->segmentBytes) / kPageSize;
    }
    case kMemOpPhaseBegin:
    case kMemOpPhaseEnd:
      Ask(h, op, nullptr, nullptr, 0);
      return 0;
    default:
      FatalSystemError(kFatalRelHeapOp);
  }
}

}  // namespace

RelocatableHeap* CreateHeap(PageArbiterOps* arbiter, HeapOwnerProc owner, void* ownerData, int32_t limit,
                            int32_t growth, uint8_t storageClass) {
  StorageClassIndex(storageClass);
  Allocator* d = DefaultAllocator();
  // Zeroed memory gives the counters, the flags and largestFree their starting values.
  auto* h = static_cast<RelocatableHeap*>(d ? d->ops->AllocZeroed(d, 1, sizeof(RelocatableHeap)) : nullptr);
  if (!h) RaiseLimitCheck();
  h->ops = &kRelOps;
  h->owner = owner;
  h->ownerData = ownerData;
  h->storageClass = storageClass;
  SetLimitFields(h, limit);
  uint64_t g = growth > 0 ? RoundPages(static_cast<uint64_t>(growth)) : kPageSize;
  // A growth that would pass INT32_MAX is cut to the largest whole number of pages below it.
  h->growth = g > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX / kPageSize * kPageSize : static_cast<int32_t>(g);
  h->freeList.header = kRelEndMarker;
  h->freeList.prev = h->freeList.next = FreeSentinel(h);
  h->segments.next = h->segments.prev = SegSentinel(h);
  // From here on the arbiter may call back with h, so the lists and limits are set up first.
  h->client = arbiter->RegisterMemoryClient(arbiter, RelocatableHeapCallback, h, kClientPurgeable | kClientMovable, 15, -1,
                                            storageClass, nullptr);
  h->next = g_heapList;
  g_heapList = h;
  return h;
}

void ReleaseClassRelocatableHeaps(uint8_t storageClass) {
  StorageClassIndex(storageClass);
  if (storageClass == kDefaultStorageClass) FatalSystemError(kFatalBadStorageClass);
  for (RelocatableHeap* h = g_heapList; h;) {
    // RelDestroy clears the record, so the link is taken before it.
    RelocatableHeap* next = h->next;
    if (h->storageClass == storageClass) RelDestroy(h);
    h = next;
  }
}

// Drops only the list head; no pages, clients or heap records are given back.
void ResetRelocatableHeaps() { g_heapList = nullptr; }
