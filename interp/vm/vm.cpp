// PostScript virtual memory: segments and pages, allocation, the allocation mode and the VM's life.
#include "interp/vm/vm.h"

#include <algorithm>

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/fatalids.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/vm/bitmap.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/statics.h"
#include "interp/vm/vmops.h"
#include "interp/vm/vmroot.h"

// Hands out PostScript objects by moving a pointer up through page-backed segments, which each VM
// keeps in a list from oldest to newest. A request goes through AllocIn: the top of the current
// segment, then older segments of the same save level, then a reused or new segment. The selected
// VM and its level stamp are shared state that the object constructors read. The current segment's
// live top is the VM's allocPtr, which restores and collections lower again. InitVMPages has to
// run first, as it supplies the pages and the segment records.
VMFormatSettings g_vmFormat = {2, 0, 8};
VMRecord* g_globalVM = nullptr;
VMRecord* g_localVM = nullptr;
VMRecord* g_allocVM = nullptr;
uint32_t g_allocStamp = 0;
PSObject g_templateNull = {MakeTag(PSObjectType::Null, kTagGlobal), 0};
int32_t g_vmReclaim = 0;
VMRootRecord* g_globalRoot = nullptr;
VMRootRecord* g_localRoot = nullptr;

namespace {

// --- page source and records outside VM ------------------------------------------
// Pages come from the VM's memory client, descriptors from a record pool.

ClientHandle* g_vmClient = nullptr;
RecordPool* g_segmentPool = nullptr;

uint8_t* TakePages(uint32_t pages) {
  if (!g_vmClient || pages > uint32_t(kNoPageLimit)) return nullptr;
  return static_cast<uint8_t*>(g_vmClient->ops->AllocPages(static_cast<int32_t>(pages), g_vmClient));
}

void GivePages(uint8_t* base, uint32_t pages) {
  if (g_vmClient) g_vmClient->ops->FreePages(base, static_cast<int32_t>(pages), g_vmClient);
}

uint32_t AvailablePages() {
  if (!g_vmClient) return 0;
  int32_t n = g_vmClient->ops->AvailablePages(g_vmClient);
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

VMSegment* NewSegmentRecord() {
  if (!g_segmentPool) return nullptr;
  auto* s = static_cast<VMSegment*>(g_segmentPool->ops->TryAlloc(g_segmentPool));
  if (s) std::memset(s, 0, sizeof *s);
  return s;
}

void FreeSegmentRecord(VMSegment* s) { g_segmentPool->ops->Free(g_segmentPool, s); }

// --- VM statics (per context) --------------------------------------------------------

struct VMStatics {
  Ref allocVM;
  Ref localVM;
  int32_t vmReclaim;
};
VMStatics* g_vmStatics = nullptr;

PollRequestProc g_pollRequest = nullptr;

// --- helpers ---------------------------------------------------------------------------

inline Ref AlignUp(Ref p, uint32_t a) { return a > 1 ? (p + a - 1) & ~(a - 1) : p; }
inline uint32_t Alignment() { return g_vmFormat.alignment ? g_vmFormat.alignment : 8; }
inline uint32_t SegmentPages(const VMSegment* s) { return s->flags >> 16; }
inline uint8_t CurrentLevelOf(const VMRecord* vm) {
  return static_cast<uint8_t>((vm->flags & kVMGlobal) ? g_globalSaveLevel : g_localSaveLevel);
}
// The mark bit a new object is born with: set while the VM's sense flag is clear, and clear while
// it is set.
inline uint32_t InvertedSense(const VMRecord* vm) { return (vm->flags & kVMMarkSense) ? 0 : 1; }

// A segment of object area at least `area` bytes, with its bitmap.
VMSegment* MakeSegment(uint32_t area) {
  if (area == 0 || area > kVMMaxSegmentBytes) return nullptr;
  // One bitmap byte covers 64 bytes, a bit for each 8-byte unit. With 4096-byte pages, an area of
  // 8065 needs 8065 + 127 = 8192 bytes, which is two pages; their bitmap takes 128 and leaves only
  // 8064, so the loop below goes to three.
  uint64_t need = uint64_t(area) + (area + 63) / 64;
  uint32_t pages = static_cast<uint32_t>((need + kVMPageSize - 1) / kVMPageSize);
  // The bitmap covers the whole run, so the object area may fall short of
  // the request by a few bytes: take one page more then.
  while (uint64_t(pages) * kVMPageSize - (uint64_t(pages) * kVMPageSize + 63) / 64 < area) ++pages;
  uint8_t* base = TakePages(pages);
  if (!base) return nullptr;
  VMSegment* s = NewSegmentRecord();
  if (!s) {
    // Without a descriptor nothing would remember the pages, so they go back before the null
    // answer.
    GivePages(base, pages);
    return nullptr;
  }
  uint32_t total = pages * kVMPageSize;
  uint32_t bitmapBytes = (total + 63) / 64;
  s->start = PtrToRef(base);
  // The bitmap lies directly behind the object area, so end is both the limit for objects and the
  // bitmap's first byte.
  s->end = s->start + (total - bitmapBytes);
  s->top = s->start;
  s->bitmap = s->end;
  s->cursor = s->bitmap;
  s->lowWater = s->start;
  s->sizeHint = 0xFFFFFFFF;
  // The page count sits in the upper 16 bits and the save level in the low byte. Later changes of
  // level must keep the upper half, since ReleaseSegment reads the count from it.
  s->flags = pages << 16;
  std::memset(RefToPtr(s->bitmap), 0, bitmapBytes);
  return s;
}

void ReleaseSegment(VMSegment* s) {
  // The pages go first because their address and count are read from the record that is freed
  // next.
  GivePages(RefTo<uint8_t>(s->start), SegmentPages(s));
  FreeSegmentRecord(s);
}


// Makes a segment current; the allocation pointer and the scratch region follow it.
void MakeCurrent(VMRecord* vm, VMSegment* s) {
  // The old segment's top is written back before allocPtr is overwritten. A caller that has
  // already changed the old top must have made allocPtr agree, or the change is undone here.
  VMSegment* old = SegmentOf(vm->current);
  if (old) old->top = vm->allocPtr;
  uint32_t below = 0;
  for (VMSegment* p = SegmentOf(s->previous); p; p = SegmentOf(p->previous)) below += SegmentArea(p);
  StatsOf(vm)->bytesBelow = below;
  vm->current = PtrToRef(s);
  vm->allocPtr = s->top;
  vm->allocEnd = s->end;
  ScratchRegion* r = ScratchOf(vm);
  r->start = r->end = s->top;
  r->count = 0;
}

// Takes a segment out of the list without freeing it. vm->current is not adjusted, so the current
// segment must not be passed. The lookup cache is cleared because FindSegment would otherwise go
// on answering with a segment that is no longer in the VM.
void UnlinkSegment(VMRecord* vm, VMSegment* s) {
  VMSegment* prev = SegmentOf(s->previous);
  VMSegment* next = SegmentOf(s->next);
  if (prev) prev->next = s->next; else vm->first = s->next;
  if (next) next->previous = s->previous; else vm->last = s->previous;
  s->next = s->previous = 0;
  if (StatsOf(vm)->lastLookup == PtrToRef(s)) StatsOf(vm)->lastLookup = 0;
}

void AppendSegment(VMRecord* vm, VMSegment* s) {
  VMSegment* last = SegmentOf(vm->last);
  s->previous = vm->last;
  s->next = 0;
  if (last) last->next = PtrToRef(s); else vm->first = PtrToRef(s);
  vm->last = PtrToRef(s);
}

// Keeps a released segment as the spare when none is held.
void RetireSegment(VMRecord* vm, VMSegment* s) {
  // At most one spare is held per VM; a second retired segment gives its pages back.
  VMStats* st = StatsOf(vm);
  if (!st->spare) {
    s->top = s->start;
    st->spare = PtrToRef(s);
  } else {
    ReleaseSegment(s);
  }
}

void InstallSegment(VMRecord* vm, VMSegment* s) {
  AppendSegment(vm, s);
  // The mask keeps the page count and replaces the level with the one now in force. All fields are
  // set before MakeCurrent, which copies top into allocPtr.
  s->flags = (s->flags & 0xFFFF0000u) | CurrentLevelOf(vm);
  s->top = s->start;
  s->lowWater = s->start;
  s->cursor = s->bitmap;
  MakeCurrent(vm, s);
}

void EnsureSpare(VMRecord* vm) {
  VMStats* st = StatsOf(vm);
  if (!st->spare) {
    // A failure here is silent and leaves the VM without a spare; a caller that depends on one has
    // to look at st->spare afterwards.
    VMSegment* s = MakeSegment(kVMSpareSegmentSize);
    if (s) st->spare = PtrToRef(s);
  }
}

constexpr uint32_t kMaxGrownSegment = 1u << 20;

// Grows the VM for a request of s bytes; raises VMerror when it cannot.
void NewSegmentFor(VMRecord* vm, uint32_t size) {
  VMSegment* cur = SegmentOf(vm->current);
  // An empty current segment is stepped back from, so that it becomes the next one and the loop
  // below can judge it like the others: reused if it is large enough, otherwise unlinked instead
  // of staying in the list unused.
  if (cur && vm->allocPtr == cur->start && cur->previous) {
    cur->top = cur->start;
    MakeCurrent(vm, SegmentOf(cur->previous));
    cur = SegmentOf(vm->current);
  }
  // The extra Alignment() bytes cover the worst rounding of the start address, so the TakeTop that
  // follows is sure to fit.
  uint32_t need = size + Alignment();
  // Segments after the current one hold nothing live. The first that is large enough is emptied
  // and reused; smaller ones before it are unlinked, which brings the next candidate into
  // cur->next. When the loop runs out, the current segment is the last one, and a new segment can
  // be appended right after it.
  while (cur && cur->next) {
    VMSegment* next = SegmentOf(cur->next);
    if (SegmentArea(next) >= need) {
      next->flags = (next->flags & 0xFFFF0000u) | CurrentLevelOf(vm);
      next->top = next->start;
      next->lowWater = next->start;
      next->cursor = next->bitmap;
      MakeCurrent(vm, next);
      return;
    }
    UnlinkSegment(vm, next);
    RetireSegment(vm, next);
  }
  VMStats* st = StatsOf(vm);
  // Only a local VM is held to byteLimit: with a limit of 100000 and 90000 bytes below the current
  // segment, a request for 20000 may not grow it.
  bool mayGrow = (vm->flags & kVMGlobal) || int64_t(st->byteLimit) >= int64_t(size) + st->bytesBelow;
  uint32_t area = size + Alignment() > st->segmentMinimum ? size + Alignment() : st->segmentMinimum;
  // Segments grow with the VM, so that the walks over a VM's segments stay
  // short however large its live heap becomes; a local VM's limit still holds.
  uint32_t grown = std::min<uint32_t>(st->bytesBelow / 8, kMaxGrownSegment);
  // With 4 MB below, an eighth gives 512 KB; if the local limit leaves only 256 KB of room, grown
  // drops to 256 KB. From 8 MB on the 1 MB cap applies.
  if (!(vm->flags & kVMGlobal)) {
    int64_t room = int64_t(st->byteLimit) - st->bytesBelow;
    if (room < grown) grown = room > 0 ? static_cast<uint32_t>(room) : 0;
  }
  // Growth can only enlarge the area, so the request itself still fits when grown is small or 0.
  if (grown > area) area = grown;
  VMSegment* s = nullptr;
  if (mayGrow) {
    // The limit on permanent VM counts only at local save level 0 with both VMs present. It
    // compares the bytes used in both VMs plus the new segment, rounded to whole pages and with
    // its bitmap, against MaxPermanentVM().
    bool permanentLimit = g_localSaveLevel == 0 && g_globalVM && g_globalVM->current && g_localVM &&
                          MaxPermanentVM() != 0x7FFFFFFF && EnvironmentSave();
    if (permanentLimit) {
      uint32_t ug = 0, tg = 0, ul = 0, tl = 0;
      VMUsage(g_globalVM, &ug, &tg);
      VMUsage(g_localVM, &ul, &tl);
      uint64_t pages = (uint64_t(area) + (area + 63) / 64 + kVMPageSize - 1) / kVMPageSize;
      if (int64_t(MaxPermanentVM()) < int64_t(pages * kVMPageSize) + ug + ul) mayGrow = false;
    }
    if (mayGrow) s = MakeSegment(area);
  }
  // The request has failed, but the VM is left with some room before the error is raised: if less
  // than a spare's size remains, a small new segment is installed, or the held spare is spent. The
  // request is not tried again in it. RaiseVMError must not return, as s is null below.
  if (!s) {
    if (!cur || vm->allocEnd - vm->allocPtr < kVMSpareSegmentSize) {
      VMSegment* e = MakeSegment(kVMSpareSegmentSize);
      if (!e && st->spare) {
        e = SegmentOf(st->spare);
        st->spare = 0;
      }
      if (e) InstallSegment(vm, e);
    }
    RaiseVMError();
  }
  InstallSegment(vm, s);
  EnsureSpare(vm);
}

// Takes size bytes at the top of the current segment; 0 when they do not fit.
// Strings and arrays stay in the scratch region; anything else ends it.
Ref TakeTop(VMRecord* vm, uint32_t size, uint32_t align, bool scratch) {
  if (!vm->current) return 0;
  // Rounding 1001 up to a multiple of 8 gives (1001 + 7) & ~7 = 1008, and a size of 20 then moves
  // allocPtr to 1028. The next test catches a rounding that wraps past the top of the address
  // range, and adds in 64 bits so that the sum cannot wrap either.
  Ref p = AlignUp(vm->allocPtr, align);
  if (p < vm->allocPtr || uint64_t(p) + size > vm->allocEnd) return 0;
  vm->allocPtr = p + size;
  SegmentOf(vm->current)->top = vm->allocPtr;
  ScratchRegion* r = ScratchOf(vm);
  // A scratch request stretches the region over the new bytes. Any other request moves the
  // region's start past them, so that ResetScratchRegionIfFree can no longer take back what lies
  // below.
  if (scratch) {
    r->end = vm->allocPtr;
  } else {
    r->start = r->end = vm->allocPtr;
    r->count = 0;
  }
  return p;
}

// Top bump in the older segments of the current segment's level.
Ref TakeOlder(VMRecord* vm, uint32_t size, uint32_t align) {
  VMSegment* cur = SegmentOf(vm->current);
  if (!cur) return 0;
  // Only segments of the current level will do: a restore rewinds the save point's segment and the
  // newer ones, so a new object placed in an older level's segment would outlive the restore that
  // should drop it.
  uint8_t level = SegmentLevel(cur);
  for (VMSegment* s = SegmentOf(cur->previous); s && SegmentLevel(s) == level; s = SegmentOf(s->previous)) {
    Ref p = AlignUp(s->top, align);
    if (p >= s->top && uint64_t(p) + size <= s->end) {
      // The bytes come from outside the current segment and so outside the scratch region, which
      // is left as it is.
      s->top = p + size;
      return p;
    }
  }
  return 0;
}

// Tries the cheapest place first and grows the VM last. The answer is never 0, since a failure
// raises VMerror. The result may lie in an older segment even when scratch is asked for, so
// callers test InScratchRegion before they set the scratch bit.
Ref AllocIn(VMRecord* vm, uint32_t size, uint32_t align, bool scratch) {
  if (!vm) FatalSystemError(kFatalNoAllocVM);
  Ref p = TakeTop(vm, size, align, scratch);
  if (!p) p = TakeOlder(vm, size, align);
  if (!p) {
    NewSegmentFor(vm, size);
    p = TakeTop(vm, size, align, scratch);
    if (!p) RaiseVMError();
  }
  VMCountAllocation(vm, size);
  return p;
}

}  // namespace

void VMCountAllocation(VMRecord* vm, uint32_t size) {
  VMStats* st = StatsOf(vm);
  // The sum is made in 64 bits and held at 0x7FFFFFFF, so that a long run without a collection
  // cannot turn the count negative. Passing the threshold only requests a collection; nothing
  // moves during the allocation.
  int64_t n = int64_t(st->allocated) + size;
  st->allocated = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n);
  if (st->allocated > st->threshold) RequestCollection(vm);
}

Ref VMTakeGap(VMRecord* vm, uint32_t size) {
  if (!vm->current || size == 0) return 0;
  // Looks for free room without touching the top of the current segment and without growing the
  // VM; 0 means that none was found and the caller needs another plan.
  Ref p = FindGap(vm, size);
  return p ? p : TakeOlder(vm, size, Alignment());
}

// --- outside VM -------------------------------------------------------------------------

void* VMAllocOrLimit(uint32_t count, uint32_t size) {
  // The product is made in 64 bits: 65536 * 65536 would be 0 in 32 bits and pass the test.
  uint64_t n = uint64_t(count) * size;
  if (n > 0x7FFFFFFF) RaiseLimitCheck();
  Allocator* a = DefaultAllocator();
  // A count of 0 becomes 1 and a size of 0 becomes 8, so even an empty request yields a block of
  // its own and null can only mean failure.
  void* p = a ? a->ops->AllocZeroed(a, count ? count : 1, size ? size : 8) : nullptr;
  if (!p) RaiseLimitCheck();
  return p;
}

void VMFreeBlock(void* block) {
  Allocator* a = DefaultAllocator();
  if (block && a) a->ops->Free(a, block);
}

// --- allocation -----------------------------------------------------------------------------

Ref VMAlloc(uint32_t size) { return AllocIn(g_allocVM, size, Alignment(), false); }

Ref VMAllocBytes(uint32_t size, bool clear) {
  // Alignment 1 packs the bytes directly at the top; the next aligned allocation does its own
  // rounding.
  Ref p = AllocIn(g_allocVM, size, 1, false);
  if (clear && size) std::memset(RefToPtr(p), 0, size);
  return p;
}

Ref VMAllocIn(uint32_t size, bool global) {
  if (AllocIsGlobal() == global) return VMAlloc(size);
  AllocationModeScope mode(global);
  return VMAlloc(size);
}

// Answers an address with size bytes free behind it but takes nothing: allocPtr stays where it is.
// The address holds only until the next allocation at the top of this VM, and VMCommit has to
// follow before one happens.
Ref VMReserve(uint32_t size) {
  VMRecord* vm = g_allocVM;
  Ref p = AlignUp(vm->allocPtr, Alignment());
  if (!vm->current || p < vm->allocPtr || uint64_t(p) + size > vm->allocEnd) {
    NewSegmentFor(vm, size);
    p = AlignUp(vm->allocPtr, Alignment());
    if (uint64_t(p) + size > vm->allocEnd) RaiseVMError();
  }
  return p;
}

void VMCommit(Ref address, uint32_t size) {
  VMRecord* vm = g_allocVM;
  // The address is worked out again as in VMReserve, so a commit after allocPtr has moved
  // elsewhere is fatal. The size may be smaller than the one reserved, and only the committed
  // bytes are taken and counted.
  if (address != AlignUp(vm->allocPtr, Alignment()) || uint64_t(address) + size > vm->allocEnd)
    FatalSystemError(kFatalCommit);
  vm->allocPtr = address + size;
  SegmentOf(vm->current)->top = vm->allocPtr;
  EndScratchRegion(vm);
  VMCountAllocation(vm, size);
}

Ref VMAllocGap(uint32_t size, bool global) {
  VMRecord* vm = global ? g_globalVM : g_localVM;
  if (!vm) vm = g_allocVM;
  VMCountAllocation(vm, size);
  Ref p = VMTakeGap(vm, size);
  ScratchRegion* r = ScratchOf(vm);
  // A gap inside the scratch region is about to hold an ordinary object. Ending the region keeps a
  // later reset from taking those bytes back.
  if (p && p >= r->start && p < r->end) EndScratchRegion(vm);
  return p;
}

void NewString(uint32_t length, PSObject* out) {
  bool global = AllocIsGlobal();
  // An empty string takes no memory and has address 0, so its value must not be used to find a
  // segment.
  if (length == 0) {
    *out = MakeStringObj(0, 0, global, g_allocStamp);
    return;
  }
  // The object holds its length in 16 bits, so 65535 is the largest.
  if (length > 0xFFFF) RaiseLimitCheck();
  // Strings under 16 bytes are packed without alignment: one of 5 bytes takes just 5.
  Ref p = AllocIn(g_allocVM, length, length < 16 ? 1 : Alignment(), true);
  std::memset(RefToPtr(p), 0, length);
  *out = MakeStringObj(p, static_cast<uint16_t>(length), global, g_allocStamp);
  if (InScratchRegion(ScratchOf(g_allocVM), p)) out->tag |= kTagScratch;
}

void NewArray(uint32_t length, PSObject* out) {
  bool global = AllocIsGlobal();
  if (length == 0) {
    *out = MakeArrayObj(0, 0, global, g_allocStamp);
    return;
  }
  if (length > 0xFFFF) RaiseLimitCheck();
  Ref p = AllocIn(g_allocVM, length * 8, Alignment(), true);
  PSObject n = g_templateNull;
  // The elements are given the mark state that new objects in this VM have, as the template's own
  // bit may not match. Their save level comes with the template, which SelectAllocationVM keeps up
  // to date.
  n.tag = (n.tag & ~kTagGCMark) | (InvertedSense(g_allocVM) ? kTagGCMark : 0);
  PSObject* e = RefTo<PSObject>(p);
  for (uint32_t i = 0; i < length; ++i) e[i] = n;
  *out = MakeArrayObj(p, static_cast<uint16_t>(length), global, g_allocStamp);
  if (InScratchRegion(ScratchOf(g_allocVM), p)) out->tag |= kTagScratch;
}

void NewVMRecord(uint8_t kind, uint32_t size, PSObject* out) {
  // A record begins with its 4-byte header, and the header has 16 bits for the size.
  if (size < 4 || size > 0xFFFF) RaiseLimitCheck();
  Ref p = VMAlloc(size);
  std::memset(RefToPtr(p), 0, size);
  // Kind in bits 0 to 7, level in 8 to 11, size from bit 16 up: kind 3 at level 2 with 24 bytes
  // gives 0x00180203, before the mark bit is added.
  uint32_t header = kind | ((g_allocStamp & 0xF) << 8) | (InvertedSense(g_allocVM) ? kRecordMarkBit : 0) | (size << 16);
  *RefTo<uint32_t>(p) = header;
  uint32_t access = kind == static_cast<uint8_t>(ExtSubtype::GState) ? (kTagRead | kTagWrite) : 0;
  *out = MakeCompositeObj(PSObjectType::Extended, p, kind, false, access, AllocIsGlobal(), g_allocStamp);
  if (RecordKindFlags(kind)) TrackNewObject(out->tag, p);
}

void NewFileRecord(PSObject* out) {
  Ref p = VMAlloc(kFileNodeSize);
  uint32_t* w = RefTo<uint32_t>(p);
  w[0] = w[1] = 0;
  // Level 2 in global VM with the inverted sense gives 0x03020000: the level from bit 16, the
  // global bit at 24 and the mark at 25.
  w[2] = ((g_allocStamp & 0xFF) << 16) | (AllocIsGlobal() ? (1u << 24) : 0) | (InvertedSense(g_allocVM) << 25);
  *out = MakeFileObj(p, 0, AllocIsGlobal(), g_allocStamp);
  if (RecordKindFlags(static_cast<uint8_t>(PSObjectType::File))) TrackNewObject(out->tag, p);
}

Ref ScratchAllocBytes(uint32_t length) {
  VMRecord* vm = g_allocVM;
  if (!vm || length == 0) return 0;
  // Only the top of the current segment is tried. When the bytes do not fit, the answer is 0
  // instead of a grown VM or an error, so the caller must be ready for it.
  Ref p = TakeTop(vm, length, length < 16 ? 1 : Alignment(), true);
  if (p) VMCountAllocation(vm, length);
  return p;
}

// --- allocation mode -------------------------------------------------------------------------

void SelectAllocationVM(bool global) {
  VMRecord* vm = global ? g_globalVM : g_localVM;
  // While one of the two VMs does not exist, the other serves both modes.
  if (!vm) vm = global ? g_localVM : g_globalVM;
  g_allocVM = vm;
  g_allocStamp = vm ? CurrentLevelOf(vm) : 0;
  // The template carries the stamp too, so that the nulls NewArray writes have the level of the
  // array around them.
  SetSaveLevel(g_templateNull, g_allocStamp);
  if (g_vmStatics) g_vmStatics->allocVM = PtrToRef(vm);
}

namespace {
void ReselectMode(void* cell, uint32_t size) {
  (void)size;
  SelectAllocationVM(*static_cast<uint8_t*>(cell) != 0);
}
uint8_t g_globalModeCell = 0;
}  // namespace

void SetGlobalAllocation(bool global) {
  VMRecord* cur = g_allocVM;
  // With a single VM there is no mode to change, so the request is ignored.
  if (cur && (cur->flags & kVMOnlyVM)) return;
  if (AllocIsGlobal() == global) return;
  // The cell is loaded with the mode in force before the restore action is registered with the new
  // one. ReselectMode later chooses the VM from whatever the cell then holds.
  g_globalModeCell = AllocIsGlobal() ? 1 : 0;
  uint8_t v = global ? 1 : 0;
  AddRestoreAction(&g_globalModeCell, &v, 1, ReselectMode);
  SelectAllocationVM(global);
}

// --- VM life -----------------------------------------------------------------------------------

VMRecord* CreateVM(bool global, bool installFirstSegment) {
  // These stand outside the guarded body so that the cleanup can see how far it got: a pointer
  // that is still null was never reached.
  VMRecord* vm = nullptr;
  VMStats* st = nullptr;
  ScratchRegion* sr = nullptr;
  RunGuarded(
      [&] {
        vm = static_cast<VMRecord*>(VMAllocOrLimit(1, sizeof(VMRecord)));
        st = static_cast<VMStats*>(VMAllocOrLimit(1, sizeof(VMStats)));
        sr = static_cast<ScratchRegion*>(VMAllocOrLimit(1, sizeof(ScratchRegion)));
        vm->format = kVMFormatConstant;
        vm->flags = global ? kVMGlobal : 0;
        if (global && installFirstSegment) vm->flags |= kVMOnlyVM;
        vm->stats = PtrToRef(st);
        vm->scratch = PtrToRef(sr);
        st->segmentMinimum = kVMSegmentMinimum;
        st->byteLimit = 0x7FFFFFFF;
        st->threshold = kVMDefaultThreshold;
        uint32_t* gc = static_cast<uint32_t*>(VMAllocOrLimit(4, 4));
        // The second of the four words leads back to the VM.
        gc[1] = PtrToRef(vm);
        st->gcState = PtrToRef(gc);
        EnsureSpare(vm);
        if (!st->spare) RaiseVMError();
        if (installFirstSegment) {
          // The first segment comes last because the cleanup does not release it: nothing after
          // InstallSegment can raise.
          VMSegment* s = MakeSegment(kVMSegmentMinimum);
          if (!s) RaiseVMError();
          InstallSegment(vm, s);
        }
      },
      [&] {
        // The spare and the collector's words are found through st, so both go before st itself.
        if (st && st->spare) ReleaseSegment(SegmentOf(st->spare));
        if (st && st->gcState) VMFreeBlock(RefToPtr(st->gcState));
        if (sr) VMFreeBlock(sr);
        if (st) VMFreeBlock(st);
        if (vm) VMFreeBlock(vm);
      });
  return vm;
}

// Adds a segment without the byte limit and permanent limit tests of NewSegmentFor, and without
// looking for a segment to reuse.
VMSegment* GrowVM(VMRecord* vm, uint32_t size) {
  VMStats* st = StatsOf(vm);
  uint32_t area = size > st->segmentMinimum ? size : st->segmentMinimum;
  VMSegment* s = MakeSegment(area);
  if (!s) RaiseVMError();
  InstallSegment(vm, s);
  return s;
}

void DestroyVM(VMRecord* vm) {
  if (!vm) return;
  VMRecord* oldLocal = g_localVM;
  // A local VM is made the local one while it is taken down, so that the procedures told of
  // VMDestroyed find it in g_localVM.
  g_localVM = vm->flags & kVMGlobal ? g_localVM : vm;
  VMStats* st = StatsOf(vm);
  VMFreeBlock(RefToPtr(st->gcState));
  NotifyStatics(StaticsReason::VMDestroyed);
  for (VMSegment* s = SegmentOf(vm->first); s;) {
    // The link is read before the release, which frees the record that holds it.
    VMSegment* next = SegmentOf(s->next);
    ReleaseSegment(s);
    s = next;
  }
  if (st->spare) ReleaseSegment(SegmentOf(st->spare));
  if (vm == g_globalVM) {
    g_globalVM = nullptr;
    g_globalRoot = nullptr;
  }
  if (vm == oldLocal || vm == g_localVM) {
    g_localVM = nullptr;
    g_localRoot = nullptr;
  } else {
    g_localVM = oldLocal;
  }
  // This waits until the global pointers to the dead VM are cleared; earlier, the selection could
  // pick the same VM again.
  if (g_allocVM == vm) SelectAllocationVM(false);
  VMFreeBlock(RefToPtr(vm->scratch));
  VMFreeBlock(st);
  VMFreeBlock(vm);
}

void SelectLocalVM(VMRecord* vm) {
  g_localVM = vm;
  // The root record is the first thing in a VM's first segment, which is why that segment has to
  // stay first.
  g_localRoot = vm && vm->first ? RefTo<VMRootRecord>(SegmentOf(vm->first)->start) : nullptr;
  if (g_vmStatics) g_vmStatics->localVM = PtrToRef(vm);
  // The levels are refreshed before the selection, because the allocation stamp is taken from
  // them.
  RefreshSaveLevels();
  SelectAllocationVM(false);
}

VMSegment* FindSegment(VMRecord* vm, Ref address) {
  if (!vm || !address) return nullptr;
  VMStats* st = StatsOf(vm);
  auto holds = [&](VMSegment* s) { return address >= s->start && address < s->end; };
  // Repeated lookups tend to hit the same segment, so the last answer is tried first. After it
  // come the current segment and the older ones, then the newer ones. An address at or past end,
  // such as one in the bitmap, belongs to no segment.
  if (st->lastLookup && holds(SegmentOf(st->lastLookup))) return SegmentOf(st->lastLookup);
  VMSegment* cur = SegmentOf(vm->current);
  for (VMSegment* s = cur; s; s = SegmentOf(s->previous))
    if (holds(s)) return SegmentOf(st->lastLookup = PtrToRef(s));
  for (VMSegment* s = cur ? SegmentOf(cur->next) : SegmentOf(vm->first); s; s = SegmentOf(s->next))
    if (holds(s)) return SegmentOf(st->lastLookup = PtrToRef(s));
  return nullptr;
}

bool IsInPermanentSegment(const PSObject& o) {
  if (!IsGlobalObj(o) || !IsComposite(o) || !o.value || !g_globalVM) return false;
  if (g_globalVM->flags & kVMOnlyVM) return false;
  Ref addr = o.value;
  // An indexed dictionary leaves before the lookup, where a value found in no segment is fatal.
  if (ObjType(o) == PSObjectType::Dictionary && IsIndexedDict(o)) return false;
  VMSegment* s = FindSegment(g_globalVM, addr);
  if (!s) FatalSystemError(kFatalNoSegment);
  return SegmentLevel(s) == kPermanentLevel;
}

void VMUsage(VMRecord* vm, uint32_t* used, uint32_t* total) {
  uint64_t u = 0, t = 0;
  uint8_t level = CurrentLevelOf(vm);
  bool afterCurrent = false;
  for (VMSegment* s = SegmentOf(vm->first); s; s = SegmentOf(s->next)) {
    t += SegmentArea(s);
    if (afterCurrent) continue;  // emptied by a restore, waiting for reuse
    if (PtrToRef(s) == vm->current) afterCurrent = true;
    // A segment of another level counts as wholly used, whatever its top, since allocation at this
    // level cannot reach its free room.
    if (SegmentLevel(s) != level) {
      u += SegmentArea(s);
      continue;
    }
    Ref top = PtrToRef(s) == vm->current ? vm->allocPtr : s->top;
    uint64_t n = top - s->start;
    // Gaps known to be free are taken off: 10000 bytes up to the top with 150 free units make
    // 10000 - 1200 = 8800 used.
    uint64_t freeBytes = uint64_t(FreeUnitsBelowLowWater(s)) * 8;
    u += n > freeBytes ? n - freeBytes : 0;
  }
  t += uint64_t(AvailablePages()) * kVMPageSize;
  *used = u > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(u);
  *total = t > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32_t>(t);
}

void MakeVMPermanent(VMRecord* vm) {
  for (VMSegment* s = SegmentOf(vm->first); s; s = SegmentOf(s->next))
    s->flags = (s->flags & 0xFFFFFF00u) | kPermanentLevel;
  // Later objects go to a segment of their own.
  GrowVM(vm, StatsOf(vm)->segmentMinimum);
}

// Stamps the current segment and moves its gap search past everything allocated so far. With 130
// bytes in use the cursor is bitmap + (130 + 63) / 64 = bitmap + 3, so byte 2, which covers 128 to
// 191 and straddles the save point, is skipped.
void SetCurrentSegmentLevel(VMRecord* vm, uint8_t level) {
  VMSegment* s = SegmentOf(vm->current);
  if (!s) return;
  s->flags = (s->flags & 0xFFFFFF00u) | level;
  // Round up: a bitmap byte below the save point must not hand out a gap above it.
  s->cursor = s->bitmap + (vm->allocPtr - s->start + 63) / 64;
}

// --- save points and collections ---------------------------------------------------------

namespace {

VMSegment* SegmentHolding(VMRecord* vm, Ref p) {
  // Unlike in FindSegment, p may equal end: a save point taken when the segment was exactly full
  // lies there.
  for (VMSegment* s = SegmentOf(vm->first); s; s = SegmentOf(s->next))
    if (p >= s->start && p <= s->end) return s;
  return nullptr;
}


}  // namespace

void VMDropToSavePoint(VMRecord* vm, Ref savePoint, uint8_t level) {
  VMSegment* s = SegmentHolding(vm, savePoint);
  if (!s) FatalSystemError(kFatalNoSegment);
  VMSegment* cur = SegmentOf(vm->current);
  if (cur) cur->top = vm->allocPtr;
  // Adds up what the restore drops. A save point 400 bytes into a segment filled to 1000, with 300
  // bytes in the next segment, gives 600 + 300 = 900, and an allocation count of 2000 falls to
  // 1100. The count stops at 0, but one that is already negative is left alone.
  uint64_t after = 0;
  for (VMSegment* t = s; t; t = SegmentOf(t->next)) {
    Ref from = t == s ? savePoint : t->start;
    if (t->top > from) after += t->top - from;
    if (t == cur) break;
  }
  VMStats* st = StatsOf(vm);
  int64_t left = int64_t(st->allocated) - int64_t(after);
  st->allocated = st->allocated < 0 ? st->allocated : static_cast<int32_t>(left > 0 ? left : 0);
  // This has to come before the newer segments are emptied: MakeCurrent writes allocPtr back as
  // the old segment's top and would make it look filled again.
  if (s != cur) MakeCurrent(vm, s);
  // The emptied newer segments wait for reuse at the level that remains, so
  // that they count as free, not as another level's whole area.
  for (VMSegment* t = SegmentOf(s->next); t; t = SegmentOf(t->next)) {
    t->top = t->start;
    t->lowWater = t->start;
    t->flags = (t->flags & 0xFFFFFF00u) | level;
  }
  s->flags = (s->flags & 0xFFFFFF00u) | level;
  s->top = savePoint;
  // The low-water mark may not stay above the new top.
  if (s->lowWater > savePoint) s->lowWater = savePoint;
  vm->allocPtr = savePoint;
  EndScratchRegion(vm);
}

// Lets gap searches start over in the segments of the current level. In the segment that holds the
// save point the cursor starts at the first bitmap byte wholly above it, and the walk ends there,
// so gaps older than the save are not handed out.
void VMResetSearchCursors(VMRecord* vm, Ref savePoint) {
  VMSegment* cur = SegmentOf(vm->current);
  if (!cur) return;
  uint8_t level = SegmentLevel(cur);
  for (VMSegment* s = cur; s && SegmentLevel(s) == level; s = SegmentOf(s->previous)) {
    s->sizeHint = 0xFFFFFFFF;
    if (savePoint && savePoint >= s->start && savePoint <= s->end) {
      s->cursor = s->bitmap + (savePoint - s->start + 63) / 64;
      break;
    }
    s->cursor = s->bitmap;
  }
}

void VMShrinkAfterMarking(VMRecord* vm, SegmentFloorProc floorOf) {
  VMSegment* cur = SegmentOf(vm->current);
  if (!cur) return;
  // Brings a segment's top down to the end of its last marked object below limit, and the
  // low-water mark with it.
  auto lower = [&](VMSegment* s, Ref limit) {
    Ref end = LastMarkedEnd(s, limit, floorOf ? floorOf(s) : 0);
    s->top = end;
    if (s->lowWater > end) s->lowWater = end;
    return end;
  };
  Ref top = lower(cur, vm->allocPtr);
  vm->allocPtr = top;
  EndScratchRegion(vm);
  uint8_t level = SegmentLevel(cur);
  VMSegment* prev = SegmentOf(cur->previous);
  // If nothing live is left in the current segment, the one before it takes over when it has the
  // same level. The emptied one stays linked behind it, where NewSegmentFor finds it for reuse.
  if (top == cur->start && prev && SegmentLevel(prev) == level) {
    lower(prev, prev->top);
    MakeCurrent(vm, prev);
    cur = prev;
  }
  for (VMSegment* s = SegmentOf(cur->previous); s && SegmentLevel(s) == level;) {
    // Read ahead, since UnlinkSegment clears the link.
    VMSegment* older = SegmentOf(s->previous);
    if (lower(s, s->top) == s->start && s->bitmap) {
      // The first segment holds the VM's root record, so finding it empty means that the heap is
      // damaged.
      if (PtrToRef(s) == vm->first) FatalSystemError(kFatalFirstSegment);
      UnlinkSegment(vm, s);
      RetireSegment(vm, s);
    }
    s = older;
  }
  // Unlinking older segments has changed the sum that MakeCurrent worked out, so it is made
  // afresh.
  uint32_t below = 0;
  for (VMSegment* p = SegmentOf(cur->previous); p; p = SegmentOf(p->previous)) below += SegmentArea(p);
  StatsOf(vm)->bytesBelow = below;
}

void VMSelectCurrentSegment(VMRecord* vm, VMSegment* s, Ref p) {
  if (PtrToRef(s) != vm->current) {
    // MakeCurrent stores allocPtr as the old segment's top; loading it with that top first leaves
    // the old segment unchanged.
    if (VMSegment* cur = SegmentOf(vm->current)) vm->allocPtr = cur->top;
    MakeCurrent(vm, s);
  }
  s->top = p;
  vm->allocPtr = p;
  EndScratchRegion(vm);
}

void VMReleaseSpare(VMRecord* vm) {
  VMStats* st = StatsOf(vm);
  if (!st->spare) return;
  ReleaseSegment(SegmentOf(st->spare));
  st->spare = 0;
}

void VMKeepSpare(VMRecord* vm) { EnsureSpare(vm); }

void RequestCollection(VMRecord* vm) {
  bool global = vm->flags & kVMGlobal;
  // A value of -2 holds back requests for both VMs, and -1 only those for a local VM.
  // ForceCollectionRequest goes past this test.
  if (g_vmReclaim == -2 || (g_vmReclaim == -1 && !global)) return;
  ForceCollectionRequest(vm);
}

void ForceCollectionRequest(VMRecord* vm) {
  // The flag is set before the poll, so that whoever answers the poll can see which VM asked.
  vm->flags |= kVMCollectRequest;
  if (g_pollRequest) g_pollRequest();
}

void SetPollRequestProc(PollRequestProc proc) { g_pollRequest = proc; }

// --- package ------------------------------------------------------------------------------------------------

namespace {

void VMStaticsNotify(StaticsReason reason) {
  switch (reason) {
    case StaticsReason::New:
      g_vmStatics->localVM = PtrToRef(g_localVM);
      g_vmStatics->allocVM = PtrToRef(g_allocVM);
      g_vmStatics->vmReclaim = 0;
      g_vmReclaim = 0;
      break;
    case StaticsReason::SwitchedIn:
      g_vmReclaim = g_vmStatics->vmReclaim;
      SelectLocalVM(RefTo<VMRecord>(g_vmStatics->localVM));
      SelectAllocationVM(g_vmStatics->allocVM && (RefTo<VMRecord>(g_vmStatics->allocVM)->flags & kVMGlobal));
      break;
    // Runs while g_vmStatics still points into the outgoing block, so the values land with the
    // context that is leaving.
    case StaticsReason::SwitchedOut:
      g_vmStatics->localVM = PtrToRef(g_localVM);
      g_vmStatics->allocVM = PtrToRef(g_allocVM);
      g_vmStatics->vmReclaim = g_vmReclaim;
      break;
    default:
      break;
  }
}
}  // namespace

void InitVMPages(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    InitSegmentBitmaps();
    g_globalVM = g_localVM = g_allocVM = nullptr;
    g_globalRoot = g_localRoot = nullptr;
    g_allocStamp = 0;
    g_templateNull = MakeNull();
    g_vmReclaim = 0;
    SetScratchStackScanner(nullptr);
    // The client and the pool must exist before any segment is made: without them TakePages and
    // NewSegmentRecord answer null, and each VM creation fails.
    g_vmClient = PageArbiter()->RegisterMemoryClient(PageArbiter(), nullptr, nullptr, 0, 9999, -1,
                                                     kDefaultStorageClass, "VM");
    g_segmentPool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(VMSegment), 8, 0, 10, 0);
    InitVMParams(InitReason::ResetStatics);
    // The mask selects New, SwitchedIn and SwitchedOut. NotifyStatics sends these only while a
    // block is current, so VMStaticsNotify can use g_vmStatics without a null test; adding
    // VMDestroyed would break that.
    RegisterStaticBlock(reinterpret_cast<void**>(&g_vmStatics), sizeof(VMStatics), VMStaticsNotify,
                        (1u << 0) | (1u << 2) | (1u << 3));
  } else if (reason == InitReason::LateSetUp || reason == InitReason::ShutDown) {
    InitVMParams(reason);
  }
}
