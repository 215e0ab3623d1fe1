// The garbage collector: marking from registered roots, the bitmap sweep and collection requests.
#include "interp/vm/gc.h"

#include <cstring>
#include <initializer_list>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/fatalids.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/vm/bitmap.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

// --- procedure lists --------------------------------------------------------------

struct ProcNode {
  ProcNode* next;
  GCProc proc;
  void* data;
};
ProcNode* g_markProcs = nullptr;
ProcNode* g_rootProcs = nullptr;
ProcNode* g_endProcs = nullptr;

GCPackedSizeProc g_packedSize = nullptr;
// Marking procedures of what file objects' streams keep (filter and eexec sources).
constexpr int32_t kMaxStreamMarkProcs = 4;
// Filled from the front by AddGCStreamMarkProc; a null slot is still free.
GCStreamMarkProc g_streamMarks[kMaxStreamMarkProcs] = {};
GCGStateMarkProc g_gstateMark = nullptr;
GCContextHooks g_hooks = {};
bool g_hooksSet = false;
int32_t g_everyPoll = 0;
// When set, scanning also reports where it met pointers, and a global collection starts from the
// image root alone and leaves the local VMs out.
GCWalker* g_walker = nullptr;  // the image writer's walk, while it runs

// Puts the node at the head, so the procedures of a list run newest first. Duplicates are not
// looked for: a procedure registered twice is called twice.
void AddProc(ProcNode** list, GCProc proc, void* data) {
  auto* n = static_cast<ProcNode*>(VMAllocOrLimit(1, sizeof(ProcNode)));
  n->proc = proc;
  n->data = data;
  n->next = *list;
  *list = n;
}

void CallProcs(ProcNode* list, GCState* state) {
  for (ProcNode* n = list; n; n = n->next) n->proc(n->data, state);
}

// Fails before marking starts if a hook is missing, so the collections can call all six without
// checks.
const GCContextHooks& Hooks() {
  if (!g_hooksSet || !g_hooks.localPhase || !g_hooks.globalPhase || !g_hooks.currentContext ||
      !g_hooks.switchToContext || !g_hooks.nextContextOfVM || !g_hooks.nextVM)
    FatalSystemError(kFatalGCHooks);
  return g_hooks;
}

// --- mark stacks -------------------------------------------------------------------

constexpr uint32_t kChunkSlots = 49;
// A link of the mark stack, which holds the objects still to be scanned. A header of 16 bytes and
// 49 objects of 8 bytes make the 408 bytes for which the pool is created.
struct MarkChunk {
  Ref next;
  uint32_t origin;  // 1 pool, 2 allocator
  uint32_t count;
  uint32_t pad;
  PSObject slots[kChunkSlots];
};
static_assert(sizeof(MarkChunk) == 408);

RecordPool* g_chunkPool = nullptr;

// Answers 0 to whatever the chunk pool asks. Chunks are linked by address through next and the
// state's stack field, so they must stay where they are.
int32_t RefuseMoves(int32_t, void*, void*, void*) { return 0; }

// Tries the pool first, then the default allocator, and notes in origin which one served, so that
// FreeChunk gives the chunk back to the same one. If both fail the error is fatal, because marking
// cannot go on with objects left out.
MarkChunk* NewChunk() {
  MarkChunk* c = nullptr;
  if (g_chunkPool) c = static_cast<MarkChunk*>(g_chunkPool->ops->TryAlloc(g_chunkPool));
  uint32_t origin = 1;
  if (!c) {
    Allocator* a = DefaultAllocator();
    c = a ? static_cast<MarkChunk*>(a->ops->Alloc(a, sizeof(MarkChunk))) : nullptr;
    origin = 2;
  }
  if (!c) FatalSystemError(kFatalGCChunk);
  c->next = 0;
  c->origin = origin;
  c->count = 0;
  return c;
}

void FreeChunk(MarkChunk* c) {
  if (c->origin == 1) {
    g_chunkPool->ops->Free(g_chunkPool, c);
  } else {
    Allocator* a = DefaultAllocator();
    a->ops->Free(a, c);
  }
}

// A full top chunk gets a new one in front of it. The scanners push what they find instead of
// calling one another, so deeply nested objects use up chunks and not the native stack.
void Push(GCState* st, const PSObject& o) {
  MarkChunk* c = RefTo<MarkChunk>(st->stack);
  if (!c || c->count == kChunkSlots) {
    MarkChunk* n = NewChunk();
    n->next = st->stack;
    st->stack = PtrToRef(n);
    c = n;
  }
  c->slots[c->count++] = o;
}

// An emptied chunk stays on top until the next call finds it empty, so a pop followed by a push
// reuses it. By the time false is returned all chunks have been freed.
bool Pop(GCState* st, PSObject* out) {
  for (;;) {
    MarkChunk* c = RefTo<MarkChunk>(st->stack);
    if (!c) return false;
    if (c->count > 0) {
      *out = c->slots[--c->count];
      return true;
    }
    st->stack = c->next;
    FreeChunk(c);
  }
}

void FreeStack(GCState* st) {
  PSObject o;
  while (Pop(st, &o)) {
  }
}

// --- state helpers -----------------------------------------------------------------

inline VMRecord* StateVM(const GCState* st) { return RefTo<VMRecord>(st->vm); }
// The state hangs on the VM's own statistics, so a global collection can hold the global state and
// a local one at the same time.
inline GCState* StateOf(VMRecord* vm) { return RefTo<GCState>(StatsOf(vm)->gcState); }
// The sense is the bit value that means marked in the VM's current collection. FinishVM flips it,
// so marks need no clearing: with sense 1 a live dictionary ends with its bit at 1, which reads as
// unmarked once the sense is 0.
inline uint32_t SenseOf(const VMRecord* vm) { return (vm->flags & kVMMarkSense) ? 1u : 0u; }
inline uint32_t Sense(const GCState* st) { return SenseOf(StateVM(st)); }
inline bool TracesNames(const GCState* st) { return st->kind != kGCLocal; }
// The root record is expected at the very start of the VM's first segment; a VM without segments
// has none.
inline VMRootRecord* RootOfVM(VMRecord* vm) {
  return vm && vm->first ? RefTo<VMRootRecord>(SegmentOf(vm->first)->start) : nullptr;
}

inline void Report(Ref location) {
  if (g_walker && location) g_walker->pointer(g_walker, location);
}
// Whether an object's value word is a VM address (the image writer relocates
// it); objects that no image may hold are refused.
bool HoldsPointer(const PSObject& o) {
  switch (ObjType(o)) {
    case PSObjectType::String:
    case PSObjectType::File:
    case PSObjectType::Array:
    case PSObjectType::PackedArray:
    case PSObjectType::Name:
    case PSObjectType::Operator:
      return o.value != 0;
    case PSObjectType::Dictionary:
      return !IsIndexedDict(o) && o.value != 0;
    case PSObjectType::Extended: {
      ExtSubtype s = ObjSubtype(o);
      if (s == ExtSubtype::Mark || s == ExtSubtype::Save) return false;
      if (s == ExtSubtype::OpSetNames || s == ExtSubtype::Computed) return o.value != 0;
      // If refuse returns, the object is treated as holding no pointer.
      if (g_walker) g_walker->refuse(g_walker, o);
      return false;
    }
    case PSObjectType::FontId:
      if (g_walker) g_walker->refuse(g_walker, o);
      return false;
    default:
      return false;
  }
}

inline void ReportObject(PSObject* slot) {
  if (g_walker && HoldsPointer(*slot)) Report(PtrToRef(&slot->value));
}

// Which objects refer to VM: always, only in a global collection, never.
enum class Traced : uint8_t { Never, Always, Global };
Traced TraceClass(const PSObject& o) {
  switch (ObjType(o)) {
    case PSObjectType::String:
    case PSObjectType::File:
    case PSObjectType::Dictionary:
    case PSObjectType::Array:
    case PSObjectType::PackedArray:
      return Traced::Always;
    case PSObjectType::Name:
    case PSObjectType::Operator:
      // These lead to name records, which lie in the global VM, so a local collection has nothing
      // to mark for them.
      return Traced::Global;
    case PSObjectType::Extended:
      switch (ObjSubtype(o)) {
        case ExtSubtype::GState:
        case ExtSubtype::Condition:
        case ExtSubtype::Lock:
        case ExtSubtype::Computed:
          return Traced::Always;
        case ExtSubtype::OpSetNames:
          return Traced::Global;
        default:
          return Traced::Never;
      }
    default:
      return Traced::Never;
  }
}

void MarkIn(VMRecord* vm, Ref address, uint32_t length) { VMMarkBytes(vm, address, length); }

// Marks a name record (28 bytes) and its text in the global VM.
void MarkNameRecord(Ref rec) {
  if (!rec || !g_globalVM) return;
  auto* n = RefTo<NameRecord>(rec);
  uint32_t sense = SenseOf(g_globalVM);
  // A record already at the current sense has had its text marked too. The cached slot and
  // dictionary are not followed, so a name's cache keeps nothing alive.
  if (((n->idWord >> 24) & 1) == sense) return;
  n->idWord = (n->idWord & ~(1u << 24)) | (sense << 24);
  MarkIn(g_globalVM, rec, sizeof(NameRecord));
  if (NameLength(n) && n->text) MarkIn(g_globalVM, n->text, NameLength(n));
}

// Marks and pushes every object of a run of slots (array elements or dictionary slots).
void ScanSlots(GCState* st, PSObject* slots, uint32_t count) {
  uint32_t sense = Sense(st);
  for (uint32_t i = 0; i < count; ++i) {
    PSObject& o = slots[i];
    ReportObject(&o);
    // The slot's mark is set whatever GCMarkObject then decides about its value. ScanArray relies
    // on these marks where a segment has no bitmap.
    o.tag = (o.tag & ~kTagGCMark) | (sense ? kTagGCMark : 0);
    GCMarkObject(st, o);
  }
}

void ScanDict(GCState* st, Ref header) {
  auto* d = RefTo<DictRecord>(header);
  uint32_t sense = Sense(st);
  if (((d->flags & kDictMark) ? 1u : 0u) == sense) return;
  // Set before the slots are scanned, so a dictionary that contains itself is pushed again but
  // returns at the test above.
  d->flags = (d->flags & ~kDictMark) | (sense ? kDictMark : 0);
  VMRecord* vm = StateVM(st);
  MarkIn(vm, header, sizeof(DictRecord));
  Report(header + offsetof(DictRecord, slotsBegin));
  Report(header + offsetof(DictRecord, slotsEnd));
  if (!d->tableSize) return;
  MarkIn(vm, d->slotsBegin, d->tableSize * sizeof(DictSlot));
  // Key and value are separate objects: a table of 5 slots takes 80 bytes and gives 10 objects to
  // scan.
  ScanSlots(st, RefTo<PSObject>(d->slotsBegin), d->tableSize * 2);
}

// An element takes 8 bytes, as much as a bitmap unit, so the bitmap can tell whether the array was
// done. If only a part was scanned before, through a shorter array over the same slots, the whole
// is scanned again; this repeats some pushes but ends, since the next visit finds all units
// marked.
void ScanArray(GCState* st, const PSObject& a) {
  uint32_t n = ObjLength(a);
  if (!n || !a.value) return;
  VMRecord* vm = StateVM(st);
  VMSegment* seg = FindSegment(vm, a.value);
  // An array whose slots are all marked was scanned already (this breaks cycles).
  if (seg && SegmentHasBitmap(seg) && VMBytesMarked(vm, a.value, n * 8)) return;
  MarkIn(vm, a.value, n * 8);
  PSObject* e = RefTo<PSObject>(a.value);
  // Without a bitmap VMBytesMarked is true from the start and proves nothing, so the marks in the
  // element tags break the cycles here. Elements already at the current sense are passed over.
  if (seg && !SegmentHasBitmap(seg)) {
    uint32_t sense = Sense(st);
    for (uint32_t i = 0; i < n; ++i) {
      if (((e[i].tag & kTagGCMark) ? 1u : 0u) == sense) continue;
      ReportObject(&e[i]);
      e[i].tag = (e[i].tag & ~kTagGCMark) | (sense ? kTagGCMark : 0);
      GCMarkObject(st, e[i]);
    }
    return;
  }
  ScanSlots(st, e, n);
}

void ScanRecord(GCState* st, const PSObject& o) {
  auto* h = RefTo<uint32_t>(o.value);
  uint32_t sense = Sense(st);
  // The first word of the record holds its mark bit next to what RecordSize and RecordKind read,
  // so only that one bit may change.
  if (((*h & kRecordMarkBit) ? 1u : 0u) == sense) return;
  *h = (*h & ~kRecordMarkBit) | (sense ? kRecordMarkBit : 0);
  MarkIn(StateVM(st), o.value, RecordSize(*h));
  switch (ObjSubtype(o)) {
    case ExtSubtype::GState:
      if (!g_gstateMark) FatalSystemError(kFatalGCHooks);
      g_gstateMark(o.value, st);
      break;
    case ExtSubtype::OpSetNames: {
      auto* na = RefTo<NameArrayRecord>(o.value);
      for (uint32_t i = 0; i < na->count; ++i) {
        Report(o.value + offsetof(NameArrayRecord, names) + 4 * i);
        MarkNameRecord(na->names[i]);
      }
      break;
    }
    // Conditions, locks and computed records have just their own bytes marked; nothing inside them
    // is followed.
    default:
      break;
  }
}

// The mark is bit 25 of the node's third word. It is tested and set before the stream procedures
// run, so they are called once per node in a collection, and streams that lead back to their own
// file do not loop.
void ScanFile(GCState* st, const PSObject& o) {
  auto* w = RefTo<uint32_t>(o.value);
  uint32_t sense = Sense(st);
  if (((w[2] >> 25) & 1) == sense) return;
  w[2] = (w[2] & ~(1u << 25)) | (sense << 25);
  MarkIn(StateVM(st), o.value, kFileNodeSize);
  Report(o.value);
  if (g_walker && w[1]) g_walker->refuse(g_walker, o);
  for (GCStreamMarkProc mark : g_streamMarks)
    if (mark) mark(o, st);
}

// Runs until the stack is empty, while the scanners push more onto it. Strings and packed arrays
// have no test for an earlier visit; reaching one twice marks the same units again. A type that
// GCMarkObject would not have pushed is fatal, as it means that the stack is damaged.
void Drain(GCState* st) {
  PSObject o;
  while (Pop(st, &o)) {
    switch (ObjType(o)) {
      case PSObjectType::String:
        MarkIn(StateVM(st), o.value, ObjLength(o));
        break;
      case PSObjectType::Name:
      case PSObjectType::Operator:
        MarkNameRecord(o.value);
        break;
      case PSObjectType::File:
        ScanFile(st, o);
        break;
      case PSObjectType::Dictionary:
        ScanDict(st, o.value);
        break;
      case PSObjectType::Array:
        ScanArray(st, o);
        break;
      case PSObjectType::PackedArray: {
        if (!g_packedSize) FatalSystemError(kFatalGCHooks);
        // The procedure gets the state along with the object and returns the length in bytes.
        // IsGarbage passes a null state when it wants the length alone.
        uint32_t n = g_packedSize(o, st);
        MarkIn(StateVM(st), o.value, n);
        break;
      }
      case PSObjectType::Extended:
        switch (ObjSubtype(o)) {
          case ExtSubtype::GState:
          case ExtSubtype::Condition:
          case ExtSubtype::Lock:
          case ExtSubtype::Computed:
          case ExtSubtype::OpSetNames:
            ScanRecord(st, o);
            break;
          default:
            FatalSystemError(kFatalGCObject);
        }
        break;
      default:
        FatalSystemError(kFatalGCObject);
    }
  }
}

// --- the VM package's roots ------------------------------------------------------------

// A 16-byte slot table held outside the objects that reach it (a header undo's copy).
void MarkSlotTable(GCState* st, Ref slots, uint32_t count) {
  if (!slots || !count) return;
  // The table may lie in either VM. A local collection leaves a global table alone, because the
  // global bitmaps are not being rebuilt then.
  VMRecord* vm = FindSegment(StateVM(st), slots) ? StateVM(st) : g_globalVM;
  if (vm != StateVM(st) && st->kind == kGCLocal) return;
  MarkIn(vm, slots, count * sizeof(DictSlot));
  auto* o = RefTo<PSObject>(slots);
  for (uint32_t i = 0; i < 2 * count; ++i) GCMarkObject(st, o[i]);
}

// Marks a save record with its undo records and what they would put back.
void MarkSaveRecord(GCState* st, VMRecord* vm, Ref r) {
  auto* sr = RefTo<SaveRecord>(r);
  MarkIn(vm, r, sizeof(SaveRecord));
  for (Ref u = sr->objectUndo; u; u = RefTo<ObjectUndo>(u)->next) {
    auto* ou = RefTo<ObjectUndo>(u);
    MarkIn(vm, u, sizeof(ObjectUndo));
    // The old value may be reachable from nowhere else, yet the undo needs it.
    GCMarkObject(st, PSObject{ou->oldTag, ou->oldValue});
  }
  for (Ref u = sr->headerUndo; u; u = RefTo<DictHeaderUndo>(u)->next) {
    auto* hu = RefTo<DictHeaderUndo>(u);
    MarkIn(vm, u, sizeof(DictHeaderUndo));
    DictRecord old;
    std::memcpy(&old, hu->copy, sizeof old);
    // The dictionary may have a different table by now, so the old one is found through the copied
    // header and not through the dictionary.
    MarkSlotTable(st, old.slotsBegin, old.tableSize);
  }
  for (Ref u = sr->recordUndo; u; u = RefTo<RecordUndo>(u)->next) {
    auto* ru = RefTo<RecordUndo>(u);
    Ref copy = u + sizeof(RecordUndo);
    uint32_t header = *RefTo<uint32_t>(copy);
    // The copied record follows its undo record directly, so one range covers both. Its size comes
    // from the copy's own header, not from the record as it is now.
    MarkIn(vm, u, sizeof(RecordUndo) + RecordSize(header));
    if (RecordKind(header) == static_cast<uint8_t>(ExtSubtype::GState) && g_gstateMark) g_gstateMark(copy, st);
    if (RecordKind(header) == static_cast<uint8_t>(ExtSubtype::OpSetNames) && TracesNames(st)) {
      auto* na = RefTo<NameArrayRecord>(copy);
      for (uint32_t i = 0; i < na->count; ++i) MarkNameRecord(na->names[i]);
    }
    (void)ru;
  }
}

// Per context: the local root record, its dictionary tables, the user-name
// table and the save records.
void MarkLocalRoots(void*, GCState* st) {
  VMRecord* vm = StateVM(st);
  VMRootRecord* root = RootOfVM(vm);
  if (!root) return;
  MarkIn(vm, PtrToRef(root), sizeof(VMRootRecord));
  GCMarkObject(st, root->localDictTable);
  GCMarkObject(st, root->globalDictTable);
  if (TracesNames(st)) GCMarkObject(st, g_userNameTable);
  for (Ref r = root->newestSave; r; r = RefTo<SaveRecord>(r)->previous) MarkSaveRecord(st, vm, r);
  if (root->globalSave && st->kind == kGCLocalInGlobal) {
    // The record goes through the global state, so its global objects land on the stack that
    // GlobalCollection drains last; GCMarkObject drops local ones for that state. A purely local
    // collection has no global state to use and skips this.
    GCState* g = RefTo<GCState>(st->globalState);
    MarkSaveRecord(g, g_globalVM, root->globalSave);
  }
}

// Once per global collection: the image root with everything it names.
void MarkImageRoot(void*, GCState* st) {
  VMRootRecord* root = g_globalRoot;
  if (!root) return;
  Ref r = PtrToRef(root);
  MarkIn(g_globalVM, r, sizeof(VMRootRecord));
  for (Ref f : {r + uint32_t(offsetof(VMRootRecord, trackedList)), r + uint32_t(offsetof(VMRootRecord, spaceRecord)),
                r + uint32_t(offsetof(VMRootRecord, newestSave)), r + uint32_t(offsetof(VMRootRecord, globalSave)),
                r + uint32_t(offsetof(VMRootRecord, nameTable)), r + uint32_t(offsetof(VMRootRecord, fileNodeList))})
    if (*RefTo<Ref>(f)) Report(f);
  // The walker is told the address of the value word inside the root, so these must be pointers to
  // the fields and not copies of the objects.
  for (PSObject* o : {&root->globalDictTable, &root->localDictTable, &root->packageRoots, &root->opSetNameArrays,
                      &root->opSetCodes, &root->systemDict, &root->internalDict, &root->systemNameTable}) {
    ReportObject(o);
    GCMarkObject(st, *o);
  }
  if (root->nameTable) {
    auto* t = RefTo<NameTable>(root->nameTable);
    // A count word is followed by one link per bucket: 256 buckets take 1028 bytes. Without a
    // walker the chains are not followed, so being in the table does not keep a name alive.
    MarkIn(g_globalVM, root->nameTable, 4 + 4 * t->count);
    if (g_walker) {
      // The image keeps every name: each record and link is reported.
      for (uint32_t b = 0; b < t->count; ++b) {
        Ref link = root->nameTable + 4 + 4 * b;
        // Goes from link to link and not from record to record, because the walker needs the place
        // that holds each pointer. The zero link at the end of a chain is not reported.
        while (*RefTo<Ref>(link)) {
          Report(link);
          Ref n = *RefTo<Ref>(link);
          auto* rec = RefTo<NameRecord>(n);
          MarkNameRecord(n);
          Report(n + offsetof(NameRecord, text));
          Report(n + offsetof(NameRecord, cachedSlot));
          Report(n + offsetof(NameRecord, cachedDict));
          link = PtrToRef(&rec->next);
        }
      }
    }
  }
}

// Newest save point that lies in a segment (collections never drop it).
VMRootRecord* g_shrinkRoot = nullptr;
// Several saves can lie in one segment, and the highest wins: with saves at start + 64 and start +
// 200 the floor is start + 200. 0 says that the segment holds none.
Ref SaveFloor(VMSegment* s) {
  if (!g_shrinkRoot) return 0;
  Ref best = 0;
  for (Ref r = g_shrinkRoot->newestSave; r; r = RefTo<SaveRecord>(r)->previous) {
    Ref p = RefTo<SaveRecord>(r)->allocPtr;
    if (p >= s->start && p <= s->end && p > best) best = p;
  }
  return best;
}

// SaveFloor is handed a segment and nothing else, so the root reaches it through g_shrinkRoot for
// the length of this call. The global VM passes null and so gets a floor of 0 for its segments.
void Shrink(VMRecord* vm) {
  g_shrinkRoot = (vm->flags & kVMGlobal) ? nullptr : RootOfVM(vm);
  VMShrinkAfterMarking(vm, SaveFloor);
  g_shrinkRoot = nullptr;
}

// The next collection waits for the threshold or for as many new bytes as
// are in use now, whichever is more, so that each collection's marking is
// paid for by the allocation since the last one.
constexpr uint32_t kMaxPaceCredit = 0x40000000;
// FinishVM stores the credit as a negative count of allocated bytes. With a threshold of 100000
// and 300000 bytes in use the count starts at -200000, so 300000 new bytes bring it to the
// threshold. With 50000 in use the credit is 0 and the threshold alone decides.
int32_t PaceCredit(VMRecord* vm) {
  int32_t threshold = StatsOf(vm)->threshold;
  // A negative threshold belongs to collecting at every poll, which a credit would put off.
  if (threshold < 0) return 0;
  uint32_t used = 0, total = 0;
  VMUsage(vm, &used, &total);
  // The cap keeps the difference within int32_t, so that it can also be negated.
  if (used > kMaxPaceCredit) used = kMaxPaceCredit;
  return used > uint32_t(threshold) ? static_cast<int32_t>(used - uint32_t(threshold)) : 0;
}

// After a collection of a VM: events, the sense flips, the tops drop, the request ends.
void FinishVM(VMRecord* vm, GCState* st) {
  // Must come before the flip: IsGarbage compares marks with the sense of this collection, and
  // once it is flipped the objects just marked would read as garbage.
  CallProcs(g_endProcs, st);
  vm->flags ^= kVMMarkSense;
  Shrink(vm);
  VMKeepSpare(vm);
  // Worked out after the shrink, so that the credit follows from what the collection has left in
  // use.
  StatsOf(vm)->allocated = -PaceCredit(vm);
  vm->flags &= ~kVMCollectRequest;
  // The collection-at-every-poll mode: any allocation asks for the next one.
  if ((g_everyPoll == 1 && vm == g_localVM) || g_everyPoll == 2) StatsOf(vm)->threshold = -1;
}

Ref NewestSavePoint(VMRecord* vm) {
  VMRootRecord* root = RootOfVM(vm);
  if (!root || (vm->flags & kVMGlobal) || !root->newestSave) return 0;
  return RefTo<SaveRecord>(root->newestSave)->allocPtr;
}

// Marks one local VM: every context that shares it calls the mark procedures.
void MarkLocalVM(VMRecord* vm, uint32_t kind, GCState* global) {
  const GCContextHooks& h = Hooks();
  GCState* st = StateOf(vm);
  st->kind = kind;
  st->vm = PtrToRef(vm);
  st->stack = 0;
  // Null for a local collection, where GCMarkObject drops global objects before it would read this
  // field.
  st->globalState = PtrToRef(global);
  // Within a global collection globalPhase already surrounds the work on all VMs, so the local
  // hook stays quiet.
  if (kind == kGCLocal) h.localPhase(true);
  VMBeginMarking(vm);
  uint32_t current = h.currentContext();
  for (uint32_t id = h.nextContextOfVM(vm, 0); id != kGCNoContext; id = h.nextContextOfVM(vm, id)) {
    // The mark procedures take their roots from the current context, such as its user-name table,
    // so each context must be switched to before they are called.
    if (id != h.currentContext()) h.switchToContext(id);
    CallProcs(g_markProcs, st);
  }
  // Put back before draining. The contexts have all pushed onto the one stack of this VM, so a
  // single drain serves them together.
  if (h.currentContext() != current) h.switchToContext(current);
  Drain(st);
  // Needs the finished bitmap, so it follows Drain; VMBeginMarking had left the cursors at the
  // start of their bitmaps.
  VMResetSearchCursors(vm, NewestSavePoint(vm));
  FreeStack(st);
  if (kind == kGCLocal) h.localPhase(false);
}

// --- single-context hooks ----------------------------------------------------------------

void NoPhase(bool) {}
uint32_t OneContext() { return 1; }
void SwitchNowhere(uint32_t) {}
// The walk starts with 0 and the one id is 1, so the second call ends it. Without a statics block
// there is no context, which makes GlobalCollection back out.
uint32_t OnlyContextOf(VMRecord* vm, uint32_t after) {
  return after == 0 && vm && vm == g_localVM && CurrentStaticsBlock() ? 1 : kGCNoContext;
}
VMRecord* OnlyLocalVM(VMRecord* after) { return after ? nullptr : g_localVM; }
const GCContextHooks kSingleContextHooks = {NoPhase, NoPhase, OneContext, SwitchNowhere, OnlyContextOf, OnlyLocalVM};

void GlobalCollection() {
  const GCContextHooks& h = Hooks();
  for (VMRecord* vm = h.nextVM(nullptr); vm; vm = h.nextVM(vm))
    if (h.nextContextOfVM(vm, 0) == kGCNoContext) return;  // the request stays
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    h.globalPhase(true);
    EndScratchRegion(g_globalVM);
    VMReleaseSpare(g_globalVM);
    GCState* g = StateOf(g_globalVM);
    g->kind = kGCGlobal;
    g->vm = PtrToRef(g_globalVM);
    g->stack = 0;
    g->globalState = PtrToRef(g);
    VMBeginMarking(g_globalVM);
    // An image holds what its root reaches; native roots do not belong in it.
    if (g_walker)
      MarkImageRoot(nullptr, g);
    else
      CallProcs(g_rootProcs, g);
    if (!g_walker) {
      // Local VMs come first, because what they hold in the global VM gathers on g's stack. Each
      // is finished while that stack still waits, so the global marks are complete only when the
      // end procedures run for g itself.
      for (VMRecord* vm = h.nextVM(nullptr); vm; vm = h.nextVM(vm)) {
        EndScratchRegion(vm);
        VMReleaseSpare(vm);
        MarkLocalVM(vm, kGCLocalInGlobal, g);
        FinishVM(vm, StateOf(vm));
      }
    }
    // One drain is enough: scanning global objects never adds work to a local VM, since
    // GCMarkObject drops local objects for this state.
    Drain(g);
    FreeStack(g);
    FinishVM(g_globalVM, g);
    PageArbiter()->PurgeAndCompact(PageArbiter());
    h.globalPhase(false);
  });
  // A collection that stops halfway leaves cleared bitmaps and a mix of old and new marks, so
  // there is no state to go on from.
  if (!ok) FatalSystemError(kFatalGCFailed);
}

}  // namespace

// --- registration ---------------------------------------------------------------------------

void RegisterGCMarkProc(GCProc proc, void* data) { AddProc(&g_markProcs, proc, data); }
void RegisterGCRootProc(GCProc proc, void* data) { AddProc(&g_rootProcs, proc, data); }
void RegisterGCEndProc(GCProc proc, void* data) { AddProc(&g_endProcs, proc, data); }

void SetGCPackedSizeProc(GCPackedSizeProc proc) { g_packedSize = proc; }
// Adding the same procedure again changes nothing; a fifth different one is fatal.
void AddGCStreamMarkProc(GCStreamMarkProc proc) {
  for (GCStreamMarkProc& slot : g_streamMarks) {
    if (slot == proc) return;
    if (!slot) {
      slot = proc;
      return;
    }
  }
  FatalSystemError(kFatalStreamMarkProcs);
}
void SetGCGStateMarkProc(GCGStateMarkProc proc) { g_gstateMark = proc; }

// Copies the structure, so the caller need not keep it. Null takes the hooks away, and a
// collection started after that fails in Hooks.
void SetGCContextHooks(const GCContextHooks* hooks) {
  g_hooks = hooks ? *hooks : GCContextHooks{};
  g_hooksSet = hooks != nullptr;
}

void SetSingleContextGCHooks() { SetGCContextHooks(&kSingleContextHooks); }

// --- marking --------------------------------------------------------------------------------

void GCMarkObject(GCState* st, const PSObject& o) {
  Traced t = TraceClass(o);
  if (t == Traced::Never || (t == Traced::Global && !TracesNames(st))) return;
  if (!o.value || (ObjType(o) == PSObjectType::Dictionary && IsIndexedDict(o))) return;
  // An object goes to the stack of the VM it lives in. A local collection drops global objects, a
  // global one drops local objects, and a local VM marked within a global collection passes global
  // objects on to the global state.
  if (IsGlobalObj(o)) {
    if (st->kind == kGCLocal) return;
    Push(st->kind == kGCGlobal ? st : RefTo<GCState>(st->globalState), o);
  } else {
    if (st->kind == kGCGlobal) return;
    Push(st, o);
  }
}

// Takes the place of the value word separately, for callers whose object is a copy: the copy's own
// address would mean nothing to the walker.
void GCMarkObjectAt(GCState* st, const PSObject& o, Ref valueWord) {
  if (g_walker && HoldsPointer(o)) Report(valueWord);
  GCMarkObject(st, o);
}

void MarkBytes(GCState* st, Ref address, uint32_t length) { VMMarkBytes(StateVM(st), address, length); }

// Gives the kind itself, so a caller can also tell a local VM marked within a global collection
// from the global VM.
uint32_t GCCollectingGlobal(const GCState* st) { return st->kind; }

VMRecord* GCStateVM(const GCState* st) { return StateVM(st); }

// Useful between the end of marking and the flip in FinishVM, which is when the end procedures
// run. Earlier, objects not yet reached would look like garbage.
bool IsGarbage(const PSObject& o, const GCState* st) {
  if (!o.value) return false;
  bool global = IsGlobalObj(o);
  VMRecord* vm = global ? g_globalVM : StateVM(st);
  if (!vm) return false;
  if (ObjType(o) == PSObjectType::Name || ObjType(o) == PSObjectType::Operator)
    return IsNameUnmarked(o.value, st);
  if (ObjType(o) == PSObjectType::Dictionary && IsIndexedDict(o)) return false;
  VMSegment* seg = FindSegment(vm, o.value);
  // Objects outside the VM or in a segment without a bitmap count as live.
  if (!seg || !SegmentHasBitmap(seg)) return false;
  uint32_t sense = SenseOf(vm);
  switch (ObjType(o)) {
    case PSObjectType::String:
    case PSObjectType::Array:
      // One unmarked unit is enough to make the object garbage. The test can err towards live: a
      // dead string of 3 bytes that shares its unit with a live one reads as marked. An empty
      // string is never garbage.
      return !VMBytesMarked(vm, o.value, ObjType(o) == PSObjectType::Array ? ObjLength(o) * 8u : ObjLength(o));
    case PSObjectType::PackedArray:
      return !VMBytesMarked(vm, o.value, g_packedSize ? g_packedSize(o, nullptr) : 1);
    case PSObjectType::File:
      return ((RefTo<uint32_t>(o.value)[2] >> 25) & 1) != sense;
    case PSObjectType::Dictionary:
      return ((RefTo<DictRecord>(o.value)->flags & kDictMark) ? 1u : 0u) != sense;
    case PSObjectType::Extended:
      if (TraceClass(o) == Traced::Never) return false;
      return ((*RefTo<uint32_t>(o.value) & kRecordMarkBit) ? 1u : 0u) != sense;
    default:
      return false;
  }
}

bool IsNameUnmarked(Ref rec, const GCState*) {
  if (!rec || !g_globalVM) return false;
  VMSegment* seg = FindSegment(g_globalVM, rec);
  if (!seg || !SegmentHasBitmap(seg)) return false;
  return ((RefTo<NameRecord>(rec)->idWord >> 24) & 1) != SenseOf(g_globalVM);
}

// For holders that keep a name's index instead of an object. The lookup is skipped in a local
// collection, which would not mark the record anyway.
void MarkNameByIndex(uint32_t index, bool packed, GCState* st) {
  if (!TracesNames(st)) return;
  PSObject o;
  if (packed)
    OperatorObjectByIndex(index, &o);
  else
    FindNameByIdentifier(index, &o);
  MarkNameRecord(o.value);
}

// --- collections -----------------------------------------------------------------------------

void CollectLocal(VMRecord* vm) {
  if (!vm) return;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    EndScratchRegion(vm);
    VMReleaseSpare(vm);
    // The global VM is not marked here, but its spare is given up for the length of the collection
    // as well, and the last step of the block pairs with this one.
    if (g_globalVM) VMReleaseSpare(g_globalVM);
    MarkLocalVM(vm, kGCLocal, nullptr);
    FinishVM(vm, StateOf(vm));
    if (g_globalVM) VMKeepSpare(g_globalVM);
  });
  if (!ok) FatalSystemError(kFatalGCFailed);
}

void CollectGlobal() {
  if (!g_globalVM) return;
  GlobalCollection();
}

void CollectGlobalForImage(GCWalker* walker) {
  g_walker = walker;
  HandlerFrame f;
  bool ok = RunProtected(f, [] { GlobalCollection(); });
  // Cleared before the error is passed on, or the next collection would still run as an image
  // walk.
  g_walker = nullptr;
  if (!ok) Reraise(f);
}

bool CollectionDue() {
  return (g_globalVM && (g_globalVM->flags & kVMCollectRequest)) || (g_localVM && (g_localVM->flags & kVMCollectRequest));
}

void RunDueCollections() {
  // The global request is looked at first because a global collection also finishes the local VMs
  // and ends their requests.
  if ((g_globalVM && (g_globalVM->flags & kVMCollectRequest)) || g_everyPoll == 2)
    CollectGlobal();
  else if (g_localVM && (g_localVM->flags & kVMCollectRequest))
    CollectLocal(g_localVM);
}

void SetCollectAtEveryPoll(int32_t mode) {
  // Modes other than 1 and 2 turn it off. The loop below runs for each mode, so a change from 2 to
  // 1 also gives the global VM its default threshold back.
  g_everyPoll = mode == 1 || mode == 2 ? mode : 0;
  // Off: the thresholds the mode lowered (no parameter goes below 8192) are the default again.
  for (VMRecord* vm : {g_localVM, g_globalVM})
    if (vm && StatsOf(vm)->threshold < 0) StatsOf(vm)->threshold = kVMDefaultThreshold;
  if (g_everyPoll == 2 && g_globalVM) StatsOf(g_globalVM)->threshold = -1;
  VMRecord* vm = g_everyPoll == 1 ? g_localVM : g_everyPoll == 2 ? g_globalVM : nullptr;
  if (vm) {
    if (g_localVM) StatsOf(g_localVM)->threshold = -1;
    // Asks for the first collection at once, without waiting for an allocation to pass the lowered
    // threshold.
    vm->flags |= kVMCollectRequest;
  }
}

int32_t CollectAtEveryPoll() { return g_everyPoll; }

void InitGC(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_markProcs = g_rootProcs = g_endProcs = nullptr;
    g_packedSize = nullptr;
    for (GCStreamMarkProc& slot : g_streamMarks) slot = nullptr;
    g_gstateMark = nullptr;
    g_hooks = {};
    g_hooksSet = false;
    g_walker = nullptr;
    SetCollectorProc(RunDueCollections);
    g_chunkPool = CreateVariableRecordPool(PageArbiter(), DefaultAllocator(), RefuseMoves, nullptr,
                                           sizeof(MarkChunk), kUnlimitedBlocks, 0, 0);
  } else if (reason == InitReason::RegisterOperators) {
    // Done in a later phase than the reset, which empties the lists. Since lists run newest first,
    // procedures registered after these two are called before them.
    RegisterGCMarkProc(MarkLocalRoots, nullptr);
    RegisterGCRootProc(MarkImageRoot, nullptr);
  }
}
