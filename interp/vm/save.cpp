// Save levels, undo-recording stores into VM, restore actions and VM events.
#include "interp/vm/save.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/fatalids.h"
#include "interp/names.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "interp/vm/gc.h"
#include "interp/vm/scratch.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

// Working copies of the two levels in the local root record, where 0 means that no save is open.
// Code that changes the root's levels has to bring these along, as RefreshSaveLevels does.
uint32_t g_localSaveLevel = 0;
uint32_t g_globalSaveLevel = 0;

namespace {

struct SaveStatics {
  VMRootRecord* root;
  RestoreAction* actions;
};
SaveStatics* g_saveStatics = nullptr;
// Newest first, with levels that never rise along the list: additions carry the current level and
// a restore removes those of the levels it drops. Both AddRestoreAction and RestoreTo stop early
// because of this order.
RestoreAction* g_restoreActions = nullptr;

VMNotifyRegistration* g_notifyProcs = nullptr;
// Indexed by KindOf. Bit n asks for the event with code n; 0x10 and 0x20 guard the calls before
// and after a record's contents change.
uint16_t g_kindFlags[kRecordKindCount];
RecordKindHandler g_kindHandlers[kRecordKindCount];
RestoreCheckProc g_restoreCheck = nullptr;
SaveLevelHook g_saveLevelHook = nullptr;

inline VMRecord* VMOf(bool global) { return global ? g_globalVM : g_localVM; }

// The mark bit that makes a slot look unmarked to the next collection. Its meaning turns with the
// VM's kVMMarkSense: with the flag clear an unmarked slot carries kTagGCMark, with it set the bit
// is 0.
inline uint32_t InvertedSenseBit(bool global) {
  VMRecord* vm = VMOf(global);
  if (!vm) vm = g_allocVM;
  return vm && !(vm->flags & kVMMarkSense) ? kTagGCMark : 0;
}

// Undo records live in the VM of the thing changed: a gap first, else the top.
Ref AllocUndo(uint32_t size, bool global) {
  Ref p = VMAllocGap(size, global);
  if (!p) p = VMAllocIn(size, global);
  return p;
}

// The save record that takes undo for a VM: null when no save is open there.
SaveRecord* UndoTarget(bool global) {
  if (global) return g_globalSaveLevel > 0 ? GlobalSaveRecord() : nullptr;
  return g_localSaveLevel > 0 ? CurrentSaveRecord() : nullptr;
}

// Pushes the slot's old tag and value on the newest save record's list. The old tag includes the
// old level stamp, so replaying the record brings that back as well. The record is linked last,
// after the allocation has succeeded. With no save open nothing is recorded.
[[gnu::noinline]] void RecordObjectUndo(PSObject* slot, bool global) {
  SaveRecord* sr = UndoTarget(global);
  if (!sr) return;
  Ref u = AllocUndo(sizeof(ObjectUndo), global);
  auto* rec = RefTo<ObjectUndo>(u);
  rec->slot = PtrToRef(slot);
  rec->oldTag = slot->tag;
  rec->oldValue = slot->value;
  rec->next = sr->objectUndo;
  sr->objectUndo = u;
}

// Stores obj into an 8-byte slot of a VM of the given kind, with undo and stamp.
[[gnu::always_inline]] inline void StoreSlot(PSObject* slot, const PSObject& obj, bool global) {
  // The stamp in a slot tells at which level it was last stored. At level 2 the first store into a
  // slot stamped 0 records undo and stamps it 2; a second store finds 2 and records nothing, since
  // the value from before the save is already kept.
  uint32_t level = LevelOfVM(global);
  if (ObjSaveLevel(*slot) != level) RecordObjectUndo(slot, global);
  PSObject o = obj;
  SetSaveLevel(o, level);
  // The mark bit that came with the source object is replaced, as it may follow the sense of
  // another VM.
  o.tag = (o.tag & ~kTagGCMark) | InvertedSenseBit(global);
  *slot = o;
}

// Word 5 of a dictionary header packs several fields: bit 0 is set for global VM, bits 9 to 12
// hold the save level and bits 16 to 23 are nonzero for an indexed dictionary.
inline bool DictHeaderGlobal(Ref header) { return RefTo<uint32_t>(header)[5] & 0x1; }
inline bool DictHeaderIndexed(Ref header) { return (RefTo<uint32_t>(header)[5] >> 16) & 0xFF; }

// Returns only for an indexed dictionary stored as a value, and then only if the global VM is the
// sole VM or the target is itself indexed. Anything else, a key above all, raises invalidaccess.
[[gnu::noinline]] void CheckLocalIntoGlobal(Ref header, const PSObject& o, bool isValue) {
  bool indexedDict = ObjType(o) == PSObjectType::Dictionary && IsIndexedDict(o);
  if (isValue && indexedDict &&
      ((g_globalVM && (g_globalVM->flags & kVMOnlyVM)) || DictHeaderIndexed(header)))
    return;
  RaiseInvalidAccess();
}

// A local object goes into a global dictionary only as an indexed dictionary value.
inline void CheckGlobalStore(Ref header, const PSObject& o, bool isValue) {
  if (DictHeaderGlobal(header) && !IsGlobalObj(o)) CheckLocalIntoGlobal(header, o, isValue);
}

// A VM's root record lies at the start of its first segment; a VM without segments has none.
inline VMRootRecord* RootOf(VMRecord* vm) {
  return vm && vm->first ? RefTo<VMRootRecord>(SegmentOf(vm->first)->start) : nullptr;
}

// Runs a client procedure; what it raises becomes the pending interrupt.
template <class Work>
void RunClient(Work&& work) {
  // An error must not unwind through a restore or a walk of the tracked list, which would be left
  // half done. The caller therefore carries on and the error surfaces later.
  HandlerFrame f;
  if (!RunProtected(f, work)) SetPendingInterrupt(MapErrorCode(f.code, ErrorNameSlot()));
}

// Has to run while the slot still holds the name: the name is read from it to find the record
// whose cached lookup may point here.
void ForgetCacheAt(Ref slot) {
  PSObject* o = RefTo<PSObject>(slot);
  if (ObjType(*o) != PSObjectType::Name) return;
  NameRecord* n = NameOf(*o);
  if (n->cachedSlot == slot) {
    n->cachedSlot = n->cachedDict = 0;
    n->cacheGen = 0;
  }
}

// Puts back what one save record's undo lists hold, in the VM that holds them.
void ReplayUndo(SaveRecord* sr, VMRecord* vm) {
  // A collection may have run since the undo was recorded, so each of the three loops replaces the
  // saved mark bit with the one that means unmarked now.
  bool inverted = !(vm->flags & kVMMarkSense);
  for (Ref u = sr->headerUndo; u; u = RefTo<DictHeaderUndo>(u)->next) {
    auto* hu = RefTo<DictHeaderUndo>(u);
    auto* cur = RefTo<DictRecord>(hu->header);
    DictRecord old;
    std::memcpy(&old, hu->copy, sizeof old);
    if (cur->slotsBegin != old.slotsBegin) {
      // The table was replaced: lookups cached in the newer one go.
      DictSlot* slots = DictSlots(cur);
      // This walk must precede the copy below: cur still describes the newer table, and after the
      // copy its address and size are lost.
      for (uint32_t i = 0; i < cur->tableSize; ++i) {
        if (ObjType(slots[i].key) != PSObjectType::Name) continue;
        NameRecord* n = NameOf(slots[i].key);
        if (n->cachedDict == hu->header) {
          n->cachedSlot = n->cachedDict = 0;
          n->cacheGen = 0;
        }
      }
    }
    std::memcpy(cur, hu->copy, sizeof(DictRecord));
    cur->flags = (cur->flags & ~kDictMark) | (inverted ? kDictMark : 0);
  }
  for (Ref u = sr->objectUndo; u; u = RefTo<ObjectUndo>(u)->next) {
    auto* ou = RefTo<ObjectUndo>(u);
    ForgetCacheAt(ou->slot);
    PSObject* slot = RefTo<PSObject>(ou->slot);
    slot->tag = (ou->oldTag & ~kTagGCMark) | (inverted ? kTagGCMark : 0);
    slot->value = ou->oldValue;
  }
  for (Ref u = sr->recordUndo; u; u = RefTo<RecordUndo>(u)->next) {
    auto* ru = RefTo<RecordUndo>(u);
    auto* header = RefTo<uint32_t>(ru->record);
    uint8_t kind = RecordKind(*header);
    if ((RecordKindFlags(kind) & 0x10) && g_kindHandlers[kind]) {
      PSObject o = MakeExtendedObj(static_cast<ExtSubtype>(kind), ru->record, 0, (vm->flags & kVMGlobal) != 0,
                                   RecordLevel(*header));
      // Told before the old bytes return, so the handler still sees the contents that are about to
      // vanish.
      RunClient([&] { g_kindHandlers[kind](o.tag, ru->record, VMEventReason::BeforeChange); });
    }
    const auto* copy = reinterpret_cast<const uint8_t*>(ru) + sizeof(RecordUndo);
    uint32_t oldHeader;
    std::memcpy(&oldHeader, copy, 4);
    // The saved copy starts with the header word, so the record's old level returns with its
    // contents. The length is taken from that saved header.
    std::memcpy(header, copy, RecordSize(oldHeader));
    *header = (*header & ~kRecordMarkBit) | (inverted ? kRecordMarkBit : 0);
  }
}

// Extended objects are classed by subtype and others by type, so that both share the one table of
// handlers and flags.
uint8_t KindOf(const PSObject& o) {
  return ObjType(o) == PSObjectType::Extended ? static_cast<uint8_t>(ObjSubtype(o)) : static_cast<uint8_t>(ObjType(o));
}

// The end of a collection of a VM: events 1 and 2 for its root record.
void SaveCollectionEnd(void*, GCState* state) {
  // A local VM collected inside a global collection counts as GlobalCollection here, because only
  // kGCLocal gives the local event. The state travels as a Ref in the event's data.
  VMEventReason r = GCCollectingGlobal(state) == kGCLocal ? VMEventReason::LocalCollection
                                                          : VMEventReason::GlobalCollection;
  NotifyVMClients(RootOf(GCStateVM(state)), r, PtrToRef(state));
}

void SaveStaticsNotify(StaticsReason reason) {
  // The restore action list belongs to a context: its head is parked in the static block on the
  // way out and fetched on the way in. The levels are read afresh from the root instead.
  switch (reason) {
    case StaticsReason::New:
      g_saveStatics->root = g_localRoot;
      g_saveStatics->actions = nullptr;
      g_restoreActions = nullptr;
      SelectAllocationVM(AllocIsGlobal());
      break;
    case StaticsReason::SwitchedIn:
      g_restoreActions = g_saveStatics->actions;
      RefreshSaveLevels();
      break;
    case StaticsReason::SwitchedOut:
      g_saveStatics->root = g_localRoot;
      g_saveStatics->actions = g_restoreActions;
      break;
    case StaticsReason::VMDestroyed:
      RefreshSaveLevels();
      NotifyVMClients(RootOf(g_localVM), VMEventReason::Destroyed, 0);
      break;
    default:
      break;
  }
}

}  // namespace

// --- levels --------------------------------------------------------------------------------------

SaveRecord* CurrentSaveRecord() { return g_localRoot ? RefTo<SaveRecord>(g_localRoot->newestSave) : nullptr; }

// There is at most one global save record, made by the outermost save, so the global level is 0 or
// 1 however deep the local saves nest.
SaveRecord* GlobalSaveRecord() { return g_localRoot ? RefTo<SaveRecord>(g_localRoot->globalSave) : nullptr; }

void RefreshSaveLevels() {
  g_localSaveLevel = g_localRoot ? g_localRoot->localLevel : 0;
  g_globalSaveLevel = g_localRoot ? g_localRoot->globalLevel : 0;
  // Allocation stamps follow the VM that allocates now. A stale stamp would make new objects seem
  // older or newer than they are, and stores into them would record undo wrongly.
  g_allocStamp = AllocIsGlobal() ? g_globalSaveLevel : g_localSaveLevel;
  SetSaveLevel(g_templateNull, g_allocStamp);
}

uint32_t OpenSaveLevel() {
  uint32_t level = g_localSaveLevel + 1;
  // Checked before anything is allocated or linked, so a refused save leaves the levels as they
  // were.
  if (level > kMaxLocalSaveLevel || !g_localVM || !g_localRoot) RaiseLimitCheck();
  // The save point lies below the record, so that restore gives the record back too.
  EndScratchRegion(g_localVM);
  Ref savePoint = g_localVM->allocPtr;
  Ref r = AllocUndo(sizeof(SaveRecord), false);
  Ref g = 0;
  // Both records are allocated before the root changes, so that a failure here leaves no half-open
  // level. Only the outermost save takes a global record, and only if the root has
  // kRootGlobalSave.
  if (level == 1 && (g_localRoot->saveFlags & kRootGlobalSave)) g = AllocUndo(sizeof(SaveRecord), true);
  auto* rec = RefTo<SaveRecord>(r);
  std::memset(rec, 0, sizeof *rec);
  rec->previous = g_localRoot->newestSave;
  rec->allocPtr = savePoint;
  // The low byte of flags is the level that this save opened; RestoreTo and IsObjectOlder look
  // records up by it.
  rec->flags = level;
  g_localRoot->newestSave = r;
  g_localRoot->localLevel = static_cast<uint8_t>(level);
  g_localSaveLevel = level;
  if (g) {
    auto* grec = RefTo<SaveRecord>(g);
    std::memset(grec, 0, sizeof *grec);
    grec->flags = 1;
    g_localRoot->globalSave = g;
    g_localRoot->globalLevel = 1;
    g_globalSaveLevel = 1;
  }
  RefreshSaveLevels();
  SetCurrentSegmentLevel(g_localVM, static_cast<uint8_t>(level));
  if (g_saveLevelHook) g_saveLevelHook(1);
  NotifyVMClients(g_localRoot, VMEventReason::Saved, level);
  return level;
}

// Files made since the save are closed while the VM still holds all they
// reach: a filter's data procedure runs PostScript then, whose stores are
// undone and whose new objects are dropped with the rest of the level.
// Closing them after the undo would leave old objects pointing into
// dropped memory.
namespace {
// While set, RestoreOperator raises invalidrestore: a restore run by a closing file's procedure
// would drop save records that the outer RestoreTo is still working through.
bool g_closingForRestore = false;
void CloseFilesAbove(uint32_t level) {
  // Puts the earlier value back on leaving, not plain false, so that nested use keeps the flag set
  // for the outer call.
  struct Closing {
    bool was = g_closingForRestore;
    Closing() { g_closingForRestore = true; }
    ~Closing() { g_closingForRestore = was; }
  } closing;
  uint8_t file = static_cast<uint8_t>(PSObjectType::File);
  Ref* link = &g_localRoot->trackedList;
  while (*link) {
    Ref t = *link;
    auto* w = RefTo<uint32_t>(t);
    PSObject o{w[1], w[2]};
    // New objects are put at the front, so the first one at or below the level ends the search.
    if (ObjSaveLevel(o) <= level) break;
    if (KindOf(o) != file || !g_kindHandlers[file]) {
      // Objects of other kinds stay listed and hear of the dropped level later, from RestoreTo.
      link = &w[0];
      continue;
    }
    *link = w[0];
    // The node is already unlinked here, so the search that starts again from the head cannot
    // close the same file twice.
    RunClient([&] { g_kindHandlers[file](o.tag, o.value, VMEventReason::LevelDropped); });
    link = &g_localRoot->trackedList;  // the procedures may have changed the list
  }
}
}  // namespace

// Undoes one level per pass, newest first, until the newest record is that of the target level.
// From level 3 to target 1 the passes handle 3 and 2; for target 0 they go on until no record is
// left. Within a pass the order is files, undo, restore actions, events, and last the release of
// the memory, because all the earlier steps read objects or records lying in it.
void RestoreTo(uint32_t target) {
  uint32_t old = g_localSaveLevel;
  NotifyVMClients(g_localRoot, VMEventReason::RestoreBegins, target);
  for (SaveRecord* sr = CurrentSaveRecord(); sr && (sr->flags & 0xFF) != target; sr = CurrentSaveRecord()) {
    uint32_t level = sr->flags & 0xFF;
    // The list must lead down to the target level. A record below it, or one of level 0, means the
    // list is broken and nothing further can be undone reliably.
    if (level < target || level == 0) FatalSystemError(kFatalSaveList);
    if (g_kindFlags[static_cast<uint8_t>(PSObjectType::File)] & 1u) {
      CloseFilesAbove(level - 1);
      // The newer save now lies on top and has to be undone first; the loop step fetches it.
      if (CurrentSaveRecord() != sr) continue;  // a data procedure saved meanwhile
    }
    ReplayUndo(sr, g_localVM);
    while (g_restoreActions && g_restoreActions->level >= level) {
      RestoreAction* a = g_restoreActions;
      g_restoreActions = a->next;
      // The saved bytes follow the RestoreAction in the same block. The variable is put back
      // before its procedure runs, and the action is unlinked first, so the procedure sees the
      // finished state.
      std::memcpy(a->variable, reinterpret_cast<uint8_t*>(a) + sizeof(RestoreAction), a->size);
      if (a->proc) RunClient([&] { a->proc(a->variable, a->size); });
      VMFreeBlock(a);
    }
    // Sent while the level's memory still exists, so that handlers can read the objects that are
    // about to go.
    NotifyVMClients(g_localRoot, VMEventReason::LevelDropped, level - 1);
    // Read before the drop, which may take away the memory sr lies in.
    Ref savePoint = sr->allocPtr;
    g_localRoot->newestSave = sr->previous;
    g_localRoot->localLevel = static_cast<uint8_t>(level - 1);
    g_localSaveLevel = level - 1;
    VMDropToSavePoint(g_localVM, savePoint, static_cast<uint8_t>(level - 1));
  }
  if (target > 0 && !CurrentSaveRecord()) FatalSystemError(kFatalSaveList);
  SaveRecord* newest = CurrentSaveRecord();
  VMResetSearchCursors(g_localVM, newest ? newest->allocPtr : 0);
  // Changes to global VM are undone only by a restore to level 0. A restore from 2 to 1 leaves
  // them as they are.
  if (target == 0 && g_localRoot->globalSave) {
    ReplayUndo(RefTo<SaveRecord>(g_localRoot->globalSave), g_globalVM);
    g_localRoot->globalSave = 0;
  }
  // The hook gets the change in level: 1 for a save, and for a restore from 3 to 1 the value -2.
  if (g_saveLevelHook) g_saveLevelHook(static_cast<int32_t>(target) - static_cast<int32_t>(old));
  g_localRoot->localLevel = static_cast<uint8_t>(target);
  if (target == 0) g_localRoot->globalLevel = 0;
  RefreshSaveLevels();
  NotifyVMClients(g_localRoot, VMEventReason::RestoreEnded, target);
}

void SetSaveLevelHook(SaveLevelHook hook) { g_saveLevelHook = hook; }

void SaveOperator() {
  // Claims the stack slot first, so that a full operand stack raises its error before a level is
  // opened. The null is replaced by the save object below.
  PushOperand(MakeNull());
  uint32_t before = g_localSaveLevel;
  OpenSaveLevel();
  *StackTopSlot(g_operandStack) = MakeSaveObj(before, false, g_allocStamp);
}

void RestoreOperator() {
  PSObject s = PopOperand();
  if (!IsExtended(s, ExtSubtype::Save)) RaiseTypeCheck();
  // A save object carries the level to return to. The one made by the second save holds 1: at
  // level 2 it passes the test below, but once used the level is 1, and 1 >= 1 raises
  // invalidrestore.
  uint32_t target = s.value;
  // A save object of a level already undone restores nothing.
  if (target >= g_localSaveLevel || g_closingForRestore) RaisePSErrorCode(PSError::invalidrestore);
  // The registered check can refuse the restore here, before anything has been changed.
  if (g_restoreCheck && g_restoreCheck(target)) RaisePSErrorCode(PSError::invalidrestore);
  RestoreTo(target);
}

// --- stores with undo ---------------------------------------------------------------------------

void StoreIntoComposite(uint32_t arrayTag, Ref base, uint32_t index, PSObject* obj) {
  // The index is not checked against the array's length; that is the caller's duty.
  if (!(arrayTag & kTagWrite)) CheckSuperExecAccess();
  bool global = arrayTag & kTagGlobal;
  auto* slot = RefTo<PSObject>(base) + index;
  if (obj->tag & kTagScratch) {
    ScratchRegion* r = ScratchRegionFor(*obj);
    // A scratch object may stay scratch only if the array lies in the same region and is of the
    // same VM kind. Any other array could outlive the region, so the object is made persistent
    // first.
    bool sameRegion = InScratchRegion(r, obj->value) && ((obj->tag ^ arrayTag) & kTagGlobal) == 0 &&
                      InScratchRegion(r, base);
    if (!sameRegion) PersistScratchRegion(obj, nullptr);
  }
  if (global && !IsGlobalObj(*obj)) RaiseInvalidAccess();
  StoreSlot(slot, *obj, global);
}

void CopyObjectsWithUndo(uint32_t sourceTag, Ref sourceBase, uint32_t targetTag, Ref targetBase) {
  PSObject s{sourceTag, sourceBase}, t{targetTag, targetBase};
  if (!(sourceTag & kTagRead)) CheckSuperExecAccess();
  if (!(targetTag & kTagWrite)) CheckSuperExecAccess();
  // Copies as many objects as the shorter of the two holds.
  uint32_t n = ObjLength(s) < ObjLength(t) ? ObjLength(s) : ObjLength(t);
  auto* src = RefTo<PSObject>(sourceBase);
  // Overlapping ranges are copied from the end when the target starts inside the source. With the
  // target 8 bytes above and n = 3, going upwards would overwrite element 1 before it is read.
  bool backwards = targetBase > sourceBase && targetBase < sourceBase + 8 * n;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t i = backwards ? n - 1 - k : k;
    PSObject o = src[i];
    // The target's access was settled once above, so the write bit is forced on to keep the store
    // from asking again for each element.
    StoreIntoComposite(targetTag | kTagWrite, targetBase, i, &o);
  }
}

void StoreDictPair(Ref header, Ref slot, PSObject* key, PSObject* value) {
  // Both objects are made persistent and checked before either slot is written, so a refused value
  // leaves the old pair whole.
  PersistScratchRegion(key, value);
  CheckGlobalStore(header, *key, false);
  CheckGlobalStore(header, *value, true);
  bool global = DictHeaderGlobal(header);
  auto* s = RefTo<PSObject>(slot);
  StoreSlot(&s[0], *key, global);
  StoreSlot(&s[1], *value, global);
}

void StoreDictValue(Ref header, Ref slot, PSObject* value) {
  PersistScratchRegion(value, nullptr);
  CheckGlobalStore(header, *value, true);
  // The value lies 8 bytes after its key in the slot pair. The key is untouched, so it needs no
  // undo.
  StoreSlot(RefTo<PSObject>(slot) + 1, *value, DictHeaderGlobal(header));
}

void ClearDictSlot(Ref header, Ref slot, bool tombstone) {
  bool global = DictHeaderGlobal(header);
  PSObject n = MakeNull();
  PSObject k = n;
  // Bit 16 of the null key's tag tells a removed pair from a slot that is simply empty. Both words
  // go through StoreSlot, so a restore brings the pair back.
  if (tombstone) k.tag |= 1u << 16;
  auto* s = RefTo<PSObject>(slot);
  StoreSlot(&s[0], k, global);
  StoreSlot(&s[1], n, global);
}

void UpdateDictHeader(uint32_t dictTag, Ref header, const void* newHeader) {
  bool global = DictHeaderGlobal(header);
  uint32_t level = LevelOfVM(global);
  auto* words = RefTo<uint32_t>(header);
  uint32_t oldLevel = (words[5] >> 9) & 0xF;
  // As with slots, only the first change at a level copies the old header; with no save open there
  // is nothing to record and the header is just stamped anew.
  if (oldLevel != level) {
    if (SaveRecord* sr = UndoTarget(global)) {
      Ref u = AllocUndo(sizeof(DictHeaderUndo), global);
      auto* rec = RefTo<DictHeaderUndo>(u);
      rec->header = header;
      std::memcpy(rec->copy, words, 24);
      rec->dictTag = dictTag;
      rec->copyRef = u + offsetof(DictHeaderUndo, copy);
      rec->next = sr->headerUndo;
      sr->headerUndo = u;
    }
  }
  std::memcpy(words, newHeader, 24);
  // Whatever level the new contents carry is overwritten with the current one, or the next update
  // would misjudge whether undo is needed.
  words[5] = (words[5] & ~(0xFu << 9)) | ((level & 0xF) << 9);
}

void UpdateVMRecord(uint32_t tag, Ref record, const void* newContents) {
  // The new contents are the record's body without its header word, size - 4 bytes. Size and kind
  // come from the record itself, so the caller must supply that many bytes.
  auto* header = RefTo<uint32_t>(record);
  bool global = tag & kTagGlobal;
  uint32_t level = LevelOfVM(global);
  uint32_t size = RecordSize(*header);
  uint8_t kind = RecordKind(*header);
  if (RecordLevel(*header) != level) {
    if (SaveRecord* sr = UndoTarget(global)) {
      Ref u = AllocUndo(sizeof(RecordUndo) + size, global);
      auto* rec = RefTo<RecordUndo>(u);
      rec->record = record;
      std::memcpy(reinterpret_cast<uint8_t*>(rec) + sizeof(RecordUndo), header, size);
      rec->next = sr->recordUndo;
      sr->recordUndo = u;
    }
  } else if ((RecordKindFlags(kind) & 0x10) && g_kindHandlers[kind]) {
    // The record already bears the current level, so no copy of the old contents is kept; the
    // handler hears of the change before they are overwritten.
    g_kindHandlers[kind](tag, record, VMEventReason::BeforeChange);
  }
  if (size > 4) std::memcpy(header + 1, newContents, size - 4);
  *header = (*header & ~(0xFu << 8)) | ((level & 0xF) << 8);
}

void UpdateVMRecordStrict(const PSObject& source, const PSObject& target) {
  if (ObjType(source) != PSObjectType::Extended || ObjType(target) != PSObjectType::Extended ||
      ObjSubtype(source) != ObjSubtype(target))
    RaiseTypeCheck();
  if (!HasReadAccess(source) || !HasWriteAccess(target)) CheckSuperExecAccess();
  auto* src = RefTo<uint32_t>(source.value);
  auto* dst = RefTo<uint32_t>(target.value);
  // Equal sizes matter because the update copies as many bytes as the target holds, whatever the
  // source's length.
  if (RecordKind(*src) != RecordKind(*dst) || RecordSize(*src) != RecordSize(*dst)) RaiseTypeCheck();
  UpdateVMRecord(target.tag, target.value, src + 1);
  uint8_t kind = RecordKind(*dst);
  if ((RecordKindFlags(kind) & 0x20) && g_kindHandlers[kind])
    g_kindHandlers[kind](target.tag, target.value, VMEventReason::AfterChange);
}

// --- strings ------------------------------------------------------------------------------------

void CopyStringBytes(uint32_t sourceTag, Ref source, uint32_t targetTag, Ref target) {
  // String bytes are written in place without undo, here and in the functions below, so a restore
  // does not bring old text back.
  if (!(sourceTag & kTagRead) || !(targetTag & kTagWrite)) CheckSuperExecAccess();
  uint32_t n = LengthOrIndex(sourceTag);
  if (n > LengthOrIndex(targetTag)) RaiseRangeCheck();
  // The two strings may overlap, hence memmove. An empty string can have address 0, so it is
  // skipped.
  if (n) std::memmove(RefToPtr(target), RefToPtr(source), n);
}

void PutStringByte(uint32_t tag, Ref base, uint32_t index, uint8_t byte) {
  if (!(tag & kTagWrite)) CheckSuperExecAccess();
  if (index >= LengthOrIndex(tag)) RaiseRangeCheck();
  RefTo<uint8_t>(base)[index] = byte;
}

void SetStringBytes(PSObject* obj, const uint8_t* text, uint32_t length) {
  if (!HasWriteAccess(*obj)) CheckSuperExecAccess();
  if (length > ObjLength(*obj)) RaiseRangeCheck();
  if (length) std::memmove(RefToPtr(obj->value), text, length);
  // Shrinks only the caller's object: a 10-byte string given 3 bytes gets length 3, while other
  // objects that refer to the same bytes keep theirs. An empty result drops its address too.
  SetObjLength(*obj, length);
  if (length == 0) obj->value = 0;
}

void SetStringText(PSObject* obj, const char* text) {
  SetStringBytes(obj, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

void StringToTextBuffer(uint32_t tag, Ref base, char* buffer) {
  if (!(tag & kTagRead)) CheckSuperExecAccess();
  // The buffer must have room for the length plus one, for the closing zero.
  uint32_t n = LengthOrIndex(tag);
  if (n) std::memcpy(buffer, RefToPtr(base), n);
  buffer[n] = 0;
}

void NextArrayElement(PSObject* array, PSObject* element) {
  if (ObjType(*array) == PSObjectType::PackedArray) {
    DecodePackedElement(array, element);
    return;
  }
  // Callers must test for an empty array first, since asking it for an element is fatal.
  if (ObjType(*array) != PSObjectType::Array || ObjLength(*array) == 0) FatalSystemError(kFatalNextElementType);
  *element = *RefTo<PSObject>(array->value);
  // The object itself serves as the cursor. From length 2 at address A the first call leaves
  // length 1 at A + 8, and the second leaves length 0 at address 0.
  uint32_t left = ObjLength(*array) - 1u;
  SetObjLength(*array, left);
  array->value = left ? array->value + 8 : 0;
}

// --- restore actions ----------------------------------------------------------------------------

void AddRestoreAction(void* variable, const void* newBytes, uint32_t size, RestoreActionProc proc) {
  uint32_t level = g_localSaveLevel;
  if (level > 0) {
    bool have = false;
    // Only the first change of a variable at a level saves its old bytes; a later one would save a
    // value set since the save. The search can stop at the first other level because the list is
    // ordered.
    for (RestoreAction* a = g_restoreActions; a && a->level == level; a = a->next)
      if (a->variable == variable) have = true;
    if (!have) {
      auto* a = static_cast<RestoreAction*>(VMAllocOrLimit(1, sizeof(RestoreAction) + size));
      a->variable = variable;
      a->size = size;
      a->proc = proc;
      a->level = level;
      std::memcpy(reinterpret_cast<uint8_t*>(a) + sizeof(RestoreAction), variable, size);
      a->next = g_restoreActions;
      g_restoreActions = a;
    }
  }
  // Happens at level 0 too, where no old bytes are kept. memmove allows the new bytes to overlap
  // the variable.
  std::memmove(variable, newBytes, size);
}

RestoreAction* RestoreActionList() { return g_restoreActions; }

// --- events and kinds ---------------------------------------------------------------------------

VMNotifyRegistration* RegisterVMNotifyProc(VMNotifyProc proc, uint32_t mask) {
  auto* r = static_cast<VMNotifyRegistration*>(VMAllocOrLimit(1, sizeof(VMNotifyRegistration)));
  r->mask = mask;
  r->proc = proc;
  r->next = g_notifyProcs;
  g_notifyProcs = r;
  return r;
}

// Tells the registered procedures first and then, for events that concern objects, walks the
// root's tracked list. For a collection event, data must be a Ref to the GCState.
void NotifyVMClients(VMRootRecord* root, VMEventReason reason, uint32_t data) {
  VMEvent ev{reason, data, 0};
  if (reason == VMEventReason::LevelDropped) ev.level = static_cast<int32_t>(data);
  // Level -1 lies below each real level, so TrackHeldObject counts even level 0 objects as
  // dropped.
  if (reason == VMEventReason::Destroyed) ev.level = -1;
  uint32_t bit = 1u << static_cast<uint32_t>(reason);
  for (VMNotifyRegistration* r = g_notifyProcs; r; r = r->next)
    if (r->mask & bit) RunClient([&] { r->proc(reason, &ev); });
  if (!root || reason == VMEventReason::Saved || reason == VMEventReason::RestoreBegins ||
      reason == VMEventReason::RestoreEnded)
    return;
  bool collection = reason == VMEventReason::LocalCollection || reason == VMEventReason::GlobalCollection;
  auto* state = collection ? RefTo<GCState>(data) : nullptr;
  Ref* link = &root->trackedList;
  while (*link) {
    Ref t = *link;
    auto* w = RefTo<uint32_t>(t);
    PSObject o{w[1], w[2]};
    VMEventReason code = reason;
    bool leaves = false;
    if (reason == VMEventReason::LevelDropped) {
      // Nodes are listed newest first, so all beyond this one are old enough to stay.
      if (static_cast<int32_t>(ObjSaveLevel(o)) <= ev.level) break;
      leaves = true;
    } else if (reason == VMEventReason::Destroyed) {
      leaves = true;
    } else if (collection) {
      leaves = IsGarbage(o, state);
      if (!leaves) {
        // The 12-byte node lies in VM itself and nothing else marks it. Unmarked, its memory would
        // be given out again while still linked.
        MarkBytes(state, t, 12);
        code = reason == VMEventReason::LocalCollection ? VMEventReason::SurvivedLocal : VMEventReason::SurvivedGlobal;
      }
    }
    // Relinked before the handler is called, which gets the object from the copy in o.
    if (leaves)
      *link = w[0];
    else
      link = &w[0];
    uint8_t kind = KindOf(o);
    if (kind < kRecordKindCount && g_kindHandlers[kind] && (g_kindFlags[kind] & (1u << static_cast<uint32_t>(code))))
      RunClient([&] { g_kindHandlers[kind](o.tag, o.value, code); });
  }
}

// True means that the holder must let go of the object. It can also lower the stamp of an object
// that stays, which is why it takes a pointer.
bool TrackHeldObject(PSObject* object, const VMEvent* event) {
  PSObject& o = *object;
  switch (event->reason) {
    case VMEventReason::LocalCollection:
    case VMEventReason::GlobalCollection: {
      auto* state = RefTo<GCState>(event->data);
      VMRecord* vm = GCStateVM(state);
      // A collection of one VM says nothing about objects of the other.
      if (!vm || IsGlobalObj(o) != ((vm->flags & kVMGlobal) != 0)) return false;
      return IsGarbage(o, state);
    }
    case VMEventReason::LevelDropped:
    case VMEventReason::Destroyed:
      if (IsGlobalObj(o) || (ObjType(o) == PSObjectType::Dictionary && IsIndexedDict(o))) return false;
      if (static_cast<int32_t>(ObjSaveLevel(o)) <= event->level) return false;
      if (event->reason == VMEventReason::Destroyed) return true;
      // The stamp says newer but the memory was there before the save, so it outlives the drop.
      // With event level 1, an object stamped 2 is restamped 1 and kept.
      if (!o.value || IsObjectOlder(o.value, static_cast<uint32_t>(event->level))) {
        SetSaveLevel(o, static_cast<uint32_t>(event->level));
        return false;
      }
      return true;
    default:
      return false;
  }
}

void RegisterRecordKind(uint8_t kind, RecordKindHandler handler, uint16_t flags) {
  if (kind >= kRecordKindCount) return;
  g_kindHandlers[kind] = handler;
  g_kindFlags[kind] = flags;
}

uint16_t RecordKindFlags(uint8_t kind) { return kind < kRecordKindCount ? g_kindFlags[kind] : 0; }

RecordKindHandler RecordKindHandlerOf(uint8_t kind) { return kind < kRecordKindCount ? g_kindHandlers[kind] : nullptr; }

// Tells whether an address survives a drop to the given level. The segment's level settles most
// cases; otherwise the save point of level + 1 is the dividing line. An address outside the local
// VM counts as older.
bool IsObjectOlder(Ref address, uint32_t level) {
  if (!address || !g_localVM) return true;
  VMSegment* s = FindSegment(g_localVM, address);
  if (!s || SegmentLevel(s) <= level) return true;
  SaveRecord* save = nullptr;
  for (SaveRecord* r = CurrentSaveRecord(); r; r = RefTo<SaveRecord>(r->previous))
    if ((r->flags & 0xFF) == level + 1) save = r;
  if (!save) return true;
  VMSegment* saveSeg = FindSegment(g_localVM, save->allocPtr ? save->allocPtr : address);
  if (!saveSeg) return true;
  // The save point splits its own segment: addresses below it are older, the rest newer. Segments
  // that follow in the chain are newer as a whole.
  if (s == saveSeg) return address < save->allocPtr;
  for (VMSegment* n = SegmentOf(saveSeg->next); n; n = SegmentOf(n->next))
    if (n == s) return false;
  return true;
}

void SetRestoreCheck(RestoreCheckProc proc) { g_restoreCheck = proc; }

void TrackNewObject(uint32_t tag, Ref address) {
  bool global = tag & kTagGlobal;
  VMRootRecord* root = global ? g_globalRoot : g_localRoot;
  if (!root) return;
  // The node comes from the same VM as the object, so both go with the same level. Adding at the
  // front keeps the list newest first, which the walks rely on to stop early; an object must
  // therefore be tracked when it is made.
  Ref t = AllocUndo(12, global);
  auto* w = RefTo<uint32_t>(t);
  w[0] = root->trackedList;
  w[1] = tag;
  w[2] = address;
  root->trackedList = t;
}

void InitSavePackage(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_notifyProcs = nullptr;
    for (int i = 0; i < kRecordKindCount; ++i) {
      g_kindFlags[i] = 0;
      g_kindHandlers[i] = nullptr;
    }
    g_localSaveLevel = g_globalSaveLevel = 0;
    g_restoreActions = nullptr;
    g_restoreCheck = nullptr;
    g_templateNull = MakeNull();
    g_saveLevelHook = nullptr;
    RegisterStaticBlock(reinterpret_cast<void**>(&g_saveStatics), sizeof(SaveStatics), SaveStaticsNotify,
                        (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4));
  } else if (reason == InitReason::RegisterOperators) {
    RegisterGCEndProc(SaveCollectionEnd, nullptr);
  } else if (reason == InitReason::LateSetUp) {
    // Not one of the two collection reasons, so no state is read and no node leaves the list:
    // objects already tracked are merely told that they survived.
    NotifyVMClients(g_localRoot, VMEventReason::SurvivedGlobal, 0);
    // With a single VM both roots are the same record, and its objects must hear the event only
    // once.
    if (g_globalRoot != g_localRoot) NotifyVMClients(g_globalRoot, VMEventReason::SurvivedGlobal, 0);
  }
}
