// quorvapr: converts PostScript and EPS files to PDF.
#include "converter/app.h"
#include "platform/gtk/gtkview.h"

namespace {

std::unique_ptr<ShellView> OpenWindow(const std::string& title, const std::vector<MenuSpec>& menus,
                                      ShellCommands& commands) {
  WindowSpec spec;
  spec.title = title;
  spec.menus = menus;
  return OpenGtkWindow(spec, commands);
}

}  // namespace

int main(int argc, char** argv) {
  WindowHooks hooks;
  hooks.openDisplay = GtkOpenDisplay;
  hooks.openWindow = OpenWindow;
  return QuorvaprMain(argc, argv, hooks);
}
