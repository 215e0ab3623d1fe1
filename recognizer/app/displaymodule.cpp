// Finding and loading the display module.
#include "recognizer/app/displaymodule.h"

#include <cstring>
#include <mutex>

#include "platform/programmodule.h"
#include "quorinth/version.h"

const DisplayModuleTable* LoadDisplayModule(std::string* why) {
  static const DisplayModuleTable* table = nullptr;
  static std::string failed;
  static std::once_flag once;
  std::call_once(once, [] {
    void* entry = LoadProgramModuleEntry(kDisplayModuleFile, "display", kDisplayModuleEntry, &failed);
    if (!entry) return;
    const DisplayModuleTable* t = reinterpret_cast<DisplayModuleEntryProc>(entry)();
    if (t && t->interface == kDisplayModuleInterface && t->version && std::strcmp(t->version, QUORINTH_VERSION) == 0 &&
        t->openDisplay && t->newWindowSystem && t->newViewWindow && t->runViewWindow)
      table = t;
    else
      failed =
          std::string("the display module ") + kDisplayModuleFile + " cannot be loaded: it belongs to another build";
  });
  if (!table && why) *why = failed;
  return table;
}
