// The assistant's settings: vaprwatch.conf, and the watched folders and
// tick interval that quorvapr.conf holds (only read here).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AssistantOptions {
  int32_t viewPDF = 0;
  int32_t exitVapriller = 0;
  int32_t askForDest = 0;
  std::vector<std::string> spoolFolders;  // absolute
  std::string viewer = "xdg-open";
  uint16_t interval = 10;                 // seconds between ticks, 1 to 1000
  std::vector<std::string> watchedFolders;
};

// $XDG_CONFIG_HOME/quorinth/vaprwatch.conf and quorvapr.conf.
std::string AssistantSettingsPath();
std::string ConverterSettingsPath();
// $XDG_DATA_HOME/quorinth/spool.
std::string DefaultSpoolFolder();
// Reads both files when they changed since the last call.
void ReadAssistantSettings(AssistantOptions* o);
// The watched folders of quorvapr.conf (at most 100).
void ReadAssistantWatchedFolders(AssistantOptions* o);
// Forgets what was read (tests point the XDG folders elsewhere).
void ResetAssistantSettings();
