// Finding and loading the window module.
#include "converter/windowmodule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "platform/hostfs.h"
#include "platform/programmodule.h"
#include "quorinth/version.h"

// Turns a program folder into candidate paths, loads the entry function from them, calls it and
// returns its table once that matches this build. LoadWindowModule does this for the process's own
// folder. A failure gives null, with a sentence in *why unless why is null. DisplayNamed reads
// only the environment.
std::vector<std::string> WindowModuleCandidates(const std::string& programFolder) {
  return ProgramModuleCandidates(programFolder, kWindowModuleFile);
}

const WindowModuleTable* LoadWindowModuleFrom(const std::vector<std::string>& candidates, std::string* why) {
  std::string failed;
  void* found = LoadProgramModuleEntry(candidates, "window", kWindowModuleEntry, &failed);
  if (!found) {
    if (why) *why = failed;
    return nullptr;
  }
  const WindowModuleTable* table = reinterpret_cast<WindowModuleEntryProc>(found)();
  // The interface number is tested before the other fields because their layout depends on it: a
  // table answering 1 is refused against 2 before its version is read.
  if (!table || table->interface != kWindowModuleInterface || !table->version ||
      std::strcmp(table->version, QUORINTH_VERSION) != 0 || !table->openDisplay || !table->openWindow) {
    // dladdr maps the entry's address back to its file, since the search does not say which
    // candidate it took.
    Dl_info info = {};
    const std::string path = ::dladdr(found, &info) && info.dli_fname ? info.dli_fname : kWindowModuleFile;
    if (why) *why = "the window module " + path + " cannot be loaded: it belongs to another build of quorvapr";
    return nullptr;
  }
  return table;
}

const WindowModuleTable* LoadWindowModule(std::string* why) {
  char folder[kHostPathSize];
  HostProgramFolder(folder);
  // Without the program's own path there is nowhere safe to look: never the current folder.
  if (folder[0] != '/') {
    if (why)
      *why = std::string("the window module ") + kWindowModuleFile +
             " cannot be loaded: the program's own folder is unknown";
    return nullptr;
  }
  return LoadWindowModuleFrom(WindowModuleCandidates(folder), why);
}

bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}
