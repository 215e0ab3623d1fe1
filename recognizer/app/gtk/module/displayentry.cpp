// The entry of scrivserve-display.so: the toolkit's display, the window
// system on it and the scrolling view's window as the module's table.
#include <gtk/gtk.h>

#include "platform/gtk/gtkview.h"
#include "platform/gtk/gtkviewwindow.h"
#include "quorinth/version.h"
#include "recognizer/app/displaymodule.h"
#include "recognizer/app/gtk/gtkwindows.h"

namespace {

std::unique_ptr<kwWindowSystem> NewWindowSystem() { return std::make_unique<kwGtkWindows>(); }

std::unique_ptr<ViewWindowHost> NewViewWindow(const std::string& title, int32_t width, int32_t height,
                                              const std::vector<MenuSpec>* menus,
                                              std::function<void(int32_t)> command) {
  return std::make_unique<GtkViewWindow>(title, width, height, menus, std::move(command));
}

// Blocks until the window is closed: the closed handler ends the loop that gtk_main runs. It is
// set before Open, so it is in place once the loop handles events.
void RunViewWindow(ViewWindowHost* window, ViewWindowEvents* events) {
  // The cast is unchecked, so the window must be one that NewViewWindow made.
  auto* shown = static_cast<GtkViewWindow*>(window);
  shown->OnClosed([] { gtk_main_quit(); });
  shown->Open(events);
  gtk_main();
}

}  // namespace

// C linkage keeps the name unmangled, so a loader can look it up as written; the visibility
// attribute exports it even in a build that hides symbols by default.
extern "C" __attribute__((visibility("default"))) const DisplayModuleTable* ScrivserveDisplayModule() {
  // The values go in by position, so their order must follow the table's fields.
  static const DisplayModuleTable table = {kDisplayModuleInterface, QUORINTH_VERSION, GtkOpenDisplay, NewWindowSystem,
                                           NewViewWindow, RunViewWindow};
  return &table;
}
