// The display module: the recognizer's windows on a display (GTK) live in
// scrivserve-display.so, which scrivserve and kwtool load only when a
// command shows a window, so that every other command starts without the
// toolkit. The module takes what it calls of the programs' own code from
// the program that loads it (the programs export their symbols), so that
// the windows' registry, the drawing layer and the settings stay the
// program's one copy.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "platform/viewwindow.h"

class kwWindowSystem;

// What the module's entry answers. The module is built with the programs
// from the same sources; the interface number and the version keep a module
// of another build out.
struct DisplayModuleTable {
  uint32_t interface;
  const char* version;  // the project version the module was built with
  // Opens the toolkit on the default display; false (and why) when there is none.
  bool (*openDisplay)(std::string* why);
  // The window system on the display; openDisplay must have succeeded.
  std::unique_ptr<kwWindowSystem> (*newWindowSystem)();
  // A scrolling view's window (shown by runViewWindow); openDisplay must
  // have succeeded. command gets the menu's commands.
  std::unique_ptr<ViewWindowHost> (*newViewWindow)(const std::string& title, int32_t width, int32_t height,
                                                   const std::vector<MenuSpec>* menus,
                                                   std::function<void(int32_t)> command);
  // Shows a window of newViewWindow with the view's events and runs the
  // toolkit's loop until the window is closed.
  void (*runViewWindow)(ViewWindowHost* window, ViewWindowEvents* events);
};

constexpr uint32_t kDisplayModuleInterface = 1;
constexpr const char* kDisplayModuleFile = "scrivserve-display.so";
// The module's one exported function: extern "C" const DisplayModuleTable* ScrivserveDisplayModule().
constexpr const char* kDisplayModuleEntry = "ScrivserveDisplayModule";
using DisplayModuleEntryProc = const DisplayModuleTable* (*)();

// Loads the module beside this program (once per process; later calls give
// the same answer). Null, with why it failed in *why, when it is missing,
// cannot be loaded or is not this build's.
const DisplayModuleTable* LoadDisplayModule(std::string* why);
