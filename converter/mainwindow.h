// The main window: its menus, and the commands, drops and close it reports.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"

enum MainCommand : int32_t {
  kCommandCancelJob = 103,
  kCommandPause = 111,
  kCommandOpen = 1000,
  kCommandExit = 1001,
  kCommandPreferences = 1010,
  kCommandJobOptions = 1011,
  kCommandWatchedFolders = 1012,
  kCommandFontLocations = 1013,
  kCommandOnlineGuide = 1020,
  kCommandParametersGuide = 1021,
  kCommandPdfmarkGuide = 1022,
  kCommandAbout = 1023,
};

std::string MainWindowTitle();
// "&File", "&Vapriller" and "&Help" with their items and keys.
std::vector<MenuSpec> MainMenus();

class MainWindowCommands : public ShellCommands {
 public:
  void OnCommand(int32_t id) override;
  void OnDrop(const std::vector<std::string>& paths, bool shift, bool ctrl) override;
  // The close rule: during the interpreter start only remembered; during a
  // job string 58 asks first.
  void OnCloseRequest() override;
  // The session's end: during a job string 58 asks, and only Yes lets it end.
  bool OnSessionEndQuery(std::string* reason) override;
  // Pending default options are saved, a running job is stopped, the program ends.
  void OnSessionEnd() override;
};

// Open: the chooser from InPath, then the destination (kind 1); 1 when nothing was queued.
int32_t OpenFileCommand();
// A help file through the viewer (setting Viewer, default xdg-open); the
// candidates are tried in order. String 4 when none is there, string 81 when
// the viewer does not start or fails (then from the event loop).
void OpenHelpFile(const std::string& name);
std::vector<std::string> HelpFileCandidates(const std::string& name);
