// Finding and loading the display module.
#include "recognizer/app/displaymodule.h"

#include "platform/programmodule.h"
#include "quorinth/version.h"

// Gets the display module's function table through the shared module loader and accepts it only
// with its four functions set, so callers need not test them.
const DisplayModuleTable* LoadDisplayModule(std::string* why) {
  return LoadProgramModuleTable<DisplayModuleTable>(
      kDisplayModuleFile, "display", kDisplayModuleEntry, kDisplayModuleInterface, QUORINTH_VERSION,
      [](const DisplayModuleTable& t) { return t.openDisplay && t.newWindowSystem && t.newViewWindow && t.runViewWindow; },
      why);
}
