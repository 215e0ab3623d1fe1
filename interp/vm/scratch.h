// The scratch region: bytes taken at the top of the allocation VM for objects that may not live on, and their relocation.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/vm/vm.h"

// The region of the VM that an object's global bit names.
inline ScratchRegion* ScratchRegionFor(const PSObject& o) {
  VMRecord* vm = (o.tag & kTagGlobal) ? g_globalVM : g_localVM;
  return vm ? ScratchOf(vm) : nullptr;
}
inline bool InScratchRegion(const ScratchRegion* r, Ref v) { return r && v >= r->start && v < r->end; }

// Stack accounting of scratch references (pushed, popped).
inline void CountScratchPush(PSObject& o) {
  if (!(o.tag & kTagScratch)) return;
  ScratchRegion* r = ScratchRegionFor(o);
  if (InScratchRegion(r, o.value))
    ++r->count;
  else
    o.tag &= ~kTagScratch;
}
inline void CountScratchPop(PSObject& o) {
  if (!(o.tag & kTagScratch)) return;
  ScratchRegion* r = ScratchRegionFor(o);
  if (InScratchRegion(r, o.value) && r->count > 0)
    --r->count;
  else
    o.tag &= ~kTagScratch;
}

// Resets the allocation VM's region when no reference or lock holds it.
void ResetScratchRegionIfFree();
// Nested executions lock both regions.
void LockScratchRegions(int32_t delta);
// Makes the region that obj (and second, when given) point into ordinary VM,
// by copying it into a gap or in place; repoints the objects. Objects
// without the scratch mark have nothing to make lasting.
void PersistScratchRegionMarked(PSObject* obj, PSObject* second);
inline void PersistScratchRegion(PSObject* obj, PSObject* second) {
  if ((obj && (obj->tag & kTagScratch)) || (second && (second->tag & kTagScratch)))
    PersistScratchRegionMarked(obj, second);
}
// Empties the allocation VM's region in place.
void EndScratchRegion(VMRecord* vm);

// The stack package's enumeration of scratch references: from the slot after
// `previous` (or the top when null) downward, the next object of the stack
// whose scratch bit is set and whose value lies in the region; null when none.
enum class ScratchStackKind : uint8_t { Operand = 0, Exec = 1 };
using ScratchStackScanner = PSObject* (*)(const ScratchRegion* region, ScratchStackKind stack, PSObject* previous);
void SetScratchStackScanner(ScratchStackScanner scanner);
