// quorvapr: converts PostScript and EPS files to PDF. The window comes from
// the window module, loaded only when a display is named and a window asked for.
#include "converter/app.h"
#include "converter/windowmodule.h"

namespace {

const WindowModuleTable* g_window = nullptr;

DisplayOpen OpenDisplay(std::string* why) {
  if (!DisplayNamed()) return DisplayOpen::kNone;
  g_window = LoadWindowModule(why);
  if (!g_window) return DisplayOpen::kBroken;
  return g_window->openDisplay(why) ? DisplayOpen::kOpened : DisplayOpen::kNone;
}

std::unique_ptr<ShellView> OpenWindow(const std::string& title, const std::vector<MenuSpec>& menus,
                                      ShellCommands& commands) {
  return g_window ? g_window->openWindow(title, menus, commands) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  WindowHooks hooks;
  hooks.openDisplay = OpenDisplay;
  hooks.openWindow = OpenWindow;
  return QuorvaprMain(argc, argv, hooks);
}
