// The entry of scanner-sane.so: libsane's calls as the module's table.
#include "quorinth/version.h"
#include "recognizer/image/sanemodule.h"

extern "C" __attribute__((visibility("default"))) const SaneModuleTable* QuorSaneModule() {
  // The entries are positional, so their order must match the members of SaneModuleTable. The
  // table is a constant inside the library, so the returned pointer holds only while the library
  // stays loaded.
  static const SaneModuleTable table = {kSaneModuleInterface, QUORINTH_VERSION,     sane_init,
                                        sane_exit,            sane_open,            sane_close,
                                        sane_cancel,          sane_control_option,  sane_get_option_descriptor,
                                        sane_read,            sane_get_parameters,  sane_start};
  return &table;
}
