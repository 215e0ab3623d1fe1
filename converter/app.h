// The program: its modes, start, the timer tick, the close rule and the exit.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"

// The window's realization, given by the program (the library has no toolkit).
struct WindowHooks {
  // False (and why) when there is no display.
  bool (*openDisplay)(std::string* why) = nullptr;
  std::unique_ptr<ShellView> (*openWindow)(const std::string& title, const std::vector<MenuSpec>& menus,
                                           ShellCommands& commands) = nullptr;
};

int QuorvaprMain(int argc, char** argv, const WindowHooks& hooks = {});

// Closing: a running job is stopped first and the close carried out after it;
// during the interpreter start only remembered.
void RequestClose();
