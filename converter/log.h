// The one log routine (job log, messages.log and the message list at once) and the status panel's model.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"

// Logs a text (-1: up to its NUL). Never writes into the caller's text.
void LogText(const char* text, int32_t length = -1);
inline void LogString(const std::string& text) { LogText(text.c_str(), static_cast<int32_t>(text.size())); }

// messages.log: opened for appending; false when it could not be.
bool OpenMessagesLog();
// Keeps messages.log short: above 30720 bytes it becomes the truncation
// line and its last 10240 bytes.
void TrimMessagesLog();
// The last lines of messages.log, then it is closed.
void WriteClosingLines();

// The job log lives at this path while a job runs; closing it arms the
// warning for a log that could not be made again.
void SetJobLogPath(const std::string& path);
void CloseJobLog();

// The status panel, headless.
struct PanelModel {
  std::string status;
  std::string size;
  std::string source;
  std::string pageText;
  std::string percentText;
  int32_t pageCount = 0;
  double progress = 0;
  bool cancelEnabled = false;
  bool frozen = false;
  bool lineContinues = false;
  std::vector<std::string> list;
};
PanelModel& Panel();

void InitStatusPanel();
// Shows the job; false when the input cannot be opened (*size then 0).
bool BeginJobDisplay(const std::string& input, const std::string& output, int32_t sourceString, int64_t* size);
void EndJobDisplay();
void SetIdleStatus();
void FreezePanel();
void ShowPageNumber(int32_t page);
void SetProgress(double done, double total);
void ClearMessages();
void RequestPause();
void EnterPaused();
void Resume();
// The panel as a window shows it; the view gets it when it changed, at
// most every 50 ms (a later change is pushed by a timer).
PanelState CurrentPanelState();
void PanelChanged();
// Pushes a pending change now.
void FlushPanel();
// The size text of a job's input.
std::string SizeText(int64_t size);
