// The timer handler and the walks over the watched folders.
#include "converter/watchtimer.h"

#include <unistd.h>

#include "converter/inputsettle.h"
#include "converter/log.h"
#include "converter/queue.h"
#include "converter/shell.h"
#include "converter/watchfolders.h"
#include "converter/writerparams.h"
#include "platform/eventloop.h"

namespace {

constexpr uint32_t kWatchTimer = 1;

ScanClocks g_clocks;
void (*g_message)() = nullptr;
uint32_t g_periodMs = 0;

void Bell() {
  ssize_t n = ::write(2, "\a", 1);
  (void)n;
}
void (*g_beep)() = Bell;

uint32_t NowTick() { return static_cast<uint32_t>(EventLoopTick()); }

// Queued jobs, each after pending default options, until a pause or the close.
void RunQueuedJobs() {
  ShellState& s = Shell();
  while (QueueCount() > 0 && !s.pauseRequested && !s.quitting) {
    s.activity = kActivityRunningJobs;
    if (s.jobOptionsPending) ApplyJobOptions();
    RunNextQueuedJob();
  }
}

}  // namespace

ScanClocks& Clocks() { return g_clocks; }
void ResetSettingsFileClock() { g_clocks.settingsFiles = 0; }

void SetTimerMessageProc(void (*proc)()) { g_message = proc; }
void SetBeepProc(void (*beep)()) { g_beep = beep ? beep : Bell; }
uint32_t WatchTimerPeriodMs() { return g_periodMs; }

void StartWatchTimer(int32_t interval) {
  // Never faster than once a second, never slower than once a minute.
  int32_t seconds = interval < 1 ? 1 : interval > 60 ? 60 : interval;
  g_periodMs = static_cast<uint32_t>(seconds) * 1000u;
  if (!g_message) return;
  EventLoopSetTimer(kWatchTimer, g_periodMs, [](uint32_t) {
    if (g_message) g_message();
  });
}

void StopWatchTimer() {
  if (g_message) EventLoopKillTimer(kWatchTimer);
}

void PostTimerTick() {
  if (g_message) EventLoopPost([] {
      if (g_message) g_message();
    });
}

int32_t OnTimerTick() {
  ShellState& s = Shell();
  // Inside a job, a file dialog or a walk the tick does nothing, and leaves
  // the running tick's record of work alone.
  if (s.activity != kActivityIdle || s.fileDialogOpen || s.jobRunning) return 0;
  bool didWorkBefore = s.didWork;
  s.didWork = false;
  if (s.pauseRequested) EnterPaused();
  if (s.paused) {
    g_clocks.inFolders = 0;
    return 0;
  }
  if (s.jobOptionsPending) ApplyJobOptions();
  RereadWatchedFoldersWhenChanged();
  WriteSettingsFilesWhenDue();
  const WatchedFolderSettings& w = WatchedFolders();
  if (QueueCount() > 0) {
    s.activity = kActivityRunningJobs;
    s.didWork = true;
    while (QueueCount() > 0) {
      if (s.quitting) {
        s.activity = kActivityIdle;
        return 0;
      }
      if (s.pauseRequested) break;
      if (s.jobOptionsPending) ApplyJobOptions();
      RunNextQueuedJob();
    }
    s.activity = kActivityIdle;
  }
  if (w.Count() > 0) {
    s.activity = kActivityScanning;
    ScanWatchedFolders(ProcessInFolder, &g_clocks.inFolders, w.interval);
    if (w.purgeOut) ScanWatchedFolders(PurgeOutFolder, &g_clocks.purge, 86400);
    s.activity = kActivityIdle;
  }
  // Files that are still settling are work to come.
  if (s.didWork || didWorkBefore || InputsSettling()) return 0;
  if (!Prefs().runForever) return 1;
  g_beep();
  RecycledFiles() = 0;
  s.activity = kActivityScanning;
  ScanWatchedFolders(RecycleOutFolder, &g_clocks.recycle, 0);
  s.activity = kActivityIdle;
  return RecycledFiles() == 0 ? 1 : 0;
}

void ScanWatchedFolders(FolderProc proc, uint32_t* clock, int32_t period) {
  ShellState& s = Shell();
  uint32_t elapsed = NowTick() - *clock;
  if (static_cast<uint64_t>(elapsed) < static_cast<uint64_t>(period < 0 ? 0 : period) * 1000u || s.quitting) return;
  if (proc == ProcessInFolder) {
    ForgetPassedOverInputs();
    InputsSettling() = false;
  }
  // The list may be another one after a folder's procedure, its jobs or the
  // job options have run (the dialog saves a new list, an edit of the
  // settings is read again): a walk whose list changed starts again with the
  // new one, and no folder is taken without a look at the list as it is now.
  int32_t count = WatchedFolders().Count();
  int32_t i = 0, stop = 0;
  bool complete = false;
  auto restartWhenChanged = [&] {
    if (WatchedFolders().Count() == count) return;
    count = WatchedFolders().Count();
    i = 0;
    stop = 0;
    complete = false;
  };
  while (!complete && !s.pauseRequested && !s.quitting) {
    restartWhenChanged();
    if (count <= 0) break;
    std::string folder = WatchedFolders().folders[static_cast<size_t>(i)];
    int32_t handled = proc(FolderInPath(folder), FolderOutPath(folder));
    i = (i + 1) % count;
    if (handled) {
      stop = i;
      int32_t activity = s.activity;
      RunQueuedJobs();
      s.activity = activity;
    } else if (i == stop) {
      complete = true;
    }
    if (handled && s.jobOptionsPending) ApplyJobOptions();
    restartWhenChanged();
  }
  *clock = NowTick();
}

void WriteSettingsFilesWhenDue() {
  if (WatchedFolders().Count() > 0) ScanWatchedFolders(WriteWatchedSettingsFile, &g_clocks.settingsFiles, 60);
}
