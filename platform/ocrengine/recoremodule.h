// The outside character reader's module: RECORE over libtesseract lives in
// recore-engine.so, which a program loads at its first RECORE call, so that
// a command that reads nothing with it never loads libtesseract, leptonica
// and what they link.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ocrengine/recore.h"

// What the module's entry answers. The module is built with the program
// from the same sources; the interface number and the version keep a
// module of another build out.
struct RecoreModuleTable {
  uint32_t interface;
  const char* version;  // the project version the module was built with
  const RecoreCalls* calls;
  int32_t (*cp1252)(uint32_t codePoint);
};

constexpr uint32_t kRecoreModuleInterface = 1;
constexpr const char* kRecoreModuleFile = "recore-engine.so";
// The module's one exported function: extern "C" const RecoreModuleTable* QuorRecoreModule().
constexpr const char* kRecoreModuleEntry = "QuorRecoreModule";
using RecoreModuleEntryProc = const RecoreModuleTable* (*)();

// The module's table, loaded at the first call (later calls give the same
// answer). Null, with why it failed in *why, when the module is missing,
// cannot be loaded or is not this build's.
const RecoreModuleTable* LoadRecoreModule(std::string* why);
