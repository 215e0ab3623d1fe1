// The assistant vaprwatch: watches its spool folders for print files,
// starts quorvapr when needed, hands each file over and acts on the reply.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assistant/options.h"
#include "jobshell/handover.h"

struct AssistantState {
  AssistantOptions options;
  std::string converterPath;  // quorvapr beside this program
  std::string socketPath;
  int connection = -1;  // to quorvapr; -1 when it was not found
  uint32_t connectionWatch = 0;
  bool launchInProgress = false;
  bool awaitingReply = false;
  std::string awaited;                        // the print file handed over
  std::map<std::string, uint64_t> lastSizes;  // print file -> size at the last tick
  struct Drop {
    int32_t mode = 0;
    std::vector<std::string> names;
  };
  std::vector<Drop> queuedDrops;
  std::vector<std::string> refusedSpool;     // spool folders already reported unusable
  bool ended = false;
  int exitStatus = 0;
  uint32_t launchWaitMs = 30000;
};
AssistantState& Assistant();

int AssistantMain(int argc, char** argv);

// Reads the settings, makes the spool folders and sets the paths; false
// (with a reason) when a spool folder cannot be used.
bool SetUpAssistant(const std::string& runtimeFolder, std::string* why);
void AssistantTimerTick();
void SendQueuedDrops();
void OnDropFiles(const std::vector<std::string>& names, int32_t mode);
void OnJobReply(const JobHandoffRecord& r);
// 0 when quorvapr was started and answered the probe.
int LaunchConverter();
// One request; the receiver's answer (0 when it could not be asked).
int32_t HandOffJob(const std::string& input, const std::string& output, int32_t flag);
void OpenInViewer(const std::string& pdf);
void EndAssistant(int status);
// Closes the connection to quorvapr; a reply still awaited will not come.
void ForgetConverter();
