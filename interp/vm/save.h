// Save levels, undo-recording stores into VM, restore actions and VM events.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"

constexpr uint32_t kMaxLocalSaveLevel = 15;

// Current save levels (also kept in the local root record).
extern uint32_t g_localSaveLevel;
extern uint32_t g_globalSaveLevel;

// The save level of the VM an object's global bit names.
inline uint32_t LevelOfVM(bool global) { return global ? g_globalSaveLevel : g_localSaveLevel; }

struct SaveRecord {
  Ref previous;
  Ref allocPtr;       // allocation pointer of the VM at the save
  Ref objectUndo;     // ObjectUndo list
  Ref headerUndo;     // DictHeaderUndo list
  Ref recordUndo;     // RecordUndo list
  uint32_t flags;     // low byte the level
};
static_assert(sizeof(SaveRecord) == 24);

struct ObjectUndo {
  Ref next;
  Ref slot;
  uint32_t oldTag;
  uint32_t oldValue;
};
static_assert(sizeof(ObjectUndo) == 16);

struct DictHeaderUndo {
  Ref next;
  Ref header;
  uint8_t copy[24];
  uint32_t dictTag;
  Ref copyRef;        // the copy above
};
static_assert(sizeof(DictHeaderUndo) == 40);

struct RecordUndo {
  Ref next;
  Ref record;
  // followed by a copy of the whole old record
};
static_assert(sizeof(RecordUndo) == 8);

struct VMRootRecord;

// Opens a new local save level: the save record, the optional global save at
// level 1, the levels, the stamp and the segment level; then the save-level
// hook and VM event 8. limitcheck above 15. Answers the new level.
uint32_t OpenSaveLevel();
// Undoes every level above target (newest first), ends the global save at 0.
void RestoreTo(uint32_t target);
// The context package's hook: +1 after each save, (target - old level) at restore.
using SaveLevelHook = void (*)(int32_t delta);
void SetSaveLevelHook(SaveLevelHook hook);

void SaveOperator();
void RestoreOperator();
// The save record of the current local level (null at level 0) and the global one.
SaveRecord* CurrentSaveRecord();
SaveRecord* GlobalSaveRecord();
// Reads the levels of the current local root record and refreshes the stamp.
void RefreshSaveLevels();

// --- stores with undo -----------------------------------------------------------

// Stores obj into element index of the array given by tag and base.
void StoreIntoComposite(uint32_t arrayTag, Ref base, uint32_t index, PSObject* obj);
// Copies min(source length, target length) objects as StoreIntoComposite does.
void CopyObjectsWithUndo(uint32_t sourceTag, Ref sourceBase, uint32_t targetTag, Ref targetBase);
// The slot is one 16-byte key/value slot of the dictionary whose header is given.
void StoreDictPair(Ref header, Ref slot, PSObject* key, PSObject* value);
void StoreDictValue(Ref header, Ref slot, PSObject* value);
// Writes a whole dictionary slot pair back to null/null or a tombstone.
void ClearDictSlot(Ref header, Ref slot, bool tombstone);
// Records a header undo when the header's level differs from the current one,
// copies the new 24 bytes in and stamps the header.
void UpdateDictHeader(uint32_t dictTag, Ref header, const void* newHeader);
// Typed records: copies everything after the header word.
void UpdateVMRecord(uint32_t tag, Ref record, const void* newContents);
void UpdateVMRecordStrict(const PSObject& source, const PSObject& target);

// String stores have no undo.
void CopyStringBytes(uint32_t sourceTag, Ref source, uint32_t targetTag, Ref target);
void PutStringByte(uint32_t tag, Ref base, uint32_t index, uint8_t byte);
void SetStringBytes(PSObject* obj, const uint8_t* text, uint32_t length);
void SetStringText(PSObject* obj, const char* text);
void StringToTextBuffer(uint32_t tag, Ref base, char* buffer);

// Takes the first element of an array or packed array and advances it.
void NextArrayElement(PSObject* array, PSObject* element);

// --- restore actions -------------------------------------------------------------

using RestoreActionProc = void (*)(void* cell, uint32_t size);
struct RestoreAction {
  RestoreAction* next;
  void* variable;
  uint32_t size;
  RestoreActionProc proc;
  uint32_t level;
  // followed by the old bytes
};
// Saves the variable's old bytes for restore (once per level) and writes the new ones.
void AddRestoreAction(void* variable, const void* newBytes, uint32_t size, RestoreActionProc proc);
RestoreAction* RestoreActionList();

// --- VM events and record kinds ---------------------------------------------------

enum class VMEventReason : uint8_t {
  LevelDropped = 0,
  LocalCollection = 1,
  GlobalCollection = 2,
  Destroyed = 3,
  BeforeChange = 4,
  AfterChange = 5,
  SurvivedLocal = 6,
  SurvivedGlobal = 7,
  Saved = 8,
  RestoreBegins = 9,
  RestoreEnded = 10,
};
struct VMEvent {
  VMEventReason reason;
  uint32_t data;
  int32_t level;
};
using VMNotifyProc = void (*)(VMEventReason reason, const VMEvent* event);
struct VMNotifyRegistration {
  VMNotifyRegistration* next;
  uint32_t mask;
  VMNotifyProc proc;
};
VMNotifyRegistration* RegisterVMNotifyProc(VMNotifyProc proc, uint32_t mask);
// Sends an event to the registered procedures and to the root's tracked
// objects; errors they raise become the pending interrupt.
void NotifyVMClients(VMRootRecord* root, VMEventReason reason, uint32_t data);
// For an object a package keeps outside VM: 1 when the event ends it (reclaimed
// by this collection, or newer than the level restored to); a surviving local
// object gets its stamp lowered to the level.
bool TrackHeldObject(PSObject* object, const VMEvent* event);

// Kinds 0-15 are object types, 16-22 extended subtypes.
constexpr int kRecordKindCount = 23;
using RecordKindHandler = void (*)(uint32_t tag, Ref record, VMEventReason reason);
void RegisterRecordKind(uint8_t kind, RecordKindHandler handler, uint16_t flags);
uint16_t RecordKindFlags(uint8_t kind);
RecordKindHandler RecordKindHandlerOf(uint8_t kind);

// 1 when the address is older than the given level (it survives a restore to it).
bool IsObjectOlder(Ref address, uint32_t level);
// The stack package's check asked before a restore: 1 refuses it.
using RestoreCheckProc = int32_t (*)(uint32_t level);
void SetRestoreCheck(RestoreCheckProc proc);

// Enters an object into the tracked list of its VM's root record.
void TrackNewObject(uint32_t tag, Ref address);

// Save statics and kind tables (package reason 0).
void InitSavePackage(InitReason reason);
