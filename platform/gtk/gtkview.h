// The GTK 3 window view of the shell.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"

struct WindowSpec {
  std::string title;
  std::vector<MenuSpec> menus;
  std::string iconPath;  // empty: no icon
  // The name the window registers with the desktop's session manager under
  // (its question before the session ends reaches the commands); empty: none.
  std::string sessionAppId;
};

// Opens GTK on the default display; false (and `why`) when there is none.
bool GtkOpenDisplay(std::string* why);

// The main window view; the commands object outlives it. GtkOpenDisplay
// must have succeeded.
std::unique_ptr<ShellView> OpenGtkWindow(const WindowSpec& spec, ShellCommands& commands);
