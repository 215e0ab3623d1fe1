// The entry of recore-engine.so: the engine's calls as the module's table.
#include "platform/ocrengine/recoremodule.h"
#include "quorinth/version.h"

extern "C" __attribute__((visibility("default"))) const RecoreModuleTable* QuorRecoreModule() {
  static const RecoreModuleTable table = {kRecoreModuleInterface, QUORINTH_VERSION, &RecoreEngineCalls(),
                                          RecoreCp1252};
  return &table;
}
