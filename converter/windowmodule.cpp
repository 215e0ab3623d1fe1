// Finding and loading the window module.
#include "converter/windowmodule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/hostfs.h"
#include "quorinth/version.h"

#ifndef QUOR_WINDOW_MODULE_DIR
#define QUOR_WINDOW_MODULE_DIR "../lib/quorinth"
#endif

namespace {

std::string Tidy(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> WindowModuleCandidates(const std::string& programFolder) {
  std::vector<std::string> out;
  for (std::string folder : {std::string(QUOR_WINDOW_MODULE_DIR), std::string("../lib/quorinth")}) {
    std::string path = Tidy(folder[0] == '/' ? folder + "/" + kWindowModuleFile
                                             : programFolder + "/" + folder + "/" + kWindowModuleFile);
    if (out.empty() || out[0] != path) out.push_back(path);
  }
  return out;
}

const WindowModuleTable* LoadWindowModuleFrom(const std::vector<std::string>& candidates, std::string* why) {
  std::string path;
  for (const auto& c : candidates) {
    if (IsFile(c)) {
      path = c;
      break;
    }
  }
  auto fail = [&](const std::string& name, const std::string& reason) -> const WindowModuleTable* {
    if (why) *why = "the window module " + name + " cannot be loaded: " + reason;
    return nullptr;
  };
  if (path.empty()) {
    std::string tried;
    for (size_t i = 0; i < candidates.size(); ++i) tried += (i ? ", " : "") + candidates[i];
    return fail(kWindowModuleFile, "not found; looked for " + tried);
  }
  // Loaded for good: a toolkit once started is never unloaded.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = ::dlerror();
    return fail(path, e ? e : "unknown reason");
  }
  auto entry = reinterpret_cast<WindowModuleEntryProc>(::dlsym(handle, kWindowModuleEntry));
  if (!entry) return fail(path, std::string("it has no entry ") + kWindowModuleEntry);
  const WindowModuleTable* table = entry();
  if (!table || table->interface != kWindowModuleInterface || !table->version ||
      std::strcmp(table->version, QUORINTH_VERSION) != 0 || !table->openDisplay || !table->openWindow)
    return fail(path, "it belongs to another build of quorvapr");
  return table;
}

const WindowModuleTable* LoadWindowModule(std::string* why) {
  char folder[kHostPathSize];
  HostProgramFolder(folder);
  return LoadWindowModuleFrom(WindowModuleCandidates(folder), why);
}

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}
