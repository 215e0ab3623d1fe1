// Logs and the headless status panel.
#include "converter/log.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "converter/shell.h"
#include "jobshell/datetext.h"
#include "jobshell/logwriter.h"

namespace {

// Feeds each logged text to the job log, messages.log and the panel's list, and keeps the model
// behind the status panel. LogText is the way in: it creates the job log on demand, trims
// messages.log, writes to the files that are open and hands the text to AddToList, which cuts it
// into rows. The panel functions change g_panel and then call PanelChanged. Once FreezePanel has
// run, the job, page, progress and idle updates return early, while logging goes on.
int g_messages = -1;
int g_jobLog = -1;
std::string g_jobLogPath;
bool g_jobLogWarned = false;
PanelModel g_panel;

// Text may arrive in pieces: "abc" and then "def\n" become the one row "abcdef", because
// lineContinues records that the last row still lacks its newline. An empty text adds no row.
void AddToList(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    bool complete = lf != std::string::npos;
    std::string piece = text.substr(start, complete ? lf - start : std::string::npos);
    if (g_panel.lineContinues && !g_panel.list.empty()) {
      g_panel.list.back() += piece;
    } else {
      g_panel.list.push_back(piece);
    }
    // The view gets the whole joined row, and only once its newline has come.
    if (complete) View().ListLine(g_panel.list.back());
    g_panel.lineContinues = !complete;
    start = complete ? lf + 1 : text.size();
  }
  PanelChanged();
}

}  // namespace

PanelModel& Panel() { return g_panel; }

bool OpenMessagesLog() {
  CloseLog(&g_messages);
  g_messages = OpenLogForAppend(Paths().messagesLog);
  return g_messages >= 0;
}

void SetJobLogPath(const std::string& path) { g_jobLogPath = path; }

void CloseJobLog() {
  CloseLog(&g_jobLog);
  g_jobLogWarned = false;
}

void TrimMessagesLog() {
  if (!Prefs().truncateLog) return;
  const std::string& path = Paths().messagesLog;
  TrimLog(&g_messages, path, PathFolder(path) + "console.tmp", ShellString(99), 30720, 10240);
}

void LogText(const char* text, int32_t length) {
  if (Shell().logSuppressed || !text) return;
  size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  // Our own copy, cut at an embedded NUL as a terminated text would be.
  std::string copy(text, n);
  if (size_t z = copy.find('\0'); z != std::string::npos) copy.resize(z);
  if (Shell().jobRunning) {
    if (g_jobLog < 0 && !g_jobLogPath.empty()) {
      g_jobLog = CreateLog(g_jobLogPath);
      if (g_jobLog < 0 && !g_jobLogWarned) {
        // Set before the nested call, so the warning comes once until CloseJobLog clears the flag,
        // though creating the log is tried again with each text.
        g_jobLogWarned = true;
        Shell().jobRunning = false;  // the warning goes to messages.log and the list only
        LogText(ShellString(42));
        Shell().jobRunning = true;
      }
    }
    if (g_jobLog >= 0) WriteLogText(g_jobLog, copy.data(), copy.size());
  }
  // Trimming comes before the write, so it cannot cut the text being logged now.
  TrimMessagesLog();
  if (g_messages >= 0) WriteLogText(g_messages, copy.data(), copy.size());
  AddToList(copy);
}

void WriteClosingLines() {
  LogString("\n" + std::string(ShellString(49)) + FormatDateTime(ShellSettings()) + "\n\n");
  CloseLog(&g_messages);
}

void InitStatusPanel() {
  LogString(std::string(ShellString(0)) + "\n" + ShellString(48) + FormatDateTime(ShellSettings()) + "\n");
  g_panel.status = ShellString(9);
  g_panel.pageText = ShellString(20);
  g_panel.cancelEnabled = false;
  g_panel.progress = 0;
  PanelChanged();
}

std::string SizeText(int64_t size) {
  char buffer[64];
  if (size < 1024) {
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int32_t>(size));
  } else if (size < 1025024) {
    std::snprintf(buffer, sizeof buffer, "%dk", static_cast<int32_t>(size / 1024));
  } else {
    // 1024000 is 1000 units of 1024 bytes, so both parts count the same k: 5000000 bytes give 4
    // and 4882 % 1000 = 882, shown as "4,882k". The comma form starts at 1001k; exactly 1000k is
    // still printed as "1000k".
    std::snprintf(buffer, sizeof buffer, "%d,%03dk", static_cast<int32_t>(size / 1024000),
                  static_cast<int32_t>((size / 1024) % 1000));
  }
  return std::string(buffer) + ShellString(196);
}

bool BeginJobDisplay(const std::string& input, const std::string& output, int32_t sourceString, int64_t* size) {
  *size = 0;
  if (g_panel.frozen) return false;
  struct stat st;
  if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = st.st_size;
  // Ends a row left open and puts a blank line into messages.log; ClearMessages then empties the
  // list, so the blank row does not stay there.
  LogText("\n");
  ClearMessages();
  g_panel.size = SizeText(st.st_size);
  std::string name = PathName(input) + PathExtension(input);
  char buffer[kPathField + 64];
  std::snprintf(buffer, sizeof buffer, ShellString(13), name.c_str());
  g_panel.status = buffer;
  g_panel.source = ShellString(sourceString);
  std::snprintf(buffer, sizeof buffer, ShellString(28), name.c_str());
  LogText(buffer);
  LogString(std::string(ShellString(30)) + input + "\n");
  LogString(std::string(ShellString(31)) + output + "\n");
  LogString(std::string(ShellString(32)) + FormatDateTime(ShellSettings()) + "\n");
  g_panel.cancelEnabled = true;
  PanelChanged();
  return true;
}

void EndJobDisplay() {
  if (g_panel.frozen) return;
  g_panel.cancelEnabled = false;
  g_panel.status = ShellString(14);
  PanelChanged();
}

void SetIdleStatus() {
  if (g_panel.frozen) return;
  g_panel.status = ShellString(Shell().paused || Shell().pauseRequested ? 16 : 10);
  g_panel.size.clear();
  g_panel.source.clear();
  g_panel.progress = 0;
  g_panel.percentText.clear();
  g_panel.pageCount = 0;
  g_panel.pageText.clear();
  PanelChanged();
}

void FreezePanel() {
  g_panel.status = ShellString(17);
  g_panel.cancelEnabled = false;
  g_panel.frozen = true;
  PanelChanged();
}

void ShowPageNumber(int32_t page) {
  if (g_panel.frozen) return;
  g_panel.pageCount = page;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, ShellString(21), page);
  g_panel.pageText = page > 0 ? buffer : "";
  PanelChanged();
}

void SetProgress(double done, double total) {
  if (g_panel.frozen) return;
  // A total of 0 counts as finished, which also avoids the division. 5 of 4 is held at 1 and shows
  // "100%"; 1 of 3 is cut to "33%"; no progress shows no text.
  g_panel.progress = total == 0 ? 1 : done / total;
  if (g_panel.progress > 1) g_panel.progress = 1;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d%%", static_cast<int32_t>(g_panel.progress * 100));
  g_panel.percentText = g_panel.progress > 0 ? buffer : "";
  PanelChanged();
}

void ClearMessages() {
  g_panel.pageCount = 0;
  g_panel.pageText.clear();
  g_panel.list.clear();
  g_panel.lineContinues = false;
  PanelChanged();
}

void RequestPause() {
  Shell().pauseRequested = true;
  // With no job running the pause takes effect at once and EnterPaused clears the request again;
  // during a job only the request is left standing.
  if (!Shell().jobRunning) EnterPaused();
  PanelChanged();
}

void EnterPaused() {
  Shell().pauseRequested = false;
  Shell().paused = true;
  if (!g_panel.frozen) g_panel.status = ShellString(16);
  PanelChanged();
}

void Resume() {
  // Tested before paused is cleared. A pause that was only requested never changed the status, so
  // the status is left alone then.
  if (Shell().paused && !g_panel.frozen) g_panel.status = ShellString(10);
  Shell().paused = false;
  Shell().pauseRequested = false;
  PanelChanged();
}
