// The window module: quorvapr's GTK window lives in quorvapr-window.so, which
// the program loads only when it opens the window, so that a batch run or a
// watching copy never loads the toolkit.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"

// What the module's entry answers. The module is built with the program from
// the same sources; the interface number and the version keep a module of
// another build out.
struct WindowModuleTable {
  uint32_t interface;
  const char* version;  // the project version the module was built with
  // Opens the toolkit on the default display; false (and why) when there is none.
  bool (*openDisplay)(std::string* why);
  // The main window view; openDisplay must have succeeded.
  std::unique_ptr<ShellView> (*openWindow)(const std::string& title, const std::vector<MenuSpec>& menus,
                                           ShellCommands& commands);
};

constexpr uint32_t kWindowModuleInterface = 2;
constexpr const char* kWindowModuleFile = "quorvapr-window.so";
// The module's one exported function: extern "C" const WindowModuleTable* QuorvaprWindowModule().
constexpr const char* kWindowModuleEntry = "QuorvaprWindowModule";
using WindowModuleEntryProc = const WindowModuleTable* (*)();

// Where the module is looked for, in order, from the program's own folder
// (absolute): the install's library folder (as far from the program folder
// as the install puts them), then the build tree's lib/quorinth.
std::vector<std::string> WindowModuleCandidates(const std::string& programFolder);

// Loads the first candidate that exists (once per process; later calls give
// the same answer). Null, with why it failed in *why, when none exists, the
// file cannot be loaded, or it is not this build's module.
const WindowModuleTable* LoadWindowModuleFrom(const std::vector<std::string>& candidates, std::string* why);
// The same from this process's own folder.
const WindowModuleTable* LoadWindowModule(std::string* why);

// True when the environment names a display (DISPLAY or WAYLAND_DISPLAY not
// empty): without one the module is not loaded at all.
bool DisplayNamed();
