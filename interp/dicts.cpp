// Dictionaries: open-addressed tables of key/value slots in VM, their growth, copies and enumeration.
#include "interp/dicts.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/computed.h"
#include "interp/context.h"
#include "interp/dictcache.h"
#include "interp/dictstack.h"
#include "interp/fatalids.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

// Keeps a dictionary as a header record plus a separate circular block of slots, searched by
// linear probing. A store or removal resolves the object to its record, copies a copy-on-write
// record first, and finds the slot through the name's cache or a probe. Removal closes the gap at
// once, but leaves a tombstone while g_activeDictEnumerations is above zero, and CompactDeleted
// clears those later. Procedure-backed dictionaries pass the work to the procedures of their
// marker. An existing header is changed on a local copy that WriteDictHeader puts back.
int32_t g_activeDictEnumerations = 0;
// When set, a copy-on-write dictionary is copied wherever it lies; when clear, only one in the
// permanent segment is.
bool g_dictCopyFlag = false;
// Pushed on the execution stack under the user's procedure so that DictForallStep runs again after
// it. Null until the operators are registered.
PSObject g_dictForallOp = {0, 0};

namespace {

// Called by DictVMEvent for records flagged kDictNotifyHook; may be null.
DictAccessHook g_accessHook = nullptr;

// --- keys ------------------------------------------------------------------------------

inline double NumberOf(const PSObject& o) {
  // A double holds any 32-bit integer or float exactly, so mixed comparisons do not round.
  return ObjType(o) == PSObjectType::Integer ? double(ObjInt(o)) : double(ObjReal(o));
}

uint32_t KeyHash(const PSObject& key) {
  switch (ObjType(key)) {
    case PSObjectType::Name:
      return NameIdentifier(RefTo<NameRecord>(key.value));
    case PSObjectType::Operator:
      // An operator of a set whose names the VM lacks has no name record.
      return key.value ? NameIdentifier(RefTo<NameRecord>(key.value)) : LengthOrIndex(key.tag);
    case PSObjectType::Integer:
    case PSObjectType::Boolean:
      return key.value & 0xFFFF;
    case PSObjectType::Real: {
      float f = ObjReal(key);
      // In this range a real hashes like the integer of the same value: 3.0 and 3 give 3, -1.0 and
      // -1 give 65535. 3.7 also gives 3, and KeysEqual tells it apart.
      if (std::isfinite(f) && std::fabs(f) <= 65535.0f) return static_cast<uint32_t>(static_cast<int32_t>(f)) & 0xFFFF;
      return 0;
    }
    case PSObjectType::Null:
      // Unused slots are filled with null keys, so null cannot serve as a key.
      RaiseTypeCheck();
    case PSObjectType::String:
      // Callers must turn a string into its name with NormalizeDictKey before they hash it.
      FatalSystemError(kFatalStringKey);
    default:
      return LengthOrIndex(key.tag);
  }
}

// Scatters the hash over 15 bits and scales that to the table, so the result is below size. With h
// = 1 and size = 11, p is 20077 and 20077 * 11 / 32768 gives slot 6.
inline uint32_t StartSlot(uint32_t h, uint32_t size) {
  uint32_t p = (0u - h * 12691u) & 0x7FFF;
  return static_cast<uint32_t>((uint64_t(p) * size) >> 15);
}

// The eq rule for keys that are not strings.
bool KeysEqual(const PSObject& a, const PSObject& b) {
  // Integers and reals compare by value, so 1 and 1.0 are the same key.
  if (IsNumber(a) && IsNumber(b)) return NumberOf(a) == NumberOf(b);
  PSObjectType t = ObjType(a);
  if (t != ObjType(b)) return false;
  switch (t) {
    case PSObjectType::Name:
    case PSObjectType::Boolean:
    case PSObjectType::FontId:
      return a.value == b.value;
    case PSObjectType::Operator:
      return LengthOrIndex(a.tag) == LengthOrIndex(b.tag);
    case PSObjectType::Dictionary:
      // An indexed dictionary object holds a table index in its value, so the same value in the
      // global and the local table means two different dictionaries.
      return a.value == b.value && (a.tag & kTagGlobal) == (b.tag & kTagGlobal) && LengthOrIndex(a.tag) == LengthOrIndex(b.tag);
    case PSObjectType::Array:
    case PSObjectType::PackedArray:
    case PSObjectType::File:
      return a.value == b.value && LengthOrIndex(a.tag) == LengthOrIndex(b.tag);
    // Subtype 16 matches itself whatever its value, 17 to 20 compare values, and other subtypes
    // match nothing.
    case PSObjectType::Extended: {
      if (ObjSubtype(a) != ObjSubtype(b)) return false;
      uint8_t s = static_cast<uint8_t>(ObjSubtype(a));
      if (s == 16) return true;
      return s >= 17 && s <= 20 && a.value == b.value;
    }
    default:
      return false;
  }
}

// A key of one of these types makes DictPutEntry set kDictCompositeKey in the header.
inline bool IsCompositeKeyType(const PSObject& k) {
  switch (ObjType(k)) {
    case PSObjectType::String:
    case PSObjectType::File:
    case PSObjectType::Operator:
    case PSObjectType::Dictionary:
    case PSObjectType::Array:
    case PSObjectType::PackedArray:
      return true;
    case PSObjectType::Extended:
      return ObjSubtype(k) != ExtSubtype::Mark && ObjSubtype(k) != ExtSubtype::Save &&
             ObjSubtype(k) != ExtSubtype::OpSetNames;
    default:
      return false;
  }
}

// --- records -----------------------------------------------------------------------------

inline uint32_t CurrentLevelFor(const DictRecord* d) { return LevelOfVM(DictIsGlobal(d)); }
inline Ref HeaderRef(const DictRecord* d) { return PtrToRef(d); }

// Null until the global root holds a system dictionary, so early stores can ask without harm.
DictRecord* SystemDictRecord() {
  return g_globalRoot && ObjType(g_globalRoot->systemDict) == PSObjectType::Dictionary
             ? ResolveDict(g_globalRoot->systemDict)
             : nullptr;
}

uint16_t NextMembershipBit(uint32_t* bit) {
  uint16_t c = g_globalRoot ? g_globalRoot->membershipCounter : 0;
  // Multiples of 32 are skipped, so bit 0 goes out only while the counter is 0. A counter of 31
  // gives bit 31 and returns 32; the next call steps to 33, gives bit 1 and returns 34. Bits
  // repeat, so one bit can stand for several dictionaries.
  if (c != 0 && c % 32 == 0) ++c;
  *bit = 1u << (c % 32);
  ++c;
  // The 16-bit counter wraps to 1, not 0, which keeps bit 0 from being handed out again.
  if (c == 0) c = 1;
  return c;
}

Ref AllocSlots(uint32_t count, bool global) {
  uint32_t bytes = count * sizeof(DictSlot);
  Ref p = VMAllocGap(bytes, global);
  if (!p) p = VMAllocIn(bytes, global);
  return p;
}

// Empty slots must carry the save level and the mark sense of their VM, just like stored objects;
// in the inverted sense the mark bit is set.
void InitSlots(Ref slots, uint32_t count, uint32_t level, bool invertedSense) {
  PSObject n = MakeNull();
  SetSaveLevel(n, level);
  if (invertedSense) n.tag |= kTagGCMark;
  auto* s = RefTo<DictSlot>(slots);
  for (uint32_t i = 0; i < count; ++i) s[i] = {n, n};
}

bool InvertedSenseOf(bool global) {
  VMRecord* vm = global ? g_globalVM : g_localVM;
  if (!vm) vm = g_allocVM;
  return vm && !(vm->flags & kVMMarkSense);
}

// True when h lies after gap and up to j, going round the table. For gap 8 and j 1 in a table of
// 10, h = 9 is inside and h = 5 is not.
inline bool CyclicIn(uint32_t h, uint32_t gap, uint32_t j) {
  return gap < j ? (h > gap && h <= j) : (h > gap || h <= j);
}

// Empties the slot and moves later keys back so that no probe passes a hole.
void ShiftBack(DictRecord* d, uint32_t gap) {
  DictSlot* slots = DictSlots(d);
  uint32_t s = d->tableSize;
  ClearDictSlot(HeaderRef(d), PtrToRef(&slots[gap]), false);
  for (uint32_t j = gap + 1 == s ? 0 : gap + 1; j != gap; j = j + 1 == s ? 0 : j + 1) {
    DictSlot& sl = slots[j];
    if (!SlotHasKey(sl)) {
      // An empty slot ends the probe run. A tombstone does not, because keys beyond it may have
      // probed across the gap.
      if (!SlotIsTombstone(sl)) break;
      continue;
    }
    uint32_t h = StartSlot(KeyHash(sl.key), s);
    // This key starts probing after the gap, so moving it into the gap would put it before its own
    // start, where no probe looks.
    if (CyclicIn(h, gap, j)) continue;
    PSObject k = sl.key, v = sl.value;
    StoreDictPair(HeaderRef(d), PtrToRef(&slots[gap]), &k, &v);
    // The name's cache must follow the key, or it would go on pointing at the slot cleared next.
    MoveCachedSlot(k, &sl, &slots[gap]);
    ClearDictSlot(HeaderRef(d), PtrToRef(&sl), false);
    // The moved key leaves a hole of its own, which the rest of the run has to close in turn.
    gap = j;
  }
}

void CompactDeleted(DictRecord* d) {
  // Moving keys under a running forall would make it miss or repeat entries, so tombstones wait
  // until none is active. The record must also belong to the current save level.
  if (!(d->flags & kDictDeleted) || g_activeDictEnumerations > 0 || DictLevel(d) != CurrentLevelFor(d)) return;
  DictSlot* slots = DictSlots(d);
  // ShiftBack moves only keys, so each tombstone it is given ends as a key or an empty slot, and
  // one pass clears them all.
  for (uint32_t i = 0; i < d->tableSize; ++i)
    if (SlotIsTombstone(slots[i])) ShiftBack(d, i);
  DictRecord h = *d;
  h.flags &= ~kDictDeleted;
  WriteDictHeader(d, h);
}

// The per-VM table that holds the root dictionaries of one kind.
PSObject* RootTableOf(VMRootRecord* root, bool globalTable) {
  if (!root) return nullptr;
  PSObject* t = globalTable ? &root->globalDictTable : &root->localDictTable;
  return ObjType(*t) == PSObjectType::Array ? t : nullptr;
}

void StoreRootTableEntry(PSObject* table, uint32_t index, const PSObject& dict) {
  if (!table || index >= ObjLength(*table)) FatalSystemError(kFatalIndexed);
  PSObject v = dict;
  // The tag is passed with the write bit set, whatever access the table object itself carries.
  StoreIntoComposite(table->tag | kTagWrite, table->value, index, &v);
}

// Copies a copy-on-write dictionary before its first change; answers the record to change.
[[gnu::noinline]] DictRecord* CopyMarkedOnWrite(DictRecord* d) {
  PSObject direct = MakeDictObj(HeaderRef(d), DictIsGlobal(d), 0);
  if (!g_dictCopyFlag && !IsInPermanentSegment(direct)) return d;
  uint32_t index = DictTableIndex(d);
  // Without a table index there is no entry through which existing objects could be led to a copy,
  // so the record is changed in place.
  if (index == 0) return d;
  bool tableGlobal = d->flags & kDictTableGlobal;
  PSObject copy;
  {
    // The copy goes into the VM of the table that will refer to it, whatever the current
    // allocation mode.
    AllocationModeScope mode(tableGlobal);
    DictCopy(true, direct, &copy, false, d->maxlength);
  }
  DictRecord* c = ResolveDict(copy);
  PSObject copyDirect = MakeDictObj(HeaderRef(c), DictIsGlobal(c), CurrentLevelFor(c));
  // Indexed objects hold only the index, so replacing the entry makes all of them resolve to the
  // copy.
  StoreRootTableEntry(RootTableOf(g_localRoot ? g_localRoot : g_globalRoot, tableGlobal), index, copyDirect);
  // The image root's table takes global copies too; a local copy would not
  // outlive its VM there.
  if (!g_dictCopyFlag && tableGlobal && g_localRoot && g_globalRoot && g_localRoot != g_globalRoot) {
    PSObject* imageTable = RootTableOf(g_globalRoot, true);
    PSObject* ownTable = RootTableOf(g_localRoot, true);
    if (imageTable && (!ownTable || imageTable->value != ownTable->value))
      StoreRootTableEntry(imageTable, index, copyDirect);
  }
  // Name caches may still point at slots of the old record, which no longer receives changes.
  BumpNameCacheGeneration();
  return c;
}

inline DictRecord* CopyOnWrite(DictRecord* d) { return d->flags & kDictCopyOnWrite ? CopyMarkedOnWrite(d) : d; }

}  // namespace

// --- keys and headers for the dictionary modules -----------------------------------------------

bool NormalizeDictKey(PSObject* key, bool create) {
  if (ObjType(*key) != PSObjectType::String) return true;
  if (!HasReadAccess(*key)) CheckSuperExecAccess();
  PSObject name;
  // With create false, a string that was never made a name yields no name. It cannot be a key in
  // an ordinary table, so the caller gets false.
  LookupNameText(RefTo<const uint8_t>(key->value), ObjLength(*key), &name, create);
  if (ObjType(name) != PSObjectType::Name) return false;
  SetExecutable(name, false);
  *key = name;
  return true;
}


// --- core ------------------------------------------------------------------------------------

DictRecord* ResolveIndexedDict(const PSObject& dict) {
  PSObject* table = RootTableOf(g_localRoot ? g_localRoot : g_globalRoot, IsGlobalObj(dict));
  if (!table || dict.value >= ObjLength(*table)) FatalSystemError(kFatalIndexed);
  PSObject e = RefTo<PSObject>(table->value)[dict.value];
  // A table entry must be a direct object; an indexed one would only lead to another lookup.
  if (ObjType(e) != PSObjectType::Dictionary || IsIndexedDict(e)) FatalSystemError(kFatalIndexed);
  return RefTo<DictRecord>(e.value);
}

// A record with a table index gets an indexed object, so a later copy-on-write replacement reaches
// its holders. Index 0 means the object refers to the record directly.
void MakeDictObject(DictRecord* rec, PSObject* out) {
  uint32_t index = DictTableIndex(rec);
  if (index) {
    *out = MakeIndexedDictObj(static_cast<uint16_t>(index), rec->flags & kDictTableGlobal, g_allocStamp);
  } else {
    *out = MakeDictObj(HeaderRef(rec), rec->flags & kDictGlobal, g_allocStamp);
  }
}

DictRecord* NewDictStorage(uint32_t maxlength) {
  if (maxlength > 0xFFFF) RaiseLimitCheck();
  bool global = AllocIsGlobal();
  Ref h = VMAllocGap(sizeof(DictRecord), global);
  if (!h) h = VMAlloc(sizeof(DictRecord));
  // About a quarter more slots than keys, and at least one spare, so probes can end at an empty
  // slot: maxlength 10 gives 13 slots, 0 gives 1.
  uint32_t size = maxlength / 4 + maxlength + 1;
  Ref slots = AllocSlots(size, global);
  InitSlots(slots, size, g_allocStamp, InvertedSenseOf(global));
  auto* d = RefTo<DictRecord>(h);
  std::memset(d, 0, sizeof *d);
  d->slotsBegin = slots;
  d->slotsEnd = slots + size * sizeof(DictSlot);
  d->maxlength = static_cast<uint16_t>(maxlength);
  d->tableSize = size;
  d->flags = (global ? kDictGlobal : 0) | ((g_allocStamp & 0xF) << kDictLevelShift) |
             (InvertedSenseOf(global) ? kDictMark : 0);
  return d;
}

// NewDictStorage leaves membership and access flags clear, so they are set here before the object
// is handed out.
void NewDict(uint32_t capacity, PSObject* out) {
  DictRecord* d = NewDictStorage(capacity);
  uint32_t bit;
  uint16_t next = NextMembershipBit(&bit);
  if (g_globalRoot) g_globalRoot->membershipCounter = next;
  d->membership = bit;
  d->flags |= kDictRead | kDictWrite;
  MakeDictObject(d, out);
}

void GrowDictStorage(DictRecord* d) {
  uint32_t old = d->maxlength;
  if (old >= 0xFFFF) RaiseLimitCheck();
  // Small tables gain 10, middle ones double and large ones grow by half: 10 becomes 20, 100
  // becomes 200, 300 becomes 450. The cap below keeps the result within the 16-bit maxlength.
  uint32_t n = old < 20 ? old + 10 : old < 200 ? old * 2 : old + old / 2;
  if (n > 0xFFFF) n = 0xFFFF;
  uint32_t size = n * 5 / 4;
  if (size <= n) size = n + 1;
  bool global = DictIsGlobal(d);
  uint32_t level = CurrentLevelFor(d);
  Ref slots = AllocSlots(size, global);
  InitSlots(slots, size, level, InvertedSenseOf(global));
  DictSlot* fresh = RefTo<DictSlot>(slots);
  // The old block is read but not changed, so a running forall can go on walking it through its
  // cursor.
  DictSlot* old_ = DictSlots(d);
  for (uint32_t i = 0; i < d->tableSize; ++i) {
    DictSlot& o = old_[i];
    if (!SlotHasKey(o)) continue;
    uint32_t j = StartSlot(KeyHash(o.key), size);
    uint32_t tries = 0;
    // The fresh block has no tombstones and the old one no duplicate keys, so the first free slot
    // will do without comparing.
    while (SlotHasKey(fresh[j])) {
      j = j + 1 == size ? 0 : j + 1;
      if (++tries == size) FatalSystemError(kFatalRehash);
    }
    fresh[j].key = o.key;
    fresh[j].value = o.value;
    // The copied objects still carry the level and mark bit of the old block and must take those
    // of the new one.
    for (PSObject* x : {&fresh[j].key, &fresh[j].value}) {
      SetSaveLevel(*x, level);
      x->tag = (x->tag & ~kTagGCMark) | (InvertedSenseOf(global) ? kTagGCMark : 0);
    }
    MoveCachedSlot(o.key, &o, &fresh[j]);
  }
  DictRecord h = *d;
  h.slotsBegin = slots;
  h.slotsEnd = slots + size * sizeof(DictSlot);
  h.tableSize = size;
  h.maxlength = static_cast<uint16_t>(n);
  // Tombstones were not carried over, so the new table has none to compact.
  h.flags &= ~kDictDeleted;
  WriteDictHeader(d, h);
}

// On true, slot is the key's slot. On false it is where the key can be inserted, or null when the
// count has reached maxlength and the table must grow first.
bool DictProbe(DictRecord* d, const PSObject& key, DictSlot** slot) {
  uint32_t s = d->tableSize;
  *slot = nullptr;
  if (s == 0) return false;
  DictSlot* slots = DictSlots(d);
  uint32_t start = StartSlot(KeyHash(key), s);
  bool canInsert = d->count < d->maxlength;
  bool isName = ObjType(key) == PSObjectType::Name;
  DictSlot* insert = nullptr;
  uint32_t i = start;
  do {
    DictSlot& sl = slots[i];
    if (!SlotHasKey(sl)) {
      // The first free slot or tombstone is kept for insertion, but the search goes on past
      // tombstones because the key may lie further along.
      if (!insert && canInsert) insert = &sl;
      if (!SlotIsTombstone(sl)) break;
    } else if (isName ? (ObjType(sl.key) == PSObjectType::Name && sl.key.value == key.value) : KeysEqual(key, sl.key)) {
      *slot = &sl;
      return true;
    }
    i = i + 1 == s ? 0 : i + 1;
  } while (i != start);
  *slot = insert;
  return false;
}

void DictPutEntry(PSObject* key, PSObject* value, const PSObject& dict, bool updateCache, bool checkWrite) {
  NormalizeDictKey(key, true);
  // Scratch objects must be made lasting before a slot refers to them; DictStoreCached leaves them
  // to this path for that reason.
  PersistScratchRegion(key, value);
  DictRecord* d = CopyOnWrite(ResolveDict(dict));
  if (checkWrite && !(d->flags & kDictWrite)) CheckSuperExecAccess();
  if (d->flags & kDictProcBacked) {
    PSObject m = MarkerSlot(d)->value;
    StoreComputed(dict, *key, m, value);
    return;
  }
  // LoadOperator reads a current cached slot without an access check, so an unreadable dictionary
  // must not mark the cache current.
  bool readable = d->flags & kDictRead;
  // A cached slot proves the key is present, so the value is replaced without a probe and the
  // count stays the same.
  if (DictSlot* cached = CachedSlotIn(*key, d)) {
    if (IsComputedValue(cached->value)) {
      PSObject m = cached->value;
      StoreComputed(dict, *key, m, value);
      return;
    }
    StoreDictValue(HeaderRef(d), PtrToRef(cached), value);
    if (updateCache && readable) NameOf(*key)->cacheGen = g_nameCacheGeneration;
    return;
  }
  DictSlot* slot = nullptr;
  if (DictProbe(d, *key, &slot)) {
    if (IsComputedValue(slot->value)) {
      PSObject m = slot->value;
      StoreComputed(dict, *key, m, value);
      return;
    }
    StoreDictValue(HeaderRef(d), PtrToRef(slot), value);
  } else {
    // No insertion slot means the table is full. It grows and is probed again, except for the
    // system dictionary, which raises an error instead.
    if (!slot) {
      if (d == SystemDictRecord()) RaiseDictFull();
      GrowDictStorage(d);
      if (DictProbe(d, *key, &slot) || !slot) FatalSystemError(kFatalRehash);
    }
    StoreDictPair(HeaderRef(d), PtrToRef(slot), key, value);
    DictRecord h = *d;
    h.count = static_cast<uint16_t>(h.count + 1);
    if (IsCompositeKeyType(*key)) h.flags |= kDictCompositeKey;
    WriteDictHeader(d, h);
    // Compaction can move the key just stored, so its slot is looked up again before it goes into
    // the cache.
    if (d->flags & kDictDeleted) {
      CompactDeleted(d);
      if (!DictProbe(d, *key, &slot)) FatalSystemError(kFatalRehash);
    }
  }
  // A computed value must be produced on each read, so its slot is cached but not marked current.
  FillLookupCache(*key, d, slot, updateCache && readable && !IsComputedValue(*value));
}

bool DictStoreCached(const PSObject& dict, const PSObject& key, PSObject* value) {
  if ((value->tag | key.tag) & kTagScratch) return false;
  DictRecord* d = ResolveDict(dict);
  constexpr uint32_t kChecked = kDictCopyOnWrite | kDictProcBacked | kDictWrite | kDictRead;
  // One comparison demands both access bits and rules out copy-on-write and procedure-backed
  // dictionaries, which need the full path.
  if ((d->flags & kChecked) != (kDictWrite | kDictRead)) return false;
  DictSlot* cached = CachedSlotIn(key, d);
  if (!cached || IsComputedValue(cached->value)) return false;
  StoreDictValue(HeaderRef(d), PtrToRef(cached), value);
  NameOf(key)->cacheGen = g_nameCacheGeneration;
  return true;
}

void DefineInCurrentDict(PSObject* key, PSObject* value) { DictPutEntry(key, value, CurrentDict(), true, true); }

// Leaves the cache stale, since the dictionary need not be the one a lookup through the dictionary
// stack would find.
void DictPutChecked(const PSObject& dict, PSObject* key, PSObject* value) {
  DictPutEntry(key, value, dict, false, true);
}

void DictPut(const PSObject& dict, PSObject* key, PSObject* value) { DictPutEntry(key, value, dict, false, false); }

void DictPutText(const PSObject& dict, const char* key, PSObject value) {
  PSObject k = LiteralNameFromText(key);
  DictPut(dict, &k, &value);
}

namespace {

// Finds key in one dictionary: the slot or null. Procedure-backed
// dictionaries answer through their marker's procedures.
DictSlot* FindIn(DictRecord* d, const PSObject& key) {
  if (DictSlot* c = CachedSlotIn(key, d)) return c;
  DictSlot* slot = nullptr;
  return DictProbe(d, key, &slot) ? slot : nullptr;
}

// The value of the key, produced when it is computed; false when the key is
// missing. A string key becomes its name; the name is made for a
// procedure-backed dictionary when makeName is set.
bool DictFindEntry(const PSObject& dict, const PSObject& keyIn, bool checkRead, bool makeName, PSObject* out) {
  PSObject key = keyIn;
  DictRecord* d = ResolveDict(dict);
  if (checkRead && !(d->flags & kDictRead)) CheckSuperExecAccess();
  if (!NormalizeDictKey(&key, makeName && (d->flags & kDictProcBacked))) return false;
  if (d->flags & kDictProcBacked) {
    if (!ProcBackedKnows(dict, d, key)) return false;
    ProduceComputed(dict, key, MarkerSlot(d)->value, out);
    return true;
  }
  DictSlot* slot = FindIn(d, key);
  if (!slot) return false;
  if (IsComputedValue(slot->value)) {
    // The marker is copied out so that it does not depend on the slot while the procedure runs.
    PSObject m = slot->value;
    ProduceComputed(dict, key, m, out);
    return true;
  }
  *out = slot->value;
  return true;
}

}  // namespace

void DictGetEntry(const PSObject& dict, const PSObject& key, bool checkRead, PSObject* out) {
  if (!DictFindEntry(dict, key, checkRead, true, out)) RaiseUndefined();
}

void DictGet(const PSObject& dict, const PSObject& key, PSObject* out) { DictGetEntry(dict, key, true, out); }

void DictGetNoCheck(const PSObject& dict, const PSObject& key, PSObject* out) { DictGetEntry(dict, key, false, out); }

// Tells whether the key is there without producing a computed value, and makes no name for an
// unknown string.
bool DictKnown(const PSObject& dict, const PSObject& keyIn, bool checkRead) {
  PSObject key = keyIn;
  DictRecord* d = ResolveDict(dict);
  if (checkRead && !(d->flags & kDictRead)) CheckSuperExecAccess();
  if (!NormalizeDictKey(&key, false)) return false;
  if (d->flags & kDictProcBacked) return ProcBackedKnows(dict, d, key);
  return FindIn(d, key) != nullptr;
}

bool DictFindChecked(const PSObject& dict, const PSObject& key, PSObject* out) {
  return DictFindEntry(dict, key, true, false, out);
}

bool DictFindNoCheck(const PSObject& dict, const PSObject& key, PSObject* out) {
  return DictFindEntry(dict, key, false, false, out);
}

void DictRemove(const PSObject& dict, const PSObject& keyIn, bool checkWrite) {
  PSObject key = keyIn;
  DictRecord* d = ResolveDict(dict);
  if (checkWrite && !(d->flags & kDictWrite)) CheckSuperExecAccess();
  // Must come before the search, so that the slot found belongs to the record that will be
  // changed.
  d = CopyOnWrite(d);
  // A string key whose name does not exist is absent.
  if (!NormalizeDictKey(&key, false)) return;
  if (d->flags & kDictProcBacked) {
    PSObject m = MarkerSlot(d)->value;
    const ComputedProcs* p = ProcsOf(m);
    if (p->undefine) p->undefine(dict, key, ClientDataOf(m));
    return;
  }
  DictSlot* slot = FindIn(d, key);
  // Removing a missing key is no error, and a computed entry stays where it is.
  if (!slot || IsComputedValue(slot->value)) return;
  ClearCacheIfPointsAt(key, d);
  bool hadDeleted = d->flags & kDictDeleted;
  uint32_t index = static_cast<uint32_t>(slot - DictSlots(d));
  DictRecord h = *d;
  // A tombstone keeps the other keys in place for the running forall; with none active the gap is
  // closed at once.
  if (g_activeDictEnumerations > 0) {
    ClearDictSlot(HeaderRef(d), PtrToRef(slot), true);
    h.flags |= kDictDeleted;
  } else {
    ShiftBack(d, index);
  }
  h.count = static_cast<uint16_t>(h.count - 1);
  WriteDictHeader(d, h);
  // Clears tombstones left by removals during an earlier enumeration.
  if (hadDeleted && g_activeDictEnumerations == 0) CompactDeleted(d);
}

// --- copying and other operations -----------------------------------------------------------------

void DictCopy(bool makeNew, const PSObject& source, PSObject* destination, bool checkAccess, uint32_t capacity) {
  DictRecord* s = ResolveDict(source);
  // Copying a dictionary onto itself changes nothing.
  if (!makeNew && ResolveDict(*destination) == s) return;
  if (checkAccess && !(s->flags & kDictRead)) CheckSuperExecAccess();
  if (makeNew) {
    DictRecord* d = NewDictStorage(capacity);
    // The copy takes the source's membership bit, so the bits already set in names' dictMask hold
    // for it too.
    d->membership = s->membership;
    d->flags |= kDictRead | kDictWrite;
    MakeDictObject(d, destination);
  }
  DictRecord* d = ResolveDict(*destination);
  if (checkAccess) {
    if (!(d->flags & kDictWrite)) CheckSuperExecAccess();
  } else {
    if (s->flags & kDictProcBacked) FatalSystemError(kFatalProcBacked);
    DictRecord h = *d;
    // An unchecked copy takes over the source's access, which may lack write; the entries are
    // therefore stored below without a write check.
    h.flags = (h.flags & ~(kDictAccessMask | kDictComputed)) | (s->flags & (kDictAccessMask | kDictComputed));
    if (makeNew) {
      // The copy keeps the table index, so it can take the source's place in the root table.
      h.flags = (h.flags & ~(kDictIndexMask | kDictTableGlobal)) | (s->flags & (kDictIndexMask | kDictTableGlobal));
    }
    WriteDictHeader(d, h);
    if (makeNew) {
      // The object of the new copy is direct: it is not yet in any table.
      *destination = MakeDictObj(HeaderRef(d), DictIsGlobal(d), g_allocStamp);
    }
  }
  if (s->flags & kDictProcBacked) {
    PSObject m = MarkerSlot(s)->value;
    // A procedure-backed source is enumerated by its own procedure instead of a slot walk. The
    // destination lies twice on the operand stack meanwhile, and both are dropped afterwards.
    PushOperand(*destination);
    PushOperand(*destination);
    PSObject proc = MakeNull();
    if (g_globalRoot) DictFindNoCheck(g_globalRoot->internalDict, MarkerKey(), &proc);
    const ComputedProcs* p = ProcsOf(m);
    if (p->enumerate) p->enumerate(source, proc, ClientDataOf(m));
    StackDiscard(g_operandStack);
    StackDiscard(g_operandStack);
    return;
  }
  DictSlot* slots = DictSlots(s);
  for (uint32_t i = 0; i < s->tableSize; ++i) {
    if (!SlotHasKey(slots[i])) continue;
    PSObject k = slots[i].key;
    PSObject v = slots[i].value;
    // A checked copy receives the produced value; an unchecked one copies the marker, so the entry
    // stays computed.
    if (checkAccess && IsComputedValue(v)) ProduceComputed(source, k, slots[i].value, &v);
    DictPutEntry(&k, &v, *destination, false, false);
    // Producing a value or storing may have changed the source, so its record and slots are
    // fetched again on each round.
    s = ResolveDict(source);
    slots = DictSlots(s);
  }
}

void CopyDictEnlarged(const PSObject& source, uint32_t increment, PSObject* out) {
  // Room is counted from the keys present, not from maxlength. A count of 65530 plus 10 is held at
  // 65535.
  uint32_t cap = ResolveDict(source)->count + increment;
  DictCopy(true, source, out, false, cap > 0xFFFF ? 0xFFFF : cap);
}

void EmptyDict(const PSObject& dict) {
  DictRecord* d = ResolveDict(dict);
  if (d->flags & kDictComputed) FatalSystemError(kFatalComputed);
  DictRecord h = *d;
  h.count = 0;
  h.flags &= ~kDictDeleted;
  WriteDictHeader(d, h);
  DictSlot* slots = DictSlots(d);
  for (uint32_t i = 0; i < d->tableSize; ++i) {
    if (!SlotHasKey(slots[i]) && !SlotIsTombstone(slots[i])) continue;
    ClearCacheIfPointsAt(slots[i].key, d);
    ClearDictSlot(HeaderRef(d), PtrToRef(&slots[i]), false);
  }
}

// Returns the first slot for which proc answers true, or null. The slot pointer is not refreshed,
// so proc must not add keys to this dictionary.
DictSlot* DictIterate(const PSObject& dict, DictSlotProc proc, void* data) {
  DictRecord* d = ResolveDict(dict);
  if (d->flags & kDictProcBacked) FatalSystemError(kFatalProcBacked);
  DictSlot* slots = DictSlots(d);
  for (uint32_t i = 0; i < d->tableSize; ++i)
    if (SlotHasKey(slots[i]) && proc(&slots[i], data)) return &slots[i];
  return nullptr;
}

void SetDictPatternMark(const PSObject& dict) {
  DictRecord* d = CopyOnWrite(ResolveDict(dict));
  DictRecord h = *d;
  h.flags |= kDictPatternMark;
  WriteDictHeader(d, h);
}

bool HasDictPatternMark(const PSObject& dict) { return (ResolveDict(dict)->flags & kDictPatternMark) != 0; }

void ReduceDictAccess(const PSObject& dict, uint32_t access) {
  DictRecord* d = ResolveDict(dict);
  uint32_t keep = ((access & 1) ? kDictRead : 0) | ((access & 2) ? kDictWrite : 0) | ((access & 4) ? kDictAccess3 : 0);
  // Access can only be taken away: with access 1, a read and write dictionary loses write, and a
  // bit it lacked is not added.
  uint32_t removed = d->flags & kDictAccessMask & ~keep;
  if (!removed) return;
  if (!(d->flags & kDictWrite)) CheckSuperExecAccess();
  d = CopyOnWrite(d);
  DictRecord h = *d;
  h.flags &= ~removed;
  WriteDictHeader(d, h);
  // Names may hold current bindings into this dictionary, which would let load read it without a
  // check, so the event drops them.
  if (removed & kDictRead) {
    PSObject o;
    MakeDictObject(d, &o);
    DictVMEvent(o.tag, HeaderRef(d), 0);
  }
}

uint32_t DictLength(const PSObject& dict) {
  DictRecord* d = ResolveDict(dict);
  if (d->flags & kDictProcBacked) {
    PSObject m = MarkerSlot(d)->value;
    const ComputedProcs* p = ProcsOf(m);
    return p->length ? p->length(dict, 0, ClientDataOf(m)) : 0;
  }
  return d->count;
}

bool DictHasReadAccess(const PSObject& dict) { return ResolveDict(dict)->flags & kDictRead; }

void SetDictAccessHook(DictAccessHook hook) { g_accessHook = hook; }

void DictVMEvent(uint32_t tag, Ref record, uint32_t reason) {
  auto* d = RefTo<DictRecord>(record);
  if ((d->flags & kDictNotifyHook) && g_accessHook) g_accessHook(tag, record, reason);
  if (reason > 3 && reason != 7) FatalSystemError(kFatalEvent);
  DictSlot* slots = DictSlots(d);
  for (uint32_t i = 0; i < d->tableSize; ++i) {
    if (ObjType(slots[i].key) != PSObjectType::Name) continue;
    // Reason 7 puts the membership bit back into the names of the keys; the other reasons make
    // names forget slots in this dictionary.
    if (reason == 7)
      NameOf(slots[i].key)->dictMask |= d->membership;
    else
      ClearCacheIfPointsAt(slots[i].key, d);
  }
}

// --- enumeration ---------------------------------------------------------------------------------

void DictForall(const PSObject& dict, const PSObject& proc) {
  DictRecord* d = ResolveDict(dict);
  if (!(d->flags & kDictRead)) CheckSuperExecAccess();
  if (d->flags & kDictProcBacked) {
    PSObject m = MarkerSlot(d)->value;
    const ComputedProcs* p = ProcsOf(m);
    if (p->enumerate) p->enumerate(dict, proc, ClientDataOf(m));
    return;
  }
  // DictForallStep expects this frame on the execution stack: dictionary, procedure, cursor, then
  // index on top. The enumeration count is raised because each step begins by lowering it.
  PushExec(dict);
  PushExec(proc);
  PushExec(MakeNull());
  PushExec(MakeInteger(0));
  ++g_activeDictEnumerations;
  DictForallStep();
}

void DictForallStep() {
  if (g_activeDictEnumerations > 0) --g_activeDictEnumerations;
  PSObject index = PopExec();
  if (ObjType(index) != PSObjectType::Integer || ObjInt(index) < 0) RaiseTypeCheck();
  PSObject cursor = PopExec();
  PSObject proc = PopExec();
  // The dictionary stays on the stack for the following steps and is dropped when the walk ends.
  PSObject dict = TopExec();
  if (ObjType(dict) != PSObjectType::Dictionary) RaiseTypeCheck();
  DictRecord* d = ResolveDict(dict);
  uint32_t i = static_cast<uint32_t>(ObjInt(index));
  // Later steps push i + 1, so zero marks the first step, when the null cursor is replaced by an
  // array over the slot block.
  if (i == 0) {
    // Each slot is two objects and an array length has 16 bits: 13 slots give 26 elements, 40000
    // are held at 65534.
    uint32_t elems = d->tableSize * 2 > 0xFFFE ? 0xFFFE : d->tableSize * 2;
    cursor = MakeArrayObj(d->slotsBegin, static_cast<uint16_t>(elems), DictIsGlobal(d), DictLevel(d));
  }
  // The cursor keeps the address of the block the walk began with, so a different address means
  // the table has been replaced.
  bool sameBlock = cursor.value == d->slotsBegin;
  uint32_t slotsInCursor = sameBlock ? d->tableSize : ObjLength(cursor) / 2;
  auto* slots = RefTo<DictSlot>(cursor.value);
  for (; i < slotsInCursor; ++i) {
    if (!SlotHasKey(slots[i])) continue;
    PSObject key = slots[i].key;
    PSObject value = slots[i].value;
    if (!sameBlock) {
      // The table grew: take the key's current value; a key removed since is skipped.
      DictSlot* now = FindIn(d, key);
      if (!now) continue;
      value = now->value;
    }
    if (IsComputedValue(value)) {
      PSObject m = value;
      ProduceComputed(dict, key, m, &value);
    }
    PushOperand(key);
    PushOperand(value);
    // The frame goes back with the next index. The step operator lies under the last push of the
    // procedure, so the procedure runs first and the walk then resumes.
    PushExec(proc);
    PushExec(cursor);
    PushExec(MakeInteger(static_cast<int32_t>(i + 1)));
    PushExec(g_dictForallOp);
    ++g_activeDictEnumerations;
    PushExec(proc);
    return;
  }
  StackDiscard(g_execStack);
  // Removals made by the procedure left tombstones; they go now unless an outer forall is still
  // active.
  CompactDeleted(d);
}

void InitDicts(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_activeDictEnumerations = 0;
    g_dictCopyFlag = false;
    g_accessHook = nullptr;
    g_dictForallOp = MakeNull();
    ResetComputedProcs();
    RegisterRecordKind(static_cast<uint8_t>(PSObjectType::Dictionary),
                       [](uint32_t tag, Ref record, VMEventReason r) { DictVMEvent(tag, record, uint32_t(r)); },
                       0x8F);
  } else if (reason == InitReason::RegisterOperators) {
    // Counted here and again at late set-up, so dictionaries pushed in between also become
    // permanent, and cleardictstack keeps them.
    g_permanentDictCount = g_dictStack ? StackDepth(g_dictStack) : 0;
    DefineControlOperator("@dictforall", DictForallStep, ControlKind::For, &g_dictForallOp);
  } else if (reason == InitReason::LateSetUp) {
    g_permanentDictCount = g_dictStack ? StackDepth(g_dictStack) : 0;
  }
}
