// The type manager beside the thunk library: looked for in the thunk's own
// folder, so that no search path decides which library stands behind it.
#include "qtmthunk/typemanager.h"

#include <dlfcn.h>

namespace qtm {

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

const void* ModuleBaseOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info)) return nullptr;
  return info.dli_fbase;
}

void* OpenTypeManager(const void* address) {
  std::string path = ModulePathOf(address);
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return nullptr;
  path.resize(slash + 1);
  path += "libqtm16.so";
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void CloseTypeManager(void* handle) {
  if (handle) dlclose(handle);
}

void* TypeManagerEntry(void* handle, const char* name) { return handle ? dlsym(handle, name) : nullptr; }

}  // namespace qtm
