// Finds the type manager library beside a thunk library and the thunk's own
// module, for both thunk libraries.
#pragma once

#include <string>

namespace qtm {

// The path of the loaded module that holds address (empty when unknown).
std::string ModulePathOf(const void* address);
// The base address of that module: the module handle the type manager keys on.
const void* ModuleBaseOf(const void* address);
// dlopen of "libqtm16.so" in the folder of the module that holds address;
// null when it is not there. Only that folder is looked in.
void* OpenTypeManager(const void* address);
void CloseTypeManager(void* handle);
void* TypeManagerEntry(void* handle, const char* name);

}  // namespace qtm
