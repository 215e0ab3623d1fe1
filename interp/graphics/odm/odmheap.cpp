// The output device manager's relocatable heap: objects reached through 24-bit handles in pages of 43 slots.
#include "interp/graphics/odm/odmheap.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/memref.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/relheap.h"

namespace {

// Every block starts with the handle of its object (its class included).
constexpr int32_t kHeader = 4;
// Ends a page's list of free slots. The page's freeHead marks the same end with -1.
constexpr uint32_t kNoHeapSlot = 0xFFFFFFFFu;
// Small enough that adding kHeader to an object's size still fits in an int32_t.
constexpr int32_t kMaxObjectBytes = 0x7FFF0000 - 64;

// Free slots form a list threaded through slots. The size is 8 bytes of head and 43 words of 4
// bytes, 180 in all.
struct HandlePage {
  uint32_t header;
  int16_t freeHead;
  int16_t freeCount;
  uint32_t slots[kODMSlotsPerPage];  // a free slot: the next free index; a used one: its block
};
static_assert(sizeof(HandlePage) == 180, "a handle page is 180 bytes");

// pages is declared with one element, but the block is allocated for g_heap->capacity of them.
struct PageTable {
  uint32_t header;
  uint32_t count;
  Ref pages[1];
};
// Counts header and count. AllocBlock adds kHeader itself, so callers subtract it from this size.
constexpr int32_t kPageTableHead = 8;

struct HeapStatics {
  RelocatableHeap* heap;
  Ref table;          // the page table's block
  int32_t capacity;   // pages the table has room for
  bool started;
  int32_t peakInUse;
  int32_t peakSegments;
  uint32_t moves;
};
ODMStatics<HeapStatics> g_heap;

uint32_t& HeaderAt(Ref block) { return *RefTo<uint32_t>(block); }
PageTable* Table() { return RefTo<PageTable>(g_heap->table); }
HandlePage* PageAt(uint32_t index) { return RefTo<HandlePage>(Table()->pages[index]); }

// The index sits in bits 16 to 23, where a handle keeps its page, so HeapOwner can read both kinds
// of header alike.
uint32_t PageHeader(uint32_t index) { return (static_cast<uint32_t>(ODMClass::HandlePage) << 8) | (index << 16); }

// A free slot holds an index from 0 to 42 or the end mark, so a value of 43 or more is taken as a
// block reference.
bool SlotIsFree(uint32_t s) { return s == kNoHeapSlot || s < static_cast<uint32_t>(kODMSlotsPerPage); }

// Owner of the heap: every block may move; a move fixes the one reference
// to the block.
int32_t HeapOwner(int32_t op, void* payload, void* newPayload, int32_t bytes, void*) {
  switch (op) {
    case kMemOpMayMove:
      return 1;
    case kMemOpMove: {
      uint32_t header;
      // The header is read before the memmove because the two ranges may overlap. It tells where
      // the block's one reference is kept: for handle 0x020105 that is slot 5 of page 2.
      std::memcpy(&header, payload, sizeof header);
      std::memmove(newPayload, payload, static_cast<size_t>(bytes));
      Ref to = PtrToRef(newPayload);
      ++g_heap->moves;
      uint32_t cls = (header >> 8) & 0xFF;
      if (cls >= 1 && cls <= 8) {
        uint32_t page = (header >> 16) & 0xFF, slot = header & 0xFF;
        PageAt(page)->slots[slot] = to;
      } else if (cls == static_cast<uint32_t>(ODMClass::HandlePage)) {
        Table()->pages[(header >> 16) & 0xFF] = to;
      } else if (cls == static_cast<uint32_t>(ODMClass::PageTable)) {
        g_heap->table = to;
      } else if (cls == 11) {
        FatalSystemError(kODMFatalInternalKey);
      } else {
        FatalSystemError(kODMFatalBad);
      }
      return 0;
    }
    case kMemOpReclaim:
    case kMemOpReclaimHard:
      return 0;
    case kMemOpPhaseBegin:
      EnterStorageLock(17);
      return 0;
    case kMemOpPhaseEnd:
      LeaveStorageLock(17);
      return 0;
    default:
      FatalSystemError(kODMFatalBad);
  }
}

void NotePeaks() {
  RelHeapStats s;
  g_heap->heap->ops->Stats(g_heap->heap, &s);
  if (s.bytesInUse > g_heap->peakInUse) g_heap->peakInUse = s.bytesInUse;
  if (s.segmentBytes > g_heap->peakSegments) g_heap->peakSegments = s.segmentBytes;
}

// A heap block of the class with the header written; 0 when none.
Ref AllocBlock(uint32_t header, int32_t bytes) {
  RelocatableHeap* h = g_heap->heap;
  // Allocating may compact the heap and move other blocks. Pointers from Table, PageAt or ODMDeref
  // must be fetched again after this call.
  void* p = h->ops->Alloc(h, static_cast<uint32_t>(bytes + kHeader));
  if (!p) return 0;
  Ref r = PtrToRef(p);
  HeaderAt(r) = header;
  NotePeaks();
  return r;
}

void FreeBlock(Ref block) { g_heap->heap->ops->Free(g_heap->heap, RefToPtr(block)); }

// Room for one more page in the table: a new table block, the old one freed.
bool GrowTable() {
  int32_t capacity = g_heap->capacity + 1;
  Ref fresh = AllocBlock(static_cast<uint32_t>(ODMClass::PageTable) << 8,
                         kPageTableHead - kHeader + capacity * static_cast<int32_t>(sizeof(Ref)));
  if (!fresh) return false;
  // The old table is looked up only now, since the allocation above may have moved it. It is freed
  // last, once g_heap->table names the new block.
  Ref old = g_heap->table;
  PageTable* from = RefTo<PageTable>(old);
  PageTable* to = RefTo<PageTable>(fresh);
  to->count = from->count;
  std::memcpy(to->pages, from->pages, from->count * sizeof(Ref));
  g_heap->table = fresh;
  g_heap->capacity = capacity;
  FreeBlock(old);
  return true;
}

// Index of a page with a free slot, adding one when none has; -1 when none
// can be had.
int32_t PageWithFreeSlot() {
  for (int32_t i = static_cast<int32_t>(Table()->count) - 1; i >= 0; --i) {
    if (PageAt(static_cast<uint32_t>(i))->freeCount > 0) return i;
  }
  uint32_t index = Table()->count;
  // The page index has 8 bits in a handle, so there can be no page beyond index 255.
  if (index >= static_cast<uint32_t>(kODMMaxPages)) return -1;
  if (g_heap->capacity <= static_cast<int32_t>(index) && !GrowTable()) return -1;
  Ref page = AllocBlock(PageHeader(index), static_cast<int32_t>(sizeof(HandlePage)) - kHeader);
  if (!page) return -1;
  HandlePage* p = RefTo<HandlePage>(page);
  p->freeHead = 0;
  p->freeCount = kODMSlotsPerPage;
  // Links the slots in order: slot 0 points to 1, slot 41 to 42, and slot 42 holds the end mark.
  for (int32_t s = 0; s < kODMSlotsPerPage; ++s) {
    p->slots[s] = s + 1 < kODMSlotsPerPage ? static_cast<uint32_t>(s + 1) : kNoHeapSlot;
  }
  // The table is looked up again after the page was allocated, and the entry is written before the
  // count makes it visible.
  Table()->pages[index] = page;
  Table()->count = index + 1;
  return static_cast<int32_t>(index);
}

// Pages are given back only from the end, because live handles contain their page index. If page 1
// is empty but page 2 is in use, both stay until page 2 empties.
void ShrinkTable() {
  while (Table()->count > 0) {
    uint32_t last = Table()->count - 1;
    if (PageAt(last)->freeCount != kODMSlotsPerPage) return;
    Ref page = Table()->pages[last];
    // The count drops first, so no lookup can reach the page once it is freed.
    Table()->count = last;
    FreeBlock(page);
  }
}

// The slot word of a live handle; fatal for anything else. Every object
// access comes here: the statics and the page table are looked up once.
uint32_t* SlotOf(ODMHandle h) {
  h &= 0xFFFFFF;
  uint32_t cls = (h >> 8) & 0xFF, page = (h >> 16) & 0xFF, slot = h & 0xFF;
  const HeapStatics& heap = *g_heap;
  if (!heap.started || cls < 1 || cls > 8 || slot >= kODMSlotsPerPage) FatalSystemError(kODMFatalBad);
  const PageTable* table = NonNullRefTo<PageTable>(heap.table);
  if (page >= table->count) FatalSystemError(kODMFatalBad);
  uint32_t* s = &NonNullRefTo<HandlePage>(table->pages[page])->slots[slot];
  // The block's own header must equal the whole handle, so a handle with the wrong class for its
  // slot is fatal as well.
  if (SlotIsFree(*s) || *NonNullRefTo<uint32_t>(*s) != h) FatalSystemError(kODMFatalBad);
  return s;
}

}  // namespace

void StartODMHeap() {
  if (g_heap->started) return;
  HandlerFrame f;
  // An error from creating the heap is caught here and raised again as limitcheck with the heap's
  // own message.
  bool ok = RunProtected(f, [] {
    g_heap->heap = CreateHeap(PageArbiter(), HeapOwner, nullptr, 0, 4, kDefaultStorageClass);
  });
  if (!ok || !g_heap->heap) RaiseError(kErrLimitCheck, reinterpret_cast<intptr_t>("Couldn't allocate ODM relocatable heap."));
  g_heap->capacity = 1;
  g_heap->table = AllocBlock(static_cast<uint32_t>(ODMClass::PageTable) << 8,
                             kPageTableHead - kHeader + static_cast<int32_t>(sizeof(Ref)));
  if (!g_heap->table) {
    // With the heap destroyed and the statics cleared, a later call can start again from nothing.
    g_heap->heap->ops->Destroy(g_heap->heap);
    *g_heap = HeapStatics{};
    RaiseError(kErrLimitCheck, reinterpret_cast<intptr_t>("Couldn't allocate initial page table."));
  }
  Table()->count = 0;
  g_heap->started = true;
}

ODMHandle ODMAllocObject(ODMClass cls, int32_t count, int32_t size) {
  StartODMHeap();
  // Multiplied in 64 bits, as 100000 times 100000 would overflow 32. Zero and negative sizes
  // answer the null handle.
  int64_t bytes = static_cast<int64_t>(count) * size;
  if (bytes <= 0 || bytes > kMaxObjectBytes) return kODMNullHandle;
  int32_t page = PageWithFreeSlot();
  if (page < 0) return kODMNullHandle;
  // The page index stays; only its block may move while the object is had.
  Ref block = AllocBlock(0, static_cast<int32_t>(bytes));
  if (!block) {
    // The search may have just added a page for this object; if it is the last one and still
    // empty, it goes back.
    ShrinkTable();
    return kODMNullHandle;
  }
  HandlePage* p = PageAt(static_cast<uint32_t>(page));
  uint32_t slot = static_cast<uint32_t>(p->freeHead);
  uint32_t next = p->slots[slot];
  p->freeHead = next == kNoHeapSlot ? -1 : static_cast<int16_t>(next);
  --p->freeCount;
  p->slots[slot] = block;
  // Slot 5 of page 2 with class 1 gives 0x020105. The same word goes into the block's header right
  // below, before any other allocation, because HeapOwner treats a moving block with header 0 as
  // fatal.
  ODMHandle h = slot | (static_cast<uint32_t>(cls) << 8) | (static_cast<uint32_t>(page) << 16);
  HeaderAt(block) = h;
  std::memset(RefTo<uint8_t>(block) + kHeader, 0, static_cast<size_t>(bytes));
  return h;
}

// The pointer is good only until the block moves, so callers must fetch it again after anything
// that allocates.
void* ODMDeref(ODMHandle h) { return NonNullRefTo<uint8_t>(*SlotOf(h)) + kHeader; }

void* ODMDerefAs(ODMHandle h, ODMClass cls) {
  if (ODMHandleClass(h) != cls) FatalSystemError(kODMFatalBad);
  return ODMDeref(h);
}

// Makes the same checks as SlotOf but answers false where SlotOf is fatal, so it can be asked
// about any handle.
bool ODMHandleLive(ODMHandle h) {
  h &= 0xFFFFFF;
  uint32_t cls = (h >> 8) & 0xFF, page = (h >> 16) & 0xFF, slot = h & 0xFF;
  if (!g_heap->started || cls < 1 || cls > 8 || page >= Table()->count || slot >= kODMSlotsPerPage) return false;
  uint32_t s = PageAt(page)->slots[slot];
  return !SlotIsFree(s) && HeaderAt(s) == h;
}

void ODMFreeObject(ODMHandle h) {
  uint32_t* s = SlotOf(h);
  Ref block = *s;
  HandlePage* p = PageAt((h >> 16) & 0xFF);
  uint32_t slot = h & 0xFF;
  // The slot goes to the head of the page's free list and is the first to be reused there.
  p->slots[slot] = p->freeHead < 0 ? kNoHeapSlot : static_cast<uint32_t>(p->freeHead);
  p->freeHead = static_cast<int16_t>(slot);
  ++p->freeCount;
  HeaderAt(block) = 0;
  FreeBlock(block);
  ShrinkTable();
}

void GetODMHeapStats(ODMHeapStats* out) {
  *out = ODMHeapStats{};
  if (!g_heap->started) return;
  RelHeapStats s;
  g_heap->heap->ops->Stats(g_heap->heap, &s);
  out->bytesInUse = s.bytesInUse;
  out->segmentBytes = s.segmentBytes;
  out->peakBytesInUse = g_heap->peakInUse;
  out->peakSegmentBytes = g_heap->peakSegments;
  out->pageCount = static_cast<int32_t>(Table()->count);
  out->moves = g_heap->moves;
}

void ResetODMHeapPeaks() {
  if (!g_heap->started) return;
  g_heap->peakInUse = g_heap->peakSegments = 0;
  // The peaks restart from the current use, not from zero.
  NotePeaks();
}
