// Finding and loading the scanner module.
#include "recognizer/image/sanemodule.h"

#include "platform/programmodule.h"
#include "quorinth/version.h"

// Passes the module's names, interface number and project version to the shared loader, with a
// check that fails a table if one of its ten calls is null.
const SaneModuleTable* LoadSaneModule(std::string* why) {
  return LoadProgramModuleTable<SaneModuleTable>(
      kSaneModuleFile, "scanner", kSaneModuleEntry, kSaneModuleInterface, QUORINTH_VERSION,
      [](const SaneModuleTable& t) {
        return t.init && t.exit && t.open && t.close && t.cancel && t.controlOption && t.getOptionDescriptor &&
               t.read && t.getParameters && t.start;
      },
      why);
}
