// libqtm16: our type manager behind the two thunk libraries. It stands where
// the 16-bit type manager stood: it answers the four calls, keeps the table of
// 16:16 handles that stand for flat pointers during a call, takes the flat
// connection of QTM_C32 and the registration of QTM_32, and records every call
// so that a test host can see what crossed.
#pragma once

#include <cstdint>

extern "C" {

// Function indices of the flat entry (QTM_C32's side).
enum : uint32_t { kQtmFlatInit = 0, kQtmFlatSelectObject = 1, kQtmFlatProperlyLoaded = 2, kQtmFlatGetVersion = 3 };
// Dispatch ids of the registered entry (QTM_32's side).
enum : uint32_t { kQtmIdGetVersion = 0, kQtmIdSelectObject = 1, kQtmIdProperlyLoaded = 2, kQtmIdInit = 3 };

// The flat entry: a, b and c as 16-bit values, d a 16:16 handle (0 for none).
// The 16-bit function's DX:AX comes back whole.
typedef uint32_t (*QtmFlatEntry)(uint32_t index, uint16_t a, uint16_t b, uint16_t c, uint32_t d1616);

// The flat connection's data block, filled by QtmThunkConnect.
struct QtmThunkData {
  uint32_t magic;        // kQtmThunkMagic once connected
  QtmFlatEntry entry;    // null until connected
};
constexpr uint32_t kQtmThunkMagic = 0x51544d43;  // "QTMC"

// Connects (reason 1) or disconnects (reason 0) a flat data block; 1 on success.
int32_t QtmThunkConnect(QtmThunkData* data, const char* block16, const char* lib16, const char* lib32,
                        const void* module, uint32_t reason);

// The registered entry: buffer holds the call's arguments, translate lists the
// addresses of the buffer's slots that hold flat pointers, ended by null; each
// is handed to the type manager as a 16:16 handle for the call only.
typedef uint32_t (*QtmUniversalEntry)(uint64_t* buffer, uint32_t id, uint64_t** translate);

// Registers module's thunk to lib16 with the init and dispatch ordinals; stores
// the entry through entry and answers 1, or answers 0.
int32_t QtmRegister(const void* module, const char* lib16, uint32_t initOrdinal, uint32_t dispatchOrdinal,
                    QtmUniversalEntry* entry, void* callback, void* buffer);
// Removes module's registration; 1 when it was registered.
int32_t QtmUnregister(const void* module);

// The mapping table: a flat pointer becomes a 16:16 handle (0 for null or a
// full table); Resolve answers the pointer for a live handle, else null.
uint32_t QtmMapFlat(void* flat);
void QtmUnmapFlat(uint32_t handle);
void* QtmResolve(uint32_t handle);
uint32_t QtmLiveHandles();

// What the test host sees.
enum : uint32_t { kQtmRouteFlat = 1, kQtmRouteUniversal = 2 };
struct QtmCallRecord {
  uint32_t route;      // kQtmRouteFlat or kQtmRouteUniversal
  uint32_t function;   // flat index or dispatch id, as it arrived
  uint32_t args[3];    // a, b, c as they arrived (QtmSelectObject only)
  uint32_t handle;     // d's 16:16 handle
  void* target;        // what the handle resolved to during the call
};
struct QtmState {
  uint32_t calls;
  QtmCallRecord last;
  uint32_t connects, disconnects;
  uint32_t registerAttempts, registrations, unregistrations;
  uint32_t registerFailures;  // the next this many QtmRegister calls answer 0
  uint32_t initOrdinal, dispatchOrdinal;
  uint32_t results[4];        // each function's answer, by flat index
  uint32_t writeThrough;      // what SelectObject stores through d
};
QtmState* QtmTestState();
void QtmResetState();

}  // extern "C"
