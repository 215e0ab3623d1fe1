// quorvapr-window.so: the GTK 3 window that quorvapr loads for --window.
#include "converter/windowmodule.h"
#include "platform/gtk/gtkview.h"
#include "quorinth/version.h"

namespace {

// Packs the title and menus into a WindowSpec; the caller owns the returned view.
std::unique_ptr<ShellView> OpenWindow(const std::string& title, const std::vector<MenuSpec>& menus,
                                      ShellCommands& commands) {
  WindowSpec spec;
  spec.title = title;
  spec.menus = menus;
  spec.sessionAppId = "quorvapr";
  return OpenGtkWindow(spec, commands);
}

// Initialized by position, so the order must match WindowModuleTable's fields.
const WindowModuleTable kTable = {kWindowModuleInterface, QUORINTH_VERSION, GtkOpenDisplay, OpenWindow};

}  // namespace

// C linkage keeps the exported name unmangled for lookup; the static table is valid only while the
// module stays loaded.
extern "C" [[gnu::visibility("default")]] const WindowModuleTable* QuorvaprWindowModule() { return &kTable; }
