// Finding and loading the programs' modules.
#include "platform/programmodule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/hostfs.h"

#ifndef QUOR_MODULE_DIR
#define QUOR_MODULE_DIR "../lib/quorinth"
#endif

namespace {

std::string NormalPath(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> ProgramModuleCandidates(const std::string& programFolder, const char* file) {
  std::vector<std::string> out;
  for (std::string folder : {std::string(QUOR_MODULE_DIR), std::string("../lib/quorinth")}) {
    std::string path = NormalPath(folder[0] == '/' ? folder + "/" + file : programFolder + "/" + folder + "/" + file);
    if (out.empty() || out[0] != path) out.push_back(path);
  }
  return out;
}

void* LoadProgramModuleEntry(const std::vector<std::string>& candidates, const char* what, const char* entry,
                             std::string* why) {
  std::string path;
  for (const auto& c : candidates) {
    if (IsFile(c)) {
      path = c;
      break;
    }
  }
  auto fail = [&](const std::string& name, const std::string& reason) -> void* {
    if (why) *why = std::string("the ") + what + " module " + name + " cannot be loaded: " + reason;
    return nullptr;
  };
  if (path.empty()) {
    std::string tried;
    for (size_t i = 0; i < candidates.size(); ++i) tried += (i ? ", " : "") + candidates[i];
    std::string name = candidates.empty() ? std::string("?") : std::filesystem::path(candidates[0]).filename().string();
    return fail(name, "not found; looked for " + tried);
  }
  // Loaded for good: what a module starts (a toolkit, an engine's threads)
  // is never unloaded. The path always holds a slash, so the loader takes
  // it as it is and searches nothing.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = ::dlerror();
    return fail(path, e ? e : "unknown reason");
  }
  void* found = ::dlsym(handle, entry);
  if (!found) return fail(path, std::string("it has no entry ") + entry);
  return found;
}

void* LoadProgramModuleEntry(const char* file, const char* what, const char* entry, std::string* why) {
  char folder[kHostPathSize];
  HostProgramFolder(folder);
  // Without the program's own path there is nowhere safe to look: never
  // the current folder.
  if (folder[0] != '/') {
    if (why)
      *why = std::string("the ") + what + " module " + file + " cannot be loaded: the program's own folder is unknown";
    return nullptr;
  }
  return LoadProgramModuleEntry(ProgramModuleCandidates(folder, file), what, entry, why);
}
