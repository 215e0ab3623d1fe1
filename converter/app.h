// The program: its modes, start, the timer tick, the close rule and the exit.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"

// What opening the display came to: a display, none, or a window that cannot
// be had at all (why says so; the run ends with status 2).
enum class DisplayOpen { kOpened, kNone, kBroken };

// The window's realization, given by the program (the library has no toolkit).
struct WindowHooks {
  DisplayOpen (*openDisplay)(std::string* why) = nullptr;
  std::unique_ptr<ShellView> (*openWindow)(const std::string& title, const std::vector<MenuSpec>& menus,
                                           ShellCommands& commands) = nullptr;
};

int QuorvaprMain(int argc, char** argv, const WindowHooks& hooks = {});

// Closing: a running job is stopped first and the close carried out after it;
// during the interpreter start only remembered.
void RequestClose();
