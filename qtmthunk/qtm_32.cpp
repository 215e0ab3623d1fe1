// QTM_32: the four type manager calls through a registered thunk. The first
// load registers, on a platform that qualifies; the last unload unregisters.
#include <cstdlib>
#include <cstring>

#include "qtmthunk/qtm16.h"
#include "qtmthunk/typemanager.h"

#define QTM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One process loads the library once however often it is opened; the count
// still guards the registration as the library's own record of attaches.
uint32_t g_attached = 0;
void* g_typeManager = nullptr;
QtmUniversalEntry g_thunk = nullptr;

// The setting QTM_PLATFORM names the platform: "nt" is one without the
// bridge; anything else, or nothing, one with it.
bool PlatformQualifies() {
  const char* platform = std::getenv("QTM_PLATFORM");
  return !(platform && std::strcmp(platform, "nt") == 0);
}

const void* ThisModule() { return qtm::ModuleBaseOf(reinterpret_cast<const void*>(&ThisModule)); }

void ProcessAttach() {
  if (++g_attached != 1 || !PlatformQualifies()) return;
  g_typeManager = qtm::OpenTypeManager(reinterpret_cast<const void*>(&ThisModule));
  auto reg = reinterpret_cast<decltype(&QtmRegister)>(qtm::TypeManagerEntry(g_typeManager, "QtmRegister"));
  if (!reg) {
    qtm::CloseTypeManager(g_typeManager);
    g_typeManager = nullptr;
    return;
  }
  // One retry when the first registration is refused. A load cannot be
  // refused from an ELF constructor: when both fail the exports answer 0.
  if (!reg(ThisModule(), "QTM_16.DLL", 2, 3, &g_thunk, nullptr, nullptr) &&
      !reg(ThisModule(), "QTM_16.DLL", 2, 3, &g_thunk, nullptr, nullptr)) {
    g_thunk = nullptr;
  }
}

void ProcessDetach() {
  if (g_attached == 0 || --g_attached != 0) return;
  g_thunk = nullptr;
  if (!g_typeManager) return;
  if (auto unreg = reinterpret_cast<decltype(&QtmUnregister)>(qtm::TypeManagerEntry(g_typeManager, "QtmUnregister")))
    unreg(ThisModule());
  qtm::CloseTypeManager(g_typeManager);
  g_typeManager = nullptr;
}

__attribute__((constructor)) void Attach() { ProcessAttach(); }
__attribute__((destructor)) void Detach() { ProcessDetach(); }

}  // namespace

QTM_EXPORT int32_t QTMGetVersion16() {
  return g_thunk ? static_cast<int32_t>(g_thunk(nullptr, kQtmIdGetVersion, nullptr)) : 0;
}

QTM_EXPORT int32_t QTMProperlyLoaded16() {
  return g_thunk ? static_cast<int32_t>(g_thunk(nullptr, kQtmIdProperlyLoaded, nullptr)) : 0;
}

// The arguments in a buffer, c cut to its low 16 bits; the buffer's fourth
// slot, the pointer d, is named for translation to a 16:16 handle.
QTM_EXPORT int32_t QTMSelectObject16(int32_t a, int32_t b, int32_t c, uint32_t* d) {
  if (!g_thunk) return 0;
  uint64_t buffer[4] = {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c) & 0xFFFFu,
                        reinterpret_cast<uintptr_t>(d)};
  uint64_t* translate[2] = {&buffer[3], nullptr};
  return static_cast<int32_t>(g_thunk(buffer, kQtmIdSelectObject, translate));
}

QTM_EXPORT int32_t Init() {
  if (!g_thunk) return 0;
  uint64_t zero[1] = {0};
  return static_cast<int32_t>(g_thunk(zero, kQtmIdInit, nullptr));
}
