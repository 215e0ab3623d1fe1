// Dictionaries: open-addressed tables of key/value slots in VM, their growth, copies and enumeration.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"
#include "interp/vm/save.h"

struct DictRecord {
  uint32_t membership;  // one bit; all ones when procedure-backed
  Ref slotsBegin;
  Ref slotsEnd;
  uint16_t count;
  uint16_t maxlength;
  uint32_t tableSize;   // number of slots
  uint32_t flags;
};
static_assert(sizeof(DictRecord) == 24);

struct DictSlot {
  PSObject key;
  PSObject value;
};
static_assert(sizeof(DictSlot) == 16);

// DictRecord flags.
constexpr uint32_t kDictGlobal = 0x1;
constexpr uint32_t kDictMark = 0x2;           // collector mark
constexpr uint32_t kDictNotifyHook = 0x4;
constexpr uint32_t kDictCopyOnWrite = 0x8;
constexpr uint32_t kDictTableGlobal = 0x10;
constexpr uint32_t kDictCompositeKey = 0x20;
constexpr uint32_t kDictPatternMark = 0x40;   // made by makepattern
constexpr uint32_t kDictComputed = 0x80;
constexpr uint32_t kDictProcBacked = 0x100;
constexpr uint32_t kDictLevelShift = 9;
constexpr uint32_t kDictLevelMask = 0xF << kDictLevelShift;
constexpr uint32_t kDictRead = 0x2000;
constexpr uint32_t kDictWrite = 0x4000;
constexpr uint32_t kDictAccess3 = 0x8000;
constexpr uint32_t kDictAccessMask = kDictRead | kDictWrite | kDictAccess3;
constexpr uint32_t kDictIndexShift = 16;
constexpr uint32_t kDictIndexMask = 0xFF << kDictIndexShift;
constexpr uint32_t kDictDeleted = 0x01000000;

inline uint32_t DictTableIndex(const DictRecord* d) { return (d->flags & kDictIndexMask) >> kDictIndexShift; }
inline DictSlot* DictSlots(const DictRecord* d) { return RefTo<DictSlot>(d->slotsBegin); }
inline uint32_t DictLevel(const DictRecord* d) { return (d->flags & kDictLevelMask) >> kDictLevelShift; }
inline bool DictIsGlobal(const DictRecord* d) { return d->flags & kDictGlobal; }

// A null key whose tag carries 1 in bits 16-31 marks a deleted slot.
inline bool SlotHasKey(const DictSlot& s) { return ObjType(s.key) != PSObjectType::Null; }
inline bool SlotIsTombstone(const DictSlot& s) { return !SlotHasKey(s) && LengthOrIndex(s.key.tag) != 0; }

// --- core operations ---------------------------------------------------------------------

// A string key becomes a name; with create unset a missing name answers false.
bool NormalizeDictKey(PSObject* key, bool create);
// Writes a new header with undo and stamps it.
inline void WriteDictHeader(const DictRecord* d, const DictRecord& h) {
  UpdateDictHeader(MakeDictObj(PtrToRef(d), DictIsGlobal(d), 0).tag, PtrToRef(d), &h);
}

// The record of a dictionary object (indexed form resolved).
DictRecord* ResolveIndexedDict(const PSObject& dict);
inline DictRecord* ResolveDict(const PSObject& dict) {
  return IsIndexedDict(dict) ? ResolveIndexedDict(dict) : RefTo<DictRecord>(dict.value);
}
void MakeDictObject(DictRecord* rec, PSObject* out);
void NewDict(uint32_t capacity, PSObject* out);
// Header and slots of a new dictionary (membership and access left to NewDict).
DictRecord* NewDictStorage(uint32_t maxlength);
// Enlarges and rehashes; limitcheck at 65535.
void GrowDictStorage(DictRecord* d);

// Answers whether key is in the table; the slot found, or the insertion slot
// (null when there is none).
bool DictProbe(DictRecord* d, const PSObject& key, DictSlot** slot);

// The mark makepattern sets on the dictionaries it makes.
void SetDictPatternMark(const PSObject& dict);
bool HasDictPatternMark(const PSObject& dict);

void DictPutEntry(PSObject* key, PSObject* value, const PSObject& dict, bool updateCache, bool checkWrite);
// def's common case: a name whose cached slot lies in the writable, readable
// dictionary, holding no computed value, and a value without the scratch
// mark. Stores as DictPutEntry would; answers false, having done nothing,
// in every other case.
bool DictStoreCached(const PSObject& dict, const PSObject& key, PSObject* value);
void DefineInCurrentDict(PSObject* key, PSObject* value);
void DictPutChecked(const PSObject& dict, PSObject* key, PSObject* value);
void DictPut(const PSObject& dict, PSObject* key, PSObject* value);
// Text keys for native callers.
void DictPutText(const PSObject& dict, const char* key, PSObject value);

void DictGetEntry(const PSObject& dict, const PSObject& key, bool checkRead, PSObject* out);
void DictGet(const PSObject& dict, const PSObject& key, PSObject* out);
void DictGetNoCheck(const PSObject& dict, const PSObject& key, PSObject* out);
bool DictFindChecked(const PSObject& dict, const PSObject& key, PSObject* out);
bool DictFindNoCheck(const PSObject& dict, const PSObject& key, PSObject* out);
bool DictKnown(const PSObject& dict, const PSObject& key, bool checkRead);
inline bool DictKnownChecked(const PSObject& dict, const PSObject& key) { return DictKnown(dict, key, true); }
void DictRemove(const PSObject& dict, const PSObject& key, bool checkWrite);
inline void DictUndef(const PSObject& dict, const PSObject& key) { DictRemove(dict, key, false); }


void DictCopy(bool makeNew, const PSObject& source, PSObject* destination, bool checkAccess, uint32_t capacity);
inline void DictCopyChecked(const PSObject& s, PSObject* d) { DictCopy(false, s, d, true, 0); }
inline void DictCopyNoCheck(const PSObject& s, PSObject* d) { DictCopy(false, s, d, false, 0); }
void CopyDictEnlarged(const PSObject& source, uint32_t increment, PSObject* out);

void EmptyDict(const PSObject& dict);
using DictSlotProc = bool (*)(DictSlot* slot, void* data);
DictSlot* DictIterate(const PSObject& dict, DictSlotProc proc, void* data);
// access: 1 read, 2 write, 4 the third bit (the bits to keep).
void ReduceDictAccess(const PSObject& dict, uint32_t access);
uint32_t DictLength(const PSObject& dict);
bool DictHasReadAccess(const PSObject& dict);

// The font package's hook, told of access reductions and discards.
using DictAccessHook = void (*)(uint32_t tag, Ref record, uint32_t reason);
void SetDictAccessHook(DictAccessHook hook);

// The VM event of dictionaries.
void DictVMEvent(uint32_t tag, Ref record, uint32_t reason);

// --- enumeration ---------------------------------------------------------------------------

// forall over a dictionary: the native start and its continuation (@dictforall).
void DictForall(const PSObject& dict, const PSObject& proc);
void DictForallStep();

extern int32_t g_activeDictEnumerations;
extern bool g_dictCopyFlag;
extern PSObject g_dictForallOp;

void InitDicts(InitReason reason);
