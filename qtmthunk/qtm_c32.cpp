// QTM_C32: the four type manager calls over the flat connection. The
// connection is made when the library loads and dropped when it unloads.
#include "qtmthunk/qtm16.h"
#include "qtmthunk/typemanager.h"

#define QTM_EXPORT extern "C" __attribute__((visibility("default")))

// The flat connection's data block.
extern "C" {
__attribute__((visibility("default"))) QtmThunkData ut32_ThunkData32 = {0, nullptr};
}

namespace {

void* g_typeManager = nullptr;
decltype(&QtmMapFlat) g_map = nullptr;
decltype(&QtmUnmapFlat) g_unmap = nullptr;

// The library entry: connects at load (reason 1) and disconnects at unload
// (reason 0). The entry's result cannot refuse an ELF load: a failed
// connection leaves the exports answering 0.
int32_t LibraryEntry(uint32_t reason) {
  if (reason == 1) g_typeManager = qtm::OpenTypeManager(reinterpret_cast<const void*>(&LibraryEntry));
  auto connect =
      reinterpret_cast<decltype(&QtmThunkConnect)>(qtm::TypeManagerEntry(g_typeManager, "QtmThunkConnect"));
  int32_t result = 0;
  if (connect) {
    result = connect(&ut32_ThunkData32, "ut32_ThunkData16", "QTM_C16.DLL", "QTM_C32.DLL",
                     qtm::ModuleBaseOf(reinterpret_cast<const void*>(&LibraryEntry)), reason);
  }
  if (reason == 1) {
    g_map = reinterpret_cast<decltype(g_map)>(qtm::TypeManagerEntry(g_typeManager, "QtmMapFlat"));
    g_unmap = reinterpret_cast<decltype(g_unmap)>(qtm::TypeManagerEntry(g_typeManager, "QtmUnmapFlat"));
  } else {
    ut32_ThunkData32 = QtmThunkData{0, nullptr};
    g_map = nullptr;
    g_unmap = nullptr;
    qtm::CloseTypeManager(g_typeManager);
    g_typeManager = nullptr;
  }
  return result;
}

__attribute__((constructor)) void Attach() { LibraryEntry(1); }
__attribute__((destructor)) void Detach() { LibraryEntry(0); }

uint32_t Call16(uint32_t index, uint16_t a, uint16_t b, uint16_t c, uint32_t d1616) {
  if (ut32_ThunkData32.magic != kQtmThunkMagic || !ut32_ThunkData32.entry) return 0;
  return ut32_ThunkData32.entry(index, a, b, c, d1616);
}

}  // namespace

QTM_EXPORT int32_t Init() { return static_cast<int32_t>(Call16(kQtmFlatInit, 0, 0, 0, 0)); }

QTM_EXPORT int32_t QTMGetVersion16() { return static_cast<int32_t>(Call16(kQtmFlatGetVersion, 0, 0, 0, 0)); }

// The 16-bit answer zero-extended.
QTM_EXPORT int32_t QTMProperlyLoaded16() {
  return static_cast<uint16_t>(Call16(kQtmFlatProperlyLoaded, 0, 0, 0, 0));
}

// a, b and c cross as 16-bit values and d as a 16:16 handle made for the call;
// the 16-bit answer is sign-extended, and the upper half of *d is cleared.
QTM_EXPORT int32_t QTMSelectObject16(int32_t a, int32_t b, int32_t c, uint32_t* d) {
  if (ut32_ThunkData32.magic != kQtmThunkMagic || !ut32_ThunkData32.entry) return 0;
  if (d) {
    // Touch the value so that a bad pointer faults here and not on the far side.
    [[maybe_unused]] volatile uint32_t touched = *d;
  }
  uint32_t handle = 0;
  if (d) {
    if (!g_map || !g_unmap) return 0;
    handle = g_map(d);
    if (handle == 0) return 0;  // no handle to carry d: the call cannot cross
  }
  uint32_t r = Call16(kQtmFlatSelectObject, static_cast<uint16_t>(a), static_cast<uint16_t>(b),
                      static_cast<uint16_t>(c), handle);
  if (d) {
    g_unmap(handle);
    *d &= 0xFFFFu;
  }
  return static_cast<int16_t>(static_cast<uint16_t>(r));
}
