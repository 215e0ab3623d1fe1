// Files opened in a viewer program: the one a setting names, else the
// desktop's opener xdg-open, which starts the program the desktop has for
// such files and fails when it has none.
#pragma once
#include <functional>
#include <string>

// Starts `viewer file` detached; false when it could not be started. When it
// ends with a failure (xdg-open's answer when no program opens the file, or
// when that program fails), `failed` runs from the event loop.
bool OpenInViewer(const std::string& viewer, const std::string& file, std::function<void()> failed);

// Viewers started by OpenInViewer whose end the event loop has not seen yet.
int ViewersRunning();
