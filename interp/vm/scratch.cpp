// The scratch region: bytes taken at the top of the allocation VM for objects that may not live on, and their relocation.
#include "interp/vm/scratch.h"

#include <cstring>
#include <initializer_list>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/fatalids.h"

namespace {

ScratchStackScanner g_stackScanner = nullptr;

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
  // The copy keeps each object's place within its 8 bytes: the region may
  // start at a byte-aligned short string, with aligned objects after it.
  Ref gap = VMTakeGap(vm, len + 7);
  if (!gap || (gap + len + 7 > r->start && gap < r->end)) {
    MakePermanentInPlace(r);
    return;
  }
  gap += (r->start - gap) & 7;
  VMCountAllocation(vm, len);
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

void PersistScratchRegionMarked(PSObject* obj, PSObject* second) {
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
