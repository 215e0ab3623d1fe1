// What tells the two shell-extension libraries apart: their registry table,
// their class id and the handler their class factory makes. Each library
// defines ThisShellLibrary; the shared code reads it.
#pragma once

#include <cstdint>
#include <string>

#include "umshell/shellobjects.h"

struct RegistryTriple {
  const char* key;
  const char* valueName;  // empty: the key's default value
  const char* value;
};

struct ShellLibrary {
  const char* name;  // the record's name: "UMICONEX", "UMMENUEX"
  const char* classId;
  const RegistryTriple* table;
  uint32_t triples;
  // A new handler with one reference, or null when it cannot be made.
  IUnknown* (*createHandler)();
};

const ShellLibrary& ThisShellLibrary();

// The full path of this library, from the loader.
std::string ThisLibraryPath();
// Its folder, ending without "/".
std::string ThisLibraryFolder();

#define UM_EXPORT extern "C" __attribute__((visibility("default")))
