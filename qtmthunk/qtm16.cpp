// libqtm16: the type manager's four functions, the 16:16 handle table and the
// two ways in (the flat connection and the registration).
#include "qtmthunk/qtm16.h"

#include <cstring>

namespace {

QtmState g_state;

// The handle table: a handle is a selector in the upper half (index, table
// and privilege bits as a local descriptor would carry them) and offset 0.
constexpr uint32_t kHandleSlots = 64;
// A null slot is free; the pointers belong to the callers.
void* g_slots[kHandleSlots];

// Slot 0 gives 0x00070000 and slot 1 gives 0x000F0000. The three low selector bits are set, so no
// slot's handle is 0, the value for none.
uint32_t SlotHandle(uint32_t slot) { return ((slot << 3) | 7u) << 16; }

// The type manager's functions; SelectObject stores through d when it has one.
uint32_t RunFunction(uint32_t flatIndex, uint32_t d1616) {
  if (flatIndex == kQtmFlatSelectObject && d1616 != 0) {
    // A handle that does not resolve skips the store, and the function still answers.
    if (auto* v = static_cast<uint32_t*>(QtmResolve(d1616))) *v = g_state.writeThrough;
  }
  return g_state.results[flatIndex];
}

// The target is resolved now, while the handle is live; once the call has ended and the slot is
// free, it would come back null.
void Record(uint32_t route, uint32_t function, uint32_t a, uint32_t b, uint32_t c, uint32_t handle) {
  g_state.calls++;
  g_state.last = QtmCallRecord{route, function, {a, b, c}, handle, handle ? QtmResolve(handle) : nullptr};
}

uint32_t FlatEntry(uint32_t index, uint16_t a, uint16_t b, uint16_t c, uint32_t d1616) {
  // The highest flat index is 3, so this keeps results[] in bounds. A refused index is not
  // recorded.
  if (index > kQtmFlatGetVersion) return 0;
  Record(kQtmRouteFlat, index, a, b, c, d1616);
  return RunFunction(index, d1616);
}

const void* g_registered = nullptr;

uint32_t UniversalEntry(uint64_t* buffer, uint32_t id, uint64_t** translate) {
  // The two routes number the functions differently: dispatch id 0, GetVersion, is flat index 3.
  // Results are kept by flat index.
  static const uint32_t kFlatOf[4] = {kQtmFlatGetVersion, kQtmFlatSelectObject, kQtmFlatProperlyLoaded,
                                      kQtmFlatInit};
  if (id > kQtmIdInit) return 0;
  // The listed slots hold flat pointers: each becomes a handle for the call.
  uint32_t handles[8] = {};
  uint32_t mapped = 0;
  // The handle overwrites the pointer in the caller's buffer, which is why buffer[3] is read as a
  // handle further down. A null pointer becomes 0, and at most eight slots are translated.
  for (uint64_t** t = translate; t && *t && mapped < 8; ++t, ++mapped) {
    handles[mapped] = QtmMapFlat(reinterpret_cast<void*>(static_cast<uintptr_t>(**t)));
    **t = handles[mapped];
  }
  uint32_t d1616 = 0;
  if (id == kQtmIdSelectObject && buffer) {
    d1616 = static_cast<uint32_t>(buffer[3]);
    Record(kQtmRouteUniversal, id, static_cast<uint32_t>(buffer[0]), static_cast<uint32_t>(buffer[1]),
           static_cast<uint32_t>(buffer[2]), d1616);
  } else {
    Record(kQtmRouteUniversal, id, 0, 0, 0, 0);
  }
  uint32_t result = RunFunction(kFlatOf[id], d1616);
  // Unmapping waits until RunFunction has stored through d; a 0 among the handles is ignored.
  for (uint32_t i = 0; i < mapped; ++i) QtmUnmapFlat(handles[i]);
  return result;
}

}  // namespace

extern "C" {

int32_t QtmThunkConnect(QtmThunkData* data, const char* block16, const char* lib16, const char* lib32,
                        const void* module, uint32_t reason) {
  if (!data || !block16 || std::strcmp(block16, "ut32_ThunkData16") != 0) return 0;
  // A reason other than 0 or 1 leaves the block alone and still answers 1.
  if (reason == 1) {
    data->magic = kQtmThunkMagic;
    data->entry = FlatEntry;
    g_state.connects++;
  } else if (reason == 0) {
    data->magic = 0;
    data->entry = nullptr;
    g_state.disconnects++;
  }
  return 1;
}

int32_t QtmRegister(const void* module, const char* lib16, uint32_t initOrdinal, uint32_t dispatchOrdinal,
                    QtmUniversalEntry* entry, void* callback, void* buffer) {
  // Counted before any check, so refused attempts show as well.
  g_state.registerAttempts++;
  if (g_state.registerFailures > 0) {
    g_state.registerFailures--;
    return 0;
  }
  // One registration is held at a time; another is refused until the holder unregisters.
  if (!module || !entry || !lib16 || g_registered) return 0;
  g_registered = module;
  g_state.registrations++;
  g_state.initOrdinal = initOrdinal;
  g_state.dispatchOrdinal = dispatchOrdinal;
  *entry = UniversalEntry;
  return 1;
}

int32_t QtmUnregister(const void* module) {
  if (!module || module != g_registered) return 0;
  g_registered = nullptr;
  g_state.unregistrations++;
  return 1;
}

uint32_t QtmMapFlat(void* flat) {
  if (!flat) return 0;
  // The lowest free slot is taken, and a pointer mapped twice gets two handles.
  for (uint32_t i = 0; i < kHandleSlots; ++i) {
    if (!g_slots[i]) {
      g_slots[i] = flat;
      return SlotHandle(i);
    }
  }
  return 0;
}

void QtmUnmapFlat(uint32_t handle) {
  uint32_t slot = (handle >> 16) >> 3;
  // Rebuilding the handle rejects a selector whose low bits differ from 7; the offset is ignored.
  if (handle != 0 && slot < kHandleSlots && SlotHandle(slot) == (handle & 0xFFFF0000u)) g_slots[slot] = nullptr;
}

void* QtmResolve(uint32_t handle) {
  uint32_t slot = (handle >> 16) >> 3;
  if (handle == 0 || slot >= kHandleSlots || SlotHandle(slot) != (handle & 0xFFFF0000u) || !g_slots[slot])
    return nullptr;
  // The offset counts bytes: 0x00070004 is four bytes past slot 0's pointer.
  return static_cast<char*>(g_slots[slot]) + (handle & 0xFFFFu);
}

uint32_t QtmLiveHandles() {
  uint32_t n = 0;
  for (void* p : g_slots) n += p != nullptr;
  return n;
}

QtmState* QtmTestState() { return &g_state; }

// The state is assigned in place, so a pointer from QtmTestState stays good across a reset.
void QtmResetState() {
  g_state = QtmState{};
  for (void*& p : g_slots) p = nullptr;
  g_registered = nullptr;
}

}  // extern "C"
