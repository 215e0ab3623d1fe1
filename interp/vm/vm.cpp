// PostScript virtual memory: segments, allocation, the scratch region and per-context statics.
#include "interp/vm/vm.h"

#include <cstring>
#include <initializer_list>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/fatalids.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/memory/pools.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/vmroot.h"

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

// --- statics registry --------------------------------------------------------------

struct StaticsEntry {
  void** variable;
  uint32_t offset;
  uint32_t size;
  StaticsNotify notify;
  uint32_t mask;
};
constexpr int kMaxStatics = 48;
constexpr uint32_t kStaticsTag = 0x53544154;  // owner tag of our blocks
StaticsEntry g_statics[kMaxStatics];
int g_staticsCount = 0;
uint32_t g_staticsTotal = 8;  // the owner tag, padded to 8
uint8_t* g_currentBlock = nullptr;

// --- VM statics (per context) --------------------------------------------------------

struct VMStatics {
  Ref allocVM;
  Ref localVM;
  int32_t vmReclaim;
};
VMStatics* g_vmStatics = nullptr;

ScratchStackScanner g_stackScanner = nullptr;
PollRequestProc g_pollRequest = nullptr;

// MaxPermanentVM, registered when the system parameter EnvironmentSave exists.
int32_t g_maxPermanentVM = 0x7FFFFFFF;
bool g_permanentRegistered = false;

bool EnvironmentSave() {
  ParamValue v;
  return g_permanentRegistered && GetParam("system", "EnvironmentSave", &v) && v.boolean;
}

// --- helpers ---------------------------------------------------------------------------

inline Ref AlignUp(Ref p, uint32_t a) { return a > 1 ? (p + a - 1) & ~(a - 1) : p; }
inline uint32_t Alignment() { return g_vmFormat.alignment ? g_vmFormat.alignment : 8; }
inline uint32_t SegmentArea(const VMSegment* s) { return s->end - s->start; }
inline uint32_t SegmentPages(const VMSegment* s) { return s->flags >> 16; }
inline uint8_t CurrentLevelOf(const VMRecord* vm) {
  return static_cast<uint8_t>((vm->flags & kVMGlobal) ? g_globalSaveLevel : g_localSaveLevel);
}
inline uint32_t InvertedSense(const VMRecord* vm) { return (vm->flags & kVMMarkSense) ? 0 : 1; }

// A segment of object area at least `area` bytes, with its bitmap.
VMSegment* MakeSegment(uint32_t area) {
  if (area == 0 || area > kVMMaxSegmentBytes) return nullptr;
  uint64_t need = uint64_t(area) + (area + 63) / 64;
  uint32_t pages = static_cast<uint32_t>((need + kVMPageSize - 1) / kVMPageSize);
  // The bitmap covers the whole run, so the object area may fall short of
  // the request by a few bytes: take one page more then.
  while (uint64_t(pages) * kVMPageSize - (uint64_t(pages) * kVMPageSize + 63) / 64 < area) ++pages;
  uint8_t* base = TakePages(pages);
  if (!base) return nullptr;
  VMSegment* s = NewSegmentRecord();
  if (!s) {
    GivePages(base, pages);
    return nullptr;
  }
  uint32_t total = pages * kVMPageSize;
  uint32_t bitmapBytes = (total + 63) / 64;
  s->start = PtrToRef(base);
  s->end = s->start + (total - bitmapBytes);
  s->top = s->start;
  s->bitmap = s->end;
  s->cursor = s->bitmap;
  s->lowWater = s->start;
  s->sizeHint = 0xFFFFFFFF;
  s->flags = pages << 16;
  std::memset(RefToPtr(s->bitmap), 0, bitmapBytes);
  return s;
}

void ReleaseSegment(VMSegment* s) {
  GivePages(RefTo<uint8_t>(s->start), SegmentPages(s));
  FreeSegmentRecord(s);
}

void CountAllocation(VMRecord* vm, uint32_t size) {
  VMStats* st = StatsOf(vm);
  int64_t n = int64_t(st->allocated) + size;
  st->allocated = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n);
  if (st->allocated > st->threshold) RequestCollection(vm);
}

// Makes a segment current; the allocation pointer and the scratch region follow it.
void MakeCurrent(VMRecord* vm, VMSegment* s) {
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
  s->flags = (s->flags & 0xFFFF0000u) | CurrentLevelOf(vm);
  s->top = s->start;
  s->lowWater = s->start;
  s->cursor = s->bitmap;
  MakeCurrent(vm, s);
}

void EnsureSpare(VMRecord* vm) {
  VMStats* st = StatsOf(vm);
  if (!st->spare) {
    VMSegment* s = MakeSegment(kVMSpareSegmentSize);
    if (s) st->spare = PtrToRef(s);
  }
}

// Grows the VM for a request of s bytes; raises VMerror when it cannot.
void NewSegmentFor(VMRecord* vm, uint32_t size) {
  VMSegment* cur = SegmentOf(vm->current);
  if (cur && vm->allocPtr == cur->start && cur->previous) {
    cur->top = cur->start;
    MakeCurrent(vm, SegmentOf(cur->previous));
    cur = SegmentOf(vm->current);
  }
  uint32_t need = size + Alignment();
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
  bool mayGrow = (vm->flags & kVMGlobal) || int64_t(st->byteLimit) >= int64_t(size) + st->bytesBelow;
  uint32_t area = size + Alignment() > st->segmentMinimum ? size + Alignment() : st->segmentMinimum;
  VMSegment* s = nullptr;
  if (mayGrow) {
    bool permanentLimit = g_localSaveLevel == 0 && g_globalVM && g_globalVM->current && g_localVM &&
                          g_maxPermanentVM != 0x7FFFFFFF && EnvironmentSave();
    if (permanentLimit) {
      uint32_t ug = 0, tg = 0, ul = 0, tl = 0;
      VMUsage(g_globalVM, &ug, &tg);
      VMUsage(g_localVM, &ul, &tl);
      uint64_t pages = (uint64_t(area) + (area + 63) / 64 + kVMPageSize - 1) / kVMPageSize;
      if (int64_t(g_maxPermanentVM) < int64_t(pages * kVMPageSize) + ug + ul) mayGrow = false;
    }
    if (mayGrow) s = MakeSegment(area);
  }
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
  Ref p = AlignUp(vm->allocPtr, align);
  if (p < vm->allocPtr || uint64_t(p) + size > vm->allocEnd) return 0;
  vm->allocPtr = p + size;
  SegmentOf(vm->current)->top = vm->allocPtr;
  ScratchRegion* r = ScratchOf(vm);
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
  uint8_t level = SegmentLevel(cur);
  for (VMSegment* s = SegmentOf(cur->previous); s && SegmentLevel(s) == level; s = SegmentOf(s->previous)) {
    Ref p = AlignUp(s->top, align);
    if (p >= s->top && uint64_t(p) + size <= s->end) {
      s->top = p + size;
      return p;
    }
  }
  return 0;
}

Ref AllocIn(VMRecord* vm, uint32_t size, uint32_t align, bool scratch) {
  if (!vm) FatalSystemError(kFatalNoAllocVM);
  Ref p = TakeTop(vm, size, align, scratch);
  if (!p) p = TakeOlder(vm, size, align);
  if (!p) {
    NewSegmentFor(vm, size);
    p = TakeTop(vm, size, align, scratch);
    if (!p) RaiseVMError();
  }
  CountAllocation(vm, size);
  return p;
}

// --- bitmap search -----------------------------------------------------------------------

uint8_t g_leadFree[256];   // free bits from bit 0 up
uint8_t g_trailFree[256];  // free bits from bit 7 down
uint8_t g_innerRun[256];   // longest free run
uint8_t g_innerPos[256];   // its first bit
bool g_tablesReady = false;

void BuildBitTables() {
  for (int b = 0; b < 256; ++b) {
    int lead = 0;
    while (lead < 8 && !(b & (1 << lead))) ++lead;
    int trail = 0;
    while (trail < 8 && !(b & (0x80 >> trail))) ++trail;
    int best = 0, bestPos = 0, run = 0;
    for (int i = 0; i < 8; ++i) {
      if (b & (1 << i)) {
        run = 0;
      } else if (++run > best) {
        best = run;
        bestPos = i - run + 1;
      }
    }
    g_leadFree[b] = static_cast<uint8_t>(lead);
    g_trailFree[b] = static_cast<uint8_t>(trail);
    g_innerRun[b] = static_cast<uint8_t>(best);
    g_innerPos[b] = static_cast<uint8_t>(bestPos);
  }
  g_tablesReady = true;
}

void MarkUnits(VMSegment* s, uint32_t unit, uint32_t units) {
  uint8_t* bm = RefTo<uint8_t>(s->bitmap);
  for (uint32_t u = unit; u < unit + units; ++u) bm[u >> 3] |= static_cast<uint8_t>(1u << (u & 7));
}

// Units that may hold gaps: those below the low-water mark.
inline uint32_t GapUnits(const VMSegment* s) { return (s->lowWater - s->start) / 8; }

// First run of u free units at or after the cursor; -1 when none.
int64_t FindSmallGap(const VMSegment* s, uint32_t u) {
  const uint8_t* bm = RefTo<uint8_t>(s->bitmap);
  uint32_t limit = GapUnits(s);
  uint32_t firstByte = s->cursor - s->bitmap;
  uint32_t run = 0, runStart = 0;
  for (uint32_t i = firstByte; i * 8 < limit; ++i) {
    uint8_t b = bm[i];
    uint32_t base = i * 8;
    if (b == 0) {
      if (run == 0) runStart = base;
      run += 8;
    } else {
      if (run + g_leadFree[b] >= u) return runStart + u <= limit ? int64_t(run ? runStart : base) : -1;
      if (u <= 8 && g_innerRun[b] >= u) {
        uint32_t at = base + g_innerPos[b];
        return at + u <= limit ? int64_t(at) : -1;
      }
      run = g_trailFree[b];
      runStart = base + 8 - run;
    }
    if (run >= u) return runStart + u <= limit ? int64_t(runStart) : -1;
  }
  return -1;
}

// First run of whole free bitmap bytes covering u units; -1 when none.
int64_t FindLargeGap(const VMSegment* s, uint32_t u) {
  const uint8_t* bm = RefTo<uint8_t>(s->bitmap);
  uint32_t bytes = (u + 7) / 8;
  uint32_t limitBytes = GapUnits(s) / 8;
  uint32_t run = 0;
  for (uint32_t i = s->cursor - s->bitmap; i < limitBytes; ++i) {
    run = bm[i] == 0 ? run + 1 : 0;
    if (run >= bytes) return int64_t(i + 1 - bytes) * 8;
  }
  return -1;
}

Ref GapIn(VMRecord* vm, uint32_t size) {
  if (!g_tablesReady) BuildBitTables();
  VMSegment* cur = SegmentOf(vm->current);
  if (!cur || size == 0) return 0;
  uint32_t u = (size + 7) / 8;
  uint8_t level = SegmentLevel(cur);
  uint32_t maxLook = size < 80 ? (uint32_t(StatsOf(vm)->threshold) + kVMPageSize - 1) / kVMPageSize + 1 : 0xFFFFFFFF;
  uint32_t looked = 0;
  for (VMSegment* s = cur; s && SegmentLevel(s) == level && looked < maxLook; s = SegmentOf(s->previous), ++looked) {
    if (!s->bitmap || s->sizeHint <= u) continue;
    int64_t unit = size < 80 ? FindSmallGap(s, u) : FindLargeGap(s, u);
    if (unit >= 0) {
      MarkUnits(s, static_cast<uint32_t>(unit), u);
      return s->start + static_cast<uint32_t>(unit) * 8;
    }
    s->sizeHint = u;
  }
  return TakeOlder(vm, size, Alignment());
}

// --- scratch copy ------------------------------------------------------------------------

// A growable list whose first chunk lies on the stack.
template <class T>
struct WorkList {
  T local[64];
  T* items = local;
  uint32_t count = 0;
  uint32_t capacity = 64;
  bool failed = false;
  void Push(const T& v) {
    if (failed) return;
    if (count == capacity) {
      T* bigger = nullptr;
      HandlerFrame f;
      if (!RunProtected(f, [&] { bigger = static_cast<T*>(VMAllocOrLimit(capacity * 2, sizeof(T))); })) {
        failed = true;
        return;
      }
      std::memcpy(static_cast<void*>(bigger), items, count * sizeof(T));
      if (items != local) VMFreeBlock(items);
      items = bigger;
      capacity *= 2;
    }
    items[count++] = v;
  }
  ~WorkList() {
    if (items != local) VMFreeBlock(items);
  }
};

inline bool IsArrayRef(const PSObject& o) { return ObjType(o) == PSObjectType::Array && ObjLength(o) > 0; }

// Moves a scratch reference into [from, from + len) by delta; answers whether it did.
inline bool Relocate(PSObject& o, Ref from, uint32_t len, int64_t delta) {
  if (!(o.tag & kTagScratch) || o.value < from || o.value - from >= len) return false;
  o.value = static_cast<Ref>(int64_t(o.value) + delta);
  o.tag &= ~kTagScratch;
  return true;
}

void MakePermanentInPlace(ScratchRegion* r) {
  r->start = r->end;
  r->count = 0;
}

// Copies the region into a gap and repoints every reference we know of: the
// given objects, the operand stack's, and the elements of the arrays they
// reach. Falls back to making the region permanent where it lies.
void PersistRegion(VMRecord* vm, PSObject* a, PSObject* b) {
  ScratchRegion* r = ScratchOf(vm);
  if (r->locks > 0 || r->start == r->end ||
      (r->count > 0 && g_stackScanner && g_stackScanner(r, ScratchStackKind::Exec, nullptr))) {
    MakePermanentInPlace(r);
    return;
  }
  uint32_t len = r->end - r->start;
  Ref gap = GapIn(vm, len);
  if (!gap || (gap >= r->start && gap < r->end)) {
    MakePermanentInPlace(r);
    return;
  }
  CountAllocation(vm, len);
  Ref from = r->start;
  int64_t delta = int64_t(gap) - int64_t(from);
  std::memcpy(RefToPtr(gap), RefToPtr(from), len);

  WorkList<PSObject*> stackRefs;
  if (g_stackScanner && r->count > 0) {
    uint32_t seen = 0;
    for (PSObject* p = g_stackScanner(r, ScratchStackKind::Operand, nullptr); p && seen < r->count;
         p = g_stackScanner(r, ScratchStackKind::Operand, p), ++seen)
      stackRefs.Push(p);
  }
  WorkList<PSObject> roots;
  if (a) roots.Push(*a);
  if (b) roots.Push(*b);
  for (uint32_t i = 0; i < stackRefs.count; ++i) roots.Push(*stackRefs.items[i]);
  WorkList<PSObject> arrays;
  for (uint32_t i = 0; i < roots.count; ++i)
    if (Relocate(roots.items[i], from, len, delta) && IsArrayRef(roots.items[i])) arrays.Push(roots.items[i]);
  for (uint32_t i = 0; i < arrays.count && !arrays.failed; ++i) {
    PSObject arr = arrays.items[i];
    PSObject* elems = RefTo<PSObject>(arr.value);
    for (uint32_t k = 0; k < ObjLength(arr); ++k)
      if (Relocate(elems[k], from, len, delta) && IsArrayRef(elems[k])) arrays.Push(elems[k]);
  }
  if (stackRefs.failed || roots.failed || arrays.failed) {
    // The copy is dropped; the originals were not touched.
    MakePermanentInPlace(r);
    return;
  }
  uint32_t k = 0;
  if (a) *a = roots.items[k++];
  if (b) *b = roots.items[k++];
  for (uint32_t i = 0; i < stackRefs.count; ++i) *stackRefs.items[i] = roots.items[k++];
  vm->allocPtr = from;
  SegmentOf(vm->current)->top = from;
  r->start = r->end = from;
  r->count = 0;
}

}  // namespace

// --- outside VM -------------------------------------------------------------------------

void* VMAllocOrLimit(uint32_t count, uint32_t size) {
  uint64_t n = uint64_t(count) * size;
  if (n > 0x7FFFFFFF) RaiseLimitCheck();
  Allocator* a = DefaultAllocator();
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
  Ref p = AllocIn(g_allocVM, size, 1, false);
  if (clear && size) std::memset(RefToPtr(p), 0, size);
  return p;
}

Ref VMAllocIn(uint32_t size, bool global) {
  bool was = AllocIsGlobal();
  if (was == global) return VMAlloc(size);
  SelectAllocationVM(global);
  Ref p = 0;
  RunGuarded([&] { p = VMAlloc(size); }, [&] { SelectAllocationVM(was); });
  SelectAllocationVM(was);
  return p;
}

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
  if (address != AlignUp(vm->allocPtr, Alignment()) || uint64_t(address) + size > vm->allocEnd)
    FatalSystemError(kFatalCommit);
  vm->allocPtr = address + size;
  SegmentOf(vm->current)->top = vm->allocPtr;
  EndScratchRegion(vm);
  CountAllocation(vm, size);
}

Ref VMAllocGap(uint32_t size, bool global) {
  VMRecord* vm = global ? g_globalVM : g_localVM;
  if (!vm) vm = g_allocVM;
  CountAllocation(vm, size);
  Ref p = GapIn(vm, size);
  ScratchRegion* r = ScratchOf(vm);
  if (p && p >= r->start && p < r->end) EndScratchRegion(vm);
  return p;
}

void NewString(uint32_t length, PSObject* out) {
  bool global = AllocIsGlobal();
  if (length == 0) {
    *out = MakeStringObj(0, 0, global, g_allocStamp);
    return;
  }
  if (length > 0xFFFF) RaiseLimitCheck();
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
  n.tag = (n.tag & ~kTagGCMark) | (InvertedSense(g_allocVM) ? kTagGCMark : 0);
  PSObject* e = RefTo<PSObject>(p);
  for (uint32_t i = 0; i < length; ++i) e[i] = n;
  *out = MakeArrayObj(p, static_cast<uint16_t>(length), global, g_allocStamp);
  if (InScratchRegion(ScratchOf(g_allocVM), p)) out->tag |= kTagScratch;
}

void NewVMRecord(uint8_t kind, uint32_t size, PSObject* out) {
  if (size < 4 || size > 0xFFFF) RaiseLimitCheck();
  Ref p = VMAlloc(size);
  std::memset(RefToPtr(p), 0, size);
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
  w[2] = ((g_allocStamp & 0xFF) << 16) | (AllocIsGlobal() ? (1u << 24) : 0) | (InvertedSense(g_allocVM) << 25);
  *out = MakeFileObj(p, 0, AllocIsGlobal(), g_allocStamp);
  if (RecordKindFlags(static_cast<uint8_t>(PSObjectType::File))) TrackNewObject(out->tag, p);
}

Ref ScratchAllocBytes(uint32_t length) {
  VMRecord* vm = g_allocVM;
  if (!vm || length == 0) return 0;
  Ref p = TakeTop(vm, length, length < 16 ? 1 : Alignment(), true);
  if (p) CountAllocation(vm, length);
  return p;
}

// --- scratch region ----------------------------------------------------------------------------

void ResetScratchRegionIfFree() {
  VMRecord* vm = g_allocVM;
  if (!vm) return;
  ScratchRegion* r = ScratchOf(vm);
  if (r->count != 0 || r->locks != 0) return;
  if (r->end < r->start || r->end != vm->allocPtr) FatalSystemError(kFatalScratch);
  vm->allocPtr = r->start;
  if (vm->current) SegmentOf(vm->current)->top = r->start;
  r->end = r->start;
}

void LockScratchRegions(int32_t delta) {
  for (VMRecord* vm : {g_globalVM, g_localVM}) {
    if (!vm) continue;
    ScratchRegion* r = ScratchOf(vm);
    int64_t n = int64_t(r->locks) + delta;
    r->locks = n < 0 ? 0 : static_cast<uint32_t>(n);
  }
}

void EndScratchRegion(VMRecord* vm) {
  ScratchRegion* r = ScratchOf(vm);
  r->start = r->end = vm->allocPtr;
  r->count = 0;
}

void PersistScratchRegion(PSObject* obj, PSObject* second) {
  auto vmOf = [](const PSObject* o) -> VMRecord* {
    if (!o || !(o->tag & kTagScratch)) return nullptr;
    VMRecord* vm = (o->tag & kTagGlobal) ? g_globalVM : g_localVM;
    if (!vm || !InScratchRegion(ScratchOf(vm), o->value)) return nullptr;
    return vm;
  };
  VMRecord* va = vmOf(obj);
  VMRecord* vb = vmOf(second);
  if (obj && !va) obj->tag &= ~kTagScratch;
  if (second && !vb) second->tag &= ~kTagScratch;
  if (va && va == vb) {
    PersistRegion(va, obj, second);
  } else {
    if (va) PersistRegion(va, obj, nullptr);
    if (vb) PersistRegion(vb, second, nullptr);
  }
  if (obj) obj->tag &= ~kTagScratch;
  if (second) second->tag &= ~kTagScratch;
}

void SetScratchStackScanner(ScratchStackScanner scanner) { g_stackScanner = scanner; }

// --- allocation mode -------------------------------------------------------------------------

void SelectAllocationVM(bool global) {
  VMRecord* vm = global ? g_globalVM : g_localVM;
  if (!vm) vm = global ? g_localVM : g_globalVM;
  g_allocVM = vm;
  g_allocStamp = vm ? CurrentLevelOf(vm) : 0;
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
  if (cur && (cur->flags & kVMOnlyVM)) return;
  if (AllocIsGlobal() == global) return;
  g_globalModeCell = AllocIsGlobal() ? 1 : 0;
  uint8_t v = global ? 1 : 0;
  AddRestoreAction(&g_globalModeCell, &v, 1, ReselectMode);
  SelectAllocationVM(global);
}

// --- VM life -----------------------------------------------------------------------------------

VMRecord* CreateVM(bool global, bool installFirstSegment) {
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
        gc[1] = PtrToRef(vm);
        st->gcState = PtrToRef(gc);
        EnsureSpare(vm);
        if (!st->spare) RaiseVMError();
        if (installFirstSegment) {
          VMSegment* s = MakeSegment(kVMSegmentMinimum);
          if (!s) RaiseVMError();
          InstallSegment(vm, s);
        }
      },
      [&] {
        if (st && st->spare) ReleaseSegment(SegmentOf(st->spare));
        if (st && st->gcState) VMFreeBlock(RefToPtr(st->gcState));
        if (sr) VMFreeBlock(sr);
        if (st) VMFreeBlock(st);
        if (vm) VMFreeBlock(vm);
      });
  return vm;
}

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
  g_localVM = vm->flags & kVMGlobal ? g_localVM : vm;
  VMStats* st = StatsOf(vm);
  VMFreeBlock(RefToPtr(st->gcState));
  NotifyStatics(StaticsReason::VMDestroyed);
  for (VMSegment* s = SegmentOf(vm->first); s;) {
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
  if (g_allocVM == vm) SelectAllocationVM(false);
  VMFreeBlock(RefToPtr(vm->scratch));
  VMFreeBlock(st);
  VMFreeBlock(vm);
}

void SelectLocalVM(VMRecord* vm) {
  g_localVM = vm;
  g_localRoot = vm && vm->first ? RefTo<VMRootRecord>(SegmentOf(vm->first)->start) : nullptr;
  if (g_vmStatics) g_vmStatics->localVM = PtrToRef(vm);
  RefreshSaveLevels();
  SelectAllocationVM(false);
}

VMSegment* FindSegment(VMRecord* vm, Ref address) {
  if (!vm || !address) return nullptr;
  VMStats* st = StatsOf(vm);
  auto holds = [&](VMSegment* s) { return address >= s->start && address < s->end; };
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
  if (ObjType(o) == PSObjectType::Dictionary && IsIndexedDict(o)) return false;
  VMSegment* s = FindSegment(g_globalVM, addr);
  if (!s) FatalSystemError(kFatalNoSegment);
  return SegmentLevel(s) == kPermanentLevel;
}

void VMUsage(VMRecord* vm, uint32_t* used, uint32_t* total) {
  uint64_t u = 0, t = 0;
  uint8_t level = CurrentLevelOf(vm);
  for (VMSegment* s = SegmentOf(vm->first); s; s = SegmentOf(s->next)) {
    t += SegmentArea(s);
    if (SegmentLevel(s) != level) {
      u += SegmentArea(s);
      continue;
    }
    Ref top = PtrToRef(s) == vm->current ? vm->allocPtr : s->top;
    uint64_t n = top - s->start;
    const uint8_t* bm = RefTo<uint8_t>(s->bitmap);
    uint32_t units = GapUnits(s);
    uint32_t freeUnits = 0;
    for (uint32_t k = 0; bm && k < units; ++k)
      if (!(bm[k >> 3] & (1u << (k & 7)))) ++freeUnits;
    uint64_t freeBytes = uint64_t(freeUnits) * 8;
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
  for (VMSegment* s = SegmentOf(vm->first); s; s = SegmentOf(s->next))
    if (p >= s->start && p <= s->end) return s;
  return nullptr;
}

// End of the last marked unit below `limit`, never below `floor`.
Ref LastMarkedEnd(const VMSegment* s, Ref limit, Ref floor) {
  if (!s->bitmap) return limit;
  const uint8_t* bm = RefTo<uint8_t>(s->bitmap);
  uint32_t units = (limit - s->start + 7) / 8;
  Ref end = s->start;
  uint32_t u = units;
  while (u > 0) {
    uint32_t k = u - 1;
    uint8_t b = bm[k >> 3];
    if (b == 0) {
      u = k & ~7u;
      continue;
    }
    if (b & (1u << (k & 7))) {
      end = s->start + u * 8;
      break;
    }
    u = k;
  }
  if (end > limit) end = limit;
  if (floor >= s->start && floor <= limit && end < floor) end = floor;
  return end;
}

}  // namespace

void VMDropToSavePoint(VMRecord* vm, Ref savePoint, uint8_t level) {
  VMSegment* s = SegmentHolding(vm, savePoint);
  if (!s) FatalSystemError(kFatalNoSegment);
  VMSegment* cur = SegmentOf(vm->current);
  if (cur) cur->top = vm->allocPtr;
  uint64_t after = 0;
  for (VMSegment* t = s; t; t = SegmentOf(t->next)) {
    Ref from = t == s ? savePoint : t->start;
    if (t->top > from) after += t->top - from;
    if (t == cur) break;
  }
  VMStats* st = StatsOf(vm);
  st->allocated = after >= uint64_t(st->allocated) ? 0 : static_cast<int32_t>(st->allocated - after);
  if (s != cur) MakeCurrent(vm, s);
  for (VMSegment* t = SegmentOf(s->next); t; t = SegmentOf(t->next)) {
    t->top = t->start;
    t->lowWater = t->start;
  }
  s->flags = (s->flags & 0xFFFFFF00u) | level;
  s->top = savePoint;
  if (s->lowWater > savePoint) s->lowWater = savePoint;
  vm->allocPtr = savePoint;
  EndScratchRegion(vm);
}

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
  if (top == cur->start && prev && SegmentLevel(prev) == level) {
    lower(prev, prev->top);
    MakeCurrent(vm, prev);
    cur = prev;
  }
  for (VMSegment* s = SegmentOf(cur->previous); s && SegmentLevel(s) == level;) {
    VMSegment* older = SegmentOf(s->previous);
    if (lower(s, s->top) == s->start && s->bitmap) {
      if (PtrToRef(s) == vm->first) FatalSystemError(kFatalFirstSegment);
      UnlinkSegment(vm, s);
      RetireSegment(vm, s);
    }
    s = older;
  }
  uint32_t below = 0;
  for (VMSegment* p = SegmentOf(cur->previous); p; p = SegmentOf(p->previous)) below += SegmentArea(p);
  StatsOf(vm)->bytesBelow = below;
}

void VMSelectCurrentSegment(VMRecord* vm, VMSegment* s, Ref p) {
  if (PtrToRef(s) != vm->current) {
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
  if (g_vmReclaim == -2 || (g_vmReclaim == -1 && !global)) return;
  vm->flags |= kVMCollectRequest;
  if (g_pollRequest) g_pollRequest();
}

void SetPollRequestProc(PollRequestProc proc) { g_pollRequest = proc; }

// --- bitmaps --------------------------------------------------------------------------------------

void VMBeginMarking(VMRecord* vm) {
  for (VMSegment* s = SegmentOf(vm->first); s; s = SegmentOf(s->next)) {
    if (!s->bitmap) continue;
    std::memset(RefToPtr(s->bitmap), 0, (SegmentArea(s) + 63) / 64);
    s->lowWater = PtrToRef(s) == vm->current ? vm->allocPtr : s->top;
    s->cursor = s->bitmap;
    s->sizeHint = 0xFFFFFFFF;
  }
}

void VMMarkBytes(VMRecord* vm, Ref address, uint32_t length) {
  if (length == 0) return;
  VMSegment* s = FindSegment(vm, address);
  if (!s) FatalSystemError(kFatalNoSegment);
  if (!s->bitmap) return;
  uint32_t first = (address - s->start) / 8;
  uint32_t last = (address + length - 1 - s->start) / 8;
  MarkUnits(s, first, last - first + 1);
}

bool VMBytesMarked(VMRecord* vm, Ref address, uint32_t length) {
  VMSegment* s = FindSegment(vm, address);
  if (!s) FatalSystemError(kFatalNoSegment);
  if (!s->bitmap || length == 0) return true;
  const uint8_t* bm = RefTo<uint8_t>(s->bitmap);
  for (uint32_t u = (address - s->start) / 8; u <= (address + length - 1 - s->start) / 8; ++u)
    if (!(bm[u >> 3] & (1u << (u & 7)))) return false;
  return true;
}

// --- statics blocks ----------------------------------------------------------------------------------

void RegisterStaticBlock(void** variable, uint32_t size, StaticsNotify notify, uint32_t mask) {
  if ((variable == nullptr) != (size == 0) || g_staticsCount == kMaxStatics) FatalSystemError(kFatalStaticsReg);
  if (variable) *variable = nullptr;
  g_statics[g_staticsCount++] = {variable, g_staticsTotal, size, notify, mask};
  g_staticsTotal += (size + 7) & ~7u;
}

void NotifyStatics(StaticsReason reason) {
  if (!g_currentBlock && reason != StaticsReason::VMDestroyed) return;
  uint32_t bit = 1u << static_cast<uint32_t>(reason);
  for (int i = 0; i < g_staticsCount; ++i)
    if (g_statics[i].notify && (g_statics[i].mask & bit)) g_statics[i].notify(reason);
}

namespace {
void PointVariables(uint8_t* block) {
  for (int i = 0; i < g_staticsCount; ++i)
    if (g_statics[i].variable) *g_statics[i].variable = block ? block + g_statics[i].offset : nullptr;
}
}  // namespace

void* NewStaticsBlock() {
  auto* block = static_cast<uint8_t*>(VMAllocOrLimit(1, g_staticsTotal));
  *reinterpret_cast<uint32_t*>(block) = kStaticsTag;
  if (g_currentBlock) NotifyStatics(StaticsReason::SwitchedOut);
  PointVariables(block);
  g_currentBlock = block;
  NotifyStatics(StaticsReason::New);
  return block;
}

void SwitchStaticsBlock(void* block) {
  auto* b = static_cast<uint8_t*>(block);
  if (!b || *reinterpret_cast<uint32_t*>(b) != kStaticsTag) FatalSystemError(kFatalStatics);
  if (g_currentBlock) NotifyStatics(StaticsReason::SwitchedOut);
  PointVariables(b);
  g_currentBlock = b;
  NotifyStatics(StaticsReason::SwitchedIn);
}

void* DetachStaticsBlock() {
  uint8_t* old = g_currentBlock;
  if (old) NotifyStatics(StaticsReason::SwitchedOut);
  PointVariables(nullptr);
  g_currentBlock = nullptr;
  return old;
}

void FreeStaticsBlock() {
  if (!g_currentBlock) return;
  NotifyStatics(StaticsReason::Free);
  uint8_t* b = g_currentBlock;
  PointVariables(nullptr);
  g_currentBlock = nullptr;
  *reinterpret_cast<uint32_t*>(b) = 0;
  VMFreeBlock(b);
}

void* CurrentStaticsBlock() { return g_currentBlock; }

void ResetStaticsRegistry() {
  PointVariables(nullptr);
  g_staticsCount = 0;
  g_staticsTotal = 8;
  g_currentBlock = nullptr;
}

// --- parameters ------------------------------------------------------------------------------------------

void VMParamProc(VMParam which, int32_t op, int32_t* cell) {
  VMRecord* vm = g_localVM ? g_localVM : g_allocVM;
  VMStats* st = vm ? StatsOf(vm) : nullptr;
  switch (which) {
    case VMParam::MaxLocalVM:
      if (!st) return;
      if (op == 0) {
        *cell = st->byteLimit;
      } else {
        int32_t v = *cell < int32_t(st->bytesBelow) ? int32_t(st->bytesBelow) : *cell;
        *cell = v;
        AddRestoreAction(&st->byteLimit, &v, sizeof v, nullptr);
      }
      return;
    case VMParam::VMReclaim:
      if (op == 0) {
        *cell = g_vmReclaim;
      } else if (*cell >= -2 && *cell <= 0) {
        int32_t v = *cell;
        AddRestoreAction(&g_vmReclaim, &v, sizeof v, nullptr);
      }
      return;
    case VMParam::VMThreshold:
      if (!st) return;
      if (op == 0) {
        *cell = st->threshold;
      } else {
        int32_t v = *cell == -1 ? kVMDefaultThreshold : *cell < 8192 ? 8192 : *cell > 500000 ? 500000 : *cell;
        *cell = v;
        AddRestoreAction(&st->threshold, &v, sizeof v, nullptr);
      }
      return;
  }
}

// --- operators ---------------------------------------------------------------------------------------------

void VMStatusOperator() {
  uint32_t used = 0, total = 0;
  VMUsage(g_allocVM, &used, &total);
  int32_t limit = StatsOf(g_allocVM)->byteLimit;
  PushOperand(MakeInteger(static_cast<int32_t>(g_localSaveLevel)));
  PushOperand(MakeInteger(static_cast<int32_t>(used > 0x7FFFFFFF ? 0x7FFFFFFF : used)));
  PushOperand(MakeInteger(int64_t(total) < limit ? static_cast<int32_t>(total) : limit));
}

void SetVMThresholdOperator() {
  int32_t v = PopInteger();
  if (AllocIsGlobal()) return;
  if (v < -1) RaiseRangeCheck();
  VMParamProc(VMParam::VMThreshold, 1, &v);
}

void VMReclaimOperator() {
  int32_t v = PopInteger();
  if (v < -2 || v > 2) RaiseRangeCheck();
  if (v == 1 || v == 2) {
    VMRecord* vm = v == 1 ? g_localVM : g_globalVM;
    if (vm) {
      vm->flags |= kVMCollectRequest;
      if (g_pollRequest) g_pollRequest();
    }
    return;
  }
  VMParamProc(VMParam::VMReclaim, 1, &v);
}

// --- package ------------------------------------------------------------------------------------------------

namespace {

void VMUserParam(const ParamDescriptor* d, const char*, int32_t op, ParamValue* value, intptr_t) {
  VMParamProc(static_cast<VMParam>(d->selector), op, &value->integer);
}

void MaxPermanentParam(const ParamDescriptor*, const char*, int32_t op, ParamValue* value, intptr_t) {
  if (op == kParamRead) {
    value->integer = g_maxPermanentVM;
    return;
  }
  int32_t v = value->integer;
  if (v != 0x7FFFFFFF) {
    uint32_t ug = 0, tg = 0, ul = 0, tl = 0;
    if (g_globalVM) VMUsage(g_globalVM, &ug, &tg);
    if (g_localVM) VMUsage(g_localVM, &ul, &tl);
    int64_t least = 2 * int64_t(kVMPageSize) + ug + ul;
    if (v < least) v = least > 0x7FFFFFFE ? 0x7FFFFFFE : static_cast<int32_t>(least);
  }
  value->integer = v;
  g_maxPermanentVM = v;
}

const ParamDescriptor kPermanentParams[] = {
    {"MaxPermanentVM", kParamInteger, 0x7FFFFFFF, nullptr, MaxPermanentParam, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

const ParamDescriptor kVMParams[] = {
    {"MaxLocalVM", kParamInteger, 0x7FFFFFFF, nullptr, VMUserParam, static_cast<intptr_t>(VMParam::MaxLocalVM)},
    {"VMReclaim", kParamInteger, 0, nullptr, VMUserParam, static_cast<intptr_t>(VMParam::VMReclaim)},
    {"VMThreshold", kParamInteger, -1, nullptr, VMUserParam, static_cast<intptr_t>(VMParam::VMThreshold)},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};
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

void InitVMPages(int32_t reason) {
  if (reason == 0) {
    if (!g_tablesReady) BuildBitTables();
    g_globalVM = g_localVM = g_allocVM = nullptr;
    g_globalRoot = g_localRoot = nullptr;
    g_allocStamp = 0;
    g_templateNull = MakeNull();
    g_vmReclaim = 0;
    g_stackScanner = nullptr;
    g_maxPermanentVM = 0x7FFFFFFF;
    g_permanentRegistered = false;
    g_vmClient = PageArbiter()->RegisterMemoryClient(PageArbiter(), nullptr, nullptr, 0, 9999, -1,
                                                     kDefaultStorageClass, "VM");
    g_segmentPool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(VMSegment), 8, 0, 10, 0);
    RegisterParams("user", nullptr, kVMParams, nullptr);
    RegisterStaticBlock(reinterpret_cast<void**>(&g_vmStatics), sizeof(VMStatics), VMStaticsNotify,
                        (1u << 0) | (1u << 2) | (1u << 3));
  } else if (reason == 2) {
    if (!g_permanentRegistered && ParamType("system", "EnvironmentSave") != 0) {
      g_permanentRegistered = true;
      RegisterParams("system", nullptr, kPermanentParams, nullptr);
    }
  } else if (reason == 3) {
    UnregisterParams("user", kVMParams);
    if (g_permanentRegistered) UnregisterParams("system", kPermanentParams);
    g_permanentRegistered = false;
  }
}
