// Class heaps, storage classes and callback allocators.
#include "interp/memory/heaps.h"

#include <cstring>

#include "interp/base/memref.h"
#include "interp/base/messages.h"
#include "interp/memory/caches.h"
#include "interp/memory/fatalids.h"
#include "interp/memory/pools.h"
#include "interp/memory/relheap.h"

namespace {

constexpr int32_t kClassCount = 11;
constexpr uint32_t kInUse = 1;
constexpr uint32_t kPrevFree = 2;
constexpr uint32_t kFlagBits = kInUse | kPrevFree;
// Headers lie at 4 modulo 8, so this bit of a block's next-header Ref is
// always set; a block waiting on a quick list has it clear.
constexpr uint32_t kNotQuick = 4;
constexpr uint32_t kMaxRequest = 0x7FFF0000u;

// Free blocks are kept in size classes: one per 8 bytes below 1024, then
// eight per power of two. A block of 8 bytes has no room for list links and
// waits, unlisted, for a neighbour to be freed and join it.
constexpr uint32_t kExactLimit = 1024;
constexpr int32_t kExactClasses = kExactLimit / 8 - 2;
constexpr int32_t kSizeClasses = kExactClasses + 22 * 8;
constexpr int32_t kClassWords = (kSizeClasses + 63) / 64;
// Blocks of a ranged class that are looked at before a larger class is split.
constexpr int32_t kRangedTries = 4;
// Freed blocks of an exact class (16 to 1016 bytes) first wait on a quick
// list of their class, still in use to their neighbours and not joined, for
// the next request of their size: at most kQuickDepth per class and
// kQuickBytes in all. They are freed for good before the heap grows, when
// it is reclaimed and when it is checked.
constexpr int32_t kQuickDepth = 8;
constexpr uint32_t kQuickBytes = 16384;

// A class heap: one address-ordered chain of blocks through all its page
// areas. Each block starts with a header word: the Ref of the next block's
// header, bit 0 set when in use, bit 1 set when the block before it in the
// same area is free. Headers lie 4 bytes below an 8-byte boundary so that
// payloads are 8-byte aligned; an area of pages holds a pad word (the Ref of
// the area's end marker), its blocks and a one-word end marker (in use).
// Free neighbours are joined at once. A free block's last word holds its
// own Ref; from 16 bytes on its first two payload words link it into the
// list of its size class (next, previous).
struct ClassHeap {
  Allocator base;
  PageArbiterOps* source;
  ClientHandle* client;
  bool freedSinceRelease;
  uint8_t storageClass;
  bool initialised;
  Ref first;
  Ref last;
  uint64_t nonEmpty[kClassWords];
  Ref lists[kSizeClasses];
  uint32_t quickBytes;
  Ref quick[kExactClasses];
  uint8_t quickCount[kExactClasses];
};

ClassHeap g_heaps[kClassCount];
Allocator* g_default = nullptr;
Allocator* g_system = nullptr;
GrowMemoryProc g_grow = nullptr;
uint32_t g_memoryStarts = 0;
void* g_growData = nullptr;
// Bytes of the reserved address range: offsets of heap blocks lie below
// (8 until memory starts, which no block passes).
uintptr_t g_rangeBytes = 8;

// Reason 0 only: another block from the host, its base rounded up to 8.
int32_t GrowMemoryHook(int32_t reason, int32_t pages, ClientHandle*) {
  if (reason != 0 || !g_grow || pages <= 0 || pages > kMaxRegionPages) return 0;
  PageArbiterOps* a = PageArbiter();
  uint32_t bytes = a->BytesForPages(a, static_cast<uint32_t>(pages) * kPageSize);
  uint8_t* base = static_cast<uint8_t*>(g_grow(&bytes, g_growData));
  if (!base) return 0;
  uint32_t skip = static_cast<uint32_t>((8 - (reinterpret_cast<uintptr_t>(base) & 7)) & 7);
  if (bytes <= skip) return 0;
  return a->AddMemoryRegion(a, base + skip, bytes - skip) > 0 ? 1 : 0;
}

[[gnu::always_inline]] inline uint32_t& Word(Ref r) { return *NonNullRefTo<uint32_t>(r); }
[[gnu::always_inline]] inline uint32_t& Hdr(Ref b) { return Word(b); }
Ref NextOf(Ref b) { return Hdr(b) & ~kFlagBits; }
bool InUse(Ref b) { return (Hdr(b) & kInUse) != 0; }
// The pad word before an area's first block names the area's end marker.
uint32_t& AreaMarker(Ref areaFirst) { return Word(areaFirst - 4); }

ClassHeap* AsHeap(Allocator* a) { return reinterpret_cast<ClassHeap*>(a); }

uint32_t BlockSize(uint32_t size) { return (size + 4 + 7) & ~7u; }

[[gnu::always_inline]] inline int32_t SizeClass(uint32_t bytes) {
  if (bytes < kExactLimit) return static_cast<int32_t>(bytes / 8) - 2;
  int32_t top = 31 - __builtin_clz(bytes);
  return kExactClasses + (top - 10) * 8 + static_cast<int32_t>((bytes >> (top - 3)) & 7);
}

// The first class at or above c that holds a block; -1 when none does.
int32_t NonEmptyFrom(const ClassHeap* h, int32_t c) {
  if (c >= kSizeClasses) return -1;
  int32_t w = c >> 6;
  uint64_t bits = h->nonEmpty[w] & (~uint64_t{0} << (c & 63));
  while (!bits) {
    if (++w == kClassWords) return -1;
    bits = h->nonEmpty[w];
  }
  return w * 64 + __builtin_ctzll(bits);
}

[[gnu::always_inline]] inline void Link(ClassHeap* h, Ref b, uint32_t bytes) {
  int32_t c = SizeClass(bytes);
  Ref n = h->lists[c];
  Word(b + 4) = n;
  Word(b + 8) = 0;
  if (n) Word(n + 8) = b;
  h->lists[c] = b;
  h->nonEmpty[c >> 6] |= uint64_t{1} << (c & 63);
}

// Takes the first block b off the list of class c.
[[gnu::always_inline]] inline void PopHead(ClassHeap* h, int32_t c, Ref b) {
  Ref n = Word(b + 4);
  h->lists[c] = n;
  if (n) {
    Word(n + 8) = 0;
  } else {
    h->nonEmpty[c >> 6] &= ~(uint64_t{1} << (c & 63));
  }
}

[[gnu::always_inline]] inline void Unlink(ClassHeap* h, Ref b, uint32_t bytes) {
  if (bytes < 16) return;
  int32_t c = SizeClass(bytes);
  Ref n = Word(b + 4), p = Word(b + 8);
  if (p) {
    Word(p + 4) = n;
  } else {
    h->lists[c] = n;
    if (!n) h->nonEmpty[c >> 6] &= ~(uint64_t{1} << (c & 63));
  }
  if (n) Word(n + 8) = p;
}

// Makes [b, end) one free block; the block before b must be in use.
[[gnu::always_inline]] inline void MakeFree(ClassHeap* h, Ref b, Ref end) {
  Hdr(b) = end;
  Word(end - 4) = b;
  Hdr(end) |= kPrevFree;
  if (end - b >= 16) Link(h, b, end - b);
}

// The listed free block at `from` (fromBytes) becomes the one at `to`
// (toBytes): one that stays in its class keeps its place in the list.
[[gnu::always_inline]] inline void Relist(ClassHeap* h, Ref from, uint32_t fromBytes, Ref to, uint32_t toBytes) {
  if (fromBytes >= 16 && toBytes >= 16) {
    int32_t c = SizeClass(fromBytes);
    if (c == SizeClass(toBytes)) {
      if (from == to) return;
      Ref n = Word(from + 4), p = Word(from + 8);
      Word(to + 4) = n;
      Word(to + 8) = p;
      if (p) {
        Word(p + 4) = to;
      } else {
        h->lists[c] = to;
      }
      if (n) Word(n + 8) = to;
      return;
    }
  }
  Unlink(h, from, fromBytes);
  if (toBytes >= 16) Link(h, to, toBytes);
}

// Takes the first bs bytes of the listed free block b.
[[gnu::always_inline]] inline void TakeFront(ClassHeap* h, Ref b, uint32_t bs) {
  Ref end = NextOf(b);
  Ref rest = b + bs;
  if (rest < end) {
    Relist(h, b, end - b, rest, end - rest);
    Hdr(b) = rest | kInUse;
    Hdr(rest) = end;
    Word(end - 4) = rest;
  } else {
    Unlink(h, b, end - b);
    Hdr(b) = end | kInUse;
    Hdr(end) &= ~kPrevFree;
  }
}

// Takes bs bytes at `at` out of the free block b (already unlinked); the
// gap before `at` and the rest after it stay free blocks.
void Take(ClassHeap* h, Ref b, Ref at, uint32_t bs) {
  Ref end = NextOf(b);
  uint32_t before = 0;
  if (at > b) {
    Hdr(b) = at;
    Word(at - 4) = b;
    if (at - b >= 16) Link(h, b, at - b);
    before = kPrevFree;
  }
  Ref rest = at + bs;
  if (rest < end) {
    Hdr(at) = rest | kInUse | before;
    Hdr(rest) = end;
    Word(end - 4) = rest;
    if (end - rest >= 16) Link(h, rest, end - rest);
  } else {
    Hdr(at) = end | kInUse | before;
    Hdr(end) &= ~kPrevFree;
  }
}

// Where in the free block b a payload aligned to align can start; 0 when
// bs bytes do not fit there.
Ref AlignedStart(Ref b, uint32_t bs, uint32_t align) {
  Ref at = b;
  if (align > 8) {
    uintptr_t p = reinterpret_cast<uintptr_t>(RefToPtr(b)) + 4;
    uintptr_t q = (p + align - 1) & ~static_cast<uintptr_t>(align - 1);
    at = b + static_cast<Ref>(q - p);
  }
  return static_cast<uint64_t>(at) + bs <= NextOf(b) ? at : 0;
}

// A free block of class c (all of whose blocks are large enough) or of a
// larger class.
Ref TakeFromClass(ClassHeap* h, int32_t c, uint32_t bs) {
  c = NonEmptyFrom(h, c);
  if (c < 0) return 0;
  Ref b = h->lists[c];
  TakeFront(h, b, bs);
  return b;
}

// Looks at up to `tries` blocks of class c (-1: all) for one of bs bytes.
Ref TakeFromList(ClassHeap* h, int32_t c, uint32_t bs, int32_t tries) {
  for (Ref b = h->lists[c]; b && tries != 0; b = Word(b + 4), --tries) {
    if (NextOf(b) - b >= bs) {
      TakeFront(h, b, bs);
      return b;
    }
  }
  return 0;
}

// Finds and takes a block of bs bytes whose payload is aligned to align.
Ref TakeFit(ClassHeap* h, uint32_t bs, uint32_t align) {
  int32_t c = bs <= 16 ? 0 : SizeClass(bs);
  if (align > 8) {
    for (c = NonEmptyFrom(h, c); c >= 0; c = NonEmptyFrom(h, c + 1)) {
      for (Ref b = h->lists[c]; b; b = Word(b + 4)) {
        if (Ref at = AlignedStart(b, bs, align)) {
          Unlink(h, b, NextOf(b) - b);
          Take(h, b, at, bs);
          return at;
        }
      }
    }
    return 0;
  }
  if (bs < kExactLimit) return TakeFromClass(h, c, bs);
  // A ranged class may hold smaller blocks than bs: a few are tried first,
  // then the next class up, and every one before the heap grows.
  if (Ref b = TakeFromList(h, c, bs, kRangedTries)) return b;
  if (Ref b = TakeFromClass(h, c + 1, bs)) return b;
  return TakeFromList(h, c, bs, -1);
}

int32_t HeapCallback(int32_t op, int32_t pages, void* address, void* newAddress, void* userData);
void FlushQuick(ClassHeap* h);

// Links a new page area [a, a + size) into the chain at its address place,
// joining it to the areas directly below and above.
void LinkArea(ClassHeap* h, Ref a, uint32_t size) {
  Ref aend = a + size;
  Ref below = 0, belowFirst = 0, above = h->first;
  while (above && above < a) {
    belowFirst = above;
    below = AreaMarker(above);
    above = NextOf(below);
  }
  bool joinBelow = below && below == a - 4;
  bool joinAbove = above && above == aend + 4;
  Ref areaFirst = joinBelow ? belowFirst : a + 4;
  Ref marker = joinAbove ? AreaMarker(above) : aend - 4;
  Ref start = a + 4;
  if (joinBelow) {
    start = below;
    if (Hdr(below) & kPrevFree) {
      start = Word(below - 4);
      Unlink(h, start, below - start);
    }
  } else if (below) {
    Hdr(below) = (a + 4) | kInUse | (Hdr(below) & kPrevFree);
  } else {
    h->first = a + 4;
  }
  Ref end = marker;
  if (joinAbove) {
    end = above;
    if (!InUse(above)) {
      end = NextOf(above);
      Unlink(h, above, end - above);
    }
  } else {
    Hdr(marker) = above | kInUse;
    if (!above) h->last = marker;
  }
  MakeFree(h, start, end);
  AreaMarker(areaFirst) = marker;
}

bool Grow(ClassHeap* h, uint32_t bs, uint32_t align) {
  uint64_t need = static_cast<uint64_t>(bs) + 8 + (align > 8 ? align : 0);
  if (need > kMaxRequest) return false;
  int32_t pages = static_cast<int32_t>((need + kPageSize - 1) / kPageSize);
  PageArbiterOps* src = h->source;
  if (!h->client) {
    h->client = src->RegisterMemoryClient(src, HeapCallback, h, kClientPurgeable, 20, -1, h->storageClass, nullptr);
  }
  void* area = h->client->ops->AllocPages(pages, h->client);
  if (!area) return false;
  if (reinterpret_cast<uintptr_t>(area) & 7) FatalSystemError(kFatalHeapAlignment);
  LinkArea(h, PtrToRef(area), static_cast<uint32_t>(pages) * kPageSize);
  return true;
}

// A block of bs bytes aligned to align, the heap grown when none is free.
void* TakeOrGrow(ClassHeap* h, uint32_t bs, uint32_t align) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    Ref b = TakeFit(h, bs, align);
    if (b) return RefTo<uint8_t>(b) + 4;
    if (h->quickBytes) {
      FlushQuick(h);
      continue;
    }
    if (!Grow(h, bs, align)) return nullptr;
  }
  return nullptr;
}

void* HeapAllocAligned(Allocator* a, uint32_t alignment, uint32_t size) {
  if (alignment < 8) alignment = 8;
  if ((alignment & (alignment - 1)) != 0) FatalSystemError(kFatalHeapAlignment);
  if (size > kMaxRequest || alignment > kMaxRequest / 2) return nullptr;
  return TakeOrGrow(AsHeap(a), BlockSize(size), alignment);
}

// A block of an exact class is taken whole from the head of its list.
void* HeapAlloc(Allocator* a, uint32_t size) {
  ClassHeap* h = AsHeap(a);
  if (size > kMaxRequest) return nullptr;
  uint32_t bs = BlockSize(size);
  if (bs >= 16 && bs < kExactLimit) {
    int32_t c = SizeClass(bs);
    if (Ref b = h->quick[c]) {
      h->quick[c] = Word(b + 4);
      --h->quickCount[c];
      h->quickBytes -= bs;
      Hdr(b) |= kNotQuick;
      return RefTo<uint8_t>(b) + 4;
    }
    if (Ref b = h->lists[c]) {
      PopHead(h, c, b);
      uint32_t next = Hdr(b);
      Hdr(b) = next | kInUse;
      Hdr(next) &= ~kPrevFree;
      return RefTo<uint8_t>(b) + 4;
    }
  }
  return TakeOrGrow(h, bs, 8);
}

void* HeapAllocOrFail(Allocator* a, uint32_t size) {
  void* p = HeapAlloc(a, size);
  if (!p) FatalSystemError(kFatalHeapExhausted);
  return p;
}

void* HeapAllocZeroed(Allocator* a, uint32_t count, uint32_t size) {
  uint64_t total = static_cast<uint64_t>(count) * size;
  if (total > kMaxRequest) return nullptr;
  void* p = HeapAlloc(a, static_cast<uint32_t>(total));
  if (p) std::memset(p, 0, total);
  return p;
}

void* HeapAllocZeroedOrFail(Allocator* a, uint32_t count, uint32_t size) {
  void* p = HeapAllocZeroed(a, count, size);
  if (!p) FatalSystemError(kFatalHeapExhausted);
  return p;
}

// The header of a block in use; anything else is fatal.
[[gnu::always_inline]] inline Ref HeaderOf(void* block) {
  uintptr_t off = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(g_memBase);
  if (off - 8 >= g_rangeBytes - 8 || (off & 7) != 0) FatalSystemError(kFatalHeapBlock);
  Ref b = static_cast<Ref>(off) - 4;
  if ((Hdr(b) & (kInUse | kNotQuick)) != (kInUse | kNotQuick)) FatalSystemError(kFatalHeapBlock);
  return b;
}

uint32_t PayloadBytes(void* block) {
  Ref b = HeaderOf(block);
  return NextOf(b) - b - 4;
}

// Frees the block b, which joins a free neighbour.
[[gnu::noinline]] void FreeJoining(ClassHeap* h, Ref b, uint32_t hdr) {
  Ref end = hdr & ~kFlagBits;
  if (hdr & kPrevFree) {
    Ref p = Word(b - 4);
    if (!InUse(end)) {
      Ref after = NextOf(end);
      Unlink(h, end, after - end);
      end = after;
    }
    Relist(h, p, b - p, p, end - p);
    Hdr(p) = end;
    Word(end - 4) = p;
  } else {
    Ref after = NextOf(end);
    Relist(h, end, after - end, b, after - b);
    Hdr(b) = after;
    Word(after - 4) = b;
    end = after;
  }
  Hdr(end) |= kPrevFree;
}

// Frees the block b in use for good, joining its free neighbours.
[[gnu::always_inline]] inline void FreeBlock(ClassHeap* h, Ref b) {
  // The header keeps no in-use bit, so that a second free of the block is
  // caught even once it has joined the one before it.
  uint32_t hdr = Hdr(b) &= ~kInUse;
  Ref end = hdr & ~kFlagBits;
  uint32_t endHdr = Hdr(end);
  if ((hdr & kPrevFree) || !(endHdr & kInUse)) {
    FreeJoining(h, b, hdr);
    return;
  }
  Word(end - 4) = b;
  Hdr(end) = endHdr | kPrevFree;
  if (end - b >= 16) Link(h, b, end - b);
}

// Frees every block of the quick lists for good.
void FlushQuick(ClassHeap* h) {
  if (!h->quickBytes) return;
  for (int32_t c = 0; c < kExactClasses; ++c) {
    while (Ref b = h->quick[c]) {
      h->quick[c] = Word(b + 4);
      Hdr(b) |= kNotQuick;
      FreeBlock(h, b);
    }
    h->quickCount[c] = 0;
  }
  h->quickBytes = 0;
}

void HeapFree(Allocator* a, void* block) {
  if (!block) return;
  ClassHeap* h = AsHeap(a);
  Ref b = HeaderOf(block);
  h->freedSinceRelease = true;
  uint32_t hdr = Hdr(b);
  uint32_t bytes = (hdr & ~kFlagBits) - b;
  if (bytes - 16 < kExactLimit - 16) {
    int32_t c = SizeClass(bytes);
    if (h->quickCount[c] < kQuickDepth && h->quickBytes + bytes <= kQuickBytes) {
      Word(b + 4) = h->quick[c];
      h->quick[c] = b;
      ++h->quickCount[c];
      h->quickBytes += bytes;
      Hdr(b) = hdr & ~kNotQuick;
      return;
    }
  }
  FreeBlock(h, b);
}

void* HeapResize(Allocator* a, void* block, uint32_t size) {
  if (!block) return HeapAlloc(a, size);
  Ref b = HeaderOf(block);
  uint32_t old = NextOf(b) - b - 4;
  void* p = HeapAlloc(a, size);
  if (!p) return nullptr;
  std::memcpy(p, block, old < size ? old : size);
  HeapFree(a, block);
  return p;
}

void* HeapUnused(Allocator*) { FatalSystemError(kFatalHeapOp); }

const AllocatorOps kHeapOps = {HeapAlloc,         HeapAllocOrFail, HeapAlloc,  HeapAllocAligned, HeapAllocZeroed,
                               HeapAllocZeroedOrFail, HeapResize,  HeapUnused, HeapFree};

// Gives every whole page inside a free block back to the arbiter. A page at
// a block's edge goes too when the block starts or ends its area (the pad
// word and the end marker go with it).
int32_t HeapReclaim(ClassHeap* h) {
  if (!h->freedSinceRelease) return 0;
  h->freedSinceRelease = false;
  FlushQuick(h);
  PageArbiterOps* src = h->source;
  int32_t given = 0;
  Ref prev = 0;
  Ref areaFirst = h->first;
  Ref areaEnd = areaFirst ? AreaMarker(areaFirst) : 0;
  for (Ref b = h->first; b;) {
    Ref next = NextOf(b);
    if (InUse(b)) {
      if (b == areaEnd) {
        areaFirst = next;
        areaEnd = next ? AreaMarker(next) : 0;
      }
      prev = b;
      b = next;
      continue;
    }
    uint8_t* bp = RefTo<uint8_t>(b);
    uint8_t* pb = static_cast<uint8_t*>(src->PageBase(src, bp));
    uint8_t* lo = b == areaFirst ? pb : pb + kPageSize;
    uint8_t* np = RefTo<uint8_t>(next);
    bool endMarker = next == areaEnd;
    uint8_t* hi = endMarker ? np + 4 : static_cast<uint8_t*>(src->PageBase(src, np - 4));
    if (hi <= lo) {
      prev = b;
      b = next;
      continue;
    }
    Unlink(h, b, next - b);
    Ref after;
    if (endMarker) {
      after = NextOf(next);
    } else {
      // The kept pages above form an area of their own.
      Ref hiRef = PtrToRef(hi);
      Word(hiRef) = areaEnd;
      if (hiRef + 4 == next) {
        after = next;
        Hdr(next) &= ~kPrevFree;
      } else {
        after = hiRef + 4;
        MakeFree(h, after, next);
      }
    }
    Ref last;
    if (lo == pb) {
      if (prev) {
        Hdr(prev) = after | kInUse | (Hdr(prev) & kPrevFree);
      } else {
        h->first = after;
      }
      last = prev;
    } else {
      Ref marker = PtrToRef(lo - 4);
      uint32_t before = 0;
      if (marker != b) {
        MakeFree(h, b, marker);
        before = kPrevFree;
      }
      Hdr(marker) = after | kInUse | before;
      AreaMarker(areaFirst) = marker;
      last = marker;
    }
    if (!after) h->last = last;
    int32_t pages = static_cast<int32_t>((hi - lo) / kPageSize);
    h->client->ops->FreePages(lo, pages, h->client);
    given += pages;
    prev = last;
    b = after;
    areaFirst = after;
    areaEnd = after ? AreaMarker(after) : 0;
  }
  if (!h->first) h->last = 0;
  return given;
}

// Walks the chain of a heap, checking what every block, area and free
// list must hold; a fault is fatal (kFatalHeapChain).
void CheckHeap(ClassHeap* h, ClassHeapStats* out) {
  FlushQuick(h);
  ClassHeapStats st{};
  PageArbiterOps* src = h->source;
  int32_t mine = h->client ? h->client->index : -1;
  auto fault = [] { FatalSystemError(kFatalHeapChain); };
  uint32_t listed = 0;
  Ref prev = 0;
  for (Ref areaFirst = h->first; areaFirst;) {
    uint8_t* ap = RefTo<uint8_t>(areaFirst) - 4;
    if (prev && areaFirst <= prev) fault();
    if (src->PageBase(src, ap) != ap || PageOwner(ap) != mine || PageOwner(ap - 1) == mine) fault();
    Ref marker = AreaMarker(areaFirst);
    bool prevFree = false;
    Ref b = areaFirst;
    for (;;) {
      if ((b & 7) != 4 || b > marker) fault();
      if (((Hdr(b) & kPrevFree) != 0) != prevFree) fault();
      if (b == marker) break;
      Ref next = NextOf(b);
      if (next <= b) fault();
      uint32_t bytes = next - b;
      if (InUse(b)) {
        ++st.blocksInUse;
        st.bytesInUse += bytes - 4;
        prevFree = false;
      } else {
        if (prevFree || Word(next - 4) != b) fault();
        ++st.freeBlocks;
        st.freeBytes += bytes;
        if (bytes > st.largestFree) st.largestFree = bytes;
        if (bytes >= 16) ++listed;
        prevFree = true;
      }
      b = next;
    }
    if (!InUse(marker)) fault();
    uint8_t* end = RefTo<uint8_t>(marker) + 4;
    if (src->PageBase(src, end - 1) != end - kPageSize || PageOwner(end - 1) != mine || PageOwner(end) == mine) fault();
    st.pages += static_cast<int32_t>((end - ap) / kPageSize);
    ++st.areas;
    prev = marker;
    areaFirst = NextOf(marker);
  }
  if (h->last != prev) fault();
  if (h->client && MemoryClientOf(h->client)->pagesInUse != st.pages) fault();
  // Every free block of 16 bytes or more is in the list of its class, once.
  uint32_t inLists = 0;
  for (int32_t c = 0; c < kSizeClasses; ++c) {
    bool bit = (h->nonEmpty[c >> 6] >> (c & 63)) & 1;
    if (bit != (h->lists[c] != 0)) fault();
    Ref back = 0;
    for (Ref b = h->lists[c]; b; b = Word(b + 4)) {
      if (InUse(b) || NextOf(b) - b < 16 || SizeClass(NextOf(b) - b) != c || Word(b + 8) != back) fault();
      if (++inLists > listed) fault();
      back = b;
    }
  }
  if (inLists != listed) fault();
  if (out) *out = st;
}

int32_t HeapCallback(int32_t op, int32_t, void*, void*, void* userData) {
  ClassHeap* h = static_cast<ClassHeap*>(userData);
  switch (op) {
    case kMemOpReclaim:
    case kMemOpReclaimHard:
      return HeapReclaim(h);
    case kMemOpPhaseBegin:
    case kMemOpPhaseEnd:
      return 0;
    default:
      FatalSystemError(kFatalHeapOp);
  }
}

void ResetHeap(ClassHeap* h) {
  if (h->client) UnregisterMemoryClient(h->client);
  h->client = nullptr;
  h->first = h->last = 0;
  std::memset(h->nonEmpty, 0, sizeof h->nonEmpty);
  std::memset(h->lists, 0, sizeof h->lists);
  std::memset(h->quick, 0, sizeof h->quick);
  std::memset(h->quickCount, 0, sizeof h->quickCount);
  h->quickBytes = 0;
  h->freedSinceRelease = false;
}

// --- storage classes ----------------------------------------------------------------

struct HeapView {
  ByteAllocator base;
  Allocator* heap;
};

struct ClassLink {
  ClassLink* next;
};
static_assert(sizeof(ClassLink) == 8, "class allocator records start with an 8-byte link");

struct StorageClassEntry {
  HeapView strict;
  HeapView plain;
  CallbackAllocator* pool;
  ClassLink* list;
  bool setUp;
};

StorageClassEntry g_classes[kClassCount];
bool g_classesStarted = false;

int32_t ViewQuery(ByteAllocator*, int32_t kind, int32_t) { return kind == kQueryUnit ? 1 : -1; }
int32_t ViewDestroy(ByteAllocator*) { return -1; }

void* NullAlloc(ByteAllocator*, uint32_t) { FatalSystemError(kFatalNullAllocator); }
void NullFree(ByteAllocator*, void*) { FatalSystemError(kFatalNullAllocator); }
int32_t NullDestroy(ByteAllocator*) { FatalSystemError(kFatalNullAllocator); }
const ByteAllocatorOps kNullOps = {NullAlloc, NullFree, NullDestroy, ViewQuery};

Allocator* ViewHeap(ByteAllocator* b) { return reinterpret_cast<HeapView*>(b)->heap; }
void* StrictAlloc(ByteAllocator* b, uint32_t size) {
  Allocator* a = ViewHeap(b);
  return a->ops->AllocOrFail(a, size);
}
void* PlainAlloc(ByteAllocator* b, uint32_t size) {
  Allocator* a = ViewHeap(b);
  return a->ops->Alloc(a, size);
}
void ViewFree(ByteAllocator* b, void* block) {
  Allocator* a = ViewHeap(b);
  a->ops->Free(a, block);
}
const ByteAllocatorOps kStrictOps = {StrictAlloc, ViewFree, ViewDestroy, ViewQuery};
const ByteAllocatorOps kPlainOps = {PlainAlloc, ViewFree, ViewDestroy, ViewQuery};

// The table entry of a class that has been set up (fatal otherwise).
StorageClassEntry& ReadyEntry(uint8_t storageClass) {
  StorageClassEntry& e = g_classes[StorageClassIndex(storageClass)];
  if (!e.setUp) FatalSystemError(kFatalBadStorageClass);
  return e;
}

void SetUpClass(Allocator* heap) {
  StorageClassEntry& e = g_classes[StorageClassIndex(StorageClassOf(heap))];
  if (e.setUp) return;
  e.strict = HeapView{{&kStrictOps}, heap};
  e.plain = HeapView{{&kPlainOps}, heap};
  e.setUp = true;
  e.pool = CreateCallbackAllocator(nullptr, nullptr, 0, 9999, 400000000, heap, nullptr);
}

void ClearEntry(StorageClassEntry& e) {
  e = StorageClassEntry{};
  e.strict.base.ops = &kNullOps;
  e.plain.base.ops = &kNullOps;
}

ClassLink* LinkOf(void* object) { return reinterpret_cast<ClassLink*>(static_cast<uint8_t*>(object) - sizeof(ClassLink)); }

void FreeClassRecord(ClassLink* link) {
  Allocator* a = &g_heaps[StorageClassIndex(kDefaultStorageClass)].base;
  a->ops->Free(a, link);
}

// --- callback allocators -----------------------------------------------------------

CallbackAllocator* AsCallback(ByteAllocator* b) { return reinterpret_cast<CallbackAllocator*>(b); }

int32_t PagesForBlock(uint32_t size) {
  return static_cast<int32_t>((static_cast<uint64_t>(size) + kCallbackBlockHeader + kPageSize - 1) / kPageSize);
}
int32_t BlockCost(int32_t pages) { return pages * kPageSize - kCallbackBlockHeader; }

void* CallbackAlloc(ByteAllocator* b, uint32_t size) {
  CallbackAllocator* c = AsCallback(b);
  if (size > kMaxRequest) return nullptr;
  int32_t pages = PagesForBlock(size);
  int64_t cost = BlockCost(pages);
  if (c->limit > 0 && c->bytesInUse + cost > c->limit) return nullptr;
  if (c->bytesInUse + cost > INT32_MAX) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(c->client->ops->AllocPages(pages, c->client));
  if (!p) return nullptr;
  c->bytesInUse += static_cast<int32_t>(cost);
  std::memcpy(p, &size, 4);
  return p + kCallbackBlockHeader;
}

void CallbackFree(ByteAllocator* b, void* block) {
  if (!block) return;
  CallbackAllocator* c = AsCallback(b);
  uint8_t* p = static_cast<uint8_t*>(block) - kCallbackBlockHeader;
  uint32_t size;
  std::memcpy(&size, p, 4);
  int32_t pages = PagesForBlock(size);
  c->bytesInUse -= BlockCost(pages);
  c->client->ops->FreePages(p, pages, c->client);
}

bool IsClassPool(CallbackAllocator* c) {
  for (auto& e : g_classes) {
    if (e.pool == c) return true;
  }
  return false;
}

int32_t CallbackDestroy(ByteAllocator* b) {
  CallbackAllocator* c = AsCallback(b);
  if (IsClassPool(c)) return -1;
  UnregisterMemoryClient(c->client);
  ClassLink* link = LinkOf(c);
  for (auto& e : g_classes) {
    for (ClassLink** p = &e.list; *p; p = &(*p)->next) {
      if (*p == link) {
        *p = link->next;
        std::memset(link, 0, PayloadBytes(link));
        FreeClassRecord(link);
        return 0;
      }
    }
  }
  FatalSystemError(kFatalBuiltinAllocator);
}

int32_t CallbackQuery(ByteAllocator* b, int32_t kind, int32_t value) {
  CallbackAllocator* c = AsCallback(b);
  switch (kind) {
    case kQueryAvailable: {
      int64_t n = static_cast<int64_t>(c->client->ops->AvailablePages(c->client)) * kCallbackPageBytes;
      if (c->limit > 0 && n > c->limit - c->bytesInUse) n = c->limit - c->bytesInUse;
      if (n < 0) n = 0;
      return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    }
    case kQueryUnit:
      return kCallbackPageBytes;
    case kQueryLimit:
      return c->limit;
    case kQuerySetLimit:
      c->limit = value;
      if (value > 0 && value < c->bytesInUse && c->proc) {
        c->proc(kMemOpLimitLowered, nullptr, c->bytesInUse - value, nullptr, c->userData);
      }
      return 0;
    default:
      return -1;
  }
}

const ByteAllocatorOps kCallbackOps = {CallbackAlloc, CallbackFree, CallbackDestroy, CallbackQuery};

// What the arbiter calls for a callback allocator with a user procedure.
int32_t CallbackAdapter(int32_t op, int32_t pages, void* address, void* newAddress, void* userData) {
  CallbackAllocator* c = static_cast<CallbackAllocator*>(userData);
  uint8_t* old = static_cast<uint8_t*>(address);
  uint8_t* moved = static_cast<uint8_t*>(newAddress);
  if (op == kMemOpMove) {
    uint32_t size;
    std::memcpy(&size, old, 4);
    c->proc(op, old + kCallbackBlockHeader, static_cast<int32_t>(size), moved + kCallbackBlockHeader, c->userData);
    std::memcpy(moved, &size, 4);
    return 0;
  }
  int32_t bytes = 0;
  if (pages > 0) bytes = pages > (INT32_MAX - kCallbackBlockHeader) / kPageSize ? INT32_MAX : BlockCost(pages);
  int32_t answer = c->proc(op, old ? old + kCallbackBlockHeader : nullptr, bytes,
                           moved ? moved + kCallbackBlockHeader : nullptr, c->userData);
  if (op == kMemOpReclaim || op == kMemOpReclaimHard) {
    return answer > 0 ? static_cast<int32_t>((static_cast<int64_t>(answer) + kCallbackBlockHeader) / kPageSize) : 0;
  }
  return answer;
}

}  // namespace

void CheckClassHeap(Allocator* a, ClassHeapStats* out) { CheckHeap(AsHeap(a), out); }

int32_t StorageClassIndex(uint8_t storageClass) {
  if (storageClass <= 9) return storageClass;
  if (storageClass == kDefaultStorageClass) return 10;
  FatalSystemError(kFatalBadStorageClass);
}

Allocator* StartMemory(void* block, uint32_t bytes) {
  ++g_memoryStarts;
  g_rangeBytes = MemRangeSize();
  InitMemoryArbiter();
  ResetRecordPools();
  // The named caches and their entry pool live in the memory being dropped.
  ResetNamedCaches();
  ResetRelocatableHeaps();
  for (auto& h : g_heaps) h = ClassHeap{};
  for (auto& e : g_classes) ClearEntry(e);
  g_classesStarted = false;
  g_default = g_system = nullptr;
  g_grow = nullptr;
  g_growData = nullptr;
  PageArbiterOps* a = PageArbiter();
  a->AddMemoryRegion(a, block, bytes);
  Allocator* heap = InitClassHeap(a, kDefaultStorageClass);
  g_default = g_system = heap;
  return heap;
}

uint32_t MemoryStartCount() { return g_memoryStarts; }

void InstallGrowMemory(GrowMemoryProc proc, void* userData) {
  g_grow = proc;
  g_growData = userData;
  PageArbiterOps* a = PageArbiter();
  a->SetLowMemoryHook(a, proc ? GrowMemoryHook : nullptr);
}

Allocator* DefaultAllocator() { return g_default; }
Allocator* SystemAllocator() { return g_system; }

void* DefaultAllocZeroed(uint32_t size) {
  Allocator* a = DefaultAllocator();
  void* p = a ? a->ops->Alloc(a, size) : nullptr;
  if (p) std::memset(p, 0, size);
  return p;
}

void DefaultFree(void* block) {
  if (!block) return;
  Allocator* a = DefaultAllocator();
  a->ops->Free(a, block);
}

Allocator* InitClassHeap(PageArbiterOps* source, uint8_t storageClass) {
  ClassHeap& h = g_heaps[StorageClassIndex(storageClass)];
  if (h.initialised) FatalSystemError(kFatalHeapTwice);
  h = ClassHeap{};
  h.base.ops = &kHeapOps;
  h.source = source;
  h.storageClass = storageClass;
  h.initialised = true;
  return &h.base;
}

void InitStorageClasses(Allocator* a) {
  if (!g_classesStarted) {
    g_classesStarted = true;
    for (int32_t i = 0; i < 10; ++i) ClearEntry(g_classes[i]);
    if (!g_default) FatalSystemError(kFatalBadStorageClass);
    SetUpClass(g_default);
  }
  SetUpClass(a ? a : g_default);
}

ByteAllocator* GetStorageClassStrictAllocator(uint8_t storageClass) { return &ReadyEntry(storageClass).strict.base; }
ByteAllocator* GetStorageClassAllocator(uint8_t storageClass) { return &ReadyEntry(storageClass).plain.base; }
CallbackAllocator* GetStorageClassPool(uint8_t storageClass) { return ReadyEntry(storageClass).pool; }

uint8_t StorageClassOf(Allocator* a) {
  if (!a) return kNoStorageClass;
  for (auto& h : g_heaps) {
    if (&h.base == a && h.initialised) return h.storageClass;
  }
  FatalSystemError(kFatalBadStorageClass);
}

void* NewClassAllocator(const void* ops, uint32_t extra, Allocator* a) {
  StorageClassEntry& e = g_classes[StorageClassIndex(StorageClassOf(a))];
  ByteAllocator* strict = GetStorageClassStrictAllocator(kDefaultStorageClass);
  uint32_t bytes = extra + static_cast<uint32_t>(sizeof(ClassLink));
  ClassLink* link = static_cast<ClassLink*>(strict->ops->Alloc(strict, bytes));
  std::memset(link, 0, bytes);
  link->next = e.list;
  e.list = link;
  void* object = link + 1;
  std::memcpy(object, &ops, sizeof ops);
  return object;
}

void* AllocZeroed(ByteAllocator* b, uint32_t size) {
  void* p = b->ops->Alloc(b, size);
  if (p) std::memset(p, 0, size);
  return p;
}

CallbackAllocator* CreateCallbackAllocator(CallbackAllocatorProc proc, void* userData, uint16_t clientFlags,
                                           int16_t clientPriority, int32_t byteLimit, Allocator* a,
                                           const char* name) {
  uint8_t storageClass = StorageClassOf(a);
  auto* c = static_cast<CallbackAllocator*>(NewClassAllocator(&kCallbackOps, sizeof(CallbackAllocator), a));
  c->limit = byteLimit;
  c->proc = proc;
  c->userData = userData;
  PageArbiterOps* arb = PageArbiter();
  c->client = arb->RegisterMemoryClient(arb, proc ? CallbackAdapter : nullptr, c, clientFlags, clientPriority, -1,
                                        storageClass, name);
  return c;
}

CallbackAllocator* CreateCallbackAllocatorDefault(CallbackAllocatorProc proc, void* userData, int32_t byteLimit,
                                                  Allocator* a, const char* name) {
  return proc ? CreateCallbackAllocator(proc, userData, kClientMovable, 100, byteLimit, a, name)
              : CreateCallbackAllocator(proc, userData, 0, 9999, byteLimit, a, name);
}

void ReleaseClassAllocators(uint8_t storageClass) {
  int32_t idx = StorageClassIndex(storageClass);
  if (storageClass == kDefaultStorageClass) FatalSystemError(kFatalBadStorageClass);
  StorageClassEntry& e = g_classes[idx];
  for (ClassLink* link = e.list; link;) {
    ClassLink* next = link->next;
    void* object = link + 1;
    if (object == &e.strict || object == &e.plain) FatalSystemError(kFatalBuiltinAllocator);
    std::memset(link, 0, PayloadBytes(link));
    const ByteAllocatorOps* nullOps = &kNullOps;
    std::memcpy(object, &nullOps, sizeof nullOps);
    FreeClassRecord(link);
    link = next;
  }
  ClearEntry(e);
  ResetHeap(&g_heaps[idx]);
}
