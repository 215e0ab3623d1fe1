// Finding and loading the scanner module.
#include "recognizer/image/sanemodule.h"

#include <cstring>
#include <mutex>

#include "platform/programmodule.h"
#include "quorinth/version.h"

const SaneModuleTable* LoadSaneModule(std::string* why) {
  static const SaneModuleTable* table = nullptr;
  static std::string failed;
  static std::once_flag once;
  std::call_once(once, [] {
    void* entry = LoadProgramModuleEntry(kSaneModuleFile, "scanner", kSaneModuleEntry, &failed);
    if (!entry) return;
    const SaneModuleTable* t = reinterpret_cast<SaneModuleEntryProc>(entry)();
    if (t && t->interface == kSaneModuleInterface && t->version && std::strcmp(t->version, QUORINTH_VERSION) == 0 &&
        t->init && t->exit && t->open && t->close && t->cancel && t->controlOption && t->getOptionDescriptor &&
        t->read && t->getParameters && t->start)
      table = t;
    else
      failed = std::string("the scanner module ") + kSaneModuleFile + " cannot be loaded: it belongs to another build";
  });
  if (!table && why) *why = failed;
  return table;
}
